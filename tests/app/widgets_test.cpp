// The widget registry, buttons, setting rows, tab strips, headings, modal
// dialogs and their geometry: pure tables first, then the widgets drawn into
// a real window and driven through their callbacks.
#include "app/widgets.h"
#include "app/chrome.h"
#include "app/dialog_draw.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/ui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "settings/content.h"
#include "settings/settings_file.h"
#include "ui/draw.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

bool same(SDL_FColor a, SDL_FColor b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// ---- Buttons and rows of buttons ----

TEST(ButtonLook, StylesFollowTheirTable) {
    // A disabled primary button: control fill, faint label, no hover, the focus ring kept.
    ButtonLook d = button_look(kPrimaryButton, false, false, true, false, 48);
    EXPECT_TRUE(same(d.fill, palette::control));
    EXPECT_TRUE(same(d.label, palette::text_faint));
    EXPECT_FALSE(d.ring);
    d = button_look(kPrimaryButton, false, true, false, false, 48);
    EXPECT_TRUE(same(d.fill, palette::control));
    EXPECT_TRUE(d.ring);
    EXPECT_TRUE(d.bold);

    // Focused primary: accent_hot even with the pointer elsewhere.
    EXPECT_TRUE(same(button_look(kPrimaryButton, true, true, false, false, 48).fill, palette::accent_hot));
    EXPECT_TRUE(same(button_look(kPrimaryButton, true, false, false, false, 48).fill, palette::accent));
    EXPECT_TRUE(same(button_look(kPrimaryButton, true, false, true, false, 48).fill, palette::accent_hot));

    // Quiet: 60 % control at rest, opaque control_hot when hovered or focused.
    const ButtonLook quiet = button_look(kQuietButton, true, false, false, false, 48);
    EXPECT_TRUE(same(quiet.fill, draw::alpha(palette::control, 0.6f)));
    EXPECT_TRUE(same(button_look(kQuietButton, true, false, true, false, 48).fill, palette::control_hot));
    EXPECT_TRUE(same(button_look(kQuietButton, true, true, false, false, 48).fill, palette::control_hot));
    // A disabled quiet button does not react to hovering.
    EXPECT_TRUE(same(button_look(kQuietButton, false, false, true, false, 48).fill, quiet.fill));

    // Danger: red label and outline while enabled.
    const ButtonLook danger = button_look(kDangerButton, true, false, false, false, 48);
    EXPECT_TRUE(same(danger.label, palette::danger));
    EXPECT_TRUE(danger.outline);
    EXPECT_FALSE(button_look(kDangerButton, false, false, false, false, 48).outline);

    // Outlines of normal and quiet buttons only in the game look.
    EXPECT_FALSE(button_look(kNormalButton, true, false, false, false, 48).outline);
    EXPECT_TRUE(button_look(kNormalButton, true, false, false, true, 48).outline);

    // Label sizes: a 64-high primary button 19 px, a normal one 16 px, bold only when focused.
    EXPECT_EQ(button_look(kPrimaryButton, true, false, false, false, 64).label_size, 19);
    const ButtonLook normal = button_look(kNormalButton, true, false, false, false, 64);
    EXPECT_EQ(normal.label_size, 16);
    EXPECT_FALSE(normal.bold);
    EXPECT_TRUE(button_look(kNormalButton, true, true, false, false, 64).bold);
}

TEST(ButtonRowPlacement, WrapsAndCuts) {
    ButtonRow row;
    row.left = 100;
    row.y = 50;
    row.width = 500;
    row.height = 48;
    row.gap = 16;
    row.next_x = 500;  // left + 400
    SDL_FRect r = place_in_row(row, 120, 0);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 50 + 48 + 16);
    EXPECT_EQ(row.next_x, 100 + 120 + 16);

    // The first button of a line never wraps; a 700 button is cut to the row.
    row.next_x = row.left;
    row.y = 50;
    r = place_in_row(row, 700, 0);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 50);
    EXPECT_EQ(r.w, 500);

    // No label: the minimum width, clamped to the row.
    row.next_x = row.left;
    EXPECT_EQ(place_in_row(row, 0, 140).w, 140);
    row.next_x = row.left;
    EXPECT_EQ(place_in_row(row, 0, 900).w, 500);
}

