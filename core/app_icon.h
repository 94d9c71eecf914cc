// The launcher's built-in window icon: a stylised wheel (grey tyre; rim,
// spokes and hub in the launcher's orange) on a dark rounded square, drawn in
// code when the program starts.
// Used when no q9-icon.png beside the launcher loads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace q9port {

inline constexpr int kAppIconSide = 128;
inline constexpr size_t kAppIconBytes = size_t{kAppIconSide} * kAppIconSide * 4;

// 128 x 128 pixels, rows from the top, 4 bytes R G B A each (SDL's
// ABGR8888 on a little-endian machine), straight (not premultiplied) alpha.
extern const std::array<uint8_t, kAppIconBytes> kAppIconRgba;

}  // namespace q9port
