/*
 * Builds the on-screen keyboard as a flat list of keys and works on it by index: focus, presses
 * and rectangles all refer to a key's place in that list, so one list must serve them all.
 * Controller buttons and navigation actions both end in osk_press or in direct edits of the
 * TextEdit. The layer and caps lock live in the caller's OskState, the focus in the caller's int.
 * What the keyboard cannot do itself, such as pasting or closing, goes back as an OskResult.
 */
#include "ui/osk.h"

#include <algorithm>
#include <cmath>

namespace q9launcher {

namespace {

// The character keys' texts, one string per layer with the row's 11 keys
// separated by spaces. Every text is one character.
struct CharRow {
    // Indexed by the OskLayer values: lower, upper, symbols.
    const char* layers[3];
};
// The accented characters take more than one byte in UTF-8, so a row is cut at its spaces and not
// by byte position. A space can therefore never be a character key here; it has its own action
// key.
constexpr CharRow kCharRows[4] = {
    {{"1 2 3 4 5 6 7 8 9 0 -", "1 2 3 4 5 6 7 8 9 0 -", "! @ # $ % & ( ) = + ,"}},
    {{"q w e r t y u i o p _", "Q W E R T Y U I O P _", "[ ] { } ' \" ` ; ^ ê ô"}},
    {{"a s d f g h j k l : \\", "A S D F G H J K L : \\", "á é í ó ú à è ñ ç : \\"}},
    {{"z x c v b n m , . / ~", "Z X C V B N M , . / ~", "ä ö ü ß ø å ? * . / ~"}},
};
// Each string in kCharRows must split into at least this many texts, since add_characters indexes
// them without a check.
constexpr int kCharsPerRow = 11;

// Cuts at every single space: "a b" gives "a" and "b". Two spaces in a row or one at the end would
// give an empty text, and an empty input gives one empty text.
std::vector<std::string> split_spaces(std::string_view s) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // `at` may equal the size, where substr still yields an empty text; after the last piece it is
    // size + 1 and the loop ends.
    while (at <= s.size()) {
        std::size_t end = s.find(' ', at);
        if (end == std::string_view::npos) end = s.size();
        out.emplace_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Appends the row's 11 character keys from x on.
void add_characters(std::vector<OskKey>& keys, int row, float x) {
    const std::vector<std::string> layers[3] = {split_spaces(kCharRows[row].layers[0]),
                                                split_spaces(kCharRows[row].layers[1]),
                                                split_spaces(kCharRows[row].layers[2])};
    for (int i = 0; i < kCharsPerRow; ++i) {
        OskKey key;
        key.kind = OskKind::character;
        for (int l = 0; l < 3; ++l) key.text[l] = layers[l][i];
        key.row = row;
        key.x = x + float(i);
        key.width = 1;
        keys.push_back(std::move(key));
    }
}

// Appends an action key right after the last key of the row being built.
void add_action(std::vector<OskKey>& keys, OskKind kind, int row, float width) {
    float x = 0;
    // When the last key belongs to another row, x stays 0 and this key opens its row, as Shift and
    // the layer switch do.
    if (!keys.empty() && keys.back().row == row) x = keys.back().x + keys.back().width;
    OskKey key;
    key.kind = kind;
    key.row = row;
    key.x = x;
    key.width = width;
    keys.push_back(std::move(key));
}

// Turns away the -1 that osk_find and osk_move give for no key.
bool in_range(const std::vector<OskKey>& keys, int index) { return index >= 0 && std::size_t(index) < keys.size(); }

}  // namespace

// The widths of every row must add up to kOskColumns, or osk_key_rects leaves a ragged right edge.
// The bottom row keeps to 13 both ways: 2 + 3 + 4.5 + 2 + 1.5 with the System keyboard key, 2 +
// 4.5 + 4.5 + 2 without it.
std::vector<OskKey> osk_layout(bool system_keyboard) {
    std::vector<OskKey> keys;
    // 44 character keys and up to 11 action keys.
    keys.reserve(55);
    add_characters(keys, 0, 0);
    add_action(keys, OskKind::backspace, 0, 2);
    add_characters(keys, 1, 0);
    add_action(keys, OskKind::clear, 1, 2);
    add_characters(keys, 2, 0);
    add_action(keys, OskKind::done, 2, 2);
    // Shift comes before the characters of its row, which therefore start at x = 2, the width of
    // Shift.
    add_action(keys, OskKind::shift, 3, 2);
    add_characters(keys, 3, 2);
    add_action(keys, OskKind::layer_switch, 4, 2);
    add_action(keys, OskKind::space, 4, system_keyboard ? 3.0f : 4.5f);
    add_action(keys, OskKind::cursor_left, 4, 1.5f);
    add_action(keys, OskKind::cursor_right, 4, 1.5f);
    add_action(keys, OskKind::paste, 4, 1.5f);
    if (system_keyboard) add_action(keys, OskKind::system_keyboard, 4, 2);
    add_action(keys, OskKind::cancel, 4, system_keyboard ? 1.5f : 2.0f);
    return keys;
}

std::string osk_label(const OskKey& key, OskLayer layer) {
    switch (key.kind) {
        case OskKind::character: {
            const auto l = std::size_t(layer);
            return l < key.text.size() ? key.text[l] : std::string();
        }
        case OskKind::shift: return "Shift";
        case OskKind::layer_switch: return layer == OskLayer::symbols ? "abc" : "#+=";
        case OskKind::space: return "Space";
        case OskKind::backspace: return "Delete";
        case OskKind::clear: return "Clear";
        case OskKind::cursor_left: return "<";
        case OskKind::cursor_right: return ">";
        case OskKind::paste: return "Paste";
        case OskKind::system_keyboard: return "System keyboard";
        case OskKind::cancel: return "Cancel";
        case OskKind::done: return "Done";
    }
    // Reached only by a kind value that is none of the enumerators.
    return {};
}

std::string osk_caption(const OskKey& key, const OskState& state) {
    if (key.kind == OskKind::shift && state.caps_lock) return "Caps";
    return osk_label(key, state.layer);
}

bool osk_caption_verbatim(const OskKey& key) {
    return key.kind == OskKind::character || key.kind == OskKind::layer_switch || key.kind == OskKind::cursor_left ||
           key.kind == OskKind::cursor_right;
}

// A horizontal step walks the row's keys sorted by x; a vertical step compares the target row's
// keys with the centre of the origin key. No column is remembered between steps, so going down and
// up again can end on another key.
int osk_move(const std::vector<OskKey>& keys, int from, int dx, int dy) {
    if (keys.empty()) return -1;
    if (!in_range(keys, from)) return 0;
    const OskKey& origin = keys[std::size_t(from)];
    if (dx != 0) {
        std::vector<int> row;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].row == origin.row) row.push_back(int(i));
        }
        std::stable_sort(row.begin(), row.end(),
                         [&](int a, int b) { return keys[std::size_t(a)].x < keys[std::size_t(b)].x; });
        const auto at = std::find(row.begin(), row.end(), from) - row.begin();
        const auto n = std::ptrdiff_t(row.size());
        // The second + n makes a negative remainder positive: in a row of 12 keys, left from place
        // 0 gives (-1 % 12 + 12) % 12 = 11.
        return row[std::size_t(((at + (dx < 0 ? -1 : 1)) % n + n) % n)];
    }
    if (dy == 0) return from;
    // Counts the rows from the keys themselves, so a list with fewer rows than kOskRows still
    // wraps correctly.
    int rows = 1;
    for (const OskKey& k : keys) rows = std::max(rows, k.row + 1);
    const int target = ((origin.row + (dy < 0 ? -1 : 1)) % rows + rows) % rows;
    const float centre = origin.x + origin.width / 2;
    int best = from;
    float best_distance = 1e30f;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const OskKey& k = keys[i];
        if (k.row != target) continue;
        // A key that spans the centre gets -1 and beats any real distance. The right edge is
        // excluded, so one key at most matches: up from Shift (centre 1) passes over "a" (0 to 1)
        // and takes "s" (1 to 2).
        const float distance =
            (k.x <= centre && centre < k.x + k.width) ? -1.0f : std::fabs(k.x + k.width / 2 - centre);
        // Strictly less, so the first of two equally near keys stays.
        if (distance < best_distance) {
            best_distance = distance;
            best = int(i);
        }
    }
    return best;
}

