// The Controllers page in-process under Xvfb with the software renderer and
// SDL virtual controllers: the controller cards, the button, rumble and
// trigger tests, the live view (by pixels and drawn texts), and the controls
// editor with its choice rows, rows and actions writing controls.ini.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/controls_editor.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/live_view.h"
#include "app/modal.h"
#include "app/rebinding.h"
#include "app/refresh.h"
#include "app/ui.h"
#include "input/controls_ini.h"
#include "input/defaults.h"
#include "tests/common/files.h"
#include "tests/common/virtual_pad.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
namespace in = q9native::input;
using q9test::PadModel;
using q9test::VirtualPad;

std::string shown(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

TEST(TriggerEffect, StrengthGivesAmplitudeAndForce) {
    struct Case {
        int strength, amplitude, force;
    };
    for (const Case c :
         {Case{10, 20, 18}, Case{55, 110, 99}, Case{100, 200, 180}, Case{5, 20, 18}, Case{150, 200, 180}}) {
        const auto b = trigger_effect_block(c.strength);
        EXPECT_EQ(b[12], c.amplitude) << c.strength;
        EXPECT_EQ(b[23], c.force) << c.strength;
        for (size_t i = 0; i < b.size(); ++i) {
            if (i == 12 || i == 23) continue;
            const int want = i == 0 ? 0x0C : i == 10 ? 0x06 : i == 11 ? 0x1E : i == 21 ? 0x01 : i == 22 ? 0x28 : 0;
            EXPECT_EQ(b[i], want) << "byte " << i;
        }
    }
}

TEST(ChoiceRows, StepPressAndClickWrap) {
    EXPECT_EQ(choice_step(0, 3, -1), 2u);
    EXPECT_EQ(choice_step(0, 3, 1), 1u);
    EXPECT_EQ(choice_step(2, 3, 1), 0u);
    // A stored value beyond the options.
    EXPECT_EQ(choice_step(8, 8, 1), 1u);
    EXPECT_EQ(choice_step(8, 8, -1), 7u);
    EXPECT_EQ(choice_step(0, 1, 1), 0u);
    // The left half of the box goes back; its middle and the label advance.
    EXPECT_EQ(choice_click(0, 3, 100, 100, 40), 2u);
    EXPECT_EQ(choice_click(0, 3, 120, 100, 40), 1u);
    EXPECT_EQ(choice_click(0, 3, 10, 100, 40), 1u);
    EXPECT_EQ(choice_click(0, 1, 100, 100, 40), 0u);
}

TEST(LiveViewText, StickAndPillLabels) {
    EXPECT_EQ(stick_text(128, 127), "  +0.00  +0.00");
    EXPECT_EQ(stick_text(255, 0), "  +1.00  -1.00");
    EXPECT_EQ(back_label(SDL_GAMEPAD_TYPE_PS5), "CREATE");
    EXPECT_EQ(start_label(SDL_GAMEPAD_TYPE_XBOXONE), "MENU");
    EXPECT_EQ(back_label(SDL_GAMEPAD_TYPE_PS3), "SELECT");
    EXPECT_EQ(start_label(SDL_GAMEPAD_TYPE_STANDARD), "START");
}

class Pads : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win.open(1280, 720, &why)) << why;
        fs::create_directories(app().data_dir);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {}
        app().check_run = true;
        app().page = 4;
        app().page_focus = true;
    }
    void TearDown() override {
        for (SDL_Gamepad* pad : app().gamepads) SDL_CloseGamepad(pad);
        app().gamepads.clear();
    }
    App& app() { return win.app; }
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(app(), e, 1.0);
    }
    void plug(VirtualPad& pad, PadModel model) {
        ASSERT_NE(pad.attach(model), 0u) << SDL_GetError();
        pump();
    }
    void frame() {
        win.capture();
        draw_frame(app());
        win.read_back();
    }
    // The widget of the last frame with this description (English).
    Widget* find(const std::string& description) {
        for (Widget& w : app().widgets)
            if (shown(w.description) == description) return &w;
        return nullptr;
    }
    std::string ini() {
        const std::vector<uint8_t> b = q9test::read_bytes(controls_ini_path(app().data_dir));
        return std::string(b.begin(), b.end());
    }

    q9test::AppWindow win;
};

