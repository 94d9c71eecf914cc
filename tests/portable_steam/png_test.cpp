// The artwork's PNG codec: what it writes passes pngcheck and ImageMagick
// reads the same pixels; it reads ImageMagick's RGB and RGBA files and
// refuses the other kinds; files made with python3's zlib stretch the
// chunk walk and the inflation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "portable_steam/steam_png.h"
#include "steam_support.h"
#include "tests/common/guarded.h"
#include "tests/common/temp_dir.h"

namespace q9launcher::steam_art {
namespace {

namespace fs = std::filesystem;
using q9test::capture;
using q9test::shell_quoted;

// Smooth gradients, flat runs and noise, so that every filter gets chosen.
Image test_picture(int w, int h) {
    Image im;
    im.width = w;
    im.height = h;
    im.pixels.resize(size_t(w) * h * 4);
    // One noise byte for each picture byte, since the loop reads the noise at the same offset it
    // writes in the picture.
    const std::vector<uint8_t> noise = q9test::pattern(im.pixels.size(), 41);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &im.pixels[(size_t(y) * w + x) * 4];
            const size_t i = (size_t(y) * w + x) * 4;
            // Blocks 8 pixels wide and 5 high run in diagonals, and every fourth diagonal is
            // noise, its alpha included. Pixel (0, 0) gives 0 and is noise, (8, 0) gives 1 and is
            // not, (16, 10) gives 2 + 2 = 4 and is noise again.
            if ((x / 8 + y / 5) % 4 == 0) {
                for (int c = 0; c < 4; ++c) p[c] = noise[i + c];
            } else if (y % 7 == 3) {
                p[0] = p[1] = p[2] = 40;
                p[3] = 255;
            } else {
                // The ramp ends exactly at 255: for w = 123 the last column gives 122 * 255 / 122.
                // The max keeps a picture one pixel wide or high from dividing by zero.
                p[0] = uint8_t(x * 255 / std::max(1, w - 1));
                p[1] = uint8_t(y * 255 / std::max(1, h - 1));
                p[2] = uint8_t((x * y) & 255);
                p[3] = uint8_t(255 - x);
            }
        }
    }
    return im;
}

// What a picture must read back as once it has been through an RGB file, which stores no alpha:
// the colours stay and every fourth byte becomes 255. It works on its own copy, so the caller's
// pixels keep their alpha.
std::vector<uint8_t> opaque(std::vector<uint8_t> rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// The row filter bytes of a PNG with one IDAT chunk.
std::vector<int> row_filters(const std::vector<uint8_t>& png, int height, size_t row_bytes) {
    // The chunks start after the 8-byte signature. Each one takes 12 bytes besides its data: 4 for
    // the length, 4 for the type and 4 for the CRC, which is why the walk stops when fewer than 12
    // are left.
    size_t at = 8;
    std::vector<uint8_t> packed;
    while (at + 12 <= png.size()) {
        // PNG stores lengths with the highest byte first.
        const uint32_t len = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)) == "IDAT")
            packed.assign(png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + len));
        at += len + 12;
    }
    // Every row is stored as one filter byte and then its pixel bytes. The 123 x 77 RGBA picture
    // inflates to 77 * (492 + 1) = 37961 bytes, and row y's filter stands at y * 493.
    std::vector<uint8_t> raw(size_t(height) * (row_bytes + 1));
    uLongf size = raw.size();
    // An empty list stands for data that does not inflate; the callers notice it because they
    // expect one filter for each row.
    if (uncompress(raw.data(), &size, packed.data(), packed.size()) != Z_OK) return {};
    std::vector<int> filters;
    for (int y = 0; y < height; ++y) filters.push_back(raw[size_t(y) * (row_bytes + 1)]);
    return filters;
}

// What ImageMagick decodes from a file, as 8-bit RGBA.
std::vector<uint8_t> magick_rgba(const fs::path& file) {
    // The raw pixels come through standard output, so messages are thrown away rather than mixed
    // in. If convert fails, the missing pixels show up as a mismatch in the caller's comparison.
    const std::string out = capture("convert " + shell_quoted(file.string()) + " -depth 8 rgba:- 2>/dev/null");
    return {out.begin(), out.end()};
}

