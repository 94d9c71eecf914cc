#include "ui/text.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace q9launcher {
namespace {

// The untranslated report is switched on once per process, at the first
// translation; switch it on before any test runs so that the report test
// sees it whatever order the tests run in.
const bool kReportOn = [] { return setenv("Q9LAUNCHER_UNTRANSLATED", "1", 1) == 0; }();

constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Writes `size` zero bytes to a file in the temp folder and returns its path.
std::string zero_file(const char* name, std::size_t size) {
    const auto path = std::filesystem::temp_directory_path() / (std::string("q9ui_") + std::to_string(getpid()) + name);
    std::ofstream(path, std::ios::binary) << std::string(size, '\0');
    return path.string();
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
}

std::uint32_t get_be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
    return v;
}

// A TrueType collection of the given fonts, in order: the 'ttcf' header and
// each font's bytes with its table offsets moved to where it now lies.
std::string make_collection(const std::vector<std::string>& fonts) {
    std::string out(12 + 4 * fonts.size(), '\0');
    out.replace(0, 4, "ttcf");
    put_be32(out, 4, 0x00010000);
    put_be32(out, 8, static_cast<std::uint32_t>(fonts.size()));
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        while (out.size() % 4) out += '\0';
        const std::uint32_t base = static_cast<std::uint32_t>(out.size());
        put_be32(out, 12 + 4 * i, base);
        std::string font = fonts[i];
        const std::size_t tables = (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
        for (std::size_t t = 0; t < tables; ++t) {
            const std::size_t record = 12 + 16 * t;
            put_be32(font, record + 8, get_be32(font, record + 8) + base);
        }
        out += font;
    }
    return out;
}

// A software renderer on a surface: atlases can be made without a window.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface_ = SDL_CreateSurface(256, 64, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_DestroySurface(surface_);
        unsetenv("Q9LAUNCHER_FONT");
        unsetenv("Q9LAUNCHER_FONT_BOLD");
    }
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

TEST(TextFonts, CandidatesStartWithTheEnvironmentPair) {
    setenv("Q9LAUNCHER_FONT", "", 1);  // empty counts as unset
    std::vector<FontCandidate> list = font_candidates();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].regular, kLiberation);
    EXPECT_EQ(list.back().regular, kDejaVu);

    setenv("Q9LAUNCHER_FONT", "/nowhere/font.ttf", 1);
    list = font_candidates();
    EXPECT_EQ(list[0].regular, "/nowhere/font.ttf");
    EXPECT_EQ(list[0].bold, "");
    setenv("Q9LAUNCHER_FONT_BOLD", "/nowhere/bold.ttf", 1);
    EXPECT_EQ(font_candidates()[0].bold, "/nowhere/bold.ttf");
    EXPECT_EQ(font_candidates()[1].regular, kLiberation);
    unsetenv("Q9LAUNCHER_FONT");
    unsetenv("Q9LAUNCHER_FONT_BOLD");
}

TEST(TextFonts, BakedCodePoints) {
    const std::vector<int>& cps = baked_code_points();
    EXPECT_EQ(cps.size(), 484u);
    EXPECT_TRUE(std::is_sorted(cps.begin(), cps.end()));
    EXPECT_EQ(std::count(cps.begin(), cps.end(), 0xD7), 1);
    for (int cp : {0x20, 0x7E, 0xA0, 0x17F, 0x391, 0x3C9, 0x400, 0x45F, 0x2026, 0x2193}) {
        EXPECT_TRUE(std::binary_search(cps.begin(), cps.end(), cp)) << cp;
    }
    for (int cp : {0x09, 0x7F, 0x9F, 0x180, 0x460, 0x4E2D}) {
        EXPECT_FALSE(std::binary_search(cps.begin(), cps.end(), cp)) << cp;
    }
}

TEST(TextFonts, BakeSizes) {
    struct Case {
        float size, scale;
        int pixels, oversample;
    } cases[] = {{12.5f, 1, 13, 2}, {4, 1, 6, 2},         {16, 1.5f, 24, 1}, {15, 1.5f, 23, 2}, {0, 1, 6, 2},
                 {30, 1, 30, 1},    {12.5f, NAN, 13, 2},  {30, NAN, 30, 1},  // a NaN scale counts as 1
                 {NAN, 1, 6, 1},    {1e30f, 1, 100000, 1}};
    for (const Case& c : cases) {
        const BakeSize b = bake_size(c.size, c.scale);
        EXPECT_EQ(b.pixels, c.pixels) << c.size << " at " << c.scale;
        EXPECT_EQ(b.oversample, c.oversample) << c.size << " at " << c.scale;
    }
}

