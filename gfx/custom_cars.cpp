/*
 * Turns one folder of cars into a sorted, numbered list of ExtraCar and a list of problems.
 * scan_custom_cars walks the folder and hands each recognised subfolder to one of the two Scan
 * readers, which both append to the same result. A car is appended only after its model and sound
 * banks pass their checks; a car that fails leaves a problem instead. After the walk the kind is
 * stamped on the cars, and only then does limit_extra_cars run, because its sorting and numbering
 * read the kind. Names are compared through path_key, so case and the slash style do not matter.
 */
#include "gfx/custom_cars.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "asset/ascii.h"
#include "asset/utf8_clean.h"
#include "core/paths.h"
#include "gfx/car_checks.h"

namespace q9native {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLooseCarFile =
    "a car file needs a folder named after the car it replaces (COMP/CAR7.VGV) or a folder with a car.ini";

// Upper case (ASCII) with "\" read as "/": how car paths and names compare.
std::string path_key(std::string_view text) {
    // One character maps to one character, so the key is as long as the text and callers can cut
    // class and car out of it by position.
    std::string out(text);
    for (char& c : out) c = c == '\\' ? '/' : q9asset::ascii_upper(c);
    return out;
}

// The result is a view into the caller's text and must not outlive it. Only spaces and tabs go; a
// carriage return would stay.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string name_of(const fs::path& p) { return q9launcher::utf8_of(p.filename()); }

bool is_folder(const fs::path& p) {
    // The error_code form answers false for a path that cannot be queried, where the plain form
    // would throw.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// is_race_class matches upper case only, so a folder "comp" has to pass through path_key first.
bool is_class_folder_name(std::string_view name) { return is_race_class(path_key(name)); }

// The folder's entries, hidden ones (a leading ".") left out, in the path
// order; what was read before a listing error stays.
std::vector<fs::path> list_folder(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A failed open or step sets ec and ends the loop.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = name_of(it->path());
        if (name.empty() || name[0] == '.') continue;
        out.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the order of the problems the same from run to
    // run.
    std::sort(out.begin(), out.end());
    return out;
}

// A model or sound bank named in car.ini must lie in the car's own folder.
bool is_plain_file_name(std::string_view v) {
    if (v == "." || v == ".." || v.size() >= 256) return false;
    // A separator could lead to another folder and a colon could name a drive. The cast keeps
    // UTF-8 bytes from 0x80 up from counting as control characters where char is signed.
    return std::none_of(v.begin(), v.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || c == '/' || c == ':' || c == '\\';
    });
}

// Splits at the first slash: "comp\car7" becomes "COMP/CAR7", giving COMP and CAR7.
// "COMP/CAR7.VGV" fails, since the part after the slash must be the bare stem. The donor fields
// are written only when both halves pass.
void set_donor(CarIni& ini, std::string_view value) {
    const std::string upper = path_key(value);
    const size_t slash = upper.find('/');
    if (slash != std::string::npos && is_race_class(std::string_view(upper).substr(0, slash)) &&
        is_race_car_stem(std::string_view(upper).substr(slash + 1))) {
        ini.donor_class = upper.substr(0, slash);
        ini.donor_car = upper.substr(slash + 1);
        return;
    }
    ini.error = "its donor \"" + std::string(value) + "\" is not a race car (COMP/CAR7, HEVY/CAR2, ...)";
}

// Holds a reference to the caller's result, so it must not outlive that result.
struct Scan {
    ExtraCarScan& out;

    void problem(const std::string& file, std::string reason) { out.problems.emplace_back(file, std::move(reason)); }

    bool check_car_model(const fs::path& model, const std::string& file) {
        std::string reason = check_vehicle_path(model);
        if (reason.empty()) return true;
        problem(file, std::move(reason));
        return false;
    }

    // Stops at the first bad bank, so a car reports at most one problem here. An empty path means
    // the car has no such bank and passes.
    bool check_car_sound_banks(const ExtraCar& car, const std::string& file) {
        for (const std::string* bank : {&car.hwd, &car.lwd}) {
            if (bank->empty()) continue;
            std::string reason = check_sound_bank(q9asset::utf8_clean_path(*bank));
            if (!reason.empty()) {
                problem(file, std::move(reason));
                return false;
            }
        }
        return true;
    }