// Y of the page's columns: the page top 100, the tab strip 44, then 18.
constexpr float kY = 162;
// The live view's width at 1280: content 940 - 330 - 24.
constexpr float kW = 586;

TEST_F(Pads, NoControllerShowsTheEmptyCardAndKeyboardPills) {
    app().key_pad.map = in::key_map(app().controls.players[0]);
    frame();
    EXPECT_TRUE(win.drew("No controller connected"));
    EXPECT_TRUE(win.drew("The controller you connect shows here."));
    EXPECT_TRUE(win.drew("WHAT THE GAME GETS (EVERY CONTROLLER AND THE KEYBOARD, IN MENUS)"));
    // The panel is 120 high: below it the page background.
    EXPECT_TRUE(win.near(700, static_cast<int>(kY + 100), 0x191D25));
    EXPECT_FALSE(win.near(700, static_cast<int>(kY + 126), 0x191D25));
    // No controller: the button test cannot start.
    Widget* test =
        find("Every button then shows only, without moving round the launcher. Hold B / Circle or press Esc to stop.");
    ASSERT_NE(test, nullptr);
    EXPECT_FALSE(test->on_press);
    win.save_png("pads_none.png");
}

TEST_F(Pads, DualSenseCardDrawingAndTriggerTest) {
    VirtualPad ds;
    plug(ds, PadModel::dualsense);
    ASSERT_EQ(app().gamepads.size(), 1u);
    frame();
    EXPECT_TRUE(win.drew("DualSense Wireless Controller"));
    EXPECT_TRUE(win.drew("PlayStation 5   |   rumble   |   gyro   |   adaptive triggers"));
    EXPECT_TRUE(win.drew("CREATE"));
    EXPECT_TRUE(win.drew("OPTIONS"));
    EXPECT_TRUE(win.drew("L2"));
    // The D-pad upper left (its up square), the left stick lower left.
    const float u = 18.75f;
    const int dpad_up_x = static_cast<int>(kLiveViewLeft + 0.2f * kW);
    const int dpad_up_y = static_cast<int>(kY + 117.5f - 1.15f * u + 0.4f * u);
    EXPECT_TRUE(win.near(dpad_up_x, dpad_up_y, 0x2B3240)) << std::hex << win.rgb(dpad_up_x, dpad_up_y);
    // The south disc: focus colour, then accent while pressed, and the Cross pill lights.
    const int sx = static_cast<int>(kLiveViewLeft + 0.8f * kW);
    const int sy = static_cast<int>(kY + 117.5f + 1.3f * u + 9);
    EXPECT_TRUE(win.near(sx, sy, 0x2B3240)) << std::hex << win.rgb(sx, sy);
    ds.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    frame();
    EXPECT_TRUE(win.near(sx, sy, 0xFF7A1A)) << std::hex << win.rgb(sx, sy);
    // The first pill ("Cross") at the heading's foot.
    const int pill_y = static_cast<int>(kY + 264 + 12.5f * 1.32f + 6 + 4);
    EXPECT_TRUE(win.near(static_cast<int>(kLiveViewLeft + 4), pill_y + 8, 0xFF7A1A, 6))
        << std::hex << win.rgb(static_cast<int>(kLiveViewLeft + 4), pill_y + 8);
    win.save_png("pads_dualsense.png");
    ds.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);

    // The trigger test at 55%.
    app().settings.adaptive_triggers_strength = 55;
    Widget* trigger =
        find("The left trigger resists as the brake does and the right one buzzes as when boosting, for 3 seconds.");
    ASSERT_NE(trigger, nullptr);
    trigger->on_press();
    ASSERT_EQ(ds.seen.effects.size(), 1u);
    EXPECT_EQ(ds.seen.effects[0][12], 110);
    EXPECT_EQ(ds.seen.effects[0][23], 99);
    EXPECT_EQ(shown(app().trigger_test.status), "Trigger test: pull both triggers (55%, TRIGGER STRENGTH).");
    EXPECT_EQ(app().trigger_test.pad, ds.id);
    gyro_pickup(app(), false, app().trigger_test.ends_at + 0.1);
    ASSERT_EQ(ds.seen.effects.size(), 2u);
    EXPECT_EQ(ds.seen.effects[1][0], 0x0C);
    EXPECT_EQ(ds.seen.effects[1][10], 0x05);
    EXPECT_EQ(ds.seen.effects[1][21], 0x05);
    EXPECT_TRUE(app().trigger_test.status.empty());

    // Rumble: sent, then refused with SDL's text.
    frame();
    Widget* rumble = find("Shakes the controller for a moment.");
    ASSERT_NE(rumble, nullptr);
    rumble->on_press();
    ASSERT_FALSE(ds.seen.rumbles.empty());
    EXPECT_EQ(ds.seen.rumbles.back(), std::make_pair(uint16_t{0xC000}, uint16_t{0xC000}));
    EXPECT_EQ(shown(app().pads_note), "Rumble sent.");
}

