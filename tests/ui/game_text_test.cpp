// Text in the game's own bitmap fonts: which texts a font can show, and the
// quads game_text lays out, drawn by SDL's software renderer into a surface
// (no window needed) and read back.
#include "ui/game_art.h"
#include "ui/text.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>

namespace q9launcher {
namespace {

// A font whose picture is 16 x 16 opaque white texels, with 'A' the top-left
// quarter (a 0.5 x 0.5 cell) and a last glyph '?' that draws nothing.
GameFont block_font() {
    GameFont font;
    font.cell_scale_x = 32;
    font.cell_scale_y = 32;
    font.glyphs = {{0, 0, 0.5f, 0.5f, 0, 0, 0.75f, u'A'},
                   {0.5f, 0, 0.5f, 0.5f, 0.1f, 0, 0.75f, u'\u00E9'},
                   {-1, 0, 0, 0, 0, 0, 0.5f, u'?'}};
    font.image.width = 16;
    font.image.height = 16;
    font.image.area_width = 16;
    font.image.area_height = 16;
    font.image.rgba.assign(16 * 16 * 4, 255);
    return font;
}

TEST(GameText, UsableOnlyWhenEveryCharacterHasAGlyph) {
    const GameFont font = block_font();
    EXPECT_TRUE(Text::game_usable(&font, "AA\xC3\xA9"));
    EXPECT_TRUE(Text::game_usable(&font, ""));
    EXPECT_FALSE(Text::game_usable(&font, "AB"));
    EXPECT_TRUE(Text::game_usable(&font, "\xF0\x9F\x98\x80")) << "becomes '?', which this font has";
    GameFont no_question = font;
    no_question.glyphs.pop_back();
    EXPECT_FALSE(Text::game_usable(&no_question, "\xF0\x9F\x98\x80"));
    EXPECT_FALSE(Text::game_usable(nullptr, ""));
    EXPECT_FALSE(Text::game_usable(nullptr, "A"));
}

TEST(GameText, MeasuresWithoutDrawing) {
    Text text(nullptr);
    const GameFont font = block_font();
    // size 25: cell height 32, one line is 0.5 cell units, so the scale is 2 and
    // a cell unit is 64 pixels. "AA": 0.75 advance + 0.5 wide = 80.
    EXPECT_FLOAT_EQ(text.game_text(font, nullptr, "AA", 0, 0, 25, {1, 1, 1, 1}, false, false), 80);
    EXPECT_FLOAT_EQ(text.game_text(font, nullptr, "AA", 0, 0, 25, {1, 1, 1, 1}, true, true), 1.15f * 80);
    EXPECT_EQ(text.game_text(font, nullptr, "", 0, 0, 25, {1, 1, 1, 1}, false, false), 0);
    EXPECT_EQ(text.game_text(GameFont{}, nullptr, "AA", 0, 0, 25, {1, 1, 1, 1}, false, false), 0);
}

class GameTextDraw : public ::testing::Test {
protected:
    static constexpr int kW = 200;
    static constexpr int kH = 60;
    void SetUp() override {
        surface_ = SDL_CreateSurface(kW, kH, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
        font_ = block_font();
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 16, 16);
        ASSERT_NE(texture_, nullptr) << SDL_GetError();
        ASSERT_TRUE(SDL_UpdateTexture(texture_, nullptr, font_.image.rgba.data(), 16 * 4)) << SDL_GetError();
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    void TearDown() override {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_DestroySurface(surface_);
    }
    // The pixel's red, green and blue.
    std::array<int, 3> at(int x, int y) {
        SDL_RenderPresent(renderer_);
        const auto* p = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch + x * 4;
        return {p[0], p[1], p[2]};
    }
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    GameFont font_;
};

TEST_F(GameTextDraw, LaysGlyphsOutFromTheFirstLeftEdge) {
    Text text(renderer_);
    const SDL_FColor red{1, 0, 0, 1};  // dark enough: no outline
    // Line box top 10: the 32-high cell starts at 10.5. 'A' spans x 20..52,
    // the pen moves 48, the second 'A' spans 68..100.
    EXPECT_FLOAT_EQ(text.game_text(font_, texture_, "AA", 20, 10, 25, red, false, false), 80);
    using Rgb = std::array<int, 3>;
    EXPECT_EQ(at(21, 20), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(50, 41), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(60, 20), (Rgb{0, 0, 0})) << "between the glyphs";
    EXPECT_EQ(at(70, 20), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(18, 20), (Rgb{0, 0, 0})) << "no outline around a dark colour";
    EXPECT_EQ(at(104, 20), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(30, 46), (Rgb{0, 0, 0})) << "below the cell";
}

TEST_F(GameTextDraw, LightTextGetsADarkOutline) {
    Text text(renderer_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 255, 255);
    SDL_RenderClear(renderer_);
    // Size 36 at scale 1: outline offset 2. The first glyph's offset 0.1 cell
    // units moves the pen back so its left edge is at x = 20.
    const float w = text.game_text(font_, texture_, "\xC3\xA9", 20, 5, 36, {1, 1, 1, 1}, false, false);
    EXPECT_GT(w, 0);
    using Rgb = std::array<int, 3>;
    EXPECT_EQ(at(25, 25), (Rgb{255, 255, 255}));
    const Rgb outline = at(19, 25);
    EXPECT_LT(outline[2], 60) << "the outline darkens the blue background left of the glyph";
    EXPECT_EQ(at(15, 25), (Rgb{0, 0, 255})) << "the outline is 2 pixels wide, no more";
}

TEST_F(GameTextDraw, NothingDrawnWithoutATexture) {
    Text text(renderer_);
    EXPECT_FLOAT_EQ(text.game_text(font_, nullptr, "A", 20, 10, 25, {1, 1, 1, 1}, false, false), 32);
    EXPECT_FLOAT_EQ(text.game_text(font_, texture_, "A", 20, 10, 25, {1, 1, 1, 1}, false, true), 32);
    using Rgb = std::array<int, 3>;
    EXPECT_EQ(at(30, 20), (Rgb{0, 0, 0}));
}

TEST_F(GameTextDraw, BoldLeansAboutTheCellBottom) {
    Text text(renderer_);
    const SDL_FColor red{1, 0, 0, 1};
    // Bold: 1.15 times as wide; the top edge moves right by 0.25 x 32 = 8 at
    // the top of the cell, the bottom edge stays. 'A' is 36.8 wide: 20..56.8
    // at the bottom, 28..64.8 at the top.
    EXPECT_FLOAT_EQ(text.game_text(font_, texture_, "A", 20, 10, 25, red, true, false), 1.15f * 32);
    using Rgb = std::array<int, 3>;
    EXPECT_EQ(at(22, 41), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(22, 12), (Rgb{0, 0, 0})) << "the top leans right";
    EXPECT_EQ(at(62, 12), (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace q9launcher