    void read_custom_car_folder(const fs::path& dir, const std::string& rel);
    void read_class_folder(const fs::path& dir, const std::string& rel);
};

// Every failed step reports one problem under the car.ini path and returns, so a half-filled car
// never reaches the list.
void Scan::read_custom_car_folder(const fs::path& dir, const std::string& rel) {
    const std::string file = rel + "/car.ini";
    std::vector<uint8_t> bytes;
    if (!read_small_file(dir / "car.ini", bytes, kCarIniMaxBytes)) {
        problem(file, "cannot be read (or larger than 64 KB)");
        return;
    }
    // The view borrows from bytes, but CarIni holds strings of its own. Empty bytes end in the
    // error for a missing donor.
    const CarIni ini = read_car_ini(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!ini.error.empty()) {
        problem(file, ini.error);
        return;
    }
    fs::path model;
    if (!ini.model.empty()) {
        // read_car_ini has already refused names with separators, so this join stays inside dir.
        model = dir / q9asset::utf8_clean_path(ini.model);
    } else {
        // Every entry counts here, hidden ones and folders too: a stray copy
        // (a "._" file of another system) must not be taken by chance.
        int found = 0;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // Stops at the second match: none, one and more than one are the only cases that matter.
        for (; !ec && it != fs::directory_iterator() && found < 2; it.increment(ec)) {
            if (!is_vehicle_file_name(name_of(it->path()))) continue;
            // Only the first match is kept; a second one just raises the count and leads to the
            // error below.
            if (found++ == 0) model = it->path();
        }
        if (found > 1) {
            problem(file, "more than one .VGV: name it (model = ...)");
            return;
        }
        if (found == 0) {
            problem(file, "no .VGV in its folder");
            return;
        }
    }
    if (!check_car_model(model, file)) return;
    ExtraCar car;
    car.source = file;
    car.model = q9launcher::utf8_of(model);
    // An unnamed bank stays empty and is not joined to dir, because check_car_sound_banks skips
    // only empty strings.
    if (!ini.hwd.empty()) car.hwd = q9launcher::utf8_of(dir / q9asset::utf8_clean_path(ini.hwd));
    if (!ini.lwd.empty()) car.lwd = q9launcher::utf8_of(dir / q9asset::utf8_clean_path(ini.lwd));
    car.donor_class = ini.donor_class;
    car.donor_car = ini.donor_car;
    car.key = ini.key;
    car.replaced_by = ini.replaced_by;
    car.name = car_display_name(ini.name);
    if (!check_car_sound_banks(car, file)) return;
    out.cars.push_back(std::move(car));
}

// The donor comes from the folder and file names. A bad file is reported and skipped, and the
// other files of the folder are still read.
void Scan::read_class_folder(const fs::path& dir, const std::string& rel) {
    // Taken from dir and not from rel: a deeper folder has a rel like "Pack/COMP", and the second
    // slash would make parse_race_car_path refuse the path.
    const std::string cls = name_of(dir);
    for (const fs::path& q : list_folder(dir)) {
        const std::string f = name_of(q);
        if (!is_vehicle_file_name(f)) continue;
        const std::string file = rel + "/" + f;
        ExtraCar car;
        if (!parse_race_car_path(cls + "/" + f, car.donor_class, car.donor_car)) {
            problem(file, "not named after a race car (COMP/CAR7.VGV, HEVY/CAR2.VGV, ...)");
            continue;
        }
        if (!check_car_model(q, file)) continue;
        car.source = file;
        car.model = q9launcher::utf8_of(q);
        // The banks are found by the vehicle file's stem; a missing one comes back as an empty
        // path.
        car.hwd = q9launcher::utf8_of(find_in_folder_ci(q, ".HWD"));
        car.lwd = q9launcher::utf8_of(find_in_folder_ci(q, ".LWD"));
        if (!check_car_sound_banks(car, file)) continue;
        out.cars.push_back(std::move(car));
    }
}

}  // namespace

