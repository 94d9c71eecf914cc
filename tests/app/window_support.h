// An App around a real window with SDL's software renderer, as main builds
// one, for tests that draw frames and read them back by pixels. Needs a
// display (the test command starts Xvfb).
#pragma once

#include <SDL3/SDL_pixels.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "settings/translate.h"
#include "tests/common/temp_dir.h"
#include "ui/text.h"

namespace q9test {

// Whether a display is there to open windows on.
bool have_display();

class AppWindow {
public:
    AppWindow() = default;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;
    ~AppWindow();

    // SDL's video, a w x h window, the software renderer, the fonts and a
    // fresh data folder. False with the reason when any of them fails.
    bool open(int w, int h, std::string* why);
    // Resizes the window (and so its renderer's output).
    bool resize(int w, int h);

    // The frame as drawn so far, read back as RGBA bytes (not presented).
    void read_back();
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel at physical (x, y) of the last read-back, as 0xRRGGBB.
    uint32_t rgb(int x, int y) const;
    // Whether that pixel is within `tolerance` of 0xRRGGBB in every channel.
    bool near(int x, int y, uint32_t rgb, int tolerance = 3) const;
    // Writes the last read-back as a PNG in the working folder (the build
    // tree) for a person to look at.
    void save_png(const std::string& name) const;

    // Every text drawn from now on, translated, without markers.
    std::vector<std::string>& capture();
    // True when `text` was drawn (in the capture).
    bool drew(const std::string& text) const;
    // True when the path was drawn whole, or its tail as eliding draws a
    // path that is too long for its room (how long it is depends on where
    // the test's folders lie: TMPDIR).
    bool drew_path(const std::string& path) const;
    // True when `text` was drawn, alone or wrapped: lines drawn one after
    // the other that join with spaces into it.
    bool drew_wrapped(const std::string& text) const;
    // The capture so far, in drawing order.
    const std::vector<std::string>& captured() const { return captured_; }

    q9launcher::App app;
    std::unique_ptr<q9launcher::Text> text;
    TempDir data;

private:
    bool sdl_ = false;
    std::vector<std::string> captured_;
    std::vector<uint8_t> pixels_;
    int width_ = 0;
    int height_ = 0;
};

// Turns the mouse wheel by `notches` (negative: toward the page's end), as
// SDL reports it, through the App's event handler.
void turn_wheel(q9launcher::App& app, float notches);

// Expects a long page (a card or a row per item) to do one screen's work a
// frame whatever the count of items. The page (App::page) is drawn at its
// top and in its middle, with few items and with many. The frames after
// those that lay out what the page keeps (the first and those it asks for at
// once after it) draw the same texts and measure
// the same bytes of text at both counts, while a widget stays registered for
// every control.
struct LongPage {
    std::function<void(int)> fill;  // puts n items in
    int few = 0, many = 0;          // the two counts
    float middle = 0;               // the scroll offset of the middle
    size_t fixed = 0;               // widgets besides the items'
    size_t per_item = 0;            // widgets an item registers
    size_t most_texts = 0;          // more texts than one screen draws
    std::string picture;            // where the middle of the longer page goes
};
void expect_one_screen_of_work(AppWindow& win, const LongPage& page);

// Whether `drawn` is the path, or its tail after the "..." that eliding puts
// in place of the head it leaves out.
bool path_as_drawn(const std::string& drawn, const std::string& path);

// Whether the language's tables hold an entry for the English text.
bool translated_in(const q9settings::LanguageForm& form, const std::string& english);

// Expects every drawn text with a lower-case letter to have an entry in the
// language's tables, alone or as the first of wrapped lines (up to 12) that
// join into one entry. Texts for which `as_is` is true (names, values,
// paths) are drawn as they are and skipped.
void expect_drawn_translated(const std::string& code, const q9settings::LanguageForm& form,
                             const std::vector<std::string>& drawn,
                             const std::function<bool(const std::string&)>& as_is);

// Expects every language's tables to hold each of `texts`, and to change each
// of `formats` (texts with one "{}") once its blank is filled.
void expect_all_translated(const std::vector<std::string>& texts, const std::vector<std::string>& formats);

}  // namespace q9test