TEST(Inside, LeftAndTopEdgesCount) {
    const SDL_FRect r{10, 20, 30, 40};
    EXPECT_TRUE(inside(r, 10, 20));
    EXPECT_FALSE(inside(r, 40, 30));
    EXPECT_FALSE(inside(r, 20, 60));
    EXPECT_TRUE(inside(r, 39.9f, 59.9f));
}

// ---- Setting rows, pure ----

TEST(SettingRowGeometry, SliderAndClicks) {
    // A value column at cx = 1000, cw = 330: a row x = 600, w = 744.
    const ValueColumn c = value_column(600, 744);
    EXPECT_FLOAT_EQ(c.cw, 330);
    EXPECT_FLOAT_EQ(c.cx, 1000);
    EXPECT_EQ(value_column(0, 400).cw, 0.46f * 400);

    struct Case {
        float x;
        uint64_t value;
    };
    for (const Case& k : {Case{1024, 0}, Case{900, 0}, Case{1130, 6}, Case{1236, 12}, Case{1300, 12}, Case{1329, 12}}) {
        EXPECT_EQ(slider_value_at(k.x, c, 13), k.value) << k.x;
    }

    q9settings::Row slider = q9settings::counted_row(1, "VOLUME", 13, 12, "12", "");
    bool changed = true;
    // On the knob: the value stays.
    EXPECT_EQ(row_click_value(slider, 1300, c, changed), 12u);
    EXPECT_FALSE(changed);
    EXPECT_EQ(row_click_value(slider, 1024, c, changed), 0u);
    EXPECT_TRUE(changed);
    // Left of the column: the next value, wrapping.
    EXPECT_EQ(row_click_value(slider, 700, c, changed), 0u);
    EXPECT_TRUE(changed);

    // A choice of three at 2: a click on the column's left half steps back,
    // the right half wraps to 0.
    q9settings::Row choice = q9settings::choice_row(2, "MODE", {"A", "B", "C"}, 2, "");
    EXPECT_EQ(row_click_value(choice, 1100, c, changed), 1u);
    EXPECT_EQ(row_click_value(choice, 1250, c, changed), 0u);
    // A toggle flips wherever it is clicked.
    q9settings::Row toggle = q9settings::toggle_row(3, "SWITCH", true, "");
    EXPECT_EQ(row_click_value(toggle, 650, c, changed), 0u);
    EXPECT_EQ(row_click_value(toggle, 1320, c, changed), 0u);
    EXPECT_TRUE(changed);
}

