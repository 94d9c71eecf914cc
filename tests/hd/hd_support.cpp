/*
 * Makes the inputs of the HD tests and reads pictures back for comparison. decode_spec fills a
 * Decoded, key_stem turns its GS memory and header into a replacement's file name, and
 * magick_write saves pixels such as test_picture's under a path built from it. pillow_rgba and
 * magick_rgba decode a file with outside tools and return an empty vector on failure. The DDS and
 * PNG builders write their headers byte by byte, which lets a test choose sizes and fields freely.
 */
#include "tests/hd/hd_support.h"

#include <zlib.h>

#include <memory>

#include "hd/hd_keys.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9test {

void decode_spec(const RasterSpec& spec, Decoded& out) {
    out.bytes = build_raster(spec).bytes;
    std::string err;
    q9asset::decode_raster_ps2(out.bytes, 0, out.gs, out.raster, 0, &err);
}

// Needs a Decoded that decode_spec has filled; an empty string means that no key could be made.
std::string key_stem(const Decoded& d) {
    q9asset::HdKey key;
    if (!q9asset::hd_key(d.gs, d.raster.header, 0, 1, key, 0)) return "";
    return q9asset::hd_key_name(key);
}

// Red rises from left to right, green from top to bottom, and blue alternates between 40 and 200
// in 8x8 squares. At width 64, x = 32 gives red 32 * 255 / 63 = 129.
std::vector<uint8_t> test_picture(int w, int h, uint8_t alpha) {
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = out.data() + (size_t(y) * w + x) * 4;
            // The max keeps a picture one pixel wide or high from dividing by zero; its ramp is
            // then 0.
            p[0] = uint8_t(x * 255 / std::max(w - 1, 1));
            p[1] = uint8_t(y * 255 / std::max(h - 1, 1));
            p[2] = uint8_t((x / 8 + y / 8) % 2 ? 200 : 40);
            p[3] = alpha;
        }
    return out;
}

bool magick_write(const std::filesystem::path& out, int w, int h, const std::vector<uint8_t>& rgba,
                  const std::string& format, const std::vector<std::string>& defines) {
    TempDir tmp;
    const std::string raw = tmp.file("in.rgba");
    write_bytes(raw, rgba);
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    // Raw RGBA has no header, so the size and depth must come before the input name.
    std::vector<std::string> argv = {"convert", "-size", std::to_string(w) + "x" + std::to_string(h),
                                     "-depth",  "8",     "rgba:" + raw};
    // PNG24 of a picture with alpha would still carry a tRNS chunk.
    if (format == "PNG24:") argv.insert(argv.end(), {"-alpha", "off"});
    for (const std::string& d : defines) {
        argv.push_back("-define");
        argv.push_back(d);
    }
    // The format prefix, such as PNG32:, decides the encoding regardless of the file's extension.
    // The defines precede it because they have to be set before the output is written.
    argv.push_back(format + out.string());
    return run_tool(argv);
}

std::vector<uint8_t> pillow_rgba(const std::filesystem::path& file, int w, int h) {
    TempDir tmp;
    const std::string raw = tmp.file("out.rgba");
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "with Image.open(sys.argv[1]) as im:\n"
        "    data = im.convert('RGBA').tobytes()\n"
        "open(sys.argv[2], 'wb').write(data)\n";
    if (!run_tool({"/usr/bin/python3", "-c", script, file.string(), raw})) return {};
    std::vector<uint8_t> b = read_bytes(raw);
    if (b.size() != size_t(w) * h * 4) return {};
    return b;
}

std::vector<uint8_t> magick_rgba(const std::filesystem::path& file, int w, int h) {
    TempDir tmp;
    const std::string raw = tmp.file("out.rgba");
    // Without the explicit depth, a 16-bit source could be written with two bytes per channel and
    // fail the size check.
    if (!run_tool({"convert", file.string(), "-depth", "8", "rgba:" + raw})) return {};
    std::vector<uint8_t> b = read_bytes(raw);
    if (b.size() != size_t(w) * h * 4) return {};
    return b;
}

