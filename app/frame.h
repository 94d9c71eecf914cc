// The frame: what the main loop draws each iteration before presenting. In
// order: the UI language and scale, the background (and the game look's
// pictures), the side bar with the twelve pages and the footer, the header,
// the current page clipped to the page area, scrolling, the swap of the
// widget list, the bottom band, the starting overlay, the own file list and
// the open dialog. Everything is in logical pixels of a 1280 x 720 design.
//
// The pure parts (page table, scale, side-bar rows, scrolling) are tested
// without a window. Main thread only.
#pragma once

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>

#include <array>
#include <cstddef>
#include <optional>

#include "app/chrome.h"

namespace q9launcher {

struct App;
struct Ui;

// Draws one frame into the App's renderer (not presented). What does not
// change between frames (the clear, the game look's background, the side
// bar, the header) is drawn once into a texture of the window's size and
// copied, until what it shows changes.
void draw_frame(App& app);

// Start-up's preparation: the glyphs of the pages' text sizes baked ahead
// (bake_text_ahead) and start-up's folder checks (app/refresh.h). While it
// runs draw_frame shows only that the launcher is preparing, and takes the
// glyphs baked so far, a few milliseconds' worth a frame, or makes one of
// the textures of the window's size (see window_textures_fit).
bool preparing(const App& app);
// Whether the renderer's textures of the window's size, the still layer's
// and the one kept under a blinking caret, are of pw x ph. Made at a new
// size, one costs a frame's share (about 8 ms at 2560 x 1440 on the
// software renderer): the frames that prepare make them, so that neither
// the first page frame nor a dialog's first frame does.
bool window_textures_fit(SDL_Renderer* renderer, int pw, int ph);
// Bakes ahead, on the Text's own thread, the glyphs of every text size the
// pages and dialogs draw, at the UI scale of the renderer's output now.
void bake_text_ahead(App& app);
// The same after the window's size changed, when the UI scale changes with
// it: every atlas is made again at the new scale, which takes longer than a
// frame, so the window shows that it is preparing meanwhile (not in a
// self-check run, which draws its pages at once).
void bake_text_ahead_when_rescaled(App& app);

// What a caret's blink changes alone: the frame drawn last but its dialog
// (kept while a dialog whose field's caret blinks is open) with the dialog
// drawn anew over it. False, with nothing drawn, when no such frame is
// kept: draw_frame then.
bool draw_blink(App& app);

// Drops what the still layer shows, so that the next frame draws it anew:
// for a renderer whose target textures lost their pixels (SDL's render
// targets or device reset events).
void forget_still_layer(SDL_Renderer* renderer);

// Before the software renderer is made for a window: on X11 its frames go to
// the window through the X server's shared memory, not through an OpenGL
// texture (SDL's default), which without a GPU driver costs more than most
// frames do to draw (about 8.5 ms of processor time at 1280 x 720 on Mesa's
// llvmpipe). Nothing on other video drivers, or when the environment sets
// SDL_FRAMEBUFFER_ACCELERATION. SDL decides once, at the first window surface.
void prefer_native_window_pixels();

// ---- The pages ----

inline constexpr int kPageCount = 12;

using PageFunction = void (*)(App& app, Ui& ui, float x, float y, float w);

struct PageInfo {
    const char* name;  // English; translated when drawn
    bool gap;          // the side bar's row is 8 px further down
    PageFunction draw;
    const char* description;  // the header's line, and the help line on the page list
};
// The page of that index (0..11); an index outside gives Play's entry.
const PageInfo& page_info(int page);

// draw_frame with `page` drawing the current page in place of the table's
// function (null: no page); what the tests and the benchmark draw with.
void draw_frame_with(App& app, PageFunction page);

// The status dot of a page in the side bar, when it has one.
std::optional<SDL_FColor> page_dot(const App& app, int page);

// ---- Pure parts ----

// min(h / 720, w / 1280) clamped to 0.5 .. 4, from the output's pixels.
float frame_scale(float pixel_width, float pixel_height);

// The side bar's row pitch: clamp((H - footer - 190) / 12, 34, 50), with the
// footer 70 in the plain look and 144 in the game look.
float sidebar_pitch(float ui_height, bool game_look);
// The twelve page rows (14, y, 240, pitch - 4) from y = 104, with the gaps.
std::array<SDL_FRect, kPageCount> sidebar_rows(float ui_height, bool game_look);
// The y a thirteenth row would have had: where the page list ends.
float sidebar_list_bottom(float ui_height, bool game_look);

// The side bar's label of a page as the frame draws it: in the plain look
// the name at 17 px from x = 38, in the game look upper-cased at 24 px
// (selected) or 20 px from x = 40, followed by the selected row's marks;
// fitted (fit_text) to end short of the row's end (254) by 8 px, or of the
// status dot's place when the row shows a dot.
FittedText sidebar_label(App& app, int page, bool selected);
// The game look's marks right of the selected label reach this far beyond it.
inline constexpr float kSelectedMarks = 13;
// The header's title and description (empty in the game look) as drawn:
// the plain look's within the content width W - 340 (title 27 px bold,
// description 16 px down to 12.5 px), the game look's title at 30 px
// between the icon and W - 44.
struct PageHeading {
    FittedText title;
    FittedText description;
};
PageHeading page_heading(App& app, int page);

// The page area: (269, 90, W - 269, H - 188), its bottom B = H - 98.
inline constexpr float kPageTop = 90;
inline constexpr float kPageLeft = 269;
inline constexpr float kContentX = 304;
// The side bar's right edge: it covers x 0 .. 268.
inline constexpr float kSidebarRight = 268;
// The page area ends this far above the window's bottom, at B = H - 98.
inline constexpr float kPageBottomGap = 98;
// Clicks reach the page between y 84 and H - 92 (the header's and the
// bottom band's edges).
inline constexpr float kClickTop = 84;
inline constexpr float kClickBottomGap = 92;
// One notch of the mouse wheel scrolls the page by 48 px.
inline constexpr float kWheelNotch = 48;
// While a job's status line shows (the start-up clean-up's), the page area
// ends this much higher: the line has the strip between the page and the
// bottom band to itself, and never lies over the page's text.
inline constexpr float kStatusStrip = 36;

// The height of that strip in this frame: kStatusStrip while the line
// shows, else 0.
float status_strip(const App& app);
// The page area's bottom in this frame: B = H - 98, less the status strip.
float page_bottom(const App& app);
// Clamps the current page's scroll to what its content, as last drawn, can
// scroll (nothing before the page was first drawn). The wheel and a move
// past the last widget clamp what they scroll to before the next frame, so
// that frame is never drawn past the page's end or top, and a click meets
// the widgets where they are drawn.
void clamp_page_scroll(App& app);

// The scroll offset after the frame: moved so that a focused widget (top wy,
// height wh) is in view when following the focus, then clamped to
// 0 .. max(content - A, 0).
float next_scroll(float offset, float content, float ui_height, bool follow, float wy, float wh);
// What the frame draws for scrolling.
struct ScrollMarks {
    bool thumb = false;
    SDL_FRect thumb_rect{};
    bool top_fade = false;  // the plain look only
    bool bottom_fade = false;
};
ScrollMarks scroll_marks(float content, float offset, float ui_width, float ui_height, bool game_look);

// The focused index after the widget swap: max(count, 1) - 1 when it is not
// below the new count.
int clamp_focus(int focus, size_t count);

}  // namespace q9launcher
