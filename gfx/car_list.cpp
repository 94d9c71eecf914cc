/*
 * Turns the player's game data and two folders of added cars into one flat list of CarEntry
 * records, then sorts that list into named series. Race cars come from scanning the class folders,
 * traffic from a fixed table whose files are looked up one by one, and the added cars from two
 * folder scans merged into one. The game's string table supplies most names; where it or an index
 * into it is missing, a name built from class and number stands in. The class label given to an
 * entry while listing later decides its series, so labels and series ids must change together.
 * Apart from the constant tables nothing is kept between calls, and list_more_cars reads the
 * string table again for itself.
 */
#include "gfx/car_list.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <utility>

#include "asset/ascii.h"
#include "asset/disc.h"
#include "asset/elf.h"
#include "asset/utf8_clean.h"
#include "gfx/game_strings.h"

namespace q9native {

// list_more_cars uses a row's position to pick its name, so inserting, removing or reordering rows
// would give every later vehicle a wrong name. Rows of kind 0 must therefore stay although they
// are not listed: they hold the places of the rows around them.
const std::vector<TrafficRow>& traffic_table() {
    // Row r's name is the r-th string index of the game's traffic name table.
    static const std::vector<TrafficRow> rows = {
        {"COMP", "CAR11", "COMP", "CAR1", 7},   // 0
        {"COMP", "CAR12", "COMP", "CAR2", 7},   // 1
        {"COMP", "CAR13", "COMP", "CAR3", 7},   // 2
        {"COMP", "CAR14", "COMP", "CAR4", 7},   // 3
        {"COMP", "CAR15", "COMP", "CAR5", 7},   // 4
        {"COMP", "CAR16", "COMP", "CAR6", 7},   // 5
        {"COMP", "CAR17", "COMP", "CAR7", 7},   // 6
        {"COMP", "CAR18", "COMP", "CAR1", 7},   // 7
        {"COMP", "CAR19", "CUPE", "CAR1", 7},   // 8
        {"HEVY", "CAR11", "HEVY", "CAR3", 7},   // 9
        {"HEVY", "CAR12", "HEVY", "CAR3", 7},   // 10
        {"HEVY", "CAR13", "HEVY", "CAR3", 7},   // 11
        {"HEVY", "CAR14", "HEVY", "CAR1", 7},   // 12
        {"HEVY", "CAR15", "HEVY", "CAR1", 7},   // 13
        {"HEVY", "CAR16", "HEVY", "CAR5", 7},   // 14
        {"HEVY", "CAR17", "HEVY", "CAR5", 7},   // 15
        {"HEVY", "CAR18", "HEVY", "CAR6", 7},   // 16
        {"HEVY", "CAR19", "HEVY", "CAR9", 8},   // 17
        {"HEVY", "CAR20", "HEVY", "CAR9", 8},   // 18
        {"HEVY", "CAR21", "HEVY", "CAR9", 8},   // 19
        {"HEVY", "CAR22", "HEVY", "CAR7", 8},   // 20
        {"HEVY", "CAR23", "HEVY", "CAR7", 8},   // 21
        {"HEVY", "CAR24", "HEVY", "CAR7", 0},   // 22
        {"HEVY", "CAR25", "HEVY", "CAR7", 0},   // 23
        {"HEVY", "CAR26", "HEVY", "CAR7", 0},   // 24
        {"HEVY", "CAR27", "HEVY", "CAR7", 0},   // 25
        {"HEVY", "CAR28", "HEVY", "CAR7", 0},   // 26
        {"HEVY", "CAR29", "HEVY", "CAR7", 0},   // 27
        {"HEVY", "CAR30", "HEVY", "CAR7", 0},   // 28
        {"HEVY", "CAR31", "HEVY", "CAR5", 7},   // 29
        {"HEVY", "CAR32", "HEVY", "CAR10", 8},  // 30
        {"HEVY", "CAR33", "HEVY", "CAR5", 7},   // 31
        {"HEVY", "CAR34", "HEVY", "CAR6", 8},   // 32
        {"HEVY", "CAR35", "HEVY", "CAR5", 7},   // 33
        {"TSPC", "CAR1", "HEVY", "CAR9", 0},    // 34
        {"TSPC", "CAR2", "HEVY", "CAR9", 0},    // 35
        {"TSPC", "CAR3", "HEVY", "CAR9", 0},    // 36
        {"TSPC", "CAR4", "HEVY", "CAR9", 0},    // 37
        {"TSPC", "CAR5", "HEVY", "CAR9", 0},    // 38
        {"TSPC", "CAR6", "HEVY", "CAR9", 0},    // 39
    };
    return rows;
}

}  // namespace q9native

