// How long one launcher frame takes on SDL's software renderer, in two runs.
//
// BM_FrameBesideClearAndPresent: draw_frame of the Game Data page with a
// dialog open and twenty setting rows, then the present, beside clearing and
// presenting alone, timed in the same run at 1280 x 720 and 2560 x 1440. Each
// run reports the frame's time (draw and present) as its own and, as
// counters, the clear-and-present time (clear_ms), the frame's (frame_ms) and
// their ratio; then the processor time on the drawing thread, which a busy
// machine does not inflate: of the clear and present (clear_cpu_ms), of the
// frame (frame_cpu_ms: the software renderer rasterises the queued frame in
// the present) and of draw_frame alone (draw_cpu_ms: layout, text and
// queueing).
//
// BM_EveryPageBesideTheFloor: every page and every kind of dialog at
// 1280 x 720 and at 2560 x 1440, in the plain look and in the game's look
// (made from synthetic game art: a font with every printable ASCII glyph and
// the look's pictures), each frame drawn after a frame that only clears and
// presents: the floor of this renderer. It prints one line a scene with the processor time of the
// frame (draw_frame and the present), of draw_frame alone, of the floor and
// of the scene's first frame (first_ms: what a page lays out once and
// keeps), in milliseconds; the counters are each look's worst frame. The
// target is at most 8 ms of processor time a frame at 1280 x 720, half a
// 60 Hz frame, and 16 ms at 2560 x 1440.
// Then the same with the data of a player who has used the launcher for a
// year: the Mods page with 10, 100 and 500 mods (a data folder of real mod
// folders, some on, some with code, settings, scripts and files that other
// mods also have) and the Replays page with 10, 100 and 1,000 replays, each
// at the top of the page and the largest also scrolled to the middle of the
// list, and 500 mods with every frame the first after a change of the mods'
// state (a mod turned on); the target is the same at every count.
// Q9_BENCH_SCENE=<start of a scene's name> times only those scenes and
// Q9_BENCH_FRAMES=<n> times n frames a scene (30), for a profiler's run.
// Q9_BENCH_TRIANGLES=1 draws every shape as triangles each frame instead of
// from the textures kept for it, which is what keeping them saves.
//
// Both present as the self-check's launcher does (prefer_native_window_pixels);
// SDL_FRAMEBUFFER_ACCELERATION=1 in the environment presents through an
// OpenGL texture instead, SDL's default, which raises the floor.
//
// Without a display the offscreen video driver draws.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/game_look.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "app/path_field.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "core/paths.h"
#include "mod/code_settings.h"
#include "mod/state.h"
#include "save/replay.h"
#include "settings/content.h"
#include "ui/draw.h"
#include "ui/game_art.h"
#include "ui/text.h"

namespace {

using namespace q9launcher;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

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

Modal removal_dialog() {
    Modal m;
    m.title = "Remove the prototype cars?";
    m.body =
        "The converted cars are deleted (your disc image is not touched). You can import them again at "
        "any time.";
    m.buttons.push_back({"Remove", {}, true});
    m.buttons.push_back({"Cancel", {}, false});
    m.focused = 1;
    return m;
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
        prefer_native_window_pixels();
        app.renderer = SDL_CreateRenderer(app.window, "software");
        if (!app.renderer) return false;
        if (const char* t = std::getenv("Q9_BENCH_TRIANGLES"); t && std::string(t) == "1") draw::set_keep_shapes(false);
        text = std::make_unique<Text>(app.renderer);
        load_fonts(*text);
        app.text = text.get();
        app.page_focus = true;
        return true;
    }
    ~Window() {
        if (app.game_look) {
            plain_look(app);
        }
        text.reset();
        if (app.renderer) SDL_DestroyRenderer(app.renderer);
        if (app.window) SDL_DestroyWindow(app.window);
        SDL_Quit();
    }
};

// ---- The game's look from synthetic game art ----

// A picture of w x h pixels whose colour and alpha come from `pixel`.
template <typename Pixel>
ArtImage picture(int w, int h, Pixel pixel) {
    ArtImage image;
    image.width = image.area_width = w;
    image.height = image.area_height = h;
    image.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, y);  // 0xAARRGGBB
            uint8_t* p = &image.rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = static_cast<uint8_t>(c >> 24);
        }
    }
    return image;
}

