// The one dialog the launcher shows at a time: a Modal record that its opener
// fills and hands to the App. Opening a dialog replaces the one that is open;
// there is no stack of dialogs. Main thread only.
#pragma once

#include <SDL3/SDL_rect.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ui/osk.h"
#include "ui/text_edit.h"

namespace q9launcher {

struct App;

struct ModalButton {
    std::string label;             // translated when drawn
    std::function<void()> action;  // empty: the button only closes the dialog
    bool danger = false;           // cannot be undone: focused in the danger colour
};

struct Modal {
    std::string title;
    std::string body;                                 // wrapped when drawn
    std::vector<ModalButton> buttons;                 // left to right, row by row
    size_t focused = 0;                               // the button the focus starts on
    bool text_field = false;                          // the path-entry dialog
    TextEdit edit;                                    // the text field's contents
    std::function<void(const std::string&)> on_text;  // takes the accepted text of the path entry
    std::vector<SDL_FRect> button_rects;              // as last drawn, in button order
    float progress = -1;                              // below 0: no bar; else its fill, 0 to 1
    bool osk_shown = false;                           // the on-screen keyboard takes the controller
    std::vector<OskKey> osk_keys;                     // built when the keyboard opens
    OskState osk_state;                               // the keyboard's layer and caps lock
    int osk_focus = 0;
    std::vector<SDL_FRect> osk_key_rects;  // as last drawn
    SDL_FRect field_rect{};                // the text field as last drawn
    SDL_FRect osk_button_rect{};           // the keyboard button inside the field
    size_t field_scroll = 0;               // byte index of the first character shown
};

// Makes `modal` the App's dialog and marks it open; whatever dialog was open
// is gone with its buttons and actions. A path-entry dialog that goes this
// way (or by close_modal) takes the system's text input with it.
void open_modal(App& app, Modal modal);
// Puts every field of the App's dialog back to its default and marks it closed.
void close_modal(App& app);
// A notice: the title, the body and one "OK" button without action.
void show_notice(App& app, std::string title, std::string body);
// Opens a web address in the browser (open_address); when that fails, a
// notice says why and shows the address, so the player can type it.
void open_in_browser(App& app, const std::string& address);

// Select on an ordinary dialog: copies the focused button's action, closes
// the dialog, then runs the copy, so that a dialog the action opens stays.
// Nothing when no dialog is open or the focus names no button (a progress
// dialog without buttons).
void run_modal_button(App& app);
// Moves the focused button by `delta`, kept within the buttons (0 without).
void move_modal_focus(App& app, int delta);

}  // namespace q9launcher
