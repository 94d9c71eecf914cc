// The launcher's texts of a rebinding: the dialog that shows a RebindFlow
// (waiting for an input, or asking how to settle a conflict), the sentence
// that names a finished binding, the Controllers page's status notes, and the
// analog inputs the per-frame poller may feed to a flow.
//
// Texts are composed from English pieces, each passed through the caller's
// translation (`Translate`, the identity when empty) before the variable
// parts go in, so player numbers, key names and labels never reach a lookup.
// Every text that comes back is therefore already translated: a host that
// translates at draw time shows it as it is. rebind_texts() lists every
// English piece, for the translation tables' coverage test.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/bindings.h"
#include "input/gamepad.h"
#include "input/rebind_flow.h"

namespace q9native::input {

using Translate = std::function<std::string(std::string_view english)>;

// Key and button names for display: every letter that follows a letter is
// lower-cased (the two-byte Latin letters U+00C0..U+00DE included), so only
// the first letter of each run keeps its case: "D-PAD UP" -> "D-Pad Up",
// "ÉCRAN" -> "Écran", "L3" stays. Abbreviations and names keep their
// capitals: "HD TEXTURES ON / OFF" -> "HD Textures On / Off", "KI-FAHRER"
// -> "KI-Fahrer", "LB".
std::string title_case(std::string_view text);

// "Player 1" or "Player 2", translated (player taken modulo 2).
std::string player_label(int player, const Translate& tr = {});

// The dialog of a flow. Buttons: waiting, {Cancel}; conflict, {Swap, Clear,
// Keep both, Cancel}, where index i < 3 is the choice i (see FlowButton).
struct FlowDialog {
    bool open = false;  // false: no dialog belongs to the flow's state
    std::string title;
    std::string body;
    std::vector<std::string> buttons;
    int focused = 0;
};

// What a button of the flow's dialog does.
enum class FlowButton : uint8_t { swap = 0, clear = 1, keep_both = 2, cancel = 3 };
FlowButton flow_button(const RebindFlow& flow, int index);

FlowDialog flow_dialog(const RebindFlow& flow, PadStyle style, const Translate& tr = {});

// The finished binding in words: the player's label, the action's label and,
// after a colon, what it is bound to now; for a port action "Shortcuts", its
// label and its inputs.
std::string binding_description(const RebindFlow& flow, const Controls& controls, PadStyle style,
                                const Translate& tr = {});

// The status notes of the Controllers page.
std::string saved_note(std::string_view what, const Translate& tr = {});         // "<what>: saved (...)."
std::string save_failed_note(std::string_view error, const Translate& tr = {});  // "Cannot save the controls: <error>"
// "Rebinding cancelled." or, for a time-out, "Rebinding cancelled (no input in 6 s)."
std::string cancelled_note(bool timed_out, const Translate& tr = {});

// Every English text above passes through the translation (labels of
// actions and port actions aside: see action_label and port_label).
const std::vector<std::string_view>& rebind_texts();

// The analog inputs (the eight stick half-axes and the two triggers, codes
// 22..31) of one controller as the rebinding poller watches them: an input
// must be seen at rest (below 0.3) before it may fire (above 0.6), so a
// stick that rests off-centre has to come back first.
struct AnalogArming {
    std::array<bool, 10> armed{};
};

inline constexpr float kArmBelow = 0.3f;
inline constexpr float kFireAbove = 0.6f;
inline constexpr float kArmingDeadZone = 0.24f;

// While a controller flow waits: arms every resting input of the pad, and
// offers every armed one past the firing point to the flow, in code order,
// as long as the flow still waits. True when an input was offered (the host
// then stores a finished binding and refreshes its dialog).
bool feed_analog(RebindFlow& flow, Controls& controls, AnalogArming& arming, const GamepadState& state);

}  // namespace q9native::input
