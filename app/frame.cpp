#include "app/frame.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/chrome.h"
#include "app/cleanup_jobs.h"
#include "app/dialog_draw.h"
#include "app/events.h"
#include "app/file_browser_dialog.h"
#include "app/hints.h"
#include "app/main_loop.h"
#include "app/pages.h"
#include "app/refresh.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "settings/content.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/file_browser.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

// [SECTION] The page table

const std::array<PageInfo, kPageCount> kPages = {{
    {"Play", false, page_play, "Start the game, or start it in safe mode with its settings turned down."},
    {"Game Data", true, page_game,
     "Your Vantor 3 disc (NTSC-U, SLUS-58291): its image, or a folder with its contents."},
    {"Saves", false, page_saves, "The save files and the one the game uses. The game saves by itself."},
    {"Settings", true, page_settings,
     "The game's own PC settings: the same rows as SETTINGS in the game, saved to the same file."},
    {"Controllers", false, page_pads, "Connected controllers, live, and the keyboard as the game maps it."},
    {"HD Textures", false, page_hd, "A PCSX2 texture replacement folder for Vantor 3, used from the next start."},
    {"Music", false, page_music,
     "Your own music on the game's radio: the same settings as SETTINGS > AUDIO > MUSIC in the game."},
    {"Mods", false, page_mods,
     "Mods in the mods folder: which are on, and their order. Your disc and its files are never changed."},
    {"Stats", true, page_stats,
     "Each profile's stats as the game saved them, and local achievements worked out from them."},
    {"Showroom", false, page_showroom,
     "Every player car on your disc in 3D on a turntable, with the game's name for it."},
    {"Replays", false, page_replays,
     "Your recorded sessions, played back exactly as they were played (SETTINGS > GAME > MODES > RECORD "
     "REPLAYS)."},
    {"Credits", true, page_credits, "Who made this port, and the people and projects it stands on."},
}};

bool valid_page(int page) { return page >= 0 && page < kPageCount; }

float rows_footer(bool game_look) { return game_look ? 144.0f : 70.0f; }

SDL_FColor transparent(SDL_FColor c) {
    c.a = 0;
    return c;
}

// [SECTION] Background (game look)

void draw_art_grid(App& app, SDL_Texture* grid) {
    const float w = app.ui_width;
    const float h = app.ui_height;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    const SDL_FColor white{1, 1, 1, 1};
    for (float y = 0; y < h; y += 32) {
        for (float x = 0; x < w; x += 32) {
            const int base = static_cast<int>(vertices.size());
            vertices.push_back({{x, y}, white, {0, 0}});
            vertices.push_back({{x + 32, y}, white, {1, 0}});
            vertices.push_back({{x + 32, y + 32}, white, {1, 1}});
            vertices.push_back({{x, y + 32}, white, {0, 1}});
            for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(base + k);
        }
    }
    SDL_RenderGeometry(app.renderer, grid, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                       static_cast<int>(indices.size()));
}

void draw_game_background(App& app) {
    const float w = app.ui_width;
    const float h = app.ui_height;
    draw::gradient({0, 0, w, h}, draw::rgba(0x0A2048, 1), draw::rgba(0x061431, 1), draw::rgba(0x01050E, 1),
                   draw::rgba(0x020814, 1));
    if (SDL_Texture* grid = art_texture(app, "grid")) draw_art_grid(app, grid);
    draw::gradient({0.4f * w, 0, 0.6f * w, 0.7f * h}, draw::rgba(0x2C6CC8, 0), draw::rgba(0x2C6CC8, 0.18f),
                   draw::rgba(0x2C6CC8, 0), draw::rgba(0x2C6CC8, 0.02f));
    if (SDL_Texture* halo = art_texture(app, "Halo")) {
        draw_image(app, halo, {-285, -185, 1085, 1085}, {1, 1, 1, 1}, 0, 0, 1, 1);
    }
}

// [SECTION] Side bar

bool row_hovered(const App& app, const SDL_FRect& r) {
    if (!app.pointer_mode || app.modal_open) return false;
    return inside(r, app.pointer_x, app.pointer_y);
}

// Where a side bar label (with the selected row's marks) ends at the most:
// short of the row's end, or of the status dot when the row shows one.
float sidebar_label_end(const App& app, int i) {
    const float dot = app.game_look ? 244.0f : 234.0f;
    return page_dot(app, i) ? dot - 4.5f - 5 : 14 + 240 - 8;
}

