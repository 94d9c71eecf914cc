/*
 * Fits, places and clips what is drawn around the pages, and looks up pictures by name.
 * draw_footer lets footer_line_count pick a layout, then sends each translated sentence through
 * fit_text, which measures, shrinks and finally cuts it. draw_image passes its rectangle through
 * clip_image, which trims the texture coordinates along with the edges, and draws what is left as
 * two triangles.
 */
#include "app/chrome.h"

#include <algorithm>
#include <string>

#include "app/app.h"
#include "core/paths.h"
#include "core/version.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

FittedText fit_text(Text& text, std::string_view label, float size, float room, bool bold, float smallest) {
    FittedText fitted{verbatim(tr_text(text, label)), size, 0};
    fitted.width = text.width(fitted.text, size, bold);
    if (fitted.width <= room) return fitted;
    // Glyph widths do not scale exactly with the size (hinting, rounding):
    // a few steps down from the proportional size.
    fitted.size = std::max(smallest, size * room / fitted.width);
    // The first pass measures the proportional size itself, later ones go down by 0.25. With size
    // 12.5, room 228 and a measured width of 240 it tries 11.875, then 11.625, and stops at the
    // first width that fits or at `smallest`.
    for (int step = 0; step < 8; ++step) {
        fitted.width = text.width(fitted.text, fitted.size, bold);
        if (fitted.width <= room || fitted.size <= smallest) break;
        fitted.size = std::max(smallest, fitted.size - 0.25f);
    }
    if (fitted.width > room) {
        fitted.text = text.elide_end(fitted.text, fitted.size, room, bold);
        fitted.width = text.width(fitted.text, fitted.size, bold);
    }
    return fitted;
}

// The thresholds keep the page list clear of the topmost line, which draw_footer puts at y - 44
// for four lines and at y for two. With y = 700, a list ending at 654 gets four lines, one ending
// at 655 to 694 gets two, and a longer one gets the credit alone.
int footer_line_count(float y, float list_bottom) {
    if (list_bottom <= y - 46) return 4;
    if (list_bottom <= y - 6) return 2;
    return 1;
}

void draw_footer(App& app, float y, float list_bottom) {
    if (!app.text) return;
    Text& text = *app.text;
    constexpr float kSize = 12.5f;
    constexpr float kX = 22;
    const char* credit = "Native PC port by kelvor";
    constexpr float kRoom = 228;  // up to the side bar's edge, with a margin
    const auto version_line = [&] { return text.elide("Version " + q9port::version(), kSize, kRoom, false); };
    // A sentence keeps every word: where a language's words are longer than
    // the room, it is drawn smaller (down to 10 px, then cut at its end),
    // centred on its line.
    const auto sentence = [&](const char* english, float line_y, SDL_FColor colour) {
        const FittedText fitted = fit_text(text, english, kSize, kRoom, false, 10);
        // A sentence shrunk to 10 moves down by 1.32 * 2.5 / 2 = 1.65; at the full size the shift
        // is 0.
        text.draw(fitted.text, kX, line_y + 1.32f * (kSize - fitted.size) / 2, fitted.size, colour, false);
    };
    switch (footer_line_count(y, list_bottom)) {
        case 4:
            sentence(credit, y - 44, palette::text_dim);
            text.draw(version_line(), kX, y - 22, kSize, palette::text_faint, false);
            sentence("Settings, saves and logs in", y, palette::text_faint);
            // A path is never translated, and loses its beginning when too long.
            text.draw(text.elide(verbatim(utf8_of(app.data_dir)), kSize, kRoom, false), kX, y + 20, kSize,
                      palette::text_faint, false);
            break;
        case 2:
            sentence(credit, y, palette::text_dim);
            text.draw(version_line(), kX, y + 20, kSize, palette::text_faint, false);
            break;
        // The lone credit sits at y + 20, where the other layouts have their last line, so the
        // footer's bottom stays put.
        default: sentence(credit, y + 20, palette::text_dim); break;
    }
}

std::optional<ImageQuad> clip_image(SDL_FRect r, float u0, float v0, float u1, float v1, float ui_width,
                                    float ui_height) {
    // Must come before the divisions by r.w and r.h below.
    if (r.w <= 0 || r.h <= 0) return std::nullopt;
    const float du = (u1 - u0) / r.w;
    const float dv = (v1 - v0) / r.h;
    float left = r.x, top = r.y, right = r.x + r.w, bottom = r.y + r.h;
    // Each cut edge takes its share of the texture with it, so the picture is cropped and not
    // squeezed. For x = -10, w = 100 and u from 0 to 1, du is 0.01, u0 becomes 0.1 and left
    // becomes 0. The rates come from the whole rectangle, so cutting one side does not disturb the
    // other.
    if (left < 0) {
        u0 -= left * du;
        left = 0;
    }
    if (right > ui_width) {
        u1 -= du * (right - ui_width);
        right = ui_width;
    }
    if (top < 0) {
        v0 -= top * dv;
        top = 0;
    }
    if (bottom > ui_height) {
        v1 -= dv * (bottom - ui_height);
        bottom = ui_height;
    }
    // A rectangle wholly outside ends up with its edges crossed: x = -50, w = 20 gives left 0 and
    // right -30.
    if (right - left <= 0 || bottom - top <= 0) return std::nullopt;
    return ImageQuad{{left, top, right - left, bottom - top}, u0, v0, u1, v1};
}

void draw_image(App& app, SDL_Texture* texture, SDL_FRect rect, SDL_FColor tint, float u_left, float v_top,
                float u_right, float v_bottom) {
    if (!app.renderer) return;
    const auto quad = clip_image(rect, u_left, v_top, u_right, v_bottom, app.ui_width, app.ui_height);
    if (!quad) return;
    const SDL_FRect& q = quad->rect;
    if (draw::hidden(q)) return;
    const SDL_Vertex v[4] = {
        {{q.x, q.y}, tint, {quad->u_left, quad->v_top}},
        {{q.x + q.w, q.y}, tint, {quad->u_right, quad->v_top}},
        {{q.x + q.w, q.y + q.h}, tint, {quad->u_right, quad->v_bottom}},
        {{q.x, q.y + q.h}, tint, {quad->u_left, quad->v_bottom}},
    };
    // Both triangles share the diagonal from the top left corner to the bottom right one.
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(app.renderer, texture, v, 4, kIndices, 6);
}

SDL_Texture* art_texture(App& app, const char* name) {
    const auto it = app.art_textures.find(name);
    return it == app.art_textures.end() ? nullptr : it->second;
}

}  // namespace q9launcher
