/*
 * Drives the menu frame by frame and checks where the focus goes and which edits come out. An
 * Input and the current Content go into update, which returns a Frame with edits and a close flag;
 * Driver writes the edited values back into its Content, so the next update sees them. Keys act on
 * a press and then on a repeat schedule, so many tests run an empty Input between two presses to
 * release the key. Other tests call focus_row, switch_tab or section_step directly to skip the key
 * handling.
 */
#include "settings/menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace q9settings {
namespace {

Row make(int32_t id, uint8_t kind, uint64_t value = 0, std::vector<std::string> values = {}, uint8_t flags = 0) {
    Row row;
    row.id = id;
    row.kind = kind;
    row.label = "ROW " + std::to_string(id);
    row.values = std::move(values);
    row.value = value;
    row.flags = flags;
    return row;
}

Row counted(int32_t id, uint64_t count, uint64_t value) {
    Row row = make(id, kCounted, value);
    row.count = count;
    row.value_text = std::to_string(value);
    return row;
}

// Tab "GAME": heading, toggle 1, choice 2, counted 3, action 310 (rebindable),
// locked toggle 5, heading, choice 7. Tab "MORE": heading then 25 toggles.
Content fixture() {
    // Tests address GAME rows by index: 1 to 5 hold ids 1, 2, 3, 310 and 5, and index 7 holds id
    // 7. MORE has 26 rows, with id 100 at index 1.
    Content content;
    Tab game;
    game.name = "GAME";
    game.rows = {make(heading_id(1), kHeading),        make(1, kToggle),
                 make(2, kChoice, 0, {"A", "B", "C"}), counted(3, 11, 5),
                 make(310, kAction, 0, {"Key"}),       make(5, kToggle, 0, {}, kLocked),
                 make(heading_id(2), kHeading),        make(7, kChoice, 0, {"X", "Y"})};
    Tab more;
    more.name = "MORE";
    more.rows.push_back(make(heading_id(3), kHeading));
    for (int32_t i = 0; i < 25; ++i) more.rows.push_back(make(100 + i, kToggle));
    content.tabs = {game, more};
    return content;
}

struct Driver {
    Menu menu;
    Content content = fixture();
    // The update without keys hands over the content and focuses the first selectable row. It also
    // ends the block on held keys that open starts, so a test's first press counts at once.
    Driver() {
        menu.open(0);
        menu.update(content, {});
    }
    // Applies the edits as the game does, by rebuilding the content.
    Frame run(Input input) {
        // An edit names its row by id alone and is looked up in both tabs, so ids must differ
        // across the fixture. An action edit changes no value.
        Frame frame = menu.update(content, input);
        for (const Edit& e : frame.edits)
            for (Tab& tab : content.tabs)
                for (Row& row : tab.rows)
                    if (!e.is_action && static_cast<uint32_t>(row.id) == e.id) row.value = e.value;
        return frame;
    }
    int32_t focused() const { return menu.tab_rows()[menu.focus].id; }
};

TEST(MenuRepeat, HeldKeyFiresOnItsSchedule) {
    for (bool accelerate : {true, false}) {
        Menu::Repeat repeat;
        std::vector<double> fires;
        // The first step passes no time, so i thousandths of a second is how long the key has been
        // held.
        const float dt = 0.001f;
        for (int i = 0; i <= 4000; ++i)
            if (repeat.step(true, i == 0 ? 0 : dt, false, accelerate)) fires.push_back(i * 0.001);
        ASSERT_GT(fires.size(), 3u);
        EXPECT_EQ(fires[0], 0);
        EXPECT_NEAR(fires[1], 0.35, 0.0015);
        for (size_t k = 2; k < fires.size(); ++k) {
            // The time of the fire before sets the gap: one at 1.47 s is still followed after 0.07
            // s, at 1.54, and from there the gap is 0.035.
            const double since = fires[k - 1];
            double expected = 0.07;
            if (accelerate && since >= 3.0)
                expected = 0.016;
            else if (accelerate && since >= 1.5)
                expected = 0.035;
            EXPECT_NEAR(fires[k] - fires[k - 1], expected, 0.0015) << k << " at " << since;
        }
        if (!accelerate) {
            EXPECT_LT(fires.size(), 60u);
        }
    }
}

TEST(Menu, OpenFocusesFirstSelectableAndBlocksHeldKeys) {
    Menu menu;
    Content content = fixture();
    menu.open(0);
    Input held;
    held.down = 1;
    held.confirm = 1;
    menu.update(content, held);
    EXPECT_TRUE(menu.focus_valid);
    EXPECT_EQ(menu.focus, 1u);
    // Held since before open: nothing until released.
    EXPECT_TRUE(menu.update(content, held).edits.empty());
    EXPECT_EQ(menu.focus, 1u);
    menu.update(content, {});
    held.down = 0;
    EXPECT_EQ(menu.update(content, held).edits.size(), 1u);
    menu.update(content, {});
    held.down = 1;
    held.confirm = 0;
    menu.update(content, held);
    EXPECT_EQ(menu.focus, 2u);
}

TEST(Menu, UpAndDownTogetherCancel) {
    Driver d;
    Input both;
    both.up = both.down = 1;
    d.run(both);
    d.run(both);
    EXPECT_EQ(d.focused(), 1);
    Input down;
    down.down = 1;
    // Down stays held while up is let go, with no empty update between, and moves the focus at
    // once.
    d.run(down);
    EXPECT_EQ(d.focused(), 2);
    // Releasing down lets the held up act at once as a new press.
    Input up;
    up.up = 1;
    d.run(both);
    d.run(up);
    EXPECT_EQ(d.focused(), 1);
}

TEST(Menu, ValuesChangeWithoutWrapAndActionsFireOnce) {
    Driver d;
    Input down;
    down.down = 1;
    d.run(down);  // choice 2
    d.run({});
    Input left;
    left.left = 1;
    EXPECT_TRUE(d.run(left).edits.empty());
    d.run({});
    Input right;
    right.right = 1;
    // Half a second per update outlasts the 0.35 s repeat delay, so the choice steps from 0 to 1
    // to 2, and the four updates left over must give no edit.
    right.dt = 0.5f;
    std::vector<Edit> edits;
    for (int i = 0; i < 6; ++i)
        for (const Edit& e : d.run(right).edits) edits.push_back(e);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].value, 1u);
    EXPECT_EQ(edits[1].value, 2u);
    EXPECT_EQ(edits[1].action, 1);
    EXPECT_FALSE(edits[1].is_action);
    EXPECT_EQ(d.menu.content.tabs[0].rows[2].value, 2u);

    // The action row: one edit however long right is held.
    d.run({});
    d.run(down);
    d.run({});
    d.run(down);
    d.run({});
    ASSERT_EQ(d.focused(), 310);
    edits.clear();
    // Ten seconds of holding: an action that repeated like a value would fire again here.
    for (int i = 0; i < 20; ++i)
        for (const Edit& e : d.run(right).edits) edits.push_back(e);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, 310u);
    EXPECT_EQ(edits[0].action, 1);
    EXPECT_TRUE(edits[0].is_action);
    // Reset on a rebindable row.
    d.run({});
    Input reset;
    reset.reset = 1;
    const Frame frame = d.run(reset);
    ASSERT_EQ(frame.edits.size(), 1u);
    EXPECT_EQ(frame.edits[0].action, 2);
}