TEST(UiUpper, LatinLettersAndOthers) {
    EXPECT_EQ(ui_upper("Beta / Prototype cars"), "BETA / PROTOTYPE CARS");
    EXPECT_EQ(ui_upper("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");  // été -> ÉTÉ
    EXPECT_EQ(ui_upper("\xC5\x93uvre"), "\xC5\x92UVRE");            // œuvre -> ŒUVRE
    EXPECT_EQ(ui_upper("\xC3\xB7"), "\xC3\xB7");                    // ÷ stays
    EXPECT_EQ(ui_upper("\xC3\xBE\xC3\xBF"), "\xC3\x9E\xC3\xBF");    // þ -> Þ, ÿ stays
    EXPECT_EQ(ui_upper("\xD0\xB0"), "\xD0\xB0");                    // Cyrillic stays
    EXPECT_EQ(ui_upper("\xC3"), "\xC3");                            // a cut sequence stays
}

// ---- Dialogs, pure ----

TEST(DialogLayout, WidthHeightRowsAndPlace) {
    EXPECT_EQ(dialog_layout(1280, 720, 1, {120}, false, -1).pw, 620);
    EXPECT_EQ(dialog_layout(600, 720, 1, {120}, false, -1).pw, 536);

    const DialogLayout one = dialog_layout(1280, 720, 3, {120, 200}, false, -1);
    EXPECT_EQ(one.tw, 564);
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_FLOAT_EQ(one.ph, 21.12f * 3 + 175.04f);
    const DialogLayout two = dialog_layout(1280, 720, 3, {120, 200, 300}, false, -1);
    ASSERT_EQ(two.rows.size(), 2u);
    EXPECT_EQ(two.rows[0], (std::vector<size_t>{0, 1}));
    EXPECT_EQ(two.rows[1], (std::vector<size_t>{2}));
    EXPECT_FLOAT_EQ(two.ph, one.ph + 58);
    // Rows are right-aligned to px + pw - 28; the second row is 58 lower.
    EXPECT_FLOAT_EQ(two.buttons[1].x + two.buttons[1].w, two.px + two.pw - 28);
    EXPECT_FLOAT_EQ(two.buttons[2].x + two.buttons[2].w, two.px + two.pw - 28);
    EXPECT_FLOAT_EQ(two.buttons[2].y, two.buttons[0].y + 58);
    EXPECT_FLOAT_EQ(two.buttons[1].x, two.buttons[0].x + 120 + 12);

    EXPECT_FLOAT_EQ(dialog_layout(1280, 720, 2, {120}, true, -1).ph, 21.12f * 2 + 175.04f + 56);
    EXPECT_FLOAT_EQ(dialog_layout(1280, 720, 2, {120}, false, 0).ph, 21.12f * 2 + 175.04f + 26);
    EXPECT_FLOAT_EQ(dialog_layout(1280, 720, 2, {120}, true, 0.5f).ph, 21.12f * 2 + 175.04f + 82);

    // Without buttons: the one-row height and no rectangles.
    const DialogLayout none = dialog_layout(1280, 720, 2, {}, false, 0.5f);
    EXPECT_TRUE(none.buttons.empty());
    EXPECT_FLOAT_EQ(none.ph, 21.12f * 2 + 175.04f + 26);

    // Centred, but never closer than 20 px to the top.
    EXPECT_FLOAT_EQ(one.py, (720 - one.ph) / 2);
    EXPECT_EQ(one.body_shown, 3u);
    // A body taller than the window gives way: as many lines as leave the
    // buttons 20 px inside the bottom edge, for one or two rows of buttons,
    // with the text field and the progress bar.
    struct Tall {
        float h;
        std::vector<float> buttons;
        bool field;
        float progress;
        size_t shown;
    };
    for (const Tall& t :
         {Tall{720, {120}, false, -1, 23}, Tall{720, {120, 200, 300}, false, -1, 21}, Tall{576, {120}, true, 0.5f, 13},
          Tall{240, {120}, false, -1, 1}, Tall{200, {120}, false, -1, 0}}) {
        const DialogLayout d = dialog_layout(1280, t.h, 40, t.buttons, t.field, t.progress);
        EXPECT_EQ(d.body_shown, t.shown) << t.h;
        EXPECT_GE(d.py, 20) << t.h;
        if (t.shown == 0) continue;  // not even the buttons fit
        EXPECT_LE(d.py + d.ph, t.h - 20 + 0.01f) << t.h;
        for (const SDL_FRect& b : d.buttons) EXPECT_LE(b.y + b.h, t.h - 20) << t.h;
    }

    EXPECT_FLOAT_EQ(progress_fill(564, 1.7f), 564);
    EXPECT_FLOAT_EQ(progress_fill(564, 0), 10);
    EXPECT_FLOAT_EQ(progress_fill(564, 0.5f), 282);
}

TEST(Modal, OpeningReplacesAndButtonsRunAfterClosing) {
    App app;
    show_notice(app, "First", "one");
    show_notice(app, "Second", "two");
    EXPECT_TRUE(app.modal_open);
    EXPECT_EQ(app.modal.title, "Second");
    ASSERT_EQ(app.modal.buttons.size(), 1u);
    EXPECT_EQ(app.modal.buttons[0].label, "OK");
    EXPECT_EQ(app.modal.progress, -1);

    // The action is copied, the dialog closed, then the copy runs: a dialog
    // it opens stays open.
    Modal m;
    m.title = "Ask";
    m.buttons.push_back({"Go", [&app] { show_notice(app, "Done", "it ran"); }, false});
    m.buttons.push_back({"Cancel", {}, false});
    open_modal(app, m);
    run_modal_button(app);
    EXPECT_TRUE(app.modal_open);
    EXPECT_EQ(app.modal.title, "Done");

    // Focus on "Cancel" (1): Select only closes.
    int ran = 0;
    m.buttons[0].action = [&ran] { ++ran; };
    m.focused = 1;
    open_modal(app, m);
    run_modal_button(app);
    EXPECT_FALSE(app.modal_open);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(app.modal.buttons.empty());

    // The focus moves stay within the buttons.
    m.focused = 0;
    open_modal(app, m);
    move_modal_focus(app, -1);
    EXPECT_EQ(app.modal.focused, 0u);
    move_modal_focus(app, 5);
    EXPECT_EQ(app.modal.focused, 1u);

    // Without buttons (progress) Select does nothing and the focus stays 0.
    Modal progress;
    progress.title = "Working";
    progress.progress = 0.3f;
    open_modal(app, progress);
    move_modal_focus(app, 1);
    EXPECT_EQ(app.modal.focused, 0u);
    run_modal_button(app);
    EXPECT_TRUE(app.modal_open);
    EXPECT_EQ(app.modal.title, "Working");
}

// ---- Widgets in a window ----

class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        draw_frame(app());  // scale, renderer and logical size as a frame sets them
        ui_ = Ui{&app(), &list_};
    }
    App& app() { return win_.app; }
    Widget& last() { return list_.back(); }

    q9test::AppWindow win_;
    std::vector<Widget> list_;
    Ui ui_;
};

