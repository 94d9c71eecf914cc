// The showroom HD check's parts on small pictures: what counts as a change,
// as the car and as the test colour, the verdict's thresholds and the test
// files it writes (the DDS read back by ImageMagick). The whole check on the
// showroom's view runs in selfcheck_run.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/car_checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/showroom_hd_check.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"
#include "tests/selfcheck/showroom_hd_support.h"

namespace fs = std::filesystem;
using namespace q9launcher::selfcheck;

namespace {

using Picture = std::vector<uint8_t>;

// The constructor sets all bytes to 255 and the loop writes only three of each four, so alpha
// stays 255 everywhere. The other helpers and the tests count on this layout of four bytes a
// pixel, row after row.
Picture flat(uint8_t r, uint8_t g, uint8_t b) {
    Picture p(kHdViewPixels * 4, 255);
    for (size_t i = 0; i < kHdViewPixels; ++i) {
        p[i * 4] = r;
        p[i * 4 + 1] = g;
        p[i * 4 + 2] = b;
    }
    return p;
}

// Alpha is left as it was. There is no bounds check: an x past the row's end lands in the next
// row, and a y past the last row writes outside the vector, so callers must keep both within the
// view.
void set_pixel(Picture& p, int x, int y, Rgb c) {
    const size_t at = (size_t(y) * kHdViewWidth + size_t(x)) * 4;
    p[at] = c.r;
    p[at + 1] = c.g;
    p[at + 2] = c.b;
}

Rgb pixel(const Picture& p, int x, int y) {
    const size_t at = (size_t(y) * kHdViewWidth + size_t(x)) * 4;
    return {p[at], p[at + 1], p[at + 2]};
}

// The mask has one byte a pixel, not four, in the same row order as the pictures. An empty list
// still gives a mask of full size, all 0, which puts every pixel off the car.
std::vector<uint8_t> mask_with(std::initializer_list<std::pair<int, int>> car) {
    std::vector<uint8_t> mask(kHdViewPixels, 0);
    for (const auto& [x, y] : car) mask[size_t(y) * kHdViewWidth + size_t(x)] = 1;
    return mask;
}

bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Each case changes one pixel, so every expected count is 0 or 1. A pixel counts as changed when
// one channel moves by 25 or more, up or down. It counts as coloured when the smallest channel the
// test colour lights is more than 20 above the largest one it leaves dark.
TEST(ShowroomHdCheck, ChangesCountFromTwentyFiveOnTheCarAndInTheColour) {
    struct Case {
        const char* what;
        Rgb before, after;  // B, then A: A is the picture with the test pack
        bool on_car;
        Rgb colour;
        uint64_t changed, off_car, coloured;
    };
    const Rgb grey{100, 100, 100};
    // Yellow lights R and G: for {240, 140, 100} the smaller is 140, over 100 + 20, so it counts;
    // for {240, 200, 190} it is 200, not over 190 + 20. A colour that lights nothing takes 999 as
    // its smallest lit channel, and one that lights everything takes 0 as its largest dark one.
    // The off-the-car case shows that such a pixel still counts as changed and as coloured.
    for (const Case& c : std::vector<Case>{
             {"24 in every channel", grey, {124, 124, 124}, true, kHdMagenta, 0, 0, 0},
             {"25 in one channel", grey, {100, 125, 100}, true, kHdMagenta, 1, 0, 0},
             {"25 down in one channel", grey, {75, 100, 100}, true, kHdMagenta, 1, 0, 0},
             {"off the car", grey, {230, 40, 220}, false, kHdMagenta, 1, 1, 1},
             {"magenta: lit 181 over unlit 160", grey, {181, 160, 200}, true, kHdMagenta, 1, 0, 1},
             {"magenta: lit 180 is not over 160 + 20", grey, {180, 160, 200}, true, kHdMagenta, 1, 0, 0},
             {"green", grey, {30, 200, 60}, true, kHdGreen, 1, 0, 1},
             {"not green", grey, {230, 40, 220}, true, kHdGreen, 1, 0, 0},
             {"yellow: the smaller of R and G counts", grey, {240, 140, 100}, true, kHdYellow, 1, 0, 1},
             {"yellow: blue too high", grey, {240, 200, 190}, true, kHdYellow, 1, 0, 0},
             {"no lit channel: 999 is above them all", grey, {0, 0, 0}, true, Rgb{0, 0, 0}, 1, 0, 1},
             {"no unlit channel: above 20", {0, 0, 0}, {30, 30, 30}, true, Rgb{255, 255, 255}, 1, 0, 1},
         }) {
        // Both pictures start from the same fill, so the pixel at 7, 5 is their only difference
        // and the rest adds nothing to the counts.
        Picture a = flat(10, 20, 30), b = flat(10, 20, 30);
        set_pixel(b, 7, 5, c.before);
        set_pixel(a, 7, 5, c.after);
        const std::vector<uint8_t> mask = c.on_car ? mask_with({{7, 5}}) : mask_with({});
        const ViewChanges got = count_view_changes(true, mask, a, b, c.colour);
        EXPECT_EQ(got.changed, c.changed) << c.what;
        EXPECT_EQ(got.off_car, c.off_car) << c.what;
        EXPECT_EQ(got.coloured, c.coloured) << c.what;
    }
    // Without a valid mask nothing is counted.
    Picture a = flat(0, 0, 0);
    // The two pictures differ in every pixel and the mask is all 0, so with a valid mask both
    // changed and off_car would be large. The counts are unsigned, so a sum of 0 stands for three
    // zeros.
    const ViewChanges none = count_view_changes(false, mask_with({}), a, flat(255, 0, 255), kHdMagenta);
    EXPECT_EQ(none.changed + none.off_car + none.coloured, 0u);
}

// One differing pixel grows into a square of 5 x 5, hence 25. At a corner only 3 x 3 of it lies in
// the picture, hence 9; at x = 1 the columns 0 to 3 remain, 4 x 5 = 20. Clipping must not wrap a
// square's columns into the neighbouring row.
TEST(ShowroomHdCheck, TheCarMaskTakesMoreThanFourWithATwoPixelMargin) {
    const Picture empty = flat(20, 30, 40);
    struct Case {
        const char* what;
        int x, y;
        Rgb with;
        size_t pixels;
    };
    for (const Case& c : std::vector<Case>{
             {"4 in every channel", 100, 100, {24, 34, 44}, 0},
             {"5 in one channel", 100, 100, {20, 30, 45}, 25},
             {"5 down", 100, 100, {15, 30, 40}, 25},
             {"top left corner, clipped", 0, 0, {90, 30, 40}, 9},
             {"bottom right corner, clipped", kHdViewWidth - 1, kHdViewHeight - 1, {90, 30, 40}, 9},
             {"one in from the left edge", 1, 50, {90, 30, 40}, 20},
         }) {
        Picture with = empty;
        set_pixel(with, c.x, c.y, c.with);
        // A start value that no case expects: if car_mask left the count unset, even the case that
        // expects 0 would fail.
        size_t pixels = 99;
        const std::vector<uint8_t> mask = car_mask(with, empty, pixels);
        ASSERT_EQ(mask.size(), kHdViewPixels) << c.what;
        EXPECT_EQ(pixels, c.pixels) << c.what;
        // Only the unclipped cases are looked at pixel by pixel. They sit at 100, 100, so the
        // window of three pixels each way stays inside the picture; its outermost ring must be 0,
        // which shows that the margin ends at two.
        if (c.pixels == 25) {
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    const bool inside = std::abs(dx) <= 2 && std::abs(dy) <= 2;
                    EXPECT_EQ(mask[size_t(c.y + dy) * kHdViewWidth + size_t(c.x + dx)], inside ? 1 : 0)
                        << c.what << " at " << dx << "," << dy;
                }
            }
        }
    }
}

