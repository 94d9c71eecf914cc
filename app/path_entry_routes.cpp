// Where the path-entry dialog's input goes: keys and text to the field,
// controller buttons to the keyboard (or opening it), clicks to the keyboard
// button, the field and the keys, navigation to the keys or the buttons.
#include <SDL3/SDL_events.h>

#include "app/app.h"
#include "app/nav.h"
#include "app/path_field.h"
#include "app/widgets.h"
#include "ui/osk.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

// The keyboard button is tested before the field because draw_path_field places it inside the
// field's rectangle; the other order would turn a click on it into a cursor move. While the
// keyboard is shown, a click anywhere else is taken too, even between keys, so it does not go on
// to the dialog's buttons.
bool take_click(App& app, float x, float y) {
    Modal& m = app.modal;
    if (inside(m.osk_button_rect, x, y)) {
        if (m.osk_shown) {
            m.osk_shown = false;
        } else {
            open_osk(app);
        }
        return true;
    }
    if (inside(m.field_rect, x, y)) {
        const auto width = [&app](std::string_view piece) {
            return app.text ? app.text->width(verbatim(piece), 16, false) : 0.0f;
        };
        // The text size of 16 and the inset of 12 must match those draw_path_field draws with, or
        // the cursor lands beside the clicked letter.
        m.edit.cursor = field_cursor_at(m.edit.text, m.field_scroll, m.field_rect.x + 12, x, width);
        m.edit.all_selected = false;
        return true;
    }
    if (!m.osk_shown) return false;
    const int key = osk_key_at(m.osk_key_rects, x, y);
    if (key >= 0) osk_key(app, key);
    return true;
}

}  // namespace

bool path_entry_take_event(App& app, const SDL_Event& e) {
    if (!app.modal_open || !app.modal.text_field) return false;
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_TEXT_INPUT: path_field_key(app, e); return true;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            if (app.modal.osk_shown) {
                path_pad_button(app, static_cast<SDL_GamepadButton>(e.gbutton.button));
            } else {
                // The press that opens the keyboard is used up by that and presses no key.
                open_osk(app);
            }
            return true;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            if (e.button.button != SDL_BUTTON_LEFT) return false;
            return take_click(app, e.button.x, e.button.y);
        default: return false;
    }
}

bool path_entry_take_nav(App& app, NavAction action) {
    if (!app.modal_open || !app.modal.text_field) return false;
    Modal& m = app.modal;
    if (m.osk_shown) {
        if (action == NavAction::select) {
            // Goes through osk_key, which holds the edit to kPathFieldMax and carries out what the
            // key asks for, such as a paste.
            osk_key(app, m.osk_focus);
            return true;
        }
        const OskResult r = osk_nav(m.osk_state, m.osk_keys, m.osk_focus, static_cast<int>(action), m.edit);
        if (r == OskResult::cancel) finish_path_entry(app, false);
        return true;
    }
    switch (action) {
        case NavAction::back: finish_path_entry(app, false); return true;
        // ask_path puts OK at index 0 and Cancel at 1, so only focus 0 accepts the text.
        case NavAction::select: finish_path_entry(app, m.focused == 0); return true;
        // Taken without effect, so paging does nothing while the dialog is open.
        case NavAction::previous_page:
        case NavAction::next_page:
        case NavAction::page_up:
        case NavAction::page_down: return true;
        default: return false;
    }
}

}  // namespace q9launcher
