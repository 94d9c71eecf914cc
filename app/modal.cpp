/*
 * Opens, closes and steers the App's single dialog; the old dialog's text input ends before its
 * Modal is overwritten, and a button's action runs only once its dialog is gone.
 */
#include "app/modal.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "app/app.h"
#include "app/path_field.h"
#include "ui/open_folder.h"

namespace q9launcher {

void open_modal(App& app, Modal modal) {
    // This reads the outgoing dialog's text_field, so it has to come before the assignment below
    // overwrites it.
    if (app.modal_open && app.modal.text_field) end_text_input(app);
    app.modal = std::move(modal);
    app.modal_open = true;
}

void close_modal(App& app) {
    if (app.modal_open && app.modal.text_field) end_text_input(app);
    app.modal = Modal{};
    app.modal_open = false;
}

void show_notice(App& app, std::string title, std::string body) {
    Modal notice;
    notice.title = std::move(title);
    notice.body = std::move(body);
    notice.buttons.push_back(ModalButton{"OK", {}, false});
    open_modal(app, std::move(notice));
}

void open_in_browser(App& app, const std::string& address) {
    std::string note;
    if (!open_address(address, note)) show_notice(app, "The address did not open", note);
}

void run_modal_button(App& app) {
    // An empty button list is caught here too: focused 0 is not below size 0, so the dialog stays
    // open.
    if (!app.modal_open || app.modal.focused >= app.modal.buttons.size()) return;
    // The copy is what runs: closing destroys the dialog's own buttons, and
    // the action may open another dialog in its place.
    std::function<void()> action = app.modal.buttons[app.modal.focused].action;
    close_modal(app);
    if (action) action();
}

void move_modal_focus(App& app, int delta) {
    const size_t n = app.modal.buttons.size();
    if (n == 0) {
        app.modal.focused = 0;
        return;
    }
    // Signed arithmetic keeps 0 plus -1 from wrapping round. With three buttons, a focus of 2
    // moved by 1 gives 3 and is clamped back to 2.
    const long long f = static_cast<long long>(std::min(app.modal.focused, n - 1)) + delta;
    app.modal.focused = static_cast<size_t>(std::clamp<long long>(f, 0, static_cast<long long>(n) - 1));
}

}  // namespace q9launcher
