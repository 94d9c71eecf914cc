// A small LZARI encoder for the tests, written from the published
// description of the scheme (LZ77 over a 4096-byte ring, an adaptive
// frequency-ordered model of 314 symbols and a fixed position model, coded
// with a 17-bit arithmetic coder). It searches matches by brute force, which
// is slow but plainly correct for test-sized inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace q9test {

// pad_zero_bytes: zero bytes appended after the coder's final bits.
std::vector<uint8_t> lzari_encode(const std::vector<uint8_t>& input, size_t pad_zero_bytes = 0);

}  // namespace q9test
