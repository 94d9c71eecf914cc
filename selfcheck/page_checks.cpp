// The short checks of single pages: a files pack offered on the Mods page
// (step 12), the prototype cars' panel and class question on the Game data
// page (steps 35 to 37), which print only their failures, and the car pack
// that Q9LAUNCHER_SHOT_CARPACK names, opened and imported on the Game data
// page (steps 62 and 63).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/custom_cars.h"
#include "app/imports.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "app/prototype_import.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "asset/utf8_clean.h"
#include "core/paths.h"
#include "imports/car_pack.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/fixture_files.h"
#include "selfcheck/self_check.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

constexpr float kToTheEnd = 1000000;

struct BetaFixtureCar {
    const char* folder;
    const char* name;
    int from;
};
constexpr BetaFixtureCar kBetaFixtureCars[] = {
    {"01-suv", "SUV", 4},
    {"04-early-fire-truck", "Early Fire Truck", 36},
};

}  // namespace

void files_pack_check(Run& run) {
    App& app = run.app;
    close_dialog(app);
    set_page(app, 7);
    app.page_focus = true;
    app.focus = 2;
    const fs::path scratch = app.data_dir / ".files-pack-check";
    std::string err;
    if (!make_scratch_folder(scratch, &err)) {
        print_skipped("files pack", err);
        return;
    }
    const fs::path pack = scratch / "Cool Car Pack";
    write_file_with_folders(pack / "PVEH" / "MUSCLE" / "CAR1.VGV", std::string_view("not a real car"));
    add_mod(app, pack, false, "");
    // The install reads the pack on a thread of its own; its question comes
    // with the poll that finds it done, as the main loop would poll it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.mod_install_job && !poll_mod_install(app) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!app.modal_open || app.modal.title != "Install as a file-replacement mod?") {
        std::printf("[q9launcher] check: the files pack was not offered as a file-replacement mod\n");
        std::fflush(stdout);
        ++run.check_failures;
    }
    // The offer stays open for the shot; nothing was installed.
    remove_scratch_folder(scratch);
}

void beta_cars_check(Run& run) {
    App& app = run.app;
    const fs::path folder = beta_cars_folder(app);
    // Made-up cars that a killed run left carry the check's marker: the
    // check's own, written anew.
    remove_scratch_folder(folder);
    std::string err;
    if (!path_exists(folder) && make_scratch_folder(folder, &err)) {
        for (const BetaFixtureCar& car : kBetaFixtureCars) {
            write_file_with_folders(folder / car.folder / "car.vgv", std::string_view("x"));
            write_file_with_folders(folder / car.folder / "car.ini", beta_car_ini(car.name, car.from));
        }
        run.beta_fixture = true;
        refresh_beta_cars(app);
        if (app.beta_cars.size() != 2 || app.beta_cars[1].name != "Early Fire Truck") {
            std::fputs("q9launcher: check failed: the prototype cars' status from their car.ini\n", stderr);
            ++run.check_failures;
        }
    } else if (!err.empty()) {
        print_skipped("prototype cars", err);
    } else {
        // The player's own prototype cars: nothing is written beside them.
        print_skipped("prototype cars", "the data folder holds prototype cars of its own in " + utf8_of(folder));
    }
    app.beta_note =
        "2 cars imported from the June 21, 2004 PS2 demo. They are the BETA series on SELECT CAR (SINGLE EVENT) "
        "from the next start.";
    app.beta_note_kind = 1;
    set_page(app, 1);
    app.page_focus = false;
    app.page_scroll[1] = kToTheEnd;
}

void beta_donor_check(Run& run) {
    App& app = run.app;
    app.beta_pending = {fs::path("mycar.vgv")};
    ask_beta_donor(app);
    if (!app.modal_open || app.modal.buttons.size() != 8 || app.modal.body.find("mycar.vgv") == std::string::npos) {
        std::fputs("q9launcher: check failed: the prototype car's class question\n", stderr);
        ++run.check_failures;
    }
}

