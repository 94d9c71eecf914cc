// Steps "showroom_hd" and "showroom_hd_off": the showroom HD check on the
// App's own showroom view (selfcheck/showroom_hd_check.h).
#include "selfcheck/showroom_hd_check.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "app/app.h"
#include "app/mod_set.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "asset/disc.h"
#include "asset/png.h"
#include "core/paths.h"
#include "mod/discover.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/pages.h"
#include "selfcheck/self_check.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

showroom::Turntable check_turntable() {
    showroom::Turntable t;
    t.yaw = 0.75f;
    t.pitch = 0.22f;
    t.zoom = 1.0f;
    t.auto_turn = false;
    t.pause = 0.0f;
    return t;
}

// Draws the list's first car with the paint, as the page would after its
// sync, at the check's own size and angle.
ViewCapture draw_check_view(App& app, const showroom::Turntable& turntable, int paint, bool with_car) {
    showroom_select_car(app, 0);
    app.paint = paint;
    showroom_sync_view(app);
    ViewCapture c;
    c.rgba.assign(kHdViewPixels * 4, 0);
    if (app.view) {
        if (app.view_error.empty() && app.view->loaded()) {
            c.drawn = app.view->draw(turntable, kHdViewWidth, kHdViewHeight, c.rgba, with_car);
        }
        c.replaced = app.view->hd_replaced();
    }
    if (c.rgba.size() != kHdViewPixels * 4) {
        c.rgba.assign(kHdViewPixels * 4, 0);
        c.drawn = false;
    }
    for (size_t i = 3; i < c.rgba.size(); i += 4) c.rgba[i] = 255;
    return c;
}

}  // namespace