namespace q9launcher::showroom {

namespace disc = q9asset::disc;

namespace {

// The prototype car that is on both known prototype discs: its key from the
// earlier disc and from the later one, as the prototype-car import writes
// them into car.ini (rows 11 and 7 of the import's car table, which this
// library sits below; a test of the imports keeps the two in step). It also
// covers an earlier copy whose car.ini lacks its replaced_by line.
struct PrototypeKeys {
    std::string_view earlier;
    std::string_view later;
};
constexpr PrototypeKeys kPrototypeKeyPair{"jun08-mscl-car2", "jun21-mscl-car2"};

struct RaceClass {
    const char* code;
    const char* label;
};
// The order carries meaning: class_rank returns a position in this table and car_series hands that
// on as the series id. COMP must stay first, because rank 0 is also the answer for an unknown
// code.
constexpr RaceClass kRaceClasses[] = {{"COMP", "Compact"},    {"MSCL", "Muscle"}, {"CUPE", "Coupe"},
                                      {"SPRT", "Sports"},     {"SUPR", "Super"},  {"HSPC", "Special"},
                                      {"HEVY", "Heavyweight"}};

// Works on a copy, so callers can match names without regard to case and still keep the spelling
// found on the disc.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = q9asset::ascii_upper(c);
    return out;
}

// The game's string table, or an empty list.
std::vector<std::string> read_game_strings(const std::string& game_root) {
    const std::string path = disc::resolve_ci(game_root, "DATA/GLOBALUS.BIN");
    std::vector<uint8_t> bytes;
    if (path.empty() || !disc::read_file(path, bytes, kStringTableMaxBytes)) return {};
    return read_strings(bytes);
}

// The number of a race car's file name (upper case): "CAR" and what the scan
// format "%d.%7s" reads from the rest (whitespace skipped, a signed decimal
// number, a point, up to seven non-space characters) when those are "VGV".
// A number beyond int is no car.
bool race_car_number(const std::string& name, int& number) {
    // The shortest name that can pass is eight characters, such as CAR1.VGV. The name must already
    // be in upper case, which race_cars sees to.
    if (name.size() <= 7 || name.compare(0, 3, "CAR") != 0) return false;
    // The cast matters: isspace is undefined for a negative char, which a byte of a non-ASCII file
    // name can be.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t i = 3;
    while (i < name.size() && space(name[i])) ++i;
    bool negative = false;
    // Either sign is stepped over, but only a minus is remembered.
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    const size_t digits = i;
    int64_t value = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        value = value * 10 + (name[i] - '0');
        // Checked after each digit, so value can't overflow 64 bits however long the name is. One
        // more than INT32_MAX is let through because -2147483648 is a valid int; without a minus,
        // that value fails the range check below.
        if (value > int64_t{INT32_MAX} + 1) return false;
    }
    // At least one digit is required and the point must follow at once: CARX.VGV and CAR7 VGV both
    // fail here.
    if (i == digits || i == name.size() || name[i] != '.') return false;
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    ++i;
    while (i < name.size() && space(name[i])) ++i;
    // Takes at most seven characters and stops at a space. CAR7.VGV2 yields VGV2 and is refused,
    // while CAR7.VGV OLD yields VGV and is accepted.
    size_t end = i;
    while (end < name.size() && end - i < 7 && !space(name[end])) ++end;
    if (std::string_view(name).substr(i, end - i) != "VGV") return false;
    // Written only on success; on every false return the caller's number is left as it was.
    number = int(value);
    return true;
}