TEST_F(Widgets, RegistryIndicesAndButtons) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ui_add(ui_, Widget{}), i);
    EXPECT_EQ(ui_add(ui_, Widget{}), 9);
    const Widget fresh;
    EXPECT_EQ(fresh.up, -1);
    EXPECT_EQ(fresh.down, -1);

    int pressed = 0;
    const int enabled = ui_button(ui_, {400, 200, 200, 48}, "Go", kPrimaryButton, true, "help", [&] { ++pressed; });
    const int disabled =
        ui_button(ui_, {400, 300, 200, 48}, "No", kPrimaryButton, false, "why not", [&] { ++pressed; });
    EXPECT_EQ(enabled, 10);
    ASSERT_TRUE(list_[10].on_press);
    list_[10].on_press();
    EXPECT_EQ(pressed, 1);
    // Disabled: registered with its description, but nothing to press.
    EXPECT_FALSE(list_[static_cast<size_t>(disabled)].on_press);
    EXPECT_EQ(list_[static_cast<size_t>(disabled)].description, "why not");

    // A focused disabled primary button: control fill, the accent ring around it.
    app().focus = static_cast<int>(list_.size());
    ui_button(ui_, {400, 400, 200, 48}, "", kPrimaryButton, false, "", {});
    win_.read_back();
    EXPECT_TRUE(win_.near(500, 424, 0x222834));  // palette::control
    EXPECT_TRUE(win_.near(397, 424, 0xFF7A1A));  // the ring, outside the button
    EXPECT_TRUE(win_.near(410, 224, 0xFF7A1A));  // an enabled primary at rest: accent

    // Pointing at a button while a dialog is open does not highlight it.
    app().pointer_mode = true;
    app().pointer_x = 500;
    app().pointer_y = 520;
    app().modal_open = true;
    ui_button(ui_, {400, 500, 200, 48}, "", kNormalButton, true, "", {});
    app().modal_open = false;
    ui_button(ui_, {700, 500, 200, 48}, "", kNormalButton, true, "", {});
    app().pointer_x = 800;
    ui_button(ui_, {700, 500, 200, 48}, "", kNormalButton, true, "", {});
    win_.read_back();
    EXPECT_TRUE(win_.near(410, 524, 0x222834));  // control: not hovered
    EXPECT_TRUE(win_.near(710, 524, 0x2B3240));  // control_hot: hovered
}

