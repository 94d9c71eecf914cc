// Navigation and pointer input on widget lists built in the test: where Up,
// Down, Left and Right go, what nav does on the page list, in a page and on
// the page keys, clicks and right clicks by position, the secondary action,
// and the navigation of an open dialog. No window is needed: the App's
// widget list is filled by hand, as a frame would leave it.
#include "app/nav.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/modal.h"
#include "app/ui.h"
#include "core/page_helpers.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

Widget at(float x, float y, float w, float h) {
    Widget wd;
    wd.rect = {x, y, w, h};
    return wd;
}

// ---- nearest_widget ----

TEST(NearestWidget, ExplicitNeighboursWinWhenValid) {
    // 0 on top, 1 right below it, 5 far below: Down goes to 5 only by its link.
    std::vector<Widget> ws;
    ws.push_back(at(0, 0, 100, 20));
    ws.push_back(at(0, 30, 100, 20));
    for (int i = 0; i < 4; ++i) ws.push_back(at(0, 300 + 30.0f * static_cast<float>(i), 100, 20));
    EXPECT_EQ(nearest_widget(ws, 0, NavAction::down), 1);
    ws[0].down = 5;
    EXPECT_EQ(nearest_widget(ws, 0, NavAction::down), 5);
    for (int bad : {-1, 6, 100}) {
        ws[0].down = bad;
        EXPECT_EQ(nearest_widget(ws, 0, NavAction::down), 1) << "down = " << bad << " falls back to the search";
    }
    ws[5].up = 0;
    EXPECT_EQ(nearest_widget(ws, 5, NavAction::up), 0);
    EXPECT_EQ(nearest_widget(ws, 5, NavAction::down), -1) << "Up's link is not Down's";
}

