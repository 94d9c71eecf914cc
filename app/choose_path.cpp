#include "app/choose_path.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/apply_chosen_path.h"
#include "app/file_browser_dialog.h"
#include "app/imports.h"

namespace q9launcher {

void choose_path(App& app, DialogKind kind, const std::string& current) {
    if (use_own_list(dialog_env(), app.pad_mode, app.touch_pointer)) {
        file_browser(app, kind, current, "");
        return;
    }
    app.last_dialog_start = current;
    ++app.pending_dialogs;
    // Only the save imports without a current value start among the memory
    // cards: the places are looked up for them alone.
    const bool memcards = kind == DialogKind::ImportSave || kind == DialogKind::ImportFolderCard;
    const std::string location = system_dialog_location(
        kind, current, memcards ? pcsx2_memcard_places(app.memcard_places) : std::vector<MemcardPlace>{});
    // No lock is held here: SDL may call dialog_callback before it returns.
    show_system_dialog(app.window, kind, location, dialog_callback, kind_userdata(kind));
}

void SDLCALL dialog_callback(void* userdata, const char* const* files, int /*filter*/) {
    // SDL's error text is per thread: read it on the thread that failed.
    DialogResult result = dialog_result_from(kind_from_userdata(userdata), files, files ? "" : SDL_GetError());
    with_app_dialog_lock([&](App& app) { app.dialog_results.push_back(std::move(result)); });
}

void take_dialog_result(App& app) {
    std::vector<DialogResult> results;
    {
        std::lock_guard<std::mutex> hold(app.dialog_lock);
        results.swap(app.dialog_results);
    }
    if (results.empty()) return;
    app.pending_dialogs = std::max(0, app.pending_dialogs - static_cast<int>(results.size()));
    for (const DialogResult& r : results) {
        switch (dialog_action(r)) {
            case DialogAction::Apply: apply_chosen_path(app, r.kind, r.path); break;
            case DialogAction::ImportCars: start_beta_files(app, r.paths); break;
            case DialogAction::OwnList:
                file_browser(app, r.kind, app.last_dialog_start, no_dialog_note(r.error));
                break;
            case DialogAction::Nothing: break;
        }
    }
}

}  // namespace q9launcher
