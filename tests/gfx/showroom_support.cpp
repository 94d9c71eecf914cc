/*
 * Builds the showroom tests' input files in memory, byte by byte, so that no real game data is
 * needed. The string table and the sound bank are laid down directly with a ByteWriter; the
 * vehicles go through the car and raster builders. The painted car joins two parts: five quads for
 * the body, and a paletted texture whose paint jobs differ only in their palettes. The functions
 * keep no state between calls except the plain vehicle's bytes, which are built once.
 */
#include "showroom_support.h"

#include <array>

#include "tests/common/car_builder.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"

namespace q9test {

std::vector<uint8_t> string_table(const std::vector<std::u16string>& strings, bool terminate_last) {
    ByteWriter w;
    for (int i = 0; i < 8; ++i) w.u8(0);
    w.u32(uint32_t(strings.size()));
    w.u32(16);
    // Text starts right after the offset table. For "AB" and "C", both terminated, the offsets are
    // 24 and 24 + 2 * 3 = 30.
    uint32_t at = 16 + 4 * uint32_t(strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        w.u32(at);
        // The same condition decides below whether the 0 unit is written; if the two differ, later
        // offsets miss their strings.
        const bool terminated = terminate_last || i + 1 < strings.size();
        at += 2 * uint32_t(strings[i].size() + (terminated ? 1 : 0));
    }
    for (size_t i = 0; i < strings.size(); ++i) {
        for (const char16_t unit : strings[i]) w.u16(uint16_t(unit));
        if (terminate_last || i + 1 < strings.size()) w.u16(0);
    }
    return w.bytes;
}

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

void write_vehicle(const std::filesystem::path& path) {
    // Built on the first call only; later calls write the same bytes to another path.
    static const std::vector<uint8_t> car = [] {
        CarSpec spec;
        CarMeshEntry entry;
        entry.packet = dma_ret_packet(car_vif({car_strip(4, 1)}));
        spec.lods.push_back({0, {{0, -1, 127, {entry}}}});
        spec.pad_to = 8192;
        return build_car(spec).bytes;
    }();
    write_bytes(path, car);
}

void write_sound_bank(const std::filesystem::path& path) {
    ByteWriter w;
    for (const uint32_t v : {0x809u, 0u, 0x800u, 0x2Cu}) w.u32(v);
    while (w.size() < 64) w.u8(0);
    write_bytes(path, w.bytes);
}

namespace {

// GS colours (0xAABBGGRR) of the car texture's paint in its three palettes,
// and of the logo that keeps its colour.
constexpr uint32_t kBlue = 0x80C03020, kRed = 0x802030C0, kGreen = 0x8020C030, kLogo = 0x80E0E0E0;

// A quad as the car's strip of four: p00, p10, p01, p11.
std::vector<CarVertex> quad(std::array<float, 3> p00, std::array<float, 3> p10, std::array<float, 3> p01,
                            std::array<float, 3> p11, std::array<uint8_t, 3> normal) {
    std::vector<CarVertex> v(4);
    const std::array<float, 3>* p[4] = {&p00, &p10, &p01, &p11};
    for (size_t i = 0; i < 4; ++i) {
        v[i].x = (*p[i])[0], v[i].y = (*p[i])[1], v[i].z = (*p[i])[2];
        // Normal bytes are centred on 128: {1, 128, 128} faces -x and {128, 255, 128} faces up.
        v[i].nx = normal[0], v[i].ny = normal[1], v[i].nz = normal[2];
        v[i].u = 2048, v[i].v = 2048;  // the middle of the texture: paint
    }
    return v;
}

// The texture: 16 x 16 texels of 4 bits, paint (index 1) around a 4 x 4 logo
// (index 2); the palette byte says `palette_byte` palettes, three are there.
std::vector<uint8_t> car_raster(int palette_byte) {
    std::vector<uint32_t> texels(256, 1);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) texels[size_t(y * 16 + x)] = 2;
    RasterSpec s = texture(q9asset::kPsmT4, 16, 16, texels, true, q9asset::kPsmCt32, {0, kBlue, kLogo});
    s.name = "car";
    // The palettes sit 0x10 and 0x20 past the base, and palette_offsets below must name the same
    // distances.
    s.uploads.push_back(
        palette_upload(q9asset::kPsmT4, q9asset::kPsmCt32, kTestClutBase + 0x10, {0, kRed, kLogo}, false));
    s.uploads.push_back(
        palette_upload(q9asset::kPsmT4, q9asset::kPsmCt32, kTestClutBase + 0x20, {0, kGreen, kLogo}, false));
    // Written as given, even when it disagrees with the three palettes, so tests can pass 12 or 0.
    s.palette_count = uint8_t(palette_byte);
    s.palette_offsets[1] = 0x10;
    s.palette_offsets[2] = 0x20;
    return build_raster(s).bytes;
}

}  // namespace

BuiltCar painted_box_car(int palette_byte, bool faces) {
    CarList list;
    list.index = 0;
    // Without faces the list stays but has no entries, which gives a car that loads no vertices.
    if (faces) {
        const std::vector<std::vector<CarVertex>> sides = {
            quad({-2, 0, 0.9f}, {2, 0, 0.9f}, {-2, 1.2f, 0.9f}, {2, 1.2f, 0.9f}, {128, 128, 255}),
            quad({2, 0, -0.9f}, {-2, 0, -0.9f}, {2, 1.2f, -0.9f}, {-2, 1.2f, -0.9f}, {128, 128, 1}),
            quad({2, 0, 0.9f}, {2, 0, -0.9f}, {2, 1.2f, 0.9f}, {2, 1.2f, -0.9f}, {255, 128, 128}),
            quad({-2, 0, -0.9f}, {-2, 0, 0.9f}, {-2, 1.2f, -0.9f}, {-2, 1.2f, 0.9f}, {1, 128, 128}),
            quad({-2, 1.2f, 0.9f}, {2, 1.2f, 0.9f}, {-2, 1.2f, -0.9f}, {2, 1.2f, -0.9f}, {128, 255, 128})};
        // One entry per side, so the full box makes five draws; the underside is left open.
        for (const auto& side : sides) {
            CarMeshEntry e;
            e.packet = dma_ret_packet(car_vif({side}));
            e.flags = 1;
            list.entries.push_back(e);
        }
    }
    CarSpec spec;
    spec.lods.push_back({3, {list}});
    spec.raster = car_raster(palette_byte);
    return build_car(spec);
}

}  // namespace q9test
