// The Showroom page over a player's visits, with the real App started
// in-process as a player starts it (bench_launcher.h: SDL's software
// renderer, the view's device on Mesa's lavapipe) and the showroom
// benchmarks' car (bench_showroom_car.h). Four visits, each:
//   - the visit: from entering the page until the car's picture is on
//     screen, every loop iteration timed on the main thread (given an event,
//     so that its wait ends at once; its wall time less the machine's load,
//     as bench_steps has it): the longest step (target: one frame, 16 ms);
//   - the car turning by itself for Q9_VISIT_SECONDS (10 s), the loop as the
//     player's: the frames drawn, the pictures made, and the processor time
//     of the main thread and of the whole process in % of a core (target: at
//     most 24 % of a core for the process), and on a line of its own each
//     thread's share above 0.5 % (by name and thread id: the driver's
//     rasterizers, the view's thread, the main thread);
//   - the turning off for as long: the same (target: at most 1 %);
//   - other pages until the view is let go (its 30 s passed by the App's
//     clock; the main thread's steps meanwhile count to the longest, and
//     show apart as "release"), then the resident memory (VmRSS): target,
//     every later visit within 20 MB of the first's; and the number of the
//     C library's malloc arenas.
// Q9_VISITS sets another number of visits (at least two).
// Prints one line a visit and the load average; exits 1 when a target is
// missed.
#include <SDL3/SDL.h>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "app/main_loop.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "bench/bench_gpu_support.h"
#include "bench/bench_launcher.h"
#include "bench/bench_showroom_car.h"

namespace {

using namespace q9launcher;
using Clock = std::chrono::steady_clock;

constexpr int kShowroom = 9;

// The App's clock: the machine's, plus what the run skips ahead.
double g_skipped = 0;
double bench_now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count() + g_skipped;
}

double resident_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Nanoseconds this thread has stood ready to run, or -1 when not kept.
int64_t run_queue_wait_ns() {
    std::ifstream in("/proc/thread-self/schedstat");
    int64_t run = 0, wait = -1;
    if (!(in >> run >> wait)) return -1;
    return wait;
}

// The C library's malloc arenas (each thread allocates in one of them).
int arena_count() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    malloc_info(0, f);
    std::fclose(f);
    int n = 0;
    for (const char* p = text; (p = std::strstr(p, "<heap nr=")); ++p) ++n;
    std::free(text);
    return n;
}

// The processor time of each of the process's threads (user and system, in
// ms), by "name/tid".
std::map<std::string, double> thread_times() {
    std::map<std::string, double> times;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return times;
    const double tick_ms = 1000.0 / double(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string text;
        std::getline(in, text);
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // After the name (which may hold spaces and parentheses): the state,
        // then fields 4 to 13; utime and stime are the 14th and 15th.
        const char* p = text.c_str() + close + 2;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(p, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) continue;
        times[text.substr(open + 1, close - open - 1) + "/" + e->d_name] = double(utime + stime) * tick_ms;
    }
    closedir(dir);
    return times;
}

// The threads that took more than 0.5 % of a core between `a` and `b`.
std::string busy_threads(const std::map<std::string, double>& a, const std::map<std::string, double>& b,
                         double wall_ms) {
    std::string out;
    for (const auto& [name, ms] : b) {
        const auto before = a.find(name);
        const double spent = ms - (before == a.end() ? 0 : before->second);
        if (spent < wall_ms * 0.005) continue;
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.1f%%", out.empty() ? "" : ", ", name.c_str(), 100 * spent / wall_ms);
        out += part;
    }
    return out;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void push_event() {
    SDL_Event e{};
    e.type = SDL_EVENT_USER;
    SDL_PushEvent(&e);
}

struct Idle {
    int frames = 0;
    uint64_t pictures = 0;
    double main_pct = 0, process_pct = 0;
    std::string threads;
};

// The loop as the player's for `seconds`.
Idle run_for(App& app, double seconds) {
    Idle r;
    const uint64_t pictures0 = app.view ? app.view->outcome().pictures : 0;
    const double cpu0 = q9bench::thread_cpu_ms();
    const double all0 = q9bench::process_cpu_ms();
    const std::map<std::string, double> threads0 = thread_times();
    const Clock::time_point t0 = Clock::now();
    while (ms_since(t0) < seconds * 1000) r.frames += loop_iteration(app);
    const double wall = ms_since(t0);
    r.threads = busy_threads(threads0, thread_times(), wall);
    r.main_pct = 100 * (q9bench::thread_cpu_ms() - cpu0) / wall;
    r.process_pct = 100 * (q9bench::process_cpu_ms() - all0) / wall;
    r.pictures = (app.view ? app.view->outcome().pictures : 0) - pictures0;
    return r;
}

}  // namespace

