// Textures of the game's Xbox edition as its files hold them: a 20-byte
// Direct3D resource header, a name, up to eight palettes and texel data that
// is block-compressed (DXT1, DXT3, DXT5) or 8-bit palette indices in the
// Xbox's swizzled order (P8). Reading only; every function is pure over the
// bytes it is given and may run on any thread.
//
//   scan / parse          every texture of a buffer; one header checked
//   decode / indices      the top level as RGBA, or as row-ordered indices
//   swizzle / unswizzle   the Xbox's texel order
//   format_name           "P8", "DXT1", "DXT3", "DXT5" or "0x%02x"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace q9asset::xbox {

constexpr int kP8 = 0x0B;
constexpr int kDxt1 = 0x0C;
constexpr int kDxt3 = 0x0E;
constexpr int kDxt5 = 0x0F;
// A buffer with this u64 first carries a table of its textures.
constexpr uint64_t kContainerSignature = 0xBCDEED81543C0000ull;
constexpr size_t kHeaderSpan = 128;  // bytes from a header that must lie in the buffer
constexpr size_t kPaletteBytes = 1024;
constexpr int kMaxPalettes = 8;

struct Texture {
    uint64_t header = 0;  // offset of the header in the buffer
    uint64_t data = 0;    // offset of the top level's texel data
    int format = 0;       // the format code
    int levels = 0;       // mip level count (not used further)
    int width = 0;
    int height = 0;
    std::vector<uint64_t> palettes;  // offsets of the palettes (P8 only)
    std::string name;
};

// All textures of the buffer in the order found: those its container table
// lists, else every 4-aligned header that looks like one.
std::vector<Texture> scan(const uint8_t* bytes, size_t length);
// Checks the header at `offset`; `out` is filled only on success.
bool parse(const uint8_t* bytes, size_t length, uint64_t offset, Texture& out);
// The top level as width x height x 4 bytes RGBA, rows from the top; P8
// with palette `palette` (the first when there is no such palette).
bool decode(const uint8_t* bytes, size_t length, const Texture& texture, std::vector<uint8_t>& rgba, int palette = 0);
// A P8 texture's top-level indices in row order, width x height bytes.
bool indices(const uint8_t* bytes, size_t length, const Texture& texture, std::vector<uint8_t>& out);

// Where texel (x, y) of a w x h texture lies in the swizzled order.
uint32_t swizzle(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Copies each texel of `texel_bytes` bytes from its swizzled place to row
// order; `out` becomes w x h texels.
void unswizzle(const uint8_t* swizzled, std::vector<uint8_t>& out, uint32_t w, uint32_t h, uint32_t texel_bytes);

// The bytes of the top level of a handled format; 0 for any other.
uint64_t top_level_bytes(int format, int width, int height);

std::string format_name(int code);

}  // namespace q9asset::xbox
