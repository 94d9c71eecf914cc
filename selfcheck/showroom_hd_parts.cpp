// The pure parts of the showroom HD check: the test DDS, the car mask, the
// pixel comparisons and the "diff" picture (selfcheck/showroom_hd_check.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

#include "asset/bytes.h"
#include "asset/gs_memory.h"
#include "asset/raster.h"
#include "core/paths.h"
#include "hd/hd_keys.h"
#include "hd/hd_pack.h"
#include "mod/discover.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/showroom_hd_check.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

// The 4 magic bytes plus the 124-byte header proper; the pixels start right after it.
constexpr size_t kDdsHeaderSize = 128;
// A change of this much in one channel is a change the eye sees; the car
// mask takes any difference above the floor's dithering.
constexpr int kChangeStep = 25;
// A pixel joins the mask from a gap of 5 on, far below the 25 that counts as a change, so the mask
// also takes in parts of the car that barely stand out from the floor.
constexpr int kCarStep = 4;
constexpr int kColourMargin = 20;

// The largest difference among R, G and B of one pixel; alpha is left out. (10, 200, 30) against
// (14, 180, 30) gives 20. Nothing is bounds-checked here, so callers first make sure that both
// buffers hold the whole view.
int channel_gap(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t pixel) {
    int gap = 0;
    for (size_t c = 0; c < 3; ++c) gap = std::max(gap, std::abs(int(a[pixel * 4 + c]) - int(b[pixel * 4 + c])));
    return gap;
}

bool whole_view(const std::vector<uint8_t>& rgba) { return rgba.size() == kHdViewPixels * 4; }

// A car file shorter than this holds no texture block offset.
constexpr size_t kShortestCarFile = 256;
constexpr size_t kTextureBlockWord = 96;

// The car's texture decoded with a palette variant into a fresh GS memory,
// as the PS2 has it: the HD keys are made from that memory.
struct DecodedTexture {
    // A new memory for each decode, so nothing of another paint's upload can get into the keys.
    // The pointer also lets the struct be returned without copying the memory.
    std::unique_ptr<q9asset::GsMemory> gs = std::make_unique<q9asset::GsMemory>();
    q9asset::DecodedRaster raster;
    uint32_t palette_offset = 0;
    bool ok = false;
};

// An offset of 0 means no texture block: ok stays false and error is left as it was. The palette
// offset is taken even after a failed decode, so callers must look at ok before using anything
// else in the result.
DecodedTexture decode_texture(const std::vector<uint8_t>& car, int variant, std::string& error) {
    DecodedTexture t;
    const size_t offset = q9asset::Bytes(car).u32(kTextureBlockWord);
    if (offset == 0) return t;
    t.ok = q9asset::decode_raster_ps2(car, offset, *t.gs, t.raster, variant, &error);
    t.palette_offset = q9asset::palette_cbp_add(car, offset, variant);
    return t;
}

}  // namespace

bool write_solid_dds(const fs::path& path, int width, int height, Rgb colour) {
    // Must come before the casts: a negative size would turn into a huge size_t and a huge
    // allocation.
    if (width <= 0 || height <= 0) return false;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<uint8_t> bytes(kDdsHeaderSize + w * h * 4, 0);
    bytes[0] = 'D', bytes[1] = 'D', bytes[2] = 'S', bytes[3] = ' ';
    // The header's own size field, which does not count the magic before it.
    q9asset::set_le32(bytes.data() + 4, 124);
    q9asset::set_le32(bytes.data() + 8, 0x100F);  // caps, height, width, pitch, pixel format
    q9asset::set_le32(bytes.data() + 12, static_cast<uint32_t>(height));
    q9asset::set_le32(bytes.data() + 16, static_cast<uint32_t>(width));
    // The pitch: bytes in one uncompressed row, without padding.
    q9asset::set_le32(bytes.data() + 20, static_cast<uint32_t>(w * 4));
    q9asset::set_le32(bytes.data() + 76, 32);
    q9asset::set_le32(bytes.data() + 80, 0x41);  // RGB with alpha
    q9asset::set_le32(bytes.data() + 88, 32);
    // The four channel masks, read as little-endian words, put red in the first byte and alpha in
    // the last. The pixel loop below writes its bytes in that order, so the two must change
    // together.
    q9asset::set_le32(bytes.data() + 92, 0x000000FF);
    q9asset::set_le32(bytes.data() + 96, 0x0000FF00);
    q9asset::set_le32(bytes.data() + 100, 0x00FF0000);
    q9asset::set_le32(bytes.data() + 104, 0xFF000000);
    q9asset::set_le32(bytes.data() + 108, 0x1000);  // a texture
    for (size_t i = kDdsHeaderSize; i < bytes.size(); i += 4) {
        bytes[i] = colour.r;
        bytes[i + 1] = colour.g;
        bytes[i + 2] = colour.b;
        bytes[i + 3] = 128;  // the game's opaque
    }
    return write_file_with_folders(path, bytes);
}