int main() {
    const char* seconds_text = std::getenv("Q9_VISIT_SECONDS");
    const double seconds = seconds_text && *seconds_text ? std::atof(seconds_text) : 10.0;
    const char* visits_text = std::getenv("Q9_VISITS");
    const int visits = visits_text && *visits_text ? std::max(std::atoi(visits_text), 2) : 4;
    // The view's device on lavapipe, as the tests have it.
    q9bench::choose_lavapipe();
    q9bench::BenchFolder folder;
    if (!folder.make([](const std::filesystem::path& data, std::string&) {
            q9bench::write_showroom_game(data.parent_path() / "game");
        })) {
        std::fprintf(stderr, "bench_showroom_visits: no folder for the launcher\n");
        return 2;
    }
    q9bench::BenchLauncher l(folder);
    if (!l.start_sdl() || !l.start_up()) {
        std::fprintf(stderr, "bench_showroom_visits: the launcher did not start: %s\n", SDL_GetError());
        return 2;
    }
    App& app = l.app;
    app.clock = bench_now;
    SDL_SetRenderVSync(app.renderer, 0);
    // Start-up's preparing frames first.
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
         preparing(app) && Clock::now() < until;) {
        push_event();
        loop_iteration(app);
    }
    std::printf("before the first visit: %.0f MB resident (load %s)\n", resident_mb(), load_average().c_str());
    std::printf("%-6s %10s %10s %28s %28s %12s %10s %6s\n", "visit", "picture", "longest", "turning: frames/pictures/cpu",
                "still: frames/pictures/cpu", "resident", "release", "arenas");
    double first_mb = 0;
    bool missed = false;
    for (int visit = 1; visit <= visits; ++visit) {
        app.turntable.auto_turn = true;
        set_page(app, kShowroom);
        double longest = 0, release = 0;
        const Clock::time_point entered = Clock::now();
        bool shown = false;
        while (!shown && ms_since(entered) < 60000) {
            push_event();
            // As bench_steps times a step: its wall time less the time the
            // thread stood ready while another had its processor.
            const int64_t wait0 = run_queue_wait_ns();
            const double cpu0 = q9bench::thread_cpu_ms();
            const Clock::time_point t = Clock::now();
            loop_iteration(app);
            const double wall = ms_since(t);
            const int64_t wait1 = run_queue_wait_ns();
            const double waited = wait0 >= 0 && wait1 >= wait0 ? double(wait1 - wait0) / 1e6 : 0;
            longest = std::max(longest, std::max(wall - waited, q9bench::thread_cpu_ms() - cpu0));
            shown = app.view && app.view_texture && app.view_picture_serial == app.view_serial &&
                    app.view_serial != 0 && app.view_serial_taken == app.view_serial;
            if (!shown) SDL_Delay(2);
        }
        const double picture_ms = ms_since(entered);
        if (!shown) {
            std::printf("visit %d: no picture after 60 s: %s\n", visit, app.view_error.c_str());
            return 2;
        }
        const Idle turning = run_for(app, seconds);
        app.turntable.auto_turn = false;
        app.redraw = true;
        // The last picture of the turning comes.
        for (const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
             app.view->busy() && Clock::now() < until;)
            run_for(app, 0.1);
        run_for(app, 0.2);
        const Idle still = run_for(app, seconds);
        set_page(app, 0);
        run_for(app, 0.2);
        g_skipped += kShowroomKeptSeconds + 1;
        // The view's thread destroys its device; the view goes once it has.
        // The release's longest main-thread step (thread CPU) counts as
        // the visit's, and is shown apart.
        for (const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
             app.view && Clock::now() < until;) {
            const double cpu0 = q9bench::thread_cpu_ms();
            loop_iteration(app);
            release = std::max(release, q9bench::thread_cpu_ms() - cpu0);
            SDL_Delay(1);
        }
        const double mb = resident_mb();
        if (visit == 1) first_mb = mb;
        char turn_text[64], still_text[64];
        std::snprintf(turn_text, sizeof turn_text, "%d / %llu / %.1f%% (main %.1f%%)", turning.frames,
                      static_cast<unsigned long long>(turning.pictures), turning.process_pct, turning.main_pct);
        std::snprintf(still_text, sizeof still_text, "%d / %llu / %.2f%% (main %.2f%%)", still.frames,
                      static_cast<unsigned long long>(still.pictures), still.process_pct, still.main_pct);
        longest = std::max(longest, release);
        std::printf("%-6d %7.0f ms %7.1f ms %28s %28s %9.0f MB %7.1f ms %6d\n", visit, picture_ms, longest, turn_text,
                    still_text, mb, release, arena_count());
        std::fflush(stdout);
        std::printf("       turning, by thread: %s\n", turning.threads.c_str());
        std::fflush(stdout);
        missed |= longest > 16 || turning.process_pct > 24 || still.process_pct > 1 ||
                  (visit > 1 && mb - first_mb > 20);
    }
    std::printf("targets: longest step 16 ms, turning 24 %% of a core, still 1 %%, resident within 20 MB of the "
                "first visit's: %s (load %s)\n",
                missed ? "MISSED" : "met", load_average().c_str());
    return missed ? 1 : 0;
}
