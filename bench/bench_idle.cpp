// What the launcher costs while nobody touches it: the main loop runs on the
// real App (started in-process as a player starts it, bench_launcher.h, on
// SDL's software renderer) for 10 s in each state where the screen only looks live, and the
// tool prints the frames drawn and the processor time of the main thread
// and of the whole process, in % of a core. The target is at most 1 % of a
// core in every state. SDL virtual controllers stand in for real ones (a
// thread of the tool's own moves the one lying still; its time is not
// counted). The
// game data holds the showroom benchmarks' car, drawn on Mesa's lavapipe.
// Q9_IDLE_SECONDS=<s> changes the 10 s; Q9_IDLE_STATE=<start of a state's
// name> measures only those states, for a profiler's run.
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/file_browser_dialog.h"
#include "app/main_loop.h"
#include "app/path_field.h"
#include "bench/bench_gpu_support.h"
#include "bench/bench_launcher.h"
#include "bench/bench_showroom_car.h"
#include "core/paths.h"
#include "tests/common/virtual_pad.h"

namespace {

using namespace q9launcher;
using Clock = std::chrono::steady_clock;

struct State {
    const char* name;
    std::function<void()> start, stop;
};

// A DualSense lying still: its sensors report with a little noise, and a
// resting stick jitters by one step now and then. This SDL's virtual
// joystick holds one queued reading only, so the thread reads each
// (SDL_UpdateJoysticks, in VirtualPad) at the pace the launcher's own reads
// of resting controllers have, every 50 ms (a real pad's 250 readings a
// second come in batches of a dozen, one wake of the loop each). The
// thread's processor time is kept apart, for the figures leave it out.
class StillPadHands {
public:
    void start(q9test::VirtualPad& pad) {
        stop_ = false;
        thread_ = std::thread([this, &pad] {
            uint64_t t = 1'000'000'000;
            for (int i = 0; !stop_; ++i) {
                const float noise = static_cast<float>((i * 7919) % 13 - 6) * 0.0002f;
                t += 50'000'000;
                pad.send_sensor(SDL_SENSOR_GYRO, noise, -noise, noise / 2, t);
                pad.send_sensor(SDL_SENSOR_ACCEL, noise, 9.81f + noise, -noise, t);
                if (i % 8 == 0) pad.set_axis_raw_unread(SDL_GAMEPAD_AXIS_LEFTX, static_cast<int16_t>((i / 8) % 2));
                cpu_ms_ = q9bench::thread_cpu_ms();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The thread's processor time so far (its own clock, at its last step).
    double cpu_ms() const { return cpu_ms_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> cpu_ms_{0};
    std::thread thread_;
};

}  // namespace

int main() {
    const char* seconds_text = std::getenv("Q9_IDLE_SECONDS");
    const double seconds = seconds_text && *seconds_text ? std::atof(seconds_text) : 10.0;
    q9bench::choose_lavapipe();
    q9bench::BenchFolder folder;
    if (!folder.make([](const std::filesystem::path& data, std::string&) {
            q9bench::write_showroom_game(data.parent_path() / "game");
        })) {
        std::fprintf(stderr, "bench_idle: no folder for the launcher\n");
        return 2;
    }
    q9bench::BenchLauncher l(folder);
    if (!l.start_sdl() || !l.start_up()) {
        std::fprintf(stderr, "bench_idle: the launcher did not start: %s\n", SDL_GetError());
        return 2;
    }
    App& app = l.app;
    q9test::VirtualPad pad;
    // A controller of the model attached, on the page.
    const auto with_pad = [&](q9test::PadModel model, int page) {
        return State{nullptr,
                     [&, model, page] {
                         if (pad.attach(model) == 0) {
                             std::fprintf(stderr, "bench_idle: no virtual controller: %s\n", SDL_GetError());
                         }
                         app.page = page;
                     },
                     [&] {
                         app.page = 0;
                         pad.detach();
                     }};
    };
    const auto named = [](const char* name, State s) {
        s.name = name;
        return s;
    };
    StillPadHands hands;
    const State states[] = {
        {"the Play page", [&] { app.page = 0; }, [] {}},
        {"the Controllers page, no controller", [&] { app.page = 4; }, [&] { app.page = 0; }},
        named("the Controllers page, a DualSense untouched", with_pad(q9test::PadModel::dualsense, 4)),
        named("the Controllers page, an Xbox pad untouched", with_pad(q9test::PadModel::xbox, 4)),
        named("the Play page, an Xbox pad untouched", with_pad(q9test::PadModel::xbox, 0)),
        // With the gyro pick-up following it, its readings reach the App.
        {"the Controllers page, a DualSense lying still",
         [&] {
             app.controls.players[0].gyro.mode = q9native::input::GyroMode::mix;
             with_pad(q9test::PadModel::dualsense, 4).start();
             hands.start(pad);
         },
         [&] {
             hands.stop();
             app.controls.players[0].gyro.mode = q9native::input::GyroMode::off;
             app.page = 0;
             pad.detach();
         }},
        {"the own file list", [&] { file_browser(app, DialogKind::GameFolder, utf8_of(folder.data()), ""); },
         [&] { close_file_browser(app); }},
        {"the path entry on the Game Data page (its caret blinks)",
         [&] {
             app.page = 1;
             app.pad_mode = false;  // else the dialog opens with the on-screen keyboard
             ask_path(app, DialogKind::GameFolder, "Game data", utf8_of(folder.root));
         },
         [&] {
             finish_path_entry(app, false);
             app.page = 0;
         }},
        // Until its picture is on screen, then the car standing still.
        {"the Showroom, the car still",
         [&] {
             app.turntable.auto_turn = false;
             app.page = 9;
             for (const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
                  !(app.view && app.view_texture && app.view_picture_serial == app.view_serial && !app.view->busy()) &&
                  Clock::now() < until;)
                 loop_iteration(app);
         },
         [&] { app.page = 0; }},
        {"the on-screen keyboard",
         [&] {
             ask_path(app, DialogKind::GameFolder, "Game data", utf8_of(folder.root));
             open_osk(app);
         },
         [&] { finish_path_entry(app, false); }},
    };
    std::printf("%-48s %8s %10s %10s   (%.0f s each)\n", "state", "frames", "main %", "process %", seconds);
    const char* only = std::getenv("Q9_IDLE_STATE");
    for (const State& s : states) {
        if (only && std::string(s.name).rfind(only, 0) != 0) continue;
        s.start();
        app.redraw = true;  // as the input that brought the state about would
        // Until an iteration draws nothing, or two seconds.
        for (const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
             loop_iteration(app) && Clock::now() < until;) {
        }
        int frames = 0;
        const double cpu0 = q9bench::thread_cpu_ms();
        const double all0 = q9bench::process_cpu_ms() - hands.cpu_ms();
        const Clock::time_point t0 = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) frames += loop_iteration(app);
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double cpu = q9bench::thread_cpu_ms() - cpu0;
        const double all = q9bench::process_cpu_ms() - hands.cpu_ms() - all0;
        std::printf("%-48s %8d %9.2f%% %9.2f%%\n", s.name, frames, 100 * cpu / wall, 100 * all / wall);
        std::fflush(stdout);
        s.stop();
        for (int i = 0; i < 40 && loop_iteration(app); ++i) {
        }
    }
    return 0;
}