// The loop starts with a limit of one paint, and the first pass raises it to the palette count
// read from the raster. A count of 4 gives paints = 4 but still only two textures; a count of 0 or
// 1 ends after the first pass. Any failure empties the list, so a caller never gets a failure
// together with half a list.
CarTextures car_test_textures(const std::vector<uint8_t>& car, const std::string& path, const std::string& name) {
    CarTextures out;
    if (car.size() < kShortestCarFile) {
        out.failure = "cannot read " + path;
        return out;
    }
    for (int variant = 0; variant < 2 && variant < out.paints; ++variant) {
        std::string error;
        const DecodedTexture t = decode_texture(car, variant, error);
        if (!t.ok) {
            out.textures.clear();
            out.failure = name + ": no texture: " + error;
            return out;
        }
        if (variant == 0) out.paints = std::max<int>(t.raster.header.palette_count, 1);
        const std::vector<q9asset::HdCandidate> keys =
            q9asset::hd_candidate_keys(*t.gs, t.raster.header, t.palette_offset);
        if (keys.empty()) {
            out.textures.clear();
            out.failure = name + ": the texture has no HD key";
            return out;
        }
        TestTexture test = test_texture_size(t.raster.header.tex0);
        // The lookup may try several candidate keys; the test file is named after the first, and
        // textures_found later expects a hit on exactly that name.
        test.key_name = q9asset::hd_key_name(keys.front().key());
        out.textures.push_back(test);
    }
    return out;
}

// Opens the pack from disk, so the DDS files must be written before the call. The position in the
// list doubles as the palette variant: entry 0 is paint 1, entry 1 is paint 2.
int textures_found(const std::vector<uint8_t>& car, const std::vector<TestTexture>& textures, const fs::path& pack) {
    q9asset::HdPack index;
    index.open(utf8_of(pack));
    int found = 0;
    for (size_t i = 0; i < textures.size(); ++i) {
        std::string error;
        const DecodedTexture t = decode_texture(car, static_cast<int>(i), error);
        const std::string* hit = t.ok ? q9asset::hd_lookup(index, *t.gs, t.raster.header, t.palette_offset) : nullptr;
        // Only the stem is compared, because one test file lies in the pack's "cars" folder and
        // the other at its top.
        if (hit && path_from_utf8(*hit).stem() == path_from_utf8(textures[i].key_name)) ++found;
    }
    return found;
}

TestTexture test_texture_size(uint64_t tex0) {
    const uint32_t tw = static_cast<uint32_t>(tex0 >> 26) & 0xF;
    // This field spans bits 30 to 33, so the shift has to be done on the 64-bit value before it is
    // narrowed. With TW = 7 and TH = 6, a 128 x 64 texture, the result is 256 x 128.
    const uint32_t th = static_cast<uint32_t>(tex0 >> 30) & 0xF;
    return {{}, int32_t{2} << tw, int32_t{2} << th};
}

