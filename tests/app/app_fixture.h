// A fixture's App in a 1280 x 720 window with SDL's software renderer, on the
// display the tests share or, for fixtures that type keys or use the
// clipboard, on a private X server of its own.
#pragma once

#include <SDL3/SDL_events.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "process_support.h"
#include "tests/common/temp_dir.h"
#include "window_support.h"

namespace q9test {

class AppFixture : public ::testing::Test {
protected:
    // Skips without a display; otherwise starts the private server where the
    // fixture asks for one, opens the window, makes the data folder, drops
    // the events of the opening and marks the App as a test run. A SetUp that
    // calls it returns when it skipped or failed.
    void open_window() {
        if (!have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        if (own_display_) {
            own_ = std::make_unique<PrivateDisplay>(own_folder_ / "xvfb");
            ASSERT_FALSE(own_->name().empty()) << own_->error();
            own_->use_here();
        }
        ASSERT_TRUE(win.open(1280, 720, &why)) << why;
        std::filesystem::create_directories(app().data_dir);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {}
        app().check_run = true;
    }
    bool opened() const { return !IsSkipped() && !HasFatalFailure(); }
    q9launcher::App& app() { return win.app; }

    bool own_display_ = false;             // set by a fixture that types keys or uses the clipboard
    TempDir own_folder_;                   // the private server's output
    std::unique_ptr<PrivateDisplay> own_;  // outlives the window
    AppWindow win;
};

}  // namespace q9test
