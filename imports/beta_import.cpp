/*
 * Turns the cut cars of a prototype disc into folders the game can load. import_cars has identify
 * match the disc's car list with the tables, then takes that disc's rows in turn: each file is
 * read, checked by hash and handed to install_car, which converts it in memory, fills a staging
 * folder beside the target and lets publish rename it into place. remove_superseded follows a
 * successful install, so an older copy goes once its successor stands. A car that fails leaves a
 * message and the loop goes on, while an unknown disc or unusable cars folder sets Result::error
 * and ends the import.
 */
#include "imports/beta_import.h"

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "asset/car_convert.h"
#include "asset/disc.h"
#include "asset/remove_tree.h"
#include "core/durable_write.h"
#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9asset::beta {

namespace {

std::atomic<SwapFaultHook> g_fault_hook{nullptr};

// One rename of the swap, through the test seam. 0 or the errno.
int rename_step(const char* step, const fs::path& from, const fs::path& to, unsigned flags) {
    // The hook is loaded once into a local, so that a reset to null on another thread cannot fall
    // between the test and the call. An answer of 0 lets the real rename run.
    if (SwapFaultHook hook = g_fault_hook.load()) {
        if (const int forced = hook(step)) return forced;
    }
    // With flags 0 the plain rename is used, so the fallback steps of publish do not depend on
    // renameat2 or its flags being supported.
    const int rc =
        flags ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) : ::rename(from.c_str(), to.c_str());
    return rc == 0 ? 0 : errno;
}

// A filesystem that lacks the flags of renameat2 answers one of these.
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Whether something is at the path; a state that cannot be learned counts
// as nothing.
bool something_at(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as something at the
    // path.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::string text_of(int error) { return std::error_code(error, std::generic_category()).message(); }

// Puts the staging folder in the target's place. A present target is swapped
// with it in one exchange, so that at every moment the target holds a whole
// car and the old copy ends in the staging folder's name; only a filesystem
// without the exchange takes the two renames through the aside folder. "" or
// the reason.
std::string publish(const fs::path& staging, const fs::path& target, const fs::path& aside) {
    // An earlier swap cut short between its two renames left the car only in
    // its aside folder: it goes back first.
    if (!something_at(target) && something_at(aside)) rename_step("back", aside, target, RENAME_NOREPLACE);
    q9asset::remove_tree(aside);
    if (!something_at(target)) {
        // RENAME_NOREPLACE makes this fail rather than overwrite something that appeared at the
        // target after the check above. Where the flag is unsupported, the plain rename takes over
        // without that guard.
        int error = rename_step("publish", staging, target, RENAME_NOREPLACE);
        if (unsupported(error)) error = rename_step("publish", staging, target, 0);
        return error ? text_of(error) : std::string();
    }
    int error = rename_step("exchange", staging, target, RENAME_EXCHANGE);
    if (error == 0) {
        q9asset::remove_tree(staging);  // the earlier copy, now in the staging name
        return {};
    }
    if (!unsupported(error)) return text_of(error);
    // Reached only when the exchange is unsupported. Between this rename and the next the target
    // name is empty and the earlier copy exists only as the aside folder.
    if ((error = rename_step("aside", target, aside, 0)) != 0) {
        return "the earlier copy cannot be moved aside: " + text_of(error);
    }
    if ((error = rename_step("publish", staging, target, 0)) != 0) {
        // The new copy did not go in, so the earlier one is moved back to the target name. The
        // caller still gets the error of the failed publish, not the outcome of this step.
        rename_step("back", aside, target, 0);
        return text_of(error);
    }
    q9asset::remove_tree(aside);
    return {};
}

}  // namespace

void set_swap_fault_hook(SwapFaultHook hook) { g_fault_hook.store(hook); }