// Each differing pixel marks itself and two pixels to every side, which leaves room for changes
// along the car's outline. A lone one marks 25 pixels, or 9 in a corner, where the square is
// clipped to the view. Buffers of the wrong size give an empty mask and a count of 0.
std::vector<uint8_t> car_mask(const std::vector<uint8_t>& with, const std::vector<uint8_t>& without,
                              size_t& car_pixels) {
    std::vector<uint8_t> mask(kHdViewPixels, 0);
    car_pixels = 0;
    if (!whole_view(with) || !whole_view(without)) return mask;
    for (int y = 0; y < kHdViewHeight; ++y) {
        for (int x = 0; x < kHdViewWidth; ++x) {
            if (channel_gap(with, without, size_t(y) * kHdViewWidth + size_t(x)) <= kCarStep) continue;
            for (int yy = std::max(0, y - 2); yy <= std::min(kHdViewHeight - 1, y + 2); ++yy) {
                for (int xx = std::max(0, x - 2); xx <= std::min(kHdViewWidth - 1, x + 2); ++xx) {
                    mask[size_t(yy) * kHdViewWidth + size_t(xx)] = 1;
                }
            }
        }
    }
    // Counted at the end because the squares overlap; adding up while marking would count pixels
    // twice.
    car_pixels = static_cast<size_t>(std::count(mask.begin(), mask.end(), uint8_t{1}));
    return mask;
}

// The order of the views matters: the colour is looked for in `a`, the newer picture, while `b`
// only tells whether the pixel changed. The all-zero result for bad input cannot pass
// colour_change_holds, since changes_needed is at least 500.
ViewChanges count_view_changes(bool mask_valid, const std::vector<uint8_t>& mask, const std::vector<uint8_t>& a,
                               const std::vector<uint8_t>& b, Rgb colour) {
    ViewChanges changes;
    if (!mask_valid || mask.size() != kHdViewPixels || !whole_view(a) || !whole_view(b)) return changes;
    const uint8_t lit[3] = {colour.r, colour.g, colour.b};
    for (size_t p = 0; p < kHdViewPixels; ++p) {
        if (channel_gap(a, b, p) < kChangeStep) continue;
        ++changes.changed;
        if (mask[p] == 0) ++changes.off_car;
        // 999 lies above any byte, so the first lit channel replaces it.
        int smallest_lit = 999, largest_unlit = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int v = a[p * 4 + c];
            if (lit[c] != 0) {
                smallest_lit = std::min(smallest_lit, v);
            } else {
                largest_unlit = std::max(largest_unlit, v);
            }
        }
        // Relative rather than exact, so shaded paint still counts. For yellow, (180, 170, 90)
        // passes as 170 > 110, while (180, 100, 90) does not.
        if (smallest_lit > largest_unlit + kColourMargin) ++changes.coloured;
    }
    return changes;
}

// Exact, without the tolerance of the other comparisons. Buffers of unequal size also give 0, so 0
// means "identical" only for views of one size.
uint64_t count_different_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 0;
    uint64_t count = 0;
    for (size_t p = 0; p + 3 < a.size(); p += 4) {
        if (a[p] != b[p] || a[p + 1] != b[p + 1] || a[p + 2] != b[p + 2]) ++count;
    }
    return count;
}

std::vector<uint8_t> diff_picture(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& hd,
                                  const std::vector<uint8_t>& mask) {
    // Starting from a copy keeps the plain view's alpha, as only R, G and B are overwritten below.
    // With input of the wrong size the copy is returned unchanged.
    std::vector<uint8_t> diff = plain;
    if (!whole_view(plain) || !whole_view(hd) || mask.size() != kHdViewPixels) return diff;
    for (size_t p = 0; p < kHdViewPixels; ++p) {
        const bool on_car = mask[p] != 0;
        uint8_t r = 0, g = 0, b = 0;
        if (channel_gap(hd, plain, p) >= kChangeStep) {
            r = 255;
            g = b = on_car ? 255 : 0;
        } else if (on_car) {
            r = g = b = 70;
        }
        diff[p * 4] = r;
        diff[p * 4 + 1] = g;
        diff[p * 4 + 2] = b;
    }
    return diff;
}

