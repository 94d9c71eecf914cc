#include "selfcheck/input_checks.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/nav.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "app/ui.h"
#include "core/paths.h"
#include "input/port_actions.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/pages.h"
#include "settings/settings_file.h"

namespace q9launcher::selfcheck {

namespace in = q9native::input;

namespace {

constexpr int kListedShortcuts = 52;  // every port action but TIME OF DAY PER RACE
constexpr int kShortcuts = 53;
constexpr int kLastListedRow = 51;
constexpr float kWheelReach = 3 * 48;  // three notches of 48 px
constexpr float kToTheEnd = 1000000;   // clamped to the page's end when drawn

float& scroll_of(App& app) { return app.page_scroll[static_cast<size_t>(app.page)]; }

void stop_text(App& app) {
    if (app.window) SDL_StopTextInput(app.window);
}

// A key-down that carries only the window and the key.
void send_key(App& app, SDL_Keycode key) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = app.window ? SDL_GetWindowID(app.window) : 0;
    e.key.key = key;
    handle_event(app, e);
    draw_frame(app);
}

// One wheel notch towards the player: the window and the amount alone.
void send_wheel_notch(App& app) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.windowID = app.window ? SDL_GetWindowID(app.window) : 0;
    e.wheel.y = -1.0f;
    handle_event(app, e);
    draw_frame(app);
}

// The Showroom's selection as the checks read it.
struct ShowroomNow {
    size_t cars = 0;
    size_t car = 0;
    int paint = 0;
    int paints = 1;
};

// The paint count is the loaded car's; without a view or a loaded car there
// is one paint to choose.
ShowroomNow showroom_now(const App& app) {
    ShowroomNow now;
    now.cars = app.showroom_cars.size();
    now.car = app.car_index;
    now.paint = app.paint;
    if (app.view && app.view->loaded()) now.paints = app.view->paints();
    return now;
}
void choose_first_paint(App& app) { app.paint = 0; }

// Up, Right can only change the car in a series of two cars or more: when the
// series the page opened on (the one launcher.ini remembers) holds one car,
// the check moves to the first series that holds two. Without one the car
// half cannot fail or pass on its merits.
bool choose_series_of_two(App& app) {
    if (app.series_index < app.showroom_series.size() && app.showroom_series[app.series_index].cars.size() >= 2)
        return true;
    for (const showroom::SeriesGroup& group : app.showroom_series) {
        if (group.cars.size() < 2) continue;
        showroom_select_car(app, group.cars.front());
        return true;
    }
    return false;
}

}  // namespace

// ---- The race time row ----

bool race_time_hidden_check(App& app) {
    app.rebind.cancel();
    app.controls = in::default_controls();
    app.controls_device = 0;
    app.keep_focus_visible = true;
    draw_frame(app);
    const std::string help = in::port_use(in::PortAction::race_time);
    const int rows = rows_described(app.widgets, app.controls_first_row, help);
    const bool pass = race_time_passes(app.controls_first_row, rows);
    std::printf("q9launcher: race time hidden check %s (%d rows for TIME OF DAY PER RACE; %d of %d shortcuts listed)\n",
                pass ? "PASS" : "FAIL", rows, kListedShortcuts, kShortcuts);
    std::fflush(stdout);
    if (app.controls_first_row >= 0) app.focus = app.controls_first_row + kLastListedRow;
    return !pass;
}

// ---- The keys ----

bool keys_check(App& app) {
    close_dialog(app);
    stop_text(app);
    set_page(app, kSettingsPage);
    app.settings_tab = 0;
    app.page_focus = true;
    app.focus = 0;
    draw_frame(app);
    const std::filesystem::path file = settings_file(app.data_dir);
    const KeptFile kept = keep_file(file);
    const bool fullscreen = app.settings.fullscreen;
    const int frame_cap = app.settings.frame_cap;

    for (SDL_Keycode key : {SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT}) send_key(app, key);

    // A file that cannot be read compares as the defaults.
    q9settings::Settings saved;
    if (!q9settings::load_file(utf8_of(file), saved)) saved = q9settings::Settings{};
    const bool pass = keys_pass(fullscreen, frame_cap, saved, app.settings);
    std::printf("q9launcher: keys check %s (fullscreen %d -> %d, frame cap %d -> %d, saved to pc_settings.ini)\n",
                pass ? "PASS" : "FAIL", fullscreen ? 1 : 0, saved.fullscreen ? 1 : 0, frame_cap, saved.frame_cap);
    std::fflush(stdout);

    app.settings.fullscreen = fullscreen;
    app.settings.frame_cap = frame_cap;
    save_settings(app, false);
    // The merge leaves the same values, but the player's file comes back
    // as it was, bytes and time.
    std::string err;
    if (!put_back(kept, &err)) {
        std::fprintf(stderr, "q9launcher: keys check: pc_settings.ini not put back: %s\n", err.c_str());
    }
    return !pass;
}

