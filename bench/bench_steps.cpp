// The longest step of the main thread on the road a player takes, with the
// data a player has after a year: 500 mods, 1,000 replays, an HD pack of
// 100,000 textures and a music folder of 10,000 songs. The launcher starts
// in-process as a player starts it (bench_launcher.h, SDL's software
// renderer); then
// start_up, the first loop iterations, entering every page with the frames
// after it, and opening each kind of dialog are each one step, timed on the
// main thread. Every iteration is given an event, so that its wait ends at
// once, and the present does not wait for the display's refresh (VSync off),
// so that the step is its work alone.
//
// A step is timed three ways: its wall time, its wall time less the time the
// thread stood ready while another thread had its processor (the kernel's
// run-queue wait, /proc/thread-self/schedstat; the wall time itself where
// that is not kept), and the thread's processor time. The budget is one
// frame, 16 ms, of the second: what the step takes on a machine of its own,
// page faults, reads and waits for other threads included, while the
// machine's load, which only delays the thread, is left out. Prints one line
// a step and exits 1 when any step is over the budget in every run (two; a
// step over it in one run only was delayed by something else), naming them.
// SDL_Init is timed and shown but not judged: it runs before there is a
// window, inside SDL (the X server's connection and its libraries).
//
// The fixtures are made once a run, cheaply: the textures and the songs are
// hard links of one file each, the replays of one replay.
// Q9_STEPS_BUDGET_MS=<ms> changes the budget (16), Q9_STEPS_RUNS=<n> the
// number of runs (2).
#include <SDL3/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/file_browser.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "app/modal.h"
#include "app/path_field.h"
#include "app/refresh.h"
#include "bench/bench_gpu_support.h"
#include "bench/bench_launcher.h"
#include "bench/bench_showroom_car.h"
#include "core/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace q9launcher;
using Clock = std::chrono::steady_clock;

constexpr int kMods = 500;
constexpr int kReplays = 1000;
constexpr int kTextureFolders = 100;
constexpr int kTexturesPerFolder = 1000;
constexpr int kAlbums = 100;
constexpr int kSongsPerAlbum = 100;

// Nanoseconds this thread has stood ready to run, or -1 when not kept.
int64_t run_queue_wait_ns() {
    std::ifstream in("/proc/thread-self/schedstat");
    int64_t run = 0, wait = -1;
    if (!(in >> run >> wait)) return -1;
    return wait;
}

struct Step {
    std::string name;
    double wall_ms = 0;
    double own_ms = 0;  // wall less the run-queue wait
    double cpu_ms = 0;
};

struct Walk {
    std::vector<Step> steps;

    // Times the step; its line is printed unless it is one of many alike
    // (`quiet`) and short.
    void time(const std::string& name, const std::function<void()>& step, bool quiet = false) {
        const int64_t wait0 = run_queue_wait_ns();
        const double cpu0 = q9bench::thread_cpu_ms();
        const Clock::time_point t0 = Clock::now();
        step();
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double cpu = q9bench::thread_cpu_ms() - cpu0;
        const int64_t wait1 = run_queue_wait_ns();
        const double waited = wait0 >= 0 && wait1 >= wait0 ? static_cast<double>(wait1 - wait0) / 1e6 : 0;
        steps.push_back(Step{name, wall, std::max(wall - waited, cpu), cpu});
        if (quiet && steps.back().own_ms < 4) return;
        std::printf("%-52s %8.1f ms  (wall %8.1f, cpu %8.1f)\n", name.c_str(), steps.back().own_ms, wall, cpu);
        std::fflush(stdout);
    }
};

// One iteration of the main loop, given an event so that its wait ends at once.
void iteration(App& app) {
    SDL_Event e{};
    e.type = SDL_EVENT_USER;
    SDL_PushEvent(&e);
    loop_iteration(app);
}

void make_replay(const fs::path& out) {
    const std::string command = "python3 '" + std::string(Q9_SOURCE_DIR) + "/tests/save/make_replay.py' one '" +
                                out.string() + "' --frames 600";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "bench_steps: make_replay.py failed\n");
}

void link_copies(const fs::path& one, const fs::path& folder, int count, const char* pattern) {
    fs::create_directories(folder);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, pattern, i);
        std::error_code ec;
        fs::create_hard_link(one, folder / name, ec);
    }
}

// A tree of `folders` folders of `per_folder` files each, all hard links of
// one empty file named `file`, under extra/name.
fs::path linked_tree(const fs::path& extra, const char* file, const char* name, int folders, const char* folder_pattern,
                     int per_folder, const char* file_pattern) {
    q9bench::write_file(extra / file, "");
    const fs::path tree = extra / name;
    for (int f = 0; f < folders; ++f) {
        char folder[32];
        std::snprintf(folder, sizeof folder, folder_pattern, f);
        link_copies(extra / file, tree / folder, per_folder, file_pattern);
    }
    return tree;
}

// The lived-in data folder and the settings that name its pack and music.
void lived_in(const fs::path& data, std::string& settings) {
    const fs::path extra = data.parent_path() / "lived-in";
    for (int i = 0; i < kMods; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "mod%03d", i);
        q9bench::write_file(data / "mods" / id / "mod.ini",
                            "[mod]\nid = " + std::string(id) + "\nname = Mod " + id + "\nversion = 1.0\n");
    }
    fs::create_directories(extra);
    make_replay(extra / "one.q9replay");
    link_copies(extra / "one.q9replay", data / "replays", kReplays, "race-%04d.q9replay");

    const fs::path pack = linked_tree(extra, "texture.dds", "pack", kTextureFolders, "set-%03d", kTexturesPerFolder,
                                      "%016x-00000000.dds");
    const fs::path music =
        linked_tree(extra, "song.mp3", "music", kAlbums, "album-%03d", kSongsPerAlbum, "track-%03d.mp3");
    settings += "hd_pack_dir = " + pack.string() + "\nmusic_folder = " + music.string() + "\n";
    // A car for the Showroom, drawn on lavapipe.
    q9bench::write_showroom_game(data.parent_path() / "game");
}