ExtraCarScan scan_custom_cars(const fs::path& folder, int kind) {
    ExtraCarScan result;
    if (folder.empty() || !is_folder(folder)) return result;
    Scan scan{result};
    for (const fs::path& p : list_folder(folder)) {
        const std::string n = name_of(p);
        if (is_folder(p)) {
            // car.ini is tested first, so a folder named COMP that holds one is read as a single
            // car and not as a class folder.
            if (is_regular(p / "car.ini")) {
                scan.read_custom_car_folder(p, n);
            } else if (is_class_folder_name(n)) {
                scan.read_class_folder(p, n);
            } else {
                // One level deeper, and no further.
                for (const fs::path& q : list_folder(p)) {
                    const std::string s = n + "/" + name_of(q);
                    if (is_folder(q)) {
                        if (is_regular(q / "car.ini")) {
                            scan.read_custom_car_folder(q, s);
                        } else if (is_class_folder_name(name_of(q))) {
                            scan.read_class_folder(q, s);
                        }
                    } else if (is_vehicle_file_name(s)) {
                        scan.problem(s, kLooseCarFile);
                    }
                }
            }
        } else if (is_vehicle_file_name(n)) {
            scan.problem(n, kLooseCarFile);
        }
    }
    // Must come before limit_extra_cars, which sorts and numbers by kind.
    for (ExtraCar& car : result.cars) car.kind = kind;
    const int room = kind == kPrototypeCarKind ? kPrototypeCarRoom : kCustomCarRoom;
    std::vector<ExtraCar> cut;
    limit_extra_cars(result.cars, room, &cut);
    // With 203 custom cars and room for 200, the last three in sorted order are reported here,
    // after the problems of the walk.
    for (const ExtraCar& car : cut) scan.problem(car.source, "no room (" + std::to_string(room) + " cars at most)");
    return result;
}

bool custom_car_less(const ExtraCar& a, const ExtraCar& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    // Unsigned bytes: a name in UTF-8 sorts after the ASCII ones.
    const std::string ka = path_key(a.source);
    // The order is by characters, not by number: COMP/CAR10.VGV comes before COMP/CAR7.VGV because
    // "1" is below "7". Sources with equal keys are not less either way, so the stable sort keeps
    // their incoming order.
    const std::string kb = path_key(b.source);
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// The room is for the whole list, not for each kind. In a mixed list the prototype cars sort last
// and so are cut first.
void limit_extra_cars(std::vector<ExtraCar>& cars, int room, std::vector<ExtraCar>* cut) {
    std::stable_sort(cars.begin(), cars.end(), custom_car_less);
    const size_t keep = room < 0 ? 0 : size_t(room);
    if (cars.size() > keep) {
        if (cut) {
            // Appends, so what cut already holds stays. The moved-from tail is dropped by the
            // resize.
            cut->insert(cut->end(), std::make_move_iterator(cars.begin() + std::ptrdiff_t(keep)),
                        std::make_move_iterator(cars.end()));
        }
        cars.resize(keep);
    }
    int custom = 0;
    int prototype = 0;
    for (ExtraCar& car : cars) {
        car.number = car.kind == kPrototypeCarKind ? ++prototype : ++custom;
        // Numbers 1 to 19 give page 0; number 20 gives (20 - 1) / 19 = 1.
        car.page = (car.number - 1) / kExtraCarsPerPage;
    }
}

CarIni read_car_ini(std::string_view text) {
    CarIni ini;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        // Without a line feed eol is npos, and substr then takes the whole rest as the last line.
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // trim_blanks does not remove a carriage return, so it would otherwise end up in the
        // value.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view content = trim_blanks(line);
        if (content.empty() || content.front() == '#' || content.front() == ';') continue;
        // Only the first "=" splits, so "name = A=B" gives the value "A=B".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = q9asset::ascii_lower(trim_blanks(line.substr(0, eq)));
        const std::string_view value = trim_blanks(line.substr(eq + 1));
        if (key == "name") {
            ini.name = value;
        } else if (key == "model") {
            ini.model = value;
        } else if (key == "hwd") {
            ini.hwd = value;
        } else if (key == "lwd") {
            ini.lwd = value;
        } else if (key == "key") {
            ini.key = value;
        } else if (key == "replaced_by") {
            ini.replaced_by = value;
        } else if (key == "donor") {
            set_donor(ini, value);
        }
    }
    // Skipped when set_donor has already left an error, which names the bad value.
    if (ini.error.empty() && ini.donor_class.empty()) {
        ini.error = "car.ini names no donor (donor = COMP/CAR7: the car it was made to replace)";
    }
    // Runs after all lines are read, so only the final values are judged; the first bad one sets
    // the error.
    for (const std::string* file : {&ini.model, &ini.hwd, &ini.lwd}) {
        if (!ini.error.empty()) break;
        if (!file->empty() && !is_plain_file_name(*file)) {
            ini.error = "car.ini's \"" + *file + "\" is not a file name in the car's own folder";
        }
    }
    return ini;
}

