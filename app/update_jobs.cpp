#include "app/update_jobs.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "core/read_file.h"
#include "core/version.h"
#include "update/cache.h"
#include "update/installer.h"
#include "update/version.h"

namespace q9launcher {

namespace {

// The check's thread: the answer file, the feed, or the check run's refusal.
// It touches nothing of the App, only its own job record.
void run_update_check(std::shared_ptr<App::UpdateJob> job, std::string answer_file, bool fetch, std::string agent) {
    update::Response result;
    if (!answer_file.empty()) {
        // An answer file stands in for one answer of the feed, so it is held
        // to the same size cap.
        std::string text;
        if (read_file_bytes(path_from_utf8(answer_file), text, update::kReleaseCap) && !text.empty()) {
            result = update::response_from_file_text(text);
        } else {
            result.error = "no answer file";
        }
    } else if (fetch) {
        result = update::get_latest_release(agent);
    } else {
        result.error = "no requests in a check run";
    }
    std::lock_guard<std::mutex> hold(job->mutex);
    job->result = std::move(result);
    job->done = true;
}

}  // namespace

void clean_update_leftovers(const std::filesystem::path& launcher_dir) { installer::clean_leftovers(launcher_dir); }

installer::Result undo_last_update(const App& app) {
    installer::Result result = installer::roll_back(app.launcher_dir);
    if (!result.ok)
        std::fprintf(stderr, "q9launcher: going back to the previous version failed: %s\n", result.error.c_str());
    return result;
}

// Will start the launcher again and quit, with the one-click install. Until
// then "Restart now" does nothing; the page's note asks for a restart.
void restart_launcher(App&) {}

void start_update_check(App& app) {
    if (app.update_job || !app.config.update.on) return;
    auto job = std::make_shared<App::UpdateJob>();
    // A job is dropped only after its thread was joined, so none runs here.
    try {
        app.update_thread = std::thread(run_update_check, job, app.update_answer_file, app.update_fetch,
                                        update::user_agent(q9port::version()));
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "q9launcher: the update check did not start: %s\n", e.what());
        return;
    }
    app.update_job = job;
}

bool poll_update(App& app) {
    if (!app.update_job) return false;
    // launcher.ini lies in the data folder: while a move of that folder
    // runs, the answer waits and is applied after it.
    if (app.portable.job) return false;
    update::Response result;
    {
        std::lock_guard<std::mutex> hold(app.update_job->mutex);
        if (!app.update_job->done) return false;
        result = std::move(app.update_job->result);
    }
    if (app.update_thread.joinable()) app.update_thread.join();
    app.update_job.reset();
    if (app.config.update.on) {
        update::apply(app.config.update, result, static_cast<int64_t>(std::time(nullptr)));
        save_launcher_ini(app, nullptr);
    }
    return true;
}

}  // namespace q9launcher