TEST(Menu, LockedRowsTakeFocusButNoChange) {
    Driver d;
    d.menu.focus_row(5, false);
    Frame frame;
    // Confirm, step and direct set are separate ways to a new value, so the lock has to hold in
    // activate, change and set_value alike.
    d.menu.activate(frame);
    d.menu.change(1, frame);
    d.menu.set_value(1, frame);
    EXPECT_TRUE(frame.edits.empty());
    // A click on the locked toggle focuses it and changes nothing.
    Driver p;
    Input click;
    click.pointer_active = 1;
    click.pointer_pressed = 1;
    click.pointer_x = 400;
    // Rows start at y 92 and are 24 high, so 222 is ten pixels into index 5. An x of 400 lies in
    // the value column, which starts at 336.
    click.pointer_y = 92 + 24 * 5 + 10;
    EXPECT_TRUE(p.run(click).edits.empty());
    EXPECT_EQ(p.focused(), 5);
}

TEST(Menu, MessageBlocksUntilReleased) {
    Driver d;
    d.content.message = "Busy";
    Input confirm;
    confirm.confirm = 1;
    confirm.down = 1;
    EXPECT_TRUE(d.run(confirm).edits.empty());
    EXPECT_EQ(d.focused(), 1);
    d.content.message.clear();
    // The keys pressed under the message are still down when it goes; taken as new presses they
    // would toggle row 1 and move the focus.
    EXPECT_TRUE(d.run(confirm).edits.empty());
    EXPECT_EQ(d.focused(), 1);
    d.run({});
    confirm.down = 0;
    EXPECT_EQ(d.run(confirm).edits.size(), 1u);
}