TEST(PngWriter, PngcheckPassesAndImageMagickReadsTheSamePixels) {
    q9test::TempDir dir;
    const Image im = test_picture(123, 77);
    for (bool alpha : {true, false}) {
        const std::vector<uint8_t> png = encode_png(im, alpha);
        ASSERT_FALSE(png.empty());
        const fs::path file = dir / (alpha ? "rgba.png" : "rgb.png");
        q9test::write_bytes(file, png);

        // Starts as a failure, so the check below passes only if the command's own status replaces
        // it with 0.
        int status = 1;
        const std::string report = capture("pngcheck -v " + shell_quoted(file.string()) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_NE(report.find(alpha ? "32-bit RGB+alpha, non-interlaced" : "24-bit RGB, non-interlaced"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
        // Three chunks are the least a PNG can have: IHDR, IDAT and IEND. This also backs
        // row_filters, which keeps the data of one IDAT only. The opening bracket stops a count
        // such as 13 from matching.
        EXPECT_NE(report.find("(3 chunks"), std::string::npos) << report;

        const std::vector<uint8_t> expected = alpha ? im.pixels : opaque(im.pixels);
        EXPECT_EQ(magick_rgba(file), expected) << (alpha ? "RGBA" : "RGB");
        const std::optional<Image> back = decode_png(png.data(), png.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, 123);
        EXPECT_EQ(back->height, 77);
        EXPECT_EQ(back->pixels, expected);

        // The filters are chosen row by row.
        std::vector<int> filters = row_filters(png, 77, 123 * (alpha ? 4 : 3));
        // Stops here when row_filters gave up, before an empty list is counted as a lack of
        // variety.
        ASSERT_EQ(filters.size(), 77u);
        std::sort(filters.begin(), filters.end());
        // std::unique drops only neighbouring repeats, hence the sort before it. Sorted filters 0
        // 1 1 4 4 shrink to 0 1 4, which counts as 3, the least accepted out of PNG's five.
        EXPECT_GE(std::unique(filters.begin(), filters.end()) - filters.begin(), 3);
    }
}

// On rows of zeros every PNG filter predicts zero and leaves zeros, so all five tie. The test pins
// down that the tie goes to filter 0. A wrong number of rows fails as well, since whole lists are
// compared.
TEST(PngWriter, AllBlackRowsUseFilterZero) {
    Image black;
    black.width = 64;
    black.height = 9;
    black.pixels.assign(64 * 9 * 4, 0);
    for (bool alpha : {true, false}) {
        const std::vector<uint8_t> png = encode_png(black, alpha);
        EXPECT_EQ(row_filters(png, 9, 64 * (alpha ? 4 : 3)), std::vector<int>(9, 0));
    }
}

TEST(PngWriter, NoPixelsNoFile) {
    EXPECT_TRUE(encode_png(Image{}, true).empty());
    Image short_pixels;
    short_pixels.width = 4;
    short_pixels.height = 4;
    // A 4 x 4 picture needs 4 * 4 * 4 = 64 bytes. With 10, the writer has to return an empty file
    // instead of reading past the pixels.
    short_pixels.pixels.assign(10, 0);
    EXPECT_TRUE(encode_png(short_pixels, false).empty());
}

TEST(PngReader, ImageMagickFiles) {
    q9test::TempDir dir;
    // Opaque, so that ImageMagick writes no tRNS chunk (which the reader
    // does not take) into the RGB file.
    const Image im = test_picture(40, 30);
    const fs::path source = dir / "source.png", with_alpha = dir / "source_alpha.png";
    q9test::write_bytes(source, encode_png(im, false));
    q9test::write_bytes(with_alpha, encode_png(im, true));
    const struct {
        const char* name;
        const char* options;  // before the output file
        const char* prefix;   // ImageMagick's output format
        bool reads;
    } cases[] = {
        {"rgb", "", "PNG24:", true},
        {"rgba", "", "PNG32:", true},  // from the picture with alpha
        {"palette", "", "PNG8:", false},
        {"grey", "-colorspace Gray -define png:color-type=0", "PNG:", false},
        {"grey_alpha", "-colorspace Gray -define png:color-type=4", "PNG:", false},
        {"rgba16", "", "PNG64:", false},
        {"interlaced", "-interlace PNG", "PNG32:", false},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / (std::string(c.name) + ".png");
        // The PNG32 cases start from the file with real alpha, the interlaced one among them. The
        // prefix is made a std::string because comparing two char pointers would compare
        // addresses.
        const fs::path& from = std::string(c.prefix) == "PNG32:" ? with_alpha : source;
        // The options stay unquoted so that the shell splits them into separate words. The format
        // prefix belongs to the output file's argument and is quoted together with it.
        const std::string command =
            "convert " + shell_quoted(from.string()) + " " + c.options + " " + shell_quoted(c.prefix + file.string());
        int status = 1;
        capture(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command;
        const std::vector<uint8_t> bytes = q9test::read_bytes(file);
        std::string error;
        const std::optional<Image> got = decode_png(bytes.data(), bytes.size(), &error);
        if (c.reads) {
            ASSERT_TRUE(got) << c.name << ": " << error;
            // Compared with ImageMagick's own reading of the file it wrote, not with the source
            // picture, so only a difference between the two readers can fail here.
            EXPECT_EQ(got->pixels, magick_rgba(file)) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
            EXPECT_EQ(error, "not an 8-bit RGB / RGBA non-interlaced PNG") << c.name;
        }
    }
}

// The script fills the folder with NAME.png files and a list.txt of name and outcome pairs. For
// the outcome "ok" there is also a NAME.rgba with the expected pixels; for others the reason comes
// from the map below.
TEST(PngReader, FilesMadeWithPythonZlib) {
    q9test::TempDir dir;
    int status = 1;
    capture(q9test::system_python() + " " + shell_quoted(Q9_TEST_SOURCE_DIR "/png_cases.py") + " " +
                shell_quoted(dir.str()),
            &status);
    ASSERT_EQ(status, 0) << "png_cases.py failed";
    const std::map<std::string, std::string> refusals = {
        {"short", "its image data does not inflate"},
        {"long", "its image data does not inflate"},
        {"filter5", "an unknown row filter"},
        {"bomb", "its image data does not inflate"},
    };
    std::ifstream list(dir / "list.txt");
    std::string name, outcome;
    int seen = 0;
    while (list >> name >> outcome) {
        ++seen;
        const std::vector<uint8_t> bytes = q9test::read_bytes(dir / (name + ".png"));
        std::string error;
        const std::optional<Image> got = decode_png(bytes.data(), bytes.size(), &error);
        if (outcome == "ok") {
            ASSERT_TRUE(got) << name << ": " << error;
            EXPECT_EQ(got->pixels, q9test::read_bytes(dir / (name + ".rgba"))) << name;
        } else {
            EXPECT_FALSE(got) << name;
            // at() throws for a name the map lacks, so a new refused file needs its reason added
            // there.
            EXPECT_EQ(error, refusals.at(name)) << name;
        }
    }
    // Without this count a missing or cut-off list.txt would end the loop early and pass
    // unnoticed. It has to change along with the script's cases.
    EXPECT_EQ(seen, 9);

    // The 60-byte file that claims 16384 x 16384 pixels is refused before a
    // gigabyte is made for it.
    const std::vector<uint8_t> bomb = q9test::read_bytes(dir / "bomb.png");
    ASSERT_EQ(bomb.size(), 60u);
    const q9test::Guarded g = q9test::run_guarded([&] { return !decode_png(bomb.data(), bomb.size()); });
    EXPECT_EQ(g.outcome, q9test::Guarded::returned_true);
    // The limit is 64 MiB, while the claimed picture would take 16384 * 16384 * 4 bytes, which is
    // 1 GiB.
    EXPECT_LT(g.grown_kib, 64 * 1024);
}

// Hand-made headers for the reasons of the chunk walk.
std::vector<uint8_t> with_chunk(std::vector<uint8_t> png, const char* type, std::vector<uint8_t> body) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(body.size() >> s));
    const size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    // A chunk's CRC covers its type and body but not its length, so it starts at the type and runs
    // for the body plus 4 bytes.
    const uint32_t crc = uint32_t(::crc32(0, png.data() + at, uInt(body.size() + 4)));
    for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(crc >> s));
    return png;
}

// The 13 bytes of an IHDR body. The two fixed zeros are the compression and filter methods, for
// which PNG defines only 0; colour 2 is RGB, 3 palette and 6 RGBA, and interlace 1 is Adam7.
std::vector<uint8_t> header(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t interlace) {
    return {uint8_t(w >> 24),
            uint8_t(w >> 16),
            uint8_t(w >> 8),
            uint8_t(w),
            uint8_t(h >> 24),
            uint8_t(h >> 16),
            uint8_t(h >> 8),
            uint8_t(h),
            depth,
            colour,
            0,
            0,
            interlace};
}

// Each file goes wrong in one place, and the exact reason is checked. The files with a bad header
// end right after it, so the header's reason has to win over "no image data".
TEST(PngReader, Reasons) {
    const std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> idat = {0x78, 0x9c, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};  // one byte 0
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"7 bytes", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, "not a PNG file"},
        {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a PNG file"},
        {"19 bytes", with_chunk(sig, "IEND", {}), "no image data"},
        {"no IHDR", with_chunk(with_chunk(sig, "IDAT", idat), "IEND", {}), "no image data"},
        {"no IDAT", with_chunk(with_chunk(sig, "IHDR", header(1, 1, 8, 6, 0)), "IEND", {}), "no image data"},
        {"an empty IDAT", with_chunk(with_chunk(sig, "IHDR", header(1, 1, 8, 6, 0)), "IDAT", {}), "no image data"},
        {"a chunk past the end",
         [&] {
             // The length takes bytes 8 to 11, so byte 11 is its lowest. The file has 8 + 12 + 13
             // = 33 bytes, and a length of 14 would need 34.
             std::vector<uint8_t> b = with_chunk(sig, "IHDR", header(1, 1, 8, 6, 0));
             b[11] = 14;  // one byte longer than it is
             return b;
         }(),
         "a chunk runs past the end"},
        {"a short IHDR", with_chunk(sig, "IHDR", std::vector<uint8_t>(12, 8)), "a short IHDR"},
        {"16-bit", with_chunk(sig, "IHDR", header(1, 1, 16, 6, 0)), "not an 8-bit RGB / RGBA non-interlaced PNG"},
        {"palette", with_chunk(sig, "IHDR", header(1, 1, 8, 3, 0)), "not an 8-bit RGB / RGBA non-interlaced PNG"},
        {"Adam7", with_chunk(sig, "IHDR", header(1, 1, 8, 2, 1)), "not an 8-bit RGB / RGBA non-interlaced PNG"},
        {"width 0", with_chunk(sig, "IHDR", header(0, 1, 8, 6, 0)), "an image size out of range"},
        {"height 16385", with_chunk(sig, "IHDR", header(1, 16385, 8, 6, 0)), "an image size out of range"},
        {"not zlib", with_chunk(with_chunk(sig, "IHDR", header(1, 1, 8, 2, 0)), "IDAT", {1, 2, 3, 4}),
         "its image data does not inflate"},
    };
    for (const auto& c : cases) {
        // Preset text shows that a refusal really writes its reason. The second call below checks
        // that the reader also refuses when no place for the reason is given.
        std::string error = "unchanged";
        EXPECT_FALSE(decode_png(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_FALSE(decode_png(c.bytes.data(), c.bytes.size(), nullptr)) << c.what;
    }
    // The smallest file: one RGB pixel of filter 0 and three zero bytes.
    idat.clear();
    const std::vector<uint8_t> raw = {0, 0, 0, 0};
    uLongf size = compressBound(raw.size());
    // compressBound gives the most room the data could need. compress2 then sets size to the bytes
    // it used, and the second resize cuts off the unused rest so that it does not end up in the
    // chunk.
    idat.resize(size);
    ASSERT_EQ(compress2(idat.data(), &size, raw.data(), raw.size(), 6), Z_OK);
    idat.resize(size);
    // There is no IEND chunk here, and the reader is expected to accept the file all the same.
    const std::vector<uint8_t> one = with_chunk(with_chunk(sig, "IHDR", header(1, 1, 8, 2, 0)), "IDAT", idat);
    const std::optional<Image> got = decode_png(one.data(), one.size());
    ASSERT_TRUE(got);
    // The reader returns RGBA for an RGB file too, filling in 255 as the alpha.
    EXPECT_EQ(got->pixels, (std::vector<uint8_t>{0, 0, 0, 255}));
}

}  // namespace
}  // namespace q9launcher::steam_art
