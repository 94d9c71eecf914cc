/*
 * Lets the checks work the App's dialogs and look at the outcome on disk, in drawn text and in
 * pictures. press_button goes through the dialog's own navigation, while press_first_button runs
 * the action itself once the dialog is closed. frame_texts and write_check_shot draw real frames
 * of the current page.
 */
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/app.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/nav.h"
#include "core/paths.h"
#include "selfcheck/checks.h"
#include "selfcheck/self_check.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

void close_dialog(App& app) {
    if (app.modal_open) close_modal(app);
}

bool press_button(App& app, std::string_view label) {
    if (!app.modal_open) return false;
    for (size_t i = 0; i < app.modal.buttons.size(); ++i) {
        if (app.modal.buttons[i].label == label) {
            // The select below acts on the focused button, so the focus has to move first. True
            // means that the press was delivered, not that its action succeeded.
            app.modal.focused = i;
            modal_nav(app, NavAction::select);
            return true;
        }
    }
    return false;
}

bool press_first_button(App& app) {
    if (!app.modal_open || app.modal.buttons.empty()) return false;
    // A copy, so that the action does not depend on what close_modal leaves in app.modal. It runs
    // after the close, so a dialog it opens stays open.
    const std::function<void()> action = app.modal.buttons.front().action;
    close_modal(app);
    if (action) action();
    return true;
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    // A link to a folder is not a folder here.
    return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

void print_skipped(std::string_view name, std::string_view reason) {
    std::printf("q9launcher: %.*s check SKIPPED (%.*s)\n", static_cast<int>(name.size()), name.data(),
                static_cast<int>(reason.size()), reason.data());
    std::fflush(stdout);
}

bool write_file_with_folders(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Closing flushes the last bytes, so a late write error shows only now. A parent folder that
    // could not be made shows here too, as a failed open.
    return static_cast<bool>(out);
}

bool write_file_with_folders(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return write_file_with_folders(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> frame_texts(App& app) {
    std::vector<std::string> texts;
    if (!app.text) return texts;
    app.text->capture = &texts;
    draw_frame(app);
    // capture points at a local vector; left set, later frames would write to it after it is gone.
    app.text->capture = nullptr;
    return texts;
}

void write_check_shot(App& app, const fs::path& file) {
    draw_frame(app);
    draw_frame(app);
    if (capture_png(app, file)) {
        std::printf("q9launcher: %s\n", utf8_of(file).c_str());
        std::fflush(stdout);
    }
}

}  // namespace q9launcher::selfcheck
