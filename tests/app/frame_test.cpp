// The frame: scale, side bar, header, page dispatch and scrolling, the widget
// swap, the bottom band with the help line and hints, the starting overlay
// and the dialog, drawn with SDL's software renderer and checked by pixels
// (at the centres of solid fills) and by the texts drawn. Pure geometry is
// checked on its own first. The frames of both looks are kept as PNG files
// in the build tree.
#include "app/frame.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/chrome.h"
#include "app/credits.h"
#include "app/dialog_draw.h"
#include "app/events.h"
#include "app/game_look.h"
#include "app/hints.h"
#include "app/modal.h"
#include "app/play_summary.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "core/paths.h"
#include "core/process.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "window_support.h"

namespace q9launcher {
namespace {

// ---- Pure geometry ----

TEST(FrameGeometry, Scale) {
    struct Case {
        float w, h, scale;
    };
    for (const Case& c : {Case{1280, 720, 1}, Case{2560, 1440, 2}, Case{640, 360, 0.5f}, Case{1280, 2000, 1},
                          Case{600, 300, 0.5f}, Case{6000, 3400, 4}, Case{1920, 1080, 1.5f}}) {
        EXPECT_FLOAT_EQ(frame_scale(c.w, c.h), c.scale) << c.w << " x " << c.h;
    }
}

TEST(FrameGeometry, SideBarRows) {
    EXPECT_NEAR(sidebar_pitch(720, false), 460.0f / 12, 1e-4);
    EXPECT_FLOAT_EQ(sidebar_pitch(720, true), 34);
    EXPECT_LT(sidebar_pitch(859, false), 50);
    EXPECT_FLOAT_EQ(sidebar_pitch(860, false), 50);
    EXPECT_LT(sidebar_pitch(933, true), 50);
    EXPECT_FLOAT_EQ(sidebar_pitch(934, true), 50);
    EXPECT_FLOAT_EQ(sidebar_pitch(5000, false), 50);
    EXPECT_FLOAT_EQ(sidebar_pitch(300, false), 34);

    // 8-px gaps before rows 1, 3, 8 and 11.
    const float p = sidebar_pitch(720, false);
    const auto rows = sidebar_rows(720, false);
    EXPECT_FLOAT_EQ(rows[0].y, 104);
    for (size_t i = 1; i < rows.size(); ++i) {
        const bool gap = i == 1 || i == 3 || i == 8 || i == 11;
        EXPECT_NEAR(rows[i].y - rows[i - 1].y, p + (gap ? 8 : 0), 1e-3) << i;
        EXPECT_EQ(page_info(static_cast<int>(i)).gap, gap);
    }
    EXPECT_FLOAT_EQ(rows[5].x, 14);
    EXPECT_FLOAT_EQ(rows[5].w, 240);
    EXPECT_NEAR(rows[5].h, p - 4, 1e-4);
    EXPECT_NEAR(sidebar_list_bottom(720, false), rows[11].y + p, 1e-4);
}

TEST(FrameGeometry, ScrollMarks) {
    const float h = 720, w = 1280;
    const float a = h - 188;
    ScrollMarks m = scroll_marks(a, 0, w, h, false);
    EXPECT_FALSE(m.thumb || m.top_fade || m.bottom_fade);
    m = scroll_marks(a + 1, 0, w, h, false);
    EXPECT_TRUE(m.thumb);
    EXPECT_FALSE(m.bottom_fade);  // needs more than 1 px still hidden
    m = scroll_marks(a + 50, 0, w, h, false);
    EXPECT_TRUE(m.thumb && m.bottom_fade);
    EXPECT_FALSE(m.top_fade);
    EXPECT_FLOAT_EQ(m.thumb_rect.x, w - 10);
    EXPECT_FLOAT_EQ(m.thumb_rect.y, 90);
    EXPECT_NEAR(m.thumb_rect.h, a * a / (a + 50), 1e-3);
    m = scroll_marks(a + 50, 50, w, h, false);
    EXPECT_TRUE(m.top_fade);
    EXPECT_FALSE(m.bottom_fade);
    EXPECT_NEAR(m.thumb_rect.y + m.thumb_rect.h, 90 + a, 1e-3);
    EXPECT_FALSE(scroll_marks(a + 50, 50, w, h, true).top_fade);  // the game look has none
    EXPECT_FLOAT_EQ(scroll_marks(a * 100, 0, w, h, false).thumb_rect.h, 40);
}

TEST(FrameGeometry, ScrollFollowsTheFocus) {
    const float h = 720;
    const float content = 2000;
    // Above the page area's top (98): up by exactly the difference.
    EXPECT_FLOAT_EQ(next_scroll(300, content, h, true, 60, 40), 262);
    // Ending below H - 106: down so that it ends there.
    EXPECT_FLOAT_EQ(next_scroll(300, content, h, true, 600, 48), 300 + 648 - 614);
    EXPECT_FLOAT_EQ(next_scroll(300, content, h, true, 200, 48), 300);
    EXPECT_FLOAT_EQ(next_scroll(300, content, h, false, 60, 40), 300);
    // Clamped to the content.
    EXPECT_FLOAT_EQ(next_scroll(1e6f, content, h, false, 0, 0), content - (h - 188));
    EXPECT_FLOAT_EQ(next_scroll(-5, content, h, false, 0, 0), 0);
    EXPECT_FLOAT_EQ(next_scroll(30, 20, h, false, 0, 0), 0);
}

TEST(FrameGeometry, FocusAfterTheSwap) {
    EXPECT_EQ(clamp_focus(7, 3), 2);
    EXPECT_EQ(clamp_focus(7, 0), 0);
    EXPECT_EQ(clamp_focus(1, 3), 1);
    EXPECT_EQ(clamp_focus(3, 3), 2);
}

TEST(FrameGeometry, Footer) {
    EXPECT_EQ(footer_line_count(650, 604), 4);
    EXPECT_EQ(footer_line_count(650, 605), 2);
    EXPECT_EQ(footer_line_count(650, 644), 2);
    EXPECT_EQ(footer_line_count(650, 645), 1);
}

TEST(Hints, GlyphSizesAndDevices) {
    EXPECT_EQ(glyph_pixel_size(0.5f), 11);
    EXPECT_EQ(glyph_pixel_size(1), 22);
    EXPECT_EQ(glyph_pixel_size(1.5f), 33);
    EXPECT_EQ(glyph_pixel_size(0.3f), 8);

    const std::vector<PadKind> pads = {{SDL_GAMEPAD_TYPE_PS4, SDL_GAMEPAD_BUTTON_LABEL_CROSS},
                                       {SDL_GAMEPAD_TYPE_XBOXONE, SDL_GAMEPAD_BUTTON_LABEL_A}};
    const int ps = static_cast<int>(q9replay::prompt_device_for_pad(pads[0].type, pads[0].south_label));
    const int xbox = static_cast<int>(q9replay::prompt_device_for_pad(pads[1].type, pads[1].south_label));
    EXPECT_NE(ps, xbox);
    EXPECT_EQ(hint_device(false, pads, 1), 0);  // keyboard and mouse: keys even with pads
    EXPECT_EQ(hint_device(true, {}, 0), 0);
    EXPECT_EQ(hint_device(true, pads, 1), xbox);
    EXPECT_EQ(hint_device(true, pads, 7), ps);  // out of range: the first

    const q9replay::PromptKeys keys = launcher_prompt_keys();
    EXPECT_EQ(keys.keys[0], 40);
    EXPECT_EQ(keys.keys[1], 41);
    EXPECT_EQ(keys.keys[4], 43);
    EXPECT_EQ(keys.keys[5], 43);
    EXPECT_EQ(keys.keys[6], 75);
    EXPECT_EQ(keys.keys[7], 78);
    EXPECT_EQ(keys.keys[10], 0);
    EXPECT_GT(glyph_width(0, 4, 1), glyph_width(0, 0, 1));  // a shoulder is wider
}

TEST(Hints, LinesWrapAndAWideHintTakesItsOwn) {
    using Lines = std::vector<std::pair<size_t, size_t>>;
    EXPECT_EQ(hint_lines({100, 100, 100}, 400), (Lines{{0, 3}}));
    EXPECT_EQ(hint_lines({100, 100, 100}, 300), (Lines{{0, 2}, {2, 3}}));
    EXPECT_EQ(hint_lines({100, 900, 100}, 300), (Lines{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_TRUE(hint_lines({}, 300).empty());
}

TEST(Hints, HelpLinesAtMostTwo) {
    EXPECT_EQ(help_lines({"one", "two"}), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(help_lines({"one", "two", "\x01three", "four", "five"}),
              (std::vector<std::string>{"one", "\x01two three four five"}));
    EXPECT_TRUE(help_lines({}).empty());
    EXPECT_NEAR(help_line_y(720, 1), 720 - 92 + (48 - 21.12f) / 2, 1e-4);
    EXPECT_NEAR(help_line_y(720, 2), 720 - 92 + 2.88f, 1e-4);
}

TEST(Hints, PlainPairs) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs keys = plain_hint_pairs(1, false, false, 0);
    EXPECT_EQ(
        keys,
        (Pairs{{"Arrows", "move"}, {"Enter", "select"}, {"Esc", "back"}, {"Tab", "pages"}, {"Mouse", "click, wheel"}}));
    EXPECT_EQ(plain_hint_pairs(3, false, false, 0)[4], (std::pair<std::string, std::string>{"PgUp / PgDn", "tabs"}));
    EXPECT_EQ(plain_hint_pairs(4, false, false, 0).back().second, "click, right-click, wheel");
    const Pairs showroom = plain_hint_pairs(9, false, false, 0);
    EXPECT_EQ(showroom[4].second, "cars");
    EXPECT_EQ(showroom[5], (std::pair<std::string, std::string>{"Drag", "turn"}));

    EXPECT_EQ(plain_hint_pairs(1, true, false, 0)[1].first, "A");
    EXPECT_EQ(plain_hint_pairs(1, true, false, SDL_GAMEPAD_BUTTON_LABEL_B)[1].first, "B");
    EXPECT_EQ(plain_hint_pairs(1, true, false, SDL_GAMEPAD_BUTTON_LABEL_B)[2].first, "A");
    EXPECT_EQ(plain_hint_pairs(1, true, false, SDL_GAMEPAD_BUTTON_LABEL_CROSS)[2].first, "Circle");
    EXPECT_EQ(plain_hint_pairs(3, true, false, 0).back(), (std::pair<std::string, std::string>{"LT / RT", "tabs"}));
    EXPECT_EQ(plain_hint_pairs(9, true, false, 0).back(), (std::pair<std::string, std::string>{"R stick", "turn"}));
    EXPECT_EQ(plain_hint_pairs(4, true, true, 0).front().first, "To stop the test:");

    // The width test comes before each key only.
    EXPECT_EQ(plain_hints_shown({{50, 30}, {50, 30}}, 1280), 2u);
    EXPECT_EQ(plain_hints_shown({{500, 300}, {50, 30}, {50, -1}}, 1000), 1u);
    EXPECT_EQ(plain_hints_shown({{300, 300}, {50, 30}, {50, -1}}, 1000), 2u);  // the second's action runs past
    EXPECT_EQ(plain_hints_shown({{600, -1}, {50, -1}}, 1000), 2u);             // 304 + 607 = 911 <= 944
}

TEST(Hints, GameHints) {
    const auto kb = game_hints(1, false, true);
    ASSERT_EQ(kb.size(), 3u);
    EXPECT_EQ(kb[2].label, "Pages");
    EXPECT_EQ(kb[2].buttons, (std::vector<uint8_t>{5}));  // R1 alone on the keyboard
    EXPECT_EQ(game_hints(1, false, false)[2].buttons, (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(game_hints(3, false, true).back().label, "Tabs");
    EXPECT_EQ(game_hints(4, false, true).size(), 4u);
    EXPECT_EQ(game_hints(4, true, true).size(), 3u);
}

TEST(Pages, TableAndSeams) {
    const char* names[] = {"Play",  "Game Data", "Saves", "Settings", "Controllers", "HD Textures",
                           "Music", "Mods",      "Stats", "Showroom", "Replays",     "Credits"};
    for (int i = 0; i < kPageCount; ++i) {
        EXPECT_STREQ(page_info(i).name, names[i]);
        EXPECT_NE(page_info(i).draw, nullptr);
        EXPECT_NE(std::string(page_info(i).description), "");
    }
    EXPECT_STREQ(page_info(12).name, "Play");
}

// ---- Frames in a window ----

// What the test page saw and draws.
struct PageProbe {
    float x = 0, y = 0, w = 0;
    int calls = 0;
    float content = 0;  // the page end is y + content
    int widgets = 0;    // registered, 50 px apart from y
    float widget_gap = 50;
    bool fill = false;  // paints the whole window white (to see the clip)
    std::string description = "a widget";
};
PageProbe probe;

void probe_page(App& app, Ui& ui, float x, float y, float w) {
    probe.x = x;
    probe.y = y;
    probe.w = w;
    ++probe.calls;
    if (probe.fill) draw::rect({0, 0, app.ui_width, app.ui_height}, draw::rgba(0xFFFFFF, 1));
    for (int i = 0; i < probe.widgets; ++i) {
        Widget wd;
        wd.rect = {x, y + probe.widget_gap * static_cast<float>(i), w, 40};
        wd.description = probe.description;
        ui_add(ui, std::move(wd));
    }
    app.page_height = y + probe.content;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        probe = PageProbe{};
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        app().page = 1;  // Game Data, whose check fails: no game data
    }
    App& app() { return win_.app; }
    void frame() {
        draw_frame(app());
        win_.read_back();
    }
    void frame_with(PageFunction page) {
        draw_frame_with(app(), page);
        win_.read_back();
    }

    q9test::AppWindow win_;
};

// The plain frame at 1280 x 720 and, every length doubled, at 2560 x 1440.
TEST_F(Frame, PlainLookAtScaleOneAndTwo) {
    for (const int k : {1, 2}) {
        if (k == 2) {
            ASSERT_TRUE(win_.resize(2560, 1440)) << "cannot make a 2560 x 1440 window";
        }
        auto& seen = win_.capture();
        frame();
        ASSERT_EQ(win_.width(), 1280 * k);
        EXPECT_FLOAT_EQ(app().ui_scale, static_cast<float>(k));
        EXPECT_FLOAT_EQ(app().ui_width, 1280);
        EXPECT_FLOAT_EQ(app().ui_height, 720);
        const auto at = [&](float x, float y, uint32_t rgb) {
            return win_.near(static_cast<int>(x * k), static_cast<int>(y * k), rgb);
        };
        EXPECT_TRUE(at(5, 400, 0x13161C)) << "side bar";
        EXPECT_TRUE(at(267.5f, 5, 0x2A303B)) << "divider";
        EXPECT_TRUE(at(800, 400, 0x0D0F13)) << "background";
        EXPECT_TRUE(at(27, 52, 0xFF7A1A)) << "logo bar";
        const SDL_FRect row = sidebar_rows(720, false)[1];
        EXPECT_TRUE(at(200, row.y + 4, 0x191D25)) << "the selected row";
        EXPECT_TRUE(at(22, row.y + row.h / 2, 0xFF7A1A)) << "its accent bar";
        EXPECT_TRUE(at(234, row.y + row.h / 2, 0xF0605D)) << "the Game Data dot";
        EXPECT_TRUE(at(200, sidebar_rows(720, false)[0].y + 4, 0x13161C)) << "rows not selected have no fill";
        EXPECT_TRUE(at(1200, 720 - 20, 0x13161C)) << "the hint strip";
        EXPECT_TRUE(at(800, 720 - 91.5f, 0x2A303B)) << "the band's divider";
        // Twelve page rows for the mouse, the Game Data page's five buttons,
        // the prototype cars' five and the custom cars' four.
        ASSERT_EQ(app().page_rows.size(), 12u);
        EXPECT_FLOAT_EQ(app().page_rows[1].rect.y, row.y);
        EXPECT_EQ(app().widgets.size(), 14u);

        for (const char* t : {"VANTOR 3", "PC LAUNCHER", "Play", "Game Data", "Credits", "Native PC port by kelvor",
                              "Settings, saves and logs in", "Arrows", "move", "Mouse", "click, wheel"}) {
            EXPECT_TRUE(win_.drew(t)) << t;
        }
        EXPECT_TRUE(win_.drew("Your Vantor 3 disc (NTSC-U, SLUS-58291): its image, or a folder with its contents."));
        EXPECT_TRUE(win_.drew_path(utf8_of(app().data_dir)));
        win_.save_png(k == 1 ? "frame_plain.png" : "frame_plain_2x.png");
        EXPECT_FALSE(seen.empty());
    }
}

// A resize that changes the UI scale makes every atlas again on the Text's
// thread, and the textures of the window's size at the new size, the window
// showing that it is preparing meanwhile; then the page
// is the one a frame that makes them itself draws, pixel for pixel. A resize
// that keeps the scale keeps the atlases.
TEST_F(Frame, AResizeBakesTheTextAheadWhileTheWindowPrepares) {
    const auto resized = [&](int w, int h) {
        ASSERT_TRUE(win_.resize(w, h));
        SDL_Event e{};
        e.type = SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
        e.window.windowID = SDL_GetWindowID(app().window);
        e.window.data1 = w;
        e.window.data2 = h;
        handle_event(app(), e);
    };
    const auto pixels = [&] {
        std::vector<uint32_t> out;
        for (int y = 0; y < win_.height(); ++y) {
            for (int x = 0; x < win_.width(); ++x) out.push_back(win_.rgb(x, y));
        }
        return out;
    };
    frame();
    resized(1280, 800);
    EXPECT_FALSE(preparing(app())) << "the same scale";

    resized(1920, 1080);
    ASSERT_TRUE(preparing(app()));
    win_.capture();
    frame();
    EXPECT_FALSE(win_.drew("PC LAUNCHER")) << "no page while it prepares";
    for (int i = 0; i < 10000 && preparing(app()); ++i) {
        SDL_Delay(1);
        frame();
    }
    ASSERT_FALSE(preparing(app()));
    EXPECT_TRUE(window_textures_fit(app().renderer, 1920, 1080)) << "made while it prepared";
    const std::vector<std::string>& seen = win_.capture();
    frame();
    EXPECT_FLOAT_EQ(app().ui_scale, 1.5f);
    EXPECT_TRUE(win_.drew("PC LAUNCHER"));
    const std::vector<std::string> texts = seen;
    const std::vector<uint32_t> picture = pixels();
    win_.save_png("frame_after_a_resize.png");

    // The atlases dropped and made by the frame itself.
    app().text->set_scale(1);
    win_.capture();
    frame();
    EXPECT_EQ(win_.captured(), texts);
    EXPECT_TRUE(pixels() == picture);
}

// The side bar's footer keeps inside the side bar in every language: the
// strip left of its divider stays the side bar's colour.
TEST_F(Frame, TheFooterStaysInsideTheSideBarInEveryLanguage) {
    for (const char* language : {"", "FR", "GE", "IT", "SP", "DU", "SW"}) {
        app().settings.language = language;
        app().languages = {{language, "Language"}};
        auto& seen = win_.capture();
        frame();
        std::string all;
        for (const std::string& t : seen) all += t + "\n";
        EXPECT_NE(all.find(q9settings::translate_text("Settings, saves and logs in", language)), std::string::npos)
            << language << ": the whole sentence\n"
            << all;
        const float y = 720 - 70;  // the footer's third line
        for (int py = int(y - 44); py < int(y + 20 + 17); ++py)
            for (int px = 252; px < 266; ++px)
                ASSERT_TRUE(win_.near(px, py, 0x13161C, 6)) << (*language ? language : "EN") << ": text at " << px
                                                            << ", " << py << std::hex << " " << win_.rgb(px, py);
    }
    app().settings.language.clear();
}

// Every page's label in the side bar and its title and description in the
// header fit their boxes in every language and both looks, with every word:
// drawn smaller where a language's words are longer, never running over the
// row's end, the status dot or the content's width. Measured over the whole
// translation table: the twelve page names and descriptions in seven
// languages, each label selected and not.
TEST_F(Frame, PageLabelsAndTitlesFitInEveryLanguage) {
    std::vector<std::string> codes = {""};
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) codes.push_back(table.code);
    for (const bool game : {false, true}) {
        app().game_look = game;
        for (const std::string& code : codes) {
            app().settings.language = code;
            app().languages = {{code, "Language"}};
            frame();  // the language and the window's size, as a frame sets them
            const std::string where = (code.empty() ? std::string("EN") : code) + (game ? " game" : " plain");
            for (int page = 0; page < kPageCount; ++page) {
                // Labels end 8 px short of the row's end (254), or short of
                // the status dot's left edge (Game Data shows one here).
                const bool dot = page_dot(app(), page).has_value();
                const float end = dot ? (game ? 244.0f : 234.0f) - 4.5f - 2 : 254 - 8;
                for (const bool selected : {false, true}) {
                    const FittedText label = sidebar_label(app(), page, selected);
                    const float left = game ? 40.0f : 38.0f;
                    const float right = left + label.width + (game && selected ? kSelectedMarks : 0.0f);
                    EXPECT_LE(right, end) << where << " " << page << (selected ? " selected: " : ": ") << label.text;
                    EXPECT_EQ(label.text.find("..."), std::string::npos) << where << " cut: " << label.text;
                    EXPECT_GE(label.size, 12) << where << ": " << label.text;
                }
                const PageHeading heading = page_heading(app(), page);
                EXPECT_EQ(heading.title.text.find("..."), std::string::npos) << where << ": " << heading.title.text;
                if (game) {
                    EXPECT_GE(1280 - 44 - heading.title.width, 86 + 8) << where << ": " << heading.title.text;
                    continue;
                }
                EXPECT_LE(kContentX + heading.title.width, 1280 - 36) << where << ": " << heading.title.text;
                EXPECT_LE(kContentX + heading.description.width, 1280 - 36) << where << ": " << heading.description.text;
                EXPECT_EQ(heading.description.text.find("..."), std::string::npos)
                    << where << " cut: " << heading.description.text;
            }
        }
    }
    app().settings.language.clear();
    app().game_look = false;
}

// The German game look's selected "AUSSTELLUNGSRAUM" and its marks stay in
// the side bar: right of the row's end the selected row draws what the row
// draws when it is not selected.
TEST_F(Frame, TheLongestSelectedLabelStaysInTheSideBar) {
    app().game_look = true;
    app().settings.language = "GE";
    app().languages = {{"GE", "Deutsch"}};
    app().page_focus = false;
    const SDL_FRect row = sidebar_rows(720, true)[9];
    std::vector<uint32_t> at_rest;
    for (const int page : {0, 9}) {
        app().page = page;
        auto& seen = win_.capture();
        frame();
        if (page == 9) {
            EXPECT_TRUE(win_.drew("AUSSTELLUNGSRAUM")) << seen.size();
            win_.save_png("frame_game_showroom_ge.png");
        }
        int k = 0;
        for (int y = static_cast<int>(row.y); y < static_cast<int>(row.y + row.h); ++y) {
            for (int x = 250; x < 268; ++x, ++k) {
                if (page == 0) {
                    at_rest.push_back(win_.rgb(x, y));
                } else {
                    ASSERT_EQ(win_.rgb(x, y), at_rest[static_cast<size_t>(k)]) << "drawn at " << x << ", " << y;
                }
            }
        }
    }
    app().settings.language.clear();
    app().game_look = false;
}

TEST_F(Frame, GameLook) {
    // The look's own palette and pictures come with the game's look; the
    // frame's own layout is drawn here with the plain palette.
    app().game_look = true;
    auto& seen = win_.capture();
    frame();
    win_.save_png("frame_game.png");
    const SDL_FRect row = sidebar_rows(720, true)[1];
    EXPECT_NEAR(row.h, 30, 1e-4);
    EXPECT_TRUE(win_.drew("GAME DATA"));
    EXPECT_TRUE(win_.drew("CREDITS"));
    EXPECT_FALSE(win_.drew("PC LAUNCHER"));
    EXPECT_TRUE(win_.near(244, static_cast<int>(row.y + row.h / 2), 0xF0605D)) << "the dot";
    // The header's band, lines in the accent at 75 %.
    EXPECT_TRUE(win_.near(640, 17, 0xFF7A1A, 70));
    // The hint bar shows keyboard glyphs: Return, Escape, and Tab for pages (R1 only).
    for (const char* t : {"Choose", "Go back", "Pages"}) EXPECT_TRUE(win_.drew(t)) << t;
    const int p = glyph_pixel_size(1);
    EXPECT_TRUE(app().glyphs.count({0, 0, p}));
    EXPECT_TRUE(app().glyphs.count({0, 1, p}));
    EXPECT_TRUE(app().glyphs.count({0, 5, p}));
    EXPECT_FALSE(app().glyphs.count({0, 4, p}));
    EXPECT_FALSE(seen.empty());

    // The button test's line, with the hold bar filling under the circle.
    app().page = 4;
    app().button_test = true;
    app().button_test_exit_since = static_cast<double>(SDL_GetTicksNS()) / 1e9 - 0.4;
    win_.capture();
    frame();
    for (const char* t : {"To stop: hold", "or", "+", "or Esc"}) EXPECT_TRUE(win_.drew(t)) << t;
    EXPECT_TRUE(app().glyphs.count({0, 10, p}));
    EXPECT_TRUE(app().glyphs.count({0, 11, p}));
    win_.save_png("frame_game_button_test.png");
}

TEST_F(Frame, PagesAreCalledUnderTheClip) {
    probe.fill = true;
    app().page_scroll[1] = 30;
    frame_with(probe_page);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_FLOAT_EQ(probe.x, 304);
    EXPECT_FLOAT_EQ(probe.y, 70);
    EXPECT_FLOAT_EQ(probe.w, 1280 - 340);
    // The page's paint lands only inside (269, 90, W - 269, H - 188).
    EXPECT_TRUE(win_.near(270, 91, 0xFFFFFF));
    EXPECT_TRUE(win_.near(1279, 720 - 99, 0xFFFFFF, 40));  // the bottom fade does not reach the page's content
    EXPECT_TRUE(win_.near(268, 300, 0x2A303B) || win_.near(268, 300, 0x0D0F13));
    EXPECT_FALSE(win_.near(268, 300, 0xFFFFFF));
    EXPECT_FALSE(win_.near(700, 89, 0xFFFFFF));
    EXPECT_FALSE(win_.near(700, 720 - 97, 0xFFFFFF));
    // A page that stores nothing ends at its top: the offset is clamped to 0.
    EXPECT_FLOAT_EQ(app().page_scroll[1], 0);

    // At scale 2 the clip is in the same logical pixels.
    ASSERT_TRUE(win_.resize(2560, 1440));
    frame_with(probe_page);
    EXPECT_TRUE(win_.near(2 * 270, 2 * 91, 0xFFFFFF));
    EXPECT_FALSE(win_.near(2 * 268, 2 * 300, 0xFFFFFF));
    EXPECT_FALSE(win_.near(2 * 700, 2 * 89, 0xFFFFFF));

    // An index outside the pages draws no page.
    app().page = 12;
    probe.calls = 0;
    frame();
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(Frame, WidgetSwapAndScrolling) {
    probe.widgets = 3;
    app().focus = 7;
    frame_with(probe_page);
    ASSERT_EQ(app().widgets.size(), 3u);
    EXPECT_EQ(app().focus, 2);
    probe.widgets = 0;
    frame_with(probe_page);
    EXPECT_EQ(app().focus, 0);

    const float a = 720 - 188;
    // Content A: no thumb.
    probe.content = a - 20;
    frame_with(probe_page);
    EXPECT_TRUE(win_.near(1272, 200, 0x0D0F13));
    // A + 50: the thumb (control_hot) and the bottom fade.
    probe.content = a + 50 - 20;
    frame_with(probe_page);
    EXPECT_TRUE(win_.near(1272, 200, 0x2B3240));
    win_.save_png("frame_scrolled_top.png");
    // Each page keeps its own offset.
    app().page_scroll[1] = 50;
    app().page_scroll[2] = 7;
    frame_with(probe_page);
    EXPECT_FLOAT_EQ(app().page_scroll[1], 50);
    EXPECT_FLOAT_EQ(app().page_scroll[2], 7);
    EXPECT_FLOAT_EQ(probe.y, 50);

    // Following the focus: a widget above 98 scrolls up by the difference.
    probe.content = 3000;
    probe.widgets = 20;
    probe.widget_gap = 100;
    app().page_scroll[1] = 400;
    app().focus = 3;  // at y = 100 - 400 + 300 = 0
    app().keep_focus_visible = true;
    frame_with(probe_page);
    EXPECT_FLOAT_EQ(app().page_scroll[1], 302);
    // One ending below H - 106 scrolls down so that it ends there.
    app().focus = 10;  // at 100 - 302 + 1000 = 798, ends at 838
    frame_with(probe_page);
    EXPECT_FLOAT_EQ(app().page_scroll[1], 302 + 838 - 614);
    // The mouse wheel's mode leaves the offset alone.
    app().keep_focus_visible = false;
    app().focus = 0;
    const float kept = app().page_scroll[1];
    frame_with(probe_page);
    EXPECT_FLOAT_EQ(app().page_scroll[1], kept);
}

TEST_F(Frame, HelpLineAndHints) {
    // On the page list: the page's description and how to enter the page.
    app().page = 0;
    app().page_focus = false;
    EXPECT_EQ(widget_help_text(app()),
              "Start the game, or start it in safe mode with its settings turned down.  "
              "Press Enter / A (or click) to go into the page.");
    // A focused widget's description.
    probe.widgets = 2;
    probe.description = "one short line";
    app().page_focus = true;
    app().focus = 1;
    frame_with(probe_page);
    EXPECT_EQ(widget_help_text(app()), "one short line");
    // With a dialog open, none.
    app().modal_open = true;
    EXPECT_EQ(widget_help_text(app()), "");
    app().modal_open = false;
    // Under the pointer, in the page area: the last widget there wins, even
    // without a description.
    app().widgets[1].rect = app().widgets[0].rect;
    app().widgets[0].description = "first";
    app().widgets[1].description = "";
    app().pointer_mode = true;
    app().pointer_x = app().widgets[0].rect.x + 5;
    app().pointer_y = app().widgets[0].rect.y + 5;
    app().focus = 0;
    EXPECT_EQ(widget_help_text(app()), "first");  // empty: then the focused widget's
    app().widgets[1].description = "second";
    EXPECT_EQ(widget_help_text(app()), "second");
    app().pointer_y = 720 - 97;
    EXPECT_EQ(widget_help_text(app()), "first");

    // A help text of five lines: the first, then the rest joined and cut.
    app().pointer_mode = false;
    std::string long_text;
    for (int i = 0; i < 60; ++i) long_text += "word" + std::to_string(i) + " ";
    probe.description = long_text;
    auto& seen = win_.capture();
    frame_with(probe_page);
    const std::vector<std::string> wrapped = win_.text->wrap(long_text, 16, 1280 - 340, false);
    ASSERT_GE(wrapped.size(), 3u);
    EXPECT_TRUE(win_.drew(wrapped[0]));
    bool cut = false;
    for (const std::string& s : seen) {
        cut = cut || (s.rfind(wrapped[1].substr(0, 10), 0) == 0 && s.size() > 3 && s.substr(s.size() - 3) == "...");
    }
    EXPECT_TRUE(cut) << "the second line joins the rest and ends in an ellipsis";
    // Two lines: both drawn as they are.
    probe.description = wrapped[0] + " " + wrapped[1];
    win_.capture();
    frame_with(probe_page);
    EXPECT_TRUE(win_.drew(wrapped[0]));
    EXPECT_TRUE(win_.drew(wrapped[1]));
    // An empty help text draws no line.
    probe.description = "";
    win_.capture();
    frame_with(probe_page);
    EXPECT_TRUE(win_.near(800, 720 - 68, 0x0D0F13));

    // A narrow window (320 x 360 at the least scale, 0.5: W = 640): the
    // plain hint strip drops its last pairs.
    ASSERT_TRUE(win_.resize(320, 360));
    win_.capture();
    frame_with(probe_page);
    EXPECT_FLOAT_EQ(app().ui_width, 640);
    EXPECT_TRUE(win_.drew("Arrows"));
    EXPECT_FALSE(win_.drew("Mouse"));
}

TEST_F(Frame, PadGlyphCache) {
    draw_frame(app());
    app().ui_scale = 0.5f;
    const float w = pad_glyph(app(), 2, 0, 10, 10);
    ASSERT_TRUE(app().glyphs.count({2, 0, 11}));
    EXPECT_FLOAT_EQ(w, app().glyphs.at({2, 0, 11}).width / 0.5f);
    EXPECT_NEAR(w, glyph_width(2, 0, 0.5f) / 0.5f, 0.5f);
    pad_glyph(app(), 2, 0, 30, 10);
    EXPECT_EQ(app().glyphs.size(), 1u);  // painted once per (device, button, size)
    ASSERT_NE(app().glyphs.begin()->second.texture, nullptr);

    // A texture that cannot be made: nothing drawn, the width kept, not tried again.
    app().ui_scale = 1;
    SDL_Renderer* renderer = app().renderer;
    app().renderer = nullptr;
    const float kept = pad_glyph(app(), 2, 4, 10, 10);
    app().renderer = renderer;
    const GlyphEntry failed = app().glyphs.at({2, 4, 22});
    EXPECT_EQ(failed.texture, nullptr);
    EXPECT_GT(kept, 40);
    EXPECT_FLOAT_EQ(pad_glyph(app(), 2, 4, 10, 10), kept);
    EXPECT_EQ(app().glyphs.at({2, 4, 22}).texture, nullptr);
    destroy_glyph_cache(app());
    EXPECT_TRUE(app().glyphs.empty());
}

TEST_F(Frame, StartingOverlay) {
    app().auto_start_at = 1e9;  // a direct start pending: opaque
    // The block crosses the track once every 1.2 s: at 0.6 s its left edge
    // is at the track's middle, at 0.1 s it covers the track's left end.
    static double now = 0;
    app().clock = [] { return now; };
    const auto bar_at = [&](double t) {
        now = t;
        win_.capture();
        frame();
    };
    bar_at(0.1);
    EXPECT_TRUE(win_.drew("Starting Vantor 3..."));
    EXPECT_TRUE(win_.drew("Hold Shift, or Back / Select on a controller, to open the launcher instead."));
    EXPECT_TRUE(win_.near(5, 400, 0x0D0F13, 0)) << "the side bar is covered";
    EXPECT_TRUE(win_.near(640, 383, 0x2B3240)) << "the track, right of the block";
    EXPECT_TRUE(win_.near(545, 383, 0xFF7A1A)) << "the block";
    win_.save_png("frame_starting.png");
    bar_at(0.7);  // the block has moved on, past the track's middle
    EXPECT_TRUE(win_.near(545, 383, 0x2B3240)) << "the track where the block was";
    EXPECT_TRUE(win_.near(650, 383, 0xFF7A1A)) << "the block";
    app().clock = nullptr;
    app().auto_start_at = 0;
    frame();
    EXPECT_TRUE(win_.near(5, 400, 0x13161C));
}

TEST_F(Frame, Dialog) {
    Modal m;
    m.title = "A question";
    m.body = "Something to decide.";
    m.buttons.push_back({"Remove", {}, true});
    m.buttons.push_back({"Cancel", {}, false});
    m.focused = 0;
    m.progress = 1.7f;
    m.button_rects = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}};
    open_modal(app(), m);
    auto& seen = win_.capture();
    frame();
    win_.save_png("frame_dialog.png");
    for (const char* t : {"A question", "Something to decide.", "Remove", "Cancel"}) {
        EXPECT_TRUE(win_.drew(t)) << t;
    }
    const DialogLayout d = dialog_layout(1280, 720, 1,
                                         {std::max(win_.text->width("Remove", 16, true) + 40, 120.0f),
                                          std::max(win_.text->width("Cancel", 16, true) + 40, 120.0f)},
                                         false, 1.7f);
    ASSERT_EQ(app().modal.button_rects.size(), 2u);
    EXPECT_FLOAT_EQ(app().modal.button_rects[1].x, d.buttons[1].x);
    EXPECT_FLOAT_EQ(app().modal.button_rects[1].y, d.buttons[1].y);
    const auto px = [&](float x, float y, uint32_t rgb, int tol = 3) {
        return win_.near(static_cast<int>(x), static_cast<int>(y), rgb, tol);
    };
    EXPECT_TRUE(px(d.px + 10, d.py + d.ph / 2, 0x222834)) << "the panel";
    EXPECT_TRUE(px(d.px + d.pw - 40, d.progress_y + 5, 0xFF7A1A)) << "a progress of 1.7 fills the bar";
    EXPECT_TRUE(px(d.buttons[0].x + 5, d.buttons[0].y + 23, 0xF0605D)) << "the focused danger button";
    EXPECT_TRUE(px(d.buttons[1].x + 5, d.buttons[1].y + 23, 0x191D25)) << "the other button";
    // The page behind is dimmed: background at 72 % over the side bar.
    EXPECT_FALSE(px(5, 400, 0x13161C));

    // A progress of 0 still shows a 10-px stub; no buttons, no rectangles.
    Modal progress;
    progress.title = "Working";
    progress.body = "Step one";
    progress.progress = 0;
    open_modal(app(), progress);
    frame();
    const DialogLayout p = dialog_layout(1280, 720, 1, {}, false, 0);
    EXPECT_TRUE(px(p.px + 28 + 5, p.progress_y + 5, 0xFF7A1A));
    EXPECT_TRUE(px(p.px + 28 + 30, p.progress_y + 5, 0x191D25));
    EXPECT_TRUE(app().modal.button_rects.empty());
    EXPECT_FALSE(seen.empty());
}

// A page of small labelled tiles over its whole area, many of them under a
// dialog's panel.
void tiles_page(App& app, Ui& /*ui*/, float x, float y, float w) {
    for (float ty = y; ty < y + 560; ty += 44) {
        for (float tx = x; tx + 90 < x + w; tx += 100) {
            draw::round_rect({tx, ty, 90, 36}, 8, palette::control_hot);
            app.text->draw("Tile", tx + 10, ty + 8, 16, palette::text, true);
        }
    }
    app.page_height = y + 560;
}

// An ordinary dialog's opaque panel: what the page draws wholly under it is
// left out, and the dimming beside it only; around the panel the frame is
// the one a translucent panel gives, which hides nothing, pixel for pixel,
// at both scales, for a notice and for a text field's dialog.
TEST_F(Frame, ADialogsPanelLeavesOutOnlyWhatItCovers) {
    // Outside the panel (and two pixels round it), laid out as the dialog is.
    const auto around = [&] {
        const Modal& m = app().modal;
        const float w = app().ui_width, h = app().ui_height, s = app().ui_scale;
        const size_t lines = win_.text->wrap(m.body, 16, std::min(w - 64, 620.0f) - 56, false).size();
        const DialogLayout d =
            dialog_layout(w, h, lines, {std::max(win_.text->width("OK", 16, true) + 40, 120.0f)}, m.text_field, -1);
        std::vector<uint32_t> out;
        for (int y = 0; y < win_.height(); ++y) {
            for (int x = 0; x < win_.width(); ++x) {
                const bool panel = x >= d.px * s - 2 && x < (d.px + d.pw) * s + 2 && y >= d.py * s - 2 &&
                                   y < (d.py + d.ph) * s + 2;
                out.push_back(panel ? 0 : win_.rgb(x, y));
            }
        }
        return out;
    };
    Modal notice;
    notice.title = "Two data folders";
    notice.body = "A notice's body, long enough to wrap over more than one line of the panel, so that the "
                  "panel is taller than a line.";
    notice.buttons.push_back({"OK", {}, false});
    Modal field = notice;
    field.text_field = true;
    const SDL_FColor control = palette::control;
    for (const int scale : {1, 2}) {
        ASSERT_TRUE(win_.resize(1280 * scale, 720 * scale));
        for (int i = 0; i < 10000 && preparing(app()); ++i) {
            SDL_Delay(1);
            frame_with(tiles_page);
        }
        for (const Modal* m : {&notice, &field}) {
            open_modal(app(), *m);
            frame_with(tiles_page);
            const std::vector<uint32_t> covered = around();
            if (scale == 2) win_.save_png(m->text_field ? "frame_field_dialog_2x.png" : "frame_notice_2x.png");
            palette::control.a = 0.999f;
            frame_with(tiles_page);
            palette::control = control;
            EXPECT_TRUE(around() == covered) << "scale " << scale << (m->text_field ? ", a text field" : ", a notice");
            close_modal(app());
        }
    }
}

// A page of setting rows of every kind, in both looks.
void rows_page(App& app, Ui& ui, float x, float y, float w) {
    q9settings::Row locked = q9settings::choice_row(6, "LOCKED CHOICE", {"A", "B"}, 1, "");
    locked.flags = q9settings::kLocked;
    q9settings::Row action = q9settings::action_row(7, "AN ACTION", "Import", "");
    action.flags = 0;
    q9settings::Row swatch = q9settings::choice_row(8, "BODY COLOUR", {"Red", "Blue"}, 0, "");
    swatch.swatch = 0x3366FF;
    const std::vector<q9settings::Row> rows = {
        q9settings::toggle_row(1, "A SWITCH, ON", true, "focused"),
        q9settings::toggle_row(2, "A SWITCH, OFF", false, ""),
        q9settings::choice_row(3, "A CHOICE", {"LOW", "MEDIUM", "HIGH"}, 1, ""),
        q9settings::counted_row(4, "A LEVEL", 11, 10, "100 %", ""),
        q9settings::action_row(5, "AN INFORMATION", "All is well", ""),
        locked,
        action,
        swatch,
    };
    for (size_t i = 0; i < rows.size(); ++i) setting_row(app, ui, rows[i], x, y + 56.0f * i, w, 48, {});
    app.page_height = y + 56.0f * rows.size();
}

// Text the Text blends into the window itself gives the software renderer's
// own pixels: a page of setting rows and a notice over a page, in both looks,
// at 1280 x 720 and 2560 x 1440, each frame drawn both ways.
TEST_F(Frame, TextBlendedByTheTextIsTheRenderersOwn) {
    Modal notice;
    notice.title = "Two data folders";
    notice.body = "A notice's body, long enough to wrap over more than one line of the panel.";
    notice.buttons.push_back({"OK", {}, false});
    const auto whole_frame = [&] {
        std::vector<uint32_t> out;
        for (int y = 0; y < win_.height(); ++y) {
            for (int x = 0; x < win_.width(); ++x) out.push_back(win_.rgb(x, y));
        }
        return out;
    };
    for (const int scale : {1, 2}) {
        ASSERT_TRUE(win_.resize(1280 * scale, 720 * scale));
        for (int i = 0; i < 10000 && preparing(app()); ++i) {
            SDL_Delay(1);
            frame_with(tiles_page);
        }
        for (const bool game : {false, true}) {
            app().game_look = game;
            for (const bool dialog : {false, true}) {
                if (dialog) open_modal(app(), notice);
                std::vector<uint32_t> frames[2];
                const std::uint64_t before = win_.text->direct_copies;
                for (const bool direct : {false, true}) {
                    win_.text->direct_glyphs = direct;
                    frame_with(dialog ? tiles_page : rows_page);
                    frames[direct] = whole_frame();
                }
                EXPECT_GT(win_.text->direct_copies, before) << "the Text's own blending was not used";
                EXPECT_TRUE(frames[0] == frames[1])
                    << "scale " << scale << (game ? ", the game's look" : "") << (dialog ? ", a notice" : ", rows");
                if (dialog) close_modal(app());
            }
        }
    }
}

// Shapes copied from kept textures give the frames that drawing them as
// triangles gives, pixel for pixel: every page (at scale 2 a few), a notice
// and a page of setting rows, in the plain look and in the game look's
// colours (its translucent panels) and tighter corners, at scales 1 and 2.
TEST_F(Frame, KeptShapesGiveTheFramesOfTriangles) {
    const auto pixels = [&] {
        std::vector<uint32_t> out;
        out.reserve(static_cast<size_t>(win_.width()) * static_cast<size_t>(win_.height()));
        for (int y = 0; y < win_.height(); ++y) {
            for (int x = 0; x < win_.width(); ++x) out.push_back(win_.rgb(x, y));
        }
        return out;
    };
    // The frame drawn three times with kept shapes (a shape's first
    // sighting draws triangles, the next makes its textures, the third
    // copies them) and once as triangles, the still layer drawn anew each
    // time.
    const auto compare = [&](const std::string& what, PageFunction page) {
        draw::set_keep_shapes(true);
        for (int i = 0; i < 3; ++i) {
            forget_still_layer(app().renderer);
            page ? frame_with(page) : frame();
        }
        const std::vector<uint32_t> kept = pixels();
        draw::set_keep_shapes(false);
        forget_still_layer(app().renderer);
        page ? frame_with(page) : frame();
        draw::set_keep_shapes(true);
        size_t differ = 0;
        const std::vector<uint32_t> drawn = pixels();
        for (size_t i = 0; i < drawn.size(); ++i) differ += drawn[i] != kept[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << what;
    };
    for (const int scale : {1, 2}) {
        ASSERT_TRUE(win_.resize(1280 * scale, 720 * scale));
        for (int i = 0; i < 10000 && preparing(app()); ++i) {
            SDL_Delay(1);
            frame();
        }
        for (const bool game : {false, true}) {
            app().game_look = game;
            palette::set(game ? game_look_palette() : palette::plain());
            draw::set_round(game ? kGameLookRound : 1);
            const std::string look = std::string(game ? "game look" : "plain look") + ", scale " + std::to_string(scale);
            for (int page = 0; page < kPageCount; ++page) {
                if (scale == 2 && page != 0 && page != 4 && page != 7) continue;  // Play, Controllers, Mods
                app().page = page;
                compare(look + ", page " + std::to_string(page), nullptr);
            }
            app().page = 1;
            compare(look + ", setting rows", rows_page);
            show_notice(app(), "Two data folders", "A notice over the page, which dims what lies beside its panel.");
            compare(look + ", a notice", nullptr);
            close_modal(app());
        }
    }
    app().game_look = false;
    palette::set(palette::plain());
    draw::set_round(1);
}

TEST_F(Frame, SettingRowsInBothLooks) {
    app().page = 3;
    app().focus = 0;
    win_.capture();
    frame_with(rows_page);
    win_.save_png("setting_rows_plain.png");
    // The focused row: control_hot with the accent bar; its switch is on.
    EXPECT_TRUE(win_.near(700, 104, 0x2B3240));
    EXPECT_TRUE(win_.near(305, 124, 0xFF7A1A));
    const float sx = 304 + 940 - 60;
    EXPECT_TRUE(win_.near(static_cast<int>(sx + 20), 124, 0xFF7A1A)) << "the switch on";
    EXPECT_TRUE(win_.near(static_cast<int>(sx + 45), 180, 0x2B3240)) << "the switch off";
    EXPECT_TRUE(win_.near(700, 160, 0x191D25)) << "a row at rest";
    // The slider at 10 of 10: filled to the knob.
    const ValueColumn c = value_column(304, 940);
    EXPECT_TRUE(win_.near(static_cast<int>(c.cx + 30), 100 + 3 * 56 + 24, 0xFF7A1A));
    for (const char* t : {"A SWITCH, ON", "On", "Off", "MEDIUM", "100 %", "All is well", "Import"}) {
        EXPECT_TRUE(win_.drew(t)) << t;
    }
    app().game_look = true;
    frame_with(rows_page);
    win_.save_png("setting_rows_game.png");
    EXPECT_TRUE(win_.near(700, 104, 0x2B3240));
}

// Every text the frame draws has an entry in each of the six tables: the
// frames are drawn in English with the capture on, in many states.
TEST_F(Frame, EveryTextIsTranslated) {
    // Paragraphs and the help line wrap whole texts (translated first when a
    // language is set) and draw them line by line: lines that join, with the
    // spaces the wrapping took out, into a table entry are that entry. The
    // page list's help is made of two texts, the description and this one.
    std::vector<std::string> texts = {"Press Enter / A (or click) to go into the page."};
    const auto draw_and_collect = [&] {
        auto& seen = win_.capture();
        draw_frame(app());
        texts.insert(texts.end(), seen.begin(), seen.end());
    };
    for (const bool game : {false, true}) {
        app().game_look = game;
        for (int page = 0; page < kPageCount; ++page) {
            app().page = page;
            for (const bool pad : {false, true}) {
                app().pad_mode = pad;
                draw_and_collect();
            }
        }
        app().page = 4;
        app().button_test = true;
        draw_and_collect();
        app().pad_mode = true;
        draw_and_collect();
        app().button_test = false;
        app().pad_mode = false;
    }
    app().game_look = false;
    app().auto_start_at = 1e9;
    draw_and_collect();
    app().auto_start_at = 0;
    show_notice(app(), "Title", "Body");
    draw_and_collect();

    const std::string data = utf8_of(app().data_dir);
    // The Saves, Replays and Mods pages show their folders' paths.
    const std::vector<std::string> folders = {utf8_of(saves_folder(app().data_dir)),
                                              utf8_of(app().data_dir / "replays"), utf8_of(app().data_dir / "mods")};
    // The run summary's values that are put together from translated pieces
    // and paths are drawn as they are (verbatim): they are no table entries.
    std::vector<std::string> assembled;
    for (const bool present : {false, true}) {
        for (const SummaryLine& line : summary_lines(app(), game_program(app().launcher_dir), present)) {
            if (!line.value.empty() && line.value[0] == '\x01') assembled.push_back(line.value.substr(1));
        }
    }
    // The Credits page's project names, addresses and version line are drawn
    // as they are.
    for (const CreditEntry& e : credit_entries()) {
        assembled.push_back(e.name);
        assembled.push_back(e.address);
    }
    assembled.push_back(credits_version_line(app()).substr(1));
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        q9test::expect_drawn_translated(table.code, *form, texts, [&](const std::string& t) {
            // Names, paths and the assembled values stay as they are.
            return q9test::path_as_drawn(t, data) || t == "Title" || t == "Body" ||
                   std::any_of(folders.begin(), folders.end(),
                               [&t](const std::string& f) { return q9test::path_as_drawn(t, f); }) ||
                   std::find(assembled.begin(), assembled.end(), t) != assembled.end();
        });
    }

    // And drawn in French, the side bar and the header are translated.
    app().settings.language = "FR";
    app().languages = {{"FR", "Français"}};
    app().page = 1;
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("Données du jeu"));
    EXPECT_TRUE(win_.drew("Jouer"));
    win_.save_png("frame_plain_fr.png");
}

}  // namespace
}  // namespace q9launcher