// The tenth is a whole-number division: 5009 / 10 gives 500, the same as the floor, and 5010 is
// the first size to ask for 501. The floor holds for a car of 0 pixels too, so an empty mask can't
// make a test pass with no changes.
TEST(ShowroomHdCheck, EachColourTestNeedsATenthOfTheCarAndAtLeastFiveHundred) {
    for (const auto& [car, needed] : std::vector<std::pair<size_t, uint64_t>>{
             {0, 500}, {4999, 500}, {5009, 500}, {5010, 501}, {20000, 2000}, {230400, 23040}}) {
        EXPECT_EQ(changes_needed(car), needed) << car;
    }
    struct Case {
        const char* what;
        ViewChanges changes;
        uint64_t needed;
        bool holds;
    };
    // Three conditions must hold together: enough changed pixels, none off the car, and more than
    // half of the changed ones coloured. The third is strict: of 600 changed, 300 coloured fail
    // and 301 hold. The case with one pixel off the car has 600 changes, so a lack of changes
    // isn't what fails it.
    for (const Case& c : std::vector<Case>{
             {"enough, all coloured", {500, 0, 500}, 500, true},
             {"one short", {499, 0, 499}, 500, false},
             {"one off the car", {600, 1, 600}, 500, false},
             {"exactly half coloured", {600, 0, 300}, 500, false},
             {"just over half", {600, 0, 301}, 500, true},
         }) {
        EXPECT_EQ(colour_change_holds(c.changes, c.needed), c.holds) << c.what;
    }
}

