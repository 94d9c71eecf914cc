/*
 * Checks the PNG writer and reader against byte layouts worked out by hand, against pngcheck, and
 * against pictures and expected pixels prepared by a Python script. PngBuilder assembles files
 * whose chunk checksums are correct, so a test can put one fault in a file and reach the check
 * meant for it instead of a CRC error. decode runs decode_png and gathers its outputs in a Decoded
 * for the assertions. Two tests start outside programs through the shell and fail where those are
 * not installed.
 */
#include "asset/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, so a missing file shows up later as a failed
// decode or comparison.
std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path temp_folder(const char* name) {
    fs::path dir = fs::temp_directory_path() / (std::string("q9_png_") + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A hand-made PNG file: chunks with correct CRCs.
struct PngBuilder {
    std::vector<uint8_t> bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

    // Appends length, type, data and CRC, and returns the builder so that calls can be chained.
    // The chunks land in call order and nothing checks that order, which lets tests build files
    // with chunks missing or misplaced.
    PngBuilder& chunk(const char* type, const std::vector<uint8_t>& data) {
        // PNG numbers are big-endian: 300 is pushed as 0, 0, 1, 44.
        auto be = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(v >> s));
        };
        be(uint32_t(data.size()));
        // The CRC covers the type and the data but not the length, hence the start after the
        // length and the 4 added to the size. An offset is kept because a pointer would dangle
        // when the vector grows.
        size_t start = bytes.size();
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        be(uint32_t(crc32(0, bytes.data() + start, uInt(data.size() + 4))));
        return *this;
    }
    // Values go in unchecked, so a zero width or an unknown interlace method can be written on
    // purpose. The two zeros in the middle are the compression and filter methods.
    PngBuilder& ihdr(uint32_t w, uint32_t h, int depth, int colour, int interlace = 0) {
        std::vector<uint8_t> d;
        for (uint32_t v : {w, h})
            for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
        d.insert(d.end(), {uint8_t(depth), uint8_t(colour), 0, 0, uint8_t(interlace)});
        return chunk("IHDR", d);
    }
    // The raw (filtered) rows, compressed.
    PngBuilder& idat(const std::vector<uint8_t>& raw) {
        // compressBound gives the worst-case size for the buffer; compress then sets n to the
        // bytes it really used, and the rest is cut off.
        uLongf n = compressBound(uLong(raw.size()));
        std::vector<uint8_t> z(n);
        compress(z.data(), &n, raw.data(), uLong(raw.size()));
        z.resize(n);
        return chunk("IDAT", z);
    }
    PngBuilder& iend() { return chunk("IEND", {}); }
};

// The size starts at -1, a value decode_png does not leave behind in these tests, so an expected 0
// after a failure proves that the outputs were written.
struct Decoded {
    bool ok = false;
    int w = -1, h = -1;
    std::vector<uint8_t> rgba;
    std::string err;
    bool alpha = false;
};

Decoded decode(const std::vector<uint8_t>& file) {
    Decoded d;
    d.ok = q9asset::decode_png(file.data(), file.size(), d.w, d.h, d.rgba, &d.err, &d.alpha);
    return d;
}

// ---------------------------------------------------------------------------
// Encoding

TEST(PngEncode, StoredBlocksAndAdlerFollowTheRawRows) {
    const uint8_t px[4] = {1, 2, 3, 4};
    std::vector<uint8_t> one = q9asset::encode_png_rgba(1, 1, px);
    // IDAT length sits after the signature and the 25-byte IHDR chunk.
    size_t idat = 8 + 25;
    // The four bytes are big-endian. The expected length adds up the 2-byte zlib header, the
    // 5-byte stored block header, the row of one filter byte and four samples, and the 4-byte
    // Adler-32: 16 in all.
    uint32_t len = uint32_t(one[idat]) << 24 | one[idat + 1] << 16 | one[idat + 2] << 8 | one[idat + 3];
    EXPECT_EQ(len, 2u + 5 + 5 + 4);
    // Skips the chunk's length and type. The block header then starts at z[2]: a flag byte, the
    // block length in little-endian order, and the same length with its bits inverted.
    const uint8_t* z = one.data() + idat + 8;
    EXPECT_EQ(z[2], 1);  // the final block
    EXPECT_EQ(z[3] | z[4] << 8, 5);
    EXPECT_EQ((z[5] | z[6] << 8) ^ 0xFFFF, 5);

    // Height 0: one empty final block and Adler-32 of nothing (1).
    std::vector<uint8_t> empty = q9asset::encode_png_rgba(3, 0, nullptr);
    const uint8_t* e = empty.data() + idat + 8;
    // In order: the zlib header, the final flag, length 0, its complement, and the checksum 1 in
    // big-endian order.
    EXPECT_EQ(std::vector<uint8_t>(e, e + 11), (std::vector<uint8_t>{0x78, 0x01, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1}));

    // A 16,384-pixel row is 65,537 raw bytes: a full block and one of 2.
    std::vector<uint8_t> wide(16384 * 4, 0x5A);
    std::vector<uint8_t> w = q9asset::encode_png_rgba(16384, 1, wide.data());
    // Passes the zlib header, then the first block's header and its 65,535 bytes, to land on the
    // second block's header.
    const uint8_t* b2 = w.data() + idat + 8 + 2 + 5 + 65535;
    EXPECT_EQ(b2[0], 1);
    EXPECT_EQ(b2[1] | b2[2] << 8, 2);
    Decoded d = decode(w);
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.rgba, wide);
}

