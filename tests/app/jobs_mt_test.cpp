// The App's side of its background jobs, with stand-in job threads: the
// install result step, the order in which shut-down stops the jobs, the
// bounded wait for a cancelled install, and the process-wide App pointer.
// Also built under ThreadSanitizer.
#include "app/app.h"
#include "app/imports.h"
#include "app/language_import.h"
#include "app/main_loop.h"
#include "app/shutdown.h"
#include "imports/language.h"
#include "language_support.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace q9launcher {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the stand-in threads saw, in the order they saw it.
struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line) {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(line);
    }
};

// Waits (briefly) until the flag is set.
void wait_for(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::sleep_for(1ms);
}

void finish_install(App::InstallJob& job, bool ok, const std::string& error, const std::string& version) {
    std::lock_guard<std::mutex> hold(job.mutex);
    job.ok = ok;
    job.error = error;
    job.version = version;
    job.done = true;
}

TEST(InstallResult, NotesForEachOutcome) {
    struct Case {
        bool ok;
        std::string error;
        std::string note;
        bool installed;
    };
    const std::vector<Case> cases = {
        {true, "", "Update 1.4.0 installed. Restart the launcher to use it (your saves and settings stay as they are).",
         true},
        {false, "cancelled", "Update cancelled.", false},
        {false, "the signature does not match", "Update not installed: the signature does not match.", false},
        {false, "cancelled by the player", "Update not installed: cancelled by the player.", false},
    };
    for (const Case& c : cases) {
        App app;
        auto job = std::make_shared<App::InstallJob>();
        app.install_job = job;
        std::atomic<bool> go{false};
        app.install_thread = std::thread([job, &go, c] {
            wait_for(go);
            finish_install(*job, c.ok, c.error, "1.4.0");
        });
        // Not done yet: nothing changes and the thread is left alone.
        take_install_result(app);
        EXPECT_TRUE(app.install_job);
        EXPECT_TRUE(app.install_thread.joinable());
        EXPECT_EQ(app.install_note, "");
        go = true;
        while (app.install_job) take_install_result(app);
        EXPECT_FALSE(app.install_thread.joinable()) << c.error;
        EXPECT_EQ(app.install_note, c.note);
        EXPECT_EQ(app.update_installed, c.installed) << c.error;
    }
}

TEST(ShutDown, StopsTheJobsInOrder) {
    App app;
    Log log;
    // Each stand-in notes when it sees its cancel flag (or, without one, when
    // it ends by itself) and then ends. Because shut-down joins each job
    // before it turns to the next, the log shows its order.
    const auto cancelled = [&log](auto job, const char* name) {
        return [job, name, &log] {
            while (!job->cancel.load()) std::this_thread::sleep_for(1ms);
            log.add(name);
        };
    };
    app.update_job = std::make_shared<App::UpdateJob>();
    {
        std::lock_guard<std::mutex> hold(app.update_job->mutex);
        app.update_job->done = true;
    }
    app.update_thread = std::thread([&log] { log.add("update"); });
    app.dj_job = std::make_shared<App::DjJob>();
    app.dj_thread = std::thread(cancelled(app.dj_job, "dj"));
    app.xbox_job = std::make_shared<App::XboxJob>();
    app.xbox_thread = std::thread(cancelled(app.xbox_job, "xbox"));
    app.beta_job = std::make_shared<App::BetaJob>();
    // No cancel flag: it ends on its own, a little after the Xbox import was
    // told to stop. Were it not joined before the move is cancelled, the
    // move would come first.
    app.beta_thread = std::thread([xbox = app.xbox_job, &log] {
        while (!xbox->cancel.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(30ms);
        log.add("beta");
    });
    app.portable.job = std::make_shared<App::PortableJob>();
    app.portable.thread = std::thread([job = app.portable.job, &log] {
        while (!job->progress.cancel.load()) std::this_thread::sleep_for(1ms);
        log.add("portable");
    });
    auto install = std::make_shared<App::InstallJob>();
    app.install_job = install;
    app.install_thread = std::thread([install, &log] {
        while (!install->cancel.load()) std::this_thread::sleep_for(1ms);
        log.add("install");
        finish_install(*install, false, "cancelled", "");
    });

    // The update check ran first and is done: it is joined, not detached.
    EXPECT_FALSE(stop_jobs(app));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"update", "dj", "xbox", "beta", "portable", "install"}));
    for (const std::thread* t : {&app.update_thread, &app.dj_thread, &app.xbox_thread, &app.beta_thread,
                                 &app.portable.thread, &app.install_thread}) {
        EXPECT_FALSE(t->joinable());
    }
    EXPECT_FALSE(app.dj_job);
}

TEST(ShutDown, AnUnfinishedUpdateCheckIsLetGo) {
    App app;
    auto job = std::make_shared<App::UpdateJob>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    app.update_job = job;
    app.update_thread = std::thread([job, release, ended] {
        // The detached thread keeps its own record alive.
        wait_for(*release);
        std::lock_guard<std::mutex> hold(job->mutex);
        job->done = true;
        ended->store(true);
    });
    EXPECT_TRUE(stop_jobs(app));
    EXPECT_FALSE(app.update_thread.joinable());
    app.update_job.reset();
    release->store(true);
    wait_for(*ended);
}

