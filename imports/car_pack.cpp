/*
 * Loads a pack's car files into memory and gives each recognised model file a verdict. A collector
 * fills the File list, and scan_car_pack takes it over, hashes each file and walks the list once.
 * Its tests run in a fixed order: same as the game's file, met or installed before, prototype
 * layout, vehicle check, shape print, and last an ordinary custom car. The first test that settles
 * a file ends its turn. Sets of hashes and keys grow during the walk, so earlier files affect
 * later ones. Items point at files by index, so Pack::files must keep its order.
 */
#include "imports/car_pack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

#include "asset/car.h"
#include "asset/car_convert.h"
#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/zip_reader.h"
#include "core/paths.h"
#include "gfx/car_checks.h"
#include "gfx/car_list.h"
#include "gfx/custom_cars.h"
#include "gfx/game_strings.h"
#include "imports/beta_installed.h"
#include "imports/beta_tables.h"

namespace fs = std::filesystem;

namespace q9launcher::carpack {

namespace {

namespace beta = q9asset::beta;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes
        // pass unaltered.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
    // The length test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

uint64_t hash_of(const std::vector<uint8_t>& bytes) { return beta::fnv1a64(bytes.data(), bytes.size()); }

// The name of the last car-table row with that key; "" when none.
std::string table_name(std::string_view key) {
    std::string name;
    for (const beta::Car& car : beta::cars()) {
        if (car.key() == key) name = car.name;
    }
    return name;
}

// The index of the known pack that the files match best; -1 when none
// matches at all (the earlier pack wins a tie).
int64_t best_known_pack(const std::vector<uint64_t>& hashes, const std::vector<KnownPack>& known) {
    int64_t best = -1;
    size_t best_count = 0;
    for (size_t p = 0; p < known.size(); ++p) {
        size_t count = 0;
        for (const uint64_t h : hashes) {
            // Counts pairs of file and row, so two identical files in a pack add two for the same
            // row.
            for (const KnownCar& car : known[p].cars) count += car.hash == h ? 1 : 0;
        }
        // Strictly greater than a count that starts at 0, so a pack without a match never becomes
        // the best.
        if (count > best_count) {
            best_count = count;
            best = static_cast<int64_t>(p);
        }
    }
    return best;
}

// Whether the game's own file at PVEH/<class>/<stem>.<extension> holds
// exactly these bytes.
bool same_as_game(const ReadGameFile& read_game_file, const std::string& car_class, const std::string& stem,
                  const std::string& extension, const std::vector<uint8_t>& bytes) {
    // Without a callback nothing equals the game's own file, and the scan goes on to its other
    // tests.
    if (!read_game_file) return false;
    std::vector<uint8_t> game;
    if (!read_game_file("PVEH/" + car_class + "/" + stem + "." + extension, game)) return false;
    return game == bytes;
}

}  // namespace

const char* group_title(int32_t group) {
    switch (group) {
        case cut_beta: return "Cut cars (BETA series)";
        case cut: return "Cut cars";
        case new_model: return "New models";
        case early_version: return "Early versions";
        case new_paint: return "New paint";
        // Takes in the group "other" as well as numbers outside the enum, since the parameter is a
        // plain integer.
        default: return "Other cars";
    }
}

// ---------------------------------------------------------------- [SECTION] Collecting the files

bool collect_zip_pack(const fs::path& archive, std::vector<File>& files, std::string* err, uint64_t total_cap) {
    q9asset::ZipReader zip;
    if (!zip.open(archive, err)) return false;
    uint64_t total = 0;
    for (const q9asset::ZipEntry& entry : zip.entries) {
        const std::string& name = entry.name;
        if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
        if (entry.link()) continue;
        if (!q9asset::unsafe_entry_name(name).empty()) continue;
        if (!is_pack_file_name(name)) continue;
        // An oversized entry is passed over before the total is raised, so it does not use up the
        // allowance of the entries after it.
        if (entry.size > kPackFileCap) continue;
        // The size stated in the archive is counted before reading, so an entry that then fails to
        // read has still used its share.
        total += entry.size;
        // Passing the total is no failure: the files gathered so far stay and the function returns
        // true. A total exactly equal to the cap is still accepted.
        if (total > total_cap) break;
        File file{name, {}};
        // An entry that cannot be read is left out and the rest of the archive is still taken.
        if (zip.read_all(entry, kPackFileCap, file.bytes)) files.push_back(std::move(file));
    }
    return true;
}

void collect_folder_pack(const fs::path& folder, std::vector<File>& files, uint64_t total_cap) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    uint64_t total = 0;
    // An error from the constructor or from increment sets ec and ends the walk. Files already
    // gathered are kept.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // symlink_status describes the link itself; status would describe its target, and the link
        // test below would never hold.
        const fs::file_status status = entry.symlink_status(type_ec);
        if (type_ec || fs::is_symlink(status)) continue;
        // Entries directly in the folder have depth 0, so a file at depth 6 lies six folders down,
        // as in a/b/c/d/e/f/CAR7.VGV. A directory at depth 6 is therefore not entered.
        const int depth = it.depth();
        if (fs::is_directory(status)) {
            // Its files would lie deeper than a pack's files are looked for.
            if (depth >= kPackFolderDepth) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status) || depth > kPackFolderDepth) continue;
        if (!is_pack_file_name(utf8_of(entry.path().filename()))) continue;
        // Kept apart from ec, which controls the loop: a file whose size cannot be taken is
        // skipped without ending the walk.
        std::error_code size_ec;
        const uintmax_t size = entry.file_size(size_ec);
        if (size_ec || size > kPackFileCap) continue;
        total += size;
        // Every later file would pass the total as well: the walk ends here
        // rather than listing the rest of a large tree.
        if (total > total_cap) break;
        // The name keeps the folders below the chosen one because parse_pack_car_path needs the
        // class folder. If COMP itself is chosen, its files are named just "CAR7.VGV" and the scan
        // makes no items of them.
        File file{utf8_of(entry.path().lexically_relative(folder)), {}};
        if (q9native::read_small_file(entry.path(), file.bytes, kPackFileCap)) files.push_back(std::move(file));
    }
}

