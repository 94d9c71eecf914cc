// Cancelling a move from another thread, as the launcher's UI does: honoured
// while copying and while checking, without effect once the copy is checked.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "portable_steam/portable_move.h"
#include "portable_steam/portable_plan.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using namespace q9launcher::portable;

namespace {

// The move's thread stops in the hook at `when` until the UI thread has set
// the cancel flag, so the flag is set at exactly that point of the move.
struct Handshake {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, answered = false;

    void reach() {
        std::unique_lock<std::mutex> lock(m);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [&] { return answered; });
    }
    void answer(Progress& progress, int& stage_seen) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return reached; });
        stage_seen = progress.stage.load();
        progress.cancel = true;
        answered = true;
        cv.notify_all();
    }
};

TEST(PortableMoveThreads, CancelFromTheUiThread) {
    struct Case {
        Fault when;
        int stage;
        bool cancelled;
    } cases[] = {
        {Fault::copy_file, 0, true},
        {Fault::check_file, 1, true},
        {Fault::source_changed, 1, true},  // the last point that honours it
        {Fault::put_in_place, 2, false},
    };
    for (const Case& c : cases) {
        q9test::TempDir t;
        const fs::path launcher = t / "game", home = t / "home" / "native";
        fs::create_directories(launcher);
        for (int i = 0; i < 12; ++i)
            q9test::write_bytes(home / ("f" + std::to_string(i)), q9test::pattern(40000 + i, uint32_t(i)));
        auto p = plan(true, launcher, home);
        ASSERT_TRUE(p);
        Progress progress;
        Handshake handshake;
        std::atomic<int> calls{0};
        Result r;
        std::thread mover([&] {
            r = move(*p, Keep::portable, "20261120-120000", &progress, [&](Fault f, const fs::path&) {
                if (f == c.when && calls.fetch_add(1) == 0) handshake.reach();
                return false;
            });
        });
        int stage_seen = -1;
        handshake.answer(progress, stage_seen);
        mover.join();
        EXPECT_EQ(stage_seen, c.stage);
        if (c.cancelled) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, "cancelled");
            EXPECT_FALSE(fs::exists(launcher / "appdata.partial"));
            EXPECT_FALSE(fs::exists(launcher / "appdata"));
            EXPECT_TRUE(fs::exists(home / "f0"));
        } else {
            EXPECT_TRUE(r.ok) << r.error;
            EXPECT_TRUE(fs::exists(launcher / "appdata" / "native" / "f11"));
        }
    }
}

}  // namespace
