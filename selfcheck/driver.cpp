#include <SDL3/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "app/showroom.h"
#include "asset/png.h"
#include "core/paths.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/self_check.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

// Window height less the bands above and below the page: how far one tour
// shot scrolls past the one before it.
constexpr float kTourScrollBands = 92 + 6 + 90 + 40;
constexpr int kTourShotsPerSeries = 12;

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void say_written(const fs::path& file) {
    std::printf("q9launcher: %s\n", utf8_of(file).c_str());
    std::fflush(stdout);
}

// The tour's series of one page: the page from its top, one shot per window
// height, until it scrolls no further (at most twelve shots).
void save_shot(Run& run, const std::string& stem, int page) {
    App& app = run.app;
    const size_t p = static_cast<size_t>(page);
    app.page_focus = false;
    app.page_scroll[p] = 0;
    app.keep_focus_visible = false;
    take_events(app);
    for (int i = 0; i < 3; ++i) draw_frame(app);
    for (int k = 0; k < kTourShotsPerSeries; ++k) {
        draw_frame(app);
        const fs::path file = run.dir / (stem + "_" + std::to_string(k) + ".png");
        if (capture_png(app, file)) {
            say_written(file);
        } else {
            ++run.shot_failures;
        }
        const float before = app.page_scroll[p];
        app.page_scroll[p] = before + (app.ui_height - kTourScrollBands);
        draw_frame(app);
        if (!(app.page_scroll[p] > before + 1)) break;
    }
}

void tour(Run& run) {
    App& app = run.app;
    if (app.modal_open) close_modal(app);
    app.rebind.cancel();
    app.button_test = false;
    app.auto_start_at = 0;
    app.pad_mode = false;
    app.touch_pointer = false;
    if (app.window) SDL_StopTextInput(app.window);
    for (int page = 0; page < kPageCount; ++page) {
        set_page(app, page);
        char nn[16];
        std::snprintf(nn, sizeof nn, "%02d", page);
        const std::string base = std::string("tour_") + nn + "_";
        if (page == 3) {
            const q9settings::Content content = settings_page_content(app);
            for (size_t j = 0; j <= content.tabs.size(); ++j) {
                app.settings_tab = j;
                const std::string name = j < content.tabs.size() ? content.tabs[j].name : "launcher";
                save_shot(run, base + "settings_" + std::to_string(j) + "-" + stem_of(name), page);
            }
            app.settings_tab = 0;
        } else if (page == 4) {
            for (size_t v = 0; v < 2; ++v) {
                app.pads_tab = v;
                save_shot(run, base + "controllers_" + std::to_string(v) + (v == 0 ? "-test" : "-bindings"), page);
            }
            app.pads_tab = 0;
        } else {
            save_shot(run, base + stem_of(page_info(page).name), page);
        }
    }
    app.keep_focus_visible = true;
}

// Whether the frame draws the car's name (as it is, or in capitals).
bool name_drawn(App& app, const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& t : frame_texts(app)) {
        if (t.find(name) != std::string::npos || t.find(upper) != std::string::npos) return true;
    }
    return false;
}

