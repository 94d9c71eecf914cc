/*
 * Keeps the App's list of custom cars in step with their folder and draws the page that imports
 * and removes them. A car pack takes two steps: read_car_pack scans it into app.car_pack,
 * car_pack_panel lets the player choose while that is set, and import_car_pack writes the chosen
 * cars and clears it. Importing from a folder takes one step, and a removal runs from a confirming
 * dialog. After an import or a removal the folder is scanned again and the showroom's list is
 * forgotten, so both follow what is on disk. Outcomes go into car_note and car_note_failed, which
 * the page shows as "Last change".
 */
#include "app/custom_cars.h"

#include <algorithm>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/imports.h"
#include "app/modal.h"
#include "app/prototype_import.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "asset/disc.h"
#include "core/paths.h"
#include "gfx/game_strings.h"
#include "imports/car_pack.h"
#include "imports/car_pack_write.h"
#include "imports/custom_import.h"
#include "mod/install.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// The game's string table is read up to this size.
constexpr uint64_t kStringsFileCap = 16u << 20;

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

std::string translated(const App& app, std::string_view text) {
    return q9settings::translate_text(text, language_of(app));
}

std::string filled(const App& app, std::string_view format, std::string_view value) {
    return q9settings::translate_format(format, value, language_of(app));
}

std::string counted(const App& app, std::string_view one, std::string_view other, size_t n) {
    return q9settings::translate_count(one, other, n, language_of(app));
}

bool something_at(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // something there. An error counts as nothing.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The last part of a chosen path, also when the path ends in "/".
fs::path last_part(const fs::path& path) {
    // "mods/cars/" has an empty filename; its parent path is "mods/cars", whose last part is
    // "cars".
    return path.filename().empty() ? path.parent_path().filename() : path.filename();
}

// The game's race-car names of the game data in use; none without it.
std::vector<std::string> game_car_names(const App& app) {
    if (app.game_dir.empty()) return {};
    const std::string file = q9asset::disc::resolve_ci(utf8_of(app.game_dir), "DATA/GLOBALUS.BIN");
    std::vector<uint8_t> bytes;
    // A strings file that is missing, unreadable or above the cap gives no names, the same as
    // having no game data; a pack can still be scanned then.
    if (file.empty() || !q9asset::disc::read_file(file, bytes, kStringsFileCap)) return {};
    return showroom::car_names(showroom::read_strings(q9asset::Bytes(bytes)));
}

void fail_read(App& app, const fs::path& path, const std::string& reason) {
    // Joined and translated here, so it is marked verbatim to be drawn as it stands.
    app.car_note = verbatim(q9settings::translate_named(utf8_of(last_part(path)), reason, language_of(app)));
    app.car_note_failed = true;
}

// A removal's line: "Removed: <what>." or "Not removed: <what>.".
void removal_note(App& app, bool removed, const std::string& what) {
    // Scanned again even when the removal failed, so the list follows the folder also if some of
    // the files did go.
    rescan_custom_cars(app);
    forget_showroom_list(app);
    app.car_note = verbatim(filled(app, removed ? "Removed: {}" : "Not removed: {}", what) + ".");
    app.car_note_failed = !removed;
}

// One width for all the "Remove" buttons, so that they line up and the text beside them gets the
// same room in each row.
float remove_width(App& app) {
    const float label = app.text ? app.text->width("Remove", 16, true) : 0;
    return std::max(label + 36, 120.0f);
}

void look_again(App& app) {
    rescan_custom_cars(app);
    forget_showroom_list(app);
    // The count comes after the rescan, so it is the new one.
    app.car_note = verbatim(filled(app, "On SELECT CAR: {}", std::to_string(app.custom_cars.size())) + ".");
    app.car_note_failed = false;
}

}  // namespace

fs::path custom_cars_folder(const App& app) { return app.data_dir / "cars" / "custom"; }

void rescan_custom_cars(App& app) {
    // Cars and problems come from the same scan and are replaced together, so a problem that was
    // put right disappears with the next scan.
    q9native::ExtraCarScan scan = q9native::scan_custom_cars(custom_cars_folder(app), q9native::kCustomCarKind);
    app.custom_cars = std::move(scan.cars);
    app.custom_car_problems = std::move(scan.problems);
}

