#include "app/update_jobs.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/cleanup_jobs.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/read_file.h"
#include "core/version.h"
#include "update/cache.h"
#include "update/installer.h"
#include "update/oneclick.h"
#include "update/release.h"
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

// The install job's steps beyond the download's four.
constexpr int kInstalling = 5;

// Time-outs of the install job's requests: a package may take long.
constexpr int32_t kDownloadTimeoutMs = 1800000;
constexpr int32_t kFileTimeoutMs = 15000;

// The limits a release package is unpacked within.
constexpr installer::Limits kPackageLimits{uint64_t{1} << 30, uint64_t{1} << 32, 20000};

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

std::optional<sign::Ed25519Key> key_of(const std::string& line) {
    sign::Ed25519Key key{};
    if (!sign::parse_ssh_ed25519(line, key)) return std::nullopt;
    return key;
}

}  // namespace

void clean_update_leftovers(const std::filesystem::path& launcher_dir, const std::filesystem::path& downloads) {
    if (!launcher_dir.empty()) installer::clean_leftovers(launcher_dir);
    oneclick::clean_downloads(downloads);
}

installer::Result undo_last_update(const App& app) {
    // The clean-up holds the install lock while it removes the trash: the
    // roll-back would only be told that another launcher works there.
    if (app.cleanup_job) {
        installer::Result busy;
        busy.error = "what an interrupted update left is still being removed: try again in a moment";
        return busy;
    }
    installer::Result result = installer::roll_back(app.launcher_dir);
    if (!result.ok)
        std::fprintf(stderr, "q9launcher: going back to the previous version failed: %s\n", result.error.c_str());
    return result;
}

void restart_launcher(App& app) {
    std::string error;
    auto [child, started] = spawn(app.own_program, {}, app.launcher_dir, {}, &error);
    if (!started) {
        app.install_note = "Could not restart the launcher (" + error + "): close it and start it again.";
        std::fprintf(stderr, "q9launcher: %s\n", error.c_str());
        return;
    }
    // The new launcher runs on by itself; this one ends after this frame.
    release(child);
    app.quit = true;
}

// ---------------------------------------------------------------------------
// The one-click install
// ---------------------------------------------------------------------------

InstallHooks builtin_install_hooks() {
    InstallHooks hooks;
    hooks.key_line = std::string(oneclick::release_key_line());
    hooks.latest_release = [](const std::string& agent) { return update::get_latest_release(agent); };
    hooks.get = [](const std::string& url, const std::string& agent, int32_t timeout_ms, uint64_t cap, bool download,
                   const std::atomic<bool>* cancel) {
        return update::https_get(url, agent, timeout_ms, cap, download, cancel);
    };
    return hooks;
}

namespace {

InstallHooks& hooks_in_use() {
    static InstallHooks hooks = builtin_install_hooks();
    return hooks;
}

}  // namespace

const InstallHooks& install_hooks() { return hooks_in_use(); }
void set_install_hooks(InstallHooks hooks) { hooks_in_use() = std::move(hooks); }

bool one_click_offered(const App& app) {
    return app.update_fetch && key_of(install_hooks().key_line) && !app.own_program.empty();
}

void start_install(App& app) { start_install(app, install_hooks()); }

void start_install(App& app, const InstallHooks& hooks) {
    if (app.install_job || app.update_installed) return;
    const std::optional<sign::Ed25519Key> key = key_of(hooks.key_line);
    if (!app.update_fetch || !key || app.own_program.empty()) return;
    if (update::this_platform() != update::Platform::MacOS) {
        std::error_code ec;
        const bool appimage = env_set("APPIMAGE");
        const bool flatpak = env_set("FLATPAK_ID") || std::filesystem::exists("/.flatpak-info", ec);
        const std::string blocker = installer::install_blocker(app.launcher_dir, appimage, flatpak);
        if (!blocker.empty()) {
            app.install_note = "Update not installed: " + blocker + ".";
            return;
        }
    }
    // The install works in the staging area and the trash that the start-up
    // clean-up removes: it starts once that is done.
    if (app.cleanup_job) {
        app.install_note =
            "Update not installed: what an interrupted update left is still being removed; try again in a moment.";
        return;
    }
    auto job = std::make_shared<App::InstallJob>();
    std::string installed = installer::installed_version(app.launcher_dir);
    if (installed.empty() || !update::parse_version(installed)) installed = q9port::version();
    // A job is dropped only after its thread was joined (take_install_result),
    // so install_thread holds no running thread here.
    try {
        app.install_thread = std::thread(run_install, job, key, hooks, update::user_agent(q9port::version()),
                                         app.data_dir / "updates", app.launcher_dir, installed);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "q9launcher: the update install did not start: %s\n", e.what());
        return;
    }
    app.install_job = job;
    app.install_note.clear();
}

void cancel_install(App& app) {
    if (!app.install_job) return;
    std::lock_guard<std::mutex> hold(app.install_job->mutex);
    app.install_job->cancel.store(true);
}

void run_install(std::shared_ptr<App::InstallJob> job, std::optional<sign::Ed25519Key> key, InstallHooks hooks,
                 std::string user_agent, std::filesystem::path downloads, std::filesystem::path install_folder,
                 std::string installed) {
    auto finish = [&job](bool ok, std::string text) {
        std::lock_guard<std::mutex> hold(job->mutex);
        job->ok = ok;
        job->error = std::move(text);
        job->done = true;
    };
    // The same request as the update check's; not cancellable, it ends
    // within its own time-out.
    update::Response answer = hooks.latest_release(user_agent);
    if (!answer.ok) return finish(false, "could not read the latest release (" + answer.error + ")");
    update::Release release;
    if (answer.status != 200 || !update::parse_release(answer.body, release)) {
        return finish(false, "could not read the latest release");
    }
    if (!update::is_newer(release.tag, q9port::version()) || !update::is_newer(release.tag, installed)) {
        return finish(false, "this is already the latest version");
    }
    {
        std::lock_guard<std::mutex> hold(job->mutex);
        job->version = release.tag;
    }
    if (!key) return finish(false, "one-click updates are off in this build");

    const std::atomic<bool>* cancel = &job->cancel;
    oneclick::Fetch fetch = [&hooks, &user_agent, cancel](const std::string& url, bool download, uint64_t cap) {
        return hooks.get(url, user_agent, download ? kDownloadTimeoutMs : kFileTimeoutMs, cap, download, cancel);
    };
    oneclick::StepReport step = [&job](oneclick::Step s) {
        std::lock_guard<std::mutex> hold(job->mutex);
        job->step = static_cast<int>(s) + 1;
    };
    const oneclick::FetchResult fetched =
        oneclick::fetch_package(release, update::this_platform(), installed, *key, fetch, downloads, step);
    {
        std::unique_lock<std::mutex> hold(job->mutex);
        if (job->cancel.load()) {
            hold.unlock();
            std::error_code ignored;
            if (fetched.ok) std::filesystem::remove(fetched.file, ignored);
            return finish(false, "cancelled");
        }
        if (!fetched.ok) {
            hold.unlock();
            return finish(false, fetched.error);
        }
        // From here the swap may begin: shut-down waits for it.
        job->step = kInstalling;
    }
    const installer::Result result = installer::install(fetched.file, install_folder, kPackageLimits, fetched.sha256);
    std::error_code ignored;
    std::filesystem::remove(fetched.file, ignored);
    if (!result.ok) std::fprintf(stderr, "q9launcher: the update was not installed: %s\n", result.error.c_str());
    finish(result.ok, result.error);
}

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