void draw_plain_row(App& app, int i, const SDL_FRect& r) {
    const bool selected = i == app.page;
    if (selected) {
        draw::round_rect(r, 9, app.page_focus ? palette::panel : palette::control_hot);
        draw::round_rect({r.x + 6, r.y + (r.h - 22) / 2, 4, 22}, 2, palette::accent);
        if (!app.page_focus && !app.modal_open) {
            draw::round_rect_outline({r.x - 3, r.y - 3, r.w + 6, r.h + 6}, 12, 2, palette::accent);
        }
    } else if (row_hovered(app, r)) {
        draw::round_rect(r, 9, palette::panel);
    }
    if (app.text) {
        const FittedText label = sidebar_label(app, i, selected);
        app.text->draw(label.text, 38, r.y + (r.h - 1.32f * label.size) / 2, label.size,
                       selected ? palette::text : palette::text_dim, selected);
    }
    if (const auto dot = page_dot(app, i)) draw::disc(234, r.y + r.h / 2, 4.5f, *dot);
}

// The game look's rows react over the whole width of the list.
bool game_row_hovered(const App& app, const SDL_FRect& r) {
    return app.pointer_mode && !app.modal_open && app.pointer_x >= 14 && app.pointer_x < 254 && app.pointer_y >= r.y &&
           app.pointer_y < r.y + r.h;
}

void draw_game_row(App& app, int i, const SDL_FRect& r) {
    const bool selected = i == app.page;
    const bool hovered = game_row_hovered(app, r);
    if (app.text) {
        const FittedText label = sidebar_label(app, i, selected);
        const float s = label.size;
        SDL_FColor colour = palette::text_dim;
        if (selected) {
            colour = app.page_focus ? draw::rgba(0xDCE8F8, 1) : palette::text;
        } else if (hovered) {
            colour = palette::accent_hot;
        }
        const float lw = app.text->draw(label.text, 40, r.y + (r.h - 1.32f * s) / 2, s, colour, true);
        if (selected) {
            const SDL_FColor c = app.page_focus ? draw::alpha(palette::text, 0.55f) : palette::text;
            const float t = r.y + (r.h - 30) / 2;
            const float m = t + 15;
            const float e = 40 + lw;
            draw::rect({28, m - 1, 9, 2}, c);
            draw::rect({36, t + 3, 2, 24}, c);
            draw::rect({e + 3, t + 3, 2, 24}, c);
            draw::rect({e + 4, m - 1, 9, 2}, c);
        }
    }
    if (const auto dot = page_dot(app, i)) draw::disc(244, r.y + r.h / 2, 4.5f, *dot);
}

void draw_sidebar(App& app) {
    const float h = app.ui_height;
    if (app.game_look) {
        const SDL_FColor shade = draw::rgba(0x01040C, 0.45f);
        draw::gradient({0, 74, 308, h}, shade, transparent(shade), shade, transparent(shade));
    } else {
        draw::rect({0, 0, kSidebarRight, h}, palette::sidebar);
        draw::rect({267, 0, 1, h}, palette::divider);
        draw::round_rect({24, 30, 6, 44}, 3, palette::accent);
        if (app.text) {
            app.text->draw("VANTOR 3", 42, 26, 24, palette::text, true);
            app.text->draw("PC LAUNCHER", 43, 56, 12.5f, palette::accent, true);
        }
    }
    const auto rows = sidebar_rows(h, app.game_look);
    for (int i = 0; i < kPageCount; ++i) {
        if (app.game_look) {
            draw_game_row(app, i, rows[static_cast<size_t>(i)]);
        } else {
            draw_plain_row(app, i, rows[static_cast<size_t>(i)]);
        }
    }
    draw_footer(app, h - rows_footer(app.game_look), sidebar_list_bottom(h, app.game_look));
}

// What input finds of the side bar: its page rows, every frame, whether the
// side bar was drawn now or comes from the still layer.
void record_page_rows(App& app) {
    app.page_rows.clear();
    for (const SDL_FRect& r : sidebar_rows(app.ui_height, app.game_look)) {
        Widget row;
        row.rect = r;
        app.page_rows.push_back(std::move(row));
    }
}

// [SECTION] Header

void draw_header(App& app) {
    if (!valid_page(app.page)) return;
    const float w = app.ui_width;
    if (app.game_look) {
        draw::rect({0, 16, w, 58}, draw::rgba(0x01040C, 0.62f));
        draw::rect({0, 16, w, 2}, draw::alpha(palette::accent, 0.75f));
        draw::rect({0, 72, w, 2}, draw::alpha(palette::accent, 0.75f));
        if (app.icon_texture) {
            draw_image(app, app.icon_texture, {22, 10, 64, 64}, {1, 1, 1, 1}, 0, 0, 1, 1);
        } else if (SDL_Texture* logo = art_texture(app, "Q9Logo")) {
            draw_image(app, logo, {10, 10, 236, 59}, {1, 1, 1, 1}, 0, 0, 1, 1);
        }
        if (app.text) {
            const FittedText title = page_heading(app, app.page).title;
            app.text->draw(title.text, w - 44 - title.width, 25.2f + 1.32f * (30 - title.size) / 2, title.size,
                           draw::rgba(0xD8E6F6, 1), true);
        }
        return;
    }
    if (!app.text) return;
    const PageHeading header = page_heading(app, app.page);
    app.text->draw(header.title.text, kContentX, 22 + 1.32f * (27 - header.title.size) / 2, header.title.size,
                   palette::text, true);
    app.text->draw(header.description.text, kContentX, 58 + 1.32f * (16 - header.description.size) / 2,
                   header.description.size, palette::text_dim, false);
}

