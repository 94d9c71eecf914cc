#include "app/replays.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/modal.h"
#include "app/start_game.h"
#include "core/background_thread.h"
#include "core/paths.h"
#include "core/version.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace save = q9native::save;

namespace {

// How long entering the page waits for its read: a few replays are read
// well within it, and the page's first frame shows them.
constexpr auto kReadWait = std::chrono::milliseconds(4);

void take_replays(App& app, std::vector<save::ReplayEntry> replays) {
    app.replays = std::move(replays);
    if (app.replay_row >= app.replays.size()) app.replay_row = 0;
}

}  // namespace

void refresh_replays(App& app) {
    ++app.replays_generation;
    take_replays(app, save::scan_replays(save::replays_folder(app.data_dir)));
}

void read_replays_behind(App& app) {
    if (app.check_run) {
        refresh_replays(app);
        return;
    }
    if (app.replays_read_job) return;
    auto job = std::make_shared<App::ReplaysReadJob>();
    job->generation = app.replays_generation;
    job->gate = app.job_gate;
    app.replays_read_job = job;
    app.replays_read_thread = std::jthread([job, folder = save::replays_folder(app.data_dir)] {
        make_this_a_background_thread();
        job->replays = save::scan_replays(folder);
        if (job->gate) job->gate();
        job->done = true;
    });
    for (const auto until = std::chrono::steady_clock::now() + kReadWait;
         !job->done && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    poll_replays_read(app);
}

bool replays_reading(const App& app) { return app.replays_read_job != nullptr; }

bool poll_replays_read(App& app) {
    const std::shared_ptr<App::ReplaysReadJob> job = app.replays_read_job;
    if (!job || !job->done) return false;
    if (app.replays_read_thread.joinable()) app.replays_read_thread.join();
    app.replays_read_job.reset();
    // A read on the main thread meanwhile (after a deletion) saw the folder later.
    if (job->generation != app.replays_generation) return false;
    take_replays(app, std::move(job->replays));
    app.redraw = true;
    return true;
}

void stop_replays_read(App& app) {
    if (app.replays_read_thread.joinable()) app.replays_read_thread.join();
    app.replays_read_job.reset();
}

save::ReplayTarget replay_target(const App& app) {
    // The game program records the digest the disc check accepts first.
    return {app.program_test.size, app.program_test.digest_a, q9port::version()};
}

void play_replay(App& app, const fs::path& path) {
    const std::string full = utf8_of(path);
    const std::string name = utf8_of(path.filename());
    std::error_code ec;
    const bool in_replays = fs::equivalent(path.parent_path(), save::replays_folder(app.data_dir), ec) && !ec;
    std::string argument;
    if (plain_ascii(full)) {
        argument = full;
    } else if (in_replays && plain_ascii(name)) {
        // The game program looks a bare name up in its own replays folder.
        argument = name;
    } else {
        show_notice(app, "Cannot play this replay",
                    "Its file name has letters the game cannot be given on this system. Rename it (letters A-Z, "
                    "digits) and try again.");
        return;
    }
    start_game(app, false, {"--replay", argument});
}

void confirm_delete_replay(App& app, size_t index) {
    if (index >= app.replays.size()) return;
    const fs::path path = app.replays[index].path;
    const std::string name = utf8_of(path.filename());
    Modal m;
    m.title = "Delete this replay?";
    m.body = name + " is deleted for good.";
    m.buttons.push_back({"Delete",
                         [&app, path, name, index] {
                             std::error_code ec;
                             const bool removed = fs::remove(path, ec);
                             if (!removed && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
                             app.replay_note = removed ? "Deleted " + name + "." : "Cannot delete it: " + ec.message();
                             app.replay_note_failed = !removed;
                             refresh_replays(app);
                             if (!removed || app.replays.empty()) return;
                             // The one after it is chosen (the one before, at the end), and the
                             // focus goes to its row: left on "Delete...", a second press would
                             // aim at a replay the player did not pick.
                             app.replay_row = std::min(index, app.replays.size() - 1);
                             app.replay_focus_row = true;
                         },
                         true});
    m.buttons.push_back({"Cancel", {}, false});
    open_modal(app, std::move(m));
}

}  // namespace q9launcher
