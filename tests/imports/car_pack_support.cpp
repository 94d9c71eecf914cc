/*
 * Builds car files, sound banks and a small game tree from seeds, so that equal seeds give equal
 * bytes and a test can compare whole files. The cars go through shaped_car, to which mod_car hands
 * a seeded strip of points. make_named_game lays the donor game down first, then adds CAR7, its
 * bank and the name table.
 */
#include "tests/imports/car_pack_support.h"

#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/gfx/showroom_support.h"
#include "tests/imports/prototype_support.h"

namespace fs = std::filesystem;

namespace q9test {

std::vector<uint8_t> shaped_car(const std::vector<CarVertex>& vertices, uint32_t paint) {
    std::vector<CarVertex> painted = vertices;
    for (size_t i = 0; i < painted.size(); ++i) {
        // The factors make both the seed and the vertex's index show in the coordinates; the cast
        // keeps the low 16 bits.
        painted[i].u = uint16_t(paint * 97 + i * 13);
        painted[i].v = uint16_t(paint * 31 + i * 7);
    }
    CarSpec s;
    CarMeshEntry entry;
    entry.packet = dma_ret_packet(car_vif({painted}));
    s.lods.push_back({0, {{0, -1, 127, {entry}}}});
    s.raster = build_raster(texture(q9asset::kPsmCt32, 2, 2, {paint, paint + 1, paint + 2, paint + 3})).bytes;
    s.pad_to = 8192;
    return build_car(s).bytes;
}

std::vector<uint8_t> mod_car(uint32_t seed) { return shaped_car(car_strip(4, seed), seed); }

std::vector<uint8_t> sound_bank(uint32_t seed) {
    ByteWriter w;
    // Four words make 16 bytes; the seed's low byte then fills the bank up to 64.
    for (const uint32_t v : {0x809u, seed, 0x800u, 0x2Cu}) w.u32(v);
    while (w.size() < 64) w.u8(uint8_t(seed));
    return w.bytes;
}

std::vector<std::string> fixture_car_names() {
    std::vector<std::string> names{"Compact Type 1"};
    for (int i = 2; i <= 67; ++i) names.push_back("Car " + std::to_string(i));
    return names;
}

std::vector<uint8_t> game_car7() { return mod_car(7); }

void make_named_game(const fs::path& root) {
    make_donor_game(root, fixture_donors());
    write_bytes(root / "PVEH" / "COMP" / "CAR7.VGV", game_car7());
    write_bytes(root / "PVEH" / "COMP" / "CAR7.HWD", sound_bank(7));
    // The extra string takes index 0, so that race car n has index n.
    std::vector<std::u16string> strings{u"first"};
    for (const std::string& n : fixture_car_names()) strings.push_back(u16(n));
    write_bytes(root / "DATA" / "GLOBALUS.BIN", string_table(strings));
}

}  // namespace q9test