// ---------------------------------------------------------------- [SECTION] Reading and importing a pack

void read_car_pack(App& app, const fs::path& path) {
    // Dropped before anything can fail, so a failed read does not leave the panel of an earlier
    // pack open.
    app.car_pack.reset();
    std::vector<carpack::File> files;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::is_regular_file(status)) {
        std::string err;
        if (!carpack::collect_zip_pack(path, files, &err)) {
            fail_read(app, path, err);
            return;
        }
    } else if (!ec && fs::is_directory(status)) {
        // A folder reports no error of its own; one without car files is caught by the empty check
        // below, as is a path that is neither a file nor a folder.
        carpack::collect_folder_pack(path, files);
    }
    if (files.empty()) {
        fail_read(app, path, carpack::kNoCarFiles);
        return;
    }
    const std::vector<std::string> names = game_car_names(app);
    const std::string game = utf8_of(app.game_dir);
    // Stays an empty function without game data, and is handed to the scan like that.
    carpack::ReadGameFile read_game_file;
    if (!game.empty()) {
        // Holds the game folder by value, so the reader does not depend on the App or on this
        // call.
        read_game_file = [game](const std::string& relative, std::vector<uint8_t>& bytes) {
            const std::string file = q9asset::disc::resolve_ci(game, relative);
            return !file.empty() && q9asset::disc::read_file(file, bytes, carpack::kPackFileCap);
        };
    }
    // Refers to the local `names`, so it is good only until this function returns; the scan below
    // uses it within that time.
    const carpack::GameCarName name_of = [&names](const std::string& key) {
        return carpack::game_car_name(names, key);
    };
    // The pack is named after the chosen path without its extension: "Cars.zip" becomes "Cars".
    // Both car folders are passed along so that the scan can compare the pack with the cars
    // already there.
    app.car_pack = std::make_unique<carpack::Pack>(carpack::scan_car_pack(
        std::move(files), utf8_of(last_part(path).stem()), read_game_file, name_of, custom_cars_folder(app),
        beta_cars_folder(app), carpack::beta_prints(), carpack::known_packs()));
    // Reached only when a pack was read; it takes away the note of an earlier failure.
    app.car_note.clear();
}

void import_car_pack(App& app) {
    // The pack is gone after a cancel or a finished import, and then there is nothing to write.
    if (!app.car_pack) return;
    const fs::path custom = custom_cars_folder(app);
    const fs::path beta = beta_cars_folder(app);
    const std::string game = utf8_of(app.game_dir);
    const carpack::PrototypeImporter importer = [game, beta](const carpack::Item& item,
                                                             const std::vector<uint8_t>& bytes) {
        return carpack::import_pack_prototype(item, bytes, game, beta);
    };
    const carpack::WriteResult result = carpack::write_pack_cars(*app.car_pack, custom, beta, importer);

    std::string summary = filled(app, "Imported: {}", std::to_string(result.imported.size())) + ".";
    std::map<std::string, size_t> reasons;  // byte order of the untranslated texts
    for (const auto& [file, reason] : result.skipped) {
        // Tested as a prefix, because such a reason may go on after the common text; cutting it
        // back lets all these cars count as one line of the summary.
        const bool beta_car =
            reason.compare(0, std::string_view(carpack::kAlreadyBeta).size(), carpack::kAlreadyBeta) == 0;
        ++reasons[beta_car ? std::string(carpack::kAlreadyBeta) : reason];
    }
    for (const auto& [reason, count] : reasons) {
        std::string shown = translated(app, reason);
        // Only plain a to z is raised, so the first byte of a multi-byte UTF-8 letter stays whole.
        // A reason "not a car" found twice would read "Not a car: 2."
        if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
        summary += " " + shown + ": " + std::to_string(count) + ".";
    }
    app.car_note = verbatim(summary);
    // Counts as failed only when no car came in; a partly imported pack is a success with its
    // skipped cars listed.
    app.car_note_failed = result.imported.empty();

    if (!result.imported.empty()) {
        // The folders are scanned to see what they really hold, and a series is switched on only
        // when it has at least one car to show.
        const bool custom_cars = !q9native::scan_custom_cars(custom, q9native::kCustomCarKind).cars.empty();
        const bool beta_cars = !q9native::scan_custom_cars(beta, q9native::kPrototypeCarKind).cars.empty();
        bool changed = false;
        if (custom_cars && app.settings.extra_custom_cars != 1) {
            app.settings.extra_custom_cars = 1;
            changed = true;
        }
        if (beta_cars && app.settings.extra_beta_cars != 1) {
            app.settings.extra_beta_cars = 1;
            changed = true;
        }
        // One save for both switches, and none when they were on already.
        if (changed) save_settings(app, false);
    }
    // After the last use of *app.car_pack. It is dropped whether or not any car came in, which
    // closes the panel.
    app.car_pack.reset();
    rescan_custom_cars(app);
    forget_showroom_list(app);
    refresh_beta_cars(app);
}

