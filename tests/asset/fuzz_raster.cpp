// Decodes arbitrary bytes as one raster at position 0; the first byte (which
// the header does not read) picks the palette variant.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "asset/raster.h"

namespace {

// Touches what a real replacer reads, so the hook path runs too.
class ReadingReplacer : public q9asset::HdHook {
public:
    uint32_t sum = 0;
    bool apply(q9asset::GsMemory& gs, q9asset::DecodedRaster& raster, uint32_t cbp_add) override {
        sum += gs.read(q9asset::kPsmCt32, raster.header.clut_base + cbp_add, 1, 0, 0);
        for (const q9asset::Image& level : raster.levels) sum += level.rgba.empty() ? 0 : level.rgba[0];
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static q9asset::GsMemory gs;  // reused, as the game's readers do
    static ReadingReplacer replacer;
    q9asset::set_hd_textures(&replacer);
    const q9asset::Bytes b(data, size);
    q9asset::DecodedRaster out;
    std::string err;
    const int variant = size ? int(data[0] % 9) - 1 : 0;
    if (q9asset::decode_raster(b, 0, gs, out, variant, &err)) {
        for (const q9asset::Image& level : out.levels)
            if (level.rgba.size() != size_t(level.width) * size_t(level.height) * 4) __builtin_trap();
    } else if (err.empty()) {
        __builtin_trap();  // every failure names its reason
    }
    q9asset::set_hd_textures(nullptr);
    return 0;
}