TEST(PngEncode, RoundTripsAndPassesPngcheck) {
    // A row is 1 + 300 * 4 = 1,201 bytes, so 250 rows make 300,250 raw bytes in five stored
    // blocks. The first block ends 681 bytes into the 55th row.
    const int w = 300, h = 250;  // more than one stored block, rows split across blocks
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // i * 7 alone would repeat every 256 bytes; the slow second term shifts the pattern, so data
    // copied from the wrong place is more likely to differ.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + i / 1000);
    fs::path dir = temp_folder("write");
    std::string path = (dir / "out.png").string();
    ASSERT_TRUE(q9asset::write_png_rgba(path, w, h, px.data()));
    Decoded d = decode(read_bytes(path));
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.w, w);
    EXPECT_EQ(d.h, h);
    EXPECT_EQ(d.rgba, px);
    EXPECT_TRUE(d.alpha);
    // zlib agrees with the stream (uncompress checks the Adler-32), and so
    // does pngcheck with every chunk.
    std::string cmd = "pngcheck -v '" + path + "' > '" + (dir / "log").string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0)
        << std::string(read_bytes(dir / "log").begin(), read_bytes(dir / "log").end());

    // A missing parent folder or a folder in the way fails the write.
    EXPECT_FALSE(q9asset::write_png_rgba((dir / "no" / "x.png").string(), w, h, px.data()));
    fs::create_directory(dir / "taken.png");
    EXPECT_FALSE(q9asset::write_png_rgba((dir / "taken.png").string(), w, h, px.data()));
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Decoding against libpng, through files made by ImageMagick and Pillow

