/*
 * Turns the state of a RebindFlow into the words and buttons of its dialog, and feeds the flow
 * with stick and trigger movement. flow_dialog only reads the flow: it gives a prompt while
 * waiting, a question with four buttons on a conflict, and otherwise an untouched FlowDialog;
 * flow_button maps a pressed button back to its meaning. Texts are translated as whole formats and
 * filled in afterwards, and action labels are put in title case after translation. Only
 * feed_analog can change the flow and the controls.
 */
#include "input/rebind_dialog.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "input/port_actions.h"
#include "input/rebind.h"

namespace q9native::input {

namespace {

// Every English piece, in one place so the coverage test sees what is used.
constexpr std::string_view kPlayer1 = "Player 1";
constexpr std::string_view kPlayer2 = "Player 2";
constexpr std::string_view kShortcuts = "Shortcuts";
constexpr std::string_view kShortcutsController = "Shortcuts, controller";
constexpr std::string_view kShortcutsKeyboard = "Shortcuts, keyboard";
// The braces belong to the text handed to the translator, so a change to a format also changes
// what its translation is found by.
constexpr std::string_view kControllerMenus = "Player {}, controller in menus";
constexpr std::string_view kControllerDriving = "Player {}, controller while driving";
constexpr std::string_view kKeyboardDriving = "Player {}, keyboard while driving";
constexpr std::string_view kKeyboardMenus = "Player {}, keyboard in menus";
constexpr std::string_view kTitleController = "Press a controller input for {}";
constexpr std::string_view kTitleKey = "Press a key for {}";
constexpr std::string_view kAskController = "Press a button, or push a stick or trigger, on any controller";
constexpr std::string_view kAskKey = "Press the key now";
constexpr std::string_view kEscCancels = "Esc cancels ({} s).";
constexpr std::string_view kRefused =
    "{} is one the track pages use themselves (confirm, back, the D-pad): choose another.";
constexpr std::string_view kInUse = "{} is in use";
constexpr std::string_view kAlsoDrives = "{} also drives";
constexpr std::string_view kOtherPlayer = "player {}";
constexpr std::string_view kSwapGet = "Swap: they get {}";
constexpr std::string_view kBefore = "{}'s before";
constexpr std::string_view kSwapLose = "Swap: they lose it";
// This text and the next bring their own full stop, unlike the other pieces of the conflict body.
// flow_dialog adds the punctuation between the pieces to match.
constexpr std::string_view kClearLose = "Clear: they lose {}.";
constexpr std::string_view kKeepBoth = "Keep both: {} drives all of them.";
constexpr std::string_view kSwap = "Swap";
constexpr std::string_view kClear = "Clear";
constexpr std::string_view kKeepBothButton = "Keep both";
constexpr std::string_view kCancel = "Cancel";
constexpr std::string_view kSaved = "{}: saved (the game reads it at its next start).";
constexpr std::string_view kCannotSave = "Cannot save the controls:";
constexpr std::string_view kCancelled = "Rebinding cancelled.";
constexpr std::string_view kTimedOut = "Rebinding cancelled (no input in {} s).";

// An empty translator passes the English through.
std::string t(const Translate& tr, std::string_view english) { return tr ? tr(english) : std::string(english); }

// The translated format with its first "{}" replaced by the value; a
// translation that lost its "{}" gets the value in front.
std::string fill(const Translate& tr, std::string_view format, std::string_view value) {
    // Translation comes before filling, so the translator gets a fixed format and not a text that
    // changes with each value. Braces inside the value are not filled again.
    std::string out = t(tr, format);
    const size_t at = out.find("{}");
    if (at == std::string::npos) return std::string(value) + " " + out;
    out.replace(at, 2, value);
    return out;
}

// Players count from 0 in the code and from 1 on screen: 0 gives 1, 1 gives 2, and 2 wraps round
// to 1.
std::string number(int player) { return std::to_string((player & 1) + 1); }

// An input as the dialog names it: a controller's input in the player's
// language ("KREIS"), a key by its own name.
std::string shown_input(const PhysInput& in, PadStyle style, const Translate& tr) {
    const std::string label = input_label(in, style);
    return in.device == Device::gamepad ? t(tr, label) : label;
}

// A, the name of the action being bound.
std::string action_name(const RebindFlow& f, const Translate& tr) {
    return title_case(t(tr, f.port ? port_label(f.port_action) : action_label(f.action)));
}

// C, whose binding on which device and where.
std::string context_text(const RebindFlow& f, const Translate& tr) {
    const bool pad = f.device == Device::gamepad;
    if (f.port) return t(tr, pad ? kShortcutsController : kShortcutsKeyboard);
    std::string_view format;
    // For a controller only menus selects the menu wording; for a keyboard only driving selects
    // the driving wording.
    if (pad) {
        format = f.ctx == KeyCtx::menus ? kControllerMenus : kControllerDriving;
    } else {
        format = f.ctx == KeyCtx::driving ? kKeyboardDriving : kKeyboardMenus;
    }
    return fill(tr, format, number(f.player));
}

std::string conflict_name(const RebindFlow& f, const Use& u, const Translate& tr) {
    if (u.port) return title_case(t(tr, port_label(u.port_action)));
    std::string out;
    // The player is named only where it tells something new: a conflict with the flow's own player
    // reads "Cross", one with the other player "player 2 Cross". A port action has no player of
    // its own, so there each player is named.
    if (f.port || u.player != f.player) out = fill(tr, kOtherPlayer, number(u.player)) + " ";
    return out + title_case(t(tr, action_label(u.action)));
}

}  // namespace

namespace {

// Abbreviations and names that keep their capitals inside a title-cased
// label, in every language the labels come in ("HD", "AI" / "KI" / "IA",
// the pads' "LB" or "PS").
constexpr std::string_view kKeptWords[] = {"AI", "DJ", "DX", "FPS", "HD", "HUD", "IA", "KI", "LB", "LS",
                                           "LT", "PC", "PS", "RB", "RS", "RT", "SX", "UI", "ZL", "ZR"};

// The length of the letter at i (an ASCII letter, or U+00C0..U+00FF but the
// signs U+00D7 and U+00F7), or 0 when none starts there.
size_t letter_length(std::string_view s, size_t i) {
    // In UTF-8 this range takes two bytes, 0xC3 and then 0x80 plus the distance from U+00C0, which
    // puts the two signs at 0x97 and 0xB7. A 0xC3 at the very end is no letter, as it has no
    // second byte to read.
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 1;
    if (c == 0xC3 && i + 1 < s.size()) {
        const auto next = static_cast<unsigned char>(s[i + 1]);
        if (next >= 0x80 && next <= 0xBF && next != 0x97 && next != 0xB7) return 2;
    }
    return 0;
}

}  // namespace

// Lower-cases everything but the first letter in each run of letters, so "ÜBER HD-RADIO" gives
// "Über HD-Radio". A run keeps its capitals only if it equals one of kKeptWords exactly: HD stays,
// HDR becomes Hdr. A small first letter is not raised.
std::string title_case(std::string_view text) {
    std::string out(text);
    size_t i = 0;
    while (i < out.size()) {
        if (letter_length(out, i) == 0) {
            // Other characters are not letters; step over the whole sequence.
            const auto c = static_cast<unsigned char>(out[i]);
            // The lead byte tells how long the sequence is, and skipping it whole keeps its later
            // bytes from being taken for starts. A sequence cut off at the end may carry i past
            // the size, which simply ends the loop.
            const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            i += len;
            continue;
        }
        size_t end = i;
        while (end < out.size() && letter_length(out, end) > 0) end += letter_length(out, end);
        const std::string_view word = std::string_view(out).substr(i, end - i);
        if (std::find(std::begin(kKeptWords), std::end(kKeptWords), word) == std::end(kKeptWords)) {
            // Every letter after the word's first is lower-cased.
            for (size_t k = i + letter_length(out, i); k < end; k += letter_length(out, k)) {
                const auto c = static_cast<unsigned char>(out[k]);
                // Only letters get this far, so a byte up to Z is a capital. Small ASCII letters
                // match neither branch and stay.
                if (c <= 'Z') {
                    out[k] = static_cast<char>(c + 32);
                } else if (c == 0xC3) {
                    const auto next = static_cast<unsigned char>(out[k + 1]);
                    // Second bytes 0x80 to 0x9E are the capitals, with the small letters 32
                    // higher: É at 0x89 becomes é at 0xA9, while ß at 0x9F stays. No letter
                    // changes its length in bytes, so end remains right.
                    if (next <= 0x9E) out[k + 1] = static_cast<char>(next + 32);
                }
            }
        }
        i = end;
    }
    return out;
}

std::string player_label(int player, const Translate& tr) { return t(tr, (player & 1) ? kPlayer2 : kPlayer1); }

// In a conflict the index is cast straight to the enum, so its first three values must keep the
// order in which flow_dialog lists the buttons. The fourth button, an index out of range and the
// single button of the waiting dialog all mean cancel.
FlowButton flow_button(const RebindFlow& flow, int index) {
    if (flow.state == FlowState::conflict && index >= 0 && index < 3) return static_cast<FlowButton>(index);
    return FlowButton::cancel;
}

FlowDialog flow_dialog(const RebindFlow& f, PadStyle style, const Translate& tr) {
    FlowDialog d;
    const bool pad = f.device == Device::gamepad;
    const std::string a = action_name(f, tr);
    const std::string c = context_text(f, tr);
    if (f.state == FlowState::waiting) {
        d.open = true;
        d.title = fill(tr, pad ? kTitleController : kTitleKey, a);
        // The refused input is named in front of the normal prompt, which stays up for another
        // try.
        if (f.refused) d.body = fill(tr, kRefused, shown_input(*f.refused, style, tr)) + " ";
        // Appends, so that a refusal set above is kept. The seconds are those of this call; the
        // dialog has to be built again for the countdown to move.
        d.body += c + ". " + t(tr, pad ? kAskController : kAskKey) + ". " +
                  fill(tr, kEscCancels, std::to_string(f.seconds_left()));
        d.buttons = {t(tr, kCancel)};
        return d;
    }
    if (f.state != FlowState::conflict) return d;

    const std::string name = shown_input(f.received, style, tr);
    std::string others;
    for (size_t i = 0; i < f.conflicts.size(); ++i) {
        if (i) others += ", ";
        others += conflict_name(f, f.conflicts[i], tr);
    }
    // The bracket tells where the swapped input comes from: with X displaced from Cross it reads
    // "Swap: they get X (Cross's before)". With nothing displaced there is nothing to hand over,
    // and the text says they lose it.
    const std::string swap =
        f.displaced ? fill(tr, kSwapGet, shown_input(*f.displaced, style, tr)) + " (" + fill(tr, kBefore, a) + ")"
                    : t(tr, kSwapLose);
    d.open = true;
    d.title = fill(tr, kInUse, name);
    d.body = c + ": " + fill(tr, kAlsoDrives, name) + " " + others + ". " + swap + ". " + fill(tr, kClearLose, name) +
             " " + fill(tr, kKeepBoth, name);
    d.buttons = {t(tr, kSwap), t(tr, kClear), t(tr, kKeepBothButton), t(tr, kCancel)};
    return d;
}

// Reads the bindings as they stand in controls, so it shows a new binding only when called after
// the change was made there.
std::string binding_description(const RebindFlow& f, const Controls& controls, PadStyle style, const Translate& tr) {
    if (f.port)
        return t(tr, kShortcuts) + " " + action_name(f, tr) + ": " +
               bound_port_text(controls, f.port_action, f.device, style);
    return player_label(f.player, tr) + " " + action_name(f, tr) + ": " +
           bound_text(controls, f.player, f.device, f.action, f.ctx, style);
}

// Does not use fill because the fallback differs: a translation without braces gives the name, a
// colon and then the note.
std::string saved_note(std::string_view what, const Translate& tr) {
    std::string note = t(tr, kSaved);
    const size_t at = note.find("{}");
    if (at == std::string::npos) return std::string(what) + ": " + note;
    note.replace(at, 2, what);
    return note;
}

std::string save_failed_note(std::string_view error, const Translate& tr) {
    return t(tr, kCannotSave) + " " + std::string(error);
}

// The timeout is cut to whole seconds for the text.
std::string cancelled_note(bool timed_out, const Translate& tr) {
    if (!timed_out) return t(tr, kCancelled);
    return fill(tr, kTimedOut, std::to_string(static_cast<int>(kRebindTimeout)));
}

// Built once, on the first call; the views point at string literals and so stay valid. A new text
// constant has to be added here by hand, or a test that walks this list will not see it.
const std::vector<std::string_view>& rebind_texts() {
    static const std::vector<std::string_view> kTexts = {
        kPlayer1,
        kPlayer2,
        kShortcuts,
        kShortcutsController,
        kShortcutsKeyboard,
        kControllerMenus,
        kControllerDriving,
        kKeyboardDriving,
        kKeyboardMenus,
        kTitleController,
        kTitleKey,
        kAskController,
        kAskKey,
        kEscCancels,
        kRefused,
        kInUse,
        kAlsoDrives,
        kOtherPlayer,
        kSwapGet,
        kBefore,
        kSwapLose,
        kClearLose,
        kKeepBoth,
        kSwap,
        kClear,
        kKeepBothButton,
        kCancel,
        kSaved,
        kCannotSave,
        kCancelled,
        kTimedOut,
    };
    return kTexts;
}

// Returns whether an input was offered to the flow, which does not mean that the flow accepted it.
bool feed_analog(RebindFlow& flow, Controls& controls, AnalogArming& arming, const GamepadState& state) {
    if (flow.device != Device::gamepad) return false;
    bool offered = false;
    // Offering an input can take the flow out of waiting. The loop then stops, so a second stick
    // pushed at the same moment is not offered as well.
    for (size_t i = 0; i < arming.armed.size() && flow.state == FlowState::waiting; ++i) {
        // The slots of armed follow the PadInput values from 22 upwards, so slot 0 is 22 and slot
        // 3 is 25. A change to that part of the enum has to keep this order.
        const auto input = static_cast<PadInput>(22 + i);
        const float amount = pad_input_amount(state, input, kArmingDeadZone);
        // An unarmed input must first be seen below kArmBelow, so a trigger still held from
        // earlier does not bind itself. An amount that is neither below kArmBelow nor above
        // kFireAbove changes nothing, so a half-pushed stick neither arms nor fires.
        if (amount < kArmBelow) {
            arming.armed[i] = true;
        } else if (amount > kFireAbove && arming.armed[i]) {
            flow.input(controls, pad_input(input));
            offered = true;
        }
    }
    return offered;
}

}  // namespace q9native::input