// An empty fourcc gives uncompressed 32-bit pixels; any other must have at least four characters.
// dxgi counts only for DX10 and red_mask only for uncompressed pixels. The data is appended
// without a size check, so a test can pass too little.
std::vector<uint8_t> dds_file(const std::string& fourcc, int w, int h, int mips, const std::vector<uint8_t>& data,
                              uint32_t dxgi, uint32_t red_mask) {
    // The magic takes 4 bytes and the header 124; DX10 adds 20 more.
    std::vector<uint8_t> b(fourcc == "DX10" ? 148 : 128, 0);
    auto put = [&](size_t at, uint32_t v) { set_u32(b, at, v); };
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    put(4, 124);
    // The mip count flag is set only when mips is not 0. In the fields that follow, height comes
    // before width.
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | (mips ? 0x20000 : 0));
    put(12, uint32_t(h));
    put(16, uint32_t(w));
    put(28, uint32_t(mips));
    put(76, 32);
    if (!fourcc.empty()) {
        put(80, 0x4);
        b[84] = uint8_t(fourcc[0]), b[85] = uint8_t(fourcc[1]), b[86] = uint8_t(fourcc[2]), b[87] = uint8_t(fourcc[3]);
        if (fourcc == "DX10") {
            put(128, dxgi);
            put(132, 3);
            put(140, 1);
        }
    } else {
        put(80, 0x40 | 0x1);
        put(88, 32);
        put(92, red_mask);
        put(96, 0x0000FF00);
        // Blue takes the end that red leaves free: a red mask of 0xFF stores R, G, B, A, and
        // 0x00FF0000 stores B, G, R, A.
        put(100, red_mask == 0xFF ? 0x00FF0000 : 0xFF);
        put(104, 0xFF000000);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

namespace {

void put_be32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void put_chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put_be32(png, uint32_t(data.size()));
    // Taken after the length is written, because a PNG chunk's CRC covers the type and data but
    // not the length.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_be32(png, uint32_t(crc32(0, png.data() + start, uInt(data.size() + 4))));
}

}  // namespace

std::vector<uint8_t> zero_png(uint32_t w, uint32_t h) {
    // Raw deflate of the rows (a filter byte 0 and 4 w zero bytes each) in
    // 1 MiB pieces: after a full flush each piece compresses to the same
    // bytes, so two calls give every piece but the last.
    const uint64_t raw = uint64_t(h) * (1 + uint64_t(w) * 4);
    constexpr uint64_t kPiece = uint64_t(1) << 20;
    const std::vector<uint8_t> zeros(kPiece, 0);
    z_stream z{};
    // Negative window bits give raw deflate without a zlib header or checksum, so both are added
    // by hand around the pieces.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto piece = [&](uint64_t n, int flush) {
        std::vector<uint8_t> out(deflateBound(&z, uLong(n)) + 64);
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(n);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::vector<uint8_t> stream = {0x78, 0xDA};
    uint64_t left = raw;
    std::vector<uint8_t> repeated;
    // The strict comparison leaves at least one byte for the finishing piece. A 1024x1024 picture
    // has 4195328 raw bytes: four full pieces, then 1024 bytes.
    for (int i = 0; left > kPiece; ++i, left -= kPiece) {
        if (i < 2) repeated = piece(kPiece, Z_FULL_FLUSH);
        stream.insert(stream.end(), repeated.begin(), repeated.end());
    }
    const std::vector<uint8_t> last = piece(left, Z_FINISH);
    stream.insert(stream.end(), last.begin(), last.end());
    deflateEnd(&z);
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    put_be32(stream, uint32_t(raw % 65521) << 16 | 1);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    // 8 bits per channel, colour type 6 (RGBA), and no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", stream);
    put_chunk(png, "IEND", {});
    return png;
}

// Halves the side down to 1, so 8 gives levels of 8, 4, 2 and 1. Each level takes the next seed,
// so levels do not share one pattern seed.
std::vector<q9asset::Image> mip_chain(int format, int32_t side, uint32_t seed) {
    std::vector<q9asset::Image> levels;
    for (int32_t w = side; w >= 1; w /= 2) {
        q9asset::Image img;
        img.width = img.height = w;
        img.format = format;
        if (format == q9asset::kImageRgba) {
            img.rgba = pattern(size_t(w) * size_t(w) * 4, seed++);
        } else {
            // Sides round up to whole blocks, so the 2x2 and 1x1 levels still hold one block each.
            const size_t blocks = size_t((w + 3) / 4) * size_t((w + 3) / 4);
            const std::vector<uint8_t> bytes = pattern(blocks * (format == q9asset::kImageBc1 ? 8 : 16), seed++);
            img.blocks = std::make_shared<const q9asset::BlockBytes>(bytes.begin(), bytes.end());
        }
        levels.push_back(std::move(img));
    }
    return levels;
}

bool same_level(const q9asset::Image& a, const q9asset::Image& b) {
    if (a.width != b.width || a.height != b.height || a.format != b.format) return false;
    if (a.format == q9asset::kImageRgba) return a.rgba == b.rgba;
    // Compares the block contents, not the pointers; a level without blocks equals nothing, not
    // even another such level.
    return a.blocks && b.blocks && *a.blocks == *b.blocks;
}

}  // namespace q9test