void showroom_hd_check(Run& run, HdCheckState& state) {
    App& app = run.app;
    const showroom::Turntable turntable = check_turntable();
    set_page(app, kShowroomPage);
    app.page_focus = true;
    app.focus = 0;
    app.turntable = turntable;
    data_fingerprint(app);
    if (!app.game_check.ok || app.showroom_cars.empty()) {
        print_skipped("showroom HD", "no game data: the test pack is made from the disc's cars");
        return;
    }
    if (!app.view) app.view = std::make_unique<showroom::View>();
    std::string no_device;
    if (!app.view->ready(&no_device)) {
        print_skipped("showroom HD", "no GPU device: " + no_device);
        return;
    }

    // The test textures: the first car's texture in its first two paints.
    const showroom::CarEntry car = app.showroom_cars.front();
    std::vector<uint8_t> bytes;
    if (!q9asset::disc::read_file(car.path, bytes)) bytes.clear();
    const CarTextures tested = car_test_textures(bytes, car.path, car.display_name);
    if (!tested.failure.empty()) {
        std::printf("q9launcher: showroom HD check FAIL (%s)\n", tested.failure.c_str());
        std::fflush(stdout);
        ++run.check_failures;
        return;
    }
    HdCheckFigures f;
    f.car = car.display_name;
    f.paints = tested.paints;
    f.textures = tested.textures;

    // A folder of that name without the marker is the player's: the check
    // neither writes into it nor removes it. One with the marker is left
    // over from a run cut short.
    if (const fs::path taken = taken_check_folder(app.data_dir); !taken.empty()) {
        print_skipped("showroom HD", utf8_of(taken) + " is not the check's own: it is left alone");
        return;
    }
    state.saved = app.settings;
    state.pack = app.data_dir / kHdCheckName;
    state.mod = q9mod::mods_folder(app.data_dir) / kHdCheckName;
    remove_scratch_folder(state.pack);
    remove_scratch_folder(state.mod);
    state.mods_folder_existed = path_exists(state.mod.parent_path());
    state.made = true;
    make_scratch_folder(state.pack);  // a failure shows as a test pack not written

    // The test pack: paint 1's texture among the car textures, paint 2's at
    // the pack's top, each in its own colour.
    bool pack_written = write_solid_dds(state.pack / "cars" / (f.textures[0].key_name + ".dds"), f.textures[0].width,
                                        f.textures[0].height, kHdMagenta);
    if (f.textures.size() == 2) {
        pack_written = pack_written && write_solid_dds(state.pack / (f.textures[1].key_name + ".dds"),
                                                       f.textures[1].width, f.textures[1].height, kHdGreen);
    }
    f.found = textures_found(bytes, f.textures, state.pack);
    app.settings.hd_pack_dir = utf8_of(state.pack);
    app.settings.hd_textures = false;
    refresh_hd_folder(app, true);

    ViewCapture views[7];
    views[0] = draw_check_view(app, turntable, 0, true);  // plain
    if (views[0].replaced > 0) {
        // A pack of the player's enabled mods already dresses this car: the
        // test pack's colours could not show.
        showroom_hd_off(app, state);
        print_skipped("showroom HD", "an enabled mod's texture pack already replaces " + car.display_name +
                                         "'s texture: switch it off on the Mods page to run the check");
        showroom_select_car(app, 0);
        app.paint = 0;
        return;
    }
    views[1] = draw_check_view(app, turntable, 0, false);  // the surroundings alone
    app.settings.hd_textures = true;
    views[2] = draw_check_view(app, turntable, 0, true);  // hd
    f.indexed = app.view->hd_indexed();
    views[3] = draw_check_view(app, turntable, 1, true);  // hd_paint2

    // The test mod, whose pack paints paint 1's texture yellow.
    make_scratch_folder(state.mod);
    write_file_with_folders(state.mod / "mod.ini", kHdCheckModIni);
    f.mod_made = pack_written && write_solid_dds(state.mod / "textures" / (f.textures[0].key_name + ".dds"),
                                                 f.textures[0].width, f.textures[0].height, kHdYellow);
    refresh_mods(app);
    for (q9mod::OrderEntry& entry : app.mod_order.entries) {
        if (entry.id == kHdCheckName) entry.on = true;
    }
    update_mod_set(app);
    views[4] = draw_check_view(app, turntable, 0, true);  // mod
    app.settings.hd_textures = false;
    views[5] = draw_check_view(app, turntable, 0, true);  // the mod alone
    remove_scratch_folder(state.mod);
    refresh_mods(app);
    views[6] = draw_check_view(app, turntable, 0, true);  // off

    bool drawn = true;
    for (const ViewCapture& v : views) drawn = drawn && v.drawn;
    std::vector<uint8_t> mask;
    if (drawn) {
        mask = car_mask(views[0].rgba, views[1].rgba, f.car_pixels);
        f.off_different = count_different_pixels(views[6].rgba, views[0].rgba);
        f.mod_hd_off_different = count_different_pixels(views[5].rgba, views[4].rgba);
    }
    f.drawn = drawn;
    for (size_t i = 0; i < 7; ++i) f.replaced[i] = views[i].replaced;
    f.hd = count_view_changes(drawn, mask, views[2].rgba, views[0].rgba, kHdMagenta);
    f.paint2 = count_view_changes(drawn, mask, views[3].rgba, views[2].rgba, kHdGreen);
    f.mod = count_view_changes(drawn, mask, views[4].rgba, views[2].rgba, kHdYellow);
    const bool pass = hd_check_passes(f);
    std::fputs(hd_check_line(f, pass).c_str(), stdout);
    std::fflush(stdout);
    if (!pass) ++run.check_failures;

    if (drawn) {
        const std::vector<uint8_t> diff = diff_picture(views[0].rgba, views[2].rgba, mask);
        const std::pair<const char*, const std::vector<uint8_t>*> pictures[] = {
            {"plain", &views[0].rgba}, {"hd", &views[2].rgba},  {"hd_paint2", &views[3].rgba},
            {"mod", &views[4].rgba},   {"off", &views[6].rgba}, {"diff", &diff}};
        for (const auto& [name, rgba] : pictures) {
            const std::string file = utf8_of(run.dir / (std::string("showroom_hd_view_") + name + ".png"));
            if (q9asset::write_png_rgba(file, kHdViewWidth, kHdViewHeight, rgba->data())) {
                std::printf("q9launcher: %s\n", file.c_str());
            }
        }
        std::fflush(stdout);
    }

    // The step's shot shows the car in the test pack's colours.
    app.settings.hd_textures = true;
    showroom_select_car(app, 0);
    app.paint = 0;
}

void showroom_hd_off(App& app, HdCheckState& state) {
    if (!state.made) return;
    app.settings = state.saved;
    remove_scratch_folder(state.pack);
    refresh_hd_folder(app, true);
    remove_scratch_folder(state.mod);
    if (!state.mods_folder_existed) {
        // Only when empty: anything else in it is not the check's.
        std::error_code ec;
        fs::remove(state.mod.parent_path(), ec);
    }
    refresh_mods(app);
    state.made = false;
}

}  // namespace q9launcher::selfcheck
