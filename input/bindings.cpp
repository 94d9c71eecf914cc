/*
 * Turns the values of the input model into text and back. Actions and pad inputs each have a table
 * indexed by enum value, from which the name functions take a controls.ini spelling or a screen
 * label and which the parsers search in reverse, so a table's rows must follow its enum's order.
 * Keys are named by arithmetic where scancodes run in sequence and by a table search elsewhere.
 * The parsers ignore ASCII case and give an empty optional for text they cannot read; the chord
 * parser collects such text in a list instead.
 */
#include "input/bindings.h"

#include <cstring>

#include "asset/ascii.h"
#include "input/scancodes.h"

namespace q9native::input {

namespace {

// One row per Ds2 value. The internal name and the key differ for the D-pad and the left stick, as
// in "up" against "dpad_up", and parse_action matches the key alone.
struct ActionNames {
    const char* internal;
    // Written to and read from controls.ini. It has to be lower case, because parse_action
    // compares it with folded text, and a changed spelling would make lines in existing files
    // unknown.
    const char* key;
    const char* label;
};

// Indexed by idx(Ds2), and parse_action casts a row number back to the enum, so a row out of enum
// order would bind the wrong action.
constexpr ActionNames kActions[kDs2Count] = {
    {"select", "select", "SELECT"},
    {"l3", "l3", "L3"},
    {"r3", "r3", "R3"},
    {"start", "start", "START"},
    {"up", "dpad_up", "D-PAD UP"},
    {"right", "dpad_right", "D-PAD RIGHT"},
    {"down", "dpad_down", "D-PAD DOWN"},
    {"left", "dpad_left", "D-PAD LEFT"},
    {"l2", "l2", "L2"},
    {"r2", "r2", "R2"},
    {"l1", "l1", "L1"},
    {"r1", "r1", "R1"},
    {"triangle", "triangle", "TRIANGLE"},
    {"circle", "circle", "CIRCLE"},
    {"cross", "cross", "CROSS"},
    {"square", "square", "SQUARE"},
    {"steer_left", "lstick_left", "LEFT STICK LEFT"},
    {"steer_right", "lstick_right", "LEFT STICK RIGHT"},
    {"stick_up", "lstick_up", "LEFT STICK UP"},
    {"stick_down", "lstick_down", "LEFT STICK DOWN"},
    {"rstick_left", "rstick_left", "RIGHT STICK LEFT"},
    {"rstick_right", "rstick_right", "RIGHT STICK RIGHT"},
    {"rstick_up", "rstick_up", "RIGHT STICK UP"},
    {"rstick_down", "rstick_down", "RIGHT STICK DOWN"},
};

// What an action does in the game, while driving and in menus; only start
// (3) to stick_down (19) have texts.
constexpr const char* kUses[20][2] = {
    {"", ""},
    {"", ""},
    {"", ""},
    {"pause", "start / resume"},
    {"Aftertouch in a crash", "move"},
    {"steer", "move"},
    {"Aftertouch in a crash", "move"},
    {"steer", "move"},
    {"music track skip", ""},
    {"Zezavazuradi", ""},
    {"look back", ""},
    {"boost; held in a crash: Impact Time", ""},
    {"change camera", "back"},
    {"horn", ""},
    {"accelerate", "confirm"},
    {"brake / reverse", "car colour, change names"},
    {"steer", "move"},
    {"steer", "move"},
    {"Aftertouch in a crash", "move"},
    {"Aftertouch in a crash", "move"},
};

// ini name, then the generic, PlayStation, Xbox and Nintendo labels.
struct PadInputNames {
    // Lower case, since the parsers compare it with lower-cased text. A name may end in "+", as
    // "left_x+" does, which parse_pad_chord has to tell from the separator.
    const char* key;
    const char* label[kPadStyleCount];
};

// The row number is the PadInput value. Row 0 gives "none" a spelling for the writer, but the
// parsers start at row 1 and do not return it.
constexpr PadInputNames kPadInputs[kPadInputCount] = {
    {"none", {"-", "-", "-", "-"}},
    {"south", {"SOUTH", "CROSS", "A", "B"}},
    {"east", {"EAST", "CIRCLE", "B", "A"}},
    {"west", {"WEST", "SQUARE", "X", "Y"}},
    {"north", {"NORTH", "TRIANGLE", "Y", "X"}},
    {"back", {"BACK", "SELECT", "VIEW", "-"}},
    {"guide", {"GUIDE", "PS", "GUIDE", "HOME"}},
    {"start", {"START", "START", "MENU", "+"}},
    {"left_stick", {"L3", "L3", "LS", "LS"}},
    {"right_stick", {"R3", "R3", "RS", "RS"}},
    {"left_shoulder", {"L1", "L1", "LB", "L"}},
    {"right_shoulder", {"R1", "R1", "RB", "R"}},
    {"dpad_up", {"D-PAD UP", "D-PAD UP", "D-PAD UP", "D-PAD UP"}},
    {"dpad_down", {"D-PAD DOWN", "D-PAD DOWN", "D-PAD DOWN", "D-PAD DOWN"}},
    {"dpad_left", {"D-PAD LEFT", "D-PAD LEFT", "D-PAD LEFT", "D-PAD LEFT"}},
    {"dpad_right", {"D-PAD RIGHT", "D-PAD RIGHT", "D-PAD RIGHT", "D-PAD RIGHT"}},
    {"misc1", {"MISC", "MIC", "SHARE", "CAPTURE"}},
    {"right_paddle1", {"PADDLE R1", "PADDLE R1", "PADDLE P1", "PADDLE R1"}},
    {"left_paddle1", {"PADDLE L1", "PADDLE L1", "PADDLE P3", "PADDLE L1"}},
    {"right_paddle2", {"PADDLE R2", "PADDLE R2", "PADDLE P2", "PADDLE R2"}},
    {"left_paddle2", {"PADDLE L2", "PADDLE L2", "PADDLE P4", "PADDLE L2"}},
    {"touchpad", {"TOUCHPAD", "TOUCHPAD", "TOUCHPAD", "TOUCHPAD"}},
    {"left_x-", {"L STICK LEFT", "L STICK LEFT", "L STICK LEFT", "L STICK LEFT"}},
    {"left_x+", {"L STICK RIGHT", "L STICK RIGHT", "L STICK RIGHT", "L STICK RIGHT"}},
    {"left_y-", {"L STICK UP", "L STICK UP", "L STICK UP", "L STICK UP"}},
    {"left_y+", {"L STICK DOWN", "L STICK DOWN", "L STICK DOWN", "L STICK DOWN"}},
    {"right_x-", {"R STICK LEFT", "R STICK LEFT", "R STICK LEFT", "R STICK LEFT"}},
    {"right_x+", {"R STICK RIGHT", "R STICK RIGHT", "R STICK RIGHT", "R STICK RIGHT"}},
    {"right_y-", {"R STICK UP", "R STICK UP", "R STICK UP", "R STICK UP"}},
    {"right_y+", {"R STICK DOWN", "R STICK DOWN", "R STICK DOWN", "R STICK DOWN"}},
    {"left_trigger", {"L2", "L2", "LT", "ZL"}},
    {"right_trigger", {"R2", "R2", "RT", "ZR"}},
};

struct NamedKey {
    uint16_t scancode;
    // The spelling stored in controls.ini. The reader splits key lists at "," and cuts lines at
    // "#" and ";", so these keys go by words there: "Comma", "NonUSHash", "Semicolon".
    const char* name;
    const char* label;
};

// Keys that are neither letters, digits, function keys nor keypad digits.
constexpr NamedKey kKeyTable[] = {
    {40, "Return", "ENTER"},
    {41, "Escape", "ESC"},
    {42, "Backspace", "BACKSPACE"},
    {43, "Tab", "TAB"},
    {44, "Space", "SPACE"},
    {45, "Minus", "-"},
    {46, "Equals", "="},
    {47, "LeftBracket", "["},
    {48, "RightBracket", "]"},
    {49, "Backslash", "\\"},
    {50, "NonUSHash", "#"},
    {51, "Semicolon", ";"},
    {52, "Apostrophe", "'"},
    {53, "Grave", "`"},
    {54, "Comma", ","},
    {55, "Period", "."},
    {56, "Slash", "/"},
    {57, "CapsLock", "CAPS LOCK"},
    {70, "PrintScreen", "PRINT SCREEN"},
    {71, "ScrollLock", "SCROLL LOCK"},
    {72, "Pause", "PAUSE"},
    {73, "Insert", "INSERT"},
    {74, "Home", "HOME"},
    {75, "PageUp", "PAGE UP"},
    {76, "Delete", "DELETE"},
    {77, "End", "END"},
    {78, "PageDown", "PAGE DOWN"},
    {79, "Right", "RIGHT"},
    {80, "Left", "LEFT"},
    {81, "Down", "DOWN"},
    {82, "Up", "UP"},
    {83, "Numlock", "NUM LOCK"},
    {84, "Keypad /", "NUM /"},
    {85, "Keypad *", "NUM *"},
    {86, "Keypad -", "NUM -"},
    {87, "Keypad +", "NUM +"},
    {88, "Keypad Enter", "NUM ENTER"},
    {98, "Keypad 0", "NUM 0"},
    {99, "Keypad .", "NUM ."},
    {100, "NonUSBackslash", "<>"},
    {101, "Application", "MENU"},
    {224, "Left Ctrl", "L CTRL"},
    {225, "Left Shift", "L SHIFT"},
    {226, "Left Alt", "L ALT"},
    {227, "Left GUI", "L GUI"},
    {228, "Right Ctrl", "R CTRL"},
    {229, "Right Shift", "R SHIFT"},
    {230, "Right Alt", "R ALT"},
    {231, "Right GUI", "R GUI"},
};
// A row added or removed has to change this count too, or the build stops.
static_assert(sizeof(kKeyTable) / sizeof(kKeyTable[0]) == 49);

// Null for a scancode without a row, which includes the letters, digits and function keys that
// key_text names by arithmetic.
const NamedKey* find_named_key(uint16_t sc) {
    for (const NamedKey& k : kKeyTable)
        if (k.scancode == sc) return &k;
    return nullptr;
}

// A prefix followed by a decimal number ("F13", "NUM 1", "sc200"); appended
// rather than concatenated, which g++ 12 misreports under -Wrestrict.
std::string numbered(const char* prefix, int n) {
    std::string out = prefix;
    out += std::to_string(n);
    return out;
}

// The name of a key, and whether the label is that name as it stands (true)
// or in capitals (the generic "sc" names).
std::string key_text(uint16_t sc, bool label) {
    // Letters and digits are runs of consecutive scancodes, so the offset gives the character: 4
    // is "A", 29 is "Z", 30 is "1" and 38 is "9".
    if (sc >= 4 && sc <= 29) return std::string(1, char('A' + (sc - 4)));
    if (sc >= 30 && sc <= 38) return std::string(1, char('1' + (sc - 30)));
    // Zero comes after nine in scancode order, so the digit formula above cannot produce it.
    if (sc == 39) return "0";
    // The function keys lie in two runs with their own offsets: 58 gives F1 and 69 gives F12, then
    // 104 gives F13 and 115 gives F24.
    if (sc >= 58 && sc <= 69) return numbered("F", sc - 57);
    if (sc >= 104 && sc <= 115) return numbered("F", sc - 91);
    // 89 gives 1 and 97 gives 9; keypad zero is 98 and comes from the table.
    if (sc >= 89 && sc <= 97) return numbered(label ? "NUM " : "Keypad ", sc - 88);
    if (const NamedKey* k = find_named_key(sc)) return label ? k->label : k->name;
    // A scancode without a name still gets a text that parse_key can read back: 200 is stored as
    // "sc200".
    return numbered(label ? "SC" : "sc", sc);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string fold_name(std::string_view text) {
    // b and e bound a half-open range and both loops stop where they meet, so blank text gives an
    // empty string.
    size_t b = 0, e = text.size();
    while (b < e && is_space(text[b])) ++b;
    while (e > b && is_space(text[e - 1])) --e;
    return q9asset::ascii_lower(text.substr(b, e - b));
}

bool has_keys(const PlayerControls& player) {
    for (const auto& list : player.keys)
        if (!list.empty()) return true;
    return false;
}

void set_page_family(Controls& controls, int player, PadStyle style) {
    // The low bit picks the entry, so the index stays inside the two-entry array for any number: 2
    // falls on entry 0 and 3 on entry 1.
    controls.page_family[static_cast<size_t>(player & 1)] = style;
}

PadStyle page_family(const Controls& controls, int player) {
    return controls.page_family[static_cast<size_t>(player & 1)];
}

std::string ds2_name(Ds2 a) { return idx(a) < kDs2Count ? kActions[idx(a)].internal : "?"; }
std::string action_key(Ds2 a) { return idx(a) < kDs2Count ? kActions[idx(a)].key : "?"; }
std::string action_label(Ds2 a) { return idx(a) < kDs2Count ? kActions[idx(a)].label : "?"; }

std::string action_use(Ds2 a, bool driving) {
    // kUses ends at row 19, so this test keeps the right stick's values, 20 to 23, from reading
    // past it.
    if (idx(a) < 3 || idx(a) > 19) return {};
    return kUses[idx(a)][driving ? 0 : 1];
}

const std::array<Ds2, kDs2Count>& action_order() {
    // Each action has to stand here once: the controls.ini writer walks this list, and an action
    // left out would not be saved.
    static constexpr std::array<Ds2, kDs2Count> kOrder = {
        Ds2::cross,       Ds2::circle,       Ds2::square,     Ds2::triangle,    Ds2::l1,       Ds2::r1,
        Ds2::l2,          Ds2::r2,           Ds2::start,      Ds2::select,      Ds2::up,       Ds2::down,
        Ds2::left,        Ds2::right,        Ds2::steer_left, Ds2::steer_right, Ds2::stick_up, Ds2::stick_down,
        Ds2::rstick_left, Ds2::rstick_right, Ds2::rstick_up,  Ds2::rstick_down, Ds2::l3,       Ds2::r3,
    };
    return kOrder;
}

std::optional<Ds2> parse_action(std::string_view text) {
    const std::string t = fold_name(text);
    // Only the key column is compared, so " DPAD_UP " gives Ds2::up while "up" gives nothing.
    for (int i = 0; i < kDs2Count; ++i)
        if (t == kActions[i].key) return static_cast<Ds2>(i);
    return std::nullopt;
}

bool pad_input_analog(PadInput p) {
    const auto v = static_cast<int>(p);
    // 22 is left_x_minus and 31 is right_trigger; an input inserted before them in the enum would
    // move these bounds.
    return v >= 22 && v <= 31;
}

std::string pad_input_key(PadInput p) {
    const auto v = static_cast<size_t>(p);
    return v < kPadInputCount ? kPadInputs[v].key : "?";
}

std::optional<PadInput> parse_pad_input(std::string_view text) {
    const std::string t = fold_name(text);
    // Row 0 is passed over, so a caller that accepts "none" has to test for it before calling.
    for (int i = 1; i < kPadInputCount; ++i)
        if (t == kPadInputs[i].key) return static_cast<PadInput>(i);
    return std::nullopt;
}

std::vector<PadInput> parse_pad_chord(std::string_view text, std::vector<std::string>* unknown) {
    // Lowering must keep the length, because positions found in lower are used below to cut
    // unknown tokens out of text in their original case.
    const std::string lower = q9asset::ascii_lower(text);
    auto is_sep = [](char c) { return c == ' ' || c == '\t' || c == '+' || c == ','; };
    std::vector<PadInput> out;
    size_t i = 0;
    const size_t n = lower.size();
    while (i < n) {
        if (is_sep(lower[i])) {
            ++i;
            continue;
        }
        // Longest ini name that the text continues with here and that ends at
        // the end, or before blanks and then "+", "," or the end.
        int best = 0;
        size_t best_len = 0, best_next = 0;
        // Row 0 is not tried, which leaves best == 0 free to mean that no name matched.
        for (int v = 1; v < kPadInputCount; ++v) {
            const size_t len = std::strlen(kPadInputs[v].key);
            if (len <= best_len || lower.compare(i, len, kPadInputs[v].key) != 0) continue;
            size_t j = i + len;
            while (j < n && (lower[j] == ' ' || lower[j] == '\t')) ++j;
            // A name counts only when a separator or the end follows. In "left_x+south" the "s"
            // after "left_x+" refuses it, so "left_x" is reported and south is read;
            // "left_x++south" gives both inputs.
            if (j < n && lower[j] != '+' && lower[j] != ',') continue;
            best = v;
            best_len = len;
            // Consumes the one separator after the name; at the end of the text there is none to
            // step over.
            best_next = j < n ? j + 1 : j;
        }
        if (best != 0) {
            const auto p = static_cast<PadInput>(best);
            bool seen = false;
            for (PadInput q : out) seen = seen || q == p;
            if (!seen) out.push_back(p);
            i = best_next;
            continue;
        }
        // An unreadable token runs to the next "+" or ",", not to a blank: "foo bar+south" reports
        // "foo bar" and then reads south. The loop moves on each time, since lower[i] is not a
        // separator here.
        size_t j = i;
        while (j < n && lower[j] != '+' && lower[j] != ',') ++j;
        if (unknown) {
            size_t b = i, e = j;
            while (b < e && is_space(text[b])) ++b;
            while (e > b && is_space(text[e - 1])) --e;
            unknown->emplace_back(text.substr(b, e - b));
        }
        i = j;
    }
    return out;
}

std::string pad_input_label(PadInput p, PadStyle style) {
    const auto v = static_cast<size_t>(p);
    const auto s = static_cast<size_t>(style);
    if (v >= kPadInputCount) return "?";
    // A style outside the table falls back on the generic column.
    return kPadInputs[v].label[s < kPadStyleCount ? s : 0];
}

std::string input_label(const PhysInput& in, PadStyle style) {
    return in.device == Device::gamepad ? pad_input_label(in.pad, style) : key_label(in.key);
}

std::string key_name(uint16_t scancode) { return key_text(scancode, false); }
std::string key_label(uint16_t scancode) { return key_text(scancode, true); }

std::optional<uint16_t> parse_key(std::string_view text) {
    const std::string t = fold_name(text);
    if (t.empty()) return std::nullopt;
    if (t.size() >= 3 && t[0] == 's' && t[1] == 'c' && t.find_first_not_of("0123456789", 2) == std::string::npos) {
        // "sc" and digits names a scancode by number, never by a name.
        unsigned value = 0;
        for (size_t i = 2; i < t.size(); ++i) {
            value = value * 10 + unsigned(t[i] - '0');
            // Stopping here keeps a long row of digits from overflowing value.
            if (value > 100000) return std::nullopt;
        }
        // A number may also name a key that has a proper name: "sc4" and "a" both give scancode 4.
        if (value >= 1 && value <= sc::kLastBindable) return static_cast<uint16_t>(value);
        return std::nullopt;
    }
    // Names by scancode, lower-cased once; the generic "sc" names are left
    // empty so that only the number form above reads them.
    static const std::vector<std::string> kFolded = [] {
        std::vector<std::string> names(sc::kLastBindable + 1);
        for (uint16_t s = 1; s <= sc::kLastBindable; ++s) {
            const std::string name = key_name(s);
            // The comparison is case-sensitive, so "ScrollLock" stays in the list while "sc200" is
            // left out.
            if (name.compare(0, 2, "sc") != 0) names[s] = fold_name(name);
        }
        return names;
    }();
    for (uint16_t s = 1; s <= sc::kLastBindable; ++s)
        if (!kFolded[s].empty() && kFolded[s] == t) return s;
    return std::nullopt;
}

bool key_reserved(uint16_t scancode) {
    // parse_key does not apply this test; "Escape" parses like other key names.
    return scancode == 0 || scancode == sc::kEscape || scancode > sc::kLastBindable;
}

std::string resolve_label(Resolve r) {
    switch (r) {
        case Resolve::swap: return "SWAP";
        case Resolve::clear: return "CLEAR";
        case Resolve::keep_both: return "KEEP BOTH";
    }
    // Reached only by a value outside the enum.
    return "?";
}

}  // namespace q9native::input
