#include "showroom_support.h"

#include "tests/common/car_builder.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"

namespace q9test {

std::vector<uint8_t> string_table(const std::vector<std::u16string>& strings, bool terminate_last) {
    ByteWriter w;
    for (int i = 0; i < 8; ++i) w.u8(0);
    w.u32(uint32_t(strings.size()));
    w.u32(16);
    uint32_t at = 16 + 4 * uint32_t(strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        w.u32(at);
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

}  // namespace q9test
