// The main loop while nothing happens: an iteration that wakes from its wait
// with no event and nothing moving draws no frame (and the wait stays as
// long as before), also where the screen only looks live (the Controllers
// page with or without a controller, the own file list, a text field between
// its caret's blinks, the on-screen keyboard), while input, a change behind
// the frame and every state whose picture moves by itself (a job's progress,
// the overlay of a pending start with its countdown, the Controllers page's
// keyboard ramps, button-test exit ring and trigger test) still draw a frame in every iteration, a controller's
// change draws its frame, and a caret draws the frame of each blink. The pure
// rule (frame_moves) is checked case by case first. The Showroom's still
// and turning car: showroom_page_test.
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
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/events.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/path_field.h"
#include "core/paths.h"
#include "process_support.h"
#include "tests/common/temp_dir.h"
#include "tests/common/virtual_pad.h"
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
        {"the Controllers page's keyboard ramp",
         [](App& a) {
             a.page = 4;
             a.key_pad_moving = true;
         }},
        {"the button test's exit ring",
         [](App& a) {
             a.page = 4;
             a.button_test = true;
             a.button_test_exit_since = 1;
         }},
        {"the trigger test",
         [](App& a) {
             a.page = 4;
             a.trigger_test.pad = 7;
         }},
        {"the on-screen keyboard's held delete", [](App& a) { a.osk_delete_repeat = Repeat{true, 12.5}; }},
        {"a pending direct start", [](App& a) { a.auto_start_at = ui_seconds() + 600; }},
        {"a rebinding waiting", [](App& a) { a.rebind.state = q9native::input::FlowState::waiting; }},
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
        // A dialog shows nothing that moves in every frame: a text field's
        // caret asks for the frames of its blinks.
        idle.modal_open = true;
        EXPECT_FALSE(frame_moves(idle));
        idle.modal.text_field = true;
        EXPECT_FALSE(frame_moves(idle)) << "a text field";
        idle.modal_open = false;
        idle.browser_open = true;
        EXPECT_FALSE(frame_moves(idle)) << "the own file list";
        idle.browser_open = false;
        // Nor does the Controllers page by itself: a controller's change is
        // an event; outside that page the keyboard's ramps show nowhere.
        idle.page = 4;
        EXPECT_FALSE(frame_moves(idle)) << "the Controllers page";
        idle.button_test = true;
        EXPECT_FALSE(frame_moves(idle)) << "the button test, East not held";
        // The Showroom's turning car asks for its own frames
        // (showroom_page_test).
        idle.page = 9;
        EXPECT_FALSE(frame_moves(idle)) << "the Showroom page";
        idle.page = 0;
        idle.key_pad_moving = true;
        EXPECT_FALSE(frame_moves(idle)) << "the keyboard's ramps on the Play page";
    }
    for (const MovingState& s : moving_states()) {
        App app;
        s.set(app);
        EXPECT_TRUE(frame_moves(app)) << s.name;
    }
}

// A state of the window the test begins and ends.
struct StartStop {
    const char* name;
    std::function<void()> start, stop;
};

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
        // As the launcher starts SDL: the loop reads the controllers itself.
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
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
    // The frames drawn by iterations until `seconds` of wall time passed.
    int frames_over(double seconds) {
        int frames = 0;
        const auto begun = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count() < seconds) {
            frames += loop_iteration(app()) ? 1 : 0;
        }
        return frames;
    }
    void push_key(SDL_EventType type, SDL_Scancode scancode, SDL_Keycode key) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(app().window);
        e.key.scancode = scancode;
        e.key.key = key;
        e.key.down = type == SDL_EVENT_KEY_DOWN;
        ASSERT_TRUE(SDL_PushEvent(&e));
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
    const StartStop cases[] = {
        {"the Controllers page's keyboard ramp",
         [&] {
             app().page = 4;
             push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_A, SDLK_A);
         },
         [&] {
             push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_A, SDLK_A);
             app().page = 0;
         }},
        {"the button test's exit ring",
         [&] {
             app().page = 4;
             app().button_test = true;
             app().button_test_exit_since = ui_seconds() + 600;
         },
         [&] {
             app().button_test = false;
             app().button_test_exit_since = -1;
             app().page = 0;
         }},
        {"the trigger test",
         [&] {
             app().page = 4;
             app().trigger_test.pad = 7;
             app().trigger_test.ends_at = ui_seconds() + 600;
         },
         [&] {
             app().trigger_test.ends_at = 0;
             app().page = 0;
         }},
        {"a pending start's countdown",
         [&] {
             app().start_suppressed = true;
             app().auto_start_at = ui_seconds() + 600;
         },
         [&] { app().auto_start_at = 0; }},
    };
    ASSERT_TRUE(settle());
    for (const StartStop& c : cases) {
        c.start();
        EXPECT_EQ(frames_of(3), 3) << c.name;
        c.stop();
        EXPECT_TRUE(settle()) << c.name;
    }
}

