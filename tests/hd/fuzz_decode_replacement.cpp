// Decodes arbitrary bytes as an HD pack's replacement file (PNG or DDS) and
// checks the decoder's promises: a picture of its announced size whose alpha
// went through the expansion, or a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hd/hd_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    q9asset::Image img;
    std::string err;
    bool opaque = true;
    if (q9asset::decode_replacement(data, size, img, &err, &opaque)) {
        if (img.width < 1 || img.height < 1 || img.width > 16384 || img.height > 16384) __builtin_trap();
        if (img.rgba.size() != size_t(img.width) * size_t(img.height) * 4) __builtin_trap();
        for (size_t i = 3; i < img.rgba.size(); i += 4)
            if (img.rgba[i] != 255 && (img.rgba[i] & 1)) __builtin_trap();  // 2a or 255 only
    } else if (err.empty()) {
        __builtin_trap();
    }
    return 0;
}