void import_custom_cars(App& app, const fs::path& folder) {
    const carpack::CustomImport result = carpack::import_custom_folder(folder, custom_cars_folder(app));
    // A car just imported would not appear in the game with its series switched off, so the
    // setting is turned on with it.
    if (!result.imported.empty() && app.settings.extra_custom_cars != 1) {
        app.settings.extra_custom_cars = 1;
        save_settings(app, false);
    }
    rescan_custom_cars(app);
    forget_showroom_list(app);
    std::string message;
    if (!result.imported.empty()) {
        message = filled(app, "Imported: {}", std::to_string(result.imported.size())) + " (";
        // Joins the names with commas: two cars "a" and "b" give "Imported: 2 (a, b)."
        for (size_t i = 0; i < result.imported.size(); ++i) message += (i ? ", " : "") + result.imported[i];
        message += ").";
    }
    for (const auto& [name, reason] : result.failures) {
        if (!message.empty()) message += " ";
        message += q9settings::translate_named(name, reason, language_of(app)) + ".";
    }
    app.car_note = verbatim(message);
    // As for a pack, one imported car is enough for success, though the failures still follow in
    // the text.
    app.car_note_failed = result.imported.empty();
}

// ---------------------------------------------------------------- [SECTION] Removing

void confirm_pack_remove(App& app, const std::string& pack) {
    Modal m;
    m.title = "Remove this car pack?";
    m.body = verbatim(pack + "  " + translated(app, "Its cars are deleted from the custom cars folder."));
    m.buttons.push_back({"Remove",
                         [&app, pack] {
                             // The path is put together when the button is pressed, from a copy of
                             // the pack's name, because the dialog outlives the frame that opened
                             // it.
                             const fs::path folder = custom_cars_folder(app) / path_from_utf8(pack);
                             // Looked for first, so a folder that has vanished in the meantime is
                             // reported as "Not removed" and not as a success.
                             const bool removed = something_at(folder) && q9mod::remove_tree(folder);
                             removal_note(app, removed, pack);
                         },
                         true});
    m.buttons.push_back({"Cancel", nullptr});
    // The focus starts on Cancel, so that a stray confirm deletes nothing.
    m.focused = 1;
    open_modal(app, std::move(m));
}

void confirm_custom_remove(App& app, const q9native::ExtraCar& car) {
    Modal m;
    m.title = "Remove this custom car?";
    m.body = verbatim(car.source + "  " + translated(app, "Its files are deleted from the custom cars folder."));
    // Copied because the dialog outlives `car`, and removal_note replaces app.custom_cars by a new
    // scan while the callback is still running.
    const std::string source = car.source;
    m.buttons.push_back(
        {"Remove",
         [&app, source] { removal_note(app, carpack::remove_custom_car(custom_cars_folder(app), source), source); },
         true});
    m.buttons.push_back({"Cancel", nullptr});
    m.focused = 1;
    open_modal(app, std::move(m));
}

// ---------------------------------------------------------------- [SECTION] The panel

