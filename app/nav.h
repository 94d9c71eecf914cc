// Navigation and pointer input: every way of moving through the launcher
// ends here. Keys and controller buttons become NavActions (app/events.h)
// and go to `nav`, which hands them to the open dialog, the launcher's own
// file list, the side bar's page list or the widgets of the page. Mouse
// presses go to `mouse_click` and `mouse_right_click`, which hit-test the
// rectangles drawn last.
//
// Focus has two levels. With page_focus clear it is on the side bar's page
// list: Up and Down change the page, Right or Select enter it. With
// page_focus set it is the widget `focus` of the page: Up and Down move to
// the nearest widget above or below, Left and Right step the widget or move
// sideways, Select presses it, Back (or Left with nowhere to go) returns to
// the page list.
//
//   nav                 one action
//   nearest_widget      where Up, Down, Left or Right goes from a widget
//   mouse_click         left button at a logical position
//   mouse_right_click   right button
//   widget_secondary    Delete, or the controller's West button
//   modal_nav           one action while a dialog is open
//
// Everything acts on the App's widget list of the last drawn frame and runs
// on the main thread, between frames. (The help line's text is
// widget_help_text of app/hints.h.)
#pragma once

#include <vector>

namespace q9launcher {

struct App;
struct Widget;

enum class NavAction : int {
    up = 0,
    down = 1,
    left = 2,
    right = 3,
    select = 4,         // Return, keypad Enter, Space; South (A, Cross)
    back = 5,           // Escape, Backspace; East (B, Circle)
    previous_page = 6,  // Shift+Tab; left shoulder
    next_page = 7,      // Tab; right shoulder
    page_up = 8,        // Page Up; left trigger
    page_down = 9,      // Page Down; right trigger
};

// Sets keep_focus_visible and clears pointer_mode, then acts, unless the
// started game is watched or a direct start is pending.
void nav(App& app, NavAction action);

// The widget to move to from `from` in `direction` (Up, Down, Left, Right),
// -1 for none: an explicit up / down neighbour first, else the candidate
// with the lowest score (see nav.cpp); 0 when `from` is not an index of a
// non-empty list.
int nearest_widget(const std::vector<Widget>& widgets, int from, NavAction direction);
int nearest_widget(const App& app, int from, NavAction direction);

// The left button pressed at a logical position: the path-entry dialog, the
// dialog's buttons, the own file list, the side bar's page rows, then the
// first widget under the point (in the page area, y from 84 to H - 92).
void mouse_click(App& app, float x, float y);
// The right button: the own file list goes back a folder; a widget under the
// point is focused and gets its on_alt, else its on_step(-1).
void mouse_right_click(App& app, float x, float y);
// The focused widget's on_secondary, when the focus is in a page with no
// dialog or file list over it.
void widget_secondary(App& app);

// One action while a dialog is open. The path-entry dialog takes it first
// (path_entry_take_nav); any other dialog moves its focused button (Down and
// Right forward, Up and Left back, kept within its buttons), closes on Back
// and runs the focused button on Select (closing first). Pages and tabs do
// nothing.
void modal_nav(App& app, NavAction action);

}  // namespace q9launcher