// [SECTION] The still layer
//
// The clear, the game look's background, the side bar and the header change
// only when what they show changes, yet on the software renderer they were
// most of a frame: the background's gradients and halo blend the whole
// window, and the side bar's texts are glyphs with outlines. They are drawn
// once into a texture of the window's size and each frame copies it, until
// the key of what they show changes.
//
// The texture lives in the renderer's properties: it belongs to that
// renderer, and goes (key and all) when the renderer goes, so an App that
// meets another renderer never reaches a texture of the last one.

constexpr const char* kLayerProperty = "q9launcher.still_layer";

// How one side bar row looks: what its drawing reads of the App.
struct RowLook {
    bool selected = false;
    bool focused = false;  // the page has the focus, for the selected row
    bool modal = false;    // a dialog is open, for the selected row
    bool hovered = false;
    std::optional<SDL_FColor> dot;
    bool operator==(const RowLook& o) const {
        const auto same = [](const SDL_FColor& a, const SDL_FColor& b) {
            return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
        };
        return selected == o.selected && focused == o.focused && modal == o.modal && hovered == o.hovered &&
               dot.has_value() == o.dot.has_value() && (!dot || same(*dot, *o.dot));
    }
};

// What of the layer changes as the player moves through the pages: the page
// (the header's title) and each row's look.
struct StillRows {
    int page = -1;
    std::array<RowLook, kPageCount> rows{};
    bool operator==(const StillRows&) const = default;
};

struct StillLayer {
    SDL_Texture* texture = nullptr;  // owned by the renderer
    int width = 0;
    int height = 0;
    std::string key;   // what it shows but the page and the rows; empty: nothing valid
    StillRows shown;  // the page and the rows it shows
};

// The renderer's record of type T under the property, made on first use;
// null when the renderer keeps no properties. The renderer destroys its
// textures itself: only the record goes with it.
template <typename T>
T* renderer_record(SDL_Renderer* renderer, const char* property) {
    const SDL_PropertiesID props = SDL_GetRendererProperties(renderer);
    if (!props) return nullptr;
    if (auto* record = static_cast<T*>(SDL_GetPointerProperty(props, property, nullptr))) return record;
    auto* record = new T;
    const auto forget = [](void* /*userdata*/, void* value) { delete static_cast<T*>(value); };
    if (!SDL_SetPointerPropertyWithCleanup(props, property, record, forget, nullptr)) return nullptr;
    return record;
}

StillLayer* still_layer(SDL_Renderer* renderer) { return renderer_record<StillLayer>(renderer, kLayerProperty); }

// Gives a window-sized target texture (the still layer's, the kept
// frame's) the size pw x ph, made anew when its size differs; false when it
// cannot be made. Making one costs a clear of its pixels that the kernel
// first has to find pages for: at 2560 x 1440 about 8 ms on the software
// renderer, which is why the frames that prepare a new scale make them.
bool fit_window_texture(SDL_Renderer* renderer, SDL_Texture*& texture, int& width, int& height, int pw, int ph) {
    if (texture && width == pw && height == ph) return true;
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_TARGET, pw, ph);
    width = texture ? pw : 0;
    height = texture ? ph : 0;
    if (!texture) return false;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    return true;
}

// Appends the bytes of plain values (and sized texts) to a key.
struct KeyBytes {
    std::string bytes;
    template <typename T>
    void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void add_text(std::string_view text) {
        add(text.size());
        bytes.append(text);
    }
    void add_colour(SDL_FColor c) {
        for (const float f : {c.r, c.g, c.b, c.a}) add(f);
    }
};

// Everything the clear, the background, the side bar and the header draw
// from; a frame whose key equals the layer's may copy the layer.
std::string still_key(App& app, int pw, int ph) {
    KeyBytes k;
    k.add(pw);
    k.add(ph);
    k.add(app.ui_scale);
    for (const SDL_FColor& c : palette::current()) k.add_colour(c);
    k.add(draw::round_factor());
    // The look: its pictures and fonts by identity, the logo beside the icon.
    k.add(app.game_look);
    k.add_text(app.look_key);
    for (const char* name : {"grid", "Halo", "Q9Logo"}) k.add(art_texture(app, name));
    k.add(app.icon_texture);
    k.add(app.text);
    if (app.text) {
        k.add_text(app.text->language);
        k.add_text(app.text->font_path());
        k.add(app.text->has_bold_face());
        k.add(app.text->game_regular());
        k.add(app.text->game_bold());
        k.add(app.text->game_regular_texture());
        k.add(app.text->game_bold_texture());
    }
    // The footer.
    k.add_text(app.data_dir.native());
    return k.bytes;
}