// Showroom shots of chosen cars: each car with its series, the first paint
// and the turntable still at one pose. A name that matches no car is a
// failure and gets no shot: a shot named after a car must show that car.
void showroom_shots(Run& run, const std::vector<ShowroomShot>& cars) {
    App& app = run.app;
    if (app.modal_open) close_modal(app);
    set_page(app, 9);
    data_fingerprint(app);
    for (const ShowroomShot& car : cars) {
        const std::string label = car.car_class + "/" + std::to_string(car.number);
        std::optional<size_t> found;
        for (size_t i = 0; i < app.showroom_cars.size(); ++i) {
            if (app.showroom_cars[i].class_code == car.car_class && app.showroom_cars[i].number == car.number) found = i;
        }
        if (!found) {
            std::printf("q9launcher: showroom car %s check FAIL (no car of class folder %s and number %d among the "
                        "showroom's %zu cars: no shot)\n",
                        label.c_str(), car.car_class.c_str(), car.number, app.showroom_cars.size());
            std::fflush(stdout);
            ++run.check_failures;
            continue;
        }
        showroom_select_car(app, *found);
        app.paint = 0;
        app.turntable.yaw = 0.75f;
        app.turntable.pitch = 0.22f;
        app.turntable.zoom = 1.0f;
        app.turntable.auto_turn = false;
        app.turntable.pause = 0;
        take_events(app);
        for (int i = 0; i < 4; ++i) draw_frame(app);
        const std::string name = app.showroom_cars[*found].display_name;
        const bool shown = app.car_index == *found && name_drawn(app, name);
        std::printf("q9launcher: showroom car %s check %s (\"%s\"%s)\n", label.c_str(), verdict(shown), name.c_str(),
                    shown ? " chosen and drawn" : " not shown");
        std::fflush(stdout);
        if (!shown) ++run.check_failures;
        const fs::path file = run.dir / ("showroom_" + car.car_class + "_" + std::to_string(car.number) + ".png");
        if (capture_png(app, file)) {
            say_written(file);
        } else {
            ++run.shot_failures;
        }
    }
}

// SIGHUP (the terminal of a long run closed) ends a run as SIGTERM does;
// its default would kill the run before it puts the player's files back.
void hang_up_as_terminate(int) { ::kill(::getpid(), SIGTERM); }

// A closing step that the selected steps owe, run without a shot: a
// narrowed run leaves nothing of a check it began.
void run_closing(const ScreenshotStep& step) {
    std::printf("q9launcher: step %s runs to end what the steps before it began\n", step.name);
    std::fflush(stdout);
    step.action();
}

// Those still owed at the end (a closing step ahead of its opening one in
// the script would be).
void run_owed_closings(const std::vector<ScreenshotStep>& steps, const std::vector<std::string>& ran) {
    for (const std::string& name : owed_closings(ran)) {
        for (const ScreenshotStep& step : steps) {
            if (name == step.name) run_closing(step);
        }
    }
}

}  // namespace

void take_events(App& app) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(app, e);
    take_dialog_result(app);
}

bool capture_png(App& app, const fs::path& file) {
    SDL_Surface* read = SDL_RenderReadPixels(app.renderer, nullptr);
    if (!read) return false;
    SDL_Surface* rgba = SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(read);
    if (!rgba) return false;
    const std::vector<uint8_t> packed =
        packed_opaque_rows(static_cast<const uint8_t*>(rgba->pixels), rgba->pitch, rgba->w, rgba->h);
    errno = 0;
    const bool ok = q9asset::write_png_rgba(utf8_of(file), rgba->w, rgba->h, packed.data());
    // The writer sets no SDL error: the system's reason becomes SDL's text,
    // which the failure line shows.
    if (!ok) SDL_SetError("%s", errno ? std::strerror(errno) : "the file cannot be written");
    SDL_DestroySurface(rgba);
    return ok;
}

