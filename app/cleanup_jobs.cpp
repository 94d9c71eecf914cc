// The long removals as background jobs: the start-up clean-up and "Remove the
// old copy". Each thread touches only its job record: the removal's progress
// as it goes (atomics), the outcome and `done` once under the mutex.
#include "app/cleanup_jobs.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "app/portable.h"
#include "core/background_thread.h"
#include "core/paths.h"
#include "mod/install.h"
#include "portable_steam/portable_record.h"
#include "settings/translate.h"
#include "ui/text.h"
#include "update/installer.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// Also the mark by which show_removal and poll_old_copy_removal tell their own dialog from another
// part's, so the title must stay the same while a removal runs.
constexpr const char* kRemovalTitle = "Removing the old copy";

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

// Runs on the clean-up thread. The three removals go one after the other and share one progress
// record, so its count is a running total and one cancel reaches them all. An empty folder skips
// its step.
void run_cleanup(const std::shared_ptr<App::RemovalJob>& job, const StartupCleanup& cleanup,
                 const std::function<void()>& gate) {
    // Called before anything is removed and on this thread, so a gate that blocks holds back the
    // job and not the window.
    if (gate) gate();
    q9mod::RemoveProgress* progress = &job->progress;
    if (!cleanup.install_folder.empty()) installer::clean_leftovers(cleanup.install_folder, progress);
    unsigned partials = 0;
    if (!cleanup.launcher_dir.empty() || !cleanup.home_data_dir.empty()) {
        partials = portable::clean_partials(cleanup.launcher_dir, cleanup.home_data_dir, progress);
    }
    if (partials > 0) {
        std::printf(
            "q9launcher: portable mode: a move cut short was cleaned up (its .partial folder removed; the data is "
            "where it was)\n");
        std::fflush(stdout);
    }
    q9mod::LeftoverCleanup mods;
    if (!cleanup.mods_folder.empty()) mods = q9mod::clean_install_leftovers(cleanup.mods_folder, progress);
    if (mods.removed > 0 || mods.restored > 0) {
        std::printf(
            "q9launcher: mods: what interrupted installs left was cleaned up (%u removed, %u installed "
            "copies put back)\n",
            mods.removed, mods.restored);
    }
    for (const std::string& note : mods.notes) std::printf("q9launcher: mods: %s\n", note.c_str());
    std::fflush(stdout);
    // The results and `done` are set under one lock, and finished() reads `done` under the same
    // mutex: once it returns true, the main thread can read the other fields.
    std::lock_guard<std::mutex> hold(job->mutex);
    job->partials = partials;
    job->mods_restored = mods.restored;
    // Tells only that no cancel was asked for, not that every folder went.
    job->ok = !progress->cancel.load();
    job->done = true;
}

// Every copy the record names is tried; the last failure is kept. A stop
// leaves the rest.
void run_old_copy(const std::shared_ptr<App::RemovalJob>& job, const portable::Record& record,
                  const portable::OldPlaces& places, const std::function<void()>& gate) {
    if (gate) gate();
    q9mod::RemoveProgress* progress = &job->progress;
    bool ok = true;
    std::string text;
    std::vector<fs::path> removed;
    for (const fs::path& copy : record.copies()) {
        if (progress->cancel.load()) break;
        // Looked up before the removal, because afterwards a copy that was removed and one that
        // was never there look the same. Only the former is listed in `removed`. symlink_status
        // does not follow links, so a link whose target is gone still counts as there.
        const bool there = fs::exists(fs::symlink_status(copy));
        if (!portable::remove_old(copy, places, &text, progress)) {
            ok = false;
        } else if (there) {
            removed.push_back(copy);
        }
    }
    // A cancel that arrives during the last copy also counts as a stop, whatever remove_old
    // returned for it.
    if (progress->cancel.load()) ok = false;
    std::lock_guard<std::mutex> hold(job->mutex);
    job->ok = ok;
    job->error = std::move(text);
    job->removed = std::move(removed);
    job->done = true;
}