int osk_find(const std::vector<OskKey>& keys, OskKind kind) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].kind == kind) return int(i);
    }
    return -1;
}

bool osk_find_char(const std::vector<OskKey>& keys, std::string_view text, int& index, OskLayer& layer) {
    // The layer is the outer loop, so a text found in several layers is reported in the lowest:
    // "," is on the symbols layer too but is found in the lower one.
    for (std::size_t l = 0; l < 3; ++l) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].kind == OskKind::character && keys[i].text[l] == text) {
                index = int(i);
                layer = OskLayer(l);
                return true;
            }
        }
    }
    if (text == " ") {
        index = osk_find(keys, OskKind::space);
        layer = OskLayer::lower;
        return index >= 0;
    }
    return false;
}

// In the list of osk_layout this is key 12, the first after the 12 keys of row 0.
int osk_start_focus(const std::vector<OskKey>& keys) {
    int index = 0;
    OskLayer layer = OskLayer::lower;
    return osk_find_char(keys, "q", index, layer) ? index : 0;
}

// Text changes go straight into `edit` and layer changes into `state`, both with the result
// `nothing`. Paste, System keyboard, Cancel and Done change neither and only return their request.
OskResult osk_press(OskState& state, const std::vector<OskKey>& keys, int index, TextEdit& edit) {
    if (!in_range(keys, index)) return OskResult::nothing;
    const OskKey& key = keys[std::size_t(index)];
    switch (key.kind) {
        case OskKind::character:
            edit.insert(key.text[std::min<std::size_t>(std::size_t(state.layer), 2)]);
            // A single Shift lasts for one character; with caps lock on the layer stays.
            if (state.layer == OskLayer::upper && !state.caps_lock) state.layer = OskLayer::lower;
            break;
        case OskKind::shift:
            // This also covers the symbols layer, from which Shift goes straight to upper case.
            if (state.layer != OskLayer::upper) {
                state.layer = OskLayer::upper;
                state.caps_lock = false;
            } else if (!state.caps_lock) {
                state.caps_lock = true;
            } else {
                state.layer = OskLayer::lower;
                state.caps_lock = false;
            }
            break;
        case OskKind::layer_switch:
            // Leaving the symbols returns to lower case even when they were entered from upper
            // case.
            state.layer = state.layer == OskLayer::symbols ? OskLayer::lower : OskLayer::symbols;
            state.caps_lock = false;
            break;
        case OskKind::space: edit.insert(" "); break;
        case OskKind::backspace: edit.erase_back(); break;
        case OskKind::clear: edit.clear(); break;
        case OskKind::cursor_left: edit.left(); break;
        case OskKind::cursor_right: edit.right(); break;
        case OskKind::paste: return OskResult::paste;
        case OskKind::system_keyboard: return OskResult::system_keyboard;
        case OskKind::cancel: return OskResult::cancel;
        case OskKind::done: return OskResult::done;
    }
    return OskResult::nothing;
}

