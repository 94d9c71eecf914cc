// PNG codec. Layout and rules follow the PNG standard (ISO/IEC 15948):
// chunks of length, type, data and CRC-32; IHDR, PLTE, IDAT, IEND and tRNS;
// zlib-wrapped deflate image data; five filter types; Adam7 interlacing.
//
// [SECTION] Encoding
// [SECTION] Decoding: chunks
// [SECTION] Decoding: the picture
#include "asset/png.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "asset/bytes.h"
#include "asset/host_file.h"
#include "asset/utf8_clean.h"

namespace q9asset {

namespace {

void set_err(std::string* err, const char* text) {
    if (err) *err = text;
}

// The standard CRC-32 of the PNG standard (reflected 0xEDB88320, start
// and final inversion all ones); zlib's is that same function.
uint32_t chunk_crc(const uint8_t* type_and_data, size_t n) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes a 32-bit length; chunks are below 2^31 bytes anyway.
    while (n > 0) {
        uInt part = uInt(std::min<size_t>(n, 1u << 30));
        crc = crc32(crc, type_and_data, part);
        type_and_data += part;
        n -= part;
    }
    return uint32_t(crc);
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t n) {
    put_be32(out, uint32_t(n));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (n) out.insert(out.end(), data, data + n);
    put_be32(out, chunk_crc(out.data() + start, n + 4));
}

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

// [SECTION] Encoding

std::vector<uint8_t> encode_png_rgba(int width, int height, const uint8_t* rgba) {
    size_t w = width > 0 ? size_t(width) : 0;
    size_t h = height > 0 ? size_t(height) : 0;
    size_t row = 1 + w * 4;
    size_t raw_size = h * row;

    // The zlib stream: header 78 01, stored blocks of at most 65,535 bytes of
    // the raw rows (each row a filter byte 0 and its pixels), Adler-32.
    constexpr size_t kBlock = 65535;
    size_t blocks = raw_size == 0 ? 1 : (raw_size + kBlock - 1) / kBlock;
    std::vector<uint8_t> z;
    z.reserve(2 + blocks * 5 + raw_size + 4);
    z.push_back(0x78);
    z.push_back(0x01);
    uint32_t a = 1, b = 0;
    size_t done = 0;  // raw bytes emitted so far
    for (size_t k = 0; k < blocks; ++k) {
        size_t len = std::min(kBlock, raw_size - done);
        z.push_back(k + 1 == blocks ? 1 : 0);
        z.push_back(uint8_t(len));
        z.push_back(uint8_t(len >> 8));
        z.push_back(uint8_t(~len));
        z.push_back(uint8_t(~len >> 8));
        size_t end = done + len;
        while (done < end) {
            size_t y = done / row, x = done % row;
            size_t take = std::min(end - done, row - x);
            size_t at = z.size();
            if (x == 0) {
                z.push_back(0);  // filter type None
                ++x;
                --take;
                ++done;
            }
            if (take) {
                const uint8_t* src = rgba + y * w * 4 + (x - 1);
                z.insert(z.end(), src, src + take);
                done += take;
            }
            // Adler-32 over what was just appended, in runs short enough that
            // the sums cannot overflow before the modulo.
            const uint8_t* p = z.data() + at;
            size_t n = z.size() - at;
            while (n) {
                size_t run = std::min<size_t>(n, 5552);
                for (size_t i = 0; i < run; ++i) {
                    a += p[i];
                    b += a;
                }
                a %= 65521;
                b %= 65521;
                p += run;
                n -= run;
            }
        }
    }
    put_be32(z, b << 16 | a);

    std::vector<uint8_t> out(kSignature, kSignature + 8);
    out.reserve(8 + 25 + 12 + z.size() + 12);
    uint8_t ihdr[13] = {};
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(uint32_t(w) >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(uint32_t(h) >> (24 - 8 * i));
    }
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // colour type RGBA
    put_chunk(out, "IHDR", ihdr, 13);
    put_chunk(out, "IDAT", z.data(), z.size());
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

bool write_png_rgba(const std::string& path, int width, int height, const uint8_t* rgba) {
    std::vector<uint8_t> bytes = encode_png_rgba(width, height, rgba);
    return write_host_file(utf8_clean_path(path), bytes.data(), bytes.size(), false);
}

// [SECTION] Decoding: the picture

namespace {

struct Header {
    bool seen = false;
    uint32_t width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
};

struct Pass {
    int x0, y0, dx, dy;
};
const Pass kFull[1] = {{0, 0, 1, 1}};
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

int channels_of(int colour) {
    switch (colour) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Columns (x) or rows of a pass; every pass starts before its step, so the
// numerator never goes below the picture's size.
size_t pass_columns(uint32_t size, const Pass& p, bool x) {
    size_t start = x ? p.x0 : p.y0, step = x ? p.dx : p.dy;
    return (size_t(size) + step - 1 - start) / step;
}

// With p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c| and |p - c| =
// |a + b - 2c|, which spares a subtraction each and keeps the ties of the
// standard's order (a, then b, then c).
inline int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the filter of one row in place; `prev` is the previous row of the
// same pass, or null before its first row.
bool unfilter(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
    switch (filter) {
        case 0: return true;
        case 1:
            for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
            return true;
        case 2:
            if (prev)
                for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
            return true;
        case 3:
            if (prev) {
                for (size_t i = 0; i < bpp && i < n; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
                for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
            } else {
                for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + (row[i - bpp] >> 1));
            }
            return true;
        case 4:
            if (prev) {
                // Paeth with left and upper-left 0 is the byte above.
                for (size_t i = 0; i < bpp && i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
                for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
            } else {
                // Above and upper-left 0: the predictor is the left byte.
                for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
            }
            return true;
        default: return false;
    }
}

struct Picture {
    const Header& h;
    const std::vector<uint8_t>& plte;
    const std::vector<uint8_t>& trns;
    uint8_t* out;  // width x height x 4
};

// Writes the pixels of one unfiltered row of a pass into the picture. False
// on a palette index outside the palette.
bool put_row(const Picture& pic, const uint8_t* row, size_t columns, size_t y, const Pass& pass) {
    const Header& h = pic.h;
    const int depth = h.depth;
    const size_t step = pass.dx;
    uint8_t* dst = pic.out + (y * h.width + pass.x0) * 4;
    const size_t dstep = step * 4;
    switch (h.colour) {
        case 6:
            if (depth == 8) {
                if (step == 1) {
                    std::memcpy(dst, row, columns * 4);
                } else {
                    for (size_t x = 0; x < columns; ++x, dst += dstep) std::memcpy(dst, row + x * 4, 4);
                }
            } else {
                for (size_t x = 0; x < columns; ++x, dst += dstep) {
                    const uint8_t* s = row + x * 8;
                    dst[0] = s[0], dst[1] = s[2], dst[2] = s[4], dst[3] = s[6];
                }
            }
            return true;
        case 4: {
            size_t bytes = depth / 8;
            for (size_t x = 0; x < columns; ++x, dst += dstep) {
                const uint8_t* s = row + x * 2 * bytes;
                dst[0] = dst[1] = dst[2] = s[0];
                dst[3] = s[bytes];
            }
            return true;
        }
        case 2: {
            bool key = pic.trns.size() >= 6;
            const uint8_t* t = pic.trns.data();
            if (depth == 8) {
                for (size_t x = 0; x < columns; ++x, dst += dstep) {
                    const uint8_t* s = row + x * 3;
                    dst[0] = s[0], dst[1] = s[1], dst[2] = s[2];
                    dst[3] =
                        (key && t[0] == 0 && t[1] == s[0] && t[2] == 0 && t[3] == s[1] && t[4] == 0 && t[5] == s[2])
                            ? 0
                            : 255;
                }
            } else {
                for (size_t x = 0; x < columns; ++x, dst += dstep) {
                    const uint8_t* s = row + x * 6;
                    dst[0] = s[0], dst[1] = s[2], dst[2] = s[4];
                    dst[3] = (key && std::memcmp(s, t, 6) == 0) ? 0 : 255;
                }
            }
            return true;
        }
        case 0: {
            bool key = pic.trns.size() >= 2;
            uint32_t kv = key ? uint32_t(pic.trns[0]) << 8 | pic.trns[1] : 0;
            if (depth == 16) {
                for (size_t x = 0; x < columns; ++x, dst += dstep) {
                    const uint8_t* s = row + x * 2;
                    dst[0] = dst[1] = dst[2] = s[0];
                    dst[3] = (key && (uint32_t(s[0]) << 8 | s[1]) == kv) ? 0 : 255;
                }
                return true;
            }
            const uint32_t max = (1u << depth) - 1;
            const uint32_t scale = 255 / max;  // exact for depths 1, 2, 4 and 8
            for (size_t x = 0; x < columns; ++x, dst += dstep) {
                size_t bit = x * depth;
                uint32_t v = (row[bit >> 3] >> (8 - depth - (bit & 7))) & max;
                dst[0] = dst[1] = dst[2] = uint8_t(v * scale);
                dst[3] = (key && v == kv) ? 0 : 255;
            }
            return true;
        }
        default: {  // 3: palette
            const uint32_t max = (1u << depth) - 1;
            const size_t entries = pic.plte.size() / 3;
            for (size_t x = 0; x < columns; ++x, dst += dstep) {
                size_t bit = x * depth;
                uint32_t i = depth == 8 ? row[x] : (row[bit >> 3] >> (8 - depth - (bit & 7))) & max;
                if (i >= entries) return false;
                const uint8_t* c = pic.plte.data() + i * 3;
                dst[0] = c[0], dst[1] = c[1], dst[2] = c[2];
                dst[3] = i < pic.trns.size() ? pic.trns[i] : 255;
            }
            return true;
        }
    }
}

// Room for a picture of `bytes`. A large one asks for huge pages (a hint
// only): its first touch then costs a few faults instead of one per 4 KiB
// page, which on a virtual machine costs as much as decoding the rows.
void reserve_picture(std::vector<uint8_t>& rgba, size_t bytes) {
    constexpr size_t kHugePage = size_t(2) << 20;
    rgba.reserve(bytes);
    if (bytes < 2 * kHugePage) return;
    const uintptr_t first = (uintptr_t(rgba.data()) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    const uintptr_t last = (uintptr_t(rgba.data()) + bytes) & ~uintptr_t(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The IDAT chunks' data, where it lies in the file: inflated straight from
// there, never gathered into one copy.
struct Span {
    const uint8_t* data;
    size_t size;
};

// One zlib stream over the IDAT spans, read row by row: the picture's raw
// rows never exist whole, so a decode holds the picture and two rows.
class Inflater {
public:
    explicit Inflater(const std::vector<Span>& parts) : parts_(parts) { ok_ = inflateInit(&z_) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Exactly n bytes (n below 2^31); false on damaged data or a stream that
    // ends before them.
    bool read(uint8_t* out, size_t n) {
        if (!ok_ || ended_) return n == 0 && ok_;
        z_.next_out = out;
        z_.avail_out = uInt(n);
        while (z_.avail_out > 0) {
            while (z_.avail_in == 0 && next_ < parts_.size()) {
                // A chunk is below 2^31 bytes: it fits zlib's 32-bit count.
                z_.next_in = const_cast<Bytef*>(parts_[next_].data);
                z_.avail_in = uInt(parts_[next_].size);
                ++next_;
            }
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                ended_ = true;
                return z_.avail_out == 0;
            }
            if (r != Z_OK) return false;  // damaged, or the data ran out
        }
        return true;
    }

    // The stream ends here, its checksum right, with no byte left over.
    bool at_end() {
        if (ended_) return true;
        uint8_t extra = 0;
        return !read(&extra, 1) && ended_;
    }

private:
    const std::vector<Span>& parts_;
    z_stream z_{};
    size_t next_ = 0;
    bool ok_ = false;
    bool ended_ = false;
};

bool decode_picture(const Header& h, const std::vector<uint8_t>& plte, const std::vector<uint8_t>& trns,
                    const std::vector<Span>& idat, int& width, int& height, std::vector<uint8_t>& rgba,
                    std::string* err, bool* has_alpha, int max_side) {
    if (!h.seen || h.width < 1 || h.width > uint32_t(kPngMaxSide) || h.height < 1 || h.height > uint32_t(kPngMaxSide)) {
        width = height = 0;
        set_err(err, "bad PNG size");
        return false;
    }
    if (h.width > uint32_t(std::max(max_side, 1)) || h.height > uint32_t(std::max(max_side, 1))) {
        if (err)
            *err = "PNG of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                   " pixels, over the limit of " + std::to_string(max_side) + " x " + std::to_string(max_side);
        return false;
    }
    const int c = h.colour, d = h.depth;
    if (c != 0 && c != 2 && c != 3 && c != 4 && c != 6) {
        set_err(err, "unknown PNG colour type");
        return false;
    }
    bool depth_ok = d == 8 || (d == 16 && c != 3) || ((d == 1 || d == 2 || d == 4) && (c == 0 || c == 3));
    if (!depth_ok) {
        set_err(err, "bad PNG bit depth");
        return false;
    }
    if (c == 3 && plte.size() < 3) {
        set_err(err, "paletted PNG without a palette");
        return false;
    }
    if (has_alpha) *has_alpha = c == 4 || c == 6 || !trns.empty();

    const Pass* passes = h.interlace ? kAdam7 : kFull;
    const int pass_count = h.interlace ? 7 : 1;
    const size_t bits_per_pixel = size_t(channels_of(c)) * d;
    size_t expected = 0;
    for (int p = 0; p < pass_count; ++p) {
        size_t cols = pass_columns(h.width, passes[p], true), rows = pass_columns(h.height, passes[p], false);
        if (cols == 0 || rows == 0) continue;
        expected += rows * (1 + (cols * bits_per_pixel + 7) / 8);
    }
    size_t idat_size = 0;
    for (const Span& s : idat) idat_size += s.size;
    // Deflate cannot expand data by more than about 1032:1; less image data
    // than that bound cannot make the announced picture, so it is refused
    // before anything of the picture's size is allocated.
    if (idat_size + 64 < expected / 1032) {
        set_err(err, "PNG image data too short for its size (damaged or not a real picture)");
        return false;
    }
    constexpr char kShort[] = "PNG image data does not decompress to its size (damaged file)";
    Inflater in(idat);
    // Two rows of the widest pass (the first), each with its filter byte.
    const size_t widest = 1 + (size_t(h.width) * bits_per_pixel + 7) / 8;
    std::vector<uint8_t> rows(2 * widest);
    // A plain picture grows a row at a time, each row made room for just
    // before it is written (while it is in the processor's cache): the
    // picture's memory is crossed once, not zero-filled first. Adam7 passes
    // write rows out of order, so that picture is made whole first.
    const size_t row_rgba = size_t(h.width) * 4;
    const size_t picture_bytes = row_rgba * h.height;
    rgba.clear();
    reserve_picture(rgba, picture_bytes);
    if (h.interlace) rgba.assign(picture_bytes, 0);
    const Picture pic{h, plte, trns, rgba.data()};
    const size_t bpp = std::max<size_t>(1, bits_per_pixel / 8);
    for (int p = 0; p < pass_count; ++p) {
        const Pass& pass = passes[p];
        size_t cols = pass_columns(h.width, pass, true), rows_in_pass = pass_columns(h.height, pass, false);
        if (cols == 0 || rows_in_pass == 0) continue;
        size_t row_bytes = (cols * bits_per_pixel + 7) / 8;
        uint8_t* cur = rows.data();
        uint8_t* prev = rows.data() + widest;
        bool first = true;
        for (size_t r = 0; r < rows_in_pass; ++r) {
            if (!in.read(cur, 1 + row_bytes)) {
                rgba.clear();
                set_err(err, kShort);
                return false;
            }
            if (!h.interlace) rgba.resize(rgba.size() + row_rgba);  // within the room reserved: data() stays
            if (!unfilter(cur[0], cur + 1, first ? nullptr : prev + 1, row_bytes, bpp)) {
                rgba.clear();
                set_err(err, "bad PNG filter type");
                return false;
            }
            if (!put_row(pic, cur + 1, cols, pass.y0 + r * pass.dy, pass)) {
                rgba.clear();
                set_err(err, "PNG palette index outside the palette");
                return false;
            }
            std::swap(cur, prev);
            first = false;
        }
    }
    if (!in.at_end()) {
        rgba.clear();
        set_err(err, kShort);
        return false;
    }
    return true;
}

}  // namespace

// [SECTION] Decoding: chunks

bool png_size(const uint8_t* data, size_t size, int& width, int& height) {
    if (size < 8 + 8 + 13 || std::memcmp(data, kSignature, 8) != 0 || be32(data + 8) < 13 ||
        std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    width = int(std::min<uint32_t>(be32(data + 16), 0x7FFFFFFF));
    height = int(std::min<uint32_t>(be32(data + 20), 0x7FFFFFFF));
    return true;
}

bool decode_png(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& rgba, std::string* err,
                bool* has_alpha, int max_side) {
    width = height = 0;
    rgba.clear();
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
        set_err(err, "not a PNG file");
        return false;
    }
    Header h;
    std::vector<uint8_t> plte, trns;
    std::vector<Span> idat;
    size_t pos = 8;
    while (size - pos >= 12) {
        size_t len = be32(data + pos);
        if (len > size - pos - 12) break;  // the chunk does not fit: cut off
        const uint8_t* type = data + pos + 4;
        const uint8_t* body = data + pos + 8;
        if (chunk_crc(type, len + 4) != be32(body + len)) {
            set_err(err, "PNG chunk CRC error (the file is damaged)");
            return false;
        }
        pos += 12 + len;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (len < 13) {
                set_err(err, "bad PNG header");
                return false;
            }
            h.seen = true;
            h.width = std::min<uint32_t>(be32(body), 0x7FFFFFFF);
            h.height = std::min<uint32_t>(be32(body + 4), 0x7FFFFFFF);
            width = int(h.width);
            height = int(h.height);
            h.depth = body[8];
            h.colour = body[9];
            h.interlace = body[12];
            if (body[10] != 0 || body[11] != 0 || body[12] > 1) {
                set_err(err, "unknown PNG compression / filter / interlace method");
                return false;
            }
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            plte.assign(body, body + len);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            trns.assign(body, body + len);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (len != 0) idat.push_back({body, len});
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return decode_picture(h, plte, trns, idat, width, height, rgba, err, has_alpha, max_side);
        } else if (!(type[0] & 0x20)) {
            if (err) *err = "PNG has a critical chunk this reader does not know: " + std::string(type, type + 4);
            return false;
        }
    }
    set_err(err, "PNG cut off");
    return false;
}

}  // namespace q9asset
