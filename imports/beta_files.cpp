/*
 * Installs prototype car files as extra cars, taken from a list of paths, from bytes in memory or
 * from a folder tree. Every route ends in import_one, which looks the file's hash up in the car
 * table, then tests its layout, then settles the donor car that supplies engine and handling, and
 * finally calls install_car. Outcomes gather in one Result, where a problem with one file becomes
 * a message and the rest still run. A path without a usable donor is listed as unresolved, and a
 * caller can run it again with a donor named.
 */
#include "imports/beta_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <system_error>

#include "asset/car.h"
#include "asset/car_convert.h"
#include "asset/disc.h"
#include "asset/utf8_clean.h"
#include "core/paths.h"
#include "gfx/car_list.h"

namespace fs = std::filesystem;

namespace q9asset::beta {

namespace {

std::string upper(std::string text) {
    // The cast to unsigned char matters, since toupper is undefined for negative values other than
    // EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The n of "CARn" (upper case; n 1 to 99 without a leading zero), else 0.
int car_number(std::string_view stem) {
    if (stem.size() < 4 || stem.size() > 5 || stem.substr(0, 3) != "CAR") return 0;
    int n = 0;
    for (size_t i = 3; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9') return 0;
        n = n * 10 + (stem[i] - '0');
    }
    // CAR07 was read as 7 and is turned down here, so each number has a single spelling; CAR0
    // gives 0 as well.
    return stem[3] == '0' ? 0 : n;
}

// A class folder, "/" and CARn, whose file the game data holds.
bool valid_donor(const std::string& donor, const std::string& game_data) {
    const size_t slash = donor.find('/');
    if (slash == std::string::npos) return false;
    if (!car_class(std::string_view(donor).substr(0, slash))) return false;
    // The number test is case-sensitive, so a donor must come in as upper-case CARn, while the
    // file lookup below ignores case.
    if (car_number(std::string_view(donor).substr(slash + 1)) == 0) return false;
    return !disc::resolve_ci(game_data, "PVEH/" + donor + ".VGV").empty();
}

std::string hex16(uint64_t value) {
    // Sixteen digits and the terminator. Leading zeros are kept, so taking the first 8 digits
    // always works.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return digits;
}

// The extra car made from a file the table does not know.
Spec extra_spec(const std::string& label, const std::string& donor, const std::string& name,
                const std::vector<uint8_t>& bytes) {
    const size_t slash = label.find('/');
    const std::string label_class = label.substr(0, slash);
    const std::string label_car = slash == std::string::npos ? std::string() : label.substr(slash + 1);
    const std::string donor_class = donor.substr(0, donor.find('/'));
    // A traffic file's label names a folder that may be no car class; the donor's class then gives
    // the shown name. The series comes from the donor in either case.
    const CarClass* shown = car_class(label_class);
    if (!shown) shown = car_class(donor_class);
    const CarClass* series = car_class(donor_class);
    Spec s;
    // Part of the content hash goes into the key, so different files of the same car get folders
    // of their own while the same file returns to its old one. The label XX/CAR7 gives "xx-car7-"
    // and 8 hex digits.
    s.key = lower(label_class + "-" + label_car) + "-" + hex16(fnv1a64(bytes.data(), bytes.size())).substr(0, 8);
    s.folder = "50-" + s.key;
    s.name = std::string(shown ? shown->name : "") + " " + std::to_string(car_number(label_car)) + " (prototype)";
    s.donor = donor;
    s.series = series ? series->series : 0;
    s.source = "file";
    s.from = name;
    s.from_label = "prototype car file " + name;
    return s;
}

std::string name_of(const fs::path& path, size_t index) {
    std::string name = q9launcher::utf8_of(path.filename());
    return name.empty() ? "file " + std::to_string(index) : name;
}

}  // namespace

// Relies on the file still lying in its class folder: only the last folder and the stem count, in
// any letter case. The result is empty when either does not fit.
std::string donor_from_path(const fs::path& path) {
    const std::string folder = upper(q9launcher::utf8_of(path.parent_path().filename()));
    const std::string stem = upper(q9launcher::utf8_of(path.stem()));
    if (!car_class(folder) || car_number(stem) == 0) return {};
    return folder + "/" + stem;
}

std::vector<std::string> donor_choices(const std::string& game_data, const std::string& class_dir) {
    const std::string dir = disc::resolve_ci(game_data, "PVEH/" + class_dir);
    std::vector<std::pair<int, std::string>> found;
    if (dir.empty()) return {};
    for (const disc::Entry& e : disc::list_dir(dir)) {
        if (e.is_dir) continue;
        const std::string name = upper(e.name);
        // The size test keeps size() - 4 from wrapping and asks for at least one character before
        // the extension.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".VGV") != 0) continue;
        const std::string stem = name.substr(0, name.size() - 4);
        if (const int n = car_number(stem)) found.emplace_back(n, class_dir + "/" + stem);
    }
    // Sorting by number puts CAR2 before CAR10, which sorting by text would not. It also brings
    // together names that differed only in letter case, so that unique can drop the repeats.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::string> out;
    for (auto& [n, text] : found) out.push_back(std::move(text));
    return out;
}

// The order of the tests matters: a known hash wins over layout and donor alike. Exceptions pass
// out of here, and both callers turn them into messages.
void import_one(const fs::path& path, const std::string& name, const std::vector<uint8_t>& bytes,
                const std::string& given_donor, const std::string& game_data, const fs::path& cars_folder,
                Result& result) {
    // A file the table knows is that car, whatever its name or donor.
    const uint64_t hash = fnv1a64(bytes.data(), bytes.size());
    for (const Car& car : cars()) {
        if (car.file_hash != hash) continue;
        if (!car.replaced_by.empty()) {
            const Car* later = car_by_key(car.replaced_by);
            std::error_code ec;
            // An older copy is turned away only if the later one is really on disk. An error from
            // exists counts as not there, and the import goes ahead.
            if (later && fs::exists(cars_folder / later->folder() / "car.vgv", ec)) {
                result.messages.push_back(name + ": the same car from a later disc is already imported (" +
                                          car.replaced_by + ")");
                return;
            }
        }
        // The superseded car is removed only after this one is installed, so a failed install
        // leaves the earlier copy alone.
        if (install_car(spec_of(car), bytes, game_data, cars_folder, result)) {
            remove_superseded(car.key(), cars_folder, result);
        }
        return;
    }
    if (!car_is_prototype(Bytes(bytes))) {
        const std::string why = car_file_error(Bytes(bytes));
        // An empty reason means that the file is a valid car in the game's own layout, which calls
        // for different advice than a broken file.
        if (why.empty()) {
            result.messages.push_back(name +
                                      ": a car file of the game's own layout, not a prototype's: a mod car, for the "
                                      "CUSTOM series (cars/custom)");
        } else {
            result.messages.push_back(name + ": " + why);
        }
        return;
    }
    // A donor the caller gives skips the guessing from the path but still has to pass valid_donor.
    std::string donor = given_donor;
    std::string label;
    if (donor.empty()) {
        if (upper(q9launcher::utf8_of(path.extension())) == ".VTV") {
            const std::string folder = upper(q9launcher::utf8_of(path.parent_path().filename()));
            const std::string stem = upper(q9launcher::utf8_of(path.stem()));
            for (const q9native::TrafficRow& row : q9native::traffic_table()) {
                // Rows of kind 0 cannot supply a donor. The first row that fits lends its donor
                // car, while the label keeps the traffic file's own folder and stem for the key
                // and name.
                if (row.kind == 0 || folder != row.folder || stem != row.stem) continue;
                donor = std::string(row.donor_class) + "/" + row.donor_car;
                label = folder + "/" + stem;
                break;
            }
        }
        // Reached by other extensions and by traffic files that no row matched.
        if (donor.empty()) donor = donor_from_path(path);
    }
    if (!valid_donor(donor, game_data)) {
        // Both cases count as unresolved, but the message tells a file with no donor from one
        // whose donor the game data lacks.
        result.unresolved.push_back(path);
        if (donor.empty()) {
            result.messages.push_back(name + ": its name does not say which car it is: choose it");
        } else {
            result.messages.push_back(name + ": the game has no " + donor +
                                      " to take its engine and handling from: choose another");
        }
        return;
    }
    install_car(extra_spec(label.empty() ? donor : label, donor, name, bytes), bytes, game_data, cars_folder, result);
}

Result import_files(const std::vector<fs::path>& paths, const std::string& game_data, const fs::path& cars_folder,
                    Progress progress, void* user, const std::vector<FileDonor>& donors) {
    Result result;
    for (size_t i = 0; i < paths.size(); ++i) {
        const fs::path& path = paths[i];
        const std::string name = name_of(path, i + 1);
        // The try block sits inside the loop, so an exception costs one file and the next is still
        // imported.
        try {
            if (progress) progress(std::to_string(i + 1) + "/" + std::to_string(paths.size()) + " " + name, user);
            std::vector<uint8_t> bytes;
            std::string why;
            if (!read_capped(q9launcher::utf8_of(path), kCarFileCap, bytes, &why)) {
                result.messages.push_back(name + ": " + why);
                continue;
            }
            std::string donor;
            // Paths are compared as written, without resolving links or relative parts. If a path
            // is listed twice, the last donor holds.
            for (const FileDonor& d : donors) {
                if (d.path == path) donor = d.donor;
            }
            import_one(path, name, bytes, donor, game_data, cars_folder, result);
        } catch (const std::exception& e) {
            result.messages.push_back(name + ": " + e.what());
        } catch (...) {
            result.messages.push_back(name + ": an unknown error");
        }
    }
    return result;
}

Result import_bytes(std::string_view given, const std::vector<uint8_t>& bytes, const std::string& game_data,
                    const fs::path& cars_folder, const std::string& donor) {
    Result result;
    std::string name(given);
    try {
        // The given name is used as a path only for its parts and is never opened here. A name
        // with its folder, such as XX/CAR7.VGV, can therefore still supply the donor.
        const fs::path path = utf8_clean_path(given);
        if (const std::string last = q9launcher::utf8_of(path.filename()); !last.empty()) name = last;
        // The bytes are already in memory, so the cap that read_capped applies to files is checked
        // by hand.
        if (bytes.size() > kCarFileCap) {
            result.messages.push_back(name + ": is " + grouped(bytes.size()) +
                                      " bytes, larger than such a file can be (at most " + grouped(kCarFileCap) + ")");
            return result;
        }
        import_one(path, name, bytes, donor, game_data, cars_folder, result);
    } catch (const std::exception& e) {
        result.messages.push_back(name + ": " + e.what());
    } catch (...) {
        result.messages.push_back(name + ": an unknown error");
    }
    return result;
}

Result import_folder(const fs::path& folder, const std::string& game_data, const fs::path& cars_folder,
                     Progress progress, void* user, const std::vector<FileDonor>& donors) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        Result r;
        r.error = "not a folder: " + q9launcher::utf8_of(folder);
        return r;
    }
    // weakly_canonical also accepts a folder that does not exist yet, as before a first import.
    const fs::path own = fs::weakly_canonical(cars_folder, ec);
    std::vector<fs::path> found;
    size_t skipped = 0;
    size_t handled = 0;
    bool limited = false;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An error while stepping ends the walk without an exception, and the files found so far are
    // still imported.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folders count towards the limit too. The test comes before the count, so a tree with
        // exactly kFolderEntryLimit entries is not reported as cut short.
        if (handled == kFolderEntryLimit) {
            limited = true;
            break;
        }
        ++handled;
        const fs::path& p = it->path();
        std::error_code e;
        if (fs::is_directory(p, e)) {
            std::error_code c;
            // Keeps the walk out of the cars folder when it lies inside the chosen one, or cars
            // already installed would be taken as new input.
            if (!own.empty() && fs::weakly_canonical(p, c) == own && !c) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(p, e)) continue;
        const std::string ext = upper(q9launcher::utf8_of(p.extension()));
        if (ext == ".VGV" || ext == ".VTV") {
            found.push_back(p);
        } else {
            ++skipped;
        }
    }
    // The order of a directory walk is unspecified; sorting makes progress numbers and messages
    // the same on each run.
    std::sort(found.begin(), found.end());
    Result result = import_files(found, game_data, cars_folder, progress, user, donors);
    // Set after import_files because its Result replaces the whole value. The skipped count below
    // is still filled in, so the caller can tell an empty folder from one full of other files.
    if (found.empty()) {
        result.error = "no car files (.VGV, .VTV) in " + q9launcher::utf8_of(folder) + " or its folders";
    }
    result.skipped = skipped;
    result.limited = limited;
    return result;
}

}  // namespace q9asset::beta
