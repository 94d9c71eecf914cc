// The DJ voice checks of steps 38 to 44: a generated European disc in the
// scratch folder "dj-check" of the data folder, offered, imported on the
// import's worker thread, cancelled, asked about and removed through the
// Settings page's DJ VOICE and TRAINING VIDEOS rows.
//
// Imports of the player's own are never touched: when the data folder holds
// any imported DJ voice or training video, or a languages/DJ or
// languages/VIDEO folder of its own, or lacks the space the imports need,
// every step only shows the rows and the first says why. The steps make
// those two folders as scratch folders, with the check's marker, before
// anything is imported into them: a run killed after an import is undone by
// the next start, and the last step removes them whole.
#include <SDL3/SDL.h>

#include <cstdio>
#include <system_error>

#include "app/app.h"
#include "app/frame.h"
#include "app/imports.h"
#include "app/language_import.h"
#include "app/refresh.h"
#include "app/row_action.h"
#include "core/paths.h"
#include "imports/dj_import.h"
#include "imports/language.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/fixture_files.h"
#include "selfcheck/self_check.h"

namespace fs = std::filesystem;
namespace lang = q9asset::language;

namespace q9launcher::selfcheck {

namespace {

constexpr int32_t kGermanVoiceRow = 386;
constexpr int32_t kItalianVoiceRow = 387;
constexpr int32_t kGermanVideosRow = 421;
constexpr int kImportPolls = 4000;  // 5 ms apart

void line(DjCheck& dj, bool ok, const std::string& text) {
    std::printf("q9launcher: dj voice check %s: %s\n", ok ? "PASS" : "FAIL", text.c_str());
    std::fflush(stdout);
    if (!ok) ++dj.failures;
}

void show_rows(App& app) {
    close_dialog(app);
    set_page(app, 3);
    app.settings_tab = language_tab_index(app);
    app.page_focus = true;
    app.keep_focus_visible = true;
    draw_frame(app);
    app.focus = app.settings_lang_row >= 0 ? app.settings_lang_row : 0;
}

// Polls the running import until it reports finished; whether it did.
bool wait_for_import(App& app) {
    for (int i = 0; i < kImportPolls && app.dj_job; ++i) {
        if (poll_dj_import(app)) return true;
        SDL_Delay(5);
    }
    return false;
}

bool starts_with(const std::string& text, std::string_view head) { return text.rfind(head, 0) == 0; }

fs::path with_part(const fs::path& folder) {
    fs::path p = folder;
    p += ".part";
    return p;
}

// languages/DJ or languages/VIDEO: where the imports of one kind go.
fs::path import_folder(const App& app, lang::Pack kind) {
    return lang::pack_folder(app.data_dir, lang::dj_codes().front(), kind).parent_path();
}

// The steps run only after step 38 prepared them here.
bool ready(const DjCheck& dj) { return !dj.scratch.empty() && dj.skipped.empty(); }

// Why the steps cannot run on this data folder; empty when they can.
std::string why_not(const App& app, const fs::path& scratch, uint64_t disc_bytes, uint64_t largest_pack) {
    // Any folder of a pack counts, whole or not: the last step removes them.
    for (const std::string& code : lang::dj_codes()) {
        for (const lang::Pack kind : {lang::Pack::dj_voice, lang::Pack::training_videos}) {
            const fs::path folder = lang::pack_folder(app.data_dir, code, kind);
            fs::path old = folder;
            old += ".old";
            if (path_exists(folder) || path_exists(with_part(folder)) || path_exists(old)) {
                return "the data folder holds imported DJ voices or training videos of its own (" + utf8_of(folder) +
                       ")";
            }
        }
    }
    std::error_code ec;
    const fs::space_info space = fs::space(app.data_dir, ec);
    const uint64_t needed = disc_bytes + largest_pack + lang::kSpareBytes;
    if (!ec && space.available < needed) {
        return std::to_string(needed >> 20) + " MB of free space needed in the data folder, " +
               std::to_string(space.available >> 20) + " MB free";
    }
    // The imports land in the last two: one of the player's there would hold
    // voices that a killed run's next start could not tell from its own.
    const std::vector<fs::path> folders = {scratch, import_folder(app, lang::Pack::dj_voice),
                                           import_folder(app, lang::Pack::training_videos)};
    std::string err;
    for (const fs::path& folder : folders) {
        if (!scratch_folder_usable(folder, &err)) return err;
    }
    for (const fs::path& folder : folders) {
        if (!make_scratch_folder(folder, &err)) {
            for (const fs::path& made : folders) remove_scratch_folder(made);
            return err;
        }
    }
    return {};
}

}  // namespace

void dj_offer_check(Run& run) {
    App& app = run.app;
    DjCheck& dj = run.dj;
    dj.scratch = app.data_dir / "dj-check";
    dj.failures = 0;
    remove_scratch_folder(dj.scratch);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = dj_disc_files();
    uint64_t disc_bytes = 0;
    uint64_t italian = 0;  // the largest pack
    for (const auto& [rel, bytes] : files) {
        disc_bytes += bytes.size();
        if (rel.find("/I_") != std::string::npos) italian += bytes.size();
    }
    dj.skipped = why_not(app, dj.scratch, disc_bytes, italian);
    if (!dj.skipped.empty()) {
        print_skipped("dj voice", dj.skipped);
        show_rows(app);
        return;
    }
    app.skip_english_check = true;
    for (const auto& [rel, bytes] : files) write_file_with_folders(dj.scratch / "eu" / rel, bytes);
    app.dj_status.clear();
    dj.language_note = app.language_note;
    offer_disc_languages(app, utf8_of(dj.scratch / "eu"));
    const std::vector<q9settings::Env::DjVoice>& rows = app.language_rows;
    const bool ok = rows.size() == 3 && rows[0].code == "GE" && !rows[0].training && rows[0].offered_bytes != 0 &&
                    rows[0].imported_bytes == 0 && rows[1].code == "IT" && !rows[1].training && rows[2].training &&
                    rows[2].code == "GE";
    line(dj, ok,
         "the disc's two DJ voices and one language's training videos offered (" + std::to_string(rows.size()) +
             " rows)");
    show_rows(app);
}

void dj_importing(Run& run) {
    App& app = run.app;
    show_rows(app);
    if (!app.language_rows.empty()) app.language_rows.front().progress = 40;
}

void dj_import_check(Run& run) {
    App& app = run.app;
    DjCheck& dj = run.dj;
    if (!ready(dj)) {
        show_rows(app);
        return;
    }
    refresh_language_rows(app);
    settings_row_action(app, kGermanVoiceRow);
    bool started = app.dj_job != nullptr;
    bool finished = wait_for_import(app);
    const uint64_t offered_voice = app.offered_dj.empty() ? 0 : app.offered_dj.front().bytes;
    line(dj,
         started && finished && lang::imported_dj_bytes(app.data_dir, "GE") == offered_voice &&
             !path_exists(with_part(lang::dj_language_folder(app.data_dir, "GE"))) &&
             starts_with(app.dj_status, "Imported") && !app.language_rows.empty() &&
             app.language_rows.front().imported_bytes != 0,
         "German imported on the worker thread (" + app.dj_status + ")");

    settings_row_action(app, kGermanVideosRow);
    started = app.dj_job != nullptr;
    finished = started && wait_for_import(app);
    const uint64_t offered_videos = app.offered_videos.empty() ? 0 : app.offered_videos.front().bytes;
    line(dj, finished && lang::imported_pack_bytes(app.data_dir, "GE", lang::Pack::training_videos) == offered_videos,
         "German training videos imported (" + app.dj_status + ")");
    show_rows(app);
}

void dj_cancel_check(Run& run) {
    App& app = run.app;
    DjCheck& dj = run.dj;
    if (!ready(dj)) {
        show_rows(app);
        return;
    }
    settings_row_action(app, kItalianVoiceRow);
    const bool started = app.dj_job != nullptr;
    settings_row_action(app, kItalianVoiceRow);  // with the import running: its cancel
    const bool finished = wait_for_import(app);
    const bool won = app.dj_status.find("cancelled") == std::string::npos;
    const fs::path italian = lang::dj_language_folder(app.data_dir, "IT");
    std::string text;
    bool ok = false;
    if (won) {
        ok = started && finished && lang::imported_dj_bytes(app.data_dir, "IT") != 0;
        text = "Italian finished before the cancel";
    } else {
        ok = started && finished && !path_exists(italian) && !path_exists(with_part(italian));
        text = "Italian cancelled half way, nothing kept";
    }
    line(dj, ok, text + " (" + app.dj_status + ")");
    if (won && finished)
        lang::remove_language_pack(app.data_dir, "IT", lang::Pack::dj_voice, nullptr, lang::remove_all_tree);
    refresh_language_rows(app);
    show_rows(app);
}

void dj_remove_confirm(Run& run) {
    App& app = run.app;
    show_rows(app);
    if (ready(run.dj)) confirm_dj_remove(app, "GE", lang::Pack::dj_voice);
}

void dj_remove_check(Run& run) {
    App& app = run.app;
    DjCheck& dj = run.dj;
    if (!ready(dj)) {
        show_rows(app);
        return;
    }
    close_dialog(app);
    settings_row_action(app, kGermanVoiceRow);
    bool ok = false;
    if (app.modal_open && starts_with(app.modal.title, "Remove the DJ") && press_first_button(app)) {
        ok = lang::imported_dj_bytes(app.data_dir, "GE") == 0 && starts_with(app.dj_status, "Removed");
    }
    line(dj, ok, "German removed (" + app.dj_status + ")");
    show_rows(app);
}

void dj_end(Run& run) {
    App& app = run.app;
    DjCheck& dj = run.dj;
    if (ready(dj)) {
        // An import the steps gave up on is stopped before its folders go.
        if (app.dj_job) {
            app.dj_job->cancel.store(true);
            wait_for_import(app);
        }
        // Every voice and video imported, whole or not, is in these.
        remove_scratch_folder(import_folder(app, lang::Pack::dj_voice));
        remove_scratch_folder(import_folder(app, lang::Pack::training_videos));
        remove_scratch_folder(dj.scratch);
        app.offered_dj.clear();
        app.offered_videos.clear();
        app.language_disc.clear();
        app.language_note = dj.language_note;
        app.dj_status.clear();
        app.skip_english_check = false;
        refresh_language_rows(app);
    }
    run.check_failures += dj.failures;
    dj.failures = 0;
    dj.scratch.clear();
    close_dialog(app);
    set_page(app, 3);
    app.settings_tab = language_tab_index(app);
    app.focus = 0;
}

}  // namespace q9launcher::selfcheck
