// The built-in bindings: the default key map, the default players and
// controls, the built-in gamepad layouts, and the rules that pick a player's
// effective gamepad bindings. Every table is built once on first use (safe
// when threads ask at once), read-only afterwards and kept for the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/bindings.h"
#include "input/port_actions.h"

namespace q9native::input {

const std::vector<KeyBinding>& default_key_map();  // the 38 default key bindings
// Player 2's defaults for 1, player 1's for any other value.
const PlayerControls& default_player(int player);
Controls default_controls();
// Players and port actions back to their defaults; the page family stays.
void reset_all(Controls& controls);

// The built-in table of a layout: custom gives player 1's default gamepad
// lists, xbox / playstation / nintendo their own, anything else the xbox table.
const PadLists& layout_bindings(PadLayout layout);
std::string pad_layout_key(PadLayout layout);  // "?" above 4
std::optional<PadLayout> parse_pad_layout(std::string_view text);

// The label family of an SDL gamepad type.
PadStyle pad_family(int sdl_gamepad_type);
// The layout itself, or for auto playstation on a PlayStation controller and
// xbox otherwise.
PadLayout resolved_layout(PadLayout layout, PadStyle style);
// The player's effective gamepad lists.
const PadLists& pad_bindings(const PlayerControls& player, PadStyle style);
// The table the player's gamepad bindings reset to.
const PadLists& pad_default(const PlayerControls& player, PadStyle style);
void set_layout(Controls& controls, int player, PadLayout layout);

std::string layout_text(const PlayerControls& player, PadStyle style, bool connected);
std::string auto_text(PadStyle style, bool connected);

// The player's keyboard bindings for the keyboard-to-pad emulator, by action.
std::vector<KeyBinding> key_map(const PlayerControls& player);

// True when anything is bound to the right stick in an overlapping context,
// or (with port bindings) a chord of a non-photo, non-page action uses it.
bool right_stick_bound(const PadLists& lists, KeyCtx ctx, const PortControls* port = nullptr);

}  // namespace q9native::input