TEST_F(Pads, XboxAndPs3CardsAndDetachingTheChosenOne) {
    VirtualPad a, b, c;
    plug(a, PadModel::xbox);
    plug(b, PadModel::ps3);
    plug(c, PadModel::standard);
    ASSERT_EQ(app().gamepads.size(), 3u);
    app().active_pad = 0;
    frame();
    EXPECT_TRUE(win.drew("Xbox One / Series   |   rumble"));
    EXPECT_TRUE(win.drew("PlayStation 3"));
    EXPECT_TRUE(win.drew("Standard"));
    EXPECT_TRUE(win.drew("VIEW"));
    EXPECT_TRUE(win.drew("MENU"));
    EXPECT_TRUE(win.drew("LT"));
    EXPECT_TRUE(win.drew("LB"));
    EXPECT_TRUE(win.drew("LS"));
    win.save_png("pads_xbox.png");
    // A controller whose rumble fails: SDL's text after "No rumble: ".
    a.seen.refuse_rumble = true;
    Widget* rumble = find("Shakes the controller for a moment.");
    ASSERT_NE(rumble, nullptr);
    rumble->on_press();
    EXPECT_EQ(shown(app().pads_note), "No rumble: the motor is stuck");
    // The PS3 pad cannot rumble.
    app().active_pad = 1;
    frame();
    EXPECT_NE(find("This controller cannot rumble (or SDL cannot drive it)."), nullptr);
    app().active_pad = 2;
    frame();
    c.detach();
    pump();
    ASSERT_EQ(app().gamepads.size(), 2u);
    frame();
    EXPECT_EQ(app().active_pad, 0u);
}

TEST_F(Pads, EditorHeightsAndRows) {
    app().pads_tab = 1;
    std::vector<Widget> list;
    Ui ui{&app(), &list};
    struct Case {
        uint64_t whose, device;
        float height;
        size_t rows;
    };
    for (const Case c : {Case{0, 0, 594, 24}, Case{0, 1, 758, 24}, Case{2, 0, 1154, 52}, Case{2, 1, 1034, 46}}) {
        list.clear();
        app().pads_player = c.whose;
        app().pads_device = c.device;
        EXPECT_FLOAT_EQ(controls_editor(app(), ui, 304, 200, 940), c.height) << c.whose << " " << c.device;
        // Rows, then the gyro rows (player, controller), then the two buttons.
        const size_t gyro = c.whose < 2 && c.device == 1 ? 5 : 0;
        EXPECT_EQ(list.size() - static_cast<size_t>(app().pads_editor_row) - gyro - 2, c.rows);
        // Up and Down walk the registration order.
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            EXPECT_EQ(list[i].down, static_cast<int>(i + 1));
            EXPECT_EQ(list[i + 1].up, static_cast<int>(i));
        }
    }
}