// ---------------------------------------------------------------- [SECTION] Names

bool is_pack_file_name(std::string_view name) {
    const std::string u = upper(name);
    // Only the end of the name is compared, so a longer name such as "OLD_VLIST.BIN" is accepted
    // too.
    for (const char* tail : {".VGV", ".VTV", ".HWD", ".LWD", "VLIST.BIN", "VDB.XML"}) {
        if (ends_with(u, tail)) return true;
    }
    return false;
}

std::string clean_pack_name(std::string_view text) {
    static constexpr std::string_view kRefused = "/\\:*?\"<>|";
    std::string out;
    for (const char ch : text) {
        // Counts the bytes kept, so refused characters do not use up the 48.
        if (out.size() >= 48) break;
        // As a signed char, a byte above 127 would be negative and fall under the
        // control-character test, which would drop UTF-8 letters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || kRefused.find(ch) != std::string_view::npos) continue;
        out.push_back(ch);
    }
    // Trims spaces and full stops mixed in any order: " ..My Pack. " becomes "My Pack". This
    // follows the filtering, since dropping a refused character can bring a space or full stop to
    // the end.
    const auto trimmed = [](char c) { return c == ' ' || c == '.'; };
    while (!out.empty() && trimmed(out.back())) out.pop_back();
    size_t start = 0;
    while (start < out.size() && trimmed(out[start])) ++start;
    out.erase(0, start);
    // The name becomes a folder of the custom cars: a name no folder may
    // have (a device name, bytes that are not UTF-8) is not used.
    if (out.empty() || !q9asset::unsafe_entry_name(out).empty()) return "Car pack";
    // A folder named after a race class (COMP, hevy) is read as a class
    // folder there, which the pack's car folders inside it are not: its cars
    // would be neither listed nor removable.
    if (q9native::is_race_class(upper(out))) out += " pack";
    return out;
}