// The search starts at 1 because COMP and unknown codes share the answer 0. HEVY, the last entry,
// gives 6.
int class_rank(const std::string& code) {
    for (int r = 1; r < int(std::size(kRaceClasses)); ++r) {
        if (code == kRaceClasses[r].code) return r;
    }
    return 0;
}

// Sort order for race cars: those with a name index come first, by that index, and the rest follow
// by class and then number. It must remain a strict ordering, as std::sort requires, so equal cars
// have to compare false both ways.
bool car_entry_less(const CarEntry& a, const CarEntry& b) {
    const int ia = name_index(a.class_code, a.number);
    const int ib = name_index(b.class_code, b.number);
    // Past this test either both cars have a name index or neither has, which the next two tests
    // rely on.
    if ((ia >= 0) != (ib >= 0)) return ia >= 0;
    if (ia >= 0 && ia != ib) return ia < ib;
    if (ia < 0) {
        const int ra = class_rank(a.class_code);
        const int rb = class_rank(b.class_code);
        if (ra != rb) return ra < rb;
    }
    return a.number < b.number;
}

// Collects the race cars of every class folder that exists, then sorts once over all classes,
// since the name index and not the folder decides the final order.
std::vector<CarEntry> race_cars(const std::string& pveh, const std::vector<std::string>& names) {
    std::vector<CarEntry> cars;
    for (const RaceClass& cls : kRaceClasses) {
        const std::string folder = disc::resolve_ci(pveh, cls.code);
        if (folder.empty()) continue;
        for (const disc::Entry& e : disc::list_dir(folder)) {
            if (e.is_dir) continue;
            int n = 0;
            // Files that don't parse as a race car are passed over without a notice.
            if (!race_car_number(ascii_upper(e.name), n)) continue;
            const int idx = name_index(cls.code, n);
            const std::string number = std::to_string(n);
            CarEntry car;
            car.class_code = cls.code;
            car.number = n;
            car.path = e.path;
            // A special car changes only its label; its class code still names the folder it came
            // from.
            car.class_label = is_special_index(idx) ? "Special" : cls.label;
            // Without a name index, or with a name list too short for it, the car becomes, for
            // example, "Compact 7".
            car.display_name =
                idx >= 0 && size_t(idx) < names.size() ? names[size_t(idx)] : std::string(cls.label) + " " + number;
            // Rebuilt from the parsed number, so a file car07.vgv is shown as CAR7.VGV. Use path,
            // not source, to open the file.
            car.source = "PVEH/" + car.class_code + "/CAR" + number + ".VGV";
            cars.push_back(std::move(car));
        }
    }
    std::sort(cars.begin(), cars.end(), car_entry_less);
    return cars;
}

// Takes the strings as an argument so that list_more_cars, which also needs them for donor names,
// reads the table once. The result is either all 40 names or empty, never a part.
std::vector<std::string> traffic_names_from(const std::string& game_root, const std::vector<std::string>& strings) {
    const std::string program_path = disc::resolve_ci(game_root, "SLUS_582.91");
    std::vector<uint8_t> program;
    // An empty string table ends the work before the program file is looked at, as no index could
    // be resolved.
    if (strings.empty() || program_path.empty() || !disc::read_file(program_path, program, kGameProgramMaxBytes))
        return {};
    const auto indices = traffic_name_indices(program);
    if (!indices) return {};
    std::vector<std::string> names;
    names.reserve(indices->size());
    for (const uint32_t index : *indices) {
        // One index beyond the table discards the whole list. Skipping just that name would shift
        // the later ones against the rows of traffic_table.
        if (index >= strings.size()) return {};
        names.push_back(strings[index]);
    }
    return names;
}