TEST(Menu, RebuildsKeepFocusAndTabByIdentity) {
    Driver d;
    d.menu.focus_row(3, false);
    // The row moves: still focused.
    std::swap(d.content.tabs[0].rows[1], d.content.tabs[0].rows[2]);
    d.run({});
    EXPECT_EQ(d.focused(), 3);
    // Removed: the first selectable row.
    d.content.tabs[0].rows.erase(d.content.tabs[0].rows.begin() + 3);
    d.run({});
    EXPECT_EQ(d.menu.focus, 1u);

    // Reordered tabs: the same tab by name, remembered focus forgotten.
    Input next;
    next.next_tab = 1;
    d.run(next);
    EXPECT_EQ(d.menu.tab, 1u);
    EXPECT_EQ(d.menu.tab_direction, 1);
    d.run({});
    std::swap(d.content.tabs[0], d.content.tabs[1]);
    d.run({});
    EXPECT_EQ(d.menu.tab, 0u);
    EXPECT_EQ(d.menu.content.tabs[d.menu.tab].name, "MORE");
    for (const auto& r : d.menu.remembered) EXPECT_FALSE(r.valid);
}

TEST(Menu, TabSwitchRemembersFocus) {
    Driver d;
    // Index 4 is id 310, not the tab's first selectable row, so only a remembered focus leads back
    // to it.
    d.menu.focus_row(4, false);
    d.menu.switch_tab(1);
    EXPECT_EQ(d.focused(), 100);
    d.menu.switch_tab(0);
    EXPECT_EQ(d.focused(), 310);
    EXPECT_EQ(d.menu.tab_direction, -1);
}

TEST(Menu, SectionSteps) {
    Driver d;
    d.menu.section_step(-1);  // first selectable row: nothing
    EXPECT_EQ(d.focused(), 1);
    d.menu.section_step(1);
    EXPECT_EQ(d.focused(), 7);
    d.menu.section_step(1);  // last section: last selectable row
    EXPECT_EQ(d.focused(), 7);
    d.menu.section_step(-1);  // already at its section's start: the section before
    EXPECT_EQ(d.focused(), 1);
    d.menu.focus_row(4, false);
    d.menu.section_step(-1);
    EXPECT_EQ(d.focused(), 1);
}

