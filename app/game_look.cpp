/*
 * Switches the launcher between its plain look and one made from the game's own pictures and
 * fonts. load_game_look compares a key of the game folder and active mods with the last one tried,
 * loads the art, goes back to the plain look, and only then builds textures, hands the fonts to
 * the Text and sets palette and rounding. All state lives in the App: the decoded art, the
 * textures made from it, the key and the flag. The Text holds pointers into that art, so
 * plain_look, which undoes everything, detaches them before it frees anything.
 */
#include "app/game_look.h"

#include <SDL3/SDL_render.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/app.h"
#include "app/hints.h"
#include "core/paths.h"
#include "ui/text.h"

namespace q9launcher {

// Index:
//   [SECTION] pictures and palette
//   [SECTION] textures
//   [SECTION] switching the look

namespace {

// The look's logo is measured around its pixels more than this opaque, with
// this much room on each side.
constexpr int kLogoMargin = 3;
constexpr int kLogoThreshold = 8;

// Dividing the byte count, rather than multiplying width by height, keeps huge dimensions from
// overflowing; the width test must come first because it guards the division. Surplus bytes are
// accepted.
bool usable(const ArtImage& image) {
    return image.width >= 1 && image.height >= 1 &&
           image.rgba.size() / 4 / static_cast<std::size_t>(image.width) >= static_cast<std::size_t>(image.height);
}

// Every pixel takes the colour, its alpha multiplied by `factor` (at most 255).
void tint(std::vector<std::uint8_t>& rgba, std::uint8_t r, std::uint8_t g, std::uint8_t b, float factor) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        // The cap comes before the cast, since a float above 255 does not fit the byte: at factor
        // 1.7 an alpha of 100 becomes 170, and 200 gives 340, stored as 255.
        rgba[i + 3] = static_cast<std::uint8_t>(std::min(static_cast<float>(rgba[i + 3]) * factor, 255.0f));
    }
}

}  // namespace

// [SECTION] pictures and palette

palette::Colours game_look_palette() {
    // The values are positional: their order must match the members of palette::Colours.
    return {
        draw::rgba(0x040A17, 1),     draw::rgba(0x020713, 0.55f), draw::rgba(0x0E1C3A, 0.82f),
        draw::rgba(0x18305E, 0.88f), draw::rgba(0x21437F, 0.92f), draw::rgba(0x4674BA, 0.55f),
        draw::rgba(0xECF4FF, 1),     draw::rgba(0xAAC9F4, 1),     draw::rgba(0x7088B0, 1),
        draw::rgba(0x5CB6FF, 1),     draw::rgba(0x9AD4FF, 1),     draw::rgba(0x58D49A, 1),
        draw::rgba(0xF4C24E, 1),     draw::rgba(0xFF6A5E, 1),     draw::rgba(0x04101F, 1),
        draw::rgba(0x68A0E2, 0.75f),
    };
}

void recolour_art(std::string_view name, std::vector<std::uint8_t>& rgba) {
    // The halo glows in the launcher's blue; the grid is only a faint pattern.
    if (name == "Halo") tint(rgba, 0x6F, 0xA8, 0xFF, 1.7f);
    if (name == "grid") tint(rgba, 0x5C, 0x8F, 0xD8, 0.11f);
}

// Enlarges four times by bilinear filtering and sharpens the alpha. The area size is carried over
// unscaled. An unusable picture gives an empty one, which make_textures then skips.
ArtImage enlarge_font_picture(const ArtImage& image) {
    ArtImage out;
    if (!usable(image)) return out;
    const int w = image.width;
    const int h = image.height;
    out.width = 4 * w;
    out.height = 4 * h;
    out.area_width = image.area_width;
    out.area_height = image.area_height;
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    // Coordinates outside the picture repeat its edge pixel, so the filter may ask for x0 = -1 or
    // x0 + 1 = w.
    const auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return static_cast<double>(
            image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 +
                       static_cast<std::size_t>(c)]);
    };
    std::size_t o = 0;
    for (int Y = 0; Y < out.height; ++Y) {
        // Maps pixel centres to pixel centres: Y = 0 gives -0.375, so y0 is -1 and fy 0.625. A
        // plain cast would round towards zero and make fy negative; hence the floor.
        const double sy = (Y + 0.5) * 0.25 - 0.5;
        const int y0 = static_cast<int>(std::floor(sy));
        const double fy = sy - y0;
        for (int X = 0; X < out.width; ++X) {
            const double sx = (X + 0.5) * 0.25 - 0.5;
            const int x0 = static_cast<int>(std::floor(sx));
            const double fx = sx - x0;
            for (int c = 0; c < 4; ++c) {
                const double v = (1 - fx) * (1 - fy) * at(x0, y0, c) + fx * (1 - fy) * at(x0 + 1, y0, c) +
                                 (1 - fx) * fy * at(x0, y0 + 1, c) + fx * fy * at(x0 + 1, y0 + 1, c);
                double byte = 0;
                if (c < 3) {
                    byte = std::clamp(v + 0.5, 0.0, 255.0);
                } else {
                    // The glyphs' soft edges, four times as steep: crisp at the larger size.
                    const double t = (v / 255 - 0.325) * 4;
                    // An interpolated alpha of 82 or less becomes 0, 147 or more becomes 255, and
                    // 100 lands near 69.
                    byte = t < 0 ? 0 : std::min(t, 1.0) * 255 + 0.5;
                }
                out.rgba[o++] = static_cast<std::uint8_t>(byte);
            }
        }
    }
    return out;
}

