// The showroom HD check's test car (tests/selfcheck/showroom_hd_support.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace q9test {

// A car that passes the car checks: the sides and the top of a box 2 wide,
// 1 high and 4 long, with a 16 x 16 8-bit texture of one index; with two
// palettes it is light blue-grey in paint 1 and dark red in paint 2.
std::vector<uint8_t> two_paint_car(int palettes = 2);

}  // namespace q9test