std::string car_display_name(std::string_view text) {
    constexpr size_t kMaxLength = 32;
    std::string out;
    for (const char c : text) {
        // The limit counts characters before trimming: two leading spaces and forty letters keep
        // 32 characters and show 30.
        if (out.size() == kMaxLength) break;
        // UTF-8 bytes are negative or above 0x7E, depending on whether char is signed, and drop
        // out either way.
        if (c >= 0x20 && c <= 0x7E) out += q9asset::ascii_upper(c);
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// "comp\car7.vgv" becomes 13 characters with the slash at 4, so the stem has 13 - 4 - 1 - 4 = 4
// characters: CAR7. The outputs are left untouched on failure.
bool parse_race_car_path(std::string_view path, std::string& car_class, std::string& car) {
    const std::string upper = path_key(path);
    const size_t slash = upper.find('/');
    if (slash == std::string::npos || upper.find('/', slash + 1) != std::string::npos) return false;
    // At least four characters after the slash keep the unsigned stem length from wrapping.
    // "COMP/.VGV" passes here with an empty stem, which is_race_car_stem refuses.
    if (upper.size() - slash - 1 < 4 || !upper.ends_with(".VGV")) return false;
    const std::string cls = upper.substr(0, slash);
    const std::string stem = upper.substr(slash + 1, upper.size() - slash - 1 - 4);
    if (!is_race_class(cls) || !is_race_car_stem(stem)) return false;
    car_class = cls;
    car = stem;
    return true;
}

bool is_race_class(std::string_view text) {
    constexpr std::array<std::string_view, 7> kClasses = {"COMP", "MSCL", "CUPE", "SPRT", "SUPR", "HSPC", "HEVY"};
    return std::find(kClasses.begin(), kClasses.end(), text) != kClasses.end();
}

bool is_race_car_stem(std::string_view text) {
    // The length test comes first, so the digit reads below stay inside the text.
    if ((text.size() != 4 && text.size() != 5) || !text.starts_with("CAR")) return false;
    // The first digit cannot be 0: CAR0 and CAR07 fail, CAR10 passes.
    if (text[3] < '1' || text[3] > '9') return false;
    return text.size() == 4 || (text[4] >= '0' && text[4] <= '9');
}

// Five characters at least, so a bare ".VGV" does not count.
bool is_vehicle_file_name(std::string_view name) { return name.size() >= 5 && path_key(name).ends_with(".VGV"); }

fs::path find_in_folder_ci(const fs::path& file, std::string_view extension) {
    // For CAR7.VGV and ".HWD" the target is CAR7.HWD, which also matches car7.hwd on a
    // case-sensitive filesystem.
    const std::string target = path_key(q9launcher::utf8_of(file.stem()) + std::string(extension));
    std::error_code ec;
    fs::directory_iterator it(file.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (path_key(name_of(it->path())) == target && is_regular(it->path())) return it->path();
    }
    return {};
}

}  // namespace q9native
