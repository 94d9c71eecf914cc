// The path-entry dialog and its on-screen keyboard with the App in-process:
// events handed to handle_event, frames drawn by SDL's software renderer and
// read back, texts through the capture. A typed path reaches the chosen-path
// handling as the music folder, so the tests read it back from the settings.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/apply_chosen_path.h"
#include "app/dialog_draw.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/path_field.h"
#include "app_fixture.h"
#include "core/paths.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "ui/draw.h"
#include "ui/osk.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    const std::vector<uint8_t> b = q9test::read_bytes(path);
    return std::string(b.begin(), b.end());
}

uint32_t rgb_of(SDL_FColor c) {
    const auto b = [](float v) { return uint32_t(std::lround(v * 255)); };
    return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

class PathEntry : public q9test::AppFixture {
protected:
    void SetUp() override {
        open_window();
        if (!opened()) return;
        app().settings.music_folder = "/before";
    }
    Modal& modal() { return app().modal; }

    void open(bool pad) {
        app().pad_mode = pad;
        ask_path(app(), DialogKind::MusicFolder, "Music folder", "/mu");
    }
    void send(const SDL_Event& e) { handle_event(app(), e, 10); }
    SDL_Event key(SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.windowID = SDL_GetWindowID(app().window);
        e.key.key = k;
        e.key.scancode = SDL_GetScancodeFromKey(k, nullptr);
        e.key.mod = mod;
        e.key.down = true;
        return e;
    }
    void type(const char* text) {
        SDL_Event e{};
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.windowID = SDL_GetWindowID(app().window);
        e.text.text = text;
        send(e);
    }
    void pad(SDL_GamepadButton b) {
        SDL_Event e{};
        e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        e.gbutton.button = static_cast<uint8_t>(b);
        e.gbutton.down = true;
        send(e);
    }
    void click(float x, float y) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.windowID = SDL_GetWindowID(app().window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = true;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        send(e);
    }
    void click_centre(const SDL_FRect& r) { click(r.x + r.w / 2, r.y + r.h / 2); }
    int key_of(const char* text) {
        int index = -1;
        OskLayer layer = OskLayer::lower;
        return osk_find_char(modal().osk_keys, text, index, layer) ? index : -1;
    }
    void frame() {
        win.capture();
        draw_frame(app());
        win.read_back();
    }
};

// The clipboard belongs to the display: on the display the tests share, a
// window of another test going away while it is asked for the clipboard
// fails the request.
class PathEntryClipboard : public PathEntry {
protected:
    PathEntryClipboard() { own_display_ = true; }
};

TEST_F(PathEntry, OpensFilledTypesAndHandsThePathOn) {
    open(false);
    ASSERT_TRUE(app().modal_open);
    EXPECT_TRUE(modal().text_field);
    EXPECT_EQ(modal().title, "Music folder");
    EXPECT_EQ(modal().body, "Type or paste (Ctrl+V) the full path.");
    ASSERT_EQ(modal().buttons.size(), 2u);
    EXPECT_EQ(modal().buttons[0].label, "OK");
    EXPECT_EQ(modal().buttons[1].label, "Cancel");
    EXPECT_EQ(modal().edit.text, "/mu");
    EXPECT_EQ(modal().edit.cursor, 3u);
    EXPECT_FALSE(modal().osk_shown);
    EXPECT_TRUE(SDL_TextInputActive(app().window));

    frame();
    EXPECT_TRUE(win.drew("Music folder"));
    EXPECT_TRUE(win.drew("Type or paste (Ctrl+V) the full path."));
    EXPECT_TRUE(win.drew("/mu"));
    win.save_png("path_entry_dialog.png");

    // Text input at the cursor; the editing keys; Up, Down and Tab nothing.
    type("sic");
    EXPECT_EQ(modal().edit.text, "/music");
    send(key(SDLK_BACKSPACE));
    send(key(SDLK_HOME));
    send(key(SDLK_DELETE));
    send(key(SDLK_RIGHT));
    type("é");
    send(key(SDLK_LEFT));
    send(key(SDLK_UP));
    send(key(SDLK_DOWN));
    send(key(SDLK_TAB));
    EXPECT_EQ(modal().edit.text, "méusi");
    EXPECT_EQ(modal().edit.cursor, 1u);
    send(key(SDLK_END));
    type("/x");
    EXPECT_EQ(modal().edit.cursor, modal().edit.text.size());

    send(key(SDLK_RETURN));
    EXPECT_FALSE(app().modal_open);
    EXPECT_FALSE(SDL_TextInputActive(app().window));
    EXPECT_EQ(app().settings.music_folder, "méusi/x");
    EXPECT_EQ(app().music_note, "That folder is not there.");
}

// Every way of accepting hands the text on; every way of cancelling does
// not; an accepted empty text closes the dialog like a cancel.
TEST_F(PathEntry, AcceptAndCancelByEveryRoute) {
    struct Case {
        const char* what;
        bool pad;    // the keyboard is shown
        bool empty;  // the text is cleared first
        std::function<void()> act;
        bool accepted;
    };
    const auto nav_to = [this](NavAction a) { return [this, a] { nav(app(), a); }; };
    const std::vector<Case> cases = {
        {"Return", false, false, [this] { send(key(SDLK_RETURN)); }, true},
        {"keypad Enter", false, false, [this] { send(key(SDLK_KP_ENTER)); }, true},
        {"Select on OK", false, false, nav_to(NavAction::select), true},
        {"click on OK", false, false, [this] { frame(), click_centre(modal().button_rects.at(0)); }, true},
        {"Start", true, false, [this] { pad(SDL_GAMEPAD_BUTTON_START); }, true},
        {"the Done key", true, false, [this] { osk_key(app(), osk_find(modal().osk_keys, OskKind::done)); }, true},
        {"Escape", false, false, [this] { send(key(SDLK_ESCAPE)); }, false},
        {"Back", false, false, nav_to(NavAction::back), false},
        {"Select on Cancel", false, false, [this] { nav(app(), NavAction::right), nav(app(), NavAction::select); },
         false},
        {"click on Cancel", false, false, [this] { frame(), click_centre(modal().button_rects.at(1)); }, false},
        {"pad Back", true, false, [this] { pad(SDL_GAMEPAD_BUTTON_BACK); }, false},
        {"B on an empty field", true, true, [this] { pad(SDL_GAMEPAD_BUTTON_EAST); }, false},
        {"Back on an empty field", true, true, nav_to(NavAction::back), false},
        {"the Cancel key", true, false, [this] { osk_key(app(), osk_find(modal().osk_keys, OskKind::cancel)); }, false},
        {"Return on an empty text", false, true, [this] { send(key(SDLK_RETURN)); }, false},
    };
    for (const Case& c : cases) {
        app().settings.music_folder = "/before";
        open(c.pad);
        ASSERT_EQ(modal().osk_shown, c.pad) << c.what;
        if (c.empty) modal().edit = TextEdit{};
        c.act();
        EXPECT_FALSE(app().modal_open) << c.what;
        EXPECT_FALSE(SDL_TextInputActive(app().window)) << c.what;
        EXPECT_EQ(app().settings.music_folder, c.accepted ? "/mu" : "/before") << c.what;
    }
}

TEST_F(PathEntryClipboard, PasteTakesTheBarePath) {
    ASSERT_TRUE(SDL_SetClipboardText("\"/home/me/My Music\"\n"));
    open(false);
    send(key(SDLK_V, SDL_KMOD_LCTRL));
    EXPECT_EQ(modal().edit.text, "/mu/home/me/My Music");
    send(key(SDLK_V));  // without Ctrl: nothing
    EXPECT_EQ(modal().edit.text, "/mu/home/me/My Music");

    // The keyboard's Paste key, at the cursor.
    open(true);
    modal().edit.cursor = 1;
    osk_key(app(), osk_find(modal().osk_keys, OskKind::paste));
    EXPECT_EQ(modal().edit.text, "//home/me/My Musicmu");

    // An empty clipboard pastes nothing.
    ASSERT_TRUE(SDL_ClearClipboardData());
    open(false);
    send(key(SDLK_V, SDL_KMOD_RCTRL));
    EXPECT_EQ(modal().edit.text, "/mu");
}

// In pad mode the keyboard opens at once on "q" in lower case; the
// controller types, shifts, spaces and moves the cursor.
TEST_F(PathEntry, TheControllerTypesOnTheKeyboard) {
    open(true);
    ASSERT_TRUE(modal().osk_shown);
    EXPECT_EQ(modal().osk_focus, key_of("q"));
    EXPECT_EQ(modal().osk_state.layer, OskLayer::lower);
    modal().edit = TextEdit{};

    nav(app(), NavAction::down);  // q -> a
    EXPECT_EQ(modal().osk_focus, key_of("a"));
    pad(SDL_GAMEPAD_BUTTON_SOUTH);                               // a
    osk_key(app(), osk_find(modal().osk_keys, OskKind::shift));  // one capital
    osk_key(app(), key_of("b"));                                 // B
    osk_key(app(), key_of("c"));                                 // c
    pad(SDL_GAMEPAD_BUTTON_WEST);                                // space
    pad(SDL_GAMEPAD_BUTTON_NORTH);                               // upper
    pad(SDL_GAMEPAD_BUTTON_NORTH);                               // symbols
    osk_key(app(), key_of("ñ"));                                 // ñ
    EXPECT_EQ(modal().osk_state.layer, OskLayer::symbols);
    EXPECT_EQ(modal().edit.text, "aBc ñ");
    pad(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    pad(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    EXPECT_EQ(modal().edit.cursor, 3u);
    pad(SDL_GAMEPAD_BUTTON_EAST);  // deletes "c"
    pad(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    EXPECT_EQ(modal().edit.text, "aB ñ");
    EXPECT_EQ(modal().edit.cursor, 3u);
    nav(app(), NavAction::page_up);
    EXPECT_EQ(modal().edit.cursor, 0u);
    nav(app(), NavAction::page_down);
    EXPECT_EQ(modal().edit.cursor, modal().edit.text.size());

    // Caps lock: Shift twice, two capitals, the caption "Caps" drawn.
    const int shift = osk_find(modal().osk_keys, OskKind::shift);
    pad(SDL_GAMEPAD_BUTTON_NORTH);  // symbols -> lower
    osk_key(app(), shift);
    osk_key(app(), shift);
    osk_key(app(), key_of("d"));
    osk_key(app(), key_of("e"));
    EXPECT_EQ(modal().edit.text, "aB ñDE");
    frame();
    EXPECT_TRUE(win.drew("Caps"));
    EXPECT_FALSE(win.drew("Shift"));
    osk_key(app(), shift);
    frame();
    EXPECT_TRUE(win.drew("Shift"));

    pad(SDL_GAMEPAD_BUTTON_START);
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(app().settings.music_folder, "aB ñDE");
}

// The keyboard panel: 1000 px wide at 1280, every key drawn and recorded,
// the focused key in the accent colour (Cancel in red), the unfocused Done
// key outlined; a click on a key types it, the field's button hides the
// keyboard and shows it again.
TEST_F(PathEntry, TheKeyboardPanelDrawsAndTakesClicks) {
    setenv("Q9LAUNCHER_SYSTEM_KEYBOARD", "0", 1);
    open(true);
    unsetenv("Q9LAUNCHER_SYSTEM_KEYBOARD");
    EXPECT_EQ(modal().osk_keys.size(), 54u);
    EXPECT_EQ(osk_find(modal().osk_keys, OskKind::system_keyboard), -1);
    const char* hint = SDL_GetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
    EXPECT_FALSE(hint && std::string(hint) == "1");

    app().pad_mode = false;  // the keyboard's text help line
    frame();
    win.save_png("path_entry_keyboard.png");
    const std::vector<SDL_FRect>& rects = modal().osk_key_rects;
    ASSERT_EQ(rects.size(), modal().osk_keys.size());
    EXPECT_TRUE(modal().button_rects.empty());
    EXPECT_NEAR(rects.front().x, 140 + 24 + 3, 0.01);  // (1280 - 1000) / 2 + 24 + 3
    EXPECT_NEAR(rects[11].x + rects[11].w, 140 + 1000 - 24 - 3, 0.01);
    EXPECT_TRUE(win.drew("Music folder"));
    EXPECT_TRUE(win.drew("Done"));
    EXPECT_TRUE(win.drew("#+="));
    EXPECT_TRUE(win.drew("Click the keys, or type.   Enter: OK   Esc: cancel   Ctrl+V: paste"));

    const auto centre_rgb = [&](int key) {
        const SDL_FRect& r = rects[size_t(key)];
        return win.rgb(int(r.x + 4), int(r.y + r.h / 2));
    };
    const int q = key_of("q"), done = osk_find(modal().osk_keys, OskKind::done);
    const int cancel = osk_find(modal().osk_keys, OskKind::cancel);
    EXPECT_TRUE(win.near(int(rects[size_t(q)].x + 4), int(rects[size_t(q)].y + 20), rgb_of(palette::accent), 6));
    const SDL_FRect& d = rects[size_t(done)];
    EXPECT_TRUE(win.near(int(d.x + 1), int(d.y + d.h / 2), rgb_of(palette::accent), 40))
        << std::hex << centre_rgb(done);
    EXPECT_TRUE(win.near(int(d.x + d.w / 2), int(d.y + 4), rgb_of(palette::panel), 6)) << std::hex << centre_rgb(done);
    modal().osk_focus = cancel;
    frame();
    EXPECT_TRUE(
        win.near(int(rects[size_t(cancel)].x + 4), int(rects[size_t(cancel)].y + 20), rgb_of(palette::danger), 6));

    modal().edit = TextEdit{};
    click_centre(rects[size_t(key_of("z"))]);
    click(rects[0].x + rects[0].w + 3, rects[0].y + 5);  // between two keys: nothing
    EXPECT_EQ(modal().edit.text, "z");

    click_centre(modal().osk_button_rect);
    EXPECT_FALSE(modal().osk_shown);
    frame();
    EXPECT_EQ(modal().button_rects.size(), 2u);
    EXPECT_TRUE(win.drew("z"));
    click_centre(modal().osk_button_rect);
    EXPECT_TRUE(modal().osk_shown);
    EXPECT_EQ(modal().edit.text, "z");
    EXPECT_EQ(modal().osk_focus, key_of("q"));
}

// With the keyboard hidden a controller button only opens it.
TEST_F(PathEntry, AControllerButtonOpensTheKeyboard) {
    open(false);
    pad(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_TRUE(app().modal_open);
    EXPECT_TRUE(modal().osk_shown);
    EXPECT_EQ(modal().edit.text, "/mu");
}

// A dialog that takes the path entry's place also ends its text input.
TEST_F(PathEntry, ADialogInItsPlaceEndsTextInput) {
    open(true);
    ASSERT_TRUE(SDL_TextInputActive(app().window));
    show_notice(app(), "Note", "Something happened.");
    EXPECT_FALSE(SDL_TextInputActive(app().window));
    EXPECT_FALSE(app().modal.text_field);
    open(false);
    close_modal(app());
    EXPECT_FALSE(SDL_TextInputActive(app().window));
}

// A text longer than the field scrolls so that the cursor shows with 4 px
// to spare, and deleting from the end pulls it back until its start shows;
// the cut-off start fades. Each byte is 10 px wide here.
TEST_F(PathEntry, FieldScrollFollowsTheCursor) {
    const auto width = [](std::string_view s) { return 10.0f * float(s.size()); };
    const std::string text(30, 'a');
    struct Case {
        size_t cursor, scroll;
        float area;
        size_t want;
    };
    const std::vector<Case> cases = {
        {30, 0, 200, 10},   // forward to 11 (190 <= 196), then back while the rest fits (200 <= 200)
        {5, 11, 200, 5},    // back to the cursor; from 4 the rest is 260 wide
        {30, 11, 300, 0},   // the whole text fits again: back to its start
        {12, 11, 200, 10},  // the cursor in view: only the fill-up step
        {40, 0, 200, 10},   // a cursor past the end counts as the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(field_scroll_for(text, c.cursor, c.scroll, c.area, width), c.want) << c.cursor << " " << c.scroll;
    }
    EXPECT_EQ(field_scroll_for("", 0, 3, 200, width), 0u);
    // Two-byte code points move as one.
    std::string wide;
    for (int i = 0; i < 15; ++i) wide += "é";
    EXPECT_EQ(field_scroll_for(wide, wide.size(), 0, 200, width), 10u);

    // A click puts the cursor on the nearest boundary, the first of equals.
    EXPECT_EQ(field_cursor_at("abcd", 0, 100, 124, width), 2u);
    EXPECT_EQ(field_cursor_at("abcd", 0, 100, 115, width), 1u);
    EXPECT_EQ(field_cursor_at("abcd", 2, 100, 0, width), 2u);
    EXPECT_EQ(field_cursor_at("abcd", 0, 100, 999, width), 4u);
    EXPECT_EQ(field_cursor_at("éa", 0, 100, 109, width), 0u);
    EXPECT_EQ(field_cursor_at("éa", 0, 100, 111, width), 2u);  // never inside the é

    // On screen: a long path keeps its end in view and fades its start.
    open(false);
    modal().edit.text = "/" + std::string(200, 'x') + "/END";
    modal().edit.cursor = modal().edit.text.size();
    frame();
    EXPECT_GT(modal().field_scroll, 0u);
    EXPECT_TRUE(win.drew(modal().edit.text.substr(modal().field_scroll)));
    const SDL_FRect f = modal().field_rect;
    EXPECT_TRUE(win.near(int(f.x + 11), int(f.y + f.h / 2), rgb_of(palette::background), 12));
    modal().edit.text = "/short";
    modal().edit.cursor = 6;
    frame();
    EXPECT_EQ(modal().field_scroll, 0u);
}

// A long text costs about n log n measured bytes per frame and per click,
// never n squared: a pasted path of a few kilobytes once froze the window
// for seconds on every frame.
TEST_F(PathEntry, ScrollAndClicksMeasureAboutNLogN) {
    uint64_t measured = 0;
    const auto width = [&measured](std::string_view s) {
        measured += s.size();
        return 10.0f * float(s.size());
    };
    const std::string text(kPathFieldMax, 'a');
    const uint64_t n = text.size();
    struct Case {
        const char* what;
        std::function<size_t()> run;
        size_t want;
    };
    const std::vector<Case> cases = {
        {"cursor at the end", [&] { return field_scroll_for(text, n, 0, 500, width); }, n - 50},
        {"cursor at the start", [&] { return field_scroll_for(text, 0, n - 50, 500, width); }, 0},
        {"whole text back in view", [&] { return field_scroll_for(text, n, n, 1e6f, width); }, 0},
        {"click far right", [&] { return field_cursor_at(text, 0, 0, 1e6f, width); }, n},
        {"click in the middle", [&] { return field_cursor_at(text, 100, 12, 12 + 2004, width); }, 300},
    };
    for (const Case& c : cases) {
        measured = 0;
        EXPECT_EQ(c.run(), c.want) << c.what;
        EXPECT_LT(measured, 64 * n) << c.what;
    }

    // The same with the real font, as the dialog draws it.
    open(false);
    modal().edit.text = text;
    modal().edit.cursor = text.size();
    app().text->measured_bytes = 0;
    frame();
    EXPECT_LT(app().text->measured_bytes, 64 * n);
    EXPECT_GT(modal().field_scroll, n - 200);
}

// The field takes at most a path's length: an edit or a paste beyond it is
// refused whole, the dialog says why, and the next edit that fits takes the
// reason away.
TEST_F(PathEntryClipboard, APathLongerThanTheSystemTakesIsRefused) {
    open(false);
    modal().edit.text = std::string(kPathFieldMax - 3, 'a');
    modal().edit.cursor = modal().edit.text.size();
    const std::string before = modal().edit.text;
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const std::string huge(200'000, 'x');
    const std::vector<Case> refused = {
        {"a paste of 200 KB", [&] { SDL_SetClipboardText(huge.c_str()), send(key(SDLK_V, SDL_KMOD_LCTRL)); }},
        {"a paste of 4 bytes", [&] { SDL_SetClipboardText("/abc"), send(key(SDLK_V, SDL_KMOD_LCTRL)); }},
        {"typed text of 4 bytes", [&] { type("abcd"); }},
    };
    for (const Case& c : refused) {
        c.act();
        EXPECT_EQ(modal().edit.text, before) << c.what;
        EXPECT_EQ(modal().edit.cursor, before.size()) << c.what;
        EXPECT_EQ(modal().body, kPathTooLong) << c.what;
    }
    frame();
    EXPECT_TRUE(win.drew(kPathTooLong));
    EXPECT_FALSE(win.drew(kPathEntryBody));

    // The keyboard's space and Paste keys go the same way; its panel shows
    // the reason in place of its help line.
    open_osk(app());
    type("xyz");  // exactly full
    EXPECT_EQ(modal().edit.text.size(), kPathFieldMax);
    EXPECT_EQ(modal().body, kPathEntryBody);
    pad(SDL_GAMEPAD_BUTTON_WEST);
    osk_key(app(), osk_find(modal().osk_keys, OskKind::paste));
    EXPECT_EQ(modal().edit.text.size(), kPathFieldMax);
    EXPECT_EQ(modal().body, kPathTooLong);
    app().pad_mode = false;
    frame();
    EXPECT_TRUE(win.drew(kPathTooLong));
    EXPECT_FALSE(win.drew(kKeyboardHelp));

    // Deleting and typing what fits goes through; Enter hands the path on.
    pad(SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_EQ(modal().edit.text.size(), kPathFieldMax - 1);
    pad(SDL_GAMEPAD_BUTTON_WEST);
    EXPECT_EQ(modal().edit.text.size(), kPathFieldMax);
    EXPECT_EQ(modal().body, kPathEntryBody);
    send(key(SDLK_RETURN));
    EXPECT_EQ(app().settings.music_folder.size(), kPathFieldMax);
}

// Ctrl+A selects the field's text, as in every text field of the desktop:
// typing, Backspace or Delete replaces it; a move ends the selection at its
// start or end. The selection shows behind the text.
TEST_F(PathEntry, CtrlASelectsTheTextSoTypingReplacesIt) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string text;
        size_t cursor;
    };
    const std::vector<Case> cases = {
        {"typing", [&] { type("/new"); }, "/new", 4},
        {"Backspace", [&] { send(key(SDLK_BACKSPACE)); }, "", 0},
        {"Delete", [&] { send(key(SDLK_DELETE)); }, "", 0},
        {"Left, then typing", [&] { send(key(SDLK_LEFT)), type("x"); }, "x/mu", 1},
        {"Right, then typing", [&] { send(key(SDLK_RIGHT)), type("x"); }, "/mux", 4},
        {"Home, then typing", [&] { send(key(SDLK_HOME)), type("x"); }, "x/mu", 1},
        {"A without Ctrl types nothing here", [&] { send(key(SDLK_END)), type("a"); }, "/mua", 4},
    };
    for (const Case& c : cases) {
        open(false);
        send(key(SDLK_A, SDL_KMOD_LCTRL));
        EXPECT_TRUE(modal().edit.all_selected) << c.what;
        c.act();
        EXPECT_EQ(modal().edit.text, c.text) << c.what;
        EXPECT_EQ(modal().edit.cursor, c.cursor) << c.what;
        EXPECT_FALSE(modal().edit.all_selected) << c.what;
    }

    // Drawn: the field behind the text tinted while selected, plain after.
    open(false);
    frame();
    const SDL_FRect f = modal().field_rect;
    const int x = int(f.x + 13), y = int(f.y + f.h / 2 - 9);
    const uint32_t plain = win.rgb(x, y);
    send(key(SDLK_A, SDL_KMOD_LCTRL));
    frame();
    EXPECT_NE(win.rgb(x, y), plain);
    EXPECT_FALSE(win.near(x, y, plain, 8)) << std::hex << win.rgb(x, y) << " " << plain;
    send(key(SDLK_END));
    frame();
    EXPECT_TRUE(win.near(x, y, plain, 2));
    // An empty field has nothing to select.
    modal().edit = TextEdit{};
    send(key(SDLK_A, SDL_KMOD_LCTRL));
    EXPECT_FALSE(modal().edit.all_selected);
}

TEST(TypedPath, TheHomeFolder) {
    const std::vector<std::tuple<std::string, const char*, std::string>> cases = {
        {"~/games/disc.iso", "/home/me", "/home/me/games/disc.iso"},
        {"~", "/home/me/", "/home/me"},
        {"~/", "/home/me//", "/home/me/"},
        {"~other/x", "/home/me", "~other/x"},
        {"/a/~/b", "/home/me", "/a/~/b"},
        {"~/x", nullptr, "~/x"},
        {"~/x", "", "~/x"},
        {"", "/home/me", ""},
    };
    for (const auto& [typed, home, want] : cases) EXPECT_EQ(expand_home(typed, home), want) << typed;
}

// A typed game data path that fails its check never replaces game data that
// passes: the player is told, launcher.ini keeps the old path. Where the
// data in use fails too, the typed path is taken as it is; "~/" is home.
TEST_F(PathEntry, ATypedGamePathThatFailsKeepsTheWorkingOne) {
    const fs::path home = own_folder_ / "home";
    const fs::path disc = home / "games" / "disc";
    q9test::make_game_disc(disc);
    app().program_test = q9test::accepting_program();
    apply_chosen_path(app(), DialogKind::GameFolder, utf8_of(disc));
    ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    const fs::path ini = config_file(app().data_dir);
    const std::string remembered = file_text(ini);

    ask_path(app(), DialogKind::GameFolder, "Game data", utf8_of(disc));
    type("/more");
    send(key(SDLK_RETURN));
    EXPECT_EQ(app().game_dir, disc);
    EXPECT_TRUE(app().game_check.ok);
    EXPECT_EQ(app().game_note, "The path typed was not taken: the game data in use stays. The folder is not there: " +
                                   utf8_of(disc) + "/more");
    EXPECT_EQ(file_text(ini), remembered);

    // A typed image that is there and holds the game replaces it.
    ASSERT_TRUE(q9test::make_iso(disc, home / "game.iso"));
    const char* saved = std::getenv("HOME");
    const std::string saved_home = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);
    ask_path(app(), DialogKind::GameImage, "Game data", "");
    type("~/game.iso");
    send(key(SDLK_RETURN));
    if (saved)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(app().game_dir, home / "game.iso");
    EXPECT_EQ(app().game_note, "Remembered: the game starts with this disc image.");

    // With nothing working in use, a failing path is taken, to show what is wrong.
    app().game_check.ok = false;
    ask_path(app(), DialogKind::GameFolder, "Game data", utf8_of(home / "nothing.iso"));
    send(key(SDLK_RETURN));
    EXPECT_EQ(app().game_dir, home / "nothing.iso");
    EXPECT_EQ(app().game_note, "The disc image is not there: " + utf8_of(home / "nothing.iso"));
}

}  // namespace
}  // namespace q9launcher
