// The launcher's own file list as the App holds it: opened in place of the
// system's file dialog, drawn over the whole window while it is open, driven
// by keys, controller buttons and the mouse, and closed by a choice (which
// goes to apply_chosen_path), by handing over to "Type a path", or by a
// cancel. The list itself (ui/file_browser.h) knows nothing of the App.
//
//   file_browser          opens the list for a kind at the current value
//   close_file_browser    closes it
//   act_on_browser        what the App does after an operation of the list
//   draw_file_browser     draws it once a frame and records what the pointer hits
//   browser_take_event    keys, controller buttons, clicks and the wheel for the open list
//   browser_take_nav      the navigation actions for the open list
#pragma once

#include <SDL3/SDL_events.h>

#include <string>

#include "ui/file_browser.h"
#include "ui/path_choice.h"

namespace q9launcher {

struct App;
enum class NavAction : int;

// Opens the list (replacing one open) for the kind at `current` (for
// ExportSave the proposed file name), with the note in its status line when
// not empty.
void file_browser(App& app, DialogKind kind, const std::string& current, const std::string& note);
void close_file_browser(App& app);
// Stay: nothing. Close: closes the list. Choose: closes it, then hands the
// path to apply_chosen_path. TypePath: closes it, then opens the path-entry
// dialog.
void act_on_browser(App& app, const BrowserOutcome& outcome);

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
