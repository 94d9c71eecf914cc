// The update check and the installer's start-up clean-up, as the App runs them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "update/https.h"
#include "update/installer.h"
#include "update/sign.h"

namespace q9launcher {

struct App;

// At start: undoes an update swap that was cut short (never finishes it) and
// removes the staging area and the trash (nothing while another launcher's
// install holds the folder), then the downloaded packages that an install cut
// short left in the downloads folder and no pending install holds. An empty
// launcher_dir is passed by.
void clean_update_leftovers(const std::filesystem::path& launcher_dir, const std::filesystem::path& downloads);

// "Undo the last update" of the Settings page: brings the previous version
// back into the launcher's folder (installer::roll_back); a failure is also
// printed on the console. While the start-up clean-up runs it fails at once
// (nothing moved). The page calls this when installer::can_roll_back
// holds, sets a restart as pending on success and shows the error text
// otherwise.
installer::Result undo_last_update(const App& app);

// "Restart now" (the Play page's banner and the Settings page): starts the
// launcher's own program again, from its folder, and quits; when it cannot
// be started, install_note says why and the launcher stays open.
void restart_launcher(App& app);

// ---------------------------------------------------------------------------
// The one-click install
// ---------------------------------------------------------------------------

// What the install job takes from outside. start_install binds the
// built-ins: the release key of this build, the release feed's
// latest-release request and https_get; tests pass their own.
struct InstallHooks {
    std::string key_line;  // an OpenSSH Ed25519 public-key line; unparsable: one-click is off
    std::function<update::Response(const std::string& user_agent)> latest_release;
    std::function<update::Response(const std::string& url, const std::string& user_agent, int32_t timeout_ms,
                                   uint64_t cap, bool download, const std::atomic<bool>* cancel)>
        get;
};
InstallHooks builtin_install_hooks();

// The hooks that start_install(app) and the banner use: the built-ins, until
// a test puts its own in place (its own key and release server). Main thread.
const InstallHooks& install_hooks();
void set_install_hooks(InstallHooks hooks);

// Whether the banner offers the one-click install: requests allowed, a
// release key that parses (of install_hooks()), and the launcher's own
// program known.
bool one_click_offered(const App& app);

// "Install update": nothing while an install job exists, after an update was
// put in place in this run, without requests (a check run), without a key
// or without the launcher's own program. An install folder that cannot
// update itself (an AppImage, Flatpak, a read-only folder) sets install_note
// to "Update not installed: <why>." and starts nothing, and so does the
// start-up clean-up while it still runs (app/cleanup_jobs.h). Otherwise the job's
// thread starts (run_install) with the installed version: the install
// folder's VERSION.txt when it reads as a version, else the running one.
void start_install(App& app);
void start_install(App& app, const InstallHooks& hooks);

// The banner's "Cancel": asks a running install job to stop. The downloads
// stop at once; once installing (step 5) has begun, it is no longer looked at.
void cancel_install(App& app);

// The install job's thread: reads the latest release again, downloads and
// proves its package (oneclick::fetch_package with the job's cancel flag) and
// installs it into the install folder with the signed digest, then removes
// the downloaded package. The job's step follows it (0 asking, 1 to 4 the
// download's steps, 5 installing); its last act sets ok, error and done.
// `key` empty: "one-click updates are off in this build".
void run_install(std::shared_ptr<App::InstallJob> job, std::optional<sign::Ed25519Key> key, InstallHooks hooks,
                 std::string user_agent, std::filesystem::path downloads, std::filesystem::path install_folder,
                 std::string installed);

// Starts the update-check job on its own thread: it reads the answer file
// (update_answer_file) when one is set, else asks the release feed when
// update_fetch allows, else fails with "no requests in a check run".
// Nothing when a job exists (running, or done and not yet polled) or the
// check is switched off.
void start_update_check(App& app);

// Once a frame: when the check's thread has stored its answer, joins it,
// drops the job and, when the check is still switched on, folds the answer
// into the update cache and saves launcher.ini (switched off meanwhile, the
// answer is dropped). While a move of the data folder runs, a finished
// check waits for it. True when a finished check was taken in this call.
bool poll_update(App& app);

}  // namespace q9launcher
