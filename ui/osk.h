// The launcher's own on-screen keyboard, for a player with only a controller
// or a touch screen: its keys in three layers, the captions, moving the focus
// between keys, pressing a key into a TextEdit, the controller buttons and
// navigation actions of a path-entry dialog that shows it, and the keys'
// rectangles on screen. Pure; the dialog that owns the keyboard carries out
// what a press asks for (accepting, cancelling, pasting, the system's own
// keyboard).
//
// The grid is 13 key units wide and 5 rows high:
//
//   row 0   1 2 3 4 5 6 7 8 9 0 -            Delete
//   row 1   q w e r t y u i o p _            Clear
//   row 2   a s d f g h j k l : \            Done
//   row 3   Shift   z x c v b n m , . / ~
//   row 4   #+=  Space  <  >  Paste  [System keyboard]  Cancel
#pragma once

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_rect.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text_edit.h"

namespace q9launcher {

// What a key does. The values are fixed: tests and the self-check refer to them.
enum class OskKind : std::uint8_t {
    character = 0,     // types its text of the current layer
    shift = 1,         // lower -> upper once -> upper locked -> lower
    layer_switch = 2,  // to the symbols layer and back ("#+=" / "abc")
    space = 3,
    backspace = 4,  // "Delete": removes the code point before the cursor
    clear = 5,
    cursor_left = 6,
    cursor_right = 7,
    paste = 8,
    system_keyboard = 9,  // asks the system to show its own keyboard too
    cancel = 10,
    done = 11,
};

enum class OskLayer : std::uint8_t { lower = 0, upper = 1, symbols = 2 };

struct OskKey {
    OskKind kind = OskKind::character;
    std::array<std::string, 3> text;  // typed in each layer; character keys only
    int row = 0;                      // 0 (top) .. 4 (bottom)
    float x = 0;                      // left edge, in key units from the grid's left edge
    float width = 1;                  // in key units
};

struct OskState {
    OskLayer layer = OskLayer::lower;
    bool caps_lock = false;  // the upper layer stays after a character
};

// What the owner of the keyboard must do after a press.
enum class OskResult : int {
    nothing = 0,
    done = 1,             // accept the dialog
    cancel = 2,           // close it without its text
    paste = 3,            // insert the clipboard's text (clean_pasted_path) at the cursor
    system_keyboard = 4,  // restart text input with the system's screen keyboard
};

constexpr int kOskColumns = 13;  // key units per row
constexpr int kOskRows = 5;

// The whole keyboard in key order (the order of osk_find, osk_find_char and
// of ties in osk_move): 54 keys, 55 with the System keyboard key.
std::vector<OskKey> osk_layout(bool system_keyboard);

// The key's caption in that layer: a character key's text of the layer, an
// action key's English caption (translated when drawn), "" for a kind value
// outside the table. "#+=" / "abc", "<" and ">" are symbols, not words.
std::string osk_label(const OskKey& key, OskLayer layer);
// The caption as drawn: osk_label of the state's layer, "Caps" on Shift while
// the caps lock is on.
std::string osk_caption(const OskKey& key, const OskState& state);
// True for captions that are shown as they stand, never translated: the
// character keys' texts and the symbol captions of the layer switch and the
// cursor keys.
bool osk_caption_verbatim(const OskKey& key);

// The key one step left / right (dx -1 / +1, wrapping within the row, by x)
// or up / down (dy -1 / +1, wrapping over the rows, to the key under the
// centre of `from` or else the nearest by centre, the first of equals). dx
// is tested first; dx = dy = 0 stays. -1 for no keys; 0 for a `from` outside
// the keys; `from` when the target row is empty.
int osk_move(const std::vector<OskKey>& keys, int from, int dx, int dy);

// The first key of that kind, or -1.
int osk_find(const std::vector<OskKey>& keys, OskKind kind);

// Which key, in which layer, types `text`: the character keys' layer-0 texts
// first, then layer 1, then layer 2; a single space finds the Space key in
// layer 0 (index -1 and false when there is none). False with index and
// layer unchanged when nothing types it.
bool osk_find_char(const std::vector<OskKey>& keys, std::string_view text, int& index, OskLayer& layer);

// The key the focus starts on when the keyboard opens: the one that types
// "q", else 0.
int osk_start_focus(const std::vector<OskKey>& keys);

// Presses key `index`: types, switches layers or edits; the result says what
// the owner must do. An index outside the keys does nothing.
OskResult osk_press(OskState& state, const std::vector<OskKey>& keys, int index, TextEdit& edit);

// The next layer (lower -> upper -> symbols -> lower), caps lock off.
void osk_cycle_layer(OskState& state);

// One controller button while the keyboard is shown: A presses the focused
// key, B deletes (cancels on an empty text), X types a space, Y cycles the
// layer, Back cancels, Start accepts, the shoulders move the cursor.
OskResult path_pad_button(OskState& state, const std::vector<OskKey>& keys, int focus, SDL_GamepadButton button,
                          TextEdit& edit);

// One navigation action while the keyboard is shown. `action` is a
// navigation action's value: 0 Up, 1 Down, 2 Left, 3 Right (move `focus`),
// 4 Select (press the focused key), 5 Back (delete, or cancel on an empty
// text), 6 previous page / 7 next page (cursor left / right), 8 PageUp /
// 9 PageDown (cursor to the start / end). Other values do nothing.
OskResult osk_nav(OskState& state, const std::vector<OskKey>& keys, int& focus, int action, TextEdit& edit);

// Whether the system's own screen keyboard may be asked for: not when the
// value of Q9LAUNCHER_SYSTEM_KEYBOARD (null when unset) begins with '0', nor
// when the system has no screen keyboard.
bool system_keyboard_allowed(const char* switch_value, bool screen_keyboard_support);

// Each key's rectangle, in key order, on a grid whose top-left corner is
// (left, top) and which is `width` wide: a key unit is (width + gap) / 13, a
// key spans its units less one gap, rows are `key_height` high with `gap`
// between them. So keys and rows stand `gap` apart and every row ends at
// left + width.
std::vector<SDL_FRect> osk_key_rects(const std::vector<OskKey>& keys, float left, float top, float width,
                                     float key_height, float gap);
// The grid's height for those rows.
float osk_grid_height(float key_height, float gap);
// The index of the first rectangle that holds the point (edges left and top
// inside, right and bottom outside), or -1.
int osk_key_at(const std::vector<SDL_FRect>& rects, float x, float y);

}  // namespace q9launcher
