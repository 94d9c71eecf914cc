// Byte order for the binary readers and writers: q9asset::Bytes, a
// read-only, bounds-checked little-endian view of a byte buffer that every
// binary reader of game data takes by value; plain readers of little- and
// big-endian values for loops that have checked their bounds already; and
// appends for the writers. A Bytes read at a position past the end, or with
// fewer bytes left than the value's width, gives 0 instead of failing: a
// short or damaged file yields zeros, never an out-of-range read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace q9asset {

// The value whose bytes start at p, low byte first (le) or high byte first
// (be). No bounds check: the caller has made sure the bytes are there.
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;

    Bytes() = default;
    Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
    Bytes(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {}  // NOLINT: implicit view

    // True when [pos, pos + n) lies inside the view (overflow-safe).
    bool has(size_t pos, size_t n) const { return pos <= size && n <= size - pos; }

    uint8_t u8(size_t pos) const { return pos < size ? data[pos] : 0; }
    uint16_t u16(size_t pos) const { return has(pos, 2) ? le16(data + pos) : 0; }
    uint32_t u32(size_t pos) const { return has(pos, 4) ? le32(data + pos) : 0; }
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
// A 32-bit value written over the four bytes at `at`, low byte first (for
// headers filled in place).
inline void set_le32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
// A 32-bit value as four bytes, high byte first.
inline void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

}  // namespace q9asset