TEST_F(TextTest, MissingFontsFallThroughAndWarn) {
    setenv("Q9LAUNCHER_FONT", "/nowhere/font.ttf", 1);
    Text text(renderer_);
    ASSERT_TRUE(text.load());
    EXPECT_EQ(text.font_path(), kLiberation);
    EXPECT_TRUE(text.has_bold_face());

    // Missing, 1 KiB or less, and not a font: none of them counts.
    const std::string small = zero_file("small.ttf", 1024);
    const std::string junk = zero_file("junk.ttf", 4096);
    Text none(renderer_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_fonts(none, {{"/nowhere/a.ttf", kDejaVuBold}, {small, kDejaVuBold}, {junk, kDejaVuBold}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNoFontLine);
    EXPECT_EQ(none.baked(16, false), nullptr);
    EXPECT_FALSE(none.has_bold_face());

    // A bad bold file leaves bold text on the regular face.
    Text regular_only(renderer_);
    ASSERT_TRUE(regular_only.load({{kDejaVu, junk}}));
    EXPECT_FALSE(regular_only.has_bold_face());
    EXPECT_EQ(regular_only.baked(16, true), regular_only.baked(16, false));
    std::filesystem::remove(small);
    std::filesystem::remove(junk);
}

TEST_F(TextTest, AtlasesByPixelSizeAndScale) {
    Text text(renderer_);
    ASSERT_TRUE(text.load({{kDejaVu, kDejaVuBold}}));
    Text::Atlas* a = text.baked(12.5f, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pixel_size, 13);
    EXPECT_EQ(a->oversample, 2);
    EXPECT_EQ(a->width, a->height);
    EXPECT_EQ(a->glyphs.size(), 484u);
    EXPECT_EQ(text.baked(13, false), a);  // same pixel size, same atlas
    EXPECT_NE(text.baked(13, true), a);   // the bold face has its own
    EXPECT_EQ(text.atlases.size(), 2u);

    text.set_scale(1.0005f);
    EXPECT_EQ(text.atlases.size(), 2u);
    text.set_scale(1.5f);
    EXPECT_TRUE(text.atlases.empty());
    a = text.baked(15, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pixel_size, 23);
    EXPECT_EQ(a->oversample, 2);
    a = text.baked(16, false);
    EXPECT_EQ(a->pixel_size, 24);
    EXPECT_EQ(a->oversample, 1);
    // A large size needs a larger atlas than the first 256 x 256 try.
    EXPECT_GT(text.baked(60, false)->width, 256);
}

TEST_F(TextTest, CollectionUsesItsFirstFace) {
    const auto path = std::filesystem::temp_directory_path() / ("q9ui_" + std::to_string(getpid()) + ".ttc");
    std::ofstream(path, std::ios::binary) << make_collection({read_file(kDejaVu), read_file(kLiberation)});
    Text ttc(renderer_), dejavu(renderer_), liberation(renderer_);
    ASSERT_TRUE(ttc.load({{path.string(), ""}}));
    ASSERT_TRUE(dejavu.load({{kDejaVu, ""}}));
    ASSERT_TRUE(liberation.load({{kLiberation, ""}}));
    const char* sample = "Vantor 3: the launcher";
    EXPECT_EQ(ttc.width(sample, 16, false), dejavu.width(sample, 16, false));
    EXPECT_NE(ttc.width(sample, 16, false), liberation.width(sample, 16, false));
    std::filesystem::remove(path);
}

// stb_truetype trusts every offset of a font: a file whose tables do not lie
// inside it, or that lacks the TrueType outlines, is no usable font.
TEST_F(TextTest, FontsWithTablesOutsideTheFileAreRefused) {
    const std::string dejavu = read_file(kDejaVu);
    const std::size_t tables = (static_cast<unsigned char>(dejavu[4]) << 8) | static_cast<unsigned char>(dejavu[5]);
    const auto record = [&](const char* tag) {
        for (std::size_t t = 0; t < tables; ++t)
            if (dejavu.compare(12 + 16 * t, 4, tag) == 0) return 12 + 16 * t;
        return std::string::npos;
    };
    ASSERT_NE(record("glyf"), std::string::npos);
    struct Case {
        const char* what;
        std::function<void(std::string&)> patch;
    } cases[] = {
        {"a directory longer than the file", [&](std::string& f) { f[4] = f[5] = '\xFF'; }},
        {"a table past the end", [&](std::string& f) { put_be32(f, record("hmtx") + 8, 0x7FFFFFF0u); }},
        {"a table running past the end",
         [&](std::string& f) { put_be32(f, record("glyf") + 12, static_cast<std::uint32_t>(f.size())); }},
        {"a short head table", [&](std::string& f) { put_be32(f, record("head") + 12, 20); }},
        {"no TrueType outlines", [&](std::string& f) { f.replace(record("glyf"), 4, "xxxx"); }},
        {"cmap records past the table", [&](std::string& f) { f[get_be32(f, record("cmap") + 8) + 2] = '\xFF'; }},
    };
    const auto path = std::filesystem::temp_directory_path() / ("q9ui_bad_" + std::to_string(getpid()) + ".ttf");
    for (const Case& c : cases) {
        std::string font = dejavu;
        c.patch(font);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << font;
        Text text(renderer_);
        EXPECT_FALSE(text.load({{path.string(), ""}})) << c.what;
    }
    // The fuzz target's seed, a font made by tests/ui/make_font_seeds.py, loads.
    Text box(renderer_);
    EXPECT_TRUE(box.load({{std::string(Q9_TEST_SOURCE_DIR) + "/corpus/fuzz_load_font/box.ttf", ""}}));
    EXPECT_GT(box.width("A", 16, false), 0);
    std::filesystem::remove(path);
}

// Bold light text gets a dark shadow D = max(round(px / 22), 1) pixels below
// and to the right; dark or regular text gets none.
TEST_F(TextTest, BoldShadow) {
    Text text(renderer_);
    ASSERT_TRUE(text.load());
    // The lowest row holding a pixel brighter than the grey, and the lowest
    // holding one clearly darker (the shadow), after drawing "I".
    const auto lowest_rows = [&](float size, SDL_FColor colour, bool bold) {
        SDL_SetRenderDrawColorFloat(renderer_, 0.5f, 0.5f, 0.5f, 1);
        SDL_RenderClear(renderer_);
        text.draw("I", 4, 0, size, colour, bold);
        SDL_FlushRenderer(renderer_);
        int bright = -1, dark = -1;
        for (int y = 0; y < surface_->h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
            for (int x = 0; x < surface_->w; ++x) {
                if (row[4 * x] > 160) bright = y;
                if (row[4 * x] < 40) dark = y;
            }
        }
        return std::make_pair(bright, dark);
    };
    const SDL_FColor white{1, 1, 1, 1};
    auto [bright, dark] = lowest_rows(22, white, true);
    ASSERT_GE(bright, 0);
    EXPECT_EQ(dark - bright, 1) << "size 22: one pixel";
    std::tie(bright, dark) = lowest_rows(44, white, true);
    EXPECT_EQ(dark - bright, 2) << "size 44: two pixels";
    std::tie(bright, dark) = lowest_rows(22, white, false);
    EXPECT_EQ(dark, -1) << "regular text has no shadow";
    std::tie(bright, dark) = lowest_rows(22, {0.3f, 0.3f, 0.3f, 1}, true);
    EXPECT_EQ(dark, -1) << "dark bold text has no shadow";
}

// Bold text as it was drawn before its glyphs were leaned in their own
// texture: each glyph a quad of the atlas sheared by 0.2 about the baseline.
void draw_sheared(Text& text, SDL_Renderer* renderer, std::string_view s, float x, float y, float size) {
    Text::Atlas* atlas = text.baked(size, true);
    ASSERT_NE(atlas, nullptr);
    const float px = atlas->pixel_size, sc = text.scale;
    const Text::Face& face = *atlas->face;
    const float start = std::round(x * sc);
    const float h = 1.32f * size;
    const float baseline = std::round(y * sc + (h * sc - px * (face.ascent - face.descent)) / 2 + px * face.ascent);
    std::vector<SDL_Vertex> v;
    std::vector<int> idx;
    const float tw = static_cast<float>(atlas->width), th = static_cast<float>(atlas->height);
    for (std::size_t i = 0; i < s.size();) {
        // The pen where the text's own measure puts it, kerning included.
        const float pen = start + text.width(s.substr(0, i), size, true) * sc;
        const std::uint32_t c = decode_utf8(s, i);
        const auto at = std::lower_bound(atlas->code_points.begin(), atlas->code_points.end(), int(c));
        const stbtt_packedchar& g = atlas->glyphs[static_cast<std::size_t>(at - atlas->code_points.begin())];
        if (c != ' ') {
            const float x0 = pen + g.xoff, y0 = baseline + g.yoff, x1 = pen + g.xoff2, y1 = baseline + g.yoff2;
            const float lt = 0.2f * (baseline - y0), lb = 0.2f * (baseline - y1);
            const SDL_FPoint pos[4] = {{(x0 + lt) / sc, y0 / sc},
                                       {(x1 + lt) / sc, y0 / sc},
                                       {(x1 + lb) / sc, y1 / sc},
                                       {(x0 + lb) / sc, y1 / sc}};
            const SDL_FPoint uv[4] = {
                {g.x0 / tw, g.y0 / th}, {g.x1 / tw, g.y0 / th}, {g.x1 / tw, g.y1 / th}, {g.x0 / tw, g.y1 / th}};
            const int n = static_cast<int>(v.size());
            for (int k = 0; k < 4; ++k) v.push_back(SDL_Vertex{pos[k], {1, 1, 1, 1}, uv[k]});
            idx.insert(idx.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
        }
    }
    SDL_RenderGeometry(renderer, atlas->texture, v.data(), static_cast<int>(v.size()), idx.data(),
                       static_cast<int>(idx.size()));
}

// Atlases baked ahead on the Text's thread are the atlases baked on first
// use: the same glyphs, sizes and leaned glyphs, drawing the same pixels;
// asking for one still being made waits for it.
TEST_F(TextTest, AtlasesBakedAheadAreThoseBakedOnFirstUse) {
    const auto pixels = [&](Text& text) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        text.draw("VANTOR 3", 4, 4, 16, {1, 1, 1, 1}, true);
        text.draw("Launcher", 4, 30, 13.5f, {1, 1, 1, 1}, false);
        SDL_FlushRenderer(renderer_);
        const auto* p = static_cast<const std::uint8_t*>(surface_->pixels);
        return std::vector<std::uint8_t>(p, p + surface_->pitch * surface_->h);
    };
    Text first_use(renderer_);
    ASSERT_TRUE(first_use.load({{kDejaVu, kDejaVuBold}}));
    const std::vector<std::uint8_t> want = pixels(first_use);

    Text ahead(renderer_);
    ASSERT_TRUE(ahead.load({{kDejaVu, kDejaVuBold}}));
    ahead.bake_ahead({{16, true}, {13.5f, false}, {24, true}});
    EXPECT_TRUE(ahead.atlases.empty()) << "made on the thread, taken later";
    EXPECT_FALSE(ahead.ready(30, true)) << "not wanted ahead";
    // Drawing asks for what may not be made yet: it waits for it.
    EXPECT_EQ(pixels(ahead), want);
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !ahead.take_baked(1000) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(ahead.baking_ahead());
    ASSERT_EQ(ahead.atlases.size(), 3u);
    EXPECT_TRUE(ahead.ready(24, true));
    Text::Atlas* a = ahead.baked(24, true);
    Text::Atlas* b = first_use.baked(24, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->pixel_size, b->pixel_size);
    ASSERT_EQ(a->glyphs.size(), b->glyphs.size());
    EXPECT_EQ(std::memcmp(a->glyphs.data(), b->glyphs.data(), a->glyphs.size() * sizeof a->glyphs[0]), 0);
    EXPECT_NE(a->leaned_texture, nullptr) << "bold sizes come with their leaned glyphs";
    ASSERT_TRUE(first_use.leaned(*b));
    EXPECT_EQ(a->leaned_height, b->leaned_height);
    ASSERT_EQ(a->leaned.size(), b->leaned.size());
    for (std::size_t i = 0; i < a->leaned.size(); ++i) {
        EXPECT_EQ(a->leaned[i].x, b->leaned[i].x) << i;
        EXPECT_EQ(a->leaned[i].w, b->leaned[i].w) << i;
        EXPECT_EQ(a->leaned[i].xoff, b->leaned[i].xoff) << i;
    }

    // A new scale stops the thread: what it had not made is baked on use.
    Text stopped(renderer_);
    ASSERT_TRUE(stopped.load({{kDejaVu, kDejaVuBold}}));
    stopped.bake_ahead({{16, true}, {30, true}});
    stopped.set_scale(2);
    EXPECT_FALSE(stopped.baking_ahead());
    EXPECT_TRUE(stopped.take_baked(0));
    ASSERT_NE(stopped.baked(16, true), nullptr);
    EXPECT_EQ(stopped.baked(16, true)->pixel_size, 32);
}

TEST_F(TextTest, BoldGlyphsLeanInTheirOwnTextureAsTheQuadsLeanedThem) {
    Text text(renderer_);
    ASSERT_TRUE(text.load({{kDejaVu, kDejaVuBold}}));
    // The white ink of each picture (the red channel over black).
    const auto ink = [&](const std::function<void()>& draw) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        draw();
        SDL_FlushRenderer(renderer_);
        std::vector<int> red;
        for (int y = 0; y < surface_->h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
            for (int x = 0; x < surface_->w; ++x) red.push_back(row[4 * x]);
        }
        return red;
    };
    struct Case {
        const char* text;
        float size, scale;
        bool quads;  // every glyph a leaned quad still
    };
    for (const Case c : {Case{"VANTOR", 16, 1, false}, Case{"Vantor 3", 24, 1, false}, Case{"IIII", 32, 1, false},
                         Case{"VANTOR", 13, 1.5f, false}, Case{"IIII", 40, 1, false},
                         Case{"\xC3\x89T\xC3\x89", 40, 1, false}, Case{"\xC3\x89\xC3\x80\xC3\x96", 40, 1, true}}) {
        text.set_scale(c.scale);
        SDL_SetRenderScale(renderer_, c.scale, c.scale);
        // Its dark shadow leaves the black around the white ink as it is.
        const std::vector<int> now = ink([&] { text.draw(c.text, 4, 4, c.size, {1, 1, 1, 1}, true); });
        const std::vector<int> before = ink([&] { draw_sheared(text, renderer_, c.text, 4, 4, c.size); });
        // Up to 32 pixels every glyph is copied leaned; above, the printable
        // ASCII ones, and the others stay leaned quads: the very same picture.
        Text::Atlas* atlas = text.baked(c.size, true);
        EXPECT_NE(atlas->leaned_texture, nullptr) << c.text;
        EXPECT_EQ(atlas->leaned.size(), atlas->pixel_size <= 32 ? 4 * atlas->glyphs.size() : 4 * 95u) << c.text;
        if (c.quads) EXPECT_EQ(now, before) << c.text;
        // The same ink, where it was: its sum within 2 %, its centre within
        // half a pixel, and under a tenth of its pixels far off (an edge
        // moved by a pixel where the pen stood between two quarters).
        double sum_now = 0, sum_before = 0, x_now = 0, x_before = 0, y_now = 0, y_before = 0;
        int far = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
            const double px = double(i % std::size_t(surface_->w)), py = double(i / std::size_t(surface_->w));
            sum_now += now[i], sum_before += before[i];
            x_now += now[i] * px, x_before += before[i] * px;
            y_now += now[i] * py, y_before += before[i] * py;
            far += std::abs(now[i] - before[i]) > 200;
        }
        ASSERT_GT(sum_before, 0) << c.text;
        EXPECT_NEAR(sum_now / sum_before, 1.0, 0.02) << c.text;
        EXPECT_NEAR(x_now / sum_now, x_before / sum_before, 0.5) << c.text;
        EXPECT_NEAR(y_now / sum_now, y_before / sum_before, 0.5) << c.text;
        EXPECT_LT(far, int(sum_before / 255 / 10)) << c.text;
    }
    SDL_SetRenderScale(renderer_, 1, 1);
}