const Disc* identify(const std::string& path, std::string* error) {
    const auto refuse = [&](std::string reason) -> const Disc* {
        if (error) *error = std::move(reason);
        return nullptr;
    };
    if (!disc::is_dir(path)) {
        std::string reason = disc::image_error(path);
        if (reason.empty()) reason = "not a disc image (an .iso, a .bin or a .chd) or a disc folder";
        return refuse(reason);
    }
    const std::string list = disc::resolve_ci(path, "VEHICLES/VLIST.BIN");
    std::vector<uint8_t> bytes;
    if (!list.empty()) {
        std::string why;
        const int64_t size = disc::file_size(list);
        if (size > static_cast<int64_t>(kListCap)) {
            // The size alone has already decided the refusal; this call is made for the reason it
            // leaves in `why`.
            read_capped(list, kListCap, bytes, &why);
            return refuse("its VEHICLES/VLIST.BIN " + why + ": not one of the known prototypes");
        }
        // A list that cannot be read is treated like a missing one: with bytes empty, control
        // passes to the layout checks below instead of hashing a partial read.
        if (!read_capped(list, kListCap, bytes)) bytes.clear();
    }
    if (!bytes.empty()) {
        const uint64_t hash = fnv1a64(bytes.data(), bytes.size());
        // A matching list hash is not enough: at least one of the disc's table cars must also be
        // found at its path. One hit settles it, and import_cars reports the absent ones singly.
        for (const Disc& d : discs()) {
            if (d.list_hash != hash) continue;
            for (const Car& car : cars()) {
                if (car.disc == d.key && !disc::resolve_ci(path, car.disc_path()).empty()) return &d;
            }
            return refuse("a demo with the car list of " + d.label +
                          " but none of its cut cars (an earlier demo: its few cars are the game's own): nothing to "
                          "import");
        }
        return refuse(
            "a Vantor 3 build whose car list is not one of the known prototypes' (the June 8 prototype, the June 21 "
            "demo); its cars are the game's own or are not supported");
    }
    // No car list was read if control gets here, so the remaining checks only choose the most
    // fitting reason. An empty listing is tested first, because it would otherwise fall through to
    // the last, less helpful message.
    if (disc::list_dir(path).empty()) {
        return refuse(
            "no files can be read from it (not a PS2 disc image: an Xbox disc's cars are Xbox models, which the PS2 "
            "game cannot use)");
    }
    if (!disc::resolve_ci(path, "PVEH/VLIST.BIN").empty()) {
        return refuse(
            "a disc in the game's own layout (the final game, or a July 2004 prototype, whose cars are the game's "
            "own): nothing to import");
    }
    if (!disc::resolve_ci(path, "VEHICLES").empty()) {
        return refuse("a disc with car files but no VLIST.BIN: not one of the known prototypes");
    }
    return refuse("not a Vantor 3 prototype disc (no VEHICLES/VLIST.BIN)");
}

bool install_car(const Spec& spec, const std::vector<uint8_t>& bytes, const std::string& game_data,
                 const fs::path& cars_folder, Result& result) {
    const std::string donor_name = "PVEH/" + spec.donor + ".VGV";
    const std::string donor_path = disc::resolve_ci(game_data, donor_name);
    std::vector<uint8_t> donor;
    std::string why;
    if (donor_path.empty()) {
        result.messages.push_back(spec.key + ": the game's " + donor_name + " (its donor) is missing");
        return false;
    }
    if (!read_capped(donor_path, kDonorCap, donor, &why)) {
        result.messages.push_back(spec.key + ": the game's " + donor_name + " (its donor) " + why);
        return false;
    }
    // The conversion works in memory before the cars folder is touched, so a missing donor or a
    // rejected file leaves an installed copy as it was.
    std::vector<uint8_t> out;
    CarConvertInfo info;
    if (std::string err = convert_prototype_car(Bytes(bytes), Bytes(donor), out, &info); !err.empty()) {
        result.messages.push_back(spec.key + ": " + err);
        return false;
    }

    // Both working folders are siblings of the target, which keeps the renames inside one
    // directory; the leading dot makes imported() pass over them. For the folder
    // 01-jun21-hevy-car4, staging is .01-jun21-hevy-car4.partial.
    const fs::path staging = cars_folder / ("." + spec.folder + ".partial");
    const fs::path aside = cars_folder / ("." + spec.folder + ".old");
    const fs::path target = cars_folder / spec.folder;
    std::error_code ec;
    fs::create_directories(cars_folder, ec);
    const std::string reason = [&]() -> std::string {
        q9asset::remove_tree(staging);
        // create_directory returns false without an error when the folder already exists, so a
        // leftover that could not be cleared stops the install here instead of mixing with the new
        // files.
        if (!fs::create_directory(staging, ec) || ec) return "the folder cannot be made";
        std::string err;
        // This is the hash of the converted bytes that go into car.vgv, not of the prototype file,
        // so it is not comparable with the row's file_hash.
        const uint64_t hash = fnv1a64(out.data(), out.size());
        if (!q9launcher::write_file_atomic(staging / "car.vgv", out.data(), out.size(), &err, true)) return err;
        if (!q9launcher::write_file_atomic(staging / "car.ini", car_ini(spec, out.size(), hash), &err, true)) {
            return err;
        }
        // The order matters: the staging folder is synced before the rename, so that a crash
        // should not leave the target name on a folder lacking its files, and the parent
        // afterwards, so that the rename itself lasts.
        q9launcher::sync_folder(staging);
        std::string failed = publish(staging, target, aside);
        q9launcher::sync_folder(cars_folder);
        return failed;
    }();
    if (!reason.empty()) {
        q9asset::remove_tree(staging);
        result.messages.push_back(spec.key + ": not written: " + reason);
        return false;
    }
    result.added.push_back(spec.key + ": " + spec.name + " (" + grouped(out.size()) + " bytes)");
    return true;
}