float car_pack_panel(App& app, Ui& ui, float x, float y, float w) {
    // The caller has to make sure that a pack is set.
    carpack::Pack& pack = *app.car_pack;
    y += 8;
    y += section_heading(app, verbatim(pack.name), x + 4, y, w - 8);

    // A map, so the groups appear in the order of their numbers in every frame, however the pack's
    // items are ordered.
    std::map<int32_t, std::pair<size_t, size_t>> groups;  // group: {items, chosen}
    std::map<std::string, size_t> reasons;
    size_t chosen_total = 0;
    for (const carpack::Item& item : pack.items) {
        // Refused items take no part in groups or totals; they are only counted by reason, for the
        // lines below the buttons.
        if (item.kind == carpack::refused) {
            const bool beta_car =
                item.reason.compare(0, std::string_view(carpack::kAlreadyBeta).size(), carpack::kAlreadyBeta) == 0;
            ++reasons[beta_car ? std::string(carpack::kAlreadyBeta) : item.reason];
            continue;
        }
        auto& [count, chosen] = groups[item.group];
        ++count;
        if (item.chosen) {
            ++chosen;
            ++chosen_total;
        }
    }
    const float button_w = std::min(w - 8, 460.0f);
    for (const auto& [group, counts] : groups) {
        // One chosen car is enough for the "[x]", and a press then clears the whole group. With 3
        // of 5 chosen, the first press leaves 0 and the next chooses all 5.
        const bool any = counts.second > 0;
        const std::string label =
            verbatim(std::string(any ? "[x] " : "[ ] ") + translated(app, carpack::group_title(group)) + ": " +
                     std::to_string(counts.first));
        const int32_t g = group;
        ui_button(ui, SDL_FRect{x + 4, y, button_w, 38}, label, kNormalButton, true,
                  "Choose whether these cars are imported.", [&app, g, any] {
                      // Checked again when the press is handled, since the pack may have been
                      // dropped after the button was drawn.
                      if (!app.car_pack) return;
                      for (carpack::Item& item : app.car_pack->items) {
                          if (item.group == g && item.kind != carpack::refused) item.chosen = !any;
                      }
                  });
        y += 44;
    }
    if (groups.count(carpack::cut_beta)) {
        y += draw_paragraph(app,
                            "A cut car's file, whatever its paint, is that BETA car (matched by its shape): it goes "
                            "into the BETA series once, not as a car of its own.",
                            false, x + 4, y, w - 8, 13.5f, palette::text_dim);
        y += 6;
    }
    for (const auto& [reason, count] : reasons) {
        y += bullet_row(app, verbatim(std::to_string(count)), reason, x + 4, y, w - 8, palette::text_faint, 10);
    }
    for (const carpack::Note& note : pack.notes) {
        y += bullet_row(app, verbatim(note.file), note.text, x + 4, y, w - 8, palette::text_faint, 10);
    }
    // Nothing is imported with no car chosen: the button below is then disabled.
    y += 6;
    ButtonRow row{&ui, x, y, w, 48, 16, x};
    button_row(
        row, verbatim(counted(app, "Import {} car", "Import {} cars", chosen_total)), kPrimaryButton, chosen_total > 0,
        "Writes the chosen cars into the custom cars folder (the cut cars of the BETA series into its folder).",
        [&app] { import_car_pack(app); }, 240);
    button_row(
        row, "Cancel", kNormalButton, true, "Nothing is written.", [&app] { app.car_pack.reset(); }, 150);
    // Takes row.y and not y, so that buttons moved to a further line are counted.
    return row.y + 48 + 16;
}