// Figures that pass the verdict, for the tests to spoil one at a time. With 4000 car pixels a
// tenth is only 400, so the floor of 500 applies; 900 changes clear it, and the smallest coloured
// count, 800, is well over half.
HdCheckFigures passing(int textures) {
    HdCheckFigures f;
    f.car = "Supra Ten";
    f.paints = textures;
    f.textures.push_back({"1f-abc-00002a14", 64, 32});
    if (textures == 2) f.textures.push_back({"1f-def-00002a14", 64, 32});
    f.found = textures;
    f.indexed = size_t(textures);
    f.drawn = true;
    f.mod_made = true;
    f.car_pixels = 4000;
    // The index is the step of the check: 2 is HD on, 3 paint 2, 4 the mod's pack over it, 5 the
    // mod with HD TEXTURES off. Steps 0 and 6, the plain view and HD off again, must stay at 0 for
    // the verdict to pass.
    for (size_t i : {2, 3, 4, 5}) f.replaced[i] = 1;
    f.hd = {900, 0, 800};
    // A one-paint car keeps empty figures here. They would fail the colour test if asked, so
    // passing(1) also shows that the verdict skips paint 2.
    f.paint2 = textures == 2 ? ViewChanges{900, 0, 850} : ViewChanges{};
    f.mod = {900, 0, 870};
    return f;
}