// The whole table is scanned, since several rows may name the same successor. A failed removal is
// only reported, because imported() hides the older copy while its successor is listed.
void remove_superseded(const std::string& key, const fs::path& cars_folder, Result& result) {
    for (const Car& car : cars()) {
        if (car.replaced_by != key) continue;
        const fs::path folder = cars_folder / car.folder();
        if (!something_at(folder)) continue;
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) {
            result.messages.push_back(car.key() + ": its earlier copy could not be removed (" + ec.message() +
                                      "): it is left out of the list");
        }
    }
}

Result import_cars(const std::string& disc_path, const std::string& game_data, const fs::path& cars_folder,
                   Progress progress, void* user) {
    Result result;
    const Disc* found = identify(disc_path, &result.error);
    if (!found) return result;
    result.disc = *found;
    std::error_code ec;
    fs::create_directories(cars_folder, ec);
    // A second error code keeps the reason from create_directories intact for the message. The
    // import goes by whether the folder is there, not by that earlier call's result.
    std::error_code is_ec;
    if (!fs::is_directory(cars_folder, is_ec)) {
        result.error = "cannot make the folder " + q9launcher::utf8_of(cars_folder);
        if (ec) result.error += ": " + ec.message();
        return result;
    }
    std::vector<const Car*> rows;
    for (const Car& car : cars()) {
        if (car.disc == found->key) rows.push_back(&car);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const Car& row = *rows[i];
        const std::string key = row.key();
        if (progress) progress(std::to_string(i + 1) + "/" + std::to_string(rows.size()) + " " + key, user);
        if (!row.replaced_by.empty()) {
            const Car* later = car_by_key(row.replaced_by);
            std::error_code e;
            // Without this skip, importing an earlier disc after a later one would bring back the
            // copy that remove_superseded had deleted.
            if (later && fs::exists(cars_folder / later->folder() / "car.vgv", e)) {
                result.messages.push_back(key + ": the same car from a later disc is already imported (" +
                                          row.replaced_by + ")");
                continue;
            }
        }
        const std::string rel = row.disc_path();
        const std::string path = disc::resolve_ci(disc_path, rel);
        if (path.empty()) {
            result.messages.push_back(key + ": " + rel + " is not on the image");
            continue;
        }
        std::vector<uint8_t> bytes;
        std::string why;
        if (!read_capped(path, kCarFileCap, bytes, &why)) {
            result.messages.push_back(key + ": " + rel + " " + why);
            continue;
        }
        // Only bytes identical to the known file go on, so the name and donor taken from the row
        // are sure to belong to them.
        if (fnv1a64(bytes.data(), bytes.size()) != row.file_hash) {
            result.messages.push_back(key + ": " + rel + " differs from the known file (a damaged image?)");
            continue;
        }
        if (install_car(spec_of(row), bytes, game_data, cars_folder, result)) {
            remove_superseded(key, cars_folder, result);
        }
    }
    return result;
}

}  // namespace q9asset::beta
