// The artwork's PNG reader and writer (the PNG format, ISO/IEC 15948):
// only 8-bit truecolour, with or without alpha, not interlaced.
//
// [SECTION] Reading
// [SECTION] Writing
#include "portable_steam/steam_png.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "asset/bytes.h"

namespace q9launcher::steam_art {

namespace {

using q9asset::be32;
using q9asset::put_be32;

// Converts between PNG files and RGBA pixel buffers, with zlib doing the compression. Reading
// gathers the image data from the chunks, inflates it in one go and undoes the row filters from
// top to bottom, as a row may depend on the one above. Writing runs the other way: it tries five
// filters on each row, packs the result and wraps it in three chunks. Both sides share the Paeth
// predictor and treat the row above the first as zeros. Refused input gives an empty result
// instead of an exception.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate turns at most 1032 bytes out for every byte in (a 258-byte match
// in two bits), so image data can never inflate beyond this many times its
// size: a picture that claims more is refused before its buffer is made.
constexpr uint64_t kMaxInflateRatio = 1032;

// The Paeth predictor with the standard's tie order: left, up, upper left.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    // Works in int because the sum can leave the byte range. With left 10, up 20 and upper left
    // 10, p is 20, which matches up exactly, so 20 is returned.
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

std::optional<Image> fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Reading

std::optional<Image> decode_png(const uint8_t* data, size_t size, std::string* error) {
    // The size is tested first, so memcmp never reads past a short buffer.
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return fail(error, "not a PNG file");
    if (size < 20) return fail(error, "no image data");

    bool have_header = false;
    uint32_t width = 0, height = 0;
    int colour_type = 0;
    std::vector<uint8_t> compressed;
    // Each chunk: length, type, data, CRC (the CRC is not checked).
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = be32(data + at);
        // Written as a subtraction so that a huge length cannot wrap around; the loop condition
        // guarantees the 12 bytes taken off. In a 100-byte file the chunk at 8 may hold at most 80
        // bytes.
        if (length > size - at - 12) return fail(error, "a chunk runs past the end");
        const uint8_t* type = data + at + 4;
        const uint8_t* body = data + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // The fields read below reach up to body[12], so 13 bytes are needed.
            if (length <= 12) return fail(error, "a short IHDR");
            // Bytes 10 and 11 (compression and filter method) have one value
            // each in the standard and are not looked at.
            if (body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[12] != 0)
                return fail(error, "not an 8-bit RGB / RGBA non-interlaced PNG");
            width = be32(body);
            height = be32(body + 4);
            // Limiting the sides here, before any size is computed from them, keeps the later
            // products and buffers bounded.
            if (width < 1 || width > uint32_t(kMaxSide) || height < 1 || height > uint32_t(kMaxSide))
                return fail(error, "an image size out of range");
            colour_type = body[9];
            have_header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // An image may be split over several IDAT chunks that form a single zlib stream, so
            // they are joined before inflating.
            compressed.insert(compressed.end(), body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        // Chunks of other types are passed over. The 12 bytes are length, type and CRC.
        at += size_t(length) + 12;
    }
    if (!have_header || compressed.empty()) return fail(error, "no image data");

    const size_t bpp = colour_type == 6 ? 4 : 3;
    const size_t row_bytes = size_t(width) * bpp;
    // Every row starts with one filter byte. A 920 x 459 RGBA picture needs 459 * 3681 = 1689579
    // bytes, so at least 1637 compressed bytes must be present to pass the next test.
    const uint64_t expected = uint64_t(height) * (1 + row_bytes);
    if (expected / kMaxInflateRatio > compressed.size()) return fail(error, "its image data does not inflate");
    std::vector<uint8_t> raw(expected);
    uLongf got = uLongf(expected);
    // got goes in as the buffer's room and comes back as the bytes written. A stream that is too
    // long fails in zlib, but one that is too short can still return Z_OK, which is why the count
    // is compared as well.
    if (uncompress(raw.data(), &got, compressed.data(), uLong(compressed.size())) != Z_OK || got != expected)
        return fail(error, "its image data does not inflate");
    compressed = {};

    Image image;
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.pixels.resize(size_t(width) * height * 4);
    // The zeros in prev stand for the missing row above the first one.
    std::vector<uint8_t> prev(row_bytes, 0), cur(row_bytes);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* line = raw.data() + y * (1 + row_bytes);
        const uint8_t filter = line[0];
        const uint8_t* in = line + 1;
        switch (filter) {
            case 0: std::memcpy(cur.data(), in, row_bytes); break;
            case 1:
                // The left neighbour is the same channel one pixel back, bpp bytes earlier, and
                // counts as 0 in the first pixel. It is taken from cur, already restored, so the
                // bytes must be done in order. Sums wrap at 256: 250 + 10 gives 4.
                for (size_t i = 0; i < row_bytes; ++i) cur[i] = uint8_t(in[i] + (i >= bpp ? cur[i - bpp] : 0));
                break;
            case 2:
                for (size_t i = 0; i < row_bytes; ++i) cur[i] = uint8_t(in[i] + prev[i]);
                break;
            case 3:
                // The two neighbours are added as int before halving; in a byte, 200 + 100 would
                // wrap and give the wrong average.
                for (size_t i = 0; i < row_bytes; ++i)
                    cur[i] = uint8_t(in[i] + ((i >= bpp ? cur[i - bpp] : 0) + prev[i]) / 2);
                break;
            case 4:
                for (size_t i = 0; i < row_bytes; ++i)
                    cur[i] = uint8_t(in[i] + paeth(i >= bpp ? cur[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
                break;
            default: return fail(error, "an unknown row filter");
        }
        uint8_t* out = image.pixels.data() + y * width * 4;
        if (bpp == 4) {
            std::memcpy(out, cur.data(), row_bytes);
        } else {
            for (size_t x = 0; x < width; ++x) {
                out[x * 4 + 0] = cur[x * 3 + 0];
                out[x * 4 + 1] = cur[x * 3 + 1];
                out[x * 4 + 2] = cur[x * 3 + 2];
                out[x * 4 + 3] = 255;
            }
        }
        // The restored row becomes the row above for the next one. The old buffer can be reused
        // uncleared because every filter writes the full row.
        prev.swap(cur);
    }
    return image;
}

// ---------------------------------------------------------------- [SECTION] Writing

namespace {

// The sum of the bytes read as signed numbers, without their signs: the
// standard's heuristic for the filter that compresses best.
uint64_t score(const std::vector<uint8_t>& row) {
    uint64_t s = 0;
    // A byte of 255 stands for -1 and counts 1, while 128 counts 128. Small differences in either
    // direction thus give a low score.
    for (uint8_t b : row) s += b < 128 ? b : 256 - b;
    return s;
}

void filter_row(int type, const std::vector<uint8_t>& cur, const std::vector<uint8_t>& prev, size_t bpp,
                std::vector<uint8_t>& out) {
    // The inverse of the reader's filters. Neighbours come from the unfiltered cur and prev, since
    // the reader will have restored those bytes by then. out must already be as long as cur, as
    // types 1 to 4 write by index.
    const size_t n = cur.size();
    switch (type) {
        case 0: out = cur; break;
        case 1:
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - (i >= bpp ? cur[i - bpp] : 0));
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - prev[i]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(cur[i] - ((i >= bpp ? cur[i - bpp] : 0) + prev[i]) / 2);
            break;
        default:
            for (size_t i = 0; i < n; ++i)
                out[i] = uint8_t(cur[i] - paeth(i >= bpp ? cur[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
            break;
    }
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* body, size_t length) {
    // The length counts the body alone, while the CRC at the end covers type and body but not the
    // length.
    put_be32(out, uint32_t(length));
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    // An empty chunk such as IEND passes a null body, which is not touched here.
    if (length) out.insert(out.end(), body, body + length);
    put_be32(out, uint32_t(::crc32(0, out.data() + type_at, uInt(length + 4))));
}

}  // namespace

std::vector<uint8_t> encode_png(const Image& image, bool alpha) {
    const size_t w = size_t(image.width > 0 ? image.width : 0), h = size_t(image.height > 0 ? image.height : 0);
    // Negative sides were turned into 0 above, so they end here too, together with a pixel buffer
    // too short for its dimensions.
    if (w == 0 || h == 0 || image.pixels.size() < w * h * 4) return {};
    const size_t bpp = alpha ? 4 : 3;
    const size_t row_bytes = w * bpp;
    // One IDAT chunk holds the whole stream: its length is 31 bits at most.
    if (uint64_t(h) * (row_bytes + 1) > 0x7FFFFFFFu / 2) return {};

    std::vector<uint8_t> raw;
    raw.reserve(h * (row_bytes + 1));
    std::vector<uint8_t> prev(row_bytes, 0), cur(row_bytes), candidate(row_bytes), best(row_bytes);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* px = image.pixels.data() + y * w * 4;
        if (alpha) {
            std::memcpy(cur.data(), px, row_bytes);
        } else {
            // Copies three bytes of every four. The alpha is dropped, and reading the file back
            // gives 255 in its place.
            for (size_t x = 0; x < w; ++x) std::memcpy(&cur[x * 3], px + x * 4, 3);
        }
        int best_type = 0;
        // The highest possible start value makes filter 0 win the first round, so best is filled
        // for every row.
        uint64_t best_score = UINT64_MAX;
        for (int type = 0; type <= 4; ++type) {
            filter_row(type, cur, prev, bpp, candidate);
            const uint64_t s = score(candidate);
            // Ties keep the lower filter number.
            if (s < best_score) {
                best_score = s;
                best_type = type;
                // Swapping avoids a copy. The stale bytes left in candidate do no harm, as the
                // next filter_row overwrites the whole of it.
                best.swap(candidate);
            }
        }
        raw.push_back(uint8_t(best_type));
        raw.insert(raw.end(), best.begin(), best.end());
        prev.swap(cur);
    }

    // compressBound gives the worst-case size, so the buffer has enough room. compress2 then sets
    // packed_size to the real length, which the IDAT chunk must use instead of packed.size().
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK) return {};
    raw = {};

    std::vector<uint8_t> out(kSignature, kSignature + 8);
    // The signature takes 8 bytes, IHDR 12 + 13 = 25, IDAT 12 plus its data and IEND 12.
    out.reserve(8 + 25 + 12 + packed_size + 12);
    std::vector<uint8_t> header;
    put_be32(header, uint32_t(w));
    put_be32(header, uint32_t(h));
    // Bit depth 8, the colour type, then compression, filter method and interlacing, all 0: a
    // layout decode_png accepts.
    header.insert(header.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});
    put_chunk(out, "IHDR", header.data(), header.size());
    put_chunk(out, "IDAT", packed.data(), packed_size);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace q9launcher::steam_art