bool parse_pack_car_path(std::string_view path, std::string& car_class, std::string& stem, std::string& extension) {
    std::string p = upper(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    const size_t last = p.rfind('/');
    if (last == std::string::npos) return false;
    // With the only slash at position 0, last - 1 would wrap round. That case gives an empty class
    // name, which the class list below refuses.
    const size_t before = last == 0 ? std::string::npos : p.rfind('/', last - 1);
    // Takes the one folder directly above the file. In "X/COMP/CAR7.VGV" the slashes are at 1 and
    // 6, so four characters from position 2 give "COMP". In "COMP/CAR7.VGV" there is no earlier
    // slash and the part starts at 0.
    const std::string cls =
        p.substr(before == std::string::npos ? 0 : before + 1, last - (before == std::string::npos ? 0 : before + 1));
    const std::string file = p.substr(last + 1);
    // Splits at the last dot, so "CAR7.OLD.VGV" gets the stem "CAR7.OLD" and fails the length test
    // below.
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string s = file.substr(0, dot);
    const std::string e = file.substr(dot + 1);
    if (e != "VGV" && e != "VTV" && e != "HWD" && e != "LWD") return false;
    // The length is tested first, which makes reading s[3] and s[4] valid. CAR0, CAR07 and CAR100
    // are refused: the first digit must be 1 to 9, and two digits are the most.
    const bool digits_ok = (s.size() == 4 || s.size() == 5) && s.compare(0, 3, "CAR") == 0 && s[3] >= '1' &&
                           s[3] <= '9' && (s.size() == 4 || (s[4] >= '0' && s[4] <= '9'));
    if (!digits_ok) return false;
    static constexpr std::array<std::string_view, 8> kClasses = {"COMP", "MSCL", "CUPE", "SPRT",
                                                                 "SUPR", "HSPC", "HEVY", "TSPC"};
    if (std::find(kClasses.begin(), kClasses.end(), cls) == kClasses.end()) return false;
    // The outputs are written only once every test has passed, so a false result leaves the
    // caller's strings as they were.
    car_class = cls;
    stem = s;
    extension = e;
    return true;
}

bool beta_key_imported(const std::set<std::string>& keys, std::string_view key) {
    if (keys.count(std::string(key))) return true;
    for (const beta::Car& car : beta::cars()) {
        // Looks one step ahead only: "jun08-mscl-car2" counts as imported when "jun21-mscl-car2"
        // is in the set, but not the other way round, and the later car's own replaced_by is not
        // followed.
        if (car.key() == key && !car.replaced_by.empty() && keys.count(car.replaced_by)) return true;
    }
    return false;
}

std::string game_car_name(const std::vector<std::string>& names, std::string_view key) {
    const size_t slash = key.find('/');
    const std::string_view car_class = key.substr(0, slash);
    const size_t at = key.find("/CAR");
    if (at == std::string_view::npos) return {};
    int number = 0;
    size_t i = at + 4;
    const size_t first = i;
    // Six digits at most keep the number at 999999 or below, so the int cannot overflow.
    // Characters after the digits are ignored.
    for (; i < key.size() && key[i] >= '0' && key[i] <= '9' && i - first < 6; ++i)
        number = number * 10 + (key[i] - '0');
    if (i == first) return {};
    const int index = showroom::name_index(car_class, number);
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= names.size()) return {};
    return names[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- [SECTION] The scan

Pack scan_car_pack(std::vector<File> files, std::string_view raw_name, const ReadGameFile& read_game_file,
                   const GameCarName& game_car_name, const fs::path& custom_folder, const fs::path& beta_folder,
                   const std::vector<Print>& prints, const std::vector<KnownPack>& known) {
    Pack pack;
    pack.name = clean_pack_name(raw_name);
    // From here on the files are reached through pack.files; the indices in model, hwd and lwd
    // refer to this vector.
    pack.files = std::move(files);

    // What is installed: the model files of both car folders by hash, and the
    // prototype cars by key.
    std::set<uint64_t> installed;
    // Installed cars are recognised by content, so renaming one does not hide it. One whose model
    // cannot be read adds no hash.
    for (const q9native::ExtraCar& car : showroom::add_more_cars(custom_folder, beta_folder).cars) {
        std::vector<uint8_t> bytes;
        if (q9native::read_small_file(path_from_utf8(car.model), bytes, kInstalledModelCap)) {
            installed.insert(hash_of(bytes));
        }
    }
    std::set<std::string> keys;
    for (const beta::ImportedCar& car : beta::imported(beta_folder)) keys.insert(car.key);

    std::vector<uint64_t> hashes;
    hashes.reserve(pack.files.size());
    // Runs parallel to pack.files: hashes[i] belongs to files[i].
    for (const File& f : pack.files) hashes.push_back(hash_of(f.bytes));
    // Chosen from the whole pack before the walk, because the name and group of each custom car
    // are looked up in this one table.
    const int64_t winner = best_known_pack(hashes, known);
    if (winner >= 0) pack.known = known[static_cast<size_t>(winner)].name;

    // Hashes of model files met earlier in this pack, so a second copy in another folder is
    // refused.
    std::set<uint64_t> met;
    for (size_t i = 0; i < pack.files.size(); ++i) {
        const File& file = pack.files[i];
        std::string car_class, stem, extension;
        // Of the names that are no car path, only the vehicle list and the XML file leave a note.
        // A file such as COMP/CAR100.VGV is dropped silently.
        if (!parse_pack_car_path(file.name, car_class, stem, extension)) {
            const std::string u = upper(file.name);
            if (ends_with(u, "VLIST.BIN")) {
                pack.notes.push_back({file.name, "the pack's vehicle list: not used (the game's own is kept)"});
            } else if (ends_with(u, "VDB.XML")) {
                pack.notes.push_back(
                    {file.name, "the pack's handling and camera values: not applied (the game's own are kept)"});
            }
            continue;
        }
        // Sound banks get no items of their own: the search further down attaches them to their
        // model. TSPC parses as a class, but its files are dropped here without a note.
        if (extension == "HWD" || extension == "LWD" || car_class == "TSPC") continue;

        // A new item starts as refused with no reason, so a branch that refuses it has only to
        // fill in the reason, while one that accepts it must set kind.
        Item item;
        item.file = file.name;
        item.key = car_class + "/" + stem;
        item.model = static_cast<int64_t>(i);
        item.hash = hashes[i];
        // Stores a copy of the item, so each field has to be set before the call.
        const auto settle = [&] { pack.items.push_back(item); };

        if (same_as_game(read_game_file, car_class, stem, extension, file.bytes)) {
            item.reason = kAlreadyInGame;
            settle();
            continue;
        }
        // The lookup must come before the insert, or each file would find its own hash and be
        // refused.
        const bool seen = met.count(item.hash) || installed.count(item.hash);
        met.insert(item.hash);
        if (seen) {
            item.reason = kAlreadyImported;
            settle();
            continue;
        }
        // Each path through this block ends in settle and continue, so a prototype-layout file
        // reaches neither the vehicle check nor the shape print.
        if (q9asset::car_is_prototype(q9asset::Bytes(file.bytes))) {
            item.group = cut_beta;
            const beta::Car* row = nullptr;
            for (const beta::Car& car : beta::cars()) {
                if (car.file_hash == item.hash) row = &car;
            }
            // A prototype file that matches no table row is still accepted below; it only misses
            // this test by key.
            if (row && beta_key_imported(keys, row->key())) {
                item.beta_key = row->key();
                item.name = row->name;
                item.reason = std::string(kAlreadyBeta) + " (" + row->name + ")";
                settle();
                continue;
            }
            // Marks the car as taken for the rest of the walk, so a later ordinary file with the
            // same car's shape is refused as already a BETA car.
            if (row) keys.insert(row->key());
            item.kind = beta_file;
            item.name = item.key + " (prototype)";
            item.chosen = true;
            settle();
            continue;
        }
        // The checker's message becomes the reason as it stands; an empty message means the file
        // passed.
        if (std::string problem = q9native::check_vehicle_file(q9asset::Bytes(file.bytes)); !problem.empty()) {
            item.reason = std::move(problem);
            settle();
            continue;
        }
        // A print of 0 means that none could be taken. It must not be compared, since table rows
        // that hold 0 would match it.
        if (const uint64_t print = model_print(file.bytes); print != 0) {
            const Print* match = nullptr;
            for (const Print& p : prints) {
                if (p.print == print) match = &p;
            }
            if (match) {
                item.beta_key = match->key;
                item.group = cut_beta;
                item.name = table_name(match->key);
                // Catches a car whose bytes differ from those met so far but whose shape is the
                // same, which the hash test above cannot see.
                if (beta_key_imported(keys, match->key)) {
                    item.reason = std::string(kAlreadyBeta) + " (" + item.name + ")";
                } else {
                    // As with prototype files, the key is taken at once, so the next file with
                    // this shape is refused.
                    keys.insert(match->key);
                    item.kind = beta_shape;
                    item.chosen = true;
                }
                settle();
                continue;
            }
        }

        // Whatever gets this far is importable as a car of its own; the steps below only settle
        // its name, group, sound banks and first choice.
        item.group = other;
        item.kind = custom;
        if (winner >= 0) {
            // Only the best matching pack is searched. A file listed in another known pack alone
            // gets the fallback name and stays in the group "other".
            for (const KnownCar& car : known[static_cast<size_t>(winner)].cars) {
                if (car.hash != item.hash) continue;
                item.name = car.name;
                item.group = car.group;
                // Repainted cars carry the pack's name: "Dominator Compact" from "My Pack" becomes
                // "Dominator Compact (My Pack)".
                if (car.group == new_paint) item.name += " (" + pack.name + ")";
            }
        }
        // The fallback is the game's name for the slot or, without one, the slot itself:
        // "COMP/CAR7 (My Pack)".
        if (item.name.empty()) {
            std::string base = game_car_name ? game_car_name(item.key) : std::string();
            if (base.empty()) base = item.key;
            item.name = base + " (" + pack.name + ")";
        }
        for (size_t j = 0; j < pack.files.size(); ++j) {
            std::string c2, s2, e2;
            if (!parse_pack_car_path(pack.files[j].name, c2, s2, e2)) continue;
            // Banks are matched by class and stem alone, whatever folders lie above them. If
            // several fit, the last in file order stays.
            if (c2 != car_class || s2 != stem || (e2 != "HWD" && e2 != "LWD")) continue;
            // A bank identical to the game's own is not recorded, so the index stays -1 just as
            // when the pack has none.
            if (same_as_game(read_game_file, c2, s2, e2, pack.files[j].bytes)) continue;
            (e2 == "HWD" ? item.hwd : item.lwd) = static_cast<int64_t>(j);
        }
        // Early versions and new paint start unticked; cut cars, new models and other cars start
        // ticked.
        item.chosen = item.group != early_version && item.group != new_paint;
        settle();
    }
    return pack;
}

// ---------------------------------------------------------------- [SECTION] The shape print

uint64_t model_print(const std::vector<uint8_t>& bytes, size_t* count) {
    // Cleared first, so the early returns leave a defined count.
    if (count) *count = 0;
    // Prints can only be compared when they were taken with the same options. Changing one of
    // these calls for new values in the print table.
    q9asset::CarOptions options;
    options.lod = 3;
    options.palette = 0;
    options.use_matrices = 1;
    q9asset::Model model;
    std::vector<std::array<int32_t, 3>> points;
    {
        // Needed only while the car is read; the inner block frees it before the points are
        // gathered.
        q9asset::GsMemory gs;
        if (!q9asset::read_car(q9asset::Bytes(bytes), options, gs, model)) return 0;
    }
    points.reserve(model.vertices.size());
    for (const q9asset::Vertex& v : model.vertices) {
        std::array<int32_t, 3> p{};
        // One coordinate out of range drops the whole vertex, not just that axis.
        bool near = true;
        for (int k = 0; k < 3; ++k) {
            const float c = v.pos[k];
            // A NaN fails the comparison as well.
            if (!(std::fabs(c) < 50.0f)) {
                near = false;
                break;
            }
            // Rounds to a grid of 0.02 units: 0.25 gives 12.5 and becomes 13, and -0.25 becomes
            // -13. The bound above keeps the result within 2500 either way, so the cast cannot
            // overflow.
            p[static_cast<size_t>(k)] = static_cast<int32_t>(std::round(static_cast<double>(c) * 50.0));
        }
        if (near) points.push_back(p);
    }
    // Sorting makes the print independent of vertex order, and it has to precede unique, which
    // removes only neighbouring duplicates.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (count) *count = points.size();
    // Hashing no bytes would give the FNV basis, a non-zero value shared by every file without
    // near points.
    if (points.empty()) return 0;
    std::vector<uint8_t> fed;
    fed.reserve(points.size() * 12);
    for (const auto& p : points) {
        for (const int32_t value : p) {
            // Shifting the unsigned value fixes the byte order on any host: 13 is fed as 0D 00 00
            // 00 and -1 as four FF bytes.
            const auto u = static_cast<uint32_t>(value);
            for (int b = 0; b < 4; ++b) fed.push_back(static_cast<uint8_t>(u >> (8 * b)));
        }
    }
    return beta::fnv1a64(fed.data(), fed.size());
}

// ---------------------------------------------------------------- [SECTION] The tables

const std::vector<KnownPack>& known_packs() {
    // The files of the one circulating pack, by slot in byte order. Their
    // hashes are not known to this build: 0 stands for each, which no file
    // gives, so the table costs only the names and groups.
    static const std::vector<KnownPack> table = [] {
        struct Row {
            const char* slot;
            const char* name;
            int32_t group;
        };
        // The last column holds Group values, so a matched row with 1 or 2 starts ticked in the
        // scan and one with 3 or 4 does not. Byte order puts CAR10 before CAR2.
        static constexpr Row kRows[] = {
            {"COMP/CAR1", "Compact Type 1 Beta", 3},
            {"COMP/CAR10", "Dominator Compact", 4},
            {"COMP/CAR2", "Compact Type 2 Beta", 3},
            {"COMP/CAR3", "Compact Type 3 Beta", 3},
            {"COMP/CAR4", "Compact 9", 1},
            {"COMP/CAR5", "Modified Compact Beta", 3},
            {"COMP/CAR6", "Custom Compact", 4},
            {"COMP/CAR7", "Assassin Compact Beta", 3},
            {"COMP/CAR8", "Compact Prototype Beta", 3},
            {"COMP/CAR9", "Compact 9 (June 8)", 1},
            {"CUPE/CAR1", "Coupe Type 1", 4},
            {"CUPE/CAR10", "Dominator Coupe", 4},
            {"CUPE/CAR2", "Coupe Type 2 Beta", 3},
            {"CUPE/CAR3", "Coupe Type 3 Beta", 3},
            {"CUPE/CAR4", "Tuned Coupe", 4},
            {"CUPE/CAR5", "Modified Coupe Beta", 3},
            {"CUPE/CAR6", "Custom Coupe Mod", 2},
            {"CUPE/CAR7", "Assassin Coupe Beta", 3},
            {"CUPE/CAR8", "Coupe Prototype", 4},
            {"CUPE/CAR9", "Coupe DX Beta", 3},
            {"HEVY/CAR1", "Heavy Pickup Beta", 3},
            {"HEVY/CAR10", "Garbage Truck", 1},
            {"HEVY/CAR2", "4WD Racer Beta", 3},
            {"HEVY/CAR3", "SUV Deluxe Beta", 3},
            {"HEVY/CAR36", "Early Fire Truck", 1},
            {"HEVY/CAR4", "SUV", 1},
            {"HEVY/CAR5", "Van", 1},
            {"HEVY/CAR6", "Delivery Truck Beta", 3},
            {"HEVY/CAR7", "Truck Beta", 3},
            {"HEVY/CAR8", "Longnose Cab", 4},
            {"HEVY/CAR9", "City Bus", 4},
            {"HSPC/CAR22", "Euro-Circuit Racer", 4},
            {"MSCL/CAR1", "Muscle Type 1 Beta", 3},
            {"MSCL/CAR10", "Dominator Muscle", 4},
            {"MSCL/CAR2", "Muscle Type 2 Beta", 3},
            {"MSCL/CAR3", "Muscle Type 3 Beta", 3},
            {"MSCL/CAR4", "Muscle 9", 1},
            {"MSCL/CAR5", "Modified Muscle Beta", 3},
            {"MSCL/CAR6", "Custom Muscle Beta", 3},
            {"MSCL/CAR7", "Assassin Muscle Mod", 2},
            {"MSCL/CAR8", "Muscle Prototype", 4},
            {"MSCL/CAR9", "Muscle DX Beta", 3},
            {"SPRT/CAR1", "Sports Type 1 Mod", 2},
            {"SPRT/CAR10", "Dominator Sports", 4},
            {"SPRT/CAR2", "Sports Type 2 Beta", 3},
            {"SPRT/CAR3", "Sports Type 3", 4},
            {"SPRT/CAR4", "Tuned Sports", 4},
            {"SPRT/CAR5", "Modified Sports Beta", 3},
            {"SPRT/CAR7", "Assassin Sports", 4},
            {"SPRT/CAR8", "Sports 3 Beta", 1},
            {"SPRT/CAR9", "Sports DX", 4},
            {"SUPR/CAR1", "Super Type 1 Beta", 3},
            {"SUPR/CAR10", "Dominator Super", 4},
            {"SUPR/CAR2", "Super Type 2 Beta", 3},
            {"SUPR/CAR3", "Super Type 3 Beta", 3},
            {"SUPR/CAR5", "Modified Super Beta", 3},
            {"SUPR/CAR6", "Custom Super", 4},
            {"SUPR/CAR8", "Super Prototype", 4},
            {"SUPR/CAR9", "Super 4", 1},
        };
        KnownPack pack;
        // The braces fill KnownCar in the order its fields are declared: hash, slot, name, group.
        for (const Row& row : kRows) pack.cars.push_back({0, row.slot, row.name, row.group});
        return std::vector<KnownPack>{pack};
    }();
    return table;
}

const std::vector<Print>& beta_prints() {
    // One print per car of the built-in car table, in its order. The
    // converted models' prints are not known to this build: 0 never matches.
    static const std::vector<Print> table = [] {
        std::vector<Print> rows;
        // These strings must equal what Car::key() builds for the rows. A key without a row gives
        // an empty name in table_name and no replaced_by lookup. The list is fixed and does not
        // follow set_test_tables.
        for (const char* key : {"jun21-hevy-car4", "jun21-hevy-car5", "jun21-hevy-car10", "jun21-hevy-car36",
                                "jun21-hevy-car35", "jun21-comp-car9", "jun21-mscl-car2", "jun21-mscl-car5",
                                "jun21-supr-car4", "jun08-comp-car9", "jun08-mscl-car2"}) {
            rows.push_back({key, 0});
        }
        return rows;
    }();
    return table;
}

}  // namespace q9launcher::carpack