float page_game_custom(App& app, Ui& ui, float x, float y, float w) {
    y += section_heading(app, "Custom cars", x + 4, y, w - 8);
    y += draw_paragraph(app,
                        "Car mods as cars of their own: they race as the CUSTOM series in SINGLE EVENT, after the "
                        "game's cars, never in place of one, each with the engine sound and handling of the car it "
                        "was made to replace. Races with them keep their results apart from your records.",
                        false, x + 4, y, w - 8, 16, palette::text);
    y += 10;
    if (app.custom_cars.empty()) {
        y += bullet_row(app, "Status", "None.", x + 4, y, w - 8, palette::text_faint, 10);
    } else {
        const std::string count = std::to_string(app.custom_cars.size());
        y += bullet_row(app, "Status", verbatim(filled(app, "On SELECT CAR: {}", count) + "."), x + 4, y, w - 8,
                        palette::good, 10);
    }

    // A car pack's cars lie in a folder named after the pack.
    std::map<std::string, size_t> packs;
    std::vector<const q9native::ExtraCar*> alone;
    for (const q9native::ExtraCar& car : app.custom_cars) {
        // Two slashes mark a car from a pack: "a/b/c" counts towards pack "a", while "a/b" and "a"
        // are listed alone. Only the part before the first slash names the pack, and that is the
        // folder confirm_pack_remove deletes.
        const size_t slash = car.source.find('/');
        if (slash != std::string::npos && car.source.find('/', slash + 1) != std::string::npos) {
            ++packs[car.source.substr(0, slash)];
        } else {
            // These pointers lead into app.custom_cars and hold only while that list stays
            // unchanged, so they serve for this frame's drawing and not for callbacks.
            alone.push_back(&car);
        }
    }
    const float rw = remove_width(app);
    const float row_w = w - 8 - rw - 12;
    const auto removable_row = [&](const std::string& label, const std::string& value, const std::string& help,
                                   std::function<void()> action) {
        const float h = bullet_row(app, label, value, x + 4, y, row_w, palette::good, 10);
        ui_button(ui, SDL_FRect{x + w - rw, y - 4, rw, 34}, "Remove", kNormalButton, true, help, std::move(action));
        // At least 40, so that a one-line text still leaves room for its button of 34.
        y += std::max(h, 40.0f);
    };
    for (const auto& [pack, count] : packs) {
        // A copy for the callback, as the map it comes from ends with this call.
        const std::string name = pack;
        removable_row(verbatim(pack), verbatim(counted(app, "{} car", "{} cars", count)),
                      "Deletes this pack's cars from the custom cars folder.",
                      [&app, name] { confirm_pack_remove(app, name); });
    }
    for (const q9native::ExtraCar* car : alone) {
        // Reads "<name>, <class>/<car>", or just "<class>/<car>" when the donor car has no name.
        const std::string donor = (car->name.empty() ? "" : car->name + ", ") + car->donor_class + "/" + car->donor_car;
        // The whole car is copied because the press is handled after this frame, when the list may
        // have been scanned anew.
        const q9native::ExtraCar copy = *car;
        removable_row(verbatim(car->source), verbatim(filled(app, "{}'s handling", donor)),
                      "Deletes this car's files from the custom cars folder.",
                      [&app, copy] { confirm_custom_remove(app, copy); });
    }
    for (const q9native::CarProblem& problem : app.custom_car_problems) {
        y += bullet_row(app, verbatim(problem.first), problem.second, x + 4, y, w - 8, palette::warning, 10);
    }
    if (!app.car_note.empty()) {
        y += bullet_row(app, "Last change", app.car_note, x + 4, y, w - 8,
                        app.car_note_failed ? palette::danger : palette::good, 10);
    }
    // The panel returns the position where it ends, while the headings and rows above return
    // heights to be added; hence = and not +=.
    if (app.car_pack) y = car_pack_panel(app, ui, x, y, w);

    y += 10;
    // Needed for a pack alone, whose cars are compared with the game's own; importing from a
    // folder stays open without it.
    const bool checked = app.game_check.ok;
    ButtonRow row{&ui, x, y, w, 48, 16, x};
    button_row(
        row, "Import car pack...", kPrimaryButton, checked,
        checked ? "A car pack made to replace the game's cars (a .zip, or its folder): the cars it changes "
                  "become cars of their own, never in place of the game's. Cars your disc already has, BETA "
                  "cars you have and cars imported before are left out."
                : "Choose the game's own data first (above): a pack's cars are compared with your disc's.",
        [&app] { choose_path(app, DialogKind::CarPack, ""); }, 240);
    button_row(
        row, "Import from folder...", kNormalButton, true,
        "Choose a car mod's folder: its car files (named after the car they replace, in a folder named "
        "after its class: COMP/CAR7.VGV) or its folders with a car.ini are checked and copied into the "
        "custom cars folder.",
        [&app] { choose_path(app, DialogKind::CarModFolder, ""); }, 260);
    button_row(
        row, "Open", kNormalButton, true,
        "Opens the custom cars folder in the file manager (made when it is not there yet).",
        [&app] {
            const fs::path folder = custom_cars_folder(app);
            std::error_code ec;
            // Made first, so that there is a folder to open before any car has been imported.
            fs::create_directories(folder, ec);
            open_folder(folder, app.car_note);
        },
        150);
    button_row(
        row, "Look again", kNormalButton, true, "Reads the custom cars folder again (cars added or removed since).",
        [&app] { look_again(app); }, 170);
    // A position like car_pack_panel's, not a height.
    return row.y + 48 + 22;
}

}  // namespace q9launcher