void treat_hang_up_as_terminate() {
    struct sigaction action {};
    action.sa_handler = hang_up_as_terminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

int screenshots(App& app, const fs::path& dir) {
    treat_hang_up_as_terminate();
    std::error_code ec;
    fs::create_directories(dir, ec);  // a folder that cannot be made fails every shot
    const DataGuard guard = keep_data(app.data_dir);
    // On disk before step 0: a run killed half-way is undone by the next start.
    CheckJournal journal;
    std::string why;
    if (!open_check_journal(app.data_dir, journal_content(guard), journal, &why)) {
        std::fprintf(stderr, "q9launcher: self-check: no step runs: %s\n", why.c_str());
        std::printf("q9launcher: self-check FAIL (the player's files could not be kept on disk)\n");
        std::fflush(stdout);
        return 1;
    }
    const update::Cache kept_update = app.config.update;
    app.config.update = update::Cache{};
    app.check_run = true;

    Run run{app, dir};
    const std::vector<ScreenshotStep> steps = build_steps(run);
    const std::string only = env_value("Q9LAUNCHER_SHOT_ONLY");
    std::vector<std::string> ran;
    for (const ScreenshotStep& step : steps) {
        if (!step_selected(only, step.name)) {
            // In its place: the selected steps after it see the App as a
            // whole run's would, not the check's scratch folders.
            if (closing_owed(ran, step.name)) {
                ran.emplace_back(step.name);
                run_closing(step);
            }
            continue;
        }
        ran.emplace_back(step.name);
        step.action();
        take_events(app);
        for (int i = 0; i < 3; ++i) draw_frame(app);
        SDL_UpdateJoysticks();
        draw_frame(app);
        const fs::path file = dir / (std::string(step.name) + ".png");
        if (capture_png(app, file)) {
            say_written(file);
        } else {
            std::fprintf(stderr, "q9launcher: cannot write %s: %s\n", utf8_of(file).c_str(), SDL_GetError());
            ++run.shot_failures;
        }
    }
    run_owed_closings(steps, ran);
    if (tour_wanted(std::getenv("Q9LAUNCHER_SHOT_TOUR"))) tour(run);
    const std::vector<ShowroomShot> cars = parse_showroom_cars(env_value("Q9LAUNCHER_SHOWROOM_CARS"));
    if (!cars.empty()) showroom_shots(run, cars);

    if (run.virtual_pad != 0) SDL_DetachVirtualJoystick(run.virtual_pad);
    carpack_cleanup(run);
    app.config.update = kept_update;
    // In place of writing launcher.ini again (which would make one where the
    // player had none): every launcher file back as it was before step 0.
    if (put_back_data(guard) != 0) {
        ++run.check_failures;
    } else {
        close_check_journal(journal);  // else the next start tries again
    }
    std::printf("q9launcher: self-check %s (%d shots not written, %d failed checks)\n",
                run.shot_failures == 0 && run.check_failures == 0 ? "PASS" : "FAIL", run.shot_failures,
                run.check_failures);
    std::fflush(stdout);
    return run.shot_failures != 0 || run.check_failures != 0 ? 1 : 0;
}

// ---- Pure parts ----

std::vector<uint8_t> packed_opaque_rows(const uint8_t* pixels, int pitch, int width, int height) {
    std::vector<uint8_t> out;
    if (!pixels || width <= 0 || height <= 0) return out;
    const size_t row = static_cast<size_t>(width) * 4;
    out.resize(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.data() + row * static_cast<size_t>(y), pixels + static_cast<ptrdiff_t>(pitch) * y, row);
    }
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

bool step_selected(std::string_view only, std::string_view name) {
    if (only.empty()) return true;
    // Whole names only: each side framed by commas.
    auto framed = [](std::string_view s) {
        std::string out(1, ',');
        out.append(s);
        out += ',';
        return out;
    };
    return framed(only).find(framed(name)) != std::string::npos;
}

bool tour_wanted(const char* value) { return value && value[0] == '1'; }

std::string stem_of(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '/') {
            out += '-';
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

std::vector<ShowroomShot> parse_showroom_cars(std::string_view value) {
    std::vector<ShowroomShot> out;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view piece = value.substr(start, end - start);
        start = end + 1;
        size_t i = 0;
        std::string cls;
        while (i < piece.size() && std::isalpha(static_cast<unsigned char>(piece[i])) &&
               static_cast<unsigned char>(piece[i]) < 0x80) {
            cls += static_cast<char>(std::toupper(static_cast<unsigned char>(piece[i])));
            ++i;
        }
        if (cls.empty() || cls.size() > 7 || i >= piece.size() || piece[i] != '/') continue;
        ++i;
        bool negative = false;
        if (i < piece.size() && (piece[i] == '-' || piece[i] == '+')) negative = piece[i++] == '-';
        long long n = 0;
        size_t digits = 0;
        bool too_big = false;
        while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') {
            n = n * 10 + (piece[i] - '0');
            if (n > static_cast<long long>(INT_MAX) + 1) too_big = true;
            if (too_big) n = static_cast<long long>(INT_MAX) + 2;
            ++i;
            ++digits;
        }
        if (digits == 0) continue;
        if (negative) n = -n;
        if (too_big || n > INT_MAX || n < INT_MIN) continue;
        out.push_back({cls, static_cast<int>(n)});
    }
    return out;
}

}  // namespace q9launcher::selfcheck