// ---- The wheel ----

bool wheel_check(App& app) {
    close_dialog(app);
    set_page(app, kSettingsPage);
    app.settings_tab = 1;
    app.page_focus = true;
    app.focus = 0;
    scroll_of(app) = kToTheEnd;
    app.keep_focus_visible = false;
    draw_frame(app);
    const float greatest = scroll_of(app);
    scroll_of(app) = 0;
    app.keep_focus_visible = true;
    draw_frame(app);
    for (int i = 0; i < 3; ++i) send_wheel_notch(app);
    const float scrolled = scroll_of(app);
    const bool pass = wheel_passes(greatest, scrolled);
    std::printf(
        "q9launcher: wheel check %s (page scrolls up to %.0f px; three wheel steps with the first row "
        "focused: %.0f px)\n",
        pass ? "PASS" : "FAIL", greatest, scrolled);
    std::fflush(stdout);
    return !pass;
}

// ---- The Showroom with a pad ----

bool showroom_pad_check(App& app) {
    close_dialog(app);
    set_page(app, kShowroomPage);
    app.page_focus = true;
    app.focus = 1;  // the car row
    choose_first_paint(app);
    draw_frame(app);
    if (showroom_now(app).cars == 0) {
        print_skipped("showroom pad", "the Showroom lists no car here");
        return false;
    }
    if (!choose_series_of_two(app)) {
        print_skipped("showroom pad", "no series of the Showroom holds two cars");
        return false;
    }
    choose_first_paint(app);
    draw_frame(app);
    const ShowroomNow a = showroom_now(app);
    nav(app, NavAction::down);
    draw_frame(app);
    nav(app, NavAction::right);
    draw_frame(app);
    const ShowroomNow b = showroom_now(app);
    nav(app, NavAction::up);
    draw_frame(app);
    nav(app, NavAction::right);
    draw_frame(app);
    const ShowroomNow f = showroom_now(app);
    const char* verdict = showroom_pad_verdict(a.cars, a.paints, b.paint, a.car, b.car, f.car);
    std::printf(
        "q9launcher: showroom pad check %s (%zu cars; paint after down, right: %d of %d; car %zu -> %zu after "
        "up, right)\n",
        verdict, a.cars, b.paint + 1, a.paints, a.car + 1, f.car + 1);
    std::fflush(stdout);
    return std::string(verdict) == "FAIL";
}

// ---- Pure parts ----

int rows_described(const std::vector<Widget>& widgets, int first_row, const std::string& description) {
    if (first_row < 0) return 0;
    int n = 0;
    for (size_t i = static_cast<size_t>(first_row); i < widgets.size(); ++i) {
        if (widgets[i].description == description) ++n;
    }
    return n;
}

bool race_time_passes(int first_row, int rows) { return first_row >= 0 && rows == 0; }

bool keys_pass(bool fullscreen_before, int frame_cap_before, const q9settings::Settings& file,
               const q9settings::Settings& app_now) {
    if (file.fullscreen == fullscreen_before || file.frame_cap == frame_cap_before) return false;
    return file == app_now;
}

bool wheel_passes(float greatest, float scrolled) { return scrolled >= std::min(greatest, kWheelReach) - 1; }

const char* showroom_pad_verdict(size_t cars, int paints, int paint_after, size_t car_before, size_t car_after_paint,
                                 size_t car_after_up) {
    if (cars == 0) return "SKIPPED";
    if ((paints >= 2 && paint_after != 1) || car_after_paint != car_before) return "FAIL";
    return car_after_up != car_before ? "PASS" : "FAIL";
}

}  // namespace q9launcher::selfcheck
