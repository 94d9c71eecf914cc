/*
 * Keeps the chosen car, series and paint in the App and brings a 3D view into step with them.
 * data_fingerprint has to build the lists first, since selecting, stepping and loading work on
 * indices into them. A load then goes one of two ways: showroom_sync_view waits for it, while
 * showroom_order hands it to the view's thread and collects the result once it is ready. Both note
 * what they asked for in loaded_car and loaded_paint, so a loaded_car of -1 makes either load
 * again. release_idle_showroom frees the view after a time on other pages.
 */
#include "app/showroom.h"

#include <SDL3/SDL_render.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/custom_cars.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/hd_folders_in_use.h"
#include "app/prototype_import.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "gfx/car_list.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

constexpr int kShowroomPage = 9;

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

// The last position of `car` in the series' cars; 0 when it is not there.
size_t position_in(const showroom::SeriesGroup& series, size_t car) {
    size_t p = 0;
    for (size_t i = 0; i < series.cars.size(); ++i) {
        if (series.cars[i] == car) p = i;
    }
    return p;
}

// The HD folders and the custom switch of a load: the folders' generation
// counts only when there are folders.
std::string order_key(const std::vector<std::string>& folders, unsigned generation, bool custom) {
    // Two folders a and b at generation 3 with custom paint give "custom|3|a|b". The order of the
    // folders counts too.
    std::string key = custom ? "custom" : "own";
    if (folders.empty()) return key;
    key += "|" + std::to_string(generation);
    for (const std::string& f : folders) key += "|" + f;
    return key;
}

}  // namespace

// A built key always holds "|ok|" or "|no|", so an empty one cannot match and the next
// data_fingerprint rebuilds.
void forget_showroom_list(App& app) { app.showroom_key.clear(); }

void destroy_showroom_view(App& app) {
    if (app.view_texture) SDL_DestroyTexture(app.view_texture);
    app.view_texture = nullptr;
    app.view_texture_w = 0;
    app.view_texture_h = 0;
    app.view.reset();
}

void release_idle_showroom(App& app) {
    // A view being let go is finished even when the page came back meanwhile
    // (the page waits for it).
    const bool letting_go = app.view && app.view->letting_go();
    if (app.page == kShowroomPage && !letting_go) return;
    if (!app.view && !app.view_texture && app.view_pixels.capacity() == 0) return;
    // The wait applies only to starting the release; once the view is letting go, every call goes
    // on to see whether its thread has ended.
    if (!letting_go && ui_seconds(app) - app.showroom_last_time < kShowroomKeptSeconds) return;
    // The device goes on the view's own thread (its destruction is longer
    // than a frame); the view itself once that thread has ended.
    if (app.view && !app.view->gone()) {
        app.view->let_go();
        if (!app.view->gone()) return;
    }
    destroy_showroom_view(app);
    // Swapping with a new vector gives the memory back, where clear() would keep the capacity that
    // the early return above tests.
    std::vector<uint8_t>().swap(app.view_pixels);
    // The next visit loads the chosen car (and tries a failed one) again.
    app.loaded_car = -1;
    app.loaded_paint = -1;
    app.view_error.clear();
    // With no key on record the next showroom_order asks for a load. view_serial is not reset, so
    // that load's number is above those given to the old view.
    app.view_order_key.clear();
    app.view_serial_taken = app.view_picture_serial = 0;
    std::printf("[q9launcher] showroom: 3D view let go after %.0f s on other pages\n", kShowroomKeptSeconds);
    std::fflush(stdout);
}

