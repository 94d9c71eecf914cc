// Looks a raster up by name in arbitrary bytes read as a texture dictionary,
// as the environment reader does: the first byte's low 5 bits give the
// name's length, the name follows, the rest is the dictionary.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "asset/enviro.h"
#include "asset/gs_memory.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t n = std::min<size_t>(data[0] & 31, size - 1);
    const std::string name(reinterpret_cast<const char*>(data + 1), n);
    static q9asset::GsMemory gs;
    q9asset::DecodedRaster out;
    if (!q9asset::find_txd_raster(q9asset::Bytes(data + 1 + n, size - 1 - n), name, gs, out)) return 0;
    if (out.levels.empty()) __builtin_trap();
    // The raster found is the one named, or (for a 15-character name) one
    // whose longer name begins with it.
    const std::string have = lower(out.header.name), want = lower(name);
    if (have != want && !(want.size() == 15 && have.size() >= 16 && have.compare(0, 15, want) == 0)) __builtin_trap();
    for (const q9asset::Image& level : out.levels)
        if (level.rgba.size() != size_t(level.width) * size_t(level.height) * 4) __builtin_trap();
    return 0;
}
