// The move of the data folder as a background job: the saves folder's lock,
// the thread that runs the checked move, the progress dialog drawn every
// frame, taking the finished move over (switching the App to the new data
// folder) and stopping a move at shut-down or when the portable block goes.
//
// The thread shares only the job record: it writes the Result and `done`
// once under the job's mutex, and the atomic progress as it goes; the UI
// sets the progress's cancel flag. The data folder, the record, the locks and
// every dialog change on the main thread only.
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/replays.h"
#include "core/config.h"
#include "core/folder_writable.h"
#include "core/paths.h"
#include "portable_steam/portable_record.h"
#include "save/folder_lock.h"
#include "save/user_data.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

std::string language(const App& app) { return app.text ? app.text->language : std::string(); }

std::string tr(const App& app, std::string_view text) { return q9settings::translate_text(text, language(app)); }

std::string tr_one(const App& app, std::string_view format, const std::string& value) {
    return q9settings::translate_format(format, value, language(app));
}

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// The thread's body: the move, its Result stored once under the mutex.
void run_move(const std::shared_ptr<App::PortableJob>& job, const portable::Plan& plan, portable::Keep keep,
              const std::string& stamp) {
    portable::Result result;
    try {
        result = portable::move(plan, keep, stamp, &job->progress);
    } catch (...) {
        result = portable::Result{};
        result.error = "the move stopped: an unknown error";
    }
    std::lock_guard<std::mutex> hold(job->mutex);
    job->result = std::move(result);
    job->done = true;
}

// Where the move's saves lock may lie once the move stopped: in the old
// copy (the source renamed, with the lock taken in `locked`), and in the
// target (the copy carries the lock file along).
std::vector<fs::path> moved_lock_folders(const portable::Plan& plan, const portable::Result& result,
                                         const fs::path& locked, const std::string& saves_setting) {
    std::vector<fs::path> out;
    if (!result.old.empty()) {
        out.push_back(result.old / "saves");
        out.push_back(result.old / "native" / "saves");
        // Turning on renames the source itself; turning off renames the
        // appdata folder that holds it.
        const fs::path renamed = plan.on ? result.old : result.old / "native";
        if (!locked.empty())
            out.push_back(path_from_utf8(portable::rebase_saves_dir(utf8_of(locked), plan.source, renamed)));
    }
    if (!plan.target.empty()) {
        out.push_back(saves_folder(plan.target, portable::rebase_saves_dir(saves_setting, plan.source, plan.target)));
    }
    return out;
}

// Cancels and joins a running move; its Result (empty when none ran).
portable::Result cancel_and_join(App::PortableFields& p) {
    portable::Result result;
    if (!p.thread.joinable()) return result;
    if (p.job) p.job->progress.cancel.store(true);
    p.thread.join();
    if (p.job) {
        std::lock_guard<std::mutex> hold(p.job->mutex);
        result = p.job->result;
    }
    return result;
}

void show_progress(App& app, const std::shared_ptr<App::PortableJob>& job) {
    const portable::Progress& progress = job->progress;
    const uint64_t done = progress.done.load();
    const uint64_t total = progress.total.load();
    const int32_t stage = progress.stage.load();
    const bool cancelling = progress.cancel.load();
    const uint64_t half = total / 2;
    const auto of = [](uint64_t a, uint64_t b) { return std::to_string(mb_up(a)) + " / " + std::to_string(mb_up(b)); };

    std::string body;
    if (stage == 0) {
        body = tr_one(app, "Copying: {} MB.", of(done, half));
    } else if (stage == 1) {
        body = tr_one(app, "Checking the copy: {} MB.", of(done > half ? done - half : 0, half));
    } else {
        body = tr(app, "Putting it in place.");
    }
    body += " " + tr(app, "Nothing is removed until the copy is checked.");
    if (cancelling) body += " " + tr(app, "Cancelling...");

    Modal m;
    m.title = "Moving your data";
    m.body = verbatim(body);
    m.progress = total != 0 ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total))
                            : (stage == 2 ? 1.0f : 0.0f);
    if (stage < 2) {
        const std::weak_ptr<App::PortableJob> weak = job;
        m.buttons.push_back({"Cancel",
                             [weak] {
                                 if (const auto j = weak.lock()) j->progress.cancel.store(true);
                             },
                             false});
    }
    open_modal(app, std::move(m));
}