TEST_F(Widgets, ButtonRowWrapsRealLabels) {
    ButtonRow row{&ui_, 304, 100, 500, 48, 16, 304};
    button_row(row, "First", kNormalButton, true, "", {}, 120);
    button_row(row, "Second", kNormalButton, true, "", {}, 120);
    button_row(row, "Third", kNormalButton, true, "", {}, 300);
    ASSERT_EQ(list_.size(), 3u);
    EXPECT_EQ(list_[0].rect.w, 120);
    EXPECT_EQ(list_[1].rect.x, 304 + 120 + 16);
    // 304 + 272 + 300 passes 804: a new line.
    EXPECT_EQ(list_[2].rect.x, 304);
    EXPECT_EQ(list_[2].rect.y, 100 + 48 + 16);
    // A long label is measured bold at 16 plus 36.
    button_row(row, "A much longer label than the others", kNormalButton, true, "", {}, 0);
    EXPECT_FLOAT_EQ(list_[3].rect.w, app().text->width("A much longer label than the others", 16, true) + 36);
}

TEST_F(Widgets, ParagraphHeight) {
    EXPECT_NEAR(draw_paragraph(app(), "one\ntwo\nthree", false, 304, 100, 600, 16, palette::text), 63.36f, 1e-3);
    // The empty text wraps to one empty line.
    EXPECT_NEAR(draw_paragraph(app(), "", false, 304, 100, 600, 16, palette::text), 21.12f, 1e-3);
}

TEST_F(Widgets, ToggleRow) {
    std::vector<size_t> changes;
    const auto record = [&](size_t v) { changes.push_back(v); };
    const q9settings::Row on = q9settings::toggle_row(5, "SWITCH", true, "help of the switch");
    setting_row(app(), ui_, on, 304, 100, 900, 48, record);
    Widget& w = last();
    EXPECT_EQ(w.description, "help of the switch");
    w.on_step(+1);  // Right on On: nothing, no wrap
    EXPECT_TRUE(changes.empty());
    w.on_step(-1);
    w.on_press();
    w.on_press_at(320, 120);   // on the label
    w.on_press_at(1170, 120);  // on the switch
    EXPECT_EQ(changes, (std::vector<size_t>{0, 0, 0, 0}));

    const q9settings::Row off = q9settings::toggle_row(5, "SWITCH", false, "");
    setting_row(app(), ui_, off, 304, 160, 900, 48, record);
    changes.clear();
    last().on_step(+1);
    last().on_press();
    EXPECT_EQ(changes, (std::vector<size_t>{1, 1}));
}

TEST_F(Widgets, ChoiceRowSteppedTwiceStepsFromTheDrawnValue) {
    std::vector<size_t> changes;
    const q9settings::Row row = q9settings::choice_row(6, "MODE", {"A", "B", "C"}, 2, "");
    setting_row(app(), ui_, row, 304, 100, 900, 48, [&](size_t v) { changes.push_back(v); });
    Widget& w = last();
    w.on_step(+1);  // at the last value: nothing
    w.on_press();   // wraps to 0
    w.on_step(-1);
    w.on_step(-1);  // both from the drawn 2
    EXPECT_EQ(changes, (std::vector<size_t>{0, 1, 1}));
    // Right click steps back (no on_alt).
    EXPECT_FALSE(w.on_alt);
}

TEST_F(Widgets, SliderRowClicks) {
    std::vector<size_t> changes;
    const q9settings::Row row = q9settings::counted_row(7, "VOLUME", 13, 6, "6", "");
    // x + w = 1344: the value column at cx = 1000, cw = 330.
    setting_row(app(), ui_, row, 600, 100, 744, 48, [&](size_t v) { changes.push_back(v); });
    Widget& w = last();
    w.on_press_at(1024, 120);
    w.on_press_at(1236, 120);
    w.on_press_at(1330 - 0.5f, 120);
    w.on_press_at(1130, 120);  // the knob itself: value 6 stays
    EXPECT_EQ(changes, (std::vector<size_t>{0, 12, 12}));
}

