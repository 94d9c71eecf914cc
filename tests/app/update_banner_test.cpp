// The Play page's update banner with the App in-process (a real window, the
// software renderer, texts through the capture): the release's lines, the
// one-click buttons as the install job goes, and "Restart now".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/frame.h"
#include "app/update_jobs.h"
#include "core/version.h"
#include "tests/common/files.h"
#include "tests/common/ssh_fixtures.h"
#include "tests/common/temp_dir.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

class Banner : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        App& a = app();
        a.launcher_dir = tmp_ / "launcher";
        a.own_program = a.launcher_dir / "q9launcher";
        q9test::write_bytes(a.own_program, "#!/bin/sh\n");
        a.page = 0;
        a.update_fetch = true;
        update::Cache& cache = a.config.update;
        cache.last_check = 1700000000;
        cache.release.tag = "v9.9.9";
        cache.release.url = "https://github.com/kelvor/vantor3-native/releases/tag/v9.9.9";
        cache.release.published = "2026-03-01T10:00:00Z";
        cache.release.notes = {"Faster loading", "New cars"};
        saved_ = install_hooks();
    }
    void TearDown() override {
        set_install_hooks(saved_);
        if (app().install_thread.joinable()) app().install_thread.join();
    }
    App& app() { return win_.app; }
    void frame() {
        win_.capture();
        draw_frame(app());
        win_.read_back();
    }
    // The widget of the last frame whose description (without its marker)
    // begins with `start`.
    const Widget* described(const std::string& start) const {
        for (const Widget& w : win_.app.widgets) {
            const std::string d =
                !w.description.empty() && w.description[0] == '\x01' ? w.description.substr(1) : w.description;
            if (d.rfind(start, 0) == 0) return &w;
        }
        return nullptr;
    }
    // One-click offered: a key of the test's own.
    void offer_one_click() {
        static q9test::TempDir keys;
        static const q9test::SshKey key = q9test::make_ssh_key(keys.path(), "k", "ed25519");
        InstallHooks hooks = builtin_install_hooks();
        hooks.key_line = key.line;
        set_install_hooks(hooks);
    }

    q9test::TempDir tmp_;
    q9test::AppWindow win_;
    InstallHooks saved_;
};

TEST_F(Banner, ReleaseLinesAndDownloadWithoutOneClick) {
    set_install_hooks({});  // no key in this build
    frame();
    EXPECT_TRUE(win_.drew("Update available: v9.9.9")) << ::testing::PrintToString(win_.captured());
    EXPECT_TRUE(win_.drew("Released 2026-03-01  \u00b7  Faster loading  \u00b7  New cars"))
        << ::testing::PrintToString(win_.captured());
    EXPECT_TRUE(win_.drew("Download"));
    EXPECT_FALSE(win_.drew("Install update"));
    EXPECT_FALSE(win_.drew("Release page"));
    EXPECT_TRUE(
        described("Opens the release's page (https://github.com/kelvor/vantor3-native/releases/tag/v9.9.9) in your "
                  "browser, to download the new version there. The launcher installs nothing itself."));
    win_.save_png("update_banner_download.png");

    // Notes without a date: the first note leads, without a separator; with
    // neither, the plain sentence.
    app().config.update.release.published.clear();
    frame();
    EXPECT_TRUE(win_.drew("Faster loading  \u00b7  New cars"));
    app().config.update.release.notes.clear();
    frame();
    EXPECT_TRUE(win_.drew("A newer version of the port is out."));

    // A self-check run never offers one-click, a key or not.
    offer_one_click();
    app().update_fetch = false;
    frame();
    EXPECT_TRUE(win_.drew("Download"));
    EXPECT_FALSE(win_.drew("Install update"));
}

TEST_F(Banner, OneClickButtonsFollowTheJob) {
    offer_one_click();
    frame();
    EXPECT_TRUE(win_.drew("Install update"));
    EXPECT_TRUE(win_.drew("Release page"));
    const Widget* install = described("Downloads the new version, checks");
    ASSERT_TRUE(install);
    EXPECT_LE(install->rect.w, 0.3f * 940 + 0.5f);  // the page is 1280 - 340 wide
    EXPECT_TRUE(
        described("Opens the release's page (https://github.com/kelvor/vantor3-native/releases/tag/v9.9.9) "
                  "in your browser."));
    // A failed attempt's note under the banner, in the warning colour.
    app().install_note = "Update not installed: this is already the latest version.";
    frame();
    EXPECT_TRUE(win_.drew(app().install_note));
    win_.save_png("update_banner_install.png");

    // A running job: "Cancel" and the step's text; once cancelled or
    // installing, "Installing..." and disabled.
    auto job = std::make_shared<App::InstallJob>();
    app().install_job = job;
    job->step = 2;
    frame();
    EXPECT_TRUE(win_.drew("Cancel"));
    const Widget* cancel = described("Stops the download.");
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(win_.drew("Downloading the update..."));
    EXPECT_FALSE(win_.drew(app().install_note));
    cancel->on_press();
    EXPECT_TRUE(job->cancel.load());
    frame();
    EXPECT_TRUE(win_.drew("Installing..."));
    EXPECT_FALSE(win_.drew("Cancel"));
    job->cancel = false;
    job->step = 5;
    frame();
    EXPECT_FALSE(win_.drew("Cancel"));
    EXPECT_TRUE(win_.drew("Installing..."));
    // Disabled: pressing it asks nothing.
    ASSERT_TRUE(described("Stops the download."));
    if (described("Stops the download.")->on_press) described("Stops the download.")->on_press();
    EXPECT_FALSE(job->cancel.load());
    app().install_job.reset();

    // Installed: "Restart now" with the note.
    app().update_installed = true;
    app().install_note = "Update v9.9.9 installed.";
    frame();
    EXPECT_TRUE(win_.drew("Restart now"));
    EXPECT_TRUE(described("Starts the new version of the launcher."));
    EXPECT_FALSE(win_.drew("Install update"));
    EXPECT_TRUE(win_.drew(app().install_note));

    // Not newer any more: the title header is back.
    app().config.update.release.tag = "v0.0.1";
    frame();
    EXPECT_FALSE(win_.drew("Restart now"));
}

TEST_F(Banner, RestartStartsTheLauncherAndQuits) {
    q9test::write_bytes(app().own_program, "#!/bin/sh\ntouch restarted\n");
    fs::permissions(app().own_program, fs::perms::owner_all);
    restart_launcher(app());
    EXPECT_TRUE(app().quit);
    for (int i = 0; i < 3000 && !fs::exists(app().launcher_dir / "restarted"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(app().launcher_dir / "restarted"));

    app().quit = false;
    app().own_program = app().launcher_dir / "missing";
    restart_launcher(app());
    EXPECT_FALSE(app().quit);
    EXPECT_EQ(app().install_note.rfind("Could not restart the launcher (cannot start ", 0), 0u) << app().install_note;
    EXPECT_NE(app().install_note.find("): close it and start it again."), std::string::npos);
}

}  // namespace
}  // namespace q9launcher