TEST(PngDecode, EveryColourTypeDepthAndInterlaceMatchesLibpng) {
    fs::path dir = temp_folder("fixtures");
    std::string cmd = "/usr/bin/python3 '" Q9_TEST_SOURCE_DIR "/png_fixtures.py' '" + dir.string() + "'";
    // The script leaves list.txt, with a name, width and height per picture, and for each name a
    // .png and a .rgba holding the expected pixels.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "fixture script failed (needs python3-pil and imagemagick)";
    std::ifstream list(dir / "list.txt");
    std::string name;
    int w, h, files = 0;
    bool interlaced = false, sixteen = false, trns = false;
    while (list >> name >> w >> h) {
        ++files;
        std::vector<uint8_t> png = read_bytes(dir / (name + ".png"));
        std::vector<uint8_t> want = read_bytes(dir / (name + ".rgba"));
        // IHDR's data starts at byte 16, after the signature and the chunk's length and type.
        // Width and height take 8 bytes, so the depth is at 24, the colour type at 25 and the
        // interlace method at 28.
        interlaced |= png[28] == 1;
        sixteen |= png[24] == 16;
        Decoded d = decode(png);
        ASSERT_TRUE(d.ok) << name << ": " << d.err;
        EXPECT_EQ(d.w, w) << name;
        EXPECT_EQ(d.h, h) << name;
        ASSERT_EQ(d.rgba.size(), want.size()) << name;
        // Holds the index of the first wrong byte plus one, so that 0 can mean no difference. The
        // message below subtracts the one again, and gtest evaluates it only when the check fails,
        // so bad - 1 does not wrap.
        size_t bad = 0;
        for (size_t i = 0; i < want.size() && bad == 0; ++i)
            if (d.rgba[i] != want[i]) bad = i + 1;
        EXPECT_EQ(bad, 0u) << name << ": first difference at pixel " << (bad - 1) / 4 << " channel " << (bad - 1) % 4
                           << ": " << int(d.rgba[bad - 1]) << " against " << int(want[bad - 1]);
        bool has_trns = std::string(png.begin(), png.end()).find("tRNS") != std::string::npos;
        trns |= has_trns;
        // Colour types 4 and 6 carry an alpha channel; the others report alpha only through a tRNS
        // chunk.
        EXPECT_EQ(d.alpha, png[25] == 4 || png[25] == 6 || has_trns) << name;
    }
    // Without these two checks an empty or thinned-out list would pass the loop without testing
    // much.
    EXPECT_GE(files, 40);
    EXPECT_TRUE(interlaced && sixteen && trns);
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Hand-made files: sample scaling, transparency keys, filters

TEST(PngDecode, LowDepthGreyScalesAndGreyKeyMakesOnlyThatValueTransparent) {
    // 1-bit: 0 and 1; 2-bit: 0..3.
    Decoded one = decode(PngBuilder().ihdr(2, 1, 1, 0).idat({0, 0x40}).iend().bytes);
    ASSERT_TRUE(one.ok) << one.err;
    // Samples are packed from the high bit down: 0x40 starts with the bits 0 and 1, which scale to
    // 0 and 255. The leading 0 in each row is the filter type.
    EXPECT_EQ(one.rgba, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
    Decoded two = decode(PngBuilder().ihdr(4, 1, 2, 0).idat({0, 0x1B}).iend().bytes);
    ASSERT_TRUE(two.ok) << two.err;
    // 0x1B is 00 01 10 11 in binary, so the pixels hold 0 to 3, and 255 / 3 = 85 is the step
    // between them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(two.rgba[i * 4], i * 85);

    // The grey key is a 16-bit number even for 8-bit samples, hence two bytes. The pixels are 0,
    // 1, 0, so the outer two become transparent.
    Decoded key = decode(PngBuilder().ihdr(3, 1, 8, 0).chunk("tRNS", {0, 0}).idat({0, 0, 1, 0}).iend().bytes);
    ASSERT_TRUE(key.ok) << key.err;
    EXPECT_EQ(key.rgba[3], 0);
    EXPECT_EQ(key.rgba[7], 255);
    EXPECT_EQ(key.rgba[11], 0);
    EXPECT_TRUE(key.alpha);

    // 16-bit RGBA keeps each sample's high byte.
    Decoded deep =
        decode(PngBuilder().ihdr(1, 1, 16, 6).idat({0, 0x12, 0xFF, 0x34, 0x00, 0x56, 0x80, 0x78, 0x01}).iend().bytes);
    ASSERT_TRUE(deep.ok) << deep.err;
    // The low byte is dropped without rounding: 0x12FF gives 0x12, not 0x13.
    EXPECT_EQ(deep.rgba, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));

    // An RGB file without tRNS has no alpha; an interlaced 1 x 1 has its one
    // pixel in the first pass.
    Decoded rgb = decode(PngBuilder().ihdr(1, 1, 8, 2, 1).idat({0, 9, 8, 7}).iend().bytes);
    ASSERT_TRUE(rgb.ok) << rgb.err;
    EXPECT_EQ(rgb.rgba, (std::vector<uint8_t>{9, 8, 7, 255}));
    EXPECT_FALSE(rgb.alpha);
}

TEST(PngDecode, EachFilterTypeIsUndone) {
    // Two rows of 2 RGB pixels; the second row filtered each way against the
    // first. Expected second row: 10 20 30 | 40 50 60.
    const std::vector<uint8_t> top = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> want = {10, 20, 30, 40, 50, 60};
    // Picks whichever of left, up and upper left is nearest to left + up - upper left; ties go to
    // left first, then up. The order of the comparisons is part of the PNG format.
    auto paeth = [](int a, int b, int c) {
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    for (int f = 0; f <= 4; ++f) {
        std::vector<uint8_t> raw = {0};
        raw.insert(raw.end(), top.begin(), top.end());
        raw.push_back(uint8_t(f));
        for (int i = 0; i < 6; ++i) {
            // A neighbour to the left is one whole pixel away, which is 3 bytes in RGB, and counts
            // as 0 for the first pixel. For i = 3, left is 10, up is 4 and upper left is 1.
            int left = i >= 3 ? want[i - 3] : 0, up = top[i], ul = i >= 3 ? top[i - 3] : 0;
            int pred = f == 0 ? 0 : f == 1 ? left : f == 2 ? up : f == 3 ? (left + up) / 2 : paeth(left, up, ul);
            // Stores the difference modulo 256. At i = 3 the average filter predicts (10 + 4) / 2
            // = 7 and stores 33, from which the decoder must get 40 back.
            raw.push_back(uint8_t(want[i] - pred));
        }
        Decoded d = decode(PngBuilder().ihdr(2, 2, 8, 2).idat(raw).iend().bytes);
        ASSERT_TRUE(d.ok) << "filter " << f << ": " << d.err;
        // Skips the first row, which is two pixels of 4 bytes in the decoded output.
        EXPECT_EQ(std::vector<uint8_t>(d.rgba.begin() + 8, d.rgba.end()),
                  (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}))
            << "filter " << f;
    }
}

// ---------------------------------------------------------------------------
// Damaged and refused files

// A caller's limit on the side refuses a larger picture before anything of
// its size is made; png_size reads the header alone.
TEST(PngDecode, ALimitOnTheSideRefusesLargerPicturesFirst) {
    const std::vector<uint8_t> rows(4 * (1 + 5 * 4), 0);  // 5 x 4 RGBA
    const std::vector<uint8_t> file = PngBuilder().ihdr(5, 4, 8, 6).idat(rows).iend().bytes;
    struct Case {
        int max_side;
        const char* reason;  // empty: decodes
    } cases[] = {{5, ""}, {16384, ""}, {4, "PNG of 5 x 4 pixels, over the limit of 4 x 4"}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        std::string err;
        const bool ok = q9asset::decode_png(file.data(), file.size(), w, h, rgba, &err, nullptr, c.max_side);
        EXPECT_EQ(ok, std::string(c.reason).empty()) << c.max_side;
        EXPECT_EQ(err, c.reason);
        EXPECT_EQ(rgba.size(), ok ? size_t(5 * 4 * 4) : 0u);
        // The size is reported even when the limit refuses the picture, so a caller can tell how
        // large it was.
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 4);
    }
    int w = 0, h = 0;
    EXPECT_TRUE(q9asset::png_size(file.data(), file.size(), w, h));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 4);
    // Signature, chunk length and type, then only 12 of IHDR's 13 data bytes.
    EXPECT_FALSE(q9asset::png_size(file.data(), 8 + 8 + 12, w, h)) << "IHDR cut short";
    const std::vector<uint8_t> late = PngBuilder().chunk("tEXt", {'a', 0, 'b'}).ihdr(5, 4, 8, 6).iend().bytes;
    EXPECT_FALSE(q9asset::png_size(late.data(), late.size(), w, h)) << "IHDR not first";
}