void took_success(App& app, const portable::Plan& plan, const portable::Result& result) {
    App::PortableState& p = app.portable;
    const fs::path old_data = app.data_dir;
    const fs::path new_data = plan.on ? q9native::save::portable_data_dir(p.launcher_dir) : p.home_data_dir;
    app.data_dir = new_data;
    reload_after_move(app);
    p.data_writable = folder_writable(new_data);

    const std::string rebased = portable::rebase_saves_dir(app.config.saves_dir, old_data, new_data);
    if (rebased != app.config.saves_dir) {
        app.config.saves_dir = rebased;
        save_launcher_ini(app, nullptr);
        refresh(app);
    }
    for (const fs::path& folder : moved_lock_folders(plan, result, p.locked_saves, app.config.saves_dir)) {
        q9native::save::release_folder_lock(folder);
    }
    release_save_locks(app, result.old);
    // The copies earlier moves left stay known: the record of the folder the
    // data came from, the one the new folder held (a copy of it, or this
    // computer's own from an earlier time) and the one of the data set aside.
    std::vector<portable::Record> before;
    if (p.record) before.push_back(*p.record);
    for (const fs::path& folder : {new_data, result.aside}) {
        if (const std::optional<portable::Record> r = portable::read_record(folder)) before.push_back(*r);
    }
    const portable::Record record = portable::record_after_move(
        result.old, result.aside, before, portable::OldPlaces{p.launcher_dir, p.home_data_dir, new_data});
    if (record.copies().empty()) {
        portable::clear_record(new_data);
    } else {
        portable::write_record(new_data, record);
    }
    p.record = portable::read_record(new_data);
    p.last_result = 1;
    p.last_change = plan.on ? "Portable mode is on." : "Portable mode is off.";

    std::vector<std::string> body = {tr_one(app, "Your data is now in {}.", utf8_of(new_data))};
    if (!result.old.empty()) body.push_back(tr_one(app, "The old copy is kept in {}.", utf8_of(result.old)));
    if (!result.aside.empty()) {
        body.push_back(
            tr_one(app, "The data that was in this computer's folder is kept in {}.", utf8_of(result.aside)));
    }
    for (const fs::path& copy : record.earlier) body.push_back(earlier_copy_text(app, copy));
    if (!result.note.empty()) body.push_back(result.note);
    if (!result.old.empty() || !record.earlier.empty()) {
        body.push_back(
            tr(app, "Once the game has started from the new folder, the launcher offers to remove the old copy."));
    }
    std::string text;
    for (const std::string& s : body) text += (text.empty() ? "" : " ") + s;
    show_notice(app, plan.on ? "Portable mode is on" : "Portable mode is off", verbatim(text));

    say("q9launcher: portable mode " + std::string(plan.on ? "on" : "off") + ": " + std::to_string(result.files) +
        " files (" + std::to_string(mb_up(result.bytes)) + " MB) moved to " + utf8_of(new_data) +
        "; the old copy: " + (result.old.empty() ? std::string("none") : utf8_of(result.old)) + "\n");
}

void took_failure(App& app, const portable::Result& result) {
    App::PortableState& p = app.portable;
    release_save_locks(app, result.old);
    p.last_result = 2;
    const bool cancelled = result.error == "cancelled";
    if (cancelled) {
        p.last_change = "Cancelled: nothing was moved.";
    } else {
        p.last_change = "Not moved: " + result.error + ".";
        show_notice(app, "Your data was not moved",
                    verbatim(tr(app, "Nothing was changed: your data is where it was.") + " " +
                             tr(app, result.error) + "."));
    }
    say("q9launcher: portable mode: the move " + std::string(cancelled ? "was cancelled" : "failed") + ": " +
        result.error + "\n");
}

}  // namespace

