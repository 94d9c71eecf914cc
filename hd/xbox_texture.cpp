/*
 * Finds Xbox textures in a byte buffer and turns their top level into RGBA or row-ordered indices.
 * scan proposes header offsets and parse accepts or rejects each one, checking that what it points
 * to lies inside the buffer. A Texture holds offsets rather than pixels, so the same buffer must
 * still be at hand for decode and indices, which check the ranges again against the length they
 * are given. Nothing is kept between calls.
 */
#include "hd/xbox_texture.h"

#include <cstdio>
#include <cstring>

#include "asset/bcn.h"

namespace q9asset::xbox {

namespace {

// Built byte by byte, so it reads little-endian values at any alignment on any host.
uint32_t u32_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t u64_at(const uint8_t* p) { return uint64_t(u32_at(p)) | uint64_t(u32_at(p + 4)) << 32; }

bool handled(int format) { return format == kP8 || format == kDxt1 || format == kDxt3 || format == kDxt5; }

// Gives 0 for 0 and 8 for 255; swizzle passes side - 1, so a side of 256 needs 8 bits.
int bit_length(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

}  // namespace

// Block formats round both sides up to whole 4x4 blocks. A 10x10 DXT1 level has (20 + 6) / 8 = 3
// blocks of 8 bytes per row and 13 / 4 = 3 rows, 72 bytes in all; DXT5 takes 144.
uint64_t top_level_bytes(int format, int width, int height) {
    const uint64_t w = uint64_t(width), rows = (uint64_t(height) + 3) / 4;
    switch (format) {
        case kP8: return w * uint64_t(height);
        case kDxt1: return ((w * 2 + 6) / 8 * 8) * rows;
        case kDxt3:
        case kDxt5: return ((w * 4 + 12) / 16 * 16) * rows;
        default: return 0;
    }
}

// Interleaves the bits of x and y, x first; once the shorter side runs out, the longer one's
// remaining bits follow on top. In an 8x2 texture, (5, 1) gives 1 + 2 + 8 = 11. Both sides must be
// powers of two, or the index can pass w * h: (2, 2) in a 3x3 texture gives 12.
uint32_t swizzle(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const int wbits = w > 1 ? bit_length(w - 1) : 0, hbits = h > 1 ? bit_length(h - 1) : 0;
    uint32_t index = 0;
    int out = 0;
    for (int i = 0; i < wbits || i < hbits; ++i) {
        if (i < wbits) index |= ((x >> i) & 1u) << out++;
        if (i < hbits) index |= ((y >> i) & 1u) << out++;
    }
    return index;
}

// No length is passed in, so the caller must make sure that w * h * texel_bytes bytes can be read.
void unswizzle(const uint8_t* swizzled, std::vector<uint8_t>& out, uint32_t w, uint32_t h, uint32_t texel_bytes) {
    out.assign(size_t(w) * h * texel_bytes, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            std::memcpy(&out[(size_t(y) * w + x) * texel_bytes], swizzled + size_t(swizzle(x, y, w, h)) * texel_bytes,
                        texel_bytes);
}

bool parse(const uint8_t* bytes, size_t length, uint64_t offset, Texture& out) {
    // The offset is compared first so that the subtraction cannot wrap around.
    if (offset > length || length - offset < kHeaderSpan) return false;
    const uint8_t* h = bytes + offset;
    const uint32_t common = u32_at(h), data_field = u32_at(h + 4), format_word = u32_at(h + 12),
                   size_word = u32_at(h + 16);
    if ((common & 0x70000) != 0x40000 || data_field == 0) return false;
    if (((format_word >> 4) & 0xF) != 2) return false;
    Texture t;
    t.header = offset;
    t.format = int((format_word >> 8) & 0xFF);
    t.levels = int((format_word >> 16) & 0xF);
    if (size_word != 0) {
        // Each side is stored less one in 12 bits, so the largest is 4096.
        t.width = int(size_word & 0xFFF) + 1;
        t.height = int((size_word >> 12) & 0xFFF) + 1;
    } else {
        // Here the sides are stored as exponents; 11, the highest accepted, means 2048.
        const uint32_t lw = (format_word >> 20) & 0xF, lh = (format_word >> 24) & 0xF;
        if (lw > 11 || lh > 11) return false;
        t.width = 1 << lw;
        t.height = 1 << lh;
    }
    if (data_field > length - offset) return false;
    t.data = offset + data_field;
    // The name ends at a zero byte or after 32 characters. One unprintable byte rejects the whole
    // header, which helps scan drop chance matches.
    for (size_t i = 0; i < 32; ++i) {
        const uint8_t c = h[72 + i];
        if (c == 0) break;
        if (c < 32 || c > 126) return false;
        t.name += char(c);
    }
    if (t.name.empty()) return false;
    if (handled(t.format)) {
        // With a size word the sides need not be powers of two, which swizzle relies on.
        if (size_word != 0) return false;
        if (t.data > length || top_level_bytes(t.format, t.width, t.height) > length - t.data) return false;
        if (t.format == kP8) {
            int count = h[105];
            if (count == 0) count = 1;
            if (count > kMaxPalettes) count = kMaxPalettes;
            for (int i = 0; i < count; ++i) {
                const uint32_t field = u32_at(h + 20 + 4 * i);
                // The first bad palette ends the list, so the palettes kept have consecutive
                // numbers from 0.
                if (field == 0 || field > length - offset || length - offset - field < kPaletteBytes) break;
                t.palettes.push_back(offset + field);
            }
            if (t.palettes.empty()) return false;
        }
    }
    out = std::move(t);
    return true;
}

std::vector<Texture> scan(const uint8_t* bytes, size_t length) {
    std::vector<Texture> found;
    if (length < 16) return found;
    Texture t;
    if (u64_at(bytes) == kContainerSignature) {
        const uint32_t n = u32_at(bytes + 8);
        // Entry i fills 16 bytes from 16 + 16 * i, with the header offset 8 bytes in. The length
        // test bounds a count that is too large: 48 bytes hold two entries at most.
        for (uint64_t i = 0; i < n && 16 + 16 * (i + 1) <= length; ++i)
            if (parse(bytes, length, u32_at(bytes + 24 + 16 * i), t)) found.push_back(t);
        return found;
    }
    if (length < kHeaderSpan) return found;
    // The length test above keeps this bound from wrapping. The cheap field tests come first, so
    // parse runs on few positions.
    for (size_t i = 0; i <= length - kHeaderSpan; i += 4) {
        const uint8_t* h = bytes + i;
        if (u32_at(h) != 0x00040001 || u32_at(h + 8) != 0 || (u32_at(h + 12) & 0xF0) != 0x20 || u32_at(h + 4) == 0)
            continue;
        if (parse(bytes, length, i, t)) found.push_back(t);
    }
    return found;
}

bool indices(const uint8_t* bytes, size_t length, const Texture& t, std::vector<uint8_t>& out) {
    if (t.format != kP8 || t.data > length || uint64_t(t.width) * uint64_t(t.height) > length - t.data) return false;
    out.assign(size_t(t.width) * size_t(t.height), 0);
    const uint8_t* data = bytes + t.data;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            out[size_t(t.width) * y + x] =
                data[swizzle(uint32_t(x), uint32_t(y), uint32_t(t.width), uint32_t(t.height))];
    return true;
}

bool decode(const uint8_t* bytes, size_t length, const Texture& t, std::vector<uint8_t>& rgba, int palette) {
    if (!handled(t.format) || t.data > length || top_level_bytes(t.format, t.width, t.height) > length - t.data)
        return false;
    if (t.width <= 0 || t.height <= 0) return false;
    rgba.assign(size_t(t.width) * size_t(t.height) * 4, 0);
    if (t.format != kP8) {
        const int kind = t.format == kDxt1 ? kImageBc1 : t.format == kDxt3 ? kImageBc2 : kImageBc3;
        bc_decode(kind, bytes + t.data, t.width, t.height, rgba.data());
        return true;
    }
    if (t.palettes.empty()) return false;
    // A palette number out of range, such as -1, or 5 where there are two, falls back to the
    // first.
    const uint64_t at =
        palette >= 0 && size_t(palette) < t.palettes.size() ? t.palettes[size_t(palette)] : t.palettes[0];
    if (at > length || length - at < kPaletteBytes) return false;
    std::vector<uint8_t> index;
    if (!indices(bytes, length, t, index)) return false;
    const uint8_t* pal = bytes + at;
    for (size_t i = 0; i < index.size(); ++i) {
        const uint8_t* e = pal + 4 * size_t(index[i]);
        // Palette entries are stored blue, green, red, alpha, so red and blue trade places.
        rgba[4 * i + 0] = e[2];
        rgba[4 * i + 1] = e[1];
        rgba[4 * i + 2] = e[0];
        rgba[4 * i + 3] = e[3];
    }
    return true;
}

std::string format_name(int code) {
    switch (code) {
        case kP8: return "P8";
        case kDxt1: return "DXT1";
        case kDxt3: return "DXT3";
        case kDxt5: return "DXT5";
        default: {
            char text[8];
            std::snprintf(text, sizeof text, "0x%02x", unsigned(code) & 0xFFu);
            return text;
        }
    }
}

}  // namespace q9asset::xbox