TEST(PngDecode, RefusesDamagedFilesWithTheirReason) {
    const std::vector<uint8_t> rows = {0, 1, 2, 3, 0, 4, 5, 6};  // 1 x 2 RGB
    const std::vector<uint8_t> good = PngBuilder().ihdr(1, 2, 8, 2).idat(rows).iend().bytes;
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    std::vector<uint8_t> flipped = good;
    // This is the low byte of the width, which turns from 1 to 0. The expected reason is the CRC
    // error, so the checksum has to be tested before the width is judged.
    flipped[8 + 8 + 3] ^= 1;  // a byte of IHDR's data

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
        int w, h;  // the size outputs after the failure
        bool pixels;
    };
    // A size of 0 x 0 marks files refused before a valid size was known; later failures keep the
    // size from the header. IEND takes 12 bytes, so cutting 12 + 6 also removes IDAT's CRC and the
    // last two bytes of its data.
    const Case cases[] = {
        {"short", cut(7), "not a PNG file", 0, 0, false},
        {"signature", std::vector<uint8_t>(20, 'x'), "not a PNG file", 0, 0, false},
        {"flipped byte", flipped, "PNG chunk CRC error (the file is damaged)", 0, 0, false},
        {"cut in IDAT", cut(good.size() - 12 - 6), "PNG cut off", 1, 2, false},
        {"no IEND", cut(good.size() - 12), "PNG cut off", 1, 2, false},
        {"short IHDR", PngBuilder().chunk("IHDR", std::vector<uint8_t>(12)).iend().bytes, "bad PNG header", 0, 0,
         false},
        {"interlace 2", PngBuilder().ihdr(1, 1, 8, 2, 2).iend().bytes,
         "unknown PNG compression / filter / interlace method", 1, 1, false},
        {"critical chunk", PngBuilder().ihdr(1, 1, 8, 2).chunk("ABCD", {}).iend().bytes,
         "PNG has a critical chunk this reader does not know: ABCD", 1, 1, false},
        {"no IHDR", PngBuilder().idat(rows).iend().bytes, "bad PNG size", 0, 0, false},
        {"width 0", PngBuilder().ihdr(0, 2, 8, 2).idat(rows).iend().bytes, "bad PNG size", 0, 0, false},
        {"width 16385", PngBuilder().ihdr(16385, 1, 8, 2).idat(rows).iend().bytes, "bad PNG size", 0, 0, false},
        {"height top bit", PngBuilder().ihdr(1, 0x80000000u, 8, 2).idat(rows).iend().bytes, "bad PNG size", 0, 0,
         false},
        {"colour type 5", PngBuilder().ihdr(1, 2, 8, 5).idat(rows).iend().bytes, "unknown PNG colour type", 1, 2,
         false},
        {"palette 16-bit", PngBuilder().ihdr(1, 2, 16, 3).idat(rows).iend().bytes, "bad PNG bit depth", 1, 2, false},
        {"RGB 4-bit", PngBuilder().ihdr(1, 2, 4, 2).idat(rows).iend().bytes, "bad PNG bit depth", 1, 2, false},
        {"no palette", PngBuilder().ihdr(1, 2, 8, 3).chunk("PLTE", {1, 2}).idat(rows).iend().bytes,
         "paletted PNG without a palette", 1, 2, false},
        {"too little data", PngBuilder().ihdr(16384, 16384, 8, 6).idat({0}).iend().bytes,
         "PNG image data too short for its size (damaged or not a real picture)", 16384, 16384, false},
        {"too few rows", PngBuilder().ihdr(1, 3, 8, 2).idat(rows).iend().bytes,
         "PNG image data does not decompress to its size (damaged file)", 1, 3, false},
        {"too many rows", PngBuilder().ihdr(1, 1, 8, 2).idat(rows).iend().bytes,
         "PNG image data does not decompress to its size (damaged file)", 1, 1, false},
        {"not zlib", PngBuilder().ihdr(1, 2, 8, 2).chunk("IDAT", {1, 2, 3}).iend().bytes,
         "PNG image data does not decompress to its size (damaged file)", 1, 2, false},
        {"filter 5", PngBuilder().ihdr(1, 2, 8, 2).idat({0, 1, 2, 3, 5, 4, 5, 6}).iend().bytes, "bad PNG filter type",
         1, 2, false},
        {"index 2 of 2",
         PngBuilder().ihdr(3, 1, 8, 3).chunk("PLTE", {1, 1, 1, 2, 2, 2}).idat({0, 0, 1, 2}).iend().bytes,
         "PNG palette index outside the palette", 3, 1, false},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.file);
        EXPECT_FALSE(d.ok) << c.name;
        EXPECT_EQ(d.err, c.reason) << c.name;
        EXPECT_EQ(d.w, c.w) << c.name;
        EXPECT_EQ(d.h, c.h) << c.name;
        EXPECT_TRUE(d.rgba.empty()) << c.name;
    }
    // Ancillary chunks are passed over; a palette index inside works; the
    // tRNS entries give alpha and indices past a short tRNS are opaque.
    Decoded ok = decode(PngBuilder()
                            .ihdr(3, 1, 8, 3)
                            .chunk("tEXt", {'a', 0, 'b'})
                            .chunk("PLTE", {1, 1, 1, 2, 2, 2, 3, 3, 3})
                            .chunk("tRNS", {7})
                            .idat({0, 0, 1, 2})
                            .iend()
                            .bytes);
    ASSERT_TRUE(ok.ok) << ok.err;
    // tRNS has a single entry, so index 0 gets alpha 7 while indices 1 and 2 get 255.
    EXPECT_EQ(ok.rgba, (std::vector<uint8_t>{1, 1, 1, 7, 2, 2, 2, 255, 3, 3, 3, 255}));
    EXPECT_TRUE(ok.alpha);
}

}  // namespace