// The record without the copies that were removed.
portable::Record without(portable::Record record, const std::vector<fs::path>& removed) {
    const auto gone = [&removed](const fs::path& p) {
        return std::find(removed.begin(), removed.end(), p) != removed.end();
    };
    if (gone(record.old)) record.old.clear();
    if (gone(record.aside)) record.aside.clear();
    std::erase_if(record.earlier, gone);
    return record;
}

// Takes the job's mutex, which the thread holds only while it stores its outcome, so the per-frame
// call hardly waits.
bool finished(const std::shared_ptr<App::RemovalJob>& job) {
    std::lock_guard<std::mutex> hold(job->mutex);
    return job->done;
}

// Rebuilt every frame while the removal runs; Back or Cancel only hide it
// until the next frame, and another part's dialog stays until it is read.
void show_removal(App& app, const std::shared_ptr<App::RemovalJob>& job) {
    if (app.modal_open && app.modal.title != kRemovalTitle) return;
    const std::string lang = language_of(app);
    std::string body = q9settings::translate_format("Files and folders removed: {}.",
                                                    std::to_string(job->progress.removed.load()), lang);
    if (job->progress.cancel.load()) body += " " + q9settings::translate_text("Cancelling...", lang);
    Modal m;
    m.title = kRemovalTitle;
    m.body = verbatim(body);
    // The button may outlive the job. A weak pointer keeps it from holding the job in memory, and
    // a press after the job is gone does nothing.
    const std::weak_ptr<App::RemovalJob> weak = job;
    m.buttons.push_back({"Cancel", [weak] {
                             if (const auto j = weak.lock()) j->progress.cancel.store(true);
                         }});
    open_modal(app, std::move(m));
}

}  // namespace

void start_startup_cleanup(App& app, const StartupCleanup& cleanup) {
    if (app.cleanup_job) return;
    // These checks run on the calling thread, so that a start with nothing to remove creates
    // neither a job nor a thread.
    const bool update = !cleanup.install_folder.empty() && installer::leftovers_present(cleanup.install_folder);
    const bool partials = portable::partials_present(cleanup.launcher_dir, cleanup.home_data_dir);
    const bool mods = !cleanup.mods_folder.empty() && q9mod::install_leftovers_present(cleanup.mods_folder);
    if (!update && !partials && !mods) return;
    StartupCleanup work = cleanup;
    // run_cleanup skips an empty folder, so a step whose check found nothing is not run.
    if (!update) work.install_folder.clear();
    if (!mods) work.mods_folder.clear();
    auto job = std::make_shared<App::RemovalJob>();
    app.cleanup_job = job;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined first.
    if (app.cleanup_thread.joinable()) app.cleanup_thread.join();
    // The thread gets its own copies of the job pointer, the folders and the gate, and no
    // reference to the App.
    app.cleanup_thread = std::thread([job, work, gate = app.job_gate] {
        make_this_a_background_thread();
        run_cleanup(job, work, gate);
    });
}

bool poll_startup_cleanup(App& app) {
    if (!app.cleanup_job || !finished(app.cleanup_job)) return false;
    // Waits only briefly: setting `done` is the last thing run_cleanup does.
    if (app.cleanup_thread.joinable()) app.cleanup_thread.join();
    // Read before the reset, which may free the job.
    const bool mods_restored = app.cleanup_job->mods_restored > 0;
    app.cleanup_job.reset();
    app.redraw = true;
    if (mods_restored) refresh_mods(app);
    App::PortableState& p = app.portable;
    // Comes after the job is dropped, because cleanup_busy reports a running clean-up for as long
    // as cleanup_job is set. The flag is cleared before the call, so the waiting request is taken
    // once.
    if (p.request_waits) {
        p.request_waits = false;
        take_portable_request(app, p.request_asked);
    }
    return true;
}

std::string cleanup_status(const App& app) {
    if (!app.cleanup_job) return {};
    return verbatim(
        q9settings::translate_format("Removing what an interrupted update, data move or mod install left: {} items.",
                                     std::to_string(app.cleanup_job->progress.removed.load()), language_of(app)));
}