// The page and the side bar's rows: its focus, hover and the status dots.
StillRows still_rows(const App& app) {
    StillRows s;
    s.page = app.page;
    const auto rows = sidebar_rows(app.ui_height, app.game_look);
    for (int i = 0; i < kPageCount; ++i) {
        const SDL_FRect& r = rows[static_cast<size_t>(i)];
        RowLook& look = s.rows[static_cast<size_t>(i)];
        look.selected = i == app.page;
        look.focused = look.selected && app.page_focus;
        look.modal = look.selected && app.modal_open;
        look.hovered = app.game_look ? game_row_hovered(app, r) : row_hovered(app, r);
        look.dot = page_dot(app, i);
    }
    return s;
}

// The still parts, within `area` (UI units) when given: the clear ignores
// the clip, so the area is filled with the background's colour instead, the
// same pixels.
void draw_still_parts(App& app, const SDL_Rect* area = nullptr) {
    const SDL_FColor& bg = palette::background;
    SDL_SetRenderDrawColorFloat(app.renderer, bg.r, bg.g, bg.b, 1);
    if (area) {
        SDL_SetRenderClipRect(app.renderer, area);
        SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_NONE);
        SDL_RenderFillRect(app.renderer, nullptr);
        SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_BLEND);
    } else {
        SDL_RenderClear(app.renderer);
    }
    if (app.game_look) draw_game_background(app);
    draw_sidebar(app);
    draw_header(app);
}

// Draws the still parts into the layer when its key changed, then copies
// the layer to the window; false (nothing drawn) when there is no layer to
// draw into, and the caller draws the parts itself.
bool copy_still_layer(App& app, int pw, int ph) {
    // A test that captures the drawn texts must see every one of them.
    if (app.text && app.text->capture) return false;
    StillLayer* layer = still_layer(app.renderer);
    if (!layer) return false;
    if (layer->width != pw || layer->height != ph) layer->key.clear();
    if (!fit_window_texture(app.renderer, layer->texture, layer->width, layer->height, pw, ph)) return false;
    std::string key = still_key(app, pw, ph);
    const StillRows rows = still_rows(app);
    if (key != layer->key || !(rows == layer->shown)) {
        // Another page, focus, hover or dot redraws only the rows that
        // changed and the header: at 2560 x 1440 the whole layer costs a
        // page's entry or a dialog's first frame a few milliseconds.
        std::vector<SDL_Rect> areas;
        if (key == layer->key) {
            const auto places = sidebar_rows(app.ui_height, app.game_look);
            for (size_t i = 0; i < places.size(); ++i) {
                if (rows.rows[i] == layer->shown.rows[i]) continue;
                // A row's outline, marks and label reach a few units past it.
                const SDL_FRect& r = places[i];
                const float pad = std::max(8.0f, (30 - r.h) / 2 + 4);
                const int top = static_cast<int>(std::floor(r.y - pad));
                areas.push_back({0, top, static_cast<int>(kSidebarRight) + 2,
                                 static_cast<int>(std::ceil(r.y + r.h + pad)) - top});
            }
            if (rows.page != layer->shown.page) {
                areas.push_back({0, 0, static_cast<int>(std::ceil(app.ui_width)), static_cast<int>(kPageTop)});
            }
        }
        layer->key.clear();
        SDL_Texture* const was = SDL_GetRenderTarget(app.renderer);  // the kept frame's, under a text field
        if (!SDL_SetRenderTarget(app.renderer, layer->texture)) return false;
        // Scale and clip belong to each target.
        SDL_SetRenderScale(app.renderer, app.ui_scale, app.ui_scale);
        SDL_SetRenderClipRect(app.renderer, nullptr);
        SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_BLEND);
        if (areas.empty()) draw_still_parts(app);
        for (const SDL_Rect& area : areas) draw_still_parts(app, &area);
        SDL_SetRenderTarget(app.renderer, was);
        SDL_SetRenderClipRect(app.renderer, nullptr);
        layer->key = std::move(key);
        layer->shown = rows;
    }
    // Pixel for pixel: a copy at the window's own size is a plain blit.
    SDL_SetRenderScale(app.renderer, 1, 1);
    SDL_RenderTexture(app.renderer, layer->texture, nullptr, nullptr);
    SDL_SetRenderScale(app.renderer, app.ui_scale, app.ui_scale);
    return true;
}

// [SECTION] The kept frame under a blinking caret
//
// A text field's caret changes twice a second while nothing else does; a
// whole frame for each blink cost more than 1 % of a core on the software
// renderer. While a dialog whose field's caret blinks is open, each frame
// but the dialog, drawn last, is drawn into a texture of the window's size,
// then copied to the window before the dialog; a blink copies that texture
// and draws the dialog again: the same steps over the same pixels as a whole
// frame. The texture lives in the renderer's properties, as the still layer
// does.

constexpr const char* kKeptProperty = "q9launcher.kept_frame";

