// Decodes arbitrary bytes as a PNG file, as the HD texture layer does with
// the pictures of a pack, and checks the reader's promises about its outputs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = -1, h = -1;
    std::vector<uint8_t> rgba;
    std::string err;
    bool alpha = false;
    bool ok = q9asset::decode_png(data, size, w, h, rgba, &err, &alpha);
    if (ok) {
        if (w < 1 || h < 1 || w > q9asset::kPngMaxSide || h > q9asset::kPngMaxSide) __builtin_trap();
        if (rgba.size() != size_t(w) * size_t(h) * 4) __builtin_trap();
        // What decodes, encodes and decodes back the same.
        std::vector<uint8_t> again = q9asset::encode_png_rgba(w, h, rgba.data());
        std::vector<uint8_t> back;
        int w2, h2;
        if (!q9asset::decode_png(again.data(), again.size(), w2, h2, back) || back != rgba) __builtin_trap();
    } else {
        if (err.empty()) __builtin_trap();
        if (!rgba.empty() && rgba.size() != size_t(w) * size_t(h) * 4) __builtin_trap();
    }
    return 0;
}