// [SECTION] textures

namespace {

// A linear-scaled, blended texture of RGBA bytes; null when SDL cannot make it.
SDL_Texture* make_texture(SDL_Renderer* renderer, const ArtImage& image) {
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
    if (!texture) return nullptr;
    if (!SDL_UpdateTexture(texture, nullptr, image.rgba.data(), 4 * image.width)) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    return texture;
}

// Only the first character counts, so "10" asks for the plain look too; unset or empty does not.
bool plain_asked() {
    const char* value = std::getenv("Q9LAUNCHER_PLAIN");
    return value && value[0] == '1';
}

void measure_logo(App& app) {
    const ArtImage* logo = app.game_art.image("titlescreen_logo");
    if (!logo || logo->width < 1 || logo->height < 1) return;
    const auto [x0, y0, x1, y1] = visible_box(*logo, kLogoMargin, kLogoThreshold);
    const float w = static_cast<float>(logo->width);
    const float h = static_cast<float>(logo->height);
    // Kept as fractions of the picture's size, so the box holds at whatever size the logo is
    // drawn.
    app.logo_box = {static_cast<float>(x0) / w, static_cast<float>(y0) / h, static_cast<float>(x1) / w,
                    static_cast<float>(y1) / h};
    app.logo_aspect = static_cast<float>(x1 - x0) / static_cast<float>(std::max(y1 - y0, 1));
}

void make_textures(App& app) {
    for (const auto& [name, image] : app.game_art.images) {
        // Recolours a copy, so the App's decoded art keeps its own colours.
        ArtImage copy = image;
        recolour_art(name, copy.rgba);
        if (!usable(copy)) continue;
        // A picture whose texture fails gets no entry in the map, whereas a font's slot is left
        // null.
        if (SDL_Texture* texture = make_texture(app.renderer, copy)) app.art_textures[name] = texture;
    }
    for (int i = 0; i < kGameFontCount; ++i) {
        const ArtImage large = enlarge_font_picture(app.game_art.fonts[i].image);
        if (usable(large)) app.font_textures[static_cast<std::size_t>(i)] = make_texture(app.renderer, large);
    }
}

}  // namespace

// [SECTION] switching the look

std::string game_look_key(const App& app) {
    // Gives the folder, then "|id version" for each active mod in order, so a changed version or a
    // reordering also counts as a new look.
    std::string key = utf8_of(app.game_dir);
    for (const q9mod::ActiveMod& mod : app.overlay.active) key += "|" + mod.id + " " + mod.version;
    return key;
}

// Harmless to repeat, as freed textures are forgotten too. It must run while the renderer still
// exists, because SDL frees a renderer's textures along with it.
void plain_look(App& app) {
    // The Text points at the fonts and their textures: detach it first.
    if (app.text) app.text->set_game_fonts(nullptr, nullptr, nullptr, nullptr);
    for (auto& [name, texture] : app.art_textures) SDL_DestroyTexture(texture);
    app.art_textures.clear();
    for (SDL_Texture*& texture : app.font_textures) {
        if (texture) SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    app.game_art = GameArt{};
    palette::set(palette::plain());
    draw::set_round(1);
    app.game_look = false;
}

void load_game_look(App& app) {
    const std::string key = game_look_key(app);
    if (!app.renderer || !app.game_check.ok || key == app.look_key) return;
    if (plain_asked()) return;
    // Stored before the loading, so art that fails to load is not tried again until the folder or
    // the mods change.
    app.look_key = key;

    const q9mod::Overlay* overlay = app.overlay.active.empty() ? nullptr : &app.overlay;
    GameArt art = load_game_art(app.game_dir, overlay);
    // Whether or not this load works, the look of other game data goes: a
    // failed load must not leave the earlier game's look while it says the
    // plain one is in force.
    plain_look(app);
    if (!art.fonts_ok) {
        std::fprintf(stderr, "q9launcher: the game's look is not available (%s): the plain one\n", art.error.c_str());
        return;
    }
    // The art must be in its final place before the Text is given the addresses of its fonts.
    app.game_art = std::move(art);
    measure_logo(app);
    make_textures(app);
    if (app.text) {
        app.text->set_game_fonts(&app.game_art.fonts[kGameFontRegular], app.font_textures[kGameFontRegular],
                                 &app.game_art.fonts[kGameFontBold], app.font_textures[kGameFontBold]);
    }
    palette::set(game_look_palette());
    draw::set_round(kGameLookRound);
    app.game_look = true;
    std::printf("q9launcher: the game's look from %s (%zu textures, %zu + %zu + %zu glyphs)\n", key.c_str(),
                app.art_textures.size(), app.game_art.fonts[0].glyphs.size(), app.game_art.fonts[1].glyphs.size(),
                app.game_art.fonts[2].glyphs.size());
    // Without the flush the line could sit in the buffer when the output goes to a pipe or a file.
    std::fflush(stdout);
}

void destroy_game_look(App& app) {
    plain_look(app);
    destroy_glyph_cache(app);
}

}  // namespace q9launcher