fs::path taken_check_folder(const fs::path& data_folder) {
    for (const fs::path& place : {data_folder, q9mod::mods_folder(data_folder)}) {
        const fs::path there = place / kHdCheckName;
        // A plain file of that name counts as taken too: only a folder with the marker inside is
        // the check's own.
        if (path_exists(there) && !(is_folder(there) && path_exists(there / kScratchMarker))) return there;
    }
    return {};
}

// A mask of 40000 pixels needs 4000 changes, one of 3000 still needs 500. The floor keeps a tiny
// or empty mask from passing on next to nothing.
uint64_t changes_needed(size_t car_pixels) { return std::max<uint64_t>(car_pixels / 10, 500); }

// Doubling the coloured count avoids a rounded division: of 1000 changed pixels, 501 must show the
// colour, as exactly half fails.
bool colour_change_holds(const ViewChanges& changes, uint64_t needed) {
    return changes.changed >= needed && changes.off_car == 0 && changes.changed < 2 * changes.coloured;
}

// The indices into replaced follow the order in which showroom_hd_check draws its views, so
// reordering those breaks the verdict. Paint 2 is judged only when the car has a second test
// texture. The mod is measured against the HD view, so its yellow must have displaced the magenta,
// and its picture must stay the same with HD TEXTURES off.
bool hd_check_passes(const HdCheckFigures& f) {
    const uint64_t needed = changes_needed(f.car_pixels);
    const bool two = f.textures.size() == 2;
    return f.drawn && f.mod_made && f.found == static_cast<int>(f.textures.size()) && f.indexed == f.textures.size() &&
           f.replaced[0] == 0 && f.replaced[2] > 0 && colour_change_holds(f.hd, needed) &&
           (!two || (f.replaced[3] > 0 && colour_change_holds(f.paint2, needed))) && f.replaced[4] > 0 &&
           colour_change_holds(f.mod, needed) && f.replaced[5] > 0 && f.mod_hd_off_different == 0 &&
           f.replaced[6] == 0 && f.off_different == 0;
}

std::string hd_check_line(const HdCheckFigures& f, bool pass) {
    const std::string first = f.textures.empty() ? std::string() : f.textures[0].key_name;
    const bool two = f.textures.size() == 2;
    const char* format =
        "q9launcher: showroom HD check %s (%s, %d paints; test pack: %s%s%s, found by the renderer's lookup %d of "
        "%zu, %zu indexed; car %zu px of %d: HD on %llu changed (%llu magenta, %llu off the car; %zu textures "
        "replaced), paint 2 %llu changed (%llu green, %llu off the car), a mod's pack over it %llu changed (%llu "
        "yellow, %llu off the car), the mod with HD TEXTURES off %llu px different, HD off again %llu px different "
        "from the original)\n";
    using ull = unsigned long long;
    // One lambda serves both the measuring and the writing call, so the two cannot get different
    // arguments. The casts to ull match %llu on platforms where uint64_t is another type.
    const auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, format, pass ? "PASS" : "FAIL", f.car.c_str(), f.paints, first.c_str(),
                             two ? ", " : "", two ? f.textures[1].key_name.c_str() : "", f.found, f.textures.size(),
                             f.indexed, f.car_pixels, int{kHdViewWidth * kHdViewHeight}, ull(f.hd.changed),
                             ull(f.hd.coloured), ull(f.hd.off_car), f.replaced[2], ull(f.paint2.changed),
                             ull(f.paint2.coloured), ull(f.paint2.off_car), ull(f.mod.changed), ull(f.mod.coloured),
                             ull(f.mod.off_car), ull(f.mod_hd_off_different), ull(f.off_different));
    };
    // With no buffer, snprintf only returns the length the line needs; a negative result is an
    // error and gives an empty line.
    const int size = print(nullptr, 0);
    if (size <= 0) return {};
    // One extra byte for the terminator that snprintf writes; the resize below drops it again.
    std::string line(static_cast<size_t>(size) + 1, '\0');
    print(line.data(), line.size());
    line.resize(static_cast<size_t>(size));
    return line;
}

}  // namespace q9launcher::selfcheck
