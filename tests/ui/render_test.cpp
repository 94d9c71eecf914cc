// Draws shapes and text into a real window with SDL's software renderer,
// reads the pixels back and checks them. Needs a display (the test command
// starts Xvfb). Leaves ui_drawing.png in the working folder for a person to
// look at.
#include "ui/draw.h"
#include "ui/text.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace q9launcher {
namespace {

// Plain int, so that differences may go below zero and the values print as numbers; 8-bit types
// would print as characters.
struct Rgba {
    int r, g, b, a;
};

// A minimal PNG writer (8-bit RGBA, no filtering) for the picture to look at.
bool write_png(const char* path, int w, int h, const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> raw;
    // Each row takes one filter byte and four bytes a pixel: a 360 by 220 picture needs 220 * 1441
    // = 317020 bytes.
    raw.reserve(static_cast<std::size_t>(h) * (1 + 4 * static_cast<std::size_t>(w)));
    for (int y = 0; y < h; ++y) {
        // PNG wants a filter type in front of each row; 0 means the row is stored as it is.
        raw.push_back(0);
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y) * w * 4;
        raw.insert(raw.end(), row, row + w * 4);
    }
    // The bound is the worst case that compress2 needs as room. The call then overwrites
    // packed_size with the real length, and the buffer is cut to it.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
    packed.resize(packed_size);

    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    // PNG stores its numbers with the high byte first: a width of 360 becomes 00 00 01 68.
    const auto be32 = [](std::uint32_t v, std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>(v >> 24);
        p[1] = static_cast<std::uint8_t>(v >> 16);
        p[2] = static_cast<std::uint8_t>(v >> 8);
        p[3] = static_cast<std::uint8_t>(v);
    };
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        // A chunk is length, type, data and checksum. The length counts the data alone, while the
        // checksum covers type and data: for the 13 bytes of IHDR the buffer has 25 bytes, the
        // length says 13 and the checksum runs over 17.
        std::vector<std::uint8_t> buf(8 + data.size() + 4);
        be32(static_cast<std::uint32_t>(data.size()), buf.data());
        std::copy(type, type + 4, buf.begin() + 4);
        std::copy(data.begin(), data.end(), buf.begin() + 8);
        const uLong crc = crc32(0, buf.data() + 4, static_cast<uInt>(4 + data.size()));
        be32(static_cast<std::uint32_t>(crc), buf.data() + 8 + data.size());
        std::fwrite(buf.data(), 1, buf.size(), f);
    };
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(kSignature, 1, 8, f);
    // The last three bytes stay 0: deflate compression, the standard filter method and no
    // interlacing.
    std::vector<std::uint8_t> ihdr(13, 0);
    be32(static_cast<std::uint32_t>(w), ihdr.data());
    be32(static_cast<std::uint32_t>(h), ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // RGBA
    chunk("IHDR", ihdr);
    chunk("IDAT", packed);
    chunk("IEND", {});
    // Closing writes out what is still buffered, so a write error can show up only here.
    return std::fclose(f) == 0;
}

