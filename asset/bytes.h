// q9asset::Bytes: a read-only, bounds-checked little-endian view of a byte
// buffer. Every binary reader of game data takes one by value. A read at a
// position past the end, or with fewer bytes left than the value's width,
// gives 0 instead of failing: a short or damaged file yields zeros, never an
// out-of-range read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace q9asset {

struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;

    Bytes() = default;
    Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
    Bytes(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {}  // NOLINT: implicit view

    // True when [pos, pos + n) lies inside the view (overflow-safe).
    bool has(size_t pos, size_t n) const { return pos <= size && n <= size - pos; }

    uint8_t u8(size_t pos) const { return pos < size ? data[pos] : 0; }
    uint16_t u16(size_t pos) const { return has(pos, 2) ? uint16_t(data[pos] | data[pos + 1] << 8) : 0; }
    uint32_t u32(size_t pos) const {
        if (!has(pos, 4)) return 0;
        return uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
               uint32_t(data[pos + 3]) << 24;
    }
    uint64_t u64(size_t pos) const { return has(pos, 8) ? uint64_t(u32(pos)) | uint64_t(u32(pos + 4)) << 32 : 0; }
    float f32(size_t pos) const {
        if (!has(pos, 4)) return 0.0f;
        uint32_t bits = u32(pos);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    // The part [pos, pos + n), cut to what the view holds.
    Bytes sub(size_t pos, size_t n) const {
        if (pos > size) return {};
        return {data + pos, n < size - pos ? n : size - pos};
    }
};

// Little-endian appends for the writers of binary formats: a 16-bit value as
// two bytes, low byte first; a 32-bit value as two such halves, low half first.
inline void put_le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}
inline void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    put_le16(out, uint16_t(v & 0xFFFF));
    put_le16(out, uint16_t(v >> 16));
}

}  // namespace q9asset