TEST(ShowroomHdCheck, TheVerdictAndItsLine) {
    EXPECT_TRUE(hd_check_passes(passing(2)));
    EXPECT_TRUE(hd_check_passes(passing(1)));  // paint 2 is not asked of a one-paint car
    struct Case {
        const char* what;
        void (*spoil)(HdCheckFigures&);
    };
    // Each case starts from fresh passing figures and breaks one thing, so a failure can come only
    // from that. The number found must equal the number of textures, and the number indexed must
    // match exactly: 3 for two textures is as wrong as too few. The mod's 400 yellow of 900 fail
    // because twice 400 is less than 900.
    for (const Case& c : std::vector<Case>{
             {"a view not drawn", [](HdCheckFigures& f) { f.drawn = false; }},
             {"no mod", [](HdCheckFigures& f) { f.mod_made = false; }},
             {"one texture not found", [](HdCheckFigures& f) { f.found = 1; }},
             {"indexed more", [](HdCheckFigures& f) { f.indexed = 3; }},
             {"plain replaced one", [](HdCheckFigures& f) { f.replaced[0] = 1; }},
             {"hd replaced none", [](HdCheckFigures& f) { f.replaced[2] = 0; }},
             {"paint 2 replaced none", [](HdCheckFigures& f) { f.replaced[3] = 0; }},
             {"paint 2 off the car", [](HdCheckFigures& f) { f.paint2.off_car = 1; }},
             {"the mod replaced none", [](HdCheckFigures& f) { f.replaced[4] = 0; }},
             {"the mod mostly not yellow", [](HdCheckFigures& f) { f.mod.coloured = 400; }},
             {"the mod without HD replaced none", [](HdCheckFigures& f) { f.replaced[5] = 0; }},
             {"the mod depends on HD TEXTURES", [](HdCheckFigures& f) { f.mod_hd_off_different = 1; }},
             {"off replaced one", [](HdCheckFigures& f) { f.replaced[6] = 1; }},
             {"off is not the original", [](HdCheckFigures& f) { f.off_different = 1; }},
             {"hd changed too little",
              [](HdCheckFigures& f) {
                  // All the changes are coloured and on the car, so only the count, one below the
                  // 500 needed, can fail the verdict.
                  f.hd = {499, 0, 499};
              }},
         }) {
        HdCheckFigures f = passing(2);
        c.spoil(f);
        EXPECT_FALSE(hd_check_passes(f)) << c.what;
    }

    // The verdict is handed in as the second argument, PASS for true and FAIL for false. The whole
    // text is compared, so a change in wording, order or the closing newline must be made here as
    // well.
    EXPECT_EQ(hd_check_line(passing(2), true),
              "q9launcher: showroom HD check PASS (Supra Ten, 2 paints; test pack: 1f-abc-00002a14, 1f-def-00002a14, "
              "found by the renderer's lookup 2 of 2, 2 indexed; car 4000 px of 230400: HD on 900 changed (800 "
              "magenta, 0 off the car; 1 textures replaced), paint 2 900 changed (850 green, 0 off the car), a mod's "
              "pack over it 900 changed (870 yellow, 0 off the car), the mod with HD TEXTURES off 0 px different, HD "
              "off again 0 px different from the original)\n");
    // With one paint the line still prints the paint 2 part, with zeros, and lists a single key.
    // The 12 differing pixels must appear in the last figure, HD off again.
    HdCheckFigures one = passing(1);
    one.off_different = 12;
    EXPECT_EQ(hd_check_line(one, false),
              "q9launcher: showroom HD check FAIL (Supra Ten, 1 paints; test pack: 1f-abc-00002a14, found by the "
              "renderer's lookup 1 of 1, 1 indexed; car 4000 px of 230400: HD on 900 changed (800 magenta, 0 off the "
              "car; 1 textures replaced), paint 2 0 changed (0 green, 0 off the car), a mod's pack over it 900 "
              "changed (870 yellow, 0 off the car), the mod with HD TEXTURES off 0 px different, HD off again 12 px "
              "different from the original)\n");
}

