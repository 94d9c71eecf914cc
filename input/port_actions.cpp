/*
 * Holds the table of the port's own actions and answers questions about them: names, flags,
 * default bindings and the bindings now in force. An action's number is its row in kPort, its slot
 * in PortControls and its bit in the set from port_actions_of_key, so all three depend on the
 * table's order. Defaults are parsed from the table's text once, on the first call of
 * default_port; bound_port and bound_port_text read the caller's Controls instead.
 */
#include "input/port_actions.h"

#include <cassert>

namespace q9native::input {

namespace {

// One action's fixed data. Rows are filled by position, so swapping two of the flags or two of the
// strings still compiles and silently changes the action's meaning.
struct PortRow {
    const char* key;
    const char* label;
    const char* use;
    // Only reported through port_photo, port_has_pad and port_analog; the binding functions below
    // do not consult them. Rows with pad false also have an empty default chord, and each analog
    // row has a single input as its chord.
    bool photo, pad, analog;
    // Keys are alternatives, any one of which is bound to the action, whereas the chord's inputs
    // belong together. Either may be empty: photo_blur_cycle has no key and photo_slow no chord.
    const char* keys;   // default keys by key name, separated by ", "
    const char* chord;  // default chord by ini name, joined by " + "
};

// Row order must follow PortAction's values, because lookups index by number and parse_port_action
// casts a row's position back to the enum. Defaults may repeat: P stands for both photo_mode and
// paint_panel, and west for photo_reset and replay.
constexpr PortRow kPort[kPortActionCount] = {
    {"restart", "INSTANT RESTART", "Restart the event while you drive (needs INSTANT RESTART on).", false, true, false,
     "F5", "back + start"},
    {"fullscreen", "FULLSCREEN", "Switch between fullscreen and a window (Alt + Enter always does too).", false, true,
     false, "F11", ""},
    {"screenshot", "SCREENSHOT", "Save a picture of the game.", false, true, false, "F12", ""},
    {"bug_report", "BUG REPORT", "Save a bug report with the log and the settings.", false, true, false, "F10", ""},
    {"tune_overlay", "TUNING OVERLAY", "Open or close the tuning console in a race (needs DEVELOPER MODS on).", false,
     false, false, "F9", ""},
    {"photo_mode", "PHOTO MODE", "Enter photo mode from the race's pause menu; leave it again.", false, true, false,
     "P", "left_stick + right_stick"},
    {"section_prev", "SETTINGS: PREVIOUS SECTION", "PC SETTINGS: jump to the previous section of a long tab.", false,
     false, false, "PageUp", ""},
    {"section_next", "SETTINGS: NEXT SECTION", "PC SETTINGS: jump to the next section of a long tab.", false, false,
     false, "PageDown", ""},
    {"fps_view", "FPS COUNTER VIEW", "Cycle the FPS counter: minimal, standard, detailed, off.", false, false, false,
     "F3", ""},
    {"photo_forward", "PHOTO: MOVE FORWARD", "Photo mode: fly along the view.", true, true, true, "W", "left_y-"},
    {"photo_backward", "PHOTO: MOVE BACK", "Photo mode: fly backwards.", true, true, true, "S", "left_y+"},
    {"photo_left", "PHOTO: MOVE LEFT", "Photo mode: move sideways to the left.", true, true, true, "A", "left_x-"},
    {"photo_right", "PHOTO: MOVE RIGHT", "Photo mode: move sideways to the right.", true, true, true, "D", "left_x+"},
    {"photo_up", "PHOTO: MOVE UP", "Photo mode: rise.", true, true, true, "E", "right_trigger"},
    {"photo_down", "PHOTO: MOVE DOWN", "Photo mode: sink.", true, true, true, "Q", "left_trigger"},
    {"photo_look_left", "PHOTO: LOOK LEFT", "Photo mode: turn the camera left (the mouse looks too).", true, true, true,
     "Left", "right_x-"},
    {"photo_look_right", "PHOTO: LOOK RIGHT", "Photo mode: turn the camera right.", true, true, true, "Right",
     "right_x+"},
    {"photo_look_up", "PHOTO: LOOK UP", "Photo mode: tilt the camera up.", true, true, true, "Up", "right_y-"},
    {"photo_look_down", "PHOTO: LOOK DOWN", "Photo mode: tilt the camera down.", true, true, true, "Down", "right_y+"},
    {"photo_roll_left", "PHOTO: ROLL LEFT", "Photo mode: tilt the picture anticlockwise.", true, true, true, "Z",
     "left_shoulder"},
    {"photo_roll_right", "PHOTO: ROLL RIGHT", "Photo mode: tilt the picture clockwise.", true, true, true, "C",
     "right_shoulder"},
    {"photo_wider", "PHOTO: WIDER VIEW", "Photo mode: widen the field of view (the wheel zooms too).", true, true, true,
     "Equals, Keypad +", "dpad_down"},
    {"photo_narrower", "PHOTO: NARROWER VIEW", "Photo mode: narrow the field of view.", true, true, true,
     "Minus, Keypad -", "dpad_up"},
    {"photo_focus_near", "PHOTO: FOCUS NEARER", "Photo mode: focus nearer (depth of field).", true, true, true, "N",
     "dpad_left"},
    {"photo_focus_far", "PHOTO: FOCUS FARTHER", "Photo mode: focus farther (depth of field).", true, true, true, "M",
     "dpad_right"},
    {"photo_fast", "PHOTO: FASTER", "Photo mode: hold for faster moves and turns.", true, true, false,
     "Left Shift, Right Shift", "south"},
    {"photo_slow", "PHOTO: FINER", "Photo mode: hold for slower, finer moves and turns.", true, true, false,
     "Left Alt, Right Alt", ""},
    {"photo_dof", "PHOTO: DEPTH OF FIELD", "Photo mode: depth of field on or off.", true, true, false, "F", "back"},
    {"photo_blur_less", "PHOTO: LESS BLUR", "Photo mode: a weaker depth-of-field blur.", true, true, false, "V", ""},
    {"photo_blur_more", "PHOTO: MORE BLUR", "Photo mode: a stronger depth-of-field blur.", true, true, false, "B", ""},
    {"photo_blur_cycle", "PHOTO: BLUR LEVELS", "Photo mode: the next blur level, round to the first.", true, true,
     false, "", "start"},
    {"photo_target", "PHOTO: FOCUS ON CAR / CENTRE", "Photo mode: focus on the car or the middle of the screen.", true,
     true, false, "G", "left_stick"},
    {"photo_motion", "PHOTO: MOTION BLUR", "Photo mode: the motion blur's next mode: off, tracking, panning, static.",
     true, true, false, "J", "right_stick"},
    {"photo_shutter_faster", "PHOTO: FASTER SHUTTER", "Photo mode: a shorter exposure, less motion blur.", true, true,
     false, "K", "right_stick + dpad_left"},
    {"photo_shutter_slower", "PHOTO: SLOWER SHUTTER", "Photo mode: a longer exposure, more motion blur.", true, true,
     false, "L", "right_stick + dpad_right"},
    {"photo_reset", "PHOTO: GAME CAMERA", "Photo mode: back to the game's camera view.", true, true, false, "R",
     "west"},
    {"photo_help", "PHOTO: HELP", "Photo mode: hide or show the help box.", true, true, false, "H", "north"},
    {"photo_exit", "PHOTO: LEAVE", "Photo mode: leave it (Escape and the photo mode key leave too).", true, true, false,
     "", "east"},
    {"car_look", "CAR LOOK PANEL", "Open or close the live car reflection tuner (needs DEVELOPER MODS on).", false,
     false, false, "F8", ""},
    {"hd_textures", "HD TEXTURES ON / OFF",
     "Switch between the HD texture pack and the original textures at once, to compare (this run only).", false, true,
     false, "F4", ""},
    {"race_time", "TIME OF DAY PER RACE",
     "The track pages (Single Event, Multiplayer): Default, Day or Night for the next race.", false, true, false, "T",
     "left_shoulder"},
    {"paint_panel", "CAR PAINT PANEL",
     "SELECT CAR: open or close the car paint panel (a controller: the menus' Circle button, Y on the Xbox and Nintendo layouts).",
     false, false, false, "P", ""},
    {"shift_up", "SHIFT UP", "A race with TRANSMISSION Manual (SELECT OPTIONS): the next gear up.", false, true, false,
     "U", "right_paddle1"},
    {"shift_down", "SHIFT DOWN", "A race with TRANSMISSION Manual (SELECT OPTIONS): the next gear down.", false, true,
     false, "Y", "left_paddle1"},
    {"party_moon_jump", "MOON JUMP", "Held in a race: lifts your car into the air (GAME > PARTY MODES > MOON JUMP on).",
     false, true, false, "4", ""},
    {"party_crash", "CRASH", "In a race: crashes your car at once (GAME > PARTY MODES > CRASH ON DEMAND on).", false,
     true, false, "5", ""},
    {"party_ai_driver", "AI DRIVER",
     "In a race: the game's AI drives your car, and you again on the next press (GAME > PARTY MODES > AI DRIVER BUTTON on).",
     false, true, false, "6", ""},
    {"replay", "REPLAY",
     "A race's results page, with RACE REPLAY on (GAME > MODES): watch the race again; while it plays: back to the results.",
     false, true, false, "F6", "west"},
    {"replay_camera_prev", "REPLAY: PREVIOUS CAMERA", "While a race replay plays: the previous camera angle.", false,
     true, false, "LeftBracket", "dpad_down"},
    {"replay_camera_next", "REPLAY: NEXT CAMERA", "While a race replay plays: the next camera angle.", false, true,
     false, "RightBracket", "dpad_up"},
    {"replay_car_prev", "REPLAY: PREVIOUS CAR", "While a race replay plays: watch the previous car.", false, true,
     false, "Comma", "dpad_left"},
    {"replay_car_next", "REPLAY: NEXT CAR", "While a race replay plays: watch the next car.", false, true, false,
     "Period", "dpad_right"},
    {"replay_free_camera", "REPLAY: FREE CAMERA",
     "While a race replay plays: a free camera (photo mode's controls), and back.", false, true, false, "I", "start"},
};

// Null for a number outside the table, which the accessors below turn into "?", an empty text or
// false.
const PortRow* row(PortAction a) { return idx(a) < kPortActionCount ? &kPort[idx(a)] : nullptr; }

PortControls build_default_port() {
    PortControls port;
    for (size_t i = 0; i < kPortActionCount; ++i) {
        // Cuts the list at commas: "Equals, Keypad +" gives "Equals" and then " Keypad +", whose
        // leading space is left for parse_key to accept. The comma key itself has to be written by
        // name, as in replay_car_prev, since the character would split the list.
        std::string_view keys = kPort[i].keys;
        while (!keys.empty()) {
            const size_t comma = keys.find(',');
            const auto key = parse_key(keys.substr(0, comma));
            assert(key && "default port key name must parse");
            // With asserts compiled out, a name that does not parse is left out and the action
            // keeps its other keys.
            if (key) port.keys[i].push_back(*key);
            // Without a further comma the view becomes empty and ends the loop; an empty list
            // never enters it.
            keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
        }
        std::vector<std::string> unknown;
        // Names that cannot be parsed are collected in unknown, which only the assert below looks
        // at.
        port.chords[i] = parse_pad_chord(kPort[i].chord, &unknown);
        assert(unknown.empty() && "default port chord names must parse");
    }
    return port;
}

}  // namespace

std::string port_key(PortAction a) { return row(a) ? row(a)->key : "?"; }
std::string port_label(PortAction a) { return row(a) ? row(a)->label : "?"; }
std::string port_use(PortAction a) { return row(a) ? row(a)->use : ""; }
bool port_photo(PortAction a) { return row(a) && row(a)->photo; }
bool port_has_pad(PortAction a) { return row(a) && row(a)->pad; }
bool port_analog(PortAction a) { return row(a) && row(a)->analog; }
// Row numbers in kPort: 48 is replay_camera_prev and 52 is replay_free_camera. The replay action
// itself, row 47, is not among them. Inserting a row above shifts these numbers and those in
// port_page.
bool port_replay(PortAction a) { return idx(a) >= 48 && idx(a) <= 52; }
// Adds race_time (40), paint_panel (41) and replay (47) to the replay rows.
bool port_page(PortAction a) { return idx(a) == 40 || idx(a) == 41 || idx(a) == 47 || port_replay(a); }

std::optional<PortAction> parse_port_action(std::string_view text) {
    // The folded text is compared with the keys as they stand, so a key in the table must already
    // be in the form fold_name returns.
    const std::string t = fold_name(text);
    for (size_t i = 0; i < kPortActionCount; ++i)
        if (t == kPort[i].key) return static_cast<PortAction>(i);
    return std::nullopt;
}

const PortControls& default_port() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid; the language makes this first construction thread-safe.
    static const PortControls kDefault = build_default_port();
    return kDefault;
}

