// The longest step of the main thread on the road a player takes, with the
// data a player has after a year: 500 mods, 1,000 replays, an HD pack of
// 100,000 textures with as many files in the game's disk cache, and a music
// folder of 10,000 songs. The launcher starts in-process as a player starts
// it (bench_launcher.h, SDL's software renderer); then start_up, the first
// loop iterations, entering every page with the frames after it (those
// while the jobs it started run too), opening each kind of dialog,
// choosing the HD pack and music folders, and clearing the HD disk cache
// are each one step, timed on the main thread. Then the window is made
// larger (1920 x 1080, 2560 x 1440), with the frames while it prepares the
// new scale, and the pages and dialogs walked again at 2560 x 1440. Every
// iteration is given an event, so that its wait ends at once, and the
// present does not wait for the display's refresh (VSync off), so that the
// step is its work alone.
//
// A step is timed three ways: its wall time, its wall time less the time the
// thread stood ready while another thread had its processor (the kernel's
// run-queue wait, /proc/thread-self/schedstat; the wall time itself where
// that is not kept), and the thread's processor time. The budget is one
// frame, 16 ms, of the second: what the step takes on a machine of its own,
// page faults, reads and waits for other threads included, while the
// machine's load, which only delays the thread, is left out. Prints one line
// a step and exits 1 when any step is over the budget in every run (three;
// a step over it in some runs only was delayed by something else, such as
// the display server waiting for a processor), naming them.
// SDL_Init is timed and shown but not judged: it runs before there is a
// window, inside SDL (the X server's connection and its libraries); so is
// the loop iteration that meets a resize (below).
//
// The fixtures are made once a run, cheaply: the textures and the songs are
// hard links of one file each, the replays of one replay.
// Q9_STEPS_BUDGET_MS=<ms> changes the budget (16), Q9_STEPS_RUNS=<n> the
// number of runs (3); with Q9_STEPS_MARKS set, each step's start and end
// (CLOCK_MONOTONIC seconds) and name go to standard error, to pick a step
// out of `perf record -k mono`.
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

#include "app/apply_chosen_path.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "app/modal.h"
#include "app/path_field.h"
#include "app/refresh.h"
#include "app/replays.h"
#include "app/ui.h"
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
constexpr int kTextures = kTextureFolders * kTexturesPerFolder;
constexpr int kCacheFolders = 256;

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
    bool judged = true;  // false: shown, not held to the budget
};

struct Walk {
    std::vector<Step> steps;

    // Times the step; its line is printed unless it is one of many alike
    // (`quiet`) and within half the budget. The steps of many alike are
    // judged as one, their longest (named "<group>, the longest
    // iteration"): how many there are differs from run to run, and the
    // first run's last need not be the second's.
    void time(const std::string& name, const std::function<void()>& step, bool quiet = false,
              bool judged_here = true) {
        const int64_t wait0 = run_queue_wait_ns();
        const double cpu0 = q9bench::thread_cpu_ms();
        const Clock::time_point t0 = Clock::now();
        step();
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double cpu = q9bench::thread_cpu_ms() - cpu0;
        const int64_t wait1 = run_queue_wait_ns();
        const double waited = wait0 >= 0 && wait1 >= wait0 ? static_cast<double>(wait1 - wait0) / 1e6 : 0;
        const Step timed{name, wall, std::max(wall - waited, cpu), cpu, judged_here};
        if (std::getenv("Q9_STEPS_MARKS"))
            std::fprintf(stderr, "mark %.6f %.6f %s\n",
                         std::chrono::duration<double>(t0.time_since_epoch()).count(),
                         std::chrono::duration<double>(Clock::now().time_since_epoch()).count(), name.c_str());
        if (quiet) {
            const std::string group = name.substr(0, name.rfind(", iteration ")) + ", the longest iteration";
            auto it = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == group; });
            if (it == steps.end()) {
                steps.push_back(timed);
                steps.back().name = group;
            } else if (timed.own_ms > it->own_ms) {
                *it = timed;
                it->name = group;
            }
            if (timed.own_ms < 8) return;
        } else {
            steps.push_back(timed);
        }
        std::printf("%-52s %8.1f ms  (wall %8.1f, cpu %8.1f)%s\n", name.c_str(), timed.own_ms, wall, cpu,
                    timed.judged ? "" : "  not judged");
        std::fflush(stdout);
    }
};