// A font of every printable ASCII character: 8 x 16 cells in a 128 x 128
// picture, 16 a row, each cell a few strokes.
GameFont synthetic_font() {
    GameFont font;
    font.cell_scale_x = 1;
    font.cell_scale_y = 1;
    for (int code = 32; code < 127; ++code) {
        const int i = code - 32;
        GameGlyph g;
        g.code = static_cast<uint16_t>(code);
        g.u = static_cast<float>(i % 16) / 16;
        g.v = static_cast<float>(i / 16) / 8;
        g.w = 1.0f / 16;
        g.h = 1.0f / 8;
        g.advance = 1.0f / 16;
        font.glyphs.push_back(g);
    }
    font.image = picture(128, 128, [](int x, int y) -> uint32_t {
        const int cx = x % 8, cy = y % 16;
        const bool ink = cx >= 1 && cx <= 6 && cy >= 3 && cy <= 13 && (cx == 1 || cx == 6 || cy == 3 || cy == 8);
        return ink ? 0xFFFFFFFF : 0x00FFFFFF;
    });
    return font;
}

SDL_Texture* texture_of(SDL_Renderer* renderer, const ArtImage& image) {
    SDL_Texture* t =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, image.rgba.data(), 4 * image.width);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_LINEAR);
    return t;
}

// Puts on the game's look as load_game_look does once the game data's art is
// read: the pictures (recoloured) and enlarged fonts as textures, the fonts
// in the Text, the look's palette and corners.
void wear_synthetic_look(App& app) {
    GameArt& art = app.game_art;
    art.fonts_ok = true;
    for (GameFont& font : art.fonts) font = synthetic_font();
    const auto glow = [](int size) {
        return [size](int x, int y) -> uint32_t {
            const double r = std::hypot(x - size / 2.0, y - size / 2.0) / (size / 2.0);
            return static_cast<uint32_t>(std::max(0.0, 1 - r) * 0x50) << 24 | 0xFFFFFF;
        };
    };
    art.images["grid"] = picture(32, 32, [](int x, int y) -> uint32_t {
        return x == 0 || y == 0 ? 0xFFFFFFFF : 0x00FFFFFF;
    });
    art.images["Halo"] = picture(256, 256, glow(256));
    art.images["Q9Logo"] = picture(236, 59, [](int x, int y) -> uint32_t { return (x / 8 + y / 8) % 2 ? 0xFF2050A0 : 0; });
    art.images["titlescreen_logo"] =
        picture(512, 160, [](int x, int y) -> uint32_t { return (x / 16 + y / 16) % 2 ? 0xFFE0E8F0 : 0x40203040; });
    for (auto& [name, image] : art.images) {
        recolour_art(name, image.rgba);
        app.art_textures[name] = texture_of(app.renderer, image);
    }
    for (size_t i = 0; i < app.font_textures.size(); ++i) {
        app.font_textures[i] = texture_of(app.renderer, enlarge_font_picture(art.fonts[i].image));
    }
    app.text->set_game_fonts(&art.fonts[kGameFontRegular], app.font_textures[kGameFontRegular],
                             &art.fonts[kGameFontBold], app.font_textures[kGameFontBold]);
    palette::set(game_look_palette());
    draw::set_round(kGameLookRound);
    app.game_look = true;
}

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
    win.app.page = 1;
    win.app.focus = 3;
    open_modal(win.app, removal_dialog());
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

// ---- Every page and dialog in both looks ----

struct Scene {
    const char* name;
    int page;
    void (*open)(App& app);          // the dialog or list over the page; null: none
    void (*before)(App& app) = nullptr;  // before each timed frame; null: nothing
};

void open_notice(App& app) { open_modal(app, removal_dialog()); }
void open_progress(App& app) {
    Modal m;
    m.title = "Importing the DJ voices...";
    m.body = "Reading the European disc. The game can start while this runs.";
    m.progress = 0.4f;
    m.buttons.push_back({"Cancel", {}, false});
    open_modal(app, m);
}
void open_path_entry(App& app) {
    ask_path(app, DialogKind::GameFolder, "Game data folder", "/home/player/games/Vantor 3 (NTSC-U)/disc");
}
void open_keyboard(App& app) {
    open_path_entry(app);
    open_osk(app);
}
void open_file_list(App& app) { file_browser(app, DialogKind::GameFolder, "/usr", ""); }

// ---- Lived-in data ----

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Data folders of n mods each, made once a run below the temporary folder
// and removed at its end.
struct LivedInMods {
    fs::path root;
    std::map<int, fs::path> folders;

