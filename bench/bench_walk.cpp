// What the self-check's UI walk costs beside the frames it draws: walk_checks
// in-process on a started launcher (synthetic game data: a stand-in program
// and the disc's folders, a fresh data folder, the virtual controller), then
// as many draw_frame calls of the Settings page as the walk drew, in the same
// run. The walk draws every frame it judges, so its cost is its frames' plus
// the event handling, the moves and the fixtures: the target is within 1.3x
// the Settings page's frames. Neither presents: the software renderer
// rasterises the queued frames at a flush every kWalkFlushFrames frames, as
// the walk does, and at the flush that ends each timing. The launcher starts
// as the self-check's run does (a hidden window, SDL's software renderer).
// Prints the walk's frame count and each part's frames and time; the counters
// are the walk's ms (walk_ms), the frames' ms (frames_ms) and their ratio.
// Needs a display (Xvfb) for the window.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/frame.h"
#include "app/refresh.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "core/config.h"
#include "core/fnv1a.h"
#include "save/user_data.h"
#include "selfcheck/walk.h"
#include "ui/text.h"

namespace {

namespace fs = std::filesystem;
using namespace q9launcher;
using Clock = std::chrono::steady_clock;

constexpr int kSettingsPage = 3;

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

struct Launcher {
    fs::path root;
    App app;
    std::unique_ptr<Text> text;
    bool started = false;
    SDL_JoystickID pad = 0;

    bool start() {
        char tmpl[] = "/tmp/q9walkbench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        root = tmpl;
        const fs::path game = root / "game";
        const std::string program = "a stand-in for the game program of the walk's benchmark";
        write(game / "SLUS_582.91", program);
        write(game / "SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_582.91;1\n");
        for (const char* d : {"DATA", "TRACKS", "PVEH", "SOUND"}) write(game / d / "FILE.BIN", "x");
        const fs::path data = root / "data";
        write(data / "launcher.ini", "game_dir = " + game.string() + "\nupdate_check = false\n");
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        ::setenv("Q9LAUNCHER_UPDATE_FILE", (root / "no-update-answer.json").c_str(), 1);
        const q9native::save::SandboxData sandbox = q9native::save::use_host_data_in_sandbox();
        const ParsedCommandLine parsed = parse_command_line(
            {"--pref", data.string(), "--size", "1280x720", "--screenshot", (root / "shots").string()}, false);
        if (!start_sdl()) return false;
        started = true;
        set_app_instance(&app);
        const uint64_t digest = fnv1a64(program.data(), program.size());
        app.program_test = {program.size(), digest, digest};
        // As the self-check starts it: a hidden window on SDL's software renderer.
        return start_up(app, parsed.options, sandbox, text) == kGoOn;
    }
    ~Launcher() {
        if (pad) SDL_DetachVirtualJoystick(pad);
        const Clock::time_point t = Clock::now();
        if (started) shut_down(app, text);
        std::printf("the launcher shut down in %.0f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void BM_WalkBesideSettingsFrames(benchmark::State& state) {
    const Clock::time_point begun = Clock::now();
    Launcher l;
    const bool up = l.start();
    std::printf("the launcher started in %.0f ms\n", ms_since(begun));
    if (!up) {
        state.SkipWithError((std::string("the launcher did not start: ") + SDL_GetError()).c_str());
        return;
    }
    // Warm the glyph atlases and caches once, as the walk finds them in a run.
    set_page(l.app, kSettingsPage);
    for (int i = 0; i < 3; ++i) draw_frame(l.app);
    SDL_FlushRenderer(l.app.renderer);
    double walk_total = 0, frames_total = 0, draw_total = 0;
    long frames = 0;
    int failures = 0;
    for (auto _ : state) {
        selfcheck::WalkStats stats;
        Clock::time_point t = Clock::now();
        failures = selfcheck::walk_checks(l.app, l.pad, &stats);
        SDL_FlushRenderer(l.app.renderer);
        const double walk_ms = ms_since(t);
        frames = stats.frames;
        std::printf("walk: %ld frames in %.0f ms, %.0f ms of them drawing\n", stats.frames, walk_ms, stats.draw_ms);
        for (const selfcheck::WalkPart& part : stats.parts) {
            std::printf("  %-40s %5ld frames %8.1f ms (%.2f ms a frame)\n", part.name.c_str(), part.frames, part.ms,
                        part.frames ? part.ms / double(part.frames) : 0.0);
        }

        set_page(l.app, kSettingsPage);
        l.app.page_focus = true;
        t = Clock::now();
        for (long i = 1; i <= stats.frames; ++i) {
            draw_frame(l.app);
            if (i % selfcheck::kWalkFlushFrames == 0) SDL_FlushRenderer(l.app.renderer);
        }
        SDL_FlushRenderer(l.app.renderer);
        const double frames_ms = ms_since(t);
        std::printf("Settings page: %ld frames in %.0f ms\n", stats.frames, frames_ms);
        std::fflush(stdout);
        walk_total += walk_ms;
        draw_total += stats.draw_ms;
        frames_total += frames_ms;
        state.SetIterationTime(walk_ms / 1000);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["walk_ms"] = walk_total / n;
    state.counters["frames_ms"] = frames_total / n;
    state.counters["walk_draw_ms"] = draw_total / n;
    state.counters["ratio"] = walk_total / frames_total;
    state.counters["frames"] = static_cast<double>(frames);
    std::printf("the benchmark body ends after %.0f ms\n", ms_since(begun));
    state.SetLabel(failures == 0 ? "walk passed" : std::to_string(failures) + " failed parts");
}
BENCHMARK(BM_WalkBesideSettingsFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