// The four kinds of pixel in the diff: white for a change on the car, grey for the car where it
// changed by less than 25, red for a change off the car, black for the rest.
TEST(ShowroomHdCheck, TheDiffPictureAndExactDifferences) {
    const Picture plain = flat(50, 60, 70);
    Picture hd = plain;
    set_pixel(hd, 10, 10, {90, 60, 70});   // on the car, changed
    set_pixel(hd, 11, 10, {60, 60, 70});   // on the car, below 25
    set_pixel(hd, 300, 200, {50, 0, 70});  // off the car, changed
    const std::vector<uint8_t> mask = mask_with({{10, 10}, {11, 10}});
    const Picture diff = diff_picture(plain, hd, mask);
    ASSERT_EQ(diff.size(), plain.size());
    EXPECT_TRUE(same(pixel(diff, 10, 10), {255, 255, 255}));
    EXPECT_TRUE(same(pixel(diff, 11, 10), {70, 70, 70}));
    EXPECT_TRUE(same(pixel(diff, 300, 200), {255, 0, 0}));
    EXPECT_TRUE(same(pixel(diff, 0, 0), {0, 0, 0}));
    // Starting at 3 and stepping by 4 visits the alpha bytes alone: the diff must be opaque
    // everywhere, its black parts included.
    for (size_t i = 3; i < diff.size(); i += 4) ASSERT_EQ(diff[i], 255);

    // This count has no threshold, so the pixel that moved by only 10 is in it: 3 here, where the
    // diff above marks two as changed.
    EXPECT_EQ(count_different_pixels(plain, hd), 3u);
    EXPECT_EQ(count_different_pixels(plain, plain), 0u);
    // A result of 0 also comes back for pictures of different sizes, so it means equal only when
    // the sizes are known to match.
    EXPECT_EQ(count_different_pixels(plain, Picture(8, 0)), 0u);  // sizes differ
}

TEST(ShowroomHdCheck, TheTestPicturesSizeIsTwiceTheTexture) {
    // TW at bits 26..29, TH at 30..33; the rest of the word does not matter.
    EXPECT_EQ(test_texture_size((uint64_t{5} << 26) | (uint64_t{3} << 30) | 0x14).width, 64);
    // Both fields are powers of two, then doubled: TW 5 gives 32 and a width of 64, TH 3 gives 8
    // and a height of 16.
    EXPECT_EQ(test_texture_size((uint64_t{5} << 26) | (uint64_t{3} << 30) | 0x14).height, 16);
    // TH crosses bit 32, and 10 << 30 doesn't fit in 32 bits, so the word must be built and read
    // as 64 bits.
    EXPECT_EQ(test_texture_size((uint64_t{10} << 26) | (uint64_t{10} << 30)).width, 2048);
    // TW is filled with ones and TH is 0: the height is 1 doubled, so no bit of TW may leak into
    // it.
    EXPECT_EQ(test_texture_size(uint64_t{0xF} << 26).height, 2);
}

TEST(ShowroomHdCheck, TheTestDdsIsExactAndImageMagickReadsIt) {
    q9test::TempDir tmp;
    // The folders made/here don't exist yet; write_solid_dds has to create them.
    const fs::path file = fs::path(tmp.file("made/here/1f-abc-00002a14.dds"));
    ASSERT_TRUE(write_solid_dds(file, 4, 2, kHdMagenta));
    const std::vector<uint8_t> b = q9test::read_bytes(file);
    ASSERT_EQ(b.size(), 128u + 4 * 2 * 4);
    std::vector<uint8_t> header(128, 0);
    // Writes a 32-bit value with its lowest byte first, the byte order of a DDS header, whatever
    // the order of the machine.
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    header[0] = 'D', header[1] = 'D', header[2] = 'S', header[3] = ' ';
    // Height comes before width in a DDS header, so the 2 stands before the 4. The 16 at offset 20
    // is the length of a row, 4 pixels of 4 bytes.
    put(4, 124), put(8, 0x100F), put(12, 2), put(16, 4), put(20, 16), put(76, 32), put(80, 0x41), put(88, 32);
    // The masks put red in the lowest byte and alpha in the highest, so in the file a pixel reads
    // R, G, B, A, as the loop below expects. Offsets that are not put here stay 0 and are compared
    // too.
    put(92, 0xFF), put(96, 0xFF00), put(100, 0xFF0000), put(104, 0xFF000000), put(108, 0x1000);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 128), header);
    for (size_t i = 128; i < b.size(); i += 4) {
        ASSERT_EQ(b[i], 255);
        ASSERT_EQ(b[i + 1], 0);
        ASSERT_EQ(b[i + 2], 255);
        ASSERT_EQ(b[i + 3], 128);
    }

    const std::string raw = tmp.file("back.rgba");
    // Raw RGBA output has no header, so the file read back must be exactly the 32 bytes of pixels.
    // This needs ImageMagick's convert on the machine.
    ASSERT_TRUE(q9test::run_tool({"convert", file.string(), "-depth", "8", "rgba:" + raw}));
    const std::vector<uint8_t> back = q9test::read_bytes(raw);
    ASSERT_EQ(back.size(), 4u * 2 * 4);
    for (size_t i = 0; i < back.size(); i += 4) {
        EXPECT_EQ(back[i], 255);
        EXPECT_EQ(back[i + 1], 0);
        EXPECT_EQ(back[i + 2], 255);
        EXPECT_EQ(back[i + 3], 128);
    }

    EXPECT_FALSE(write_solid_dds(tmp.file("zero.dds"), 0, 2, kHdMagenta));
    // A file that cannot be made: its parent is a file.
    q9test::write_bytes(tmp.file("plain"), std::vector<uint8_t>{1});
    EXPECT_FALSE(write_solid_dds(fs::path(tmp.file("plain")) / "x.dds", 2, 2, kHdGreen));
}