TEST_F(Widgets, LockedAndActionRows) {
    q9settings::Row locked = q9settings::choice_row(8, "FIXED", {"A", "B"}, 0, "cannot change");
    locked.flags = q9settings::kLocked;
    setting_row(app(), ui_, locked, 304, 100, 900, 48, {});
    EXPECT_FALSE(last().on_press);
    EXPECT_FALSE(last().on_step);
    EXPECT_FALSE(last().on_press_at);
    EXPECT_EQ(last().description, "cannot change");

    q9settings::Row action = q9settings::action_row(9, "IMPORT", "Import", "");
    action.flags = 0;
    setting_row(app(), ui_, action, 304, 160, 900, 48, {});
    ASSERT_TRUE(last().on_press);
    last().on_press();  // the row action (nothing yet) runs without touching the list
    EXPECT_FALSE(last().on_step);
    q9settings::Row info = q9settings::action_row(10, "STATUS", "All good", "");
    setting_row(app(), ui_, info, 304, 220, 900, 48, {});
    EXPECT_FALSE(last().on_press);

    // A heading row draws but nothing can change it.
    setting_row(app(), ui_, q9settings::heading_row(q9settings::heading_id(1), "HEAD"), 304, 280, 900, 48, {});
    last().on_press();
    last().on_step(1);
}

// The default handler: the edit goes into the settings and only that key
// changes in pc_settings.ini, whatever else the game wrote there meanwhile.
TEST_F(Widgets, DefaultHandlerSavesMerged) {
    const std::string file = utf8_of(settings_file(app().data_dir));
    fs::create_directories(app().data_dir);
    std::string err;
    ASSERT_TRUE(q9settings::save_file(file, app().settings, &err)) << err;
    app().saved_settings = app().settings;
    // The game changes VSync in the file meanwhile.
    q9settings::Settings theirs = app().settings;
    theirs.vsync = !theirs.vsync;
    ASSERT_TRUE(q9settings::save_file(file, theirs, &err)) << err;
    const auto lines = [&] {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const std::vector<std::string> before = lines();
    const bool was = app().settings.launcher_at_start;

    setting_row(app(), ui_, q9settings::launcher_at_start_row(app().settings), 304, 100, 900, 48, {});
    last().on_press();
    EXPECT_EQ(app().settings.launcher_at_start, !was);
    EXPECT_EQ(app().settings.vsync, theirs.vsync) << "the game's change is merged in";
    const std::vector<std::string> after = lines();
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::string> changed;
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] != before[i]) changed.push_back(after[i]);
    }
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].rfind("launcher_at_start", 0), 0u) << changed[0];
    EXPECT_EQ(app().settings_note, "Saved to " + file);
}

TEST_F(Widgets, TabStrip) {
    const std::vector<std::string> labels = {"One", "Two", "Three", "Four", "Five"};
    size_t selected = 9;
    EXPECT_EQ(tab_strip(app(), ui_, 304, 100, 900, labels, selected, "tabs"), 44);
    EXPECT_EQ(selected, 4u);  // cut to the last before drawing
    Widget& w = last();
    EXPECT_EQ(w.rect.x, 304);
    EXPECT_EQ(w.rect.h, 44);
    w.on_press();
    EXPECT_EQ(selected, 0u);  // Select on the fifth: the first
    w.on_step(-1);
    EXPECT_EQ(selected, 4u);  // Left on the first: the fifth
    w.on_step(+1);
    EXPECT_EQ(selected, 0u);
    w.on_press_at(310, 120);
    EXPECT_EQ(selected, 0u);
    w.on_press_at(1203, 120);  // past the strip's width: nothing
    EXPECT_EQ(selected, 0u);
    EXPECT_EQ(tab_strip(app(), ui_, 304, 100, 900, {}, selected, ""), 0);

    // Overflowing tabs: clipped to the strip, with a fade and a chevron on
    // the side of the hidden tabs.
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i) many.push_back("Rather long tab " + std::to_string(i));
    size_t first = 0;
    SDL_SetRenderDrawColor(app().renderer, 0, 0, 0, 255);
    SDL_RenderClear(app().renderer);
    tab_strip(app(), ui_, 304, 300, 600, many, first, "");
    win_.read_back();
    EXPECT_TRUE(win_.near(310, 302, 0x191D25, 3));  // the strip's panel
    EXPECT_TRUE(win_.near(920, 322, 0x000000, 0));  // nothing past 304 + 600
    bool chevron = false;
    for (int y = 310; y < 335 && !chevron; ++y) {
        for (int x = 884; x < 900 && !chevron; ++x) chevron = win_.near(x, y, 0xFF9A4A, 40);
    }
    EXPECT_TRUE(chevron) << "a right chevron at 304 + w - 12";
    // A click on a tab hidden under the fade still selects it when inside the strip.
    const Widget& strip = last();
    strip.on_press_at(890, 320);
    EXPECT_GT(first, 0u);
    win_.save_png("tab_strip_overflow.png");
}

