// Decodes arbitrary bytes with the artwork's PNG reader and checks its
// promises: a picture within the size limits, pixels that fill it, a reason
// for every refusal, and pixels that survive the writer and the reader again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "portable_steam/steam_png.h"

using namespace q9launcher::steam_art;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const std::optional<Image> image = decode_png(data, size, &error);
    if (!image) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (image->width < 1 || image->height < 1 || image->width > kMaxSide || image->height > kMaxSide) __builtin_trap();
    if (image->pixels.size() != size_t(image->width) * size_t(image->height) * 4) __builtin_trap();
    const std::vector<uint8_t> png = encode_png(*image, true);
    const std::optional<Image> back = decode_png(png.data(), png.size());
    if (!back || back->pixels != image->pixels) __builtin_trap();
    return 0;
}