void data_fingerprint(App& app) {
    const std::string language = language_of(app);
    const std::string game = utf8_of(app.game_dir);
    const std::string key = game + (app.game_check.ok ? "|ok" : "|no") + "|" + language;
    if (key == app.showroom_key) return;
    app.showroom_key = key;
    app.showroom_cars.clear();
    app.showroom_series.clear();
    app.car_warnings.clear();
    app.cars_error.clear();
    app.view_error.clear();
    // Car indices belong to the list just dropped; the same number may mean another car in the new
    // one.
    app.loaded_car = -1;
    app.series_index = 0;
    app.car_index = 0;
    // Without usable game data the lists stay empty; the remembered series
    // (config.showroom_series) stays for the next good check.
    if (!app.game_check.ok) return;

    std::vector<std::string> names;
    app.showroom_cars = showroom::list_cars(game, &app.cars_error, &names);
    std::vector<showroom::CarEntry> more =
        showroom::list_more_cars(game, custom_cars_folder(app), beta_cars_folder(app), &app.car_warnings);
    app.showroom_cars.insert(app.showroom_cars.end(), std::make_move_iterator(more.begin()),
                             std::make_move_iterator(more.end()));
    app.showroom_series = showroom::group_series(app.showroom_cars, names, language);
    // When no series has the remembered id, series_index keeps the 0 set above and the first
    // series is chosen.
    for (size_t i = 0; i < app.showroom_series.size(); ++i) {
        if (app.showroom_series[i].id == app.config.showroom_series) app.series_index = i;
    }
    if (!app.showroom_series.empty()) app.car_index = app.showroom_series[app.series_index].cars.front();
}

// The paint is left as it is, unlike in the step functions, which set it to 0. When no series has
// the car's id, series_index stays too.
void showroom_select_car(App& app, size_t index) {
    if (index >= app.showroom_cars.size()) return;
    app.car_index = index;
    const int id = showroom::car_series(app.showroom_cars[index]);
    for (size_t i = 0; i < app.showroom_series.size(); ++i) {
        if (app.showroom_series[i].id == id) app.series_index = i;
    }
}

showroom::View::Paint showroom_paint(const q9settings::Settings& s) {
    // Clamping before the shift keeps a part within its own byte: red 300, green 128 and blue -5
    // become 0xFF8000.
    const auto part = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    showroom::View::Paint p;
    p.custom = s.car_paint == 1;
    p.colour = part(s.paint_red) << 16 | part(s.paint_green) << 8 | part(s.paint_blue);
    p.decals = s.car_decals;
    p.finish = std::clamp(s.paint_finish, 0, 3);
    return p;
}

void showroom_sync_view(App& app) {
    if (app.showroom_cars.empty()) return;
    if (!app.view) app.view = std::make_unique<showroom::View>();
    showroom::View& view = *app.view;
    // A true result means that the loaded car no longer fits what the view was handed, so the
    // choice is forgotten and the load below runs.
    if (view.set_hd(hd_pack_folders(app), static_cast<unsigned>(app.hd_generation))) app.loaded_car = -1;
    if (view.set_paint(showroom_paint(app.settings))) app.loaded_car = -1;
    // A car index past the list (a list rebuilt under an old choice) shows
    // the first car rather than reading beyond the list.
    if (app.car_index >= app.showroom_cars.size()) app.car_index = 0;
    const auto car = static_cast<int64_t>(app.car_index);
    if (app.loaded_car == car && app.loaded_paint == app.paint) return;
    // Noted before the load, so that a car that fails is not tried again on each call; view_error
    // keeps the reason until something changes.
    app.loaded_car = car;
    app.loaded_paint = app.paint;
    std::string reason;
    if (!view.load(utf8_of(app.game_dir), app.showroom_cars[app.car_index], app.paint, &reason)) {
        app.view_error = reason;
        return;
    }
    app.view_error.clear();
    // The view may have used another paint than the one asked for. Both fields take its answer, or
    // the next comparison would differ and load again.
    app.paint = view.paint();
    app.loaded_paint = app.paint;
}