// Whether a job a page's entry or a choice started still runs.
bool refresh_jobs_running(const App& app) {
    return app.mods_read_job || app.folder_job || replays_reading(app) || app.hd_cache_job || app.hd_clear_job;
}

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

// The game's disk cache of the pack's textures, one file a texture: made
// for each run, as the walk clears it.
void fill_hd_cache(const fs::path& data) {
    const fs::path one = data.parent_path() / "lived-in" / "texture.q9hc";
    for (int f = 0; f < kCacheFolders; ++f) {
        char folder[8];
        std::snprintf(folder, sizeof folder, "%02x", f);
        link_copies(one, data / "cache" / "hd" / folder, kTextures / kCacheFolders,
                    (std::string(folder) + "%014x.q9hc").c_str());
    }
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
    q9bench::write_file(extra / "texture.q9hc", std::string(4096, 'c'));
    fill_hd_cache(data);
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
    std::printf("%d iterations while start-up prepared, %.0f ms (those under 8 ms not shown)\n", iterations,
                std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
    walk.time("the first frame of the first page", [&] { iteration(app); });

    // Each page with the frames after it: those while the jobs its entry
    // started run (the mods read, a folder's count, the replays), then two.
    const auto pages = [&](const std::string& at) {
        for (int page = 0; page < kPageCount; ++page) {
            const std::string name = page_info(page).name + at;
            walk.time("enter " + name, [&] {
                set_page(app, page);
                iteration(app);
            });
            for (int i = 1; refresh_jobs_running(app) && i < 30000; ++i) {
                walk.time(name + ", while its jobs run, iteration " + std::to_string(i), [&] { iteration(app); },
                          true);
            }
            for (int i = 2; i <= 3; ++i) walk.time(name + ", frame " + std::to_string(i), [&] { iteration(app); });
        }
    };
    pages("");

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
    const auto dialogs = [&](const std::string& at) {
        set_page(app, 1);
        iteration(app);
        dialog("the path entry" + at, [&] { ask_path(app, DialogKind::GameFolder, "Game data", elsewhere); },
               [&] { finish_path_entry(app, false); });
        dialog(
            "the on-screen keyboard" + at,
            [&] {
                ask_path(app, DialogKind::GameFolder, "Game data", elsewhere);
                open_osk(app);
            },
            [&] { finish_path_entry(app, false); });
        dialog("the own file list" + at,
               [&] { file_browser(app, DialogKind::GameFolder, utf8_of(folder.data()), ""); },
               [&] { close_file_browser(app); });
        dialog("a notice" + at, [&] { show_notice(app, "Two data folders", "A notice's body."); },
               [&] { close_modal(app); });
    };
    dialogs("");

    // A folder chosen on its page: the HD pack and the music folder (as they
    // are, chosen again), with the frames while it is counted.
    const fs::path extra = folder.root / "lived-in";
    const auto choose = [&](const std::string& name, int page, DialogKind kind, const fs::path& chosen) {
        set_page(app, page);
        for (int i = 0; refresh_jobs_running(app) && i < 30000; ++i) iteration(app);
        iteration(app);
        walk.time("choose " + name, [&] {
            apply_chosen_path(app, kind, utf8_of(chosen));
            iteration(app);
        });
        for (int i = 1; refresh_jobs_running(app) && i < 30000; ++i) {
            walk.time(name + " chosen, iteration " + std::to_string(i), [&] { iteration(app); }, true);
        }
        walk.time(name + " chosen, the frame after", [&] { iteration(app); });
    };
    choose("the HD pack folder", 5, DialogKind::HdPack, extra / "pack");
    choose("the music folder", 6, DialogKind::MusicFolder, extra / "music");

    // Clear cache on the HD Textures page, with the frames while it deletes
    // and while the emptied cache is measured again.
    set_page(app, 5);
    for (int i = 0; refresh_jobs_running(app) && i < 30000; ++i) iteration(app);
    iteration(app);
    const auto clear = std::find_if(app.widgets.begin(), app.widgets.end(), [](const Widget& w) {
        return w.description.rfind("Deletes the converted textures.", 0) == 0 && w.on_press;
    });
    if (clear == app.widgets.end()) {
        std::printf("no Clear cache button on the HD Textures page\n");
    } else {
        const std::function<void()> press = clear->on_press;
        walk.time("press Clear cache", [&] {
            press();
            iteration(app);
        });
        int iterations = 0;
        const Clock::time_point begun = Clock::now();
        while (refresh_jobs_running(app) && iterations < 30000) {
            walk.time("the HD cache clearing, iteration " + std::to_string(++iterations), [&] { iteration(app); },
                      true);
        }
        std::printf("%d iterations while the HD cache was cleared and measured again, %.0f ms\n", iterations,
                    std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
        walk.time("the HD cache cleared, the frame after", [&] { iteration(app); });
    }

    // The window made larger, and every page and dialog at 2560 x 1440.
    const auto resize = [&](int w, int h) {
        const std::string name = std::to_string(w) + " x " + std::to_string(h);
        SDL_SetWindowSize(app.window, w, h);
        SDL_SyncWindow(app.window);
        walk.time("resize to " + name, [&] { iteration(app); }, false, false);
        for (int i = 1; preparing(app) && i < 30000; ++i) {
            walk.time(name + ", preparing, iteration " + std::to_string(i), [&] { iteration(app); }, true);
        }
        for (int i = 2; i <= 3; ++i) walk.time(name + ", frame " + std::to_string(i), [&] { iteration(app); });
        int pw = 0, ph = 0;
        SDL_GetCurrentRenderOutputSize(app.renderer, &pw, &ph);
        if (pw != w || ph != h) std::printf("the window is %d x %d, not %d x %d\n", pw, ph, w, h);
    };
    // The iteration that meets a resize is shown, not judged: SDL makes the
    // window's new surface (the X server's shared memory given up and taken
    // anew, its pages found as the first frame clears it) and the text
    // drops the atlases of the old scale. The frames after it are judged.
    resize(1920, 1080);
    resize(2560, 1440);
    pages(" at 2560 x 1440");
    dialogs(" at 2560 x 1440");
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
    const int runs = std::max(1, runs_text && *runs_text ? std::atoi(runs_text) : 3);

    q9bench::choose_lavapipe();
    q9bench::BenchFolder folder;
    const Clock::time_point made = Clock::now();
    if (!folder.make(lived_in)) {
        std::fprintf(stderr, "bench_steps: no folder for the fixtures\n");
        return 2;
    }
    std::printf("fixtures: %d mods, %d replays, %d textures (and as many in the disk cache), %d songs, made in %.0f ms\n",
                kMods, kReplays,
                kTextures, kAlbums * kSongsPerAlbum,
                std::chrono::duration<double, std::milli>(Clock::now() - made).count());
    // Each step's least time over the runs: a step over the budget in one
    // run only was delayed by something else.
    std::vector<Step> least;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d of %d (load %s)\n", run, runs, load_average().c_str());
        std::printf("%-52s budget %.0f ms (wall, thread cpu)\n", "step", budget);
        if (run > 1) fill_hd_cache(folder.data());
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
    // SDL_Init runs before there is a window to answer: it is shown, not
    // judged; nor is the iteration that meets a resize, marked as such.
    std::vector<const Step*> over;
    const Step* longest = nullptr;
    for (const Step& s : least) {
        if (s.name == "SDL_Init" || !s.judged) continue;
        if (!longest || s.own_ms > longest->own_ms) longest = &s;
        if (s.own_ms > budget) over.push_back(&s);
    }
    if (longest) {
        std::printf("longest step (least of %d runs): %s, %.1f ms (wall %.1f, cpu %.1f); load %s\n", runs,
                    longest->name.c_str(), longest->own_ms, longest->wall_ms, longest->cpu_ms,
                    load_average().c_str());
    }
    // What is shown but not judged, and over the budget in every run.
    std::vector<const Step*> shown_over;
    for (const Step& s : least) {
        if (s.name != "SDL_Init" && !s.judged && s.own_ms > budget) shown_over.push_back(&s);
    }
    if (!shown_over.empty()) {
        std::printf("%zu steps not judged over %.0f ms in every run:", shown_over.size(), budget);
        for (const Step* s : shown_over) std::printf(" %s (%.1f ms);", s->name.c_str(), s->own_ms);
        std::printf("\n");
    }
    if (over.empty()) return 0;
    std::printf("%zu steps over %.0f ms in every run:", over.size(), budget);
    for (const Step* s : over) std::printf(" %s (%.1f ms);", s->name.c_str(), s->own_ms);
    std::printf("\n");
    return 1;
}
