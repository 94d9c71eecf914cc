// How long one launcher frame takes on SDL's software renderer: draw_frame of
// the Game Data page with a dialog open and twenty setting rows, then the
// present, beside clearing and presenting alone, timed in the same run at
// 1280 x 720 and 2560 x 1440. The target is under 8 ms at 1280 x 720, half of
// a 60 Hz frame. Each run reports the frame's time (draw and present) as its
// own and, as counters, the clear-and-present time (clear_ms), the frame's
// (frame_ms) and their ratio; then the processor time on the drawing thread,
// which a busy machine does not inflate: of the clear and present
// (clear_cpu_ms), of the frame (frame_cpu_ms: the software renderer
// rasterises the queued frame in the present) and of draw_frame alone
// (draw_cpu_ms: layout, text and queueing).
// Without a display the offscreen video driver draws.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "settings/content.h"
#include "ui/text.h"

namespace {

using namespace q9launcher;
using Clock = std::chrono::steady_clock;

// Twenty rows of every kind that takes input, as a settings page lays them out.
void twenty_rows(App& app, Ui& ui, float x, float y, float w) {
    static const std::vector<q9settings::Row> rows = [] {
        std::vector<q9settings::Row> out;
        for (int i = 0; i < 20; ++i) {
            const int32_t id = 1000 + i;
            switch (i % 4) {
                case 0:
                    out.push_back(
                        q9settings::toggle_row(id, "A SWITCH OF THE GAME", i % 8 == 0, "Turns it on or off."));
                    break;
                case 1:
                    out.push_back(q9settings::choice_row(id, "A CHOICE", {"LOW", "MEDIUM", "HIGH", "ULTRA"}, 2,
                                                         "Chooses among four values."));
                    break;
                case 2: out.push_back(q9settings::counted_row(id, "A LEVEL", 11, 7, "70 %", "From 0 to 100 %.")); break;
                default: {
                    q9settings::Row action = q9settings::action_row(id, "AN ACTION", "Import", "Runs the action.");
                    action.flags = 0;
                    out.push_back(action);
                    break;
                }
            }
        }
        return out;
    }();
    for (size_t i = 0; i < rows.size(); ++i) setting_row(app, ui, rows[i], x, y + 54.0f * i, w, 48, {});
    app.page_height = y + 54.0f * rows.size();
}

struct Window {
    App app;
    std::unique_ptr<Text> text;

    bool open(int w, int h) {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        }
        if (!SDL_Init(SDL_INIT_VIDEO)) return false;
        app.window = SDL_CreateWindow("q9 frame benchmark", w, h, 0);
        if (!app.window) return false;
        app.renderer = SDL_CreateRenderer(app.window, "software");
        if (!app.renderer) return false;
        text = std::make_unique<Text>(app.renderer);
        load_fonts(*text);
        app.text = text.get();
        app.page = 1;
        app.page_focus = true;
        app.focus = 3;
        Modal m;
        m.title = "Remove the prototype cars?";
        m.body =
            "The converted cars are deleted (your disc image is not touched). You can import them again at "
            "any time.";
        m.buttons.push_back({"Remove", {}, true});
        m.buttons.push_back({"Cancel", {}, false});
        m.focused = 1;
        open_modal(app, m);
        return true;
    }
    ~Window() {
        text.reset();
        if (app.renderer) SDL_DestroyRenderer(app.renderer);
        if (app.window) SDL_DestroyWindow(app.window);
        SDL_Quit();
    }
};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void BM_FrameBesideClearAndPresent(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    Window win;
    if (!win.open(w, h)) {
        state.SkipWithError((std::string("no window: ") + SDL_GetError()).c_str());
        return;
    }
    SDL_Renderer* r = win.app.renderer;
    // Warm the glyph atlases and caches, as every frame after the first finds them.
    for (int i = 0; i < 3; ++i) {
        draw_frame_with(win.app, twenty_rows);
        SDL_RenderPresent(r);
    }
    double frame_total = 0, clear_total = 0, draw_cpu_total = 0, frame_cpu_total = 0, clear_cpu_total = 0;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        double cpu = thread_cpu_ms();
        SDL_SetRenderDrawColor(r, 13, 15, 19, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        clear_cpu_total += thread_cpu_ms() - cpu;
        const double clear_ms = ms_since(t);
        t = Clock::now();
        cpu = thread_cpu_ms();
        draw_frame_with(win.app, twenty_rows);
        draw_cpu_total += thread_cpu_ms() - cpu;
        SDL_RenderPresent(r);
        frame_cpu_total += thread_cpu_ms() - cpu;
        const double frame_ms = ms_since(t);
        clear_total += clear_ms;
        frame_total += frame_ms;
        state.SetIterationTime(frame_ms / 1000);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frame_total / n;
    state.counters["clear_ms"] = clear_total / n;
    state.counters["ratio"] = frame_total / clear_total;
    state.counters["draw_cpu_ms"] = draw_cpu_total / n;
    state.counters["frame_cpu_ms"] = frame_cpu_total / n;
    state.counters["clear_cpu_ms"] = clear_cpu_total / n;
    state.SetLabel(std::to_string(win.app.widgets.size()) + " widgets, dialog open");
}
BENCHMARK(BM_FrameBesideClearAndPresent)
    ->Args({1280, 720})
    ->Args({2560, 1440})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
