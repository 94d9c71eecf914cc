// The main loop while nothing happens: an iteration that wakes from its wait
// with no event and nothing moving draws no frame (and the wait stays as
// long as before), while input, a change behind the frame and every state
// whose picture moves by itself (a text field's blinking cursor, a job's
// progress, the Showroom's turntable, the Controllers page's live view, the
// overlay of a pending start with its countdown) still draw a frame in every
// iteration. The pure rule (frame_moves) is checked case by case first.
//
// The window lies on an X server of the test's own: on the display the
// tests share, another test's window that opens over it or takes the input
// focus sends it events that rightly draw a frame.
#include "app/main_loop.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/events.h"
#include "app/path_field.h"
#include "process_support.h"
#include "tests/common/temp_dir.h"
#include "window_support.h"

namespace q9launcher {
namespace {

struct MovingState {
    const char* name;
    std::function<void(App&)> set;
};

// Each state that moves by itself, set on an App where nothing does.
const std::vector<MovingState>& moving_states() {
    static const std::vector<MovingState> states = {
        {"the Controllers page", [](App& a) { a.page = 4; }},
        {"the Showroom page", [](App& a) { a.page = 9; }},
        {"a pending direct start", [](App& a) { a.auto_start_at = ui_seconds() + 600; }},
        {"a rebinding waiting", [](App& a) { a.rebind.state = q9native::input::FlowState::waiting; }},
        {"a path entry's cursor",
         [](App& a) {
             a.modal_open = true;
             a.modal.text_field = true;
         }},
        {"the own file list", [](App& a) { a.browser_open = true; }},
        {"an update check", [](App& a) { a.update_job = std::make_shared<App::UpdateJob>(); }},
        {"an update install", [](App& a) { a.install_job = std::make_shared<App::InstallJob>(); }},
        {"a DJ voice import", [](App& a) { a.dj_job = std::make_shared<App::DjJob>(); }},
        {"an Xbox texture import", [](App& a) { a.xbox_job = std::make_shared<App::XboxJob>(); }},
        {"a prototype-car import", [](App& a) { a.beta_job = std::make_shared<App::BetaJob>(); }},
        {"a data-folder move", [](App& a) { a.portable.job = std::make_shared<App::PortableJob>(); }},
        {"a controller's held direction",
         [](App& a) {
             a.pad_repeat[1] = Repeat{true, 12.5};
         }},
    };
    return states;
}

TEST(FrameMoves, EachStateThatMovesByItself) {
    {
        App idle;
        EXPECT_FALSE(frame_moves(idle)) << "a fresh App on the Play page";
        // A direction held while the window had no focus waits for its
        // release: it moves nothing, so the window stays idle.
        hold_pad_until_released(idle);
        EXPECT_FALSE(frame_moves(idle));
        // A dialog without a text field shows nothing that moves.
        idle.modal_open = true;
        EXPECT_FALSE(frame_moves(idle));
    }
    for (const MovingState& s : moving_states()) {
        App app;
        s.set(app);
        EXPECT_TRUE(frame_moves(app)) << s.name;
    }
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

class IdleLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        display_ = std::make_unique<q9test::PrivateDisplay>(folder_ / "xvfb");
        ASSERT_FALSE(display_->name().empty()) << display_->error();
        display_->use_here();
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
    }
    App& app() { return win_.app; }

    // Iterates until an iteration draws nothing: the window's own first
    // events (shown, exposed, focus) each draw one. False when none of 40 is
    // quiet.
    bool settle() {
        for (int i = 0; i < 40; ++i) {
            if (!loop_iteration(app())) return true;
        }
        return false;
    }
    int frames_of(int iterations) {
        int frames = 0;
        for (int i = 0; i < iterations; ++i) frames += loop_iteration(app()) ? 1 : 0;
        return frames;
    }

    q9test::TempDir folder_;                           // the server's output
    std::unique_ptr<q9test::PrivateDisplay> display_;  // outlives the window
    q9test::AppWindow win_;
};

TEST_F(IdleLoop, AnIdlePlayPageDrawsNothing) {
    EXPECT_TRUE(loop_iteration(app())) << "the first iteration draws the first frame";
    ASSERT_TRUE(settle());

    // Five idle iterations: no frame, each still waiting its 100 ms, and
    // little processor time over them. The release build's steps cost well
    // under 1 % of a core; this bound leaves room for AddressSanitizer and a
    // busy machine, yet one frame drawn here would cost several times it.
    const auto begun = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_ms();
    EXPECT_EQ(frames_of(5), 0);
    const double cpu_ms = thread_cpu_ms() - cpu;
    const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_GE(wall_ms, 5 * 100 - 5) << "the idle wait is 100 ms";
    EXPECT_LT(cpu_ms, 0.05 * wall_ms) << "processor time of five idle iterations";

    // Input draws a frame; the iteration after it none again.
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.windowID = SDL_GetWindowID(app().window);
    motion.motion.x = 700;
    motion.motion.y = 300;
    ASSERT_TRUE(SDL_PushEvent(&motion));
    EXPECT_TRUE(loop_iteration(app()));
    EXPECT_FALSE(loop_iteration(app()));

    // So does work done behind the frame that asks for one.
    app().redraw = true;
    EXPECT_TRUE(loop_iteration(app()));
    EXPECT_FALSE(loop_iteration(app()));
}

// Every state that moves by itself draws in each iteration; once it is over
// the window is idle again.
TEST_F(IdleLoop, WhatMovesDrawsEveryIteration) {
    struct Case {
        const char* name;
        std::function<void()> start, stop;
    };
    const Case cases[] = {
        {"a path entry's blinking cursor",
         [&] { ask_path(app(), DialogKind::GameFolder, "Game data", "/home/player/games"); },
         [&] { finish_path_entry(app(), false); }},
        {"the Showroom's turntable", [&] { app().page = 9; }, [&] { app().page = 0; }},
        {"the Controllers page's live view", [&] { app().page = 4; }, [&] { app().page = 0; }},
        {"a pending start's countdown",
         [&] {
             app().start_suppressed = true;
             app().auto_start_at = ui_seconds() + 600;
         },
         [&] { app().auto_start_at = 0; }},
    };
    ASSERT_TRUE(settle());
    for (const Case& c : cases) {
        c.start();
        EXPECT_EQ(frames_of(3), 3) << c.name;
        c.stop();
        EXPECT_TRUE(settle()) << c.name;
    }
}

// A job draws its progress in every iteration, and the iteration whose poll
// takes its end draws the outcome before the window goes idle.
TEST_F(IdleLoop, AJobsEndIsDrawn) {
    ASSERT_TRUE(settle());
    auto job = std::make_shared<App::DjJob>();
    app().dj_job = job;
    EXPECT_EQ(frames_of(3), 3);
    {
        std::lock_guard<std::mutex> hold(job->mutex);
        job->done = true;
        job->message = "cancelled";
    }
    EXPECT_TRUE(loop_iteration(app()));
    EXPECT_EQ(app().dj_job, nullptr);
    EXPECT_EQ(app().dj_status, "Import cancelled: nothing was kept.");
    // The outcome's notice may still be opening in the next frames; then the
    // window goes idle.
    EXPECT_TRUE(settle());
}

}  // namespace
}  // namespace q9launcher
