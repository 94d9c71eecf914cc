// q9asset::Image: one picture, either RGBA pixels or compressed BCn blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace q9asset {

// Image::format values.
constexpr int kImageRgba = 0;
constexpr int kImageBc1 = 1;
constexpr int kImageBc2 = 2;
constexpr int kImageBc3 = 3;
constexpr int kImageBc7 = 7;

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows from the top, R G B A
    int32_t format = kImageRgba;
    // The compressed blocks; copies of an Image share them, and they go with
    // the last Image that holds them. Empty for RGBA pictures.
    std::shared_ptr<const std::vector<uint8_t>> blocks;
};

}  // namespace q9asset