TEST(NearestWidget, ScoresTiesAndOverlap) {
    struct Case {
        const char* what;
        std::vector<Widget> widgets;
        int from;
        NavAction dir;
        int want;
    };
    const std::vector<Case> cases = {
        {"two at the same distance below: the first registered",
         {at(100, 0, 100, 20), at(0, 100, 100, 20), at(200, 100, 100, 20)},
         0,
         NavAction::down,
         1},
        {"a top 2 px above the bottom still counts as below",
         {at(0, 0, 100, 20), at(0, 18, 100, 20)},
         0,
         NavAction::down,
         1},
        {"3 px of overlap does not", {at(0, 0, 100, 20), at(0, 17, 100, 20)}, 0, NavAction::down, -1},
        {"the same for Up", {at(0, 100, 100, 20), at(0, 82, 100, 20)}, 0, NavAction::up, 1},
        {"and 3 px above", {at(0, 100, 100, 20), at(0, 83, 100, 20)}, 0, NavAction::up, -1},
        // Straight below at 100 px scores 100; 80 px below but 300 px to the
        // side with 200 px between them scores 80 + 4 x (15 + 200) = 940.
        {"100 beats 940", {at(0, 0, 100, 20), at(300, 80, 100, 20), at(0, 100, 100, 20)}, 0, NavAction::down, 2},
        // Overlapping horizontally: 40 px of centre offset adds only 8.
        {"no gap term when overlapping",
         {at(0, 0, 100, 20), at(0, 60, 100, 20), at(40, 51, 100, 20)},
         0,
         NavAction::down,
         2},
        {"Right takes the nearest centre in the row",
         {at(0, 0, 50, 20), at(300, 0, 50, 20), at(100, 5, 50, 20), at(60, 100, 50, 20)},
         0,
         NavAction::right,
         2},
        {"Right needs more than 2 px of shared height",
         {at(0, 0, 50, 20), at(100, 18, 50, 20)},
         0,
         NavAction::right,
         -1},
        {"Left finds nothing to the left", {at(0, 0, 50, 20), at(100, 0, 50, 20)}, 0, NavAction::left, -1},
        {"Left from the right one", {at(0, 0, 50, 20), at(100, 0, 50, 20)}, 1, NavAction::left, 0},
        {"a start outside the list gives 0", {at(0, 0, 50, 20), at(0, 100, 50, 20)}, 7, NavAction::down, 0},
        {"an empty list gives -1", {}, 0, NavAction::down, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest_widget(c.widgets, c.from, c.dir), c.want) << c.what;
}

// ---- nav, clicks, the secondary action ----

class Nav : public ::testing::Test {
protected:
    void SetUp() override {
        app.data_dir = tmp.path() / "data";
        app.page = 2;
        app.page_focus = true;
    }
    // A column of buttons 60 px apart in the page area; each press and step
    // is written down.
    void column(int n) {
        app.widgets.clear();
        for (int i = 0; i < n; ++i) {
            Widget w = at(304, 100 + 60.0f * static_cast<float>(i), 300, 44);
            w.on_press = [this, i] { log.push_back("press " + std::to_string(i)); };
            w.description = "button " + std::to_string(i);
            app.widgets.push_back(std::move(w));
        }
    }
    q9test::TempDir tmp;
    App app;
    std::vector<std::string> log;
};

TEST_F(Nav, UpAndDownAtTheEndsScroll) {
    column(3);
    app.focus = 1;
    nav(app, NavAction::down);
    EXPECT_EQ(app.focus, 2);
    app.keep_focus_visible = false;
    app.pointer_mode = true;
    nav(app, NavAction::down);
    EXPECT_EQ(app.focus, 2);
    EXPECT_EQ(app.page_scroll[2], 1000000) << "to the end of the page";
    EXPECT_FALSE(app.keep_focus_visible) << "so that the end stays shown";
    EXPECT_FALSE(app.pointer_mode);
    app.focus = 0;
    nav(app, NavAction::up);
    EXPECT_EQ(app.page_scroll[2], 0);
    EXPECT_TRUE(app.keep_focus_visible);
    nav(app, NavAction::select);
    EXPECT_EQ(log, std::vector<std::string>{"press 0"});
}

TEST_F(Nav, LeftAndRightStepOrMoveOrLeaveThePage) {
    column(2);
    app.widgets[1].on_step = [this](int d) { log.push_back("step " + std::to_string(d)); };
    app.focus = 1;
    nav(app, NavAction::left);
    nav(app, NavAction::right);
    EXPECT_EQ(log, (std::vector<std::string>{"step -1", "step 1"}));
    EXPECT_TRUE(app.page_focus);
    app.focus = 0;
    nav(app, NavAction::right);
    EXPECT_TRUE(app.page_focus) << "nothing to the right: stays";
    nav(app, NavAction::left);
    EXPECT_FALSE(app.page_focus) << "a button with nothing to its left returns to the page list";

    // Back from a page; Right and Select enter it again with the focus kept in the list.
    app.page_focus = true;
    nav(app, NavAction::back);
    EXPECT_FALSE(app.page_focus);
    app.focus = 9;
    nav(app, NavAction::right);
    EXPECT_TRUE(app.page_focus);
    EXPECT_EQ(app.focus, 1);
}

TEST_F(Nav, ThePageList) {
    app.page_focus = false;
    nav(app, NavAction::right);
    EXPECT_FALSE(app.page_focus) << "a page without widgets is not entered";
    nav(app, NavAction::select);
    EXPECT_FALSE(app.page_focus);
    nav(app, NavAction::down);
    EXPECT_EQ(app.page, 3);
    nav(app, NavAction::up);
    nav(app, NavAction::up);
    EXPECT_EQ(app.page, 1);
    nav(app, NavAction::left);
    nav(app, NavAction::back);
    EXPECT_EQ(app.page, 1);

    // In an empty page Back and Left leave, the rest does nothing.
    app.page_focus = true;
    nav(app, NavAction::down);
    EXPECT_TRUE(app.page_focus);
    nav(app, NavAction::left);
    EXPECT_FALSE(app.page_focus);
}

TEST_F(Nav, PageKeysWrap) {
    app.page = 0;
    for (int i = 0; i < 12; ++i) nav(app, NavAction::next_page);
    EXPECT_EQ(app.page, 0) << "Tab twelve times comes back";
    nav(app, NavAction::previous_page);
    EXPECT_EQ(app.page, 11);
    nav(app, NavAction::next_page);
    EXPECT_EQ(app.page, 0);

    // Settings: the content's tabs and the launcher's own, one step each way.
    app.page = 3;
    const size_t n = settings_content(app.settings, "", false, {}, "", false, {}, "").tabs.size();
    ASSERT_GE(n, 6u);
    app.settings_tab = 0;
    nav(app, NavAction::page_up);
    EXPECT_EQ(app.settings_tab, n);
    nav(app, NavAction::page_down);
    EXPECT_EQ(app.settings_tab, 0u);
    nav(app, NavAction::page_down);
    EXPECT_EQ(app.settings_tab, 1u);

    // Controllers: the two tabs, but not during the button test.
    app.page = 4;
    nav(app, NavAction::page_down);
    EXPECT_EQ(app.pads_tab, 1u);
    nav(app, NavAction::page_up);
    EXPECT_EQ(app.pads_tab, 0u);
    app.button_test = true;
    nav(app, NavAction::page_up);
    EXPECT_EQ(app.pads_tab, 0u);

    // Elsewhere nothing.
    app.page = 2;
    nav(app, NavAction::page_down);
    EXPECT_EQ(app.page, 2);
}

TEST_F(Nav, NothingMovesWhileTheGameStartsOrADialogIsOpen) {
    column(2);
    app.auto_start_at = 5;
    nav(app, NavAction::down);
    nav(app, NavAction::next_page);
    EXPECT_EQ(app.focus, 0);
    EXPECT_EQ(app.page, 2);
    EXPECT_TRUE(app.keep_focus_visible);
    app.auto_start_at = 0;

    show_notice(app, "Note", "Body");
    nav(app, NavAction::down);
    nav(app, NavAction::next_page);
    EXPECT_EQ(app.focus, 0);
    EXPECT_EQ(app.page, 2);
    nav(app, NavAction::select);
    EXPECT_FALSE(app.modal_open) << "the dialog's OK";
    EXPECT_TRUE(log.empty());
}

TEST_F(Nav, ClicksByPosition) {
    column(3);
    app.ui_height = 720;
    app.widgets[0].rect = {304, 84, 300, 10};
    app.widgets[2].rect = {304, 600, 300, 100};
    app.widgets[1].on_press = nullptr;  // disabled: takes the focus only
    app.page_focus = false;

    mouse_click(app, 310, 83.9f);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(app.page_focus);
    mouse_click(app, 310, 84);
    EXPECT_EQ(log, std::vector<std::string>{"press 0"});
    EXPECT_TRUE(app.page_focus);
    mouse_click(app, 310, 610);
    EXPECT_EQ(app.focus, 2) << "widget 2 starts at 600";
    mouse_click(app, 310, 160 + 1);  // the disabled button
    EXPECT_EQ(app.focus, 1);
    EXPECT_EQ(log.size(), 2u) << "a disabled button only takes the focus";
    log.clear();
    mouse_click(app, 310, 720 - 92 + 0.1f);
    EXPECT_TRUE(log.empty()) << "below the page area";
    mouse_click(app, 310, 720 - 92);
    EXPECT_EQ(log, std::vector<std::string>{"press 2"});

    // With on_press_at the position goes along instead.
    float px = 0, py = 0;
    app.widgets[0].on_press_at = [&](float x, float y) { px = x, py = y; };
    mouse_click(app, 400.5f, 90);
    EXPECT_EQ(px, 400.5f);
    EXPECT_EQ(py, 90);
    EXPECT_EQ(log.size(), 1u);

    // Overlapping widgets: the first gets the click.
    app.widgets[1].rect = app.widgets[2].rect;
    mouse_click(app, 310, 610);
    EXPECT_EQ(app.focus, 1);
}

TEST_F(Nav, ClicksOnThePageListAndRightClicks) {
    column(2);
    app.page_rows.clear();
    for (int i = 0; i < 12; ++i) app.page_rows.push_back(at(14, 104 + 40.0f * static_cast<float>(i), 240, 36));
    mouse_click(app, 100, 104 + 40 * 5 + 10);
    EXPECT_EQ(app.page, 5);
    EXPECT_FALSE(app.page_focus);
    app.page_focus = true;
    mouse_click(app, 100, 104 + 40 * 5 + 10);
    EXPECT_FALSE(app.page_focus) << "the shown page's row returns to the list";
    mouse_right_click(app, 100, 104 + 40 * 6 + 10);
    EXPECT_EQ(app.page, 5) << "the right button does not hit the rows";

    // A right click on a setting row (no on_alt) steps it back; on_alt wins where there is one.
    app.widgets[0].on_step = [this](int d) { log.push_back("step " + std::to_string(d)); };
    app.widgets[1].on_step = app.widgets[0].on_step;
    app.widgets[1].on_alt = [this] { log.push_back("alt"); };
    mouse_right_click(app, 310, 110);
    mouse_right_click(app, 310, 170);
    EXPECT_EQ(log, (std::vector<std::string>{"step -1", "alt"}));
    EXPECT_TRUE(app.page_focus);
    EXPECT_EQ(app.focus, 1);
    mouse_right_click(app, 310, 83);
    app.modal_open = true;
    mouse_right_click(app, 310, 110);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(Nav, TheSecondaryAction) {
    column(2);
    int runs = 0;
    app.widgets[1].on_secondary = [&] { ++runs; };
    app.focus = 5;  // past the end: clamped
    widget_secondary(app);
    EXPECT_EQ(runs, 1);
    app.page_focus = false;
    widget_secondary(app);
    app.page_focus = true;
    app.browser_open = true;
    widget_secondary(app);
    app.browser_open = false;
    app.auto_start_at = 1;
    widget_secondary(app);
    EXPECT_EQ(runs, 1);
}

// ---- Dialogs ----

TEST_F(Nav, DialogButtons) {
    Modal m;
    m.title = "Choose";
    for (const char* label : {"One", "Two", "Three"}) {
        const std::string l = label;
        m.buttons.push_back(ModalButton{l, [this, l] { log.push_back(l); }, false});
    }
    open_modal(app, m);
    modal_nav(app, NavAction::up);
    EXPECT_EQ(app.modal.focused, 0u);
    for (int i = 0; i < 4; ++i) modal_nav(app, NavAction::right);
    EXPECT_EQ(app.modal.focused, 2u) << "kept within the buttons";
    modal_nav(app, NavAction::left);
    modal_nav(app, NavAction::page_down);
    modal_nav(app, NavAction::next_page);
    EXPECT_EQ(app.modal.focused, 1u);
    EXPECT_TRUE(log.empty());
    nav(app, NavAction::select);
    EXPECT_EQ(log, std::vector<std::string>{"Two"});
    EXPECT_FALSE(app.modal_open);

    // The dialog is closed before the action runs: one that opens another keeps it.
    m.buttons[0].action = [this] { show_notice(app, "Next", ""); };
    open_modal(app, m);
    modal_nav(app, NavAction::select);
    EXPECT_TRUE(app.modal_open);
    EXPECT_EQ(app.modal.title, "Next");

    // Back closes without running anything.
    open_modal(app, m);
    modal_nav(app, NavAction::back);
    EXPECT_FALSE(app.modal_open);
    EXPECT_EQ(log.size(), 1u);

    // A click on a button as last drawn focuses and presses it.
    open_modal(app, m);
    app.modal.button_rects = {{400, 400, 100, 40}, {510, 400, 100, 40}, {620, 400, 100, 40}};
    mouse_click(app, 10, 10);
    EXPECT_TRUE(app.modal_open) << "outside the buttons";
    mouse_click(app, 650, 420);
    EXPECT_EQ(log.back(), "Three");
    EXPECT_FALSE(app.modal_open);

    // A dialog without buttons (progress) stays on Select.
    Modal progress;
    progress.progress = 0.5f;
    open_modal(app, progress);
    modal_nav(app, NavAction::down);
    modal_nav(app, NavAction::select);
    EXPECT_TRUE(app.modal_open);
    EXPECT_EQ(app.modal.focused, 0u);
}

}  // namespace
}  // namespace q9launcher
