// The App's jobs that a player's action or start-up leave to a thread, with
// a windowless App: a mod install polled to its end and one stopped by
// shut-down, the overlay built while the selection changes under it, and
// the start-up clean-up and the old copy's removal taken by their polls.
// Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/cleanup_jobs.h"
#include "app/mod_set.h"
#include "app/shutdown.h"
#include "core/zip_writer.h"
#include "mod/discover.h"
#include "portable_steam/portable_record.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "ui/text.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A mod archive of a mod.ini and `files` files of 64 KiB each.
void mod_zip(const fs::path& path, const std::string& id, int files) {
    q9port::ZipWriter w;
    ASSERT_TRUE(w.open(path));
    const std::string ini = "[mod]\nid = " + id + "\nname = " + id + "\nversion = 1\napi = 3\n";
    ASSERT_TRUE(w.add("mod.ini", ini.data(), ini.size(), 1700000000));
    const std::string block(65536, 'm');
    for (int i = 0; i < files; ++i) {
        ASSERT_TRUE(w.add("data/DATA/F" + std::to_string(i) + ".BIN", block.data(), block.size(), 1700000000));
    }
    ASSERT_TRUE(w.close()) << w.error();
}

// Calls `poll` until it reports an end (at most 30 s).
template <typename Poll>
bool poll_until(App& app, Poll poll) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        if (poll(app)) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

bool staging_left(const fs::path& mods) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(mods, ec)) {
        if (e.path().filename().string().rfind(".install-", 0) == 0) return true;
    }
    return false;
}

TEST(ModInstallJob, PolledToItsEndAndStoppedByShutDown) {
    q9test::TempDir dir;
    App app;
    app.data_dir = dir / "data";
    fs::create_directories(app.data_dir);
    mod_zip(dir / "one.zip", "one", 8);
    mod_zip(dir / "two.zip", "two", 64);

    add_mod(app, dir / "one.zip", false, {});
    ASSERT_TRUE(app.mod_install_job);
    ASSERT_TRUE(poll_until(app, poll_mod_install));
    EXPECT_FALSE(app.mod_install_thread.joinable());
    EXPECT_EQ(app.mod_note, "Added one (one 1, 9 files). It is off: turn it on to use it.");
    EXPECT_TRUE(q9mod::find_mod(app.mods, "one"));

    // Shut-down during the next one: cancelled (or already done) and joined,
    // never half-installed.
    add_mod(app, dir / "two.zip", false, {});
    ASSERT_TRUE(app.mod_install_job);
    stop_jobs(app);
    EXPECT_FALSE(app.mod_install_thread.joinable());
    const fs::path mods = app.data_dir / "mods";
    EXPECT_FALSE(staging_left(mods));
    if (fs::exists(mods / "two")) {
        size_t files = 0;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(mods / "two"))
            files += e.is_regular_file();
        EXPECT_EQ(files, 65u) << "a mod in place is whole";
    }
}

TEST(OverlayJob, TheLastRequestIsTheOneInForce) {
    q9test::TempDir dir;
    App app;
    app.data_dir = dir / "data";
    for (const char* id : {"a", "b", "c"}) {
        q9test::write_bytes(app.data_dir / "mods" / id / "mod.ini",
                            std::string("[mod]\nid = ") + id + "\nname = " + id + "\nversion = 1\napi = 3\n");
        q9test::write_bytes(app.data_dir / "mods" / id / "data" / "DATA" / "X.BIN", id);
    }
    refresh_mods(app);
    app.mod_set_in_background = true;
    // Each change while a build may run; only the last one's overlay stays.
    const std::vector<std::vector<q9mod::OrderEntry>> orders = {
        {{"a", true}, {"b", false}, {"c", false}},
        {{"b", true}, {"a", true}, {"c", false}},
        {{"c", true}, {"b", false}, {"a", true}},
    };
    for (const auto& order : orders) {
        app.mod_order.entries = order;
        update_mod_set(app);
        poll_mod_overlay(app);
    }
    if (app.overlay_job) ASSERT_TRUE(poll_until(app, poll_mod_overlay));
    EXPECT_FALSE(app.overlay_job);
    ASSERT_EQ(app.overlay.active.size(), 2u);
    EXPECT_EQ(app.overlay.active[0].id, "c");
    EXPECT_EQ(app.overlay.active[1].id, "a");
    ASSERT_EQ(app.mod_conflicts.size(), 1u);
    EXPECT_EQ(app.mod_conflicts[0].winner, "c");
    stop_jobs(app);
}

TEST(RemovalJobs, TakenByTheirPolls) {
    q9test::TempDir dir;
    App app;
    const fs::path L = dir / "games" / "vantor3";
    const fs::path H = dir / "xdg" / "q9port" / "native";
    app.data_dir = H;
    app.portable.launcher_dir = L;
    app.portable.home_data_dir = H;
    fs::create_directories(H);
    for (int i = 0; i < 50; ++i) {
        q9test::write_bytes(L / ".update-trash" / std::to_string(i % 5) / std::to_string(i), "t");
        q9test::write_bytes(H.parent_path() / "native.moved-1" / std::to_string(i), "o");
    }
    start_startup_cleanup(app, {L, {}, {}, {}});
    ASSERT_TRUE(app.cleanup_job);
    ASSERT_TRUE(poll_until(app, poll_startup_cleanup));
    EXPECT_FALSE(fs::exists(L / ".update-trash"));

    const portable::Record record{H.parent_path() / "native.moved-1", {}, true, false};
    ASSERT_TRUE(portable::write_record(H, record));
    app.portable.record = record;
    start_old_copy_removal(app, record);
    ASSERT_TRUE(poll_until(app, poll_old_copy_removal));
    EXPECT_EQ(app.portable.last_change, verbatim("The copy in " + record.old.string() + " was removed."));
    EXPECT_FALSE(fs::exists(record.old));
    stop_jobs(app);
}

}  // namespace
}  // namespace q9launcher
