// The Xbox textures check of steps 14 to 19: the HD Textures page's Xbox
// section through every state it can show, with the real import (a file that
// is not an Xbox image fails it), a hand-written status file and a job
// record filled in by hand.
//
// An import of the player's is never touched: with one present (as the first
// stage that runs finds it) the stages that write or remove the import
// folder say so and leave it alone. Stage 3's
// in-memory HD TEXTURES and XBOX TEXTURES are put back before stage 5's
// Remove, whose settings save would keep them.
#include <SDL3/SDL.h>

#include <cstdio>
#include <system_error>

#include "app/app.h"
#include "app/hd_folders_in_use.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/refresh.h"
#include "app/xbox_job.h"
#include "core/page_helpers.h"
#include "core/paths.h"
#include "hd/xbox_import_folder.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/fixture_files.h"
#include "selfcheck/self_check.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

constexpr float kToTheEnd = 1000000;
constexpr int kImportPolls = 1000;  // 10 ms apart
constexpr int32_t kXboxTexturesRow = 383;

void fail(int& failed, const char* what) {
    std::printf("q9launcher: xbox textures check FAILED: %s\n", what);
    std::fflush(stdout);
    ++failed;
}

}  // namespace

int xbox_textures_check(Run& run, int stage) {
    App& app = run.app;
    XboxCheck& x = run.xbox;
    close_dialog(app);
    set_page(app, 5);
    app.page_focus = false;
    app.page_scroll[5] = kToTheEnd;
    const fs::path folder = xbox_textures_folder(app);
    int failed = 0;

    // The player's own import stays as it is. The first stage that runs
    // looks: a run narrowed to a later stage must not write or remove it.
    if (!x.looked) {
        x.looked = true;
        // A made-up import that a killed run left carries the marker.
        if (path_exists(folder / kScratchMarker)) {
            remove_scratch_folder(folder);
            refresh_xbox_status(app);
        }
        x.players = app.xbox_status.found || path_exists(folder);
        if (x.players) {
            print_skipped("xbox textures",
                          "an Xbox import of the player's is there: the stages that write or "
                          "remove one leave it alone");
        }
    }
    if (stage == 0) return 0;
    if (stage == 1) {
        auto job = std::make_shared<App::XboxJob>();
        job->progress.stage = 1;
        job->progress.done = 40;
        job->progress.total = 132;
        job->progress.written = 592;
        app.xbox_job = job;
        poll_xbox(app);
        if (!app.modal_open || !(app.modal.progress > 0.6f && app.modal.progress < 0.7f) ||
            app.modal.body.find("40 / 132") == std::string::npos) {
            fail(failed, "the progress modal");
        }
        app.xbox_job.reset();
        return failed;
    }
    if (x.players) return 0;
    if (stage == 2) {
        std::error_code ec;
        const fs::space_info space = fs::space(app.data_dir, ec);
        if (!ec && space.available < kXboxImportBytes) {
            print_skipped("xbox textures", "less than 200 MB free in the data folder: no import can start");
            return 0;
        }
        const fs::path image = run.dir / "xbox-check-not-an-image.iso";
        write_file_with_folders(image, std::string(102400, '\0'));
        start_xbox_import(app, image);
        for (int i = 0; i < kImportPolls && app.xbox_job; ++i) {
            if (poll_xbox(app)) break;
            SDL_Delay(10);
        }
        fs::remove(image, ec);
        if (app.xbox_job || app.modal_open || app.xbox_note_kind != 2) {
            fail(failed, "a file that is not an Xbox image");
        } else if (app.xbox_note.find("Not an Xbox disc image") == std::string::npos) {
            fail(failed, "a file that is not an Xbox image");
        }
        if (path_exists(folder) || path_exists(q9asset::xboximport::partial_path(folder))) {
            fail(failed, "nothing left behind");
        }
        return failed;
    }
    if (stage == 3) {
        make_scratch_folder(folder);  // a failure shows as the import's status missing
        write_file_with_folders(folder / q9asset::xboximport::kInfoName, xbox_status_fixture());
        if (!x.settings_kept) {
            x.settings_kept = true;
            x.hd_textures = app.settings.hd_textures;
            x.xbox_textures = app.settings.xbox_textures;
        }
        app.settings.xbox_textures = true;
        app.settings.hd_textures = true;
        app.xbox_note.clear();
        refresh_xbox_status(app);
        const bool status = app.xbox_status.found && app.xbox_status.written == 1037;
        if (!status) fail(failed, "the import's status");
        const q9settings::Content content =
            settings_content(app.settings, "", false, app.languages, "", status || app.xbox_status.found, {}, "");
        bool row = false;
        for (const q9settings::Tab& tab : content.tabs) {
            for (const q9settings::Row& r : tab.rows) row = row || r.id == kXboxTexturesRow;
        }
        if (!row) fail(failed, "the XBOX TEXTURES row");
        const std::vector<std::string> packs = hd_pack_folders(app);
        if (packs.empty() || packs.back() != utf8_of(folder)) fail(failed, "the showroom's packs: the import last");
        return failed;
    }
    if (stage == 4) {
        confirm_xbox_remove(app);
        if (!app.modal_open || app.modal.buttons.size() != 2 || app.modal.focused != 1) {
            fail(failed, "Remove asks first (Cancel focused)");
        }
        return failed;
    }
    confirm_xbox_remove(app);
    if (x.settings_kept) {
        app.settings.hd_textures = x.hd_textures;
        app.settings.xbox_textures = x.xbox_textures;
        x.settings_kept = false;
    }
    if (app.modal_open) {
        app.modal.focused = 0;
        modal_nav(app, NavAction::select);
    }
    if (path_exists(folder) || app.settings.xbox_textures || app.xbox_status.found || app.xbox_note_kind != 0) {
        fail(failed, "Remove");
    }
    return failed;
}

}  // namespace q9launcher::selfcheck
