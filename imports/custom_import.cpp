/*
 * Copies cars from a chosen folder into the custom cars folder and removes such cars again.
 * import_custom_folder first collects car folders and loose .VGV files, then hands them one by one
 * to import_car_folder and import_slot_file, which add to one shared CustomImport. Both publish
 * each file through copy_via_tmp and take away what they had written when a later copy fails. A
 * failure ends that car only; the next is still tried.
 */
#include "imports/custom_import.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "asset/remove_tree.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "gfx/car_checks.h"
#include "gfx/custom_cars.h"
#include "imports/car_pack.h"

namespace fs = std::filesystem;

namespace q9launcher::carpack {

namespace {

inline constexpr uint64_t kCarFileReadCap = 1048576;

bool something_at(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// A regular file, not a link, at the path.
bool plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// write may take fewer bytes than asked: with 65536 asked and 4096 taken, the loop goes on with
// the remaining 61440. A count of 0 is a failure, as the loop could otherwise spin without end.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the bytes of `source` into the new file `temp`, synced and closed
// without an error.
bool copy_synced(const fs::path& source, const fs::path& temp) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_TRUNC empties a leftover temporary, and O_NOFOLLOW makes the open fail when the name is a
    // link, instead of writing to the link's destination.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(size_t(1) << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!write_all(out, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (ok && ::fsync(out) != 0) ok = false;
    // close runs also after a failed copy, to give the descriptor back, and its result counts
    // because some filesystems report a write error only there.
    if (::close(out) != 0) ok = false;
    return ok;
}

// False covers a taken name as well as a failed rename, so the importers look for an existing car
// beforehand to give the right reason.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return false;
    if (something_at(to)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// The last part of a chosen folder's path, also when the path ends in "/".
std::string last_part(const fs::path& path) {
    fs::path p = path;
    if (p.filename().empty()) p = p.parent_path();
    return utf8_of(p.filename());
}

void import_car_folder(const fs::path& folder, const fs::path& custom, CustomImport& result) {
    const std::string name = utf8_of(folder.filename());
    // The scan is given the parent folder and names its cars by a source such as "MyCar/car.ini";
    // the wanted car is picked out by that name, and whatever belongs to the neighbouring folders
    // is passed over.
    const q9native::ExtraCarScan scan = q9native::scan_custom_cars(folder.parent_path(), q9native::kCustomCarKind);
    const q9native::ExtraCar* car = nullptr;
    for (const q9native::ExtraCar& c : scan.cars) {
        if (c.source == name + "/car.ini") {
            car = &c;
            break;
        }
    }
    if (!car) {
        bool any = false;
        for (const q9native::CarProblem& p : scan.problems) {
            // The slash is part of the comparison, so that MyCar does not take over the problems
            // of MyCar2.
            if (p.first.compare(0, name.size() + 1, name + "/") != 0) continue;
            result.failures.push_back(p);
            any = true;
        }
        if (!any) result.failures.emplace_back(name + "/car.ini", kNoCarInIt);
        return;
    }
    // Only the last part of the path is kept: a/MyCar and b/MyCar share one target, and once the
    // first is copied the second is refused.
    const fs::path target = custom / folder.filename();
    if (something_at(target)) {
        result.failures.emplace_back(name + "/", kAlreadyCustom);
        return;
    }
    std::vector<fs::path> files{folder / "car.ini", path_from_utf8(car->model)};
    if (!car->hwd.empty()) files.push_back(path_from_utf8(car->hwd));
    if (!car->lwd.empty()) files.push_back(path_from_utf8(car->lwd));
    const fs::path own = folder.lexically_normal();
    for (const fs::path& file : files) {
        const fs::path normal = file.lexically_normal();
        // Each file must lie directly in the car's folder, judged by the path's text alone:
        // MyCar/car.vgv passes, while MyCar/snd/car.hwd and MyCar/../Other/car.vgv do not.
        const bool inside = normal.parent_path() == own && normal.filename() != ".." && !normal.filename().empty();
        if (is_link(file) || !inside || !copy_via_tmp(file, target / file.filename())) {
            // Nothing was found at the target before the copying, so the whole tree can go; a part
            // left behind would make the next try fail as already there.
            q9asset::remove_tree(target);
            result.failures.emplace_back(name + "/", kNotCopied);
            return;
        }
    }
    result.imported.push_back(name + "/");
}

void import_slot_file(const fs::path& file, const fs::path& chosen, const fs::path& custom, CustomImport& result) {
    const std::string slot = upper(utf8_of(file.parent_path().filename())) + "/" + utf8_of(file.filename());
    std::string car_class, car;
    if (!q9native::parse_race_car_path(slot, car_class, car)) {
        result.failures.emplace_back(utf8_of(file.lexically_relative(chosen)), kNotASlot);
        return;
    }
    if (!check_car_file(result, file, slot)) return;
    const fs::path folder = custom / car_class;
    if (!q9native::find_in_folder_ci(folder / (car + ".VGV"), ".VGV").empty()) {
        result.failures.emplace_back(slot, kAlreadyCustom);
        return;
    }
    std::vector<std::pair<fs::path, std::string>> copies{{file, ".VGV"}};
    // The banks are checked before the first copy. A missing or linked bank is left out and the
    // car goes on, but one that fails its check refuses the whole car.
    for (const char* extension : {".HWD", ".LWD"}) {
        const fs::path companion = q9native::find_in_folder_ci(file, extension);
        if (companion.empty() || is_link(companion)) continue;
        if (std::string problem = q9native::check_sound_bank(companion); !problem.empty()) {
            result.failures.emplace_back(slot, std::move(problem));
            return;
        }
        copies.emplace_back(companion, extension);
    }
    std::vector<fs::path> written;
    for (const auto& [source, extension] : copies) {
        const fs::path target = folder / (car + extension);
        if (!copy_via_tmp(source, target)) {
            // What this car left would make every later try "already in
            // the custom cars folder": it goes again.
            for (const fs::path& w : written) {
                std::error_code ec;
                fs::remove(w, ec);
            }
            result.failures.emplace_back(slot, kNotCopied);
            return;
        }
        // Listed only after its copy succeeded, so the clean-up above removes files of this call
        // and none that was there before.
        written.push_back(target);
    }
    result.imported.push_back(car_class + "/" + car + ".VGV");
}

}  // namespace

std::string upper_extension(const fs::path& path) { return upper(utf8_of(path.extension())); }

bool copy_via_tmp(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::path temp = target;
    // Appended to the full name, as in CAR7.VGV.tmp, so the temporary lies in the target's folder
    // and the rename stays on one filesystem.
    temp += ".tmp";
    if (!copy_synced(source, temp) || !rename_no_replace(temp, target)) {
        fs::remove(temp, ec);
        return false;
    }
    sync_folder(target.parent_path());
    return true;
}

bool check_car_file(CustomImport& result, const fs::path& file, const std::string& name) {
    std::vector<uint8_t> bytes;
    if (!q9native::read_small_file(file, bytes, kCarFileReadCap)) {
        result.failures.emplace_back(name, kCannotReadCar);
        return false;
    }
    if (std::string problem = q9native::check_vehicle_file(q9asset::Bytes(bytes)); !problem.empty()) {
        result.failures.emplace_back(name, std::move(problem));
        return false;
    }
    return true;
}

CustomImport import_custom_folder(const fs::path& chosen, const fs::path& custom) {
    CustomImport result;
    std::error_code ec;
    if (chosen.empty() || !fs::is_directory(chosen, ec)) {
        result.failures.emplace_back(utf8_of(chosen), kNotAFolder);
        return result;
    }
    std::vector<fs::path> car_folders;
    std::vector<fs::path> slot_files;
    if (plain_file(chosen / "car.ini")) {
        // A typed path may end in "/": the car is named after the folder.
        car_folders.push_back(chosen.filename().empty() ? chosen.parent_path() : chosen);
    } else {
        fs::recursive_directory_iterator it(chosen, fs::directory_options::none, ec);
        // An error in opening or advancing ends the walk quietly; what was found until then is
        // still imported.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& path = it->path();
            std::error_code type_ec;
            const fs::file_status status = it->symlink_status(type_ec);
            if (type_ec || fs::is_symlink(status)) continue;
            // Entries of the chosen folder itself have depth 0. So chosen/a/b/c/CAR7.VGV, at depth
            // 3, is still taken, and a folder at depth 3 is taken when it holds a car.ini but is
            // not entered.
            const int depth = it.depth();
            if (depth > kCustomFolderDepth) {
                it.disable_recursion_pending();
                continue;
            }
            if (fs::is_directory(status)) {
                if (plain_file(path / "car.ini")) {
                    car_folders.push_back(path);
                    // Not entered, so a .VGV inside a car folder is not taken a second time as a
                    // slot file.
                    it.disable_recursion_pending();
                } else if (depth == kCustomFolderDepth) {
                    it.disable_recursion_pending();
                }
            } else if (fs::is_regular_file(status) && upper_extension(path) == ".VGV") {
                slot_files.push_back(path);
            }
        }
        // Directory order is not fixed; sorting makes it repeatable which of two cars with one
        // target gets in.
        std::sort(car_folders.begin(), car_folders.end());
        std::sort(slot_files.begin(), slot_files.end());
    }
    for (const fs::path& folder : car_folders) import_car_folder(folder, custom, result);
    for (const fs::path& file : slot_files) import_slot_file(file, chosen, custom, result);
    if (result.imported.empty() && result.failures.empty()) {
        result.failures.emplace_back(last_part(chosen), kNoCarFiles);
    }
    return result;
}

bool remove_custom_car(const fs::path& folder, const std::string& source) {
    static constexpr std::string_view kIni = "/car.ini";
    // "Pack/Car/car.ini" loses its last 8 characters and leaves "Pack/Car". The size must be
    // strictly greater: a bare "/car.ini" would leave an empty name, and the path to remove would
    // then be the custom cars folder itself.
    if (source.size() > kIni.size() && source.compare(source.size() - kIni.size(), kIni.size(), kIni) == 0) {
        const fs::path car = folder / path_from_utf8(source.substr(0, source.size() - kIni.size()));
        return something_at(car) && q9asset::remove_tree(car);
    }
    const fs::path file = folder / path_from_utf8(source);
    std::vector<fs::path> paths{file};
    for (const char* extension : {".HWD", ".LWD"}) {
        const fs::path companion = q9native::find_in_folder_ci(file, extension);
        if (!companion.empty()) paths.push_back(companion);
    }
    bool removed = false;
    for (const fs::path& p : paths) {
        std::error_code ec;
        // fs::remove stands before the ||: the other way round, the first success would stop the
        // later files from being removed.
        removed = fs::remove(p, ec) || removed;
    }
    // The car is gone only with its vehicle file.
    return removed && !something_at(file);
}

}  // namespace q9launcher::carpack