// Called again and again while the page is shown: each call sends an order, with a load in it only
// when the choice changed, and then picks up whatever the thread has finished.
bool showroom_order(App& app, int pw, int ph, bool moving, int& picture_w, int& picture_h) {
    if (app.showroom_cars.empty() || !app.view) return false;
    showroom::View& view = *app.view;
    if (app.car_index >= app.showroom_cars.size()) app.car_index = 0;
    showroom::View::Order order;
    order.colours = showroom_paint(app.settings);
    order.turntable = app.turntable;
    order.width = pw;
    order.height = ph;
    order.moving = moving;
    std::vector<std::string> folders = hd_pack_folders(app);
    const auto generation = static_cast<unsigned>(app.hd_generation);
    // Only the custom switch is in the key, not the colour itself: colours travel with every
    // order, so moving a colour slider starts no load.
    std::string key = order_key(folders, generation, order.colours.custom);
    const auto car = static_cast<int64_t>(app.car_index);
    if (key != app.view_order_key || app.loaded_car != car || app.loaded_paint != app.paint) {
        app.view_order_key = std::move(key);
        app.loaded_car = car;
        app.loaded_paint = app.paint;
        order.load = true;
        // The serial ties a later outcome or picture to this load.
        order.serial = ++app.view_serial;
        order.game = utf8_of(app.game_dir);
        order.car = app.showroom_cars[app.car_index];
        order.paint = app.paint;
        order.hd_folders = std::move(folders);
        order.hd_generation = generation;
    }
    view.order(order);
    const showroom::View::Outcome out = view.outcome();
    // An outcome counts once, and only for the newest load. After loads 4 and 5 are ordered, the
    // result of 4 is passed over and cannot overwrite the paint chosen since.
    if (out.serial == app.view_serial && app.view_serial_taken != out.serial) {
        app.view_serial_taken = out.serial;
        app.view_error = out.loaded ? std::string() : out.error;
        if (out.loaded) {
            app.paint = out.paint;
            app.loaded_paint = app.paint;
        }
    }
    uint64_t serial = 0;
    if (!view.take_picture(app.view_pixels, picture_w, picture_h, serial)) return false;
    app.view_picture_serial = serial;
    // A picture of an earlier load is still recorded by its serial, but the answer is false, so
    // the caller can tell it from the chosen car's.
    return serial == app.view_serial;
}

void step_showroom_car(App& app, int step) {
    if (app.showroom_cars.empty() || app.showroom_series.empty()) return;
    const showroom::SeriesGroup& series =
        app.showroom_series[std::min(app.series_index, app.showroom_series.size() - 1)];
    const size_t n = series.cars.size();
    const size_t p = position_in(series, app.car_index);
    // Going back adds n - 1 rather than subtracting, as the indices are unsigned. With 5 cars,
    // back from 0 is (5 + 4 + 0) % 5 = 4 and forward from 4 is (5 + 1 + 4) % 5 = 0.
    app.car_index = series.cars[(n + (step < 0 ? n - 1 : 1) + p) % n];
    app.paint = 0;
}

void step_showroom_series(App& app, int step) {
    const size_t n = app.showroom_series.size();
    if (n < 2) return;
    // The index is first held to the last series, then wraps as the cars do: back from 0 among 4
    // gives (4 + 0 + 3) % 4 = 3.
    app.series_index = (n + std::min(app.series_index, n - 1) + (step < 0 ? n - 1 : 1)) % n;
    const showroom::SeriesGroup& series = app.showroom_series[app.series_index];
    app.car_index = series.cars.front();
    app.paint = 0;
    app.config.showroom_series = series.id;
    save_launcher_ini(app, nullptr);
}

ShowroomPicture showroom_picture(float x, float top, float width, float window_height, float scale) {
    // The page's top bar, the footer and the three rows with the help's
    // first lines (204) stay in view.
    const float h = std::max(std::min(window_height - kClickTop - kClickBottomGap - 204, width * 9 * 0.0625f), 220.0f);
    ShowroomPicture p;
    p.rect = SDL_FRect{x, top, width, h};
    // The sides are capped separately. A 1600 x 900 picture at scale 1.5 would need 2400 x 1350
    // pixels and gets 1920 x 1080.
    p.pixel_w = std::min(static_cast<int>(std::lround(width * scale)), 1920);
    p.pixel_h = std::min(static_cast<int>(std::lround(h * scale)), 1080);
    return p;
}

SDL_FRect showroom_view_rect(const App& app) { return app.view_rect; }

bool turntable_dragging(const App& app) { return app.view_dragging; }
void set_turntable_dragging(App& app, bool dragging) { app.view_dragging = dragging; }
void turntable_drag(App& app, float dx, float dy) { app.turntable.drag(dx, dy); }
void turntable_wheel(App& app, float notches) { app.turntable.wheel(notches); }

}  // namespace q9launcher
