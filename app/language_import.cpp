// [SECTION] Text languages and the disc's offer
// [SECTION] The language rows
// [SECTION] The DJ import job
// [SECTION] Removal
#include "app/language_import.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "app/imports.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "core/game_check.h"
#include "core/page_helpers.h"
#include "core/paths.h"
#include "imports/dj_import.h"
#include "mod/install.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace lang = q9asset::language;

namespace {

// Whole MiB, a half counting up.
std::string nearest_mb(uint64_t bytes) { return std::to_string((bytes + 524288) >> 20); }

// Any kind other than dj_voice selects the video list. The reference is to the App's own vector,
// so it shows whatever the last call of offer_disc_languages stored there.
const std::vector<lang::DiscLanguagePack>& offered(const App& app, lang::Pack kind) {
    return kind == lang::Pack::dj_voice ? app.offered_dj : app.offered_videos;
}

// The last offered pack of the code (a disc listing a language twice gives
// its last), or nullptr.
const lang::DiscLanguagePack* offered_pack(const App& app, const std::string& code, lang::Pack kind) {
    // The result points into the App's offer list and goes stale once offer_disc_languages assigns
    // a new one; copy the pack if it must live longer.
    const lang::DiscLanguagePack* found = nullptr;
    for (const lang::DiscLanguagePack& p : offered(app, kind))
        if (p.code == code) found = &p;
    return found;
}

// Whole percent, rounded down, so 199 of 200 bytes gives 99 and 100 appears only when everything
// is done. A total of 0 gives 0 instead of a division by zero.
int32_t percent_of(uint64_t done, uint64_t total) { return total == 0 ? 0 : int32_t(done * 100 / total); }

// A pack row's result: kept for the row, and shown in a notice titled with
// the row, since the help bar's two lines would cut it. A dialog already open
// (another job's, a question) is never replaced.
void say_pack_status(App& app, const std::string& code, lang::Pack kind, std::string status) {
    // Stored before the dialog check, so the row still gets its result when an open dialog keeps
    // the notice away.
    app.dj_status = std::move(status);
    if (app.modal_open) return;
    const char* row = kind == lang::Pack::training_videos ? "TRAINING VIDEOS: {}" : "DJ VOICE: {}";
    show_notice(
        app, verbatim(q9settings::translate_format(row, lang::language_name(code), app.text ? app.text->language : "")),
        app.dj_status);
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Text languages and the disc's offer

void import_languages_from_disc(App& app, const std::string& disc) {
    // The disc's path is UTF-8. The order below matters: the note is written first, the offer is
    // appended to it, and the notice shows the finished text.
    std::string err;
    const std::vector<lang::DiscLanguage> imported = lang::import_disc_languages(disc, app.data_dir, &err);
    // Done even when nothing was imported, since it lists what the languages folder holds, not
    // what this call added. The rows built here still use the previous disc's offer;
    // offer_disc_languages below builds them again.
    refresh_languages(app);
    if (imported.empty()) {
        // A problem that chd_problem finds with the file itself takes the place of the importer's
        // own error text.
        const std::string chd = chd_problem(path_from_utf8(disc));
        app.language_note = !chd.empty() ? chd : "No languages imported: " + err + ".";
    } else {
        std::string names;
        for (const lang::DiscLanguage& l : imported) names += (names.empty() ? "" : ", ") + l.name;
        app.language_note = "Imported: " + names + ". Choose one in LANGUAGE (from the next start).";
    }
    // Must follow both assignments of language_note above: it appends to the note, and an
    // assignment after it would wipe the offer out.
    offer_disc_languages(app, disc);
    // Seen where the player looks after choosing the disc: the row's help
    // bar would cut it after two lines.
    show_notice(app, "IMPORT LANGUAGES", app.language_note);
}

// Sizes are rounded to the nearest MiB, so a pack of 12058624 bytes (11.5 MiB) is written as 12
// MB. An empty list gives an empty string.
std::string offer_list_text(const std::vector<lang::DiscLanguagePack>& packs) {
    std::string out;
    for (const lang::DiscLanguagePack& p : packs)
        out += (out.empty() ? "" : ", ") + p.name + " (" + nearest_mb(p.bytes) + " MB)";
    return out;
}

// Replaces both offers, also with empty lists, so a pack that only an earlier disc offered can no
// longer be imported. The note is extended and not reset: a caller sets language_note first, or
// the sentences pile up on the old text.
void offer_disc_languages(App& app, const std::string& disc) {
    app.offered_dj = lang::dj_packs_on_disc(disc);
    app.offered_videos = lang::video_packs_on_disc(disc);
    app.language_disc = disc;
    refresh_language_rows(app);
    // The added sentences begin with a space because they continue a note that already ends in a
    // full stop.
    if (!app.offered_dj.empty())
        app.language_note += " The disc also has the DJ's voice in " + offer_list_text(app.offered_dj) +
                             ": import it in the DJ VOICE rows below (optional).";
    if (!app.offered_videos.empty())
        app.language_note += " And the race training videos in " + offer_list_text(app.offered_videos) +
                             " (TRAINING VIDEOS rows, optional).";
}

// ---------------------------------------------------------------- [SECTION] The language rows

void refresh_languages(App& app) {
    // Starts from an empty list, so it can be called again after any change to the folder.
    // Languages that are not selectable are left out, and the pack rows are rebuilt with it.
    app.languages.clear();
    for (const lang::DiscLanguage& l : lang::disc_languages(utf8_of(lang::languages_folder(app.data_dir))))
        if (l.selectable) app.languages.emplace_back(l.code, l.name);
    refresh_language_rows(app);
}

// Tries each code for both kinds, DJ voices first, and keeps a row only if the pack is offered,
// imported or being imported. An imported pack therefore keeps its row without the disc, and then
// has no offered size.
void refresh_language_rows(App& app) {
    app.language_rows.clear();
    for (const lang::Pack kind : {lang::Pack::dj_voice, lang::Pack::training_videos}) {
        for (const std::string& code : lang::dj_codes()) {
            q9settings::Env::DjVoice row;
            row.code = code;
            row.name = lang::language_name(code);
            if (const lang::DiscLanguagePack* p = offered_pack(app, code, kind)) row.offered_bytes = p->bytes;
            row.imported_bytes = lang::imported_pack_bytes(app.data_dir, code, kind);
            // Code and kind are both compared, because one language can have a DJ pack and a video
            // pack and only one of them is being imported.
            if (app.dj_job && app.dj_code == code && app.dj_kind == kind) {
                // The job's thread writes these two counts under the same mutex, so the percentage
                // is made from a matching pair.
                std::lock_guard<std::mutex> hold(app.dj_job->mutex);
                row.progress = percent_of(app.dj_job->done_bytes, app.dj_job->total_bytes);
            }
            row.training = kind == lang::Pack::training_videos;
            // Progress counts from 0 on, so a job that has not copied a byte yet already has its
            // row.
            if (row.offered_bytes > 0 || row.imported_bytes > 0 || row.progress >= 0)
                app.language_rows.push_back(std::move(row));
        }
    }
}

// Builds the page's content from a copy of the settings with the language cleared, leaving
// app.settings as it is, and searches it for the row with id 270. Looking it up keeps the answer
// right when tabs are moved; without such a row the first tab, 0, is returned.
size_t language_tab_index(const App& app) {
    q9settings::Settings english = app.settings;
    english.language.clear();
    const q9settings::Content content = settings_content(english, app.hd_note, false, app.languages, app.language_note,
                                                         app.xbox_status.found, app.language_rows, app.dj_status);
    for (size_t t = 0; t < content.tabs.size(); ++t)
        for (const q9settings::Row& row : content.tabs[t].rows)
            if (row.id == 270) return t;
    return 0;
}

// ---------------------------------------------------------------- [SECTION] The DJ import job

void dj_row_action(App& app, const std::string& code, lang::Pack kind) {
    // One job at a time, whatever its language or kind. A finished job still counts until
    // poll_dj_import has taken its result.
    if (app.dj_job) {
        if (app.dj_code == code && app.dj_kind == kind) {
            // Only asks the thread to stop. The job stays in place until the thread reports done
            // and poll_dj_import clears it away.
            app.dj_job->cancel.store(true);
        } else {
            say_pack_status(app, code, kind, "Another import is under way: wait for it, or cancel it first.");
        }
        return;
    }
    // Checked before the offer, so a pack that is both imported and offered leads to the removal
    // question; importing it again takes a removal first.
    if (lang::imported_pack_bytes(app.data_dir, code, kind) > 0) {
        confirm_dj_remove(app, code, kind);
        return;
    }
    start_dj_import(app, code, kind);
}

// Expects that no job is running, which dj_row_action checks: app.dj_job is overwritten here, and
// joining a thread still at work would block the main thread.
void start_dj_import(App& app, const std::string& code, lang::Pack kind) {
    const lang::DiscLanguagePack* found = offered_pack(app, code, kind);
    if (!found) {
        say_pack_status(app, code, kind, "Choose the European disc again (IMPORT LANGUAGES) to import this.");
        return;
    }
    // A copy, since the job outlasts this call and another disc may replace the offer list
    // meanwhile.
    const lang::DiscLanguagePack pack = *found;
    const fs::path languages = lang::languages_folder(app.data_dir);
    std::error_code ec;
    fs::create_directories(languages, ec);
    uint64_t available = 0;
    // The space is checked only if dj_space is set and can answer; otherwise the import goes
    // ahead. Both figures in the message are rounded down to whole MiB.
    if (app.dj_space && app.dj_space(languages, &available) && available < pack.bytes + lang::kSpareBytes) {
        say_pack_status(app, code, kind,
                        "Not imported: " + std::to_string((pack.bytes + lang::kSpareBytes) >> 20) +
                            " MB of free space needed, " + std::to_string(available >> 20) + " MB free.");
        return;
    }

    // Shared by the App and the thread, so the record lives until both have let go of it. The
    // total is set before the thread starts, when no lock is needed yet.
    auto job = std::make_shared<App::DjJob>();
    job->total_bytes = pack.bytes;
    app.dj_job = job;
    app.dj_code = code;
    app.dj_kind = kind;
    app.dj_status.clear();
    app.dj_started = std::chrono::steady_clock::now();
    // The game folder is handed over only when the game check passed and skip_english_check is
    // off; otherwise the worker gets an empty path.
    const std::string english = app.game_check.ok && !app.skip_english_check ? utf8_of(app.game_dir) : "";
    // Only a finished thread can be left here: the poll joins before it empties dj_job.
    if (app.dj_thread.joinable()) app.dj_thread.join();
    // Everything is captured by value and nothing refers to the App, so the main thread may change
    // its fields while the import runs. Keep it that way when adding a capture.
    app.dj_thread = std::thread([job, pack, data = app.data_dir, english, kind, space = app.dj_space] {
        lang::CopyProgress progress;
        progress.progress = [job](uint64_t done, uint64_t total) {
            std::lock_guard<std::mutex> hold(job->mutex);
            job->done_bytes = done;
            job->total_bytes = total;
        };
        // A plain pointer into the job record, valid because the thread's own shared_ptr keeps the
        // record alive.
        progress.cancel = &job->cancel;
        std::string err;
        bool ok = false;
        // An exception leaving a thread's function ends the whole program, so every one is turned
        // into a failure message here.
        try {
            ok = lang::dj_import_worker(pack, data, english, progress, kind, &err, q9mod::remove_tree, space);
        } catch (const std::exception& e) {
            err = e.what();
        } catch (...) {
            err = "the import stopped";
        }
        // The result and the done flag are set under one lock, so a poll that sees done also sees
        // the matching ok and message.
        std::lock_guard<std::mutex> hold(job->mutex);
        job->ok = ok;
        job->message = err;
        job->done = true;
    });
    refresh_language_rows(app);
}

// Returns true once per job, on the call that takes its result; without a job, or while it runs,
// it returns false.
bool poll_dj_import(App& app) {
    if (!app.dj_job) return false;
    bool done = false, ok = false;
    std::string message;
    int32_t percent = 0;
    {
        // The values are copied out so that the lock is released before the join and the notices
        // below.
        std::lock_guard<std::mutex> hold(app.dj_job->mutex);
        done = app.dj_job->done;
        ok = app.dj_job->ok;
        message = app.dj_job->message;
        percent = percent_of(app.dj_job->done_bytes, app.dj_job->total_bytes);
    }
    if (!done) {
        const bool videos = app.dj_kind == lang::Pack::training_videos;
        // While the job runs only the percentage is written into the existing row, which avoids
        // measuring the imported packs again at each poll.
        for (q9settings::Env::DjVoice& row : app.language_rows)
            if (row.code == app.dj_code && row.training == videos) row.progress = percent;
        return false;
    }
    // Setting done is the thread's last step, so this join waits only for its exit.
    if (app.dj_thread.joinable()) app.dj_thread.join();
    // Cleared before refresh_language_rows below, which would otherwise still give the row a
    // progress.
    app.dj_job.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - app.dj_started).count();
    const std::string name = lang::language_name(app.dj_code);
    char s[32];
    std::snprintf(s, sizeof s, "%.0f", seconds);
    const bool videos = app.dj_kind == lang::Pack::training_videos;
    if (ok) {
        say_pack_status(
            app, app.dj_code, app.dj_kind,
            videos ? "Imported: the race training videos in " + name + " (in " + s + " s), from the next start."
                   : "Imported: the DJ in " + name + " (in " + s + " s). With LANGUAGE " + name +
                         " and VOICES Language, the DJ speaks it from the next start.");
        std::printf("q9launcher: %s %s imported in %.1f s\n", videos ? "training videos" : "dj voice",
                    app.dj_code.c_str(), seconds);
        // Success is tested first, so a cancel that came too late still reports an import. A
        // cancel is known only by this exact message; other texts are shown as failures.
        std::fflush(stdout);
    } else if (message == "cancelled") {
        say_pack_status(app, app.dj_code, app.dj_kind, "Import cancelled: nothing was kept.");
    } else {
        say_pack_status(app, app.dj_code, app.dj_kind, "Not imported: " + message + ".");
    }
    refresh_language_rows(app);
    return true;
}

// ---------------------------------------------------------------- [SECTION] Removal

namespace {

void remove_dj_pack(App& app, const std::string& code, lang::Pack kind) {
    // The question may have stayed open while an import of the same folder began.
    if (app.dj_job) {
        say_pack_status(app, code, kind, "Another import is under way: wait for it, or cancel it first.");
        return;
    }
    const std::string name = lang::language_name(code);
    const std::string what = (kind == lang::Pack::dj_voice ? "the DJ in " : "the race training videos in ") + name;
    std::string err;
    if (lang::remove_language_pack(app.data_dir, code, kind, &err, q9mod::remove_tree)) {
        say_pack_status(app, code, kind, "Removed: " + what + ".");
    } else {
        say_pack_status(app, code, kind, "Not removed: " + err + ".");
    }
    // Rebuilt after a failure too, so the row shows the size that is on disk now.
    refresh_language_rows(app);
}

}  // namespace

// Deletes nothing itself: the Remove button's action calls remove_dj_pack, which checks again for
// a running job.
void confirm_dj_remove(App& app, const std::string& code, lang::Pack kind) {
    const std::string name = lang::language_name(code);
    const bool dj = kind == lang::Pack::dj_voice;
    Modal m;
    m.title = (dj ? "Remove the DJ in " : "Remove the training videos in ") + name + "?";
    m.body = "Their files are deleted from this PC (" +
             nearest_mb(lang::imported_pack_bytes(app.data_dir, code, kind)) + " MB). The game's text in " + name +
             " stays; " + (dj ? "the DJ is then English" : "the training then shows the English pictures") +
             ". You can import them again from the disc.";
    // The action runs after this function has returned, so it holds copies of the code and kind
    // and a pointer to the App, which must outlive the dialog.
    App* a = &app;
    m.buttons.push_back({"Remove", [a, code, kind] { remove_dj_pack(*a, code, kind); }, true});
    m.buttons.push_back({"Cancel", {}, false});
    // An index into the buttons in the order pushed above; swapping them would put the focus on
    // Remove.
    m.focused = 1;
    open_modal(app, std::move(m));
}

}  // namespace q9launcher
