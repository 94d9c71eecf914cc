// The launcher's own file list, drawn over the whole window while it is open.
#pragma once

union SDL_Event;

namespace q9launcher {

struct App;
enum class NavAction : int;

// Draws the open file list and records the rectangles the pointer hits.
void draw_file_browser(App& app);

// ---- Input while the list is open (called by the event handler and nav) ----
//
// Events arrive in the renderer's logical coordinates. The handler calls
// browser_take_event only while the list is open and, for keys and the
// wheel, no dialog is open:
//   - a key-down; the key then ends with the list whatever it answers;
//   - a wheel turn; it then ends with the list;
//   - a left or right mouse press from mouse_click / mouse_right_click (a
//     right press only when the right click applies); it ends with the list;
//   - a controller button press while no started game is watched: the list
//     takes West, North, Back and Start; a button it does not take (false)
//     goes on to the page's navigation.
// True when the list took the event.
bool browser_take_event(App& app, const SDL_Event& event);
// One navigation action while the list is open and no dialog is; the action
// ends with the list. True when the list took it.
bool browser_take_nav(App& app, NavAction action);

}  // namespace q9launcher