std::string cleanup_busy(const App& app) {
    if (!app.cleanup_job) return {};
    return "What an interrupted update, data move or mod install left is still being removed: try again in a moment.";
}

void start_old_copy_removal(App& app, const portable::Record& record) {
    if (app.old_copy_job) return;
    // Copied here on the main thread, so the removal thread need not read the App's folders.
    const portable::OldPlaces places{app.portable.launcher_dir, app.portable.home_data_dir, app.data_dir};
    auto job = std::make_shared<App::RemovalJob>();
    app.old_copy_job = job;
    if (app.old_copy_thread.joinable()) app.old_copy_thread.join();
    app.old_copy_thread =
        std::thread([job, record, places, gate = app.job_gate] {
            make_this_a_background_thread();
            run_old_copy(job, record, places, gate);
        });
    // Shows the dialog at once, without waiting for the next poll.
    show_removal(app, job);
}

bool poll_old_copy_removal(App& app) {
    // A pointer of its own, because the outcome is still read from the job after app.old_copy_job
    // is reset.
    const std::shared_ptr<App::RemovalJob> job = app.old_copy_job;
    if (!job) return false;
    if (!finished(job)) {
        show_removal(app, job);
        return false;
    }
    if (app.old_copy_thread.joinable()) app.old_copy_thread.join();
    app.old_copy_job.reset();
    // Another part's dialog may be open by now; only the removal's own is closed.
    if (app.modal_open && app.modal.title == kRemovalTitle) close_modal(app);
    App::PortableState& p = app.portable;
    const std::string lang = language_of(app);
    // 1 stands for a whole removal, 2 for one that was stopped or failed.
    p.last_result = job->ok ? 1 : 2;
    // What went, folder by folder, then how it ended.
    std::string said;
    const auto say = [&said](const std::string& sentence) { said += (said.empty() ? "" : " ") + sentence; };
    for (const fs::path& copy : job->removed)
        say(q9settings::translate_format("The copy in {} was removed.", utf8_of(copy), lang));
    if (job->ok) {
        // Success with an empty list means that no copy the record names was there any more; the
        // record is cleared all the same.
        if (job->removed.empty())
            say(q9settings::translate_text("Nothing was removed: the old copy was not there any more.", lang));
        portable::clear_record(app.data_dir);
    } else {
        // Cancel is looked at first, so a stopped removal is told as stopped even if a copy failed
        // before it.
        if (job->progress.cancel.load()) {
            say(q9settings::translate_text("Removal stopped: the rest of the old copy stays until you remove it.",
                                           lang));
        } else {
            say(q9settings::translate_format("Not all of the old copy could be removed: {}.", q9settings::translate_text(job->error, lang), lang));
        }
        // Asked again later of what is left.
        if (p.record && !job->removed.empty()) {
            // If the record names A as old and B as aside and only A went, the record written back
            // names B alone, and the next removal starts from that. With nothing removed, the
            // stored record is left untouched.
            const portable::Record left = without(*p.record, job->removed);
            // Happens when the cancel came after the last copy had already gone: nothing is left
            // to ask about.
            if (left.copies().empty()) {
                portable::clear_record(app.data_dir);
            } else {
                portable::write_record(app.data_dir, left);
            }
        }
    }
    p.last_change = verbatim(said);
    // Read back from the data folder, so the page shows what is really stored after the clearing
    // or writing above.
    p.record = portable::read_record(app.data_dir);
    return true;
}

// Each cancel comes before its join, which would otherwise wait for the whole removal. The joins
// are needed because destroying a std::thread that is still joinable ends the program; a thread
// that never started is skipped.
void stop_cleanup_jobs(App& app) {
    if (app.cleanup_job) app.cleanup_job->progress.cancel.store(true);
    if (app.cleanup_thread.joinable()) app.cleanup_thread.join();
    if (app.old_copy_job) app.old_copy_job->progress.cancel.store(true);
    if (app.old_copy_thread.joinable()) app.old_copy_thread.join();
}

}  // namespace q9launcher
