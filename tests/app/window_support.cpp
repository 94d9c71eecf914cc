/*
 * Gives a test a real SDL window with a software renderer and an App wired to both, then lets it
 * check what was drawn. A successful open comes first, since the other window methods use the
 * renderer and text it makes. Pixels and strings are checked by separate routes: read_back copies
 * the frame into a buffer that rgb, near and save_png read until the next read_back, while capture
 * attaches a list to the text object that the drew functions search. The free functions build on
 * such lists to check translations, and to compare the work of one frame for a short and a long
 * page.
 */
#include "window_support.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "app/events.h"
#include "app/frame.h"
#include "app/game_look.h"
#include "asset/png.h"
#include "ui/draw.h"

namespace q9test {

// Only the presence of a variable counts: one that is set but empty still gives true, and open
// then reports the SDL failure instead.
bool have_display() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

// Also runs after an open that stopped halfway, so the window, the renderer and SDL itself are
// each released only if they were made.
AppWindow::~AppWindow() {
    // The game's look, when a test loaded one, with the glyph textures; the
    // plain palette is back for the next test.
    q9launcher::destroy_game_look(app);
    // The text object was built on the renderer, so it goes before the renderer does; app.text
    // only borrowed it and is cleared with it.
    text.reset();
    app.text = nullptr;
    q9launcher::draw::set_renderer(nullptr, 1);
    if (app.renderer) SDL_DestroyRenderer(app.renderer);
    if (app.window) SDL_DestroyWindow(app.window);
    if (sdl_) SDL_Quit();
}

// On failure this returns false with the reason in why, if given, and leaves what it already made
// in the members for the destructor to release.
bool AppWindow::open(int w, int h, std::string* why) {
    // Reads SDL_GetError itself, so it has to be called before any other SDL call can replace the
    // message.
    const auto fail = [&](const std::string& what) {
        if (why) *why = what + ": " + SDL_GetError();
        return false;
    };
    if (!have_display()) {
        if (why) *why = "no display: run under Xvfb (tools/test.sh starts one)";
        return false;
    }
    // As the launcher does at start-up: controllers are read whether or not
    // the window is in front. Tests share one display and run side by side,
    // so another test's window may hold the input focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) return fail("SDL_Init");
    // Set as soon as SDL_Init succeeds, so that SDL is shut down even when the window or renderer
    // cannot be made.
    sdl_ = true;
    app.window = SDL_CreateWindow("q9 frame test", w, h, 0);
    if (!app.window) return fail("SDL_CreateWindow");
    // As the self-check's launcher makes it: frames go to the window without
    // an OpenGL texture in between.
    q9launcher::prefer_native_window_pixels();
    app.renderer = SDL_CreateRenderer(app.window, "software");
    if (!app.renderer) return fail("SDL_CreateRenderer");
    text = std::make_unique<q9launcher::Text>(app.renderer);
    q9launcher::load_fonts(*text);
    app.text = text.get();
    app.data_dir = data.path() / "data";
    app.page_focus = true;
    return true;
}

// Waits until the window system has handled the request, then compares the real output size: a
// window manager may grant another size, and that gives false.
bool AppWindow::resize(int w, int h) {
    if (!SDL_SetWindowSize(app.window, w, h)) return false;
    SDL_SyncWindow(app.window);
    int pw = 0, ph = 0;
    SDL_GetCurrentRenderOutputSize(app.renderer, &pw, &ph);
    return pw == w && ph == h;
}

// If reading or converting fails, the buffer stays empty with size 0 x 0, so later pixel checks
// fail instead of seeing the previous frame.
void AppWindow::read_back() {
    // Read in physical pixels, whatever scale the frame left set.
    float sx = 1, sy = 1;
    SDL_GetRenderScale(app.renderer, &sx, &sy);
    SDL_SetRenderScale(app.renderer, 1, 1);
    SDL_Surface* shot = SDL_RenderReadPixels(app.renderer, nullptr);
    SDL_SetRenderScale(app.renderer, sx, sy);
    pixels_.clear();
    width_ = height_ = 0;
    if (!shot) return;
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(shot);
    if (!rgba) return;
    width_ = rgba->w;
    height_ = rgba->h;
    pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    for (int y = 0; y < height_; ++y) {
        // Rows are copied one at a time because the surface's pitch may be larger than width * 4,
        // while the buffer is packed without gaps.
        const auto* row = static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch;
        std::copy(row, row + width_ * 4, pixels_.begin() + static_cast<ptrdiff_t>(y) * width_ * 4);
    }
    SDL_DestroySurface(rgba);
}

uint32_t AppWindow::rgb(int x, int y) const {
    // The marker for a point outside the picture cannot be mistaken for a pixel: alpha is dropped,
    // so even white comes back as 0x00FFFFFF.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    return uint32_t(pixels_[i]) << 16 | uint32_t(pixels_[i + 1]) << 8 | uint32_t(pixels_[i + 2]);
}

// The tolerance applies to each channel on its own: with 0x191D25 and 3, red may lie from 0x16 to
// 0x1C. A point outside the picture never matches, whatever the tolerance.
bool AppWindow::near(int x, int y, uint32_t want, int tolerance) const {
    const uint32_t got = rgb(x, y);
    if (got == 0xFFFFFFFFu) return false;
    for (int shift : {16, 8, 0}) {
        const int a = int((got >> shift) & 0xFF);
        const int b = int((want >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

void AppWindow::save_png(const std::string& name) const {
    if (!pixels_.empty()) q9asset::write_png_rgba(name, width_, height_, pixels_.data());
}

// Returns the live list, not a copy: it shows strings drawn later, and the next capture empties it
// under any reference still held.
std::vector<std::string>& AppWindow::capture() {
    captured_.clear();
    text->capture = &captured_;
    return captured_;
}

bool AppWindow::drew(const std::string& t) const {
    return std::find(captured_.begin(), captured_.end(), t) != captured_.end();
}

bool AppWindow::drew_path(const std::string& path) const {
    return std::any_of(captured_.begin(), captured_.end(),
                       [&path](const std::string& t) { return path_as_drawn(t, path); });
}

// Joins neighbouring captured strings with single spaces, from each start in turn, until the
// result is as long as t. "one" followed by "two" thus matches "one two"; an empty t never
// matches.
bool AppWindow::drew_wrapped(const std::string& t) const {
    for (size_t i = 0; i < captured_.size(); ++i) {
        std::string joined;
        for (size_t j = i; j < captured_.size() && joined.size() < t.size(); ++j) {
            joined += (j == i ? "" : " ") + captured_[j];
            if (joined == t) return true;
        }
    }
    return false;
}

// Accepts the full path, or "..." followed by a shorter ending of it: ".../data" stands for
// "/home/data". A bare "..." is refused, since it would match every path.
bool path_as_drawn(const std::string& drawn, const std::string& path) {
    if (drawn == path) return true;
    constexpr std::string_view kCut = "...";
    if (drawn.size() <= kCut.size() || !drawn.starts_with(kCut)) return false;
    const std::string_view tail = std::string_view(drawn).substr(kCut.size());
    return tail.size() < path.size() && std::string_view(path).ends_with(tail);
}

bool translated_in(const q9settings::LanguageForm& form, const std::string& english) {
    std::vector<std::string> missing;
    q9settings::lookup_translation(form, english, &missing);
    return missing.empty();
}

// Strings without an ASCII lower-case letter are skipped. A string with no translation of its own
// may be one line of a wrapped text, so up to 11 following strings are joined to it until the
// whole is found.
void expect_drawn_translated(const std::string& code, const q9settings::LanguageForm& form,
                             const std::vector<std::string>& drawn,
                             const std::function<bool(const std::string&)>& as_is) {
    for (size_t i = 0; i < drawn.size(); ++i) {
        const std::string& t = drawn[i];
        const bool lower = std::any_of(t.begin(), t.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (!lower || as_is(t) || translated_in(form, t)) continue;
        std::string joined = t;
        size_t last = i;
        for (size_t j = i + 1; j < drawn.size() && j < i + 12 && last == i; ++j) {
            joined += " " + drawn[j];
            if (translated_in(form, joined)) last = j;
        }
        EXPECT_NE(last, i) << code << ": \"" << t << "\"";
        // Resumes after the joined lines: a text found across entries 4 to 6 continues at 7. After
        // a failure last is still i, so the next string is tried on its own.
        i = last;
    }
}

void expect_all_translated(const std::vector<std::string>& texts, const std::vector<std::string>& formats) {
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        for (const std::string& t : texts) EXPECT_TRUE(translated_in(*form, t)) << table.code << ": " << t;
        for (const std::string& f : formats) {
            // The expected loser is the English text with "x" filled in, "Saved to x" for "Saved
            // to {}", so a translation equal to the English fails too. Each format must contain
            // "{}" for this cut to work.
            EXPECT_NE(q9settings::translate_format(f, "x", table.code),
                      f.substr(0, f.find("{}")) + "x" + f.substr(f.find("{}") + 2))
                << table.code << ": " << f;
        }
    }
}

void turn_wheel(q9launcher::App& app, float notches) {
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = notches;
    q9launcher::handle_event(app, wheel);
}

// Fills the page with few and then many items and compares one settled frame of each, at the top
// and at page.middle. Widgets must grow with the items, while the strings drawn and bytes measured
// must stay equal.
void expect_one_screen_of_work(AppWindow& win, const LongPage& page) {
    struct Work {
        size_t texts = 0;
        uint64_t measured = 0;
        size_t widgets = 0;
    };
    q9launcher::App& app = win.app;
    app.keep_focus_visible = false;  // the scroll stays where it is put
    const auto work = [&](float scroll) {
        app.page_scroll[static_cast<size_t>(app.page)] = scroll;
        // The frames a page asks for at once after a change (the cards far
        // off the view measured a few a frame), then one frame more.
        for (int i = 0; i < 100; ++i) {
            // Reset before each frame, so a finite time afterwards was asked for by that frame; a
            // time still ahead means the page has settled.
            app.frame_wanted_at = std::numeric_limits<double>::infinity();
            win.capture();
            q9launcher::draw_frame(app);
            if (app.frame_wanted_at > q9launcher::ui_seconds(app)) break;
        }
        // The counter runs on across frames, so only the difference belongs to the last one.
        const uint64_t before = win.text->measured_bytes;
        win.capture();
        q9launcher::draw_frame(app);
        return Work{win.captured().size(), win.text->measured_bytes - before, app.widgets.size()};
    };
    page.fill(page.few);
    const Work top = work(0);
    const Work middle = work(page.middle);
    page.fill(page.many);
    const Work many_top = work(0);
    const Work many_middle = work(page.middle);
    win.read_back();
    win.save_png(page.picture);
    EXPECT_EQ(top.widgets, page.fixed + page.per_item * static_cast<size_t>(page.few));
    EXPECT_EQ(many_top.widgets, page.fixed + page.per_item * static_cast<size_t>(page.many));
    EXPECT_EQ(many_middle.widgets, many_top.widgets);
    EXPECT_EQ(many_top.texts, top.texts);
    EXPECT_EQ(many_middle.texts, middle.texts);
    EXPECT_EQ(many_top.measured, top.measured);
    EXPECT_EQ(many_middle.measured, middle.measured);
    // Equal counts alone would also pass if both pages drew too much, hence the fixed ceiling.
    EXPECT_LT(many_top.texts, page.most_texts);
    EXPECT_LT(many_middle.texts, page.most_texts);
}

}  // namespace q9test
