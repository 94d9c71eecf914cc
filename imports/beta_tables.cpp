/*
 * Supplies the fixed facts and small helpers that the prototype-car import works from. Lookups
 * such as car_by_key and Car::folder scan the table that cars() returns at that moment, which is
 * the built-in one unless a test table is set. A row's key, paths and folder name are computed
 * from its fields on each call, so editing a row changes them too. read_capped empties its output
 * first and again on a failed read, so failure leaves no bytes behind.
 */
#include "imports/beta_tables.h"

#include <atomic>
#include <cctype>

#include "asset/disc.h"
#include "core/fnv1a.h"

namespace q9asset::beta {

namespace {

std::string lower(std::string text) {
    // tolower is only defined for unsigned char values and EOF, so a negative char has to be cast
    // first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// No copy of either disc is at hand here, so the list and file hashes are
// placeholders that match no real file: every real disc is refused as an
// unknown build until the digests of the two discs are filled in. Tests
// bring their own tables (set_test_tables).
constexpr uint64_t kUnknownHash = 0;

const std::vector<Disc>& builtin_discs() {
    static const std::vector<Disc> table{
        {"jun08", "the June 8, 2004 PS2 prototype (Pre-Alpha)", kUnknownHash},
        {"jun21", "the June 21, 2004 PS2 demo", kUnknownHash},
    };
    return table;
}

const std::vector<Car>& builtin_cars() {
    static const std::vector<Car> table{
        {"jun21", "HEVY", "CAR4", false, kUnknownHash, "HEVY", "CAR4", 6, "SUV", ""},
        {"jun21", "HEVY", "CAR5", false, kUnknownHash, "HEVY", "CAR5", 6, "Van", ""},
        {"jun21", "HEVY", "CAR10", false, kUnknownHash, "HEVY", "CAR10", 6, "Garbage Truck", ""},
        {"jun21", "HEVY", "CAR36", false, kUnknownHash, "HEVY", "CAR36", 6, "Early Fire Truck", ""},
        {"jun21", "HEVY", "CAR35", true, kUnknownHash, "HEVY", "CAR5", 6, "Delivery Van", ""},
        {"jun21", "COMP", "CAR9", false, kUnknownHash, "COMP", "CAR9", 0, "Compact 9", ""},
        {"jun21", "MSCL", "CAR2", false, kUnknownHash, "MSCL", "CAR2", 1, "Muscle 2", ""},
        {"jun21", "MSCL", "CAR5", false, kUnknownHash, "MSCL", "CAR5", 1, "Muscle 5", ""},
        {"jun21", "SUPR", "CAR4", false, kUnknownHash, "SUPR", "CAR4", 4, "Super 4", ""},
        {"jun08", "COMP", "CAR9", false, kUnknownHash, "COMP", "CAR9", 0, "Compact 9 (June 8)", ""},
        {"jun08", "MSCL", "CAR2", false, kUnknownHash, "MSCL", "CAR2", 1, "Muscle 2", "jun21-mscl-car2"},
    };
    return table;
}

// Null selects the built-in table. The vectors are not owned here and must outlive their use.
std::atomic<const std::vector<Disc>*> g_test_discs{nullptr};
std::atomic<const std::vector<Car>*> g_test_cars{nullptr};

}  // namespace

std::string Car::key() const { return lower(disc + "-" + class_dir + "-" + file); }

std::string Car::disc_path() const { return "VEHICLES/" + class_dir + "/" + file + (traffic_file ? ".VTV" : ".VGV"); }

std::string Car::donor_path() const { return "PVEH/" + donor_class + "/" + donor_car + ".VGV"; }

std::string Car::donor_id() const { return donor_class + donor_car; }

std::string Car::folder() const {
    const std::vector<Car>& table = cars();
    const std::string k = key();
    // A car found nowhere keeps this value: 12 with the eleven built-in rows. Positions become
    // part of folder names, so a row inserted in the middle renumbers the rows after it.
    size_t position = table.size() + 1;
    for (size_t i = 0; i < table.size(); ++i) {
        // Compared by key, so a copy of a row finds its place as well as the row itself.
        if (table[i].key() == k) {
            position = i + 1;
            break;
        }
    }
    std::string number = std::to_string(position);
    // Position 9 becomes "09"; 10 and above stay as they are.
    if (number.size() < 2) number.insert(0, "0");
    return number + "-" + k;
}

const std::vector<Disc>& discs() {
    const std::vector<Disc>* test = g_test_discs.load();
    return test ? *test : builtin_discs();
}

const std::vector<Car>& cars() {
    const std::vector<Car>* test = g_test_cars.load();
    return test ? *test : builtin_cars();
}

void set_test_tables(const std::vector<Disc>* discs, const std::vector<Car>* cars) {
    g_test_discs.store(discs);
    g_test_cars.store(cars);
}

const Car* car_by_key(std::string_view key) {
    for (const Car& car : cars()) {
        // The pointer leads into the current table and lasts as long as that table does.
        if (car.key() == key) return &car;
    }
    return nullptr;
}

const std::vector<CarClass>& car_classes() {
    static const std::vector<CarClass> table{{"COMP", 0, "Compact"}, {"MSCL", 1, "Muscle"}, {"CUPE", 2, "Coupe"},
                                             {"SPRT", 3, "Sport"},   {"SUPR", 4, "Super"},  {"HSPC", 5, "Special"},
                                             {"HEVY", 6, "Heavy"}};
    return table;
}

const CarClass* car_class(std::string_view dir) {
    for (const CarClass& c : car_classes()) {
        if (dir == c.dir) return &c;
    }
    return nullptr;
}

uint64_t fnv1a64(const void* data, size_t size) { return q9launcher::fnv1a64(data, size); }

std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    // Working from the right keeps the positions still to come valid: "1234567" becomes
    // "1234,567", then "1,234,567". Stopping at 3 avoids a leading comma.
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

bool read_capped(const std::string& path, uint64_t cap, std::vector<uint8_t>& bytes, std::string* error) {
    bytes.clear();
    const int64_t size = disc::file_size(path);
    // The sign is tested before the cast, since a negative size would turn into a huge number and
    // be reported as too large. A size equal to the cap passes.
    if (size >= 0 && static_cast<uint64_t>(size) > cap) {
        if (error) {
            *error = "is " + grouped(static_cast<uint64_t>(size)) + " bytes, larger than such a file can be (at most " +
                     grouped(cap) + ")";
        }
        return false;
    }
    // The cap bounds the read itself, so a file that grew since its size was
    // taken is refused rather than read whole.
    if (size < 0 || !disc::read_file(path, bytes, cap)) {
        bytes.clear();
        if (error) *error = "cannot be read";
        return false;
    }
    return true;
}

}  // namespace q9asset::beta