TEST(ShutDown, ACancelledDownloadIsLetGoAfterTheWait) {
    App app;
    auto job = std::make_shared<App::InstallJob>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> hold(job->mutex);
        job->step = 2;  // downloading
    }
    app.install_job = job;
    // A download stuck in a transfer that does not look at the cancel flag.
    app.install_thread = std::thread([job, release, ended] {
        wait_for(*release);
        finish_install(*job, false, "cancelled", "");
        ended->store(true);
    });
    const auto start = Clock::now();
    EXPECT_TRUE(stop_install_job(app, 150ms));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 2s);
    EXPECT_TRUE(job->cancel.load());
    EXPECT_FALSE(app.install_thread.joinable());
    release->store(true);
    wait_for(*ended);
}

TEST(ShutDown, AnInstallThatIsInstallingIsAlwaysJoined) {
    App app;
    auto job = std::make_shared<App::InstallJob>();
    app.install_job = job;
    std::atomic<bool> installing{false};
    Clock::time_point began{};
    app.install_thread = std::thread([job, &installing, &began] {
        {
            std::lock_guard<std::mutex> hold(job->mutex);
            job->step = 5;
        }
        began = Clock::now();
        installing = true;
        // Writing the new version takes longer than the wait for a download.
        std::this_thread::sleep_for(300ms);
        finish_install(*job, true, "", "1.4.0");
    });
    wait_for(installing);
    EXPECT_FALSE(stop_install_job(app, 50ms));
    // Timed from the install's own start, so that a busy machine that is
    // slow to run this thread again does not shorten the wait it sees.
    EXPECT_GE(Clock::now() - began, 300ms);
    EXPECT_FALSE(app.install_thread.joinable());
    std::lock_guard<std::mutex> hold(job->mutex);
    EXPECT_TRUE(job->done);
}

TEST(ShutDown, ADownloadThatEndsInTimeIsJoined) {
    App app;
    auto job = std::make_shared<App::InstallJob>();
    app.install_job = job;
    app.install_thread = std::thread([job] {
        while (!job->cancel.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(40ms);
        finish_install(*job, false, "cancelled", "");
    });
    EXPECT_FALSE(stop_install_job(app, 5s));
    EXPECT_FALSE(app.install_thread.joinable());
}

// The DJ import's thread copies while the main thread polls its progress
// every frame, then the same row cancels it; shut-down joins a running one.
TEST(DjImportJob, PolledWhileItCopiesThenCancelledAndJoined) {
    q9test::TempDir dir;
    language_test::BankSpec spec;
    spec.blocks = 48;
    spec.block_size = 1 << 20;
    q9test::write_bytes(dir / "eu/TRACKS/F_DJ1.RWS", language_test::fake_dj_bank(spec));
    App app;
    app.data_dir = dir / "data";
    app.offered_dj = q9asset::language::dj_packs_on_disc(dir.str("eu"));
    ASSERT_EQ(app.offered_dj.size(), 1u);

    start_dj_import(app, "FR", q9asset::language::Pack::dj_voice);
    ASSERT_TRUE(app.dj_job);
    int frames = 0;
    while (!poll_dj_import(app)) {
        if (++frames == 3) dj_row_action(app, "FR", q9asset::language::Pack::dj_voice);  // cancel
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(app.dj_job);
    EXPECT_FALSE(app.dj_thread.joinable());
    EXPECT_TRUE(app.dj_status == "Import cancelled: nothing was kept." || app.dj_status.rfind("Imported: ", 0) == 0)
        << app.dj_status;

    start_dj_import(app, "FR", q9asset::language::Pack::dj_voice);
    ASSERT_TRUE(app.dj_job);
    stop_jobs(app);
    EXPECT_FALSE(app.dj_job);
    EXPECT_FALSE(app.dj_thread.joinable());
}

TEST(AppInstance, ClearedUnderTheDialogLockBeforeTheAppGoes) {
    std::atomic<int> queued{0};
    std::atomic<bool> stop{false};
    std::thread callback;
    {
        auto app = std::make_unique<App>();
        set_app_instance(app.get());
        // A system dialog's callback on another thread, answering over and over.
        callback = std::thread([&] {
            while (!stop.load()) {
                with_app_dialog_lock([&queued](App& a) {
                    a.pending_dialogs += 1;
                    ++queued;
                });
                std::this_thread::yield();
            }
        });
        while (queued.load() < 10) std::this_thread::sleep_for(1ms);
        clear_app_instance(*app);
        const int after_clear = queued.load();
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(queued.load(), after_clear);
        EXPECT_EQ(app->pending_dialogs, after_clear);
    }
    // The App is gone; the callback finds none and touches nothing.
    EXPECT_FALSE(with_app_dialog_lock([](App&) { FAIL() << "no App should be reached"; }));
    stop = true;
    callback.join();
}

}  // namespace
}  // namespace q9launcher
