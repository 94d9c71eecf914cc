/*
 * Turns the items of a read car pack into car folders on disk. write_pack_cars goes through the
 * items in order and enters each in one of the result's two lists, so one failed car does not stop
 * the next. Custom cars and recognised BETA cars get a car.ini built in memory and go through
 * write_car_folder, which fills a staging folder and renames it into place. A prototype file goes
 * to the importer callback instead, whose answer is empty on success.
 */
#include "imports/car_pack_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include <system_error>

#include "asset/remove_tree.h"
#include "asset/utf8_clean.h"
#include "core/durable_write.h"
#include "gfx/custom_cars.h"
#include "imports/beta_files.h"
#include "imports/beta_installed.h"
#include "imports/beta_tables.h"

namespace fs = std::filesystem;

namespace q9launcher::carpack {

namespace {

namespace beta = q9asset::beta;

// A link counts as something even when its destination is missing, since symlink_status does not
// follow it.
bool something_at(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// A value for a line of car.ini: no line break may start a line of its own.
std::string one_line(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r' && c != '\n') out.push_back(c);
    }
    return out;
}

// A filesystem that lacks the flags of renameat2 answers one of these.
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Renames `from` to `to` only when nothing is at `to`: 0 or the errno
// (EEXIST when something is there).
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (!unsupported(error)) return error;
    // A plain rename can replace what it finds at the new name, so this look has to come before
    // it.
    if (something_at(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

const beta::Car* table_car(std::string_view key) {
    // The loop runs on after a match, so with two rows of one key the later row is the answer; no
    // match gives null.
    const beta::Car* row = nullptr;
    for (const beta::Car& car : beta::cars()) {
        if (car.key() == key) row = &car;
    }
    return row;
}

}  // namespace

std::string custom_car_ini(const std::string& pack_name, const Item& item, bool hwd, bool lwd) {
    std::string ini = "# A car of " + one_line(pack_name) +
                      " (Vantor 3 PC port: Import car pack). The game reads it from this folder.\n";
    ini += "name = " + q9native::car_display_name(item.name) + "\n";
    ini += "donor = " + one_line(item.key) + "\n";
    ini += "model = car.vgv\n";
    if (hwd) ini += "hwd = car.hwd\n";
    if (lwd) ini += "lwd = car.lwd\n";
    return ini;
}

FolderWrite write_car_folder(const fs::path& target, const std::vector<FolderFile>& files) {
    const fs::path parent = target.parent_path();
    // For Pack/COMP-CAR7 the staging folder is Pack/.COMP-CAR7.partial. Sharing the parent keeps
    // both on one filesystem, which a rename needs.
    const fs::path staging = parent / ("." + target.filename().native() + ".partial");
    q9asset::remove_tree(staging);
    std::error_code ec;
    // Makes one level only, so the parent must exist already. False without an error means that a
    // leftover could not be removed; that counts as a failure, so old files do not mix with new
    // ones.
    if (!fs::create_directory(staging, ec) || ec) {
        q9asset::remove_tree(staging);
        return FolderWrite::failed;
    }
    const auto fail = [&] {
        q9asset::remove_tree(staging);
        return FolderWrite::failed;
    };
    for (const FolderFile& file : files) {
        if (!file.bytes) return fail();
        const fs::path path = staging / q9asset::utf8_clean_path(file.name);
        if (!write_file_synced(path, file.bytes->data(), file.bytes->size(), nullptr)) return fail();
    }
    // The folder's entries are synced before the rename, so that the final name does not reach the
    // disk ahead of the files under it.
    if (!sync_folder(staging)) return fail();
    const int error = rename_no_replace(staging, target);
    if (error == EEXIST || error == ENOTEMPTY) {
        q9asset::remove_tree(staging);
        return FolderWrite::exists;
    }
    if (error != 0) return fail();
    // The car is in place; a failed sync of its parent can only lose the
    // rename to a power cut, which leaves no half-written car either.
    sync_folder(parent);
    return FolderWrite::written;
}

WriteResult write_pack_cars(const Pack& pack, const fs::path& custom_folder, const fs::path& beta_folder,
                            const PrototypeImporter& importer) {
    WriteResult result;
    for (const Item& item : pack.items) {
        const auto skip = [&](std::string reason) { result.skipped.emplace_back(item.file, std::move(reason)); };
        if (item.kind == refused) {
            skip(item.reason);
            continue;
        }
        if (!item.chosen) {
            skip(kNotChosen);
            continue;
        }
        // The sign is tested before the cast, which would turn -1 into a huge index. With 3 files
        // the indices 0 to 2 pass.
        if (item.model < 0 || static_cast<size_t>(item.model) >= pack.files.size()) {
            skip(kNotWritten);
            continue;
        }
        const std::vector<uint8_t>& model = pack.files[static_cast<size_t>(item.model)].bytes;
        // A sound bank is optional: an index out of range gives null and the car is written
        // without it, whereas a bad model index ends the item.
        const auto companion = [&](int64_t index) -> const std::vector<uint8_t>* {
            return index >= 0 && static_cast<size_t>(index) < pack.files.size()
                       ? &pack.files[static_cast<size_t>(index)].bytes
                       : nullptr;
        };

        if (item.kind == beta_shape) {
            const beta::Car* row = table_car(item.beta_key);
            if (!row) {
                skip(kNotBeta);
                continue;
            }
            const std::string already = std::string(kAlreadyBeta) + " (" + item.name + ")";
            const fs::path target = beta_folder / row->folder();
            if (something_at(target)) {
                skip(already);
                continue;
            }
            const std::string text =
                beta::car_ini(beta::spec_of(*row), model.size(), item.hash) + "pack = " + one_line(pack.name) + "\n";
            // FolderFile only points to its bytes, so this vector has to live until
            // write_car_folder returns.
            const std::vector<uint8_t> ini(text.begin(), text.end());
            std::error_code ec;
            // The error is not looked at here: without the parent folder write_car_folder cannot
            // make its staging folder and answers failed.
            fs::create_directories(beta_folder, ec);
            switch (write_car_folder(target, {{"car.vgv", &model}, {"car.ini", &ini}})) {
                case FolderWrite::written: result.imported.push_back(item.file + " -> BETA " + item.name); break;
                case FolderWrite::exists: skip(already); break;
                case FolderWrite::failed: skip(kNotWritten); break;
            }
            continue;
        }

        if (item.kind == beta_file) {
            if (!importer) {
                skip(kNoImporter);
                continue;
            }
            std::string answer = importer(item, model);
            if (answer.empty()) {
                result.imported.push_back(item.file + " (BETA)");
            } else {
                skip(std::move(answer));
            }
            continue;
        }

        // The key "COMP/CAR7" gives class COMP, car CAR7 and the folder name COMP-CAR7. Without a
        // slash the class is the whole key and the car is empty; the npos test is needed because
        // npos + 1 wraps to 0 and would take the whole key again.
        const size_t slash = item.key.find('/');
        const std::string car_class = item.key.substr(0, slash);
        const std::string car = slash == std::string::npos ? std::string() : item.key.substr(slash + 1);
        const fs::path pack_folder = custom_folder / q9asset::utf8_clean_path(pack.name);
        const fs::path target = pack_folder / q9asset::utf8_clean_path(car_class + "-" + car);
        // Two items of one pack with the same key meet here too: the second finds the folder that
        // the first has written.
        if (something_at(target)) {
            skip(kAlreadyImported);
            continue;
        }
        // A folder with a car.ini is read as that one car: cars put inside
        // it would never be listed.
        std::error_code ini_ec;
        if (fs::is_regular_file(pack_folder / "car.ini", ini_ec)) {
            skip(kPackFolderIsACar);
            continue;
        }
        const std::vector<uint8_t>* hwd = companion(item.hwd);
        const std::vector<uint8_t>* lwd = companion(item.lwd);
        // The same null tests decide which banks join the files below, so the car.ini names just
        // the banks that are written.
        const std::string text = custom_car_ini(pack.name, item, hwd != nullptr, lwd != nullptr);
        const std::vector<uint8_t> ini(text.begin(), text.end());
        std::vector<FolderFile> files{{"car.vgv", &model}};
        if (hwd) files.push_back({"car.hwd", hwd});
        if (lwd) files.push_back({"car.lwd", lwd});
        files.push_back({"car.ini", &ini});
        std::error_code ec;
        fs::create_directories(pack_folder, ec);
        switch (write_car_folder(target, files)) {
            case FolderWrite::written:
                result.imported.push_back(item.file + " -> CUSTOM " + q9native::car_display_name(item.name));
                break;
            case FolderWrite::exists: skip(kAlreadyImported); break;
            case FolderWrite::failed: skip(kNotWritten); break;
        }
    }
    return result;
}

// The order of the tests decides the answer. An error wins over everything; after that one added
// car is enough for the empty answer that means success, even with unresolved entries or messages
// beside it. The first message is used only when none of these apply.
std::string import_pack_prototype(const Item& item, const std::vector<uint8_t>& bytes, const std::string& game_data,
                                  const fs::path& beta_folder) {
    const beta::Result r = beta::import_bytes(item.file, bytes, game_data, beta_folder, {});
    if (!r.error.empty()) return r.error;
    if (!r.added.empty()) return {};
    if (!r.unresolved.empty()) return kCarUnknown;
    if (r.messages.empty()) return kNotImported;
    return r.messages.front();
}

}  // namespace q9launcher::carpack