struct KeptFrame {
    SDL_Texture* texture = nullptr;  // owned by the renderer
    int width = 0;
    int height = 0;
    bool valid = false;  // holds the last frame drawn
};

KeptFrame* kept_frame(SDL_Renderer* renderer) { return renderer_record<KeptFrame>(renderer, kKeptProperty); }

bool caret_blinks(const App& app) { return app.modal_open && app.modal.text_field && !app.modal.osk_shown; }

// Points the renderer at the kept frame's texture for the frame about to be
// drawn (all of it but the dialog), when a blinking field is open; the kept
// frame, or null when the frame goes to the window as always.
KeptFrame* keep_frame(App& app, int pw, int ph) {
    KeptFrame* kept = kept_frame(app.renderer);
    if (!kept) return nullptr;
    kept->valid = false;
    if (!caret_blinks(app) || (app.text && app.text->capture)) return nullptr;
    if (!fit_window_texture(app.renderer, kept->texture, kept->width, kept->height, pw, ph)) return nullptr;
    if (!SDL_SetRenderTarget(app.renderer, kept->texture)) return nullptr;
    SDL_SetRenderScale(app.renderer, app.ui_scale, app.ui_scale);
    SDL_SetRenderClipRect(app.renderer, nullptr);
    SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_BLEND);
    return kept;
}

// Copies the kept frame to the window, pixel for pixel.
void copy_kept(App& app, const KeptFrame& kept) {
    SDL_SetRenderTarget(app.renderer, nullptr);
    SDL_SetRenderClipRect(app.renderer, nullptr);
    SDL_SetRenderScale(app.renderer, 1, 1);
    SDL_RenderTexture(app.renderer, kept.texture, nullptr, nullptr);
    SDL_SetRenderScale(app.renderer, app.ui_scale, app.ui_scale);
}

// [SECTION] Page, scrolling and the widget swap

void draw_scroll_marks(App& app, const ScrollMarks& marks) {
    const float w = app.ui_width;
    const float b = page_bottom(app);
    if (marks.thumb) {
        draw::round_rect(marks.thumb_rect, 2, app.game_look ? palette::accent : palette::control_hot);
    }
    const SDL_FColor bg = palette::background;
    if (marks.top_fade)
        draw::gradient({kPageLeft, kPageTop, w - kPageLeft, 18}, bg, bg, transparent(bg), transparent(bg));
    if (marks.bottom_fade)
        draw::gradient({kPageLeft, b - 18, w - kPageLeft, 18}, transparent(bg), transparent(bg), bg, bg);
}

// The part of the page area that the own file list's opaque panel leaves
// to be seen, when the panel covers the area from its top to its bottom and
// from its left edge: what the page drew under the panel would only be
// covered. The two pixels inside the panel's edge stay, which its faded
// edge blends over.
SDL_Rect clip_beside(SDL_Rect clip, const SDL_FRect& panel) {
    if (panel.x > static_cast<float>(clip.x) || panel.y > static_cast<float>(clip.y) ||
        panel.y + panel.h < static_cast<float>(clip.y + clip.h)) {
        return clip;
    }
    const int left = std::max(static_cast<int>(std::floor(panel.x + panel.w)) - 2, clip.x);
    clip.w = std::max(clip.x + clip.w - left, 0);
    clip.x = left;
    return clip;
}

void draw_page(App& app, PageFunction page) {
    const float w = app.ui_width;
    const float h = app.ui_height;
    // The scroll functions see the window as if it ended above the status
    // strip: the page's area, its bottom and its fades all end there.
    const float view_h = h - status_strip(app);
    SDL_Rect clip{static_cast<int>(kPageLeft), static_cast<int>(kPageTop), static_cast<int>(w - kPageLeft),
                  static_cast<int>(view_h - 188)};
    if (app.browser_open) clip = clip_beside(clip, browser_panel(w, h));
    SDL_SetRenderClipRect(app.renderer, &clip);
    const bool valid = valid_page(app.page);
    const float offset = valid ? app.page_scroll[static_cast<size_t>(app.page)] : 0.0f;
    const float y0 = 100 - offset;
    app.page_height = y0;
    std::vector<Widget> list;
    list.reserve(app.widgets.size());  // a long page registers as many again
    Ui ui{&app, &list};
    if (valid && page) page(app, ui, kContentX, y0, w - 340);
    SDL_SetRenderClipRect(app.renderer, nullptr);

    const float content = app.page_height - y0 + 20;
    if (valid) {
        const bool follow =
            app.keep_focus_visible && app.page_focus && app.focus >= 0 && static_cast<size_t>(app.focus) < list.size();
        const SDL_FRect r = follow ? list[static_cast<size_t>(app.focus)].rect : SDL_FRect{};
        app.page_content[static_cast<size_t>(app.page)] = content;
        float& scroll = app.page_scroll[static_cast<size_t>(app.page)];
        scroll = next_scroll(scroll, content, view_h, follow, r.y, r.h);
        // Following the focus, or a page that became shorter, moves what this
        // frame drew: the next frame shows it at once, without waiting for an
        // event. (Input scrolls are clamped when they are made.)
        if (scroll != offset) want_frame_at(app, 0);
        draw_scroll_marks(app, scroll_marks(content, scroll, w, view_h, app.game_look));
    }
    // The previous frame's widgets (and their callbacks) go; the new ones
    // are what input acts on until the next frame.
    app.widgets = std::move(list);
    app.focus = clamp_focus(app.focus, app.widgets.size());
}