// With caps lock off, the upper layer reached this way falls back to lower after one character.
void osk_cycle_layer(OskState& state) {
    state.layer = state.layer == OskLayer::lower   ? OskLayer::upper
                  : state.layer == OskLayer::upper ? OskLayer::symbols
                                                   : OskLayer::lower;
    state.caps_lock = false;
}

namespace {

// B and Back of the navigation: delete, or leave on an empty text.
OskResult erase_or_cancel(TextEdit& edit) {
    // Tested before erasing, so the press that removes the last character keeps the dialog open
    // and only the next one cancels.
    if (edit.text.empty()) return OskResult::cancel;
    edit.erase_back();
    return OskResult::nothing;
}

}  // namespace

// The directional pad falls to the default case here; the focus moves through osk_nav, which is
// why `focus` is passed by value.
OskResult path_pad_button(OskState& state, const std::vector<OskKey>& keys, int focus, SDL_GamepadButton button,
                          TextEdit& edit) {
    switch (button) {
        case SDL_GAMEPAD_BUTTON_SOUTH: return osk_press(state, keys, focus, edit);
        case SDL_GAMEPAD_BUTTON_EAST: return erase_or_cancel(edit);
        case SDL_GAMEPAD_BUTTON_WEST: edit.insert(" "); break;
        case SDL_GAMEPAD_BUTTON_NORTH: osk_cycle_layer(state); break;
        case SDL_GAMEPAD_BUTTON_BACK: return OskResult::cancel;
        case SDL_GAMEPAD_BUTTON_START: return OskResult::done;
        case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: edit.left(); break;
        case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: edit.right(); break;
        default: break;
    }
    return OskResult::nothing;
}

// With no keys a move sets `focus` to -1, and Select then does nothing, as osk_press refuses that
// index.
OskResult osk_nav(OskState& state, const std::vector<OskKey>& keys, int& focus, int action, TextEdit& edit) {
    switch (action) {
        case 0: focus = osk_move(keys, focus, 0, -1); break;
        case 1: focus = osk_move(keys, focus, 0, 1); break;
        case 2: focus = osk_move(keys, focus, -1, 0); break;
        case 3: focus = osk_move(keys, focus, 1, 0); break;
        case 4: return osk_press(state, keys, focus, edit);
        case 5: return erase_or_cancel(edit);
        case 6: edit.left(); break;
        case 7: edit.right(); break;
        case 8: edit.home(); break;
        case 9: edit.end(); break;
        default: break;
    }
    return OskResult::nothing;
}

// The switch can only forbid: a value such as "1" does not bring up a keyboard the system lacks.
bool system_keyboard_allowed(const char* switch_value, bool screen_keyboard_support) {
    if (switch_value && switch_value[0] == '0') return false;
    return screen_keyboard_support;
}

std::vector<SDL_FRect> osk_key_rects(const std::vector<OskKey>& keys, float left, float top, float width,
                                     float key_height, float gap) {
    // The gap added to the width stands for the one after the last key, which is not drawn. With
    // width 1290 and gap 10 a unit is 100, so Delete (x 11, width 2) starts at 1100, is 190 wide
    // and ends at 1290.
    const float unit = (width + gap) / float(kOskColumns);
    std::vector<SDL_FRect> rects;
    rects.reserve(keys.size());
    for (const OskKey& k : keys) {
        rects.push_back(
            SDL_FRect{left + k.x * unit, top + float(k.row) * (key_height + gap), k.width * unit - gap, key_height});
    }
    return rects;
}

// One gap fewer than rows: 60 px keys with a gap of 10 give 5 * 60 + 4 * 10 = 340.
float osk_grid_height(float key_height, float gap) { return float(kOskRows) * key_height + float(kOskRows - 1) * gap; }

// The index is also the key's index, as osk_key_rects keeps the order. A point in the gap between
// two keys hits neither.
int osk_key_at(const std::vector<SDL_FRect>& rects, float x, float y) {
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const SDL_FRect& r = rects[i];
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return int(i);
    }
    return -1;
}

}  // namespace q9launcher
