/*
 * Builds the fixture cars, donor game, prototype discs and test tables for the prototype-car
 * import. The car functions put seeded meshes in a CarSpec and let build_car lay out the bytes, so
 * the same seed gives the same file. FixtureTables rebuilds the lists and cars with the functions
 * make_prototype_disc writes from, and hashes them into copies of the tables. The hashes therefore
 * match the disc folders only while both sides go through vlist_bytes and fixture_car.
 */
#include "tests/imports/prototype_support.h"

#include "tests/common/car_builder.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/raster_builder.h"

namespace fs = std::filesystem;

namespace q9test {

namespace {

CarMeshEntry mesh(size_t n, uint32_t seed) {
    CarMeshEntry e;
    e.packet = dma_ret_packet(car_vif({car_strip(n, seed)}));
    return e;
}

}  // namespace

std::vector<uint8_t> prototype_car(uint32_t version, uint32_t seed) {
    CarSpec s;
    s.version = version;
    s.data_start = 0x16E0;
    // Only version 0x14 gets absolute lists; 0x15 keeps the other list form.
    s.absolute_lists = version == 0x14;
    // The second mesh takes seed + 1, so fixture seeds stay 10 apart (11, 21, 31, 41) and no two
    // cars share a mesh seed.
    s.lods.push_back({0, {{0, -1, 127, {mesh(5, seed), mesh(4, seed + 1)}}}});
    s.raster = build_raster(texture(q9asset::kPsmCt32, 2, 2, {1, 2, 3, 4})).bytes;
    return build_car(s).bytes;
}

std::vector<uint8_t> game_car(uint32_t seed) {
    CarSpec s;
    s.lods.push_back({0, {{0, -1, 127, {mesh(3, seed)}}}});
    s.engine_sound = true;
    return build_car(s).bytes;
}

std::vector<uint8_t> vlist_bytes(const std::string& disc_key) {
    std::vector<uint8_t> bytes = pattern(1200, 0);
    // The key overwrites the start of a shared pattern, so "jun21" and "jun08" differ only in
    // their fourth and fifth bytes, enough for different hashes. A key must fit in the 1200 bytes.
    for (size_t i = 0; i < disc_key.size(); ++i) bytes[i] = static_cast<uint8_t>(disc_key[i]);
    return bytes;
}

void make_donor_game(const fs::path& root, const std::vector<std::string>& donors) {
    make_game_disc(root);
    write_bytes(root / "PVEH" / "VLIST.BIN", pattern(800, 3));
    uint32_t seed = 500;
    for (const std::string& d : donors) {
        const fs::path file = root / "PVEH" / (d + ".VGV");
        // A donor name holds its class, so "HEVY/CAR4" needs the folder PVEH/HEVY first.
        fs::create_directories(file.parent_path());
        write_bytes(file, game_car(seed++));
    }
}

const std::vector<std::string>& fixture_donors() {
    static const std::vector<std::string> donors{"HEVY/CAR4", "HEVY/CAR5", "MSCL/CAR2",
                                                 "COMP/CAR9", "COMP/CAR1", "SUPR/CAR4"};
    return donors;
}

std::vector<uint8_t> fixture_car(const std::string& key) {
    if (key == "jun21-hevy-car4") return prototype_car(0x15, 11);
    if (key == "jun21-mscl-car2") return prototype_car(0x14, 21);
    if (key == "jun08-comp-car9") return prototype_car(0x15, 31);
    if (key == "jun08-mscl-car2") return prototype_car(0x15, 41);
    // An unknown key gives no bytes, which FixtureTables takes as "keep the built-in hash".
    return {};
}

void make_prototype_disc(const fs::path& root, const std::string& disc_key) {
    fs::create_directories(root);
    if (disc_key == "jun21") {
        fs::create_directories(root / "vehicles" / "hevy");
        fs::create_directories(root / "vehicles" / "MSCL");
        write_bytes(root / "vehicles" / "VLIST.BIN", vlist_bytes("jun21"));
        write_bytes(root / "vehicles" / "hevy" / "car4.vgv", fixture_car("jun21-hevy-car4"));
        write_bytes(root / "vehicles" / "MSCL" / "CAR2.VGV", fixture_car("jun21-mscl-car2"));
    } else {
        fs::create_directories(root / "VEHICLES" / "COMP");
        fs::create_directories(root / "VEHICLES" / "MSCL");
        write_bytes(root / "VEHICLES" / "VLIST.BIN", vlist_bytes("jun08"));
        write_bytes(root / "VEHICLES" / "COMP" / "CAR9.VGV", fixture_car("jun08-comp-car9"));
        write_bytes(root / "VEHICLES" / "MSCL" / "CAR2.VGV", fixture_car("jun08-mscl-car2"));
    }
}

FixtureTables::FixtureTables() {
    namespace beta = q9asset::beta;
    // Drops any tables set earlier, so the copies below start from the built-in ones.
    beta::set_test_tables(nullptr, nullptr);
    discs = beta::discs();
    cars = beta::cars();
    for (beta::Disc& d : discs) {
        const std::vector<uint8_t> list = vlist_bytes(d.key);
        d.list_hash = beta::fnv1a64(list.data(), list.size());
    }
    for (beta::Car& c : cars) {
        const std::vector<uint8_t> bytes = fixture_car(c.key());
        if (!bytes.empty()) c.file_hash = beta::fnv1a64(bytes.data(), bytes.size());
    }
    // The tables are handed over by address, so both vectors must stay in place while the object
    // lives; this is why it cannot be copied.
    beta::set_test_tables(&discs, &cars);
}

FixtureTables::~FixtureTables() { q9asset::beta::set_test_tables(nullptr, nullptr); }

}  // namespace q9test