// [SECTION] Status line

// The start-up clean-up's line, above the bottom band while it runs: the
// window is open and usable meanwhile, and this says why a move or an update
// install waits.
void draw_cleanup_status(App& app) {
    const std::string line = cleanup_status(app);
    if (line.empty() || !app.text) return;
    // Within the strip the page leaves it (right of the side bar, whose
    // footer lies at that height in the game look), and within the window.
    const float x = kContentX;
    const std::string shown = app.text->elide_end(line, 13.5f, app.ui_width - x - 36, false);
    const float w = app.text->width(shown, 13.5f, false);
    const float y = page_bottom(app) + 6;
    draw::round_rect({x - 12, y, w + 24, 28}, 8, palette::panel);
    app.text->draw(shown, x, y + 6, 13.5f, palette::text_dim, false);
}

// [SECTION] Starting overlay

void draw_starting_overlay(App& app) {
    const bool pending = app.auto_start_at > 0;
    if (!app.child && !pending) return;
    const float w = app.ui_width;
    const float h = app.ui_height;
    SDL_FColor cover = palette::background;
    cover.a = pending || (app.child && app.auto_started) ? 1.0f : 0.8f;
    draw::rect({0, 0, w, h}, cover);
    if (app.text) {
        const float tw = app.text->width("Starting Vantor 3...", 26, true);
        app.text->draw("Starting Vantor 3...", w / 2 - tw / 2, h / 2 - 30, 26, palette::text, true);
        if (pending) {
            const char* hold = "Hold Shift, or Back / Select on a controller, to open the launcher instead.";
            const float hw = app.text->width(hold, 16, false);
            app.text->draw(hold, w / 2 - hw / 2, h / 2 + 48, 16, palette::text_dim, false);
        }
    }
    // The block crosses the track once every 1.2 s.
    const float t = static_cast<float>(std::fmod(ui_seconds(app), 1.2) / 1.2);
    draw::round_rect({w / 2 - 120, h / 2 + 20, 240, 6}, 3, palette::control_hot);
    draw::round_rect({w / 2 - 120 + 180 * t, h / 2 + 20, 60, 6}, 3, palette::accent);
}

// Makes the first of the window-sized textures (the still layer's, then
// the kept frame's) that is not of the window's size yet; false when each
// is. The kept frame is made too, though no dialog with a blinking caret
// may open: made there, it would cost the dialog's first frame as much
// again.
bool fit_a_window_texture(App& app, int pw, int ph) {
    if (StillLayer* layer = still_layer(app.renderer); layer && (layer->width != pw || layer->height != ph)) {
        layer->key.clear();
        fit_window_texture(app.renderer, layer->texture, layer->width, layer->height, pw, ph);
        return true;
    }
    if (KeptFrame* kept = kept_frame(app.renderer); kept && (kept->width != pw || kept->height != ph)) {
        kept->valid = false;
        fit_window_texture(app.renderer, kept->texture, kept->width, kept->height, pw, ph);
        return true;
    }
    return false;
}

// While start-up or a new scale prepares: the background and a line that
// says so, and either a window-sized texture made or the glyphs baked ahead
// so far taken, a few milliseconds' worth a frame. The next frame is asked
// for in a 60th of a second.
void draw_preparing(App& app, int pw, int ph, bool resized) {
    // One atlas's textures take up to a few milliseconds.
    constexpr double kTakeBudgetMs = 3;
    // The first frame at a new size has the window's new surface to find
    // pages for: it makes nor takes anything else.
    const bool made = resized || fit_a_window_texture(app, pw, ph);
    if (app.text && !made) app.text->take_baked(kTakeBudgetMs);
    const SDL_FColor& bg = palette::background;
    SDL_SetRenderDrawColorFloat(app.renderer, bg.r, bg.g, bg.b, 1);
    SDL_RenderClear(app.renderer);
    // The line once its glyphs are made: the frame does not wait for them.
    if (app.text && app.text->ready(16, false)) {
        const char* line = "Loading...";
        const float w = app.text->width(line, 16, false);
        app.text->draw(line, (app.ui_width - w) / 2, app.ui_height / 2 - 10, 16, palette::text_dim, false);
    }
    want_frame_at(app, ui_seconds(app) + 1.0 / 60);
}

}  // namespace

// [SECTION] Public