TEST_F(Pads, EditorActionsWriteControls) {
    app().pads_tab = 1;
    app().pads_device = 1;
    frame();
    EXPECT_TRUE(win.drew("Auto: no controller, Xbox layout"));
    win.save_png("pads_editor.png");
    // Gyro Off -> Mix.
    Widget* gyro = find(
        "Steer by moving a controller with a gyro (DualSense, DualShock 4, Switch Pro, Steam Deck) while "
        "driving. Mix: with the stick; Replace: instead of the stick's steering. Changes the input the "
        "game gets; Off is the original.");
    ASSERT_NE(gyro, nullptr);
    gyro->on_step(1);
    EXPECT_NE(ini().find("[player1.gyro]\nmode = mix\n"), std::string::npos) << ini();
    EXPECT_EQ(shown(app().controls_note), "Player 1 gyro steering: saved (the game reads it at its next start).");
    // The layout row: a click on its label moves to the next layout and saves.
    frame();
    Widget& layout = app().widgets[static_cast<size_t>(app().pads_editor_row) - 1];
    layout.on_press_at(layout.rect.x + 1, layout.rect.y + 1);
    EXPECT_EQ(app().controls.players[0].layout, in::PadLayout::xbox);
    EXPECT_EQ(shown(app().controls_note),
              "Player 1 controller layout Xbox: saved (the game reads it at its next start).");
    // Back to default on a row with its default bindings saves nothing.
    frame();
    const std::string saved = ini();
    app().controls_note = "kept";
    app().widgets[static_cast<size_t>(app().pads_editor_row)].on_secondary();
    EXPECT_EQ(app().controls_note, "kept");
    EXPECT_EQ(ini(), saved);

    // The row menu: Player 2, controller in menus.
    app().pads_player = 1;
    app().pads_context = 1;
    frame();
    Widget& row = app().widgets[static_cast<size_t>(app().pads_editor_row)];
    row.on_alt();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.body.rfind("Player 2, controller in menus: ", 0), 0u) << app().modal.body;
    ASSERT_EQ(app().modal.buttons.size(), 5u);
    EXPECT_EQ(app().modal.focused, 4u);
    EXPECT_EQ(app().modal.buttons[4].label, "Cancel");
    close_modal(app());

    // A row press starts the rebinding and its dialog.
    frame();
    app().widgets[static_cast<size_t>(app().pads_editor_row)].on_press();
    EXPECT_TRUE(app().rebind.active());
    EXPECT_TRUE(app().modal_open);
    cancel_rebinding(app());

    // Reset all asks first, Cancel focused; then the default file.
    frame();
    Widget* reset_all = find(
        "Everything back to the original layout: both players' keyboards and controllers, the gyro "
        "settings and the shortcuts. It asks first.");
    ASSERT_NE(reset_all, nullptr);
    reset_all->on_press();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Reset all controls?");
    EXPECT_EQ(app().modal.focused, 1u);
    app().modal.buttons[0].action();
    close_modal(app());
    EXPECT_EQ(ini(), in::to_ini(in::default_controls()));

    // A save that cannot be written (a non-empty folder where controls.ini
    // goes) keeps the change in memory.
    fs::remove(controls_ini_path(app().data_dir));
    fs::create_directories(controls_ini_path(app().data_dir) / "in-the-way");
    frame();
    gyro = find(
        "Steer by moving a controller with a gyro (DualSense, DualShock 4, Switch Pro, Steam Deck) while "
        "driving. Mix: with the stick; Replace: instead of the stick's steering. Changes the input the game "
        "gets; Off is the original.");
    ASSERT_NE(gyro, nullptr);
    gyro->on_press();
    EXPECT_EQ(shown(app().controls_note).rfind("Cannot save the controls: ", 0), 0u) << app().controls_note;
    EXPECT_EQ(app().controls.players[1].gyro.mode, in::GyroMode::mix);
}

}  // namespace
}  // namespace q9launcher