TEST_F(TextTest, MeasuringWithAFont) {
    Text text(renderer_);
    ASSERT_TRUE(text.load({{kDejaVu, ""}}));
    EXPECT_EQ(text.width("", 16, false), 0);
    EXPECT_EQ(text.draw("", 0, 0, 16, {1, 1, 1, 1}, false), 0);
    const float q = text.width("?", 16, false);
    EXPECT_GT(q, 0);
    // Code points that are not baked measure as "?": a tab, a Chinese character.
    EXPECT_EQ(text.width("\t", 16, false), q);
    EXPECT_EQ(text.width("\xE4\xB8\xAD", 16, false), q);
    // Malformed UTF-8: "?" for each bad sequence.
    EXPECT_EQ(text.width("\xC3", 16, false), q);
    // Without a bold face bold text differs only by its slant: same width.
    EXPECT_EQ(text.width("Vantor 3", 16, true), text.width("Vantor 3", 16, false));
    // draw returns what width measures; at scale 2 the logical width stays.
    const float w = text.width("Vantor 3", 16, false);
    EXPECT_NEAR(text.draw("Vantor 3", 10, 10, 16, {1, 1, 1, 1}, false), w, 1.0f);
    text.set_scale(2);
    EXPECT_NEAR(text.width("Vantor 3", 16, false), w, 0.05f * w);
}

