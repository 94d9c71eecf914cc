// Binding queries and rebinding over a Controls record: what an action is
// bound to, whether it moved from its default, which other bindings an input
// already drives, binding with a chosen way of settling conflicts, removing
// the last binding and resetting. The player argument is taken modulo 2.
//
// A change to a player's gamepad bindings is made to a copy of the effective
// lists (the own lists for custom, else the layout's table); only when the
// copy differs does it become the player's own lists with layout custom.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input/bindings.h"
#include "input/port_actions.h"

namespace q9native::input {

// The inputs bound to the action in a context (list order).
std::vector<PhysInput> bound(const Controls& c, int player, Device device, Ds2 action, KeyCtx ctx);
// Their labels joined by ", "; "NOT SET" when none.
std::string bound_text(const Controls& c, int player, Device device, Ds2 action, KeyCtx ctx, PadStyle style);
// True when the action's bindings in the context differ from its default.
bool moved(const Controls& c, int player, Device device, Ds2 action, KeyCtx ctx);

// The other bindings the input already drives, when bound to a player's action.
std::vector<Use> uses(const Controls& c, int player, Device device, Ds2 action, const PhysInput& input, KeyCtx ctx);
// The same for binding a port action.
std::vector<Use> uses_port(const Controls& c, PortAction action, Device device, const PhysInput& input);

void rebind(Controls& c, int player, Device device, Ds2 action, const PhysInput& input, KeyCtx ctx, Resolve resolve,
            bool add);
void rebind_port(Controls& c, PortAction action, Device device, const PhysInput& input, Resolve resolve, bool add);

enum class RemoveResult : uint8_t { removed = 0, nothing_bound = 1, refused = 2 };
// Refuses when cross or triangle would be left with nothing working in menus.
RemoveResult remove_last(Controls& c, int player, Device device, Ds2 action, KeyCtx ctx);
void remove_last_port(Controls& c, PortAction action, Device device);

void reset(Controls& c, int player, Device device);
void reset_action(Controls& c, int player, Device device, Ds2 action, KeyCtx ctx);
void reset_port(Controls& c, PortAction action, Device device);

std::string use_label(const Use& use);  // "PLAYER 1 CROSS", or the port label

// True when a menu page reads this input itself (so a port action on it would
// clash there). Without an action the test runs as for race_time.
bool page_reads_input(const Controls& c, const PhysInput& input, std::optional<PortAction> action = std::nullopt);
// False as soon as one bound input of the port action is read by its page.
bool port_page_safe(const Controls& c, PortAction action, Device device);

// The list rules shared with the controls.ini reader.
// remove-in-context: with both every entry of the input goes; with one
// context an entry of that context goes and a both entry keeps the other.
void remove_key_in_context(std::vector<ActionKey>& list, uint16_t key, KeyCtx ctx);
void remove_pad_in_context(std::vector<PadBind>& list, PadInput input, KeyCtx ctx);
// merge: later duplicates dropped; differing contexts make the kept one both.
void merge_key_list(std::vector<ActionKey>& list);
void merge_pad_list(std::vector<PadBind>& list);

}  // namespace q9native::input
