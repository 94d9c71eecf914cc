// The short checks of single pages: a files pack offered on the Mods page
// (step 12), and the prototype cars' panel and class question on the Game
// data page (steps 35 to 37). They print only their failures.
#include <cstdio>
#include <system_error>

#include "app/app.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "app/prototype_import.h"
#include "app/refresh.h"
#include "core/paths.h"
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
    if (!path_exists(folder)) {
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
        std::error_code ec;
        fs::remove_all(beta_cars_folder(app), ec);
        refresh_beta_cars(app);
        app.beta_note.clear();
        run.beta_fixture = false;
    }
}

}  // namespace q9launcher::selfcheck