TEST_F(TextTest, DebugFontWithoutFonts) {
    Text text(renderer_);
    EXPECT_EQ(text.width("", 10, false), 0);
    EXPECT_EQ(text.draw("", 0, 0, 10, {1, 1, 1, 1}, false), 0);
    EXPECT_EQ(text.width("\xC3\xA9", 10, false), 16);                    // per byte
    EXPECT_EQ(text.draw("\xC3\xA9", 0, 0, 10, {1, 1, 1, 1}, false), 8);  // per character
    EXPECT_EQ(text.width("ab", 15, true), 24);
    EXPECT_EQ(text.head("ab", 0, 0, 15, {1, 1, 1, 1}, true), 24);
}

TEST(TextDecode, LenientUtf8) {
    struct Case {
        const char* s;
        std::vector<std::uint32_t> want;
    } cases[] = {
        {"a\xC3\xA9", {'a', 0xE9}},
        {"\xE2\x80\xA6", {0x2026}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xC3", {'?'}},  // cut by the end: ends the text
        {"\xE2\x80", {'?'}},
        {"\xC3"
         "A",
         {'?', 'A'}},           // resumes at the byte that broke it
        {"\x80x", {'?', 'x'}},  // stray continuation byte
        {"\xF8\xFF", {'?', '?'}},
        {"\xC0\x80", {0}},  // overlong forms are not checked
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> got;
        const std::string_view s = c.s;
        for (std::size_t p = 0; p < s.size();) got.push_back(decode_utf8(s, p));
        EXPECT_EQ(got, c.want) << c.s;
    }
}

// Without fonts every byte measures 8 at size 10: widths count bytes.
TEST(TextWrap, Paragraphs) {
    Text text(nullptr);
    const std::string word40(40, 'w');
    struct Case {
        std::string in;
        float chars;  // the width in characters
        std::vector<std::string> want;
    } cases[] = {
        {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
        {word40, 10, {word40.substr(0, 10), word40.substr(10, 10), word40.substr(20, 10), word40.substr(30)}},
        {"a\n\nb", 80, {"a", "", "b"}},
        {"", 80, {""}},
        {"a\n", 80, {"a", ""}},
        {"  a", 80, {"a"}},      // spaces at a paragraph's start go
        {"a  b", 80, {"a  b"}},  // two spaces inside a line stay
        {"aaa  bbb", 4, {"aaa ", "bbb"}},
        // A path breaks after a slash when that keeps at least half the piece.
        {"/home/user/games/vantor/disc.iso", 12, {"/home/user/", "games/vantor", "/disc.iso"}},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}},  // é is never split
        // Narrower than one character: one code point per line still makes progress.
        {"ab", 0.5f, {"a", "b", ""}},
        {"\xC3\xA9\xE2\x80\xA6", 0.5f, {"\xC3\xA9", "\xE2\x80\xA6", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text.wrap(c.in, 10, c.chars * 8, false), c.want) << c.in << " at " << c.chars;
    }
}

TEST(TextElide, HeadForPathsTailForLabels) {
    Text text(nullptr);
    struct Case {
        std::string in;
        float chars;
        std::string want;
    } cases[] = {
        {"Hello", 5, "Hello"},  // fits: unchanged
        {"Hello world again", 10, "Hello w..."},
        {"/home/user/games/disc.iso", 12, ".../disc.iso"},
        {"C:\\Games\\disc.iso", 11, "...disc.iso"},
        {"Hello", 1, "..."},  // narrower than "...": "..." all the same
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text.elide(c.in, 10, c.chars * 8, false), c.want) << c.in;

    // Cutting never leaves part of a character before the "...".
    const std::string label = "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9";
    for (int w = 0; w <= 200; w += 4) {
        std::string got = text.elide(label, 10, static_cast<float>(w), false);
        if (got.size() >= 3 && got.ends_with("...")) got.resize(got.size() - 3);
        std::size_t cps = 0;
        for (std::size_t p = 0; p < got.size(); ++cps) {
            const std::size_t before = p;
            EXPECT_NE(decode_utf8(got, p), static_cast<std::uint32_t>('?')) << got << " at " << w << " byte " << before;
        }
    }
}

// elide_end keeps the start of any text: prose that names "on/off" or a
// path inside a sentence is cut at its end, as labels are.
TEST(TextElide, AtTheEndWhateverTheTextHolds) {
    Text text(nullptr);
    struct Case {
        std::string in;
        float chars;
        std::string want;
    } cases[] = {
        {"Hello", 5, "Hello"},
        {"Hold Back / Select while it starts", 10, "Hold Ba..."},
        {"/home/user/games/disc.iso", 12, "/home/use..."},
        {std::string("\x01") + "Back / Select or Shift", 10, std::string("\x01") + "Back / ..."},  // marked
        {"a/b", 1, "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(text.elide_end(c.in, 10, c.chars * 8, false), c.want) << c.in;
    // elide itself keeps its rule: a text with "/" loses its head.
    EXPECT_EQ(text.elide("Hold Back / Select while it starts", 10, 80, false), "... starts");
}

// wrap and elide as they were written first: every prefix and every cut
// measured one after another, quadratic in the text's length. The
// bisecting versions must give the same results.
std::vector<std::string> reference_wrap(Text& text, std::string_view in, float size, float max_width) {
    const auto fits = [&](std::string_view s) { return text.width(s, size, false) <= max_width; };
    std::vector<std::string> result;
    std::string line;
    const auto place = [&](std::string word) {
        while (!word.empty()) {
            if (fits(word)) {
                line = std::move(word);
                return;
            }
            std::size_t fit = 0;
            for (std::size_t p = 0; p < word.size();) {
                decode_utf8(word, p);
                if (!fits(std::string_view(word).substr(0, p))) break;
                fit = p;
            }
            const std::size_t slash = word.substr(0, fit).find_last_of("/\\");
            const std::size_t after_slash = slash == std::string::npos ? 0 : slash + 1;
            std::size_t cut = after_slash > fit / 2 ? after_slash : fit;
            if (cut == 0) {
                decode_utf8(word, cut);
            }
            result.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
    };
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(in.find('\n', start), in.size());
        const std::string_view paragraph = in.substr(start, end - start);
        line.clear();
        std::size_t w = 0;
        while (true) {
            const std::size_t space = std::min(paragraph.find(' ', w), paragraph.size());
            const std::string_view word = paragraph.substr(w, space - w);
            if (line.empty()) {
                place(std::string(word));
            } else if (std::string candidate = line + ' ' + std::string(word); fits(candidate)) {
                line = std::move(candidate);
            } else {
                result.push_back(std::move(line));
                line.clear();
                place(std::string(word));
            }
            if (space >= paragraph.size()) break;
            w = space + 1;
        }
        result.push_back(std::move(line));
        if (end >= in.size()) break;
        start = end + 1;
    }
    return result;
}

std::string reference_elide(Text& text, std::string_view in, float size, float max_width) {
    const auto fits = [&](std::string_view s) { return text.width(s, size, false) <= max_width; };
    if (fits(in)) return std::string(in);
    const bool path = in.find_first_of("/\\") != std::string_view::npos;
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::string rest(in);
    while (true) {
        if (path) {
            std::size_t n = 1;
            while (n < rest.size() && continuation(rest[n])) ++n;
            rest.erase(0, n);
        } else {
            while (!rest.empty() && continuation(rest.back())) rest.pop_back();
            if (!rest.empty()) rest.pop_back();
        }
        if (rest.empty()) return "...";
        std::string candidate = path ? "..." + rest : rest + "...";
        if (fits(candidate)) return candidate;
    }
}

// With a real font (kerning and all) and without one, on texts of many
// shapes at many widths.
TEST_F(TextTest, WrapAndElideGiveTheOneByOneResults) {
    Text with_font(renderer_);
    ASSERT_TRUE(with_font.load({{kDejaVu, ""}}));
    Text without_font(nullptr);
    const char* const pieces[] = {"AV",     "To",       "ay",           "W",    "i",    "l",  "/",
                                  "\\",     "\xC3\xA9", "\xE2\x80\xA6", " ",    " ",    "  ", "\n",
                                  "Vantor", "disc.iso", "\xC3",         "\x80", "\x01", "mm"};
    std::uint32_t x = 12345;
    const auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (Text* text : {&with_font, &without_font}) {
        for (int round = 0; round < 300; ++round) {
            std::string in;
            const std::uint32_t count = next() % 24;
            for (std::uint32_t k = 0; k < count; ++k) in += pieces[next() % std::size(pieces)];
            if (!in.empty() && in[0] == '\x01') in.insert(0, "q");  // a marked text is another path of wrap and elide
            for (float w : {0.5f, 7.0f, 19.0f, 33.0f, 60.0f, 95.0f, 150.0f, 400.0f}) {
                EXPECT_EQ(text->wrap(in, 13, w, false), reference_wrap(*text, in, 13, w)) << "[" << in << "] at " << w;
                EXPECT_EQ(text->elide(in, 13, w, false), reference_elide(*text, in, 13, w))
                    << "[" << in << "] at " << w;
            }
        }
    }
}

// A long outside text (a song tag, a path from the disk) elides and wraps in
// about n log n measured bytes; the one-by-one versions measured n squared
// (16 KB took seconds, 1 MB would take hours).
TEST_F(TextTest, LongTextsElideAndWrapInNearLinearWork) {
    Text with_font(renderer_);
    ASSERT_TRUE(with_font.load({{kDejaVu, ""}}));
    Text without_font(nullptr);
    struct Case {
        Text* text;
        std::size_t bytes;
    } cases[] = {{&with_font, 16 << 10}, {&without_font, 1 << 20}};
    for (const Case& c : cases) {
        const std::size_t n = c.bytes;
        std::string word;
        for (std::size_t i = 0; word.size() < n; ++i) word += i % 7 == 6 ? "\xC3\xA9" : "x";
        std::string words;
        while (words.size() < n) words += "abc ";
        std::string path = "/music/" + word;
        const float width = 640;

        c.text->measured_bytes = 0;
        const std::string label_cut = c.text->elide(word, 10, width, false);
        const std::string path_cut = c.text->elide(path, 10, width, false);
        EXPECT_LT(c.text->measured_bytes, 8 * n) << n;
        EXPECT_TRUE(label_cut.ends_with("...") && label_cut.size() < 200) << label_cut.size();
        EXPECT_TRUE(path_cut.starts_with("...") && path_cut.size() < 200) << path_cut.size();
        EXPECT_LE(c.text->width(label_cut, 10, false), width);
        EXPECT_LE(c.text->width(path_cut, 10, false), width);

        c.text->measured_bytes = 0;
        const std::vector<std::string> lines = c.text->wrap(word, 10, width, false);
        EXPECT_LT(c.text->measured_bytes, 40 * n) << n;
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(c.text->width(line, 10, false), width);
            joined += line;
        }
        EXPECT_EQ(joined, word);
        EXPECT_GT(lines.size(), n / 200);

        // Words that all fit on one very wide line: the line is never measured
        // again from its start.
        c.text->measured_bytes = 0;
        EXPECT_EQ(c.text->wrap(words, 10, 1e12f, false), std::vector<std::string>{words});
        EXPECT_LT(c.text->measured_bytes, 4 * n) << n;
    }
}

TEST(TextTranslation, VerbatimAndLanguage) {
    Text text(nullptr);
    std::vector<std::string> drawn;
    text.capture = &drawn;
    text.language = "FR";
    text.draw("Cancel", 0, 0, 10, {1, 1, 1, 1}, false);
    text.draw(verbatim("Cancel"), 0, 0, 10, {1, 1, 1, 1}, false);
    text.draw(verbatim(verbatim("Cancel")), 0, 0, 10, {1, 1, 1, 1}, false);
    text.draw("no entry here", 0, 0, 10, {1, 1, 1, 1}, false);
    EXPECT_EQ(drawn, (std::vector<std::string>{"Annuler", "Cancel", "Cancel", "no entry here"}));
    // width measures the text that draw draws.
    EXPECT_EQ(text.width("Cancel", 10, false), 8 * 7);
    EXPECT_EQ(text.width(verbatim("Cancel"), 10, false), 8 * 6);

    EXPECT_EQ(tr_text(text, verbatim("Cancel")), "Cancel");
    EXPECT_EQ(tr_text(text, "Cancel"), "Annuler");
    EXPECT_EQ(verbatim(verbatim("x")), "\x01\x01x");

    // With a language every wrapped line is marked, so drawing it does not
    // translate it again, and so is an elided text.
    for (const std::string& line : text.wrap("Cancel Cancel", 10, 80, false)) {
        EXPECT_TRUE(line.starts_with("\x01")) << line;
    }
    EXPECT_EQ(text.wrap("Cancel", 10, 80, false), std::vector<std::string>{"\x01"
                                                                           "Annuler"});
    EXPECT_EQ(text.elide("Cancel", 10, 80, false), verbatim("Annuler"));
    EXPECT_EQ(text.elide(verbatim("Cancel"), 10, 80, false), verbatim("Cancel"));
    EXPECT_EQ(text.wrap(verbatim(verbatim("a b")), 10, 8, false), (std::vector<std::string>{"\x01\x01"
                                                                                            "a",
                                                                                            "\x01\x01"
                                                                                            "b"}));

    text.language.clear();
    for (const std::string& line : text.wrap("Cancel Cancel", 10, 80, false)) {
        EXPECT_FALSE(line.starts_with("\x01")) << line;
    }
    EXPECT_EQ(tr_text(text, "Cancel"), "Cancel");
}

TEST(TextTranslation, UntranslatedReportedOncePerRun) {
    ASSERT_TRUE(kReportOn);
    Text text(nullptr);
    text.language = "FR";
    testing::internal::CaptureStderr();
    text.draw("zz report me", 0, 0, 10, {1, 1, 1, 1}, false);
    text.draw("zz report me", 0, 0, 10, {1, 1, 1, 1}, false);
    text.language = "GE";
    text.width("zz report me", 10, false);                            // once per run, whatever the language
    text.draw("ZZ 123", 0, 0, 10, {1, 1, 1, 1}, false);               // no lower-case letter
    text.draw("Cancel", 0, 0, 10, {1, 1, 1, 1}, false);               // translated
    text.draw(verbatim("zz a name"), 0, 0, 10, {1, 1, 1, 1}, false);  // never translated
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[untranslated FR] zz report me\n");
}

// Only what really lacks a translation is reported: an elided or wrapped
// translation is drawn without a second lookup, and of a text translated in
// part only the sentence without a translation is named.
TEST(TextTranslation, UntranslatedNamesOnlyWhatLacksATranslation) {
    ASSERT_TRUE(kReportOn);
    Text text(nullptr);
    text.language = "GE";
    std::vector<std::string> lacking;
    text.untranslated = &lacking;
    std::vector<std::string> drawn;
    text.capture = &drawn;
    testing::internal::CaptureStderr();
    text.draw(text.elide("Cancel", 10, 200, false), 0, 0, 10, {1, 1, 1, 1}, false);
    text.draw(text.elide("Choose folder...", 10, 60, false), 0, 0, 10, {1, 1, 1, 1}, false);
    for (const std::string& line : text.wrap("Stop using the chosen folder (the files stay).", 10, 120, false)) {
        text.draw(line, 0, 0, 10, {1, 1, 1, 1}, false);
    }
    text.draw("From the next song. zz this one has none.", 0, 0, 10, {1, 1, 1, 1}, false);
    EXPECT_EQ(lacking, std::vector<std::string>{"zz this one has none."});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[untranslated GE] zz this one has none.\n");
    ASSERT_GE(drawn.size(), 4u);
    EXPECT_EQ(drawn.front(), "Abbrechen");
    EXPECT_EQ(drawn.back(), "Ab dem nächsten Lied. zz this one has none.");
}


// Text blended into the frame by the Text itself must give the software
// renderer's own pixels, byte for byte (the unused byte too): on a varied
// background, at scales 1 and 2, in opaque, translucent, light (shadowed)
// and dark colours, regular (scaled from oversampled glyphs) and bold
// (leaned copies, and leaned quads where a large size has no copies), over
// each other, across the surface's edges and across a clip rectangle.
TEST(TextBlend, DrawsTheRenderersPixels) {
    constexpr int kW = 700, kH = 420;
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        SDL_Surface* surfaces[2] = {SDL_CreateSurface(kW, kH, SDL_PIXELFORMAT_XRGB8888),
                                    SDL_CreateSurface(kW, kH, SDL_PIXELFORMAT_XRGB8888)};
        std::uint64_t direct = 0;
        for (int way = 0; way < 2; ++way) {
            SDL_Surface* surface = surfaces[way];
            ASSERT_NE(surface, nullptr) << SDL_GetError();
            SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
            ASSERT_NE(renderer, nullptr) << SDL_GetError();
            // The background: every pixel different, then translucent bands.
            SDL_Texture* noise = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STATIC, kW, kH);
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kW) * kH);
            std::uint32_t seed = 12345;
            for (std::uint32_t& p : pixels) p = (seed = seed * 1664525u + 1013904223u) >> 8;
            SDL_UpdateTexture(noise, nullptr, pixels.data(), kW * 4);
            SDL_RenderTexture(renderer, noise, nullptr, nullptr);
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
            for (int band = 0; band < 6; ++band) {
                SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(40 * band), 255 - static_cast<Uint8>(40 * band), 128,
                                       static_cast<Uint8>(60 + 30 * band));
                const SDL_FRect r{0, static_cast<float>(band * kH / 6), kW, kH / 12.0f};
                SDL_RenderFillRect(renderer, &r);
            }
            SDL_SetRenderScale(renderer, scale, scale);
            Text text(renderer);
            ASSERT_TRUE(text.load({{kDejaVu, kDejaVuBold}}));
            text.set_scale(scale);
            text.direct_glyphs = way == 1;
            const SDL_FColor colours[] = {{1, 1, 1, 1},           {1, 1, 1, 0.5f},          {0.08f, 0.1f, 0.12f, 1},
                                          {0.95f, 0.55f, 0.1f, 1}, {0.3f, 0.8f, 0.9f, 0.6f}, {0.9f, 0.9f, 0.2f, 0.07f}};
            const float sizes[] = {11, 14.5f, 18, 25, 40};
            float y = -6 / scale;
            for (const float size : sizes) {
                float x = -9;
                for (const SDL_FColor& c : colours) {
                    for (const bool bold : {false, true}) {
                        const char* line = bold == (size > 20) ? "Wavy Ξ fjord ÆÖ" : "Quick wavy fjord";
                        x += text.draw(verbatim(line), x, y, size, c, bold) / 3;
                    }
                }
                y += size * 1.7f / (scale > 1 ? 2.0f : 1.0f);
            }
            // Right across the right and bottom edges, and inside a clip rectangle cutting through glyphs.
            text.draw(verbatim("Edge of the frame WW"), kW / scale - 60, kH / scale - 14, 18, colours[3], true);
            const SDL_Rect clip{static_cast<int>(80 / scale), static_cast<int>(330 / scale), static_cast<int>(400 / scale),
                                static_cast<int>(45 / scale)};
            SDL_SetRenderClipRect(renderer, &clip);
            text.draw(verbatim("Clipped lines of text"), 60 / scale, 322 / scale, 24, colours[0], false);
            text.draw(verbatim("Clipped bold text"), 60 / scale, 350 / scale, 14, colours[4], true);
            text.draw(verbatim("Clipped small text, scaled"), 250 / scale, 362 / scale, 11, colours[1], false);
            SDL_SetRenderClipRect(renderer, nullptr);
            SDL_RenderPresent(renderer);
            direct = text.direct_copies;
            SDL_DestroyTexture(noise);
            SDL_DestroyRenderer(renderer);
        }
        EXPECT_GT(direct, 500u) << "the Text's own blending was not used";
        std::size_t differing = 0, first = 0;
        const auto* a = static_cast<const std::uint32_t*>(surfaces[0]->pixels);
        const auto* b = static_cast<const std::uint32_t*>(surfaces[1]->pixels);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kW) * kH; ++i) {
            if (a[i] != b[i] && differing++ == 0) first = i;
        }
        EXPECT_EQ(differing, 0u) << "first at " << first % kW << "," << first / kW << ": " << std::hex << a[first]
                                 << " drawn as " << b[first];
        if (differing || std::getenv("Q9_TEST_PICTURES")) {  // for a person to look at, in the build tree
            const std::string at = std::to_string(static_cast<int>(scale));
            SDL_SaveBMP(surfaces[0], ("text_blend_renderers_" + at + "x.bmp").c_str());
            SDL_SaveBMP(surfaces[1], ("text_blend_own_" + at + "x.bmp").c_str());
        }
        SDL_DestroySurface(surfaces[0]);
        SDL_DestroySurface(surfaces[1]);
    }
}

}  // namespace
}  // namespace q9launcher