// One walk: SDL, start_up, the iterations while start-up prepares, every
// page with the frames after it, and each kind of dialog.
bool walk_once(const q9bench::BenchFolder& folder, Walk& walk) {
    q9bench::BenchLauncher l(folder);
    bool up = false;
    walk.time("SDL_Init", [&] { up = l.start_sdl(); });
    if (up) walk.time("start_up", [&] { up = l.start_up(); });
    if (!up) {
        std::fprintf(stderr, "bench_steps: the launcher did not start: %s\n", SDL_GetError());
        return false;
    }
    App& app = l.app;
    // The present's wait for the display's next refresh paces the frames; it
    // is no step's work.
    SDL_SetRenderVSync(app.renderer, 0);
    // Start-up goes on behind the open window (the glyphs, the folder
    // checks, the mods) while the window shows that it is preparing.
    int iterations = 0;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    const Clock::time_point begun = Clock::now();
    do {
        walk.time("preparing, iteration " + std::to_string(++iterations), [&] { iteration(app); }, true);
    } while (preparing(app) && Clock::now() < until);
    std::printf("%d iterations while start-up prepared, %.0f ms (those under 4 ms not shown)\n", iterations,
                std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
    walk.time("the first frame of the first page", [&] { iteration(app); });

    for (int page = 0; page < kPageCount; ++page) {
        const std::string name = page_info(page).name;
        walk.time("enter " + name, [&] {
            set_page(app, page);
            iteration(app);
        });
        for (int i = 2; i <= 3; ++i) walk.time(name + ", frame " + std::to_string(i), [&] { iteration(app); });
    }

    set_page(app, 1);
    iteration(app);
    const auto dialog = [&](const std::string& name, const std::function<void()>& open,
                            const std::function<void()>& close) {
        walk.time("open " + name, [&] {
            open();
            iteration(app);
        });
        walk.time(name + ", frame 2", [&] { iteration(app); });
        close();
        iteration(app);
    };
    const std::string elsewhere = utf8_of(folder.root);
    dialog("the path entry", [&] { ask_path(app, DialogKind::GameFolder, "Game data", elsewhere); },
           [&] { finish_path_entry(app, false); });
    dialog(
        "the on-screen keyboard",
        [&] {
            ask_path(app, DialogKind::GameFolder, "Game data", elsewhere);
            open_osk(app);
        },
        [&] { finish_path_entry(app, false); });
    dialog("the own file list", [&] { file_browser(app, DialogKind::GameFolder, utf8_of(folder.data()), ""); },
           [&] { close_file_browser(app); });
    dialog("a notice", [&] { show_notice(app, "Two data folders", "A notice's body."); },
           [&] { close_modal(app); });
    return true;
}

std::string load_average() {
    char load[64] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(load, sizeof load, f)) std::snprintf(load, sizeof load, "?");
        std::fclose(f);
    }
    std::string s = load;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace

int main() {
    const char* budget_text = std::getenv("Q9_STEPS_BUDGET_MS");
    const double budget = budget_text && *budget_text ? std::atof(budget_text) : 16.0;
    const char* runs_text = std::getenv("Q9_STEPS_RUNS");
    const int runs = std::max(1, runs_text && *runs_text ? std::atoi(runs_text) : 2);

    q9bench::choose_lavapipe();
    q9bench::BenchFolder folder;
    const Clock::time_point made = Clock::now();
    if (!folder.make(lived_in)) {
        std::fprintf(stderr, "bench_steps: no folder for the fixtures\n");
        return 2;
    }
    std::printf("fixtures: %d mods, %d replays, %d textures, %d songs, made in %.0f ms\n", kMods, kReplays,
                kTextureFolders * kTexturesPerFolder, kAlbums * kSongsPerAlbum,
                std::chrono::duration<double, std::milli>(Clock::now() - made).count());
    // Each step's least time over the runs: a step over the budget in one
    // run only was delayed by something else.
    std::vector<Step> least;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d of %d (load %s)\n", run, runs, load_average().c_str());
        std::printf("%-52s budget %.0f ms (wall, thread cpu)\n", "step", budget);
        Walk walk;
        if (!walk_once(folder, walk)) return 2;
        for (const Step& s : walk.steps) {
            auto it = std::find_if(least.begin(), least.end(), [&](const Step& l) { return l.name == s.name; });
            if (it == least.end()) {
                if (run == 1) least.push_back(s);
            } else if (s.own_ms < it->own_ms) {
                *it = s;
            }
        }
    }
    // SDL_Init runs before there is a window to answer: it is shown, not judged.
    std::vector<const Step*> over;
    const Step* longest = nullptr;
    for (const Step& s : least) {
        if (s.name == "SDL_Init") continue;
        if (!longest || s.own_ms > longest->own_ms) longest = &s;
        if (s.own_ms > budget) over.push_back(&s);
    }
    if (longest) {
        std::printf("longest step (least of %d runs): %s, %.1f ms (wall %.1f, cpu %.1f); load %s\n", runs,
                    longest->name.c_str(), longest->own_ms, longest->wall_ms, longest->cpu_ms,
                    load_average().c_str());
    }
    if (over.empty()) return 0;
    std::printf("%zu steps over %.0f ms in every run:", over.size(), budget);
    for (const Step* s : over) std::printf(" %s (%.1f ms);", s->name.c_str(), s->own_ms);
    std::printf("\n");
    return 1;
}