double frozen_now = 1000.25;
double frozen_clock() { return frozen_now; }

// Where the screen only looks live, an idle window draws nothing and costs
// little processor time, as on the Play page.
TEST_F(IdleLoop, PagesThatLookLiveDrawNothing) {
    q9test::VirtualPad pad;
    const StartStop cases[] = {
        {"the Controllers page, no controller", [&] { app().page = 4; }, [&] { app().page = 0; }},
        {"the Controllers page, a controller attached and untouched",
         [&] {
             ASSERT_NE(pad.attach(q9test::PadModel::dualsense), 0u) << SDL_GetError();
             app().page = 4;
         },
         [&] {
             app().page = 0;
             pad.detach();
         }},
        {"the Controllers page's bindings",
         [&] {
             app().page = 4;
             app().pads_tab = 1;
         },
         [&] {
             app().pads_tab = 0;
             app().page = 0;
         }},
        {"the own file list", [&] { file_browser(app(), DialogKind::GameFolder, utf8_of(folder_.path()), ""); },
         [&] { close_file_browser(app()); }},
        {"the on-screen keyboard",
         [&] {
             ask_path(app(), DialogKind::GameFolder, "Game data", "/home/player/games");
             open_osk(app());
         },
         [&] { finish_path_entry(app(), false); }},
        {"a text field between two blinks of its caret",
         [&] {
             app().clock = frozen_clock;
             ask_path(app(), DialogKind::GameFolder, "Game data", "/home/player/games");
         },
         [&] {
             finish_path_entry(app(), false);
             app().clock = nullptr;
         }},
    };
    ASSERT_TRUE(settle());
    for (const StartStop& c : cases) {
        c.start();
        ASSERT_TRUE(settle()) << c.name;
        const auto begun = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_ms();
        EXPECT_EQ(frames_of(10), 0) << c.name;
        const double cpu_ms = thread_cpu_ms() - cpu;
        const double wall_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
        EXPECT_LT(cpu_ms, 0.05 * wall_ms) << "processor time of ten idle iterations: " << c.name;
        c.stop();
        EXPECT_TRUE(settle()) << c.name;
    }
}

// A text field's caret draws one frame at each of its blinks, twice a
// second, and none between them.
TEST_F(IdleLoop, ACaretDrawsItsBlinksOnly) {
    app().clock = frozen_clock;
    frozen_now = 1000.25;
    ask_path(app(), DialogKind::GameFolder, "Game data", "/home/player/games");
    ASSERT_TRUE(settle());
    EXPECT_EQ(frames_of(3), 0) << "the clock stands still";
    frozen_now = 1000.5;
    EXPECT_TRUE(loop_iteration(app())) << "the caret goes out";
    EXPECT_FALSE(loop_iteration(app()));
    frozen_now = 1000.99;
    EXPECT_EQ(frames_of(3), 0) << "within the same half second";
    frozen_now = 1001.0;
    EXPECT_TRUE(loop_iteration(app())) << "the caret comes back";
    EXPECT_FALSE(loop_iteration(app()));

    // On the real clock, over a second and a bit: two or three blinks (one
    // iteration may take long enough on a busy machine to see two as one),
    // where every iteration drew before.
    app().clock = nullptr;
    app().redraw = true;  // the caret asks again on this clock
    ASSERT_TRUE(settle());
    const int frames = frames_over(1.1);
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 3);
    finish_path_entry(app(), false);
}

// A blink alone draws the field over the frame kept from the last one: the
// very picture a whole frame at that time draws, caret gone or back.
TEST_F(IdleLoop, ABlinkDrawsTheWholeFramesPicture) {
    const auto picture = [&] {
        win_.read_back();
        std::vector<uint32_t> px;
        for (int y = 0; y < win_.height(); ++y) {
            for (int x = 0; x < win_.width(); ++x) px.push_back(win_.rgb(x, y));
        }
        return px;
    };
    app().clock = frozen_clock;
    frozen_now = 1000.25;
    EXPECT_FALSE(draw_blink(app())) << "no text field";
    ask_path(app(), DialogKind::GameFolder, "Game data", "/home/player/games");
    draw_frame(app());
    const std::vector<uint32_t> on = picture();
    for (const double t : {1000.6, 1001.1}) {
        frozen_now = t;
        ASSERT_TRUE(draw_blink(app())) << t;
        const std::vector<uint32_t> blink = picture();
        draw_frame(app());
        EXPECT_TRUE(blink == picture()) << "the blink at " << t << " draws what a whole frame draws";
        EXPECT_EQ(blink == on, t > 1001) << t;
    }
    // With the on-screen keyboard the caret stays: nothing blinks.
    open_osk(app());
    draw_frame(app());
    EXPECT_FALSE(draw_blink(app()));
    finish_path_entry(app(), false);
    app().clock = nullptr;
}