// The window size, which read_back() and at() also use to find a pixel. The probe positions in the
// tests are plain numbers, so a smaller window would put some of them outside the picture.
constexpr int kW = 360;
constexpr int kH = 220;

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            // A skip here leaves out the test body, but TearDown() still runs, which is why it
            // checks both pointers.
            GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        }
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("q9 ui drawing test", kW, kH, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        // The software renderer keeps the graphics card and its driver out of the pixel values.
        renderer_ = SDL_CreateRenderer(window_, "software");
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        // The drawing functions let go of the renderer before it is destroyed, so they do not keep
        // a dangling pointer. The renderer then goes before the window it draws to.
        draw::set_renderer(nullptr, 1);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    // Reads the frame back as RGBA bytes.
    std::vector<std::uint8_t> read_back() {
        SDL_Surface* shot = SDL_RenderReadPixels(renderer_, nullptr);
        EXPECT_NE(shot, nullptr) << SDL_GetError();
        if (!shot) return {};
        // RGBA32 means the bytes lie in memory as R, G, B, A on either byte order, which at()
        // relies on.
        SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
        SDL_DestroySurface(shot);
        EXPECT_NE(rgba, nullptr) << SDL_GetError();
        if (!rgba) return {};
        EXPECT_EQ(rgba->w, kW);
        EXPECT_EQ(rgba->h, kH);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
        // Copied row by row because the surface's pitch may be larger than the 1440 bytes of a
        // row, while the result has no gaps.
        for (int y = 0; y < kH; ++y) {
            const auto* row =
                static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch;
            std::copy(row, row + kW * 4, out.begin() + static_cast<std::ptrdiff_t>(y) * kW * 4);
        }
        SDL_DestroySurface(rgba);
        return out;
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

Rgba at(const std::vector<std::uint8_t>& px, int x, int y) {
    // Needs x below 360 and y below 220, as nothing is checked here. Pixel (40, 25) starts at (25
    // * 360 + 40) * 4 = 36160.
    const std::size_t i = (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// Whether a pixel shows the colour, within a rounding tolerance.
::testing::AssertionResult shows(const std::vector<std::uint8_t>& px, int x, int y, SDL_FColor c) {
    const Rgba p = at(px, x, y);
    const int want[3] = {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
                         static_cast<int>(std::lround(c.b * 255))};
    // A channel of 0.5 is wanted as 128, so 125 to 131 pass. Alpha is not compared.
    if (std::abs(p.r - want[0]) <= 3 && std::abs(p.g - want[1]) <= 3 && std::abs(p.b - want[2]) <= 3) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << p.r << "," << p.g << "," << p.b
                                         << ", want " << want[0] << "," << want[1] << "," << want[2];
}

// The number of pixels in a box clearly brighter than the background.
int bright_pixels(const std::vector<std::uint8_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    // The box is cut to the picture, so callers may pass one that reaches past its edge; x1 and y1
    // themselves are not counted.
    for (int y = std::max(y0, 0); y < std::min(y1, kH); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, kW); ++x) {
            const Rgba p = at(px, x, y);
            // Bright means a channel sum above 240: (80, 80, 80) does not count, (81, 80, 80)
            // does.
            if (p.r + p.g + p.b > 3 * 80) ++n;
        }
    }
    return n;
}

TEST_F(RenderTest, ShapesAndTextReachThePixels) {
    draw::set_renderer(renderer_, 1.0f);
    const SDL_FColor bg = palette::background;
    SDL_SetRenderDrawColorFloat(renderer_, bg.r, bg.g, bg.b, 1);
    SDL_RenderClear(renderer_);

    // The shapes stand apart from each other, so each probe further down sees one shape or the
    // bare background.
    draw::rect({10, 10, 60, 30}, palette::accent);
    draw::round_rect({80, 10, 80, 40}, 8, palette::good);
    draw::disc(200, 30, 20, palette::danger);
    draw::ring(260, 30, 20, 3, palette::warning);
    draw::round_rect_outline({300, 10, 50, 40}, 8, 2, palette::text_dim);
    draw::chevron(20, 75, 16, 1, 3, palette::text);
    draw::chevron(45, 75, 16, 2, 3, palette::text);
    draw::check(75, 75, 20, 3, palette::good);
    draw::cross(105, 75, 20, 3, palette::danger);
    draw::triangle(135, 75, 24, palette::accent);
    draw::square(165, 75, 24, palette::accent);
    draw::line(190, 65, 250, 85, 2, palette::text);
    draw::gradient({260, 60, 90, 30}, draw::rgba(0, 1), draw::rgba(0xFFFFFF, 1), draw::rgba(0, 1),
                   draw::rgba(0xFFFFFF, 1));

    Text text(renderer_);
    ASSERT_TRUE(text.load());
    const float title_w = text.draw("Vantor 3 Launcher", 10, 100, 24, palette::text, true);
    // Accented Latin, curly quotes, an ellipsis, Greek and Cyrillic, written as UTF-8 bytes so
    // that the encoding of the source does not matter.
    const float body_w = text.draw("\xC3\xA9lan \xE2\x80\x98quoted\xE2\x80\x99 \xE2\x80\xA6 \xCE\xA9 \xD0\x96", 10, 140,
                                   16, palette::text_dim, false);
    Text plain(renderer_);  // no fonts: the debug font draws
    const float debug_w = plain.draw("DEBUG FONT", 10, 175, 20, palette::text, false);
    // Ten characters of SDL's 8-pixel debug font, doubled for size 20, make 160.
    EXPECT_EQ(debug_w, 2 * 8 * 10);

    const std::vector<std::uint8_t> px = read_back();
    ASSERT_FALSE(px.empty());
    if (!write_png("ui_drawing.png", kW, kH, px)) ADD_FAILURE() << "cannot write ui_drawing.png";

    EXPECT_TRUE(shows(px, 40, 25, palette::accent));
    EXPECT_TRUE(shows(px, 5, 5, bg));
    EXPECT_TRUE(shows(px, 120, 30, palette::good));
    // The arc's centre is (88, 18), and the corner lies about 11.3 from it, beyond the radius of
    // 8.
    EXPECT_TRUE(shows(px, 80, 10, bg)) << "the corner is rounded off";
    EXPECT_TRUE(shows(px, 83, 30, palette::good)) << "the straight side is filled to its edge";
    EXPECT_TRUE(shows(px, 200, 30, palette::danger));
    EXPECT_TRUE(shows(px, 200, 45, palette::danger));
    // 16 right and 16 down from the centre is a distance of about 22.6, past the radius of 20,
    // though the point is inside the disc's bounding box.
    EXPECT_TRUE(shows(px, 216, 46, bg)) << "outside the disc";
    EXPECT_TRUE(shows(px, 260, 30, bg)) << "the ring is hollow";
    // The ring covers distances 17 to 20 from x = 260: 278 is 18 away and on it, 281 is 21 away
    // and past it.
    EXPECT_TRUE(shows(px, 278, 30, palette::warning));
    EXPECT_TRUE(shows(px, 281, 30, bg)) << "the ring ends at its radius";
    EXPECT_TRUE(shows(px, 325, 30, bg)) << "the outline is hollow";
    EXPECT_LT(at(px, 262, 75).r, at(px, 347, 75).r) << "the gradient runs dark to light";

    // Text lands inside its line box and nowhere to the right of its width.
    const int title_box = static_cast<int>(1.32f * 24);
    EXPECT_GT(bright_pixels(px, 10, 100, 10 + static_cast<int>(title_w), 100 + title_box), 300);
    // Six pixels of slack for soft glyph edges. The check needs these rows to stay empty to the
    // right of the title, so no shape may be put there.
    EXPECT_EQ(bright_pixels(px, 10 + static_cast<int>(title_w) + 6, 100, kW, 100 + title_box), 0);
    EXPECT_GT(bright_pixels(px, 10, 140, 10 + static_cast<int>(body_w), 140 + 21), 100);
    EXPECT_GT(bright_pixels(px, 10, 175, 10 + static_cast<int>(debug_w), 175 + 26), 100);
}

// A fill that an opaque rounded panel covers next leaves out what the panel
// hides, pixel for pixel as the whole fill: over a patterned picture, at
// UI scales 1 and 2 and round factors 1 and 0.5, for panels inside the
// fill, reaching past it and too small to leave anything out.
TEST_F(RenderTest, AFillBesideAPanelGivesTheWholeFillsPixels) {
    struct Case {
        // The panel is given in units before scaling: at scale 2, {20.25, 10.5, 130, 85} covers
        // 260 by 170 pixels from (40.5, 21). The fractions put edges between pixels, where a seam
        // would show first.
        float scale, round;
        SDL_FRect panel;
    } cases[] = {
        {1, 1, {40.3f, 20.6f, 260, 170}},  {2, 1, {20.25f, 10.5f, 130, 85}}, {1, 0.5f, {10, 10, 340, 200}},
        {1, 1, {-20, 30, 200, 300}},       {1, 1, {100, 80, 30, 20}},        {2, 0.5f, {0, 0, 180, 110}},
    };
    // Translucent on purpose: a pixel filled twice or left out gets another colour, whereas an
    // opaque fill would hide an overlap.
    const SDL_FColor dim = draw::alpha(palette::background, 0.72f);
    for (const Case& c : cases) {
        const auto picture = [&](bool beside) {
            SDL_SetRenderScale(renderer_, c.scale, c.scale);
            // The second argument is the size of one output pixel in drawing units, 0.5 at scale
            // 2.
            draw::set_renderer(renderer_, 1 / c.scale);
            draw::set_round(c.round);
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
            for (int i = 0; i < 12; ++i) {
                draw::round_rect({float(i * 31 % 300), float(i * 17 % 180), 60, 40}, 9, i % 2 ? palette::accent
                                                                                        : palette::good);
            }
            // Divided by the scale so that the fill covers the whole window: 180 by 110 units at
            // scale 2.
            const SDL_FRect all{0, 0, kW / c.scale, kH / c.scale};
            if (beside) {
                draw::rect_beside(all, dim, c.panel, 16);
            } else {
                draw::rect(all, dim);
            }
            // Drawn in both runs with the same panel and radius as rect_beside() was given; it has
            // to cover exactly what that call left out.
            draw::round_rect(c.panel, 16, palette::control);
            std::vector<std::uint8_t> px = read_back();
            SDL_SetRenderScale(renderer_, 1, 1);
            return px;
        };
        const std::vector<std::uint8_t> whole = picture(false);
        const std::vector<std::uint8_t> beside = picture(true);
        ASSERT_EQ(whole.size(), beside.size());
        size_t differ = 0;
        // Counts differing bytes, not pixels, so one wrong pixel can add up to four.
        for (size_t i = 0; i < whole.size(); ++i) differ += whole[i] != beside[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << "scale " << c.scale << ", round " << c.round << ", panel at " << c.panel.x;
        if (&c == &cases[0] && !write_png("ui_fill_beside.png", kW, kH, beside)) ADD_FAILURE() << "no picture";
    }
    // The round factor stays set between calls and the last case leaves it at 0.5, so it is put
    // back for the tests that follow.
    draw::set_round(1);
}

// Shapes, texts and fills wholly inside the hidden rectangle are left out,
// which an opaque panel drawn over them hides anyway: the same pixels.
TEST_F(RenderTest, WhatAPanelStillToComeHidesIsLeftOut) {
    Text text(renderer_);
    ASSERT_TRUE(text.load());
    const SDL_FRect panel{60, 40, 240, 140};
    // The panel drawn in by its radius of 16 on each side: 60 + 16 = 76, 40 + 16 = 56, 240 - 32 =
    // 208 and 140 - 32 = 108.
    const SDL_FRect inside{76, 56, 208, 108};  // short of the panel's rounded corners
    const auto picture = [&](bool hide) {
        draw::set_renderer(renderer_, 1);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        draw::set_hidden(hide ? &inside : nullptr);
        for (int i = 0; i < 8; ++i) {
            // The steps spread the groups inside, across and outside the rectangle: i = 2 starts
            // at (86, 58) and its box ends at (136, 88), wholly inside, while i = 1 starts at (43,
            // 29) and crosses the edge, so it still has to be drawn.
            const float x = float(i * 43 % 320), y = float(i * 29 % 190);
            draw::round_rect({x, y, 50, 30}, 8, i % 2 ? palette::accent : palette::good);
            draw::disc(x + 20, y + 10, 9, palette::danger);
            draw::rect({x + 5, y + 5, 12, 12}, draw::alpha(palette::text, 0.5f));
            text.draw("Hidden?", x, y + 12, 16, palette::text, i % 2 == 0);
        }
        // The hidden rectangle stays in force until it is cleared, so it is taken away before the
        // panel and before the next picture.
        draw::set_hidden(nullptr);
        draw::round_rect(panel, 16, palette::control);
        return read_back();
    };
    const std::vector<std::uint8_t> all = picture(false);
    EXPECT_EQ(picture(true), all);
    // This box lies within the hidden rectangle used above, so it would be reported as hidden if
    // that were still set.
    EXPECT_TRUE(draw::hidden({80, 60, 10, 10}) == false) << "nothing is hidden once it is put back";
}

}  // namespace
}  // namespace q9launcher