TEST(Menu, ScrollingLongTabs) {
    Driver d;
    d.menu.switch_tab(1);
    Input wheel;
    wheel.pointer_active = 1;
    // Negative counts scroll down. Ten rows are visible, so top stops at 26 - 10 = 16, and a focus
    // left above the view moves to the first visible row.
    wheel.wheel = -100;
    d.run(wheel);
    EXPECT_EQ(d.menu.top, 16u);    // 26 rows: at most 16
    EXPECT_EQ(d.menu.focus, 16u);  // followed the visible rows
    // Counts at the ends of the range scroll to the ends.
    for (int32_t count : {INT32_MAX, INT32_MIN}) {
        // INT32_MIN has no positive counterpart in 32 bits, so a count must not simply be negated
        // before it is clamped.
        wheel.wheel = count;
        d.run(wheel);
        EXPECT_EQ(d.menu.top, count > 0 ? 0u : 16u) << count;
    }
    // Down to the last row and back up to the top keeps it visible.
    for (int i = 0; i < 30; ++i) d.menu.focus_row(std::min<unsigned long>(d.menu.focus + 1, 25), false);
    EXPECT_EQ(d.menu.top, 16u);
    d.menu.focus_row(1, true);  // shows the heading above
    EXPECT_EQ(d.menu.top, 0u);
    // The short tab ignores the wheel.
    d.menu.switch_tab(0);
    d.run(wheel);
    EXPECT_EQ(d.menu.top, 0u);
}

TEST(Menu, PointerTabsSlidersAndChoices) {
    Driver d;
    Input click;
    click.pointer_active = 1;
    click.pointer_pressed = 1;
    // A counted row's slider: press, drag past the end, release.
    click.pointer_x = 336;
    click.pointer_y = 92 + 24 * 3 + 10;
    Frame frame = d.run(click);
    ASSERT_EQ(frame.edits.size(), 1u);
    EXPECT_EQ(frame.edits[0].value, 0u);
    EXPECT_TRUE(d.menu.dragging);
    Input drag = click;
    drag.pointer_pressed = 0;
    drag.pointer_held = 1;
    drag.pointer_moved = 1;
    // The track ends at 336 + 212 = 548; beyond it the value is held at count - 1 = 10.
    drag.pointer_x = 900;
    frame = d.run(drag);
    ASSERT_EQ(frame.edits.size(), 1u);
    EXPECT_EQ(frame.edits[0].value, 10u);
    drag.pointer_held = 0;
    d.run(drag);
    EXPECT_FALSE(d.menu.dragging);

    // The choice's segment bar.
    click.pointer_y = 92 + 24 * 2 + 20;
    // Three segments of 212 / 3 are about 70.7 wide each, so 190.8 from the left falls in the
    // third, index 2.
    click.pointer_x = 336 + 212 * 0.9f;
    frame = d.run(click);
    ASSERT_EQ(frame.edits.size(), 1u);
    EXPECT_EQ(frame.edits[0].value, 2u);

    // Tabs by the fallback strip geometry, then the previous-tab button.
    click.pointer_y = 60;
    // The strip from 78 to 562 splits into two tabs of 242, so 325 is five pixels into the second.
    // The x of 40 used next lies left of the strip.
    click.pointer_x = 78 + 242 + 5;
    d.run(click);
    EXPECT_EQ(d.menu.tab, 1u);
    click.pointer_x = 40;
    d.run(click);
    EXPECT_EQ(d.menu.tab, 0u);
}

TEST(Menu, PanelPointerUsesPanelGeometry) {
    Driver d;
    d.menu.panel = true;
    Input click;
    click.pointer_active = 1;
    click.pointer_pressed = 1;
    click.pointer_x = 100;
    // Panel rows start at y 116 and are 20 high: 201 is five pixels into index 4, the action row,
    // which the click fires as well as focuses.
    click.pointer_y = 116 + 20 * 4 + 5;
    const Frame frame = d.run(click);
    EXPECT_EQ(d.focused(), 310);
    ASSERT_EQ(frame.edits.size(), 1u);
    EXPECT_TRUE(frame.edits[0].is_action);
}

TEST(Menu, BackCloses) {
    Driver d;
    Input back;
    back.back = 1;
    EXPECT_TRUE(d.run(back).close);
    // Back is still held from the update before; another close would need a new press.
    EXPECT_FALSE(d.run(back).close);
}

}  // namespace
}  // namespace q9settings
