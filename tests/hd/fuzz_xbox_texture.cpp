// Reads arbitrary bytes as an Xbox texture file: every texture found is
// parsed again, decoded with two palette numbers and, for P8, its indices
// taken; a header at the offset the first two bytes name is parsed too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hd/xbox_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace xbox = q9asset::xbox;
    std::vector<uint8_t> rgba, index;
    for (const xbox::Texture& t : xbox::scan(data, size)) {
        xbox::Texture again;
        if (!xbox::parse(data, size, t.header, again) || again.width != t.width || again.data != t.data)
            __builtin_trap();
        if (xbox::decode(data, size, t, rgba, 0) && rgba.size() != size_t(t.width) * size_t(t.height) * 4)
            __builtin_trap();
        xbox::decode(data, size, t, rgba, 3);
        if (xbox::indices(data, size, t, index) && index.size() != size_t(t.width) * size_t(t.height)) __builtin_trap();
    }
    if (size >= 2) {
        xbox::Texture t;
        if (xbox::parse(data, size, uint64_t(data[0] | data[1] << 8), t)) xbox::decode(data, size, t, rgba, 1);
    }
    return 0;
}