const PageInfo& page_info(int page) { return kPages[valid_page(page) ? static_cast<size_t>(page) : 0]; }

std::optional<SDL_FColor> page_dot(const App& app, int page) {
    switch (page) {
        case 0:
            if (app.run_state_present && app.run_state.running) return palette::warning;
            break;
        case 1:
            if (!app.game_check.ok || !app.game_check.program_problem.empty()) return palette::danger;
            break;
        // As the page's own status line says it: a folder that is gone is a
        // problem, a folder without images or songs is worth a look.
        case 5:
            if (app.settings.hd_pack_dir.empty() || folder_counting(app, true)) break;
            if (!app.hd_check.is_folder) return palette::danger;
            if (app.hd_check.count == 0) return palette::warning;
            break;
        case 6:
            if (app.settings.music_folder.empty() || folder_counting(app, false)) break;
            if (!app.music_check.is_folder) return palette::danger;
            if (app.music_check.total == 0) return palette::warning;
            break;
        default: break;
    }
    return std::nullopt;
}

float frame_scale(float pixel_width, float pixel_height) {
    return std::clamp(std::min(pixel_height / 720.0f, pixel_width / 1280.0f), 0.5f, 4.0f);
}

FittedText sidebar_label(App& app, int page, bool selected) {
    const PageInfo& info = kPages[static_cast<size_t>(std::clamp(page, 0, kPageCount - 1))];
    const float end = sidebar_label_end(app, page);
    if (app.game_look) {
        const std::string upper = verbatim(ui_upper(tr_text(*app.text, info.name)));
        const float marks = selected ? kSelectedMarks : 0.0f;
        return fit_text(*app.text, upper, selected ? 24.0f : 20.0f, end - 40 - marks, true, 12);
    }
    return fit_text(*app.text, info.name, 17, end - 38, selected, 12);
}

PageHeading page_heading(App& app, int page) {
    const PageInfo& info = kPages[static_cast<size_t>(std::clamp(page, 0, kPageCount - 1))];
    const float cw = app.ui_width - 340;
    if (app.game_look) {
        // Right-aligned at W - 44, clear of the icon (22..86) on its left.
        const std::string upper = verbatim(ui_upper(tr_text(*app.text, info.name)));
        return {fit_text(*app.text, upper, 30, app.ui_width - 44 - 100, true, 16), {}};
    }
    return {fit_text(*app.text, info.name, 27, cw, true, 16), fit_text(*app.text, info.description, 16, cw, false, 12.5f)};
}

float sidebar_pitch(float ui_height, bool game_look) {
    return std::clamp((ui_height - rows_footer(game_look) - 44 - 10 - 104 - 32) / 12, 34.0f, 50.0f);
}

std::array<SDL_FRect, kPageCount> sidebar_rows(float ui_height, bool game_look) {
    const float p = sidebar_pitch(ui_height, game_look);
    std::array<SDL_FRect, kPageCount> rows{};
    float y = 104;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (kPages[i].gap) y += 8;
        rows[i] = {14, y, 240, p - 4};
        y += p;
    }
    return rows;
}

float sidebar_list_bottom(float ui_height, bool game_look) {
    const auto rows = sidebar_rows(ui_height, game_look);
    return rows.back().y + sidebar_pitch(ui_height, game_look);
}

float status_strip(const App& app) { return app.cleanup_job ? kStatusStrip : 0.0f; }

float page_bottom(const App& app) { return app.ui_height - kPageBottomGap - status_strip(app); }

void clamp_page_scroll(App& app) {
    if (!valid_page(app.page)) return;
    const float content = app.page_content[static_cast<size_t>(app.page)];
    if (content <= 0) return;
    float& scroll = app.page_scroll[static_cast<size_t>(app.page)];
    scroll = next_scroll(scroll, content, app.ui_height - status_strip(app), false, 0, 0);
}

float next_scroll(float offset, float content, float ui_height, bool follow, float wy, float wh) {
    const float area = ui_height - 188;
    const float bottom = ui_height - kPageBottomGap;
    if (follow) {
        if (wy < 98) {
            offset -= 98 - wy;
        } else if (wy + wh > bottom - 8) {
            offset += wy + wh - (bottom - 8);
        }
    }
    return std::clamp(offset, 0.0f, std::max(content - area, 0.0f));
}

ScrollMarks scroll_marks(float content, float offset, float ui_width, float ui_height, bool game_look) {
    ScrollMarks marks;
    const float area = ui_height - 188;
    if (content <= area) return marks;
    const float th = std::max(area * area / content, 40.0f);
    const float y = kPageTop + (area - th) * offset / std::max(content - area, 1.0f);
    marks.thumb = true;
    marks.thumb_rect = {ui_width - 10, y, 4, th};
    marks.top_fade = !game_look && offset > 1;
    marks.bottom_fade = offset < content - area - 1;
    return marks;
}