TEST(ShowroomHdCheck, TheTestTexturesOfACarAndTheirLookup) {
    const std::vector<uint8_t> car = q9test::two_paint_car();
    // An empty string means that the car checks found no fault. This is an assertion because the
    // rest of the test means little if the built car isn't valid.
    ASSERT_EQ(q9native::check_vehicle_file(car), "") << "the showroom lists it";
    const CarTextures two = car_test_textures(car, "/game/PVEH/SUPR/CAR10.VGV", "Supra Ten");
    ASSERT_EQ(two.failure, "");
    EXPECT_EQ(two.paints, 2);
    ASSERT_EQ(two.textures.size(), 2u);
    EXPECT_NE(two.textures[0].key_name, two.textures[1].key_name);  // another palette, another key
    EXPECT_EQ(two.textures[0].width, 32);                           // 16 x 16 doubled
    EXPECT_EQ(two.textures[0].height, 32);

    const CarTextures one = car_test_textures(q9test::two_paint_car(1), "c", "One");
    EXPECT_EQ(one.failure, "");
    EXPECT_EQ(one.paints, 1);
    EXPECT_EQ(one.textures.size(), 1u);
    // The one-paint car has the same pixels and first palette as the other, so its key must be the
    // same; neither the path nor the car's name may enter into it.
    EXPECT_EQ(one.textures[0].key_name, two.textures[0].key_name);

    // The test pack as the check writes it: found under their own names only.
    q9test::TempDir tmp;
    const fs::path pack = tmp.path() / "pack";
    EXPECT_EQ(textures_found(car, two.textures, pack), 0);  // no pack yet
    // One file goes into a subfolder and the other to the pack's root; both must be found, so the
    // lookup goes by file name and not by folder.
    ASSERT_TRUE(write_solid_dds(pack / "cars" / (two.textures[0].key_name + ".dds"), 32, 32, kHdMagenta));
    ASSERT_TRUE(write_solid_dds(pack / (two.textures[1].key_name + ".dds"), 32, 32, kHdGreen));
    EXPECT_EQ(textures_found(car, two.textures, pack), 2);
    std::vector<TestTexture> renamed = two.textures;
    // Only the list is changed, the files stay as written, so the second texture has no file of
    // its name and the count drops to 1.
    renamed[1].key_name = "1f-00002a14";
    EXPECT_EQ(textures_found(car, renamed, pack), 1);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* failure;
    };
    std::vector<uint8_t> no_offset = car, bad = car;
    // The word at 96 is the offset of the car's texture data. With 0 there is nothing to decode,
    // so the failure text ends after its colon, with no reason.
    q9test::set_u32(no_offset, 96, 0);
    q9test::set_u32(bad, 96, uint32_t(car.size() - 16));  // a header past the end
    for (const Case& c : std::vector<Case>{
             {"255 bytes", std::vector<uint8_t>(car.begin(), car.begin() + 255), "cannot read /p/CAR1.VGV"},
             {"nothing read", {}, "cannot read /p/CAR1.VGV"},
             {"offset 0", no_offset, "Car: no texture: "},
         }) {
        const CarTextures got = car_test_textures(c.bytes, "/p/CAR1.VGV", "Car");
        EXPECT_EQ(got.failure, c.failure) << c.what;
        EXPECT_TRUE(got.textures.empty()) << c.what;
    }
    // This offset leaves only 16 bytes to the end of the file. The exact reason is the decoder's
    // own, so only the start of the text is compared, and then that something follows it.
    const CarTextures past = car_test_textures(bad, "/p/CAR1.VGV", "Car");
    EXPECT_EQ(past.failure.rfind("Car: no texture: ", 0), 0u) << past.failure;
    EXPECT_GT(past.failure.size(), std::string("Car: no texture: ").size()) << "with the decoder's reason";
    // Exactly 256 bytes is read on (and fails for want of a texture).
    const CarTextures short_car = car_test_textures(std::vector<uint8_t>(256, 0), "/p/CAR1.VGV", "Car");
    // The bytes are all 0, so the offset at 96 is 0 too and the text is that of the offset 0 case,
    // not "cannot read": 256 is the smallest size that gets past the length check.
    EXPECT_EQ(short_car.failure, "Car: no texture: ");
}