void beta_cleanup(Run& run) {
    App& app = run.app;
    close_dialog(app);
    app.beta_pending.clear();
    if (run.beta_fixture) {
        remove_scratch_folder(beta_cars_folder(app));
        refresh_beta_cars(app);
        app.beta_note.clear();
        run.beta_fixture = false;
    }
}

// ---- The car pack (steps 62 and 63) ----

namespace {

std::string carpack_value() {
    const char* v = std::getenv("Q9LAUNCHER_SHOT_CARPACK");
    return v ? v : "";
}

// The page's note without the byte that marks it as not to be translated.
void carpack_line(bool ok, std::string what) {
    if (!what.empty() && what[0] == '\x01') what.erase(0, 1);
    std::printf("q9launcher: car pack check %s (%s)\n", verdict(ok), what.c_str());
    std::fflush(stdout);
}

// The car folders of the custom cars (pack folders and the cars in them)
// and of the prototype cars.
std::set<fs::path> car_folders(App& app) {
    std::set<fs::path> out;
    std::error_code ec;
    for (const fs::path& top : {custom_cars_folder(app), beta_cars_folder(app)}) {
        for (fs::directory_iterator it(top, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            out.insert(it->path());
            if (top != custom_cars_folder(app) || !is_folder(it->path())) continue;
            std::error_code inner;
            for (fs::directory_iterator car(it->path(), inner); !inner && car != fs::directory_iterator();
                 car.increment(inner)) {
                out.insert(car->path());
            }
        }
        ec.clear();
    }
    return out;
}

}  // namespace

void carpack_open(Run& run) {
    const std::string value = carpack_value();
    if (value.empty()) return;
    App& app = run.app;
    read_car_pack(app, path_from_utf8(value));
    if (!app.car_pack) {
        carpack_line(false, value + " cannot be read: " + app.car_note);
        ++run.check_failures;
    }
}

void carpack_import(Run& run) {
    App& app = run.app;
    if (carpack_value().empty()) return;
    if (!app.car_pack) {
        print_skipped("car pack", "no car pack is open: step game_carpack did not run or could not read it");
        return;
    }
    if (!run.carpack.imported) run.carpack.before = car_folders(app);
    run.carpack.imported = true;
    // The folders the import writes in are scratch folders with the check's
    // marker before it writes: a run killed after the import is undone by
    // the next start, and no folder of the player's gets cars of the check.
    std::vector<fs::path> folders{custom_cars_folder(app) / q9asset::utf8_clean_path(app.car_pack->name)};
    for (const carpack::Item& item : app.car_pack->items) {
        if (item.chosen && (item.kind == carpack::beta_shape || item.kind == carpack::beta_file)) {
            folders.push_back(beta_cars_folder(app));
            break;
        }
    }
    std::string err;
    for (const fs::path& folder : folders) {
        if (!scratch_folder_usable(folder, &err)) {
            print_skipped("car pack", err);
            return;
        }
    }
    for (const fs::path& folder : folders) {
        const bool there = path_exists(folder);
        if (!make_scratch_folder(folder, &err)) {
            print_skipped("car pack", err);
            return;
        }
        if (!there) run.carpack.marked.push_back(folder);
    }
    import_car_pack(app);
    carpack_line(!app.car_note_failed, app.car_note);
    if (app.car_note_failed) ++run.check_failures;
}

void carpack_cleanup(Run& run) {
    if (!run.carpack.imported) return;
    App& app = run.app;
    // Deepest first, so that a pack folder the import made is empty by the
    // time it comes up.
    const std::set<fs::path> now = car_folders(app);
    std::error_code ec;
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (!run.carpack.before.count(*it)) fs::remove_all(*it, ec);
    }
    for (const fs::path& folder : run.carpack.marked) remove_scratch_folder(folder);
    run.carpack = {};
    rescan_custom_cars(app);
    refresh_beta_cars(app);
    forget_showroom_list(app);
}

}  // namespace q9launcher::selfcheck