TEST_F(Widgets, HeadingsAndBullets) {
    auto& seen = win_.capture();
    EXPECT_NEAR(section_heading(app(), "\xC3\xA9t\xC3\xA9 \xC5\x93uvre", 304, 100, 0), 22.5f, 1e-4);
    EXPECT_EQ(seen.back(), "\xC3\x89T\xC3\x89 \xC5\x92UVRE");
    app().game_look = true;
    EXPECT_NEAR(section_heading(app(), "Beta / Prototype cars", 304, 130, 0), 24.48f, 1e-4);
    EXPECT_EQ(seen.back(), "BETA / PROTOTYPE CARS");
    app().game_look = false;

    // A value that wraps into three lines: 3 x 21.12 plus the gap.
    const float c = std::max(app().text->width("Status", 16, true) + 14, 150.0f);
    EXPECT_EQ(c, 150);
    std::string value = "word";
    while (app().text->wrap(value, 16, 600 - 22 - c, false).size() < 3) value += " word";
    EXPECT_NEAR(bullet_row(app(), "Status", value, 304, 200, 600, palette::good, 4), 63.36f + 4, 1e-3);
    EXPECT_NEAR(bullet_row(app(), "Status", "short", 304, 300, 600, palette::good, 0), 21.12f, 1e-3);

    // The summary row adds the same height whether it draws or measures.
    bool drawing = false;
    float y = 100, x = 304, width = 600;
    SummaryLayout layout{drawing, y, app(), x, width};
    summary_row(layout, "Status", value, palette::good);
    const float measured = y;
    drawing = true;
    y = 100;
    summary_row(layout, "Status", value, palette::good);
    EXPECT_NEAR(y, measured, 1e-3);
    EXPECT_NEAR(measured, 100 + 63.36f + 5, 1e-3);
}

TEST_F(Widgets, DrawImageCutsTheTextureInProportion) {
    // Left half red, right half green, sampled without smoothing.
    SDL_Texture* t = SDL_CreateTexture(app().renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 2, 1);
    ASSERT_NE(t, nullptr) << SDL_GetError();
    const uint8_t px[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    SDL_UpdateTexture(t, nullptr, px, 8);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST);
    SDL_SetRenderDrawColor(app().renderer, 0, 0, 0, 255);
    SDL_RenderClear(app().renderer);
    draw_image(app(), t, {-100, 0, 200, 100}, {1, 1, 1, 1}, 0, 0, 1, 1);
    draw_image(app(), t, {500, 500, 0, 100}, {1, 1, 1, 1}, 0, 0, 1, 1);  // width 0: nothing
    win_.read_back();
    EXPECT_TRUE(win_.near(10, 50, 0x00FF00));
    EXPECT_TRUE(win_.near(90, 50, 0x00FF00));
    EXPECT_TRUE(win_.near(110, 50, 0x000000));
    EXPECT_TRUE(win_.near(500, 550, 0x000000));
    SDL_DestroyTexture(t);

    const auto q = clip_image({-100, 0, 200, 100}, 0, 0, 1, 1, 1280, 720);
    ASSERT_TRUE(q);
    EXPECT_FLOAT_EQ(q->rect.x, 0);
    EXPECT_FLOAT_EQ(q->rect.w, 100);
    EXPECT_FLOAT_EQ(q->u_left, 0.5f);
    EXPECT_FLOAT_EQ(q->u_right, 1);
    const auto bottom = clip_image({0, 700, 100, 40}, 0, 0, 1, 1, 1280, 720);
    ASSERT_TRUE(bottom);
    EXPECT_FLOAT_EQ(bottom->v_bottom, 0.5f);
    EXPECT_FALSE(clip_image({0, 0, 0, 10}, 0, 0, 1, 1, 1280, 720));
    EXPECT_FALSE(clip_image({1300, 0, 10, 10}, 0, 0, 1, 1, 1280, 720));
    EXPECT_EQ(art_texture(app(), "Halo"), nullptr);
}

}  // namespace
}  // namespace q9launcher