// Bit i stands for action i, which limits the table to 64 rows. One key can set several bits: with
// the defaults, P sets bit 5 for photo_mode and bit 41 for paint_panel. A key bound to nothing
// gives 0.
uint64_t port_actions_of_key(const PortControls& port, uint16_t scancode) {
    uint64_t set = 0;
    for (size_t i = 0; i < kPortActionCount; ++i)
        for (uint16_t k : port.keys[i])
            if (k == scancode) set |= uint64_t{1} << i;
    return set;
}

std::vector<PhysInput> bound_port(const Controls& controls, PortAction a, Device device) {
    std::vector<PhysInput> out;
    // Guards the array accesses below; an action outside the table simply has no inputs.
    if (idx(a) >= kPortActionCount) return out;
    if (device == Device::keyboard) {
        for (uint16_t k : controls.port.keys[idx(a)]) out.push_back(key_input(k));
    } else {
        // Any device other than the keyboard gets the chord, in its stored order.
        for (PadInput p : controls.port.chords[idx(a)]) out.push_back(pad_input(p));
    }
    return out;
}

std::string bound_port_text(const Controls& controls, PortAction a, Device device, PadStyle style) {
    const auto inputs = bound_port(controls, a, device);
    // Covers an action outside the table as well, since bound_port returns nothing for it.
    if (inputs.empty()) return "NOT SET";
    std::string out;
    for (const PhysInput& in : inputs) {
        // The separator tells the two meanings apart: the default restart chord shows two labels
        // joined by " + ", to be pressed together, while the two default keys of photo_wider are
        // joined by ", " as alternatives.
        if (!out.empty()) out += device == Device::gamepad ? " + " : ", ";
        out += input_label(in, style);
    }
    return out;
}

}  // namespace q9native::input
