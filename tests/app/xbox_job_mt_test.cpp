// The Xbox import job's threads with a windowless App: the main thread polls
// a real import's progress every frame while the run's workers report it,
// and shut-down cancels and joins an import under way. Also built under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/hd_folders_in_use.h"
#include "app/shutdown.h"
#include "app/xbox_job.h"
#include "hd/xbox_import_folder.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "xbox_game_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
namespace xi = q9asset::xboximport;
using namespace std::chrono_literals;

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// An import folder with its status file, as an earlier import left it.
void earlier_import(const fs::path& folder) {
    xi::Result r;
    r.ok = true;
    r.written = 7;
    q9test::write_bytes(folder / "a.dds", q9test::pattern(100, 2));
    q9test::write_bytes(folder / xi::kInfoName, xi::status_text("old.iso", 1000, 0, 0, r));
}

TEST(XboxImportJob, PolledEveryFrameUntilItEnds) {
    const q9test::XboxGame& g = q9test::xbox_game();
    q9test::TempDir dir;
    App app;
    app.data_dir = dir / "data";
    fs::create_directories(app.data_dir);
    app.game_dir = g.folder;
    earlier_import(xbox_textures_folder(app));

    start_xbox_import(app, g.image);
    ASSERT_TRUE(app.xbox_job);
    bool dialog = false;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!poll_xbox(app)) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the import did not end";
        dialog = dialog || (app.modal_open && app.modal.title == "Importing Xbox textures");
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(dialog);
    EXPECT_FALSE(app.modal_open);
    EXPECT_FALSE(app.xbox_thread.joinable());
    EXPECT_EQ(app.xbox_note_kind, 1) << app.xbox_note;
    EXPECT_TRUE(app.xbox_status.found);
    EXPECT_EQ(app.xbox_status.written, 1);
    EXPECT_FALSE(fs::exists(xbox_textures_folder(app) / "a.dds")) << "the new import took the earlier one's place";
}

// The test holds the job's lock until the cancel flag is set, so the run
// cannot get past its first report before shut-down cancels it.
TEST(XboxImportJob, ShutDownCancelsAndJoinsIt) {
    const q9test::XboxGame& g = q9test::xbox_game();
    q9test::TempDir dir;
    App app;
    app.data_dir = dir / "data";
    app.game_dir = g.folder;
    const fs::path folder = xbox_textures_folder(app);
    earlier_import(folder);
    const std::string before = text_of(folder / xi::kInfoName);

    start_xbox_import(app, g.image);
    ASSERT_TRUE(app.xbox_job);
    const std::shared_ptr<App::XboxJob> job = app.xbox_job;
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> hold(job->mutex);
        holding.store(true);
        while (!job->cancel.load()) std::this_thread::sleep_for(1ms);
    });
    while (!holding.load()) std::this_thread::sleep_for(1ms);
    stop_jobs(app);
    holder.join();
    EXPECT_FALSE(app.xbox_thread.joinable());
    {
        std::lock_guard<std::mutex> hold(job->mutex);
        EXPECT_TRUE(job->finished);
        EXPECT_TRUE(job->result.cancelled) << job->result.error;
    }
    EXPECT_FALSE(fs::exists(xi::partial_path(folder)));
    EXPECT_EQ(text_of(folder / xi::kInfoName), before);
    EXPECT_TRUE(fs::exists(folder / "a.dds"));
}

}  // namespace
}  // namespace q9launcher