TEST(ShowroomHdCheck, TheModsManifestIs175Bytes) {
    EXPECT_EQ(kHdCheckModIni.size(), 175u);
    EXPECT_EQ(std::count(kHdCheckModIni.begin(), kHdCheckModIni.end(), '\n'), 8);
    EXPECT_EQ(kHdCheckModIni.back(), '\n');
}

// The result is the path that is in the way, or an empty path when both places are free. Each
// obstacle is removed before the next is made, so each is tested by itself.
TEST(ShowroomHdCheck, ANameOfThePlayersIsNeverTaken) {
    q9test::TempDir tmp;
    const fs::path data = tmp.path();
    EXPECT_EQ(taken_check_folder(data), fs::path());
    fs::create_directories(data / "mods" / "other");
    EXPECT_EQ(taken_check_folder(data), fs::path());
    // In the mods folder, even as a plain file; in the data folder, even as a link.
    q9test::write_bytes(data / "mods" / "showroom-hd-check", std::string_view("mine"));
    EXPECT_EQ(taken_check_folder(data), data / "mods" / "showroom-hd-check");
    fs::remove(data / "mods" / "showroom-hd-check");
    // The link's target doesn't exist. A test that follows links would call the name free, so the
    // link itself has to be looked at.
    fs::create_symlink(data / "nowhere", data / "showroom-hd-check");
    EXPECT_EQ(taken_check_folder(data), data / "showroom-hd-check");
    fs::remove(data / "showroom-hd-check");
    // A run cut short left its scratch folders, marker and all: the check's own.
    for (const fs::path& f : {data / "showroom-hd-check", data / "mods" / "showroom-hd-check"}) {
        q9test::write_bytes(f / kScratchMarker, std::string_view("made by the launcher's self-check\n"));
    }
    EXPECT_EQ(taken_check_folder(data), fs::path());
    // The folder stays, now without its marker, and so counts as the player's. The one in the data
    // folder still has its marker and is passed over.
    fs::remove(data / "mods" / "showroom-hd-check" / kScratchMarker);
    EXPECT_EQ(taken_check_folder(data), data / "mods" / "showroom-hd-check");
}

}  // namespace