// A controller's change on the Controllers page draws the frame that shows
// it; the page is idle again after it.
TEST_F(IdleLoop, AControllersChangeIsDrawn) {
    q9test::VirtualPad pad;
    ASSERT_NE(pad.attach(q9test::PadModel::xbox), 0u) << SDL_GetError();
    app().page = 4;
    ASSERT_TRUE(settle());
    ASSERT_EQ(app().gamepads.size(), 1u);
    // Below the push that navigates: the live view alone shows it.
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 0.4f);
    EXPECT_TRUE(loop_iteration(app())) << "the stick moved";
    EXPECT_TRUE(settle());
    pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0.5f);
    EXPECT_TRUE(loop_iteration(app())) << "the trigger moved";
    EXPECT_TRUE(settle());
    EXPECT_EQ(frames_of(5), 0);
    app().page = 0;
    pad.detach();
    EXPECT_TRUE(settle());
}

// A controller's changes that a frame would not show draw nothing: a
// resting stick's jitter within the byte of the game's report, and a still
// DualSense's sensor readings that leave the live view's gyro reading as it
// is written. A push of the stick and a turn of the pad are drawn.
TEST_F(IdleLoop, AStillControllersNoiseDrawsNothing) {
    q9test::VirtualPad pad;
    ASSERT_NE(pad.attach(q9test::PadModel::dualsense), 0u) << SDL_GetError();
    app().controls.players[0].gyro.mode = q9native::input::GyroMode::mix;
    app().page = 4;
    ASSERT_TRUE(settle());
    ASSERT_NE(app().gyro.pad, 0u) << "the gyro pick-up follows the DualSense";

    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 0.4f);
    EXPECT_TRUE(loop_iteration(app())) << "the stick pushed";
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
    EXPECT_TRUE(loop_iteration(app())) << "the stick back";
    ASSERT_TRUE(settle());
    for (const float x : {1.0f, 2.0f, 0.0f, 1.0f, 0.0f}) {
        pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, x / 32767);
        EXPECT_FALSE(loop_iteration(app())) << "the stick's jitter of " << x;
    }

    uint64_t t = 1'000'000'000;
    pad.send_sensor(SDL_SENSOR_GYRO, 0, 0, 0, t);
    pad.send_sensor(SDL_SENSOR_ACCEL, 0, 9.81f, 0, t);
    EXPECT_TRUE(loop_iteration(app())) << "the first readings: the block's note that none came goes";
    ASSERT_TRUE(settle());
    for (int i = 0; i < 5; ++i) {
        t += 4'000'000;
        pad.send_sensor(SDL_SENSOR_GYRO, 0.0002f, -0.0001f, 0.0001f, t);
        pad.send_sensor(SDL_SENSOR_ACCEL, 0.001f, 9.81f, -0.001f, t);
        EXPECT_FALSE(loop_iteration(app())) << "the sensors' noise, reading " << i << ": " << app().gyro_shown;
    }
    for (int i = 0; i < 25; ++i) {
        t += 4'000'000;
        pad.send_sensor(SDL_SENSOR_GYRO, 3, 3, 3, t);
    }
    EXPECT_TRUE(loop_iteration(app())) << "the pad turned";

    app().controls.players[0].gyro.mode = q9native::input::GyroMode::off;
    app().page = 0;
    pad.detach();
    EXPECT_TRUE(settle());
}

// An untouched controller keeps the loop's wait as long as without one, and
// a change that nothing read yet ends the wait: the pad reader reads the
// controllers while the loop waits.
TEST_F(IdleLoop, AnUntouchedControllerWaitsAsLongAsNone) {
    const auto ms_since = [](std::chrono::steady_clock::time_point begun) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    };
    q9test::VirtualPad pad;
    ASSERT_NE(pad.attach(q9test::PadModel::xbox), 0u) << SDL_GetError();
    app().page = 4;
    ASSERT_TRUE(settle());
    ASSERT_EQ(app().gamepads.size(), 1u);
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(frames_of(3), 0);
    EXPECT_GE(ms_since(begun), 3 * 100 - 5) << "the idle wait is 100 ms with a controller open";

    // Pressed 10 ms into the wait, as a real controller is: SDL sees it at
    // the next read.
    begun = std::chrono::steady_clock::now();
    std::thread hands([&pad] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pad.set_button_unread(SDL_GAMEPAD_BUTTON_MISC1, true);
    });
    const bool drew = loop_iteration(app());
    const double waited = ms_since(begun);
    hands.join();
    EXPECT_TRUE(drew) << "the press is drawn";
    EXPECT_LT(waited, 90) << "the reader's read ended the wait, not its 100 ms";
    EXPECT_TRUE(SDL_GetGamepadButton(app().gamepads[0], SDL_GAMEPAD_BUTTON_MISC1));

    pad.set_button(SDL_GAMEPAD_BUTTON_MISC1, false);
    EXPECT_TRUE(settle());
    app().page = 0;
    pad.detach();
    EXPECT_TRUE(settle());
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