int clamp_focus(int focus, size_t count) {
    if (focus >= 0 && static_cast<size_t>(focus) < count) return focus;
    if (focus < 0) return focus;
    return static_cast<int>(std::max<size_t>(count, 1) - 1);
}

void forget_still_layer(SDL_Renderer* renderer) {
    if (!renderer) return;
    if (auto* layer = static_cast<StillLayer*>(
            SDL_GetPointerProperty(SDL_GetRendererProperties(renderer), kLayerProperty, nullptr))) {
        layer->key.clear();
    }
}

void prefer_native_window_pixels() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string_view(driver) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

bool window_textures_fit(SDL_Renderer* renderer, int pw, int ph) {
    const StillLayer* layer = renderer ? still_layer(renderer) : nullptr;
    const KeptFrame* kept = renderer ? kept_frame(renderer) : nullptr;
    return layer && kept && layer->texture && kept->texture && layer->width == pw && layer->height == ph &&
           kept->width == pw && kept->height == ph;
}

bool preparing(const App& app) {
    return (app.text && app.text->baking_ahead()) || start_up_checks_running(app);
}

void bake_text_ahead(App& app) {
    if (!app.text || !app.renderer) return;
    int pw = 0, ph = 0;
    SDL_GetCurrentRenderOutputSize(app.renderer, &pw, &ph);
    app.text->set_scale(frame_scale(static_cast<float>(pw), static_cast<float>(ph)));
    // Regular 16 first: the preparing screen's own.
    app.text->bake_ahead({{16, false},   {13.5f, false}, {12.5f, false}, {17, false},  {11, false},   {16, true},
                          {13.5f, true}, {12.5f, true},  {17, true},    {18, true},   {19, true},    {22, true},
                          {24, true},    {26, true},     {27, true},    {28, true},   {30, true},    {21, true},
                          {11, true}});
}

void bake_text_ahead_when_rescaled(App& app) {
    if (!app.text || !app.renderer || app.check_run) return;
    int pw = 0, ph = 0;
    SDL_GetCurrentRenderOutputSize(app.renderer, &pw, &ph);
    const float scale = frame_scale(static_cast<float>(pw), static_cast<float>(ph));
    // As Text::set_scale: a change this small keeps the atlases.
    if (std::fabs(scale - app.ui_scale) < 0.001f) return;
    bake_text_ahead(app);
}

void draw_frame(App& app) {
    draw_frame_with(app, valid_page(app.page) ? kPages[static_cast<size_t>(app.page)].draw : nullptr);
}

void draw_frame_with(App& app, PageFunction page) {
    if (!app.renderer) return;
    if (app.text) {
        // Re-decided every frame: a LANGUAGE change or an import shows at once.
        q9settings::Env env;
        env.languages = app.languages;
        app.text->language = q9settings::ui_language(app.settings, env);
    }
    int pw = 0, ph = 0;
    SDL_GetCurrentRenderOutputSize(app.renderer, &pw, &ph);
    const bool resized = std::lround(app.ui_width * app.ui_scale) != pw || std::lround(app.ui_height * app.ui_scale) != ph;
    const float scale = frame_scale(static_cast<float>(pw), static_cast<float>(ph));
    app.ui_scale = scale;
    app.ui_width = static_cast<float>(pw) / scale;
    app.ui_height = static_cast<float>(ph) / scale;
    SDL_SetRenderScale(app.renderer, scale, scale);
    if (app.text) app.text->set_scale(scale);
    draw::set_renderer(app.renderer, 1 / scale);
    SDL_SetRenderClipRect(app.renderer, nullptr);
    SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_BLEND);

    if (preparing(app)) {
        if (KeptFrame* stale = kept_frame(app.renderer)) stale->valid = false;
        draw_preparing(app, pw, ph, resized);
        return;
    }
    KeptFrame* kept = keep_frame(app, pw, ph);
    if (!copy_still_layer(app, pw, ph)) draw_still_parts(app);
    record_page_rows(app);
    // What the open dialog's opaque panel will cover is left out.
    const std::optional<SDL_FRect> cover = dialog_cover(app);
    draw::set_hidden(cover ? &*cover : nullptr);
    draw_page(app, page);
    draw_bottom_band(app);
    draw::set_hidden(nullptr);
    draw_cleanup_status(app);
    draw_starting_overlay(app);
    if (app.browser_open) draw_file_browser(app);
    if (kept) {
        copy_kept(app, *kept);
        kept->valid = true;
    }
    if (app.modal_open) draw_dialog(app);
}

bool draw_blink(App& app) {
    if (!app.renderer || !caret_blinks(app)) return false;
    KeptFrame* kept = kept_frame(app.renderer);
    int pw = 0, ph = 0;
    SDL_GetCurrentRenderOutputSize(app.renderer, &pw, &ph);
    if (!kept || !kept->valid || kept->width != pw || kept->height != ph) return false;
    copy_kept(app, *kept);
    SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_BLEND);
    draw_dialog(app);
    return true;
}

}  // namespace q9launcher