// The number after the first three characters ("CAR19" -> 19).
int stem_number(std::string_view stem) {
    // substr throws when its start lies past the end, so shorter stems are answered here.
    if (stem.size() < 3) return 0;
    const int64_t n = q9asset::ascii_leading_int(stem.substr(3));
    // Clamped before narrowing, so a huge number becomes the nearest int instead of wrapping.
    return int(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

}  // namespace

std::vector<CarEntry> list_cars(const std::string& game_root, std::string* notice, std::vector<std::string>* strings) {
    // Both outputs are cleared before anything can fail, so an early return leaves no text from a
    // previous call.
    if (notice) notice->clear();
    if (strings) strings->clear();
    const std::string pveh = disc::resolve_ci(game_root, "PVEH");
    if (pveh.empty()) {
        if (notice) *notice = "no PVEH folder in the game data";
        return {};
    }
    std::vector<std::string> all = read_game_strings(game_root);
    const std::vector<std::string> names = car_names(all);
    // Not a failure: the cars are still listed, with names made from class and number.
    if (names.empty() && notice) {
        *notice = "the game's car names were not found (DATA/GLOBALUS.BIN): the cars show by class and number";
    }
    std::vector<CarEntry> cars = race_cars(pveh, names);
    // The move has to come after names is built from the table, as it empties all.
    if (strings) *strings = std::move(all);
    return cars;
}

std::optional<std::array<uint32_t, kTrafficNameCount>> traffic_name_indices(q9asset::Bytes program) {
    std::vector<q9asset::ElfSegment> segments;
    if (!q9asset::elf_segments(program, segments)) return std::nullopt;
    // Asks for the whole 160 bytes at once, so every read in the loop below falls inside the range
    // that was found; the last entry starts 156 bytes in.
    const auto at = q9asset::elf_offset_of(segments, kTrafficNameTable, kTrafficNameCount * 4);
    if (!at) return std::nullopt;
    std::array<uint32_t, kTrafficNameCount> indices{};
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = program.u32(*at + 4 * i);
    return indices;
}

std::vector<std::string> traffic_names(const std::string& game_root) {
    return traffic_names_from(game_root, read_game_strings(game_root));
}

// Scans both folders, marks outdated prototype cars, prefixes the prototype entries and appends
// them to the custom scan, which becomes the result. Marking and moving are separate passes
// because the search for a later version needs the keys of all prototype cars intact.
q9native::ExtraCarScan add_more_cars(const std::filesystem::path& custom_folder,
                                     const std::filesystem::path& beta_folder) {
    q9native::ExtraCarScan custom = q9native::scan_custom_cars(custom_folder, q9native::kCustomCarKind);
    q9native::ExtraCarScan beta = q9native::scan_custom_cars(beta_folder, q9native::kPrototypeCarKind);
    // A prototype car whose later version is there too is the earlier copy;
    // every car is looked at before any is dropped.
    std::vector<bool> dropped(beta.cars.size(), false);
    // Marking instead of erasing keeps chains right: if A is replaced by B and B by C, and all
    // three are there, A still finds B and both are dropped.
    for (size_t i = 0; i < beta.cars.size(); ++i) {
        const q9native::ExtraCar& p = beta.cars[i];
        // The car's own replaced_by wins; the built-in key pair is consulted only when that is
        // empty.
        std::string later = p.replaced_by;
        if (later.empty() && !kPrototypeKeyPair.earlier.empty() && p.key == kPrototypeKeyPair.earlier)
            later = kPrototypeKeyPair.later;
        if (later.empty()) continue;
        const bool there = std::any_of(beta.cars.begin(), beta.cars.end(),
                                       [&](const q9native::ExtraCar& other) { return other.key == later; });
        if (!there) continue;
        dropped[i] = true;
        // The source goes in without its prefix, because the loop below adds "beta/" to every
        // prototype problem, this one included.
        beta.problems.emplace_back(p.source, "an earlier copy of " + p.name + " (its later version is there)");
    }
    for (auto& [file, reason] : beta.problems) custom.problems.emplace_back("beta/" + file, std::move(reason));
    for (size_t i = 0; i < beta.cars.size(); ++i) {
        if (dropped[i]) continue;
        // list_more_cars relies on this prefix when it builds the shown source.
        beta.cars[i].source = "beta/" + beta.cars[i].source;
        custom.cars.push_back(std::move(beta.cars[i]));
    }
    // Runs on the merged list, so it must come after the dropped cars are gone, or they would
    // count against the room.
    q9native::limit_extra_cars(custom.cars, q9native::kCustomCarRoom + q9native::kPrototypeCarRoom);
    return custom;
}

// Appends traffic first and the added cars after it. Missing traffic files are skipped silently,
// while problems with added cars are reported through not_shown.
std::vector<CarEntry> list_more_cars(const std::string& game_root, const std::filesystem::path& custom_folder,
                                     const std::filesystem::path& beta_folder, std::vector<std::string>* not_shown) {
    const std::vector<std::string> strings = read_game_strings(game_root);
    const std::vector<std::string> names40 = traffic_names_from(game_root, strings);
    const std::vector<q9native::TrafficRow>& table = q9native::traffic_table();
    std::vector<CarEntry> cars;
    // Two passes over the table put all of kind 7 before kind 8, each in row order. Kind 0 matches
    // neither pass and so is never listed.
    for (const auto& [kind, label] : {std::pair{7, "Traffic"}, std::pair{8, "Traffic special"}}) {
        for (size_t r = 0; r < table.size(); ++r) {
            const q9native::TrafficRow& row = table[r];
            if (row.kind != kind) continue;
            // Serves both as the lookup path and as the shown source; the path actually found may
            // differ in case.
            const std::string rel = std::string("PVEH/") + row.folder + "/" + row.stem + ".VTV";
            const std::string path = disc::resolve_ci(game_root, rel);
            if (path.empty()) continue;
            const int n = stem_number(row.stem);
            CarEntry car;
            // Traffic shares the codes COMP and HEVY with race cars, so the code alone doesn't
            // tell them apart; class_label does.
            car.class_code = row.folder;
            car.number = n;
            car.path = path;
            car.class_label = label;
            // An empty name counts as missing too: row 8 would then show as "Traffic 19".
            car.display_name =
                r < names40.size() && !names40[r].empty() ? names40[r] : std::string(label) + " " + std::to_string(n);
            car.source = rel;
            cars.push_back(std::move(car));
        }
    }
    const q9native::ExtraCarScan extra = add_more_cars(custom_folder, beta_folder);
    const std::vector<std::string> names = car_names(strings);
    for (const q9native::ExtraCar& e : extra.cars) {
        const bool prototype = e.kind == q9native::kPrototypeCarKind;
        CarEntry car;
        car.class_code = prototype ? "XBET" : "XCUS";
        car.number = e.number;
        car.path = q9asset::utf8_clean(e.model);
        car.class_label = prototype ? "Beta" : "Custom";
        if (!e.name.empty()) {
            car.display_name = e.name;
        } else {
            // An unnamed car borrows the name of its donor with " MOD" added. If the donor has no
            // known name either, its class and file stem are used, as in "MSCL/CAR2 MOD".
            const int idx = name_index(e.donor_class, stem_number(e.donor_car));
            car.display_name =
                (idx >= 0 && size_t(idx) < names.size() ? names[size_t(idx)] : e.donor_class + "/" + e.donor_car) +
                " MOD";
        }
        // Prototype sources already start with "beta/" from add_more_cars, so only custom ones get
        // their folder here.
        car.source = std::string("cars/") + (prototype ? "" : "custom/") + e.source;
        car.page = e.page;
        cars.push_back(std::move(car));
    }
    if (not_shown) {
        // Appends without clearing, so a caller may gather messages from several calls in one
        // list.
        for (const auto& [file, reason] : extra.problems) not_shown->push_back(file + ": " + reason);
    }
    return cars;
}

// Labels are tested before the class code because a traffic vehicle of HEVY would otherwise land
// among the race cars as series 6. Added cars interleave by page: custom page 2 gives 14,
// prototype page 2 gives 15.
int car_series(const CarEntry& car) {
    if (car.class_label == "Traffic") return 7;
    if (car.class_label == "Traffic special") return 8;
    if (car.class_label == "Custom") return 10 + 2 * car.page;
    if (car.class_label == "Beta") return 11 + 2 * car.page;
    // A special car joins series 5 whatever its folder, so this has to precede the class lookup.
    if (is_special_index(name_index(car.class_code, car.number))) return 5;
    return class_rank(car.class_code);  // COMP and any other class 0, then MSCL 1 .. HEVY 6
}

std::string series_name(int id, const std::vector<std::string>& strings, const std::string& language) {
    if (id >= 10 && id <= 33) {
        struct Words {
            const char* code;
            const char* custom;
            const char* prototype;
        };
        static constexpr Words kWords[] = {{"", "CUSTOM", "BETA"},
                                           {"FR", "PERSONNALISÉES", "BÊTA"},
                                           {"GE", "EIGENE", "BETA"},
                                           {"IT", "PERSONALIZZATE", "BETA"},
                                           {"SP", "PERSONALIZADOS", "BETA"},
                                           {"DU", "EIGEN", "BÈTA"},
                                           {"SW", "EGNA", "BETA"}};
        // The first row, with the English words, stays chosen when no language code matches.
        const Words* words = &kWords[0];
        for (const Words& w : kWords) {
            if (language == w.code) words = &w;
        }
        std::string name = id % 2 == 0 ? words->custom : words->prototype;
        // The first page of each kind has no number. Ids 12 and 13 both become page 2, since the
        // division drops the odd one, and 33 becomes 12.
        if (id >= 12) name += " " + std::to_string((id - 10) / 2 + 1);
        return name;
    }
    if (id >= 0 && id <= 8) {
        // Indexed by series id, in step with kBuiltIn. The game's strings for ids 5 and 6 are
        // crossed (3061, then 3060), so the row must not be sorted.
        static constexpr size_t kStrings[] = {3055, 3056, 3057, 3058, 3059, 3061, 3060, 380, 381};
        static constexpr const char* kBuiltIn[] = {"COMPACT SERIES", "MUSCLE SERIES", "COUPE SERIES",
                                                   "SPORTS SERIES",  "SUPER SERIES",  "SPECIAL SERIES",
                                                   "HEAVYWEIGHTS",   "TRAFFIC",       "TRAFFIC SPECIAL"};
        const size_t index = kStrings[id];
        if (index < strings.size()) {
            const std::string trimmed = trim_game_text(strings[index]);
            // A string that is blank after trimming counts as missing and falls through to the
            // built-in name.
            if (!trimmed.empty()) return ascii_upper(trimmed);
        }
        return kBuiltIn[id];
    }
    return "SERIES " + std::to_string(id);
}

// Walks the ids in display order and gathers each one's cars by index. The groups refer to
// positions in cars, so they hold only while that list keeps its order.
std::vector<SeriesGroup> group_series(const std::vector<CarEntry>& cars, const std::vector<std::string>& strings,
                                      const std::string& language) {
    std::vector<int> order;
    for (int id = 0; id <= 8; ++id) order.push_back(id);
    // Steps of two separate the interleaved ids, putting all custom pages before the prototype
    // ones. A car whose id is not in order joins no group, so these limits must keep pace with the
    // pages and with series_name.
    for (int id = 10; id <= 32; id += 2) order.push_back(id);
    for (int id = 11; id <= 33; id += 2) order.push_back(id);
    // Worked out once per car, as car_series compares labels and may look up a name index, and the
    // loop below visits every car for every id.
    std::vector<int> series(cars.size());
    for (size_t i = 0; i < cars.size(); ++i) series[i] = car_series(cars[i]);
    std::vector<SeriesGroup> groups;
    for (const int id : order) {
        SeriesGroup group;
        for (size_t i = 0; i < cars.size(); ++i) {
            if (series[i] == id) group.cars.push_back(i);
        }
        if (group.cars.empty()) continue;
        group.id = id;
        group.name = series_name(id, strings, language);
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace q9launcher::showroom
