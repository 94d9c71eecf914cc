/*
 * Writes and reads the text record kept beside each installed car, and uses these records to list
 * and prune the cars folder. spec_of turns a table row into a Spec, car_ini renders a Spec as
 * text, and read_car_ini takes some of its values back when imported goes through the folders.
 * Replaced copies are handled twice: imported hides them by the keys in their records, while
 * tidy_replaced deletes them by the folder names the table gives.
 */
#include "imports/beta_installed.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9asset::beta {

namespace {

// Values reach an ini file line by line: a CR or LF would start a line of
// its own (a file named "x\nkey = y.vgv" must not add a key).
std::string one_line(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c != '\n' && c != '\r') out += c;
    }
    return out;
}

// read_car_ini matches the separator exactly, spaces included, so a change here has to be made in
// its prefixes too.
void line(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    out += one_line(value);
    out += '\n';
}

bool is_folder(const fs::path& path) {
    // The error_code overload answers false for a path that cannot be examined instead of
    // throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

Spec spec_of(const Car& car) {
    Spec s;
    s.folder = car.folder();
    s.key = car.key();
    s.name = car.name;
    // install_car builds the donor's path from this: HEVY/CAR4 becomes PVEH/HEVY/CAR4.VGV.
    s.donor = car.donor_class + "/" + car.donor_car;
    s.series = car.series;
    s.source = car.disc;
    s.from = car.disc_path();
    // from_label stays empty when no disc in the table has the car's key.
    for (const Disc& d : discs()) {
        if (d.key == car.disc) {
            s.from_label = "disc image of " + d.label;
            break;
        }
    }
    s.replaced_by = car.replaced_by;
    return s;
}

std::string car_ini(const Spec& spec, uint64_t size, uint64_t hash) {
    // The label needs one_line even inside a comment: a line feed in it would end the comment and
    // let the rest count as a line of its own.
    std::string out = "# A car of the BETA series: cut from the game, converted from the player's own " +
                      one_line(spec.from_label) + "\n";
    out += "# (Vantor 3 PC port: Import prototype cars). The game reads it from this folder.\n";
    line(out, "name", spec.name);
    line(out, "donor", spec.donor);
    line(out, "model", "car.vgv");
    line(out, "key", spec.key);
    if (!spec.replaced_by.empty()) line(out, "replaced_by", spec.replaced_by);
    line(out, "source", spec.source);
    line(out, "from", spec.from);
    line(out, "series", std::to_string(spec.series));
    line(out, "size", std::to_string(size));
    // Sixteen hex digits and the terminating null. Zero padding keeps the width fixed, so a hash
    // of 31 is written as 000000000000001f.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    line(out, "hash", digits);
    return out;
}

ImportedCar read_car_ini(std::string_view text) {
    ImportedCar car;
    const std::pair<std::string_view, std::string*> keys[] = {
        {"name = ", &car.name}, {"key = ", &car.key},   {"source = ", &car.source},
        {"from = ", &car.from}, {"pack = ", &car.pack},
    };
    size_t at = 0;
    // `at` may equal the size, which gives one last empty row and is still valid for substr. For
    // "a\n" the passes start at 0 and 2, then `at` becomes 3 and the loop ends.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string row;
        for (char c : text.substr(at, end - at)) {
            if (c != '\r') row += c;
        }
        for (const auto& [prefix, value] : keys) {
            if (row.compare(0, prefix.size(), prefix) == 0) {
                *value = row.substr(prefix.size());
                break;
            }
        }
        at = end + 1;
    }
    return car;
}

std::vector<ImportedCar> imported(const fs::path& cars_folder) {
    std::vector<ImportedCar> found;
    std::error_code ec;
    fs::directory_iterator it(cars_folder, ec);
    // An error while opening or advancing ends the loop without throwing; the cars found up to
    // then are still listed.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& folder = it->path();
        const std::string name = q9launcher::utf8_of(folder.filename());
        if (name.empty() || name[0] == '.') continue;
        if (!is_folder(folder) || !is_regular(folder / "car.vgv")) continue;
        std::vector<uint8_t> bytes;
        if (!read_capped(q9launcher::utf8_of(folder / "car.ini"), kCarIniCap, bytes)) continue;
        ImportedCar car = read_car_ini(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        car.folder = name;
        found.push_back(std::move(car));
    }
    // Hiding needs a second pass, because directory order is unspecified and a successor may turn
    // up after the copy it replaces. A car whose key has no table row is kept.
    std::vector<ImportedCar> shown;
    for (const ImportedCar& car : found) {
        const Car* row = car_by_key(car.key);
        const bool superseded =
            row && !row->replaced_by.empty() &&
            std::any_of(found.begin(), found.end(), [&](const ImportedCar& o) { return o.key == row->replaced_by; });
        if (!superseded) shown.push_back(car);
    }
    std::sort(shown.begin(), shown.end(),
              [](const ImportedCar& a, const ImportedCar& b) { return a.folder < b.folder; });
    return shown;
}

std::vector<std::string> tidy_replaced(const fs::path& cars_folder) {
    std::vector<std::string> lines;
    for (const Car& car : cars()) {
        if (car.replaced_by.empty()) continue;
        const Car* later = car_by_key(car.replaced_by);
        if (!later) continue;
        const fs::path own = cars_folder / car.folder();
        std::error_code ec;
        // The successor's car.vgv must be there, not just its folder; otherwise the only usable
        // copy could be deleted.
        if (!fs::exists(cars_folder / later->folder() / "car.vgv", ec) || !fs::exists(own, ec)) continue;
        fs::remove_all(own, ec);
        if (ec) {
            lines.push_back(car.folder() + ": could not be removed (" + ec.message() + ")");
        } else {
            lines.push_back(car.folder() + ": removed (" + car.replaced_by + " is imported)");
        }
    }
    return lines;
}

}  // namespace q9asset::beta