    ~LivedInMods() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    // Every mod has a name, a version, an author and a description; every
    // fourth is on; every third lays a car file over the disc that others
    // have too; every tenth has code (its library there, and two settings
    // the game reported at its last start); every fifteenth a script.
    fs::path folder(int n) {
        if (const auto found = folders.find(n); found != folders.end()) return found->second;
        if (root.empty()) {
            std::string pattern = (fs::temp_directory_path() / "q9-bench-frame-XXXXXX").string();
            if (!mkdtemp(pattern.data())) return {};
            root = pattern;
        }
        const fs::path data = root / ("mods-" + std::to_string(n));
        std::string order = "[order]\n";
        std::vector<q9mod::ModState> states;
        for (int i = 0; i < n; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "mod-%04d", i);
            std::string ini = std::string("[mod]\nid = ") + id + "\nname = A collected mod number " +
                              std::to_string(i) + "\nversion = 1." + std::to_string(i % 7) +
                              "\napi = 3\nauthor = Maker " + std::to_string(i % 37) +
                              "\ndescription = Changes the look of some cars and a track or two, with new paint "
                              "and signs; made for the second season of the community league.\n";
            const fs::path folder = data / "mods" / id;
            if (i % 10 == 5) {
                ini += "[code]\nlinux = lib/libmod.so\n";
                write_file(folder / "lib" / "libmod.so", "not really a library");
                q9mod::ModState state;
                state.id = id;
                state.loaded = true;
                for (const char* key : {"speed", "glow"}) {
                    q9mod::SettingRow row;
                    row.mod_id = id;
                    row.key = key;
                    row.label = std::string("The ") + key;
                    row.description = "How much of it the mod adds.";
                    row.kind = q9mod::kSlider;
                    row.count = 5;
                    row.value = 2;
                    state.rows.push_back(row);
                }
                states.push_back(state);
            } else if (i % 15 == 7) {
                ini += "[script]\nmain = s/main.lua\n";
                write_file(folder / "s" / "main.lua", "-- draws a clock");
            }
            write_file(folder / "mod.ini", ini);
            if (i % 3 == 0) write_file(folder / "data" / "DATA" / ("CAR" + std::to_string(i % 9) + ".BIN"), id);
            order += std::string(id) + (i % 4 == 0 && i % 10 != 5 ? " = on\n" : " = off\n");
        }
        write_file(data / "mods.ini", order);
        q9mod::save_state(data, states, nullptr);
        folders[n] = data;
        return data;
    }
};

LivedInMods& lived_in_mods() {
    static LivedInMods mods;
    return mods;
}

void with_mods(App& app, int n, float scroll) {
    app.data_dir = lived_in_mods().folder(n);
    refresh_mods(app);
    app.page_scroll[7] = scroll;
    app.keep_focus_visible = scroll == 0;
}

// n replays newest first as the game records them, one in twenty-five of
// another build and one in fifty not a replay.
void with_replays(App& app, size_t n, float scroll) {
    namespace save = q9native::save;
    app.replays.clear();
    const int64_t newest = 1735000000;
    for (size_t i = 0; i < n; ++i) {
        save::ReplayEntry e;
        char name[64];
        const int64_t recorded = newest - static_cast<int64_t>(i) * 5400;
        std::snprintf(name, sizeof name, "session-%lld.q9replay", static_cast<long long>(recorded));
        e.path = fs::path("/home/player/.local/share/q9port/native/replays") / name;
        e.size = 180000 + i * 37 % 90000;
        if (i % 50 == 49) {
            e.error = "is not a replay file";
        } else {
            save::ReplayInfo info;
            info.format = 1;
            info.frames = 20000 + i * 131 % 90000;
            info.recorded = recorded;
            info.build = i % 25 == 24 ? "1.3.2+0a1b2c3d" : "1.4.0+253c6656";
            info.info = {{"driving", i % 2 ? "Keyboard" : "Controller"}, {"host", "linux"}, {"end", "quit"}};
            e.info = std::move(info);
        }
        app.replays.push_back(std::move(e));
    }
    app.replay_row = 0;
    app.page_scroll[10] = scroll;
    app.keep_focus_visible = scroll == 0;
}