void start_portable_job(App& app, const portable::Plan& plan, portable::Keep keep) {
    App::PortableState& p = app.portable;
    if (p.job) return;
    if (const std::string busy = data_folder_busy(app); !busy.empty()) {
        show_notice(app, "Portable mode", busy);
        return;
    }
    // The overlay's build writes patch results into the mods folder's cache:
    // it ends before the copy starts (its patches are bounded by their budgets).
    wait_mod_overlay(app);
    const fs::path saves = saves_folder(plan.source, app.config.saves_dir);
    std::error_code ec;
    fs::create_directories(saves, ec);
    std::string holder;
    if (!q9native::save::acquire_folder_lock(saves, -1, static_cast<int64_t>(std::time(nullptr)), &holder)) {
        show_notice(app, "Portable mode",
                    verbatim(tr_one(app, "Cannot move your data: {}.", holder + " uses the save folder")));
        return;
    }
    p.locked_saves = saves;
    auto job = std::make_shared<App::PortableJob>();
    p.job = job;
    p.plan = plan;
    p.last_change.clear();
    const std::string stamp = p.stamp.empty() ? portable::stamp_now() : p.stamp;
    // A finished thread whose job was taken over is joined in the poll; this
    // only keeps an assignment from ever meeting a joinable thread.
    if (p.thread.joinable()) p.thread.join();
    p.thread = std::thread([job, plan, keep, stamp] { run_move(job, plan, keep, stamp); });
}

bool poll_portable(App& app) {
    App::PortableState& p = app.portable;
    if (!p.job) return false;
    bool done = false;
    {
        std::lock_guard<std::mutex> hold(p.job->mutex);
        done = p.job->done;
    }
    if (!done) {
        show_progress(app, p.job);
        return false;
    }
    if (p.thread.joinable()) p.thread.join();
    portable::Result result;
    {
        std::lock_guard<std::mutex> hold(p.job->mutex);
        result = p.job->result;
    }
    p.job.reset();
    close_modal(app);
    const portable::Plan plan = p.plan;
    if (result.ok) {
        took_success(app, plan, result);
    } else {
        took_failure(app, result);
    }
    return true;
}

void reload_after_move(App& app) {
    std::error_code ec;
    fs::create_directories(app.data_dir, ec);
    app.config = Config{};
    load_config(config_file(app.data_dir), app.config);
    load_pc_settings(app);
    read_controls_at_start(app);
    refresh(app);
    refresh_replays(app);
    app.portable.record = portable::read_record(app.data_dir);
}

void stop_portable_job(App& app) {
    App::PortableState& p = app.portable;
    if (!p.thread.joinable()) return;
    const portable::Result result = cancel_and_join(p);
    for (const fs::path& folder : moved_lock_folders(p.plan, result, p.locked_saves, app.config.saves_dir)) {
        q9native::save::release_folder_lock(folder);
    }
    release_save_locks(app, result.old);
}

// ---- The portable block's own lifetime ----

void App::PortableState::stop_move() noexcept {
    if (!thread.joinable()) return;
    const portable::Result result = cancel_and_join(*this);
    std::vector<fs::path> folders = moved_lock_folders(plan, result, locked_saves, std::string());
    folders.push_back(locked_saves);
    for (const fs::path& folder : folders) {
        if (!folder.empty()) q9native::save::release_folder_lock(folder);
    }
    locked_saves.clear();
}

App::PortableState& App::PortableState::operator=(PortableState&& other) noexcept {
    if (this != &other) {
        stop_move();
        PortableFields::operator=(std::move(other));
    }
    return *this;
}

App::PortableState::~PortableState() { stop_move(); }

}  // namespace q9launcher