const Scene kScenes[] = {
    {"Play", 0, nullptr},
    {"Game Data", 1, nullptr},
    {"Saves", 2, nullptr},
    {"Settings", 3, nullptr},
    {"Controllers", 4, nullptr},
    {"HD Textures", 5, nullptr},
    {"Music", 6, nullptr},
    {"Mods", 7, nullptr},
    {"Stats", 8, nullptr},
    {"Showroom", 9, nullptr},
    {"Replays", 10, nullptr},
    {"Credits", 11, nullptr},
    {"dialog (notice)", 0, open_notice},
    {"dialog (progress)", 0, open_progress},
    {"dialog (path entry)", 0, open_path_entry},
    {"dialog (on-screen keyboard)", 0, open_keyboard},
    {"own file list", 0, open_file_list},
    {"Mods (10 mods)", 7, [](App& app) { with_mods(app, 10, 0); }},
    {"Mods (100 mods)", 7, [](App& app) { with_mods(app, 100, 0); }},
    {"Mods (500 mods)", 7, [](App& app) { with_mods(app, 500, 0); }},
    {"Mods (500 mods, middle)", 7, [](App& app) { with_mods(app, 500, 50000); }},
    // Each frame the first after a change of what the cards are made from
    // (a mod turned on or moved): every card's text is put together again.
    {"Mods (500 mods, changed)", 7, [](App& app) { with_mods(app, 500, 0); },
     [](App& app) { touch_mod_view(app, false); }},
    {"Replays (10 replays)", 10, [](App& app) { with_replays(app, 10, 0); }},
    {"Replays (100 replays)", 10, [](App& app) { with_replays(app, 100, 0); }},
    {"Replays (1000 replays)", 10, [](App& app) { with_replays(app, 1000, 0); }},
    {"Replays (1000, middle)", 10, [](App& app) { with_replays(app, 1000, 33000); }},
};

const int kSceneFrames = std::getenv("Q9_BENCH_FRAMES") ? std::atoi(std::getenv("Q9_BENCH_FRAMES")) : 30;

struct SceneTimes {
    double frame_cpu = 0, draw_cpu = 0, floor_cpu = 0;
    double first_cpu = 0;  // the scene's first frame, which lays out what the page keeps
};

// kSceneFrames frames of the scene, each after a floor frame; milliseconds
// of processor time a frame.
SceneTimes time_scene(App& app, const Scene& scene) {
    close_modal(app);
    close_file_browser(app);
    app.page = scene.page;
    app.focus = 0;
    if (scene.open) scene.open(app);
    SDL_Renderer* r = app.renderer;
    SceneTimes t;
    // Warm the glyph atlases and caches, as every frame after the first finds them.
    for (int i = 0; i < 3; ++i) {
        const double cpu = thread_cpu_ms();
        draw_frame(app);
        SDL_RenderPresent(r);
        if (i == 0) t.first_cpu = thread_cpu_ms() - cpu;
    }
    for (int i = 0; i < kSceneFrames; ++i) {
        double cpu = thread_cpu_ms();
        SDL_SetRenderDrawColor(r, 13, 15, 19, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        t.floor_cpu += thread_cpu_ms() - cpu;
        if (scene.before) scene.before(app);
        cpu = thread_cpu_ms();
        draw_frame(app);
        t.draw_cpu += thread_cpu_ms() - cpu;
        SDL_RenderPresent(r);
        t.frame_cpu += thread_cpu_ms() - cpu;
    }
    t.frame_cpu /= kSceneFrames;
    t.draw_cpu /= kSceneFrames;
    t.floor_cpu /= kSceneFrames;
    return t;
}

void BM_EveryPageBesideTheFloor(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const std::string size = "scene (" + std::to_string(w) + " x " + std::to_string(h) + ")";
    for (auto _ : state) {
        std::printf("%-6s %-28s %9s %9s %9s %9s\n", "look", size.c_str(), "frame_ms", "draw_ms", "floor_ms",
                    "first_ms");
        for (const bool game : {false, true}) {
            Window win;
            if (!win.open(w, h)) {
                state.SkipWithError((std::string("no window: ") + SDL_GetError()).c_str());
                return;
            }
            if (game) wear_synthetic_look(win.app);
            double worst = 0;
            const char* only = std::getenv("Q9_BENCH_SCENE");
            for (const Scene& scene : kScenes) {
                if (only && !std::string(scene.name).starts_with(only)) continue;
                const SceneTimes t = time_scene(win.app, scene);
                worst = std::max(worst, t.frame_cpu);
                std::printf("%-6s %-28s %9.2f %9.2f %9.2f %9.2f\n", game ? "game" : "plain", scene.name, t.frame_cpu,
                            t.draw_cpu, t.floor_cpu, t.first_cpu);
                std::fflush(stdout);
            }
            state.counters[game ? "game_worst_cpu_ms" : "plain_worst_cpu_ms"] = worst;
        }
    }
}
BENCHMARK(BM_EveryPageBesideTheFloor)
    ->Args({1280, 720})
    ->Args({2560, 1440})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
