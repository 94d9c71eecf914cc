// The Controllers page in-process under Xvfb with the software renderer and
// SDL virtual controllers: the controller cards, the button, rumble and
// trigger tests, the live view (by pixels and drawn texts, a key typed with
// xdotool on a display of the test's own), and the controls editor with its
// choice rows, rows and actions writing controls.ini.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/controls_editor.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/live_view.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/rebinding.h"
#include "app/refresh.h"
#include "app/ui.h"
#include "app_fixture.h"
#include "input/controls_ini.h"
#include "input/defaults.h"
#include "input/rebind.h"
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

class Pads : public q9test::AppFixture {
protected:
    void SetUp() override {
        open_window();
        if (!opened()) return;
        app().page = 4;
        app().page_focus = true;
    }
    void TearDown() override {
        for (SDL_Gamepad* pad : app().gamepads) SDL_CloseGamepad(pad);
        app().gamepads.clear();
    }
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
    // The editor's binding row k of the last frame.
    Widget& row(int k) { return app().widgets.at(static_cast<size_t>(app().controls_first_row + k)); }
    // Whether a drawn text ends with `tail`.
    bool drew_ending(const std::string& tail) const {
        for (const std::string& t : win.captured())
            if (t.ends_with(tail)) return true;
        return false;
    }
    std::string ini() {
        const std::vector<uint8_t> b = q9test::read_bytes(controls_ini_path(app().data_dir));
        return std::string(b.begin(), b.end());
    }
};

// Y of the page's columns: the page top 100, the tab strip 44, then 18.
constexpr float kY = 162;
// The live view's width at 1280: content 940 - 330 - 24.
constexpr float kW = 586;
// The drawing's unit: its sizes stop growing at a width of 250.
constexpr float kU = 18.75f;
// The section heading's height above the game-input pills.
constexpr float kHeading = 12.5f * 1.32f + 6;

// A point inside the first game-input pill ("Cross") when the live view's
// panel ends at `panel_end` (264 with a controller, 134 without).
int cross_pill_x() { return static_cast<int>(kLiveViewLeft + 6); }
int cross_pill_y(float panel_end) { return static_cast<int>(kY + panel_end + kHeading + 12); }
// The drawing's south disc, a little below its glyph.
int south_x() { return static_cast<int>(kLiveViewLeft + 0.8f * kW); }
int south_y() { return static_cast<int>(kY + 117.5f + 1.3f * kU + 9); }
// A point on a stick's disc (outside its knob) centred at (x, y).
int stick_x(float x) { return static_cast<int>(kLiveViewLeft + x * kW + 0.7f * kU); }

TEST_F(Pads, NoControllerShowsTheEmptyCardAndKeyboardPills) {
    frame();
    EXPECT_TRUE(win.drew("No controller connected"));
    EXPECT_TRUE(win.drew("The controller you connect shows here."));
    EXPECT_TRUE(win.drew("WHAT THE GAME GETS (EVERY CONTROLLER AND THE KEYBOARD, IN MENUS)"));
    // The panel is 120 high: below it the page background.
    EXPECT_TRUE(win.near(700, static_cast<int>(kY + 100), 0x191D25));
    EXPECT_FALSE(win.near(700, static_cast<int>(kY + 126), 0x191D25));
    EXPECT_TRUE(win.near(cross_pill_x(), cross_pill_y(134), 0x222834))
        << std::hex << win.rgb(cross_pill_x(), cross_pill_y(134));
    // No controller: none of the three tests can start.
    for (const char* d :
         {"Every button then shows only, without moving round the launcher. Hold B / Circle or press Esc to stop.",
          "This controller cannot rumble (or SDL cannot drive it).",
          "Adaptive triggers need a DualSense (PS5) controller."}) {
        Widget* w = find(d);
        ASSERT_NE(w, nullptr) << d;
        EXPECT_FALSE(w->on_press) << d;
    }
    win.save_png("pads_none.png");
}

TEST_F(Pads, DualSenseCardDrawingRumbleAndTriggerTest) {
    VirtualPad ds;
    plug(ds, PadModel::dualsense);
    ASSERT_EQ(app().gamepads.size(), 1u);
    frame();
    EXPECT_TRUE(win.drew("DualSense Wireless Controller (virtual)")) << "the name verbatim";
    // The type and what it can do stay inside the card, in English and in
    // German (longer words): the card takes a line more where they need it.
    for (const char* language : {"", "GE"}) {
        app().settings.language = language;
        app().languages = {{language, "Language"}};
        frame();
        const Widget* card = nullptr;
        for (const Widget& w : app().widgets)
            if (w.description == "Shows this controller's buttons and sticks live.") card = &w;
        ASSERT_NE(card, nullptr);
        std::string all;
        for (const std::string& t : win.captured()) all += t + "\n";
        EXPECT_NE(all.find("PlayStation 5   |   "), std::string::npos) << all;
        EXPECT_NE(all.find(language[0] ? "adaptive Trigger" : "adaptive triggers"), std::string::npos) << all;
        const int right = int(card->rect.x + card->rect.w);
        for (int y = int(card->rect.y); y < int(card->rect.y + card->rect.h); ++y)
            for (int x = right + 2; x < right + 20; ++x)
                ASSERT_EQ(win.rgb(x, y), win.rgb(x, int(card->rect.y) - 3))
                    << language << ": text past the card's edge at " << x << ", " << y;
    }
    app().settings.language.clear();
    frame();
    EXPECT_TRUE(win.drew("CREATE"));
    EXPECT_TRUE(win.drew("OPTIONS"));
    EXPECT_TRUE(win.drew("L2"));
    EXPECT_TRUE(win.drew("L3"));
    // The D-pad upper left (its up square), the left stick lower left.
    const int dpad_up_x = static_cast<int>(kLiveViewLeft + 0.2f * kW);
    const int dpad_up_y = static_cast<int>(kY + 117.5f - 1.15f * kU + 0.4f * kU);
    EXPECT_TRUE(win.near(dpad_up_x, dpad_up_y, 0x2B3240)) << std::hex << win.rgb(dpad_up_x, dpad_up_y);
    EXPECT_TRUE(win.near(stick_x(0.36f), static_cast<int>(kY + 190), 0x222834))
        << std::hex << win.rgb(stick_x(0.36f), static_cast<int>(kY + 190));
    // The south disc: focus colour, then accent while pressed, and the Cross pill lights.
    EXPECT_TRUE(win.near(south_x(), south_y(), 0x2B3240)) << std::hex << win.rgb(south_x(), south_y());
    EXPECT_TRUE(win.near(cross_pill_x(), cross_pill_y(264), 0x222834));
    ds.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    frame();
    EXPECT_TRUE(win.near(south_x(), south_y(), 0xFF7A1A)) << std::hex << win.rgb(south_x(), south_y());
    EXPECT_TRUE(win.near(cross_pill_x(), cross_pill_y(264), 0xFF7A1A, 6))
        << std::hex << win.rgb(cross_pill_x(), cross_pill_y(264));
    win.save_png("pads_dualsense.png");
    ds.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);

    // The trigger test at 55%; a second press sends it again and moves the end on.
    app().settings.adaptive_triggers_strength = 55;
    const std::string trigger_help =
        "The left trigger resists as the brake does and the right one buzzes as when boosting, for 3 seconds.";
    Widget* trigger = find(trigger_help);
    ASSERT_NE(trigger, nullptr);
    const float trigger_y = trigger->rect.y;
    trigger->on_press();
    ASSERT_EQ(ds.seen.effects.size(), 1u);
    const auto block = trigger_effect_block(55);
    EXPECT_EQ(ds.seen.effects[0], std::vector<uint8_t>(block.begin(), block.end()));
    EXPECT_EQ(shown(app().trigger_test.status), "Trigger test: pull both triggers (55%, TRIGGER STRENGTH).");
    EXPECT_EQ(app().trigger_test.pad, ds.id);
    const double first_end = app().trigger_test.ends_at;
    EXPECT_NEAR(first_end, ui_seconds() + 3, 0.5);
    SDL_Delay(20);
    trigger->on_press();
    EXPECT_EQ(ds.seen.effects.size(), 2u);
    EXPECT_GT(app().trigger_test.ends_at, first_end);
    gyro_pickup(app(), false, app().trigger_test.ends_at - 0.1);
    EXPECT_EQ(ds.seen.effects.size(), 2u) << "still running";
    gyro_pickup(app(), false, app().trigger_test.ends_at + 0.1);
    ASSERT_EQ(ds.seen.effects.size(), 3u);
    EXPECT_EQ(ds.seen.effects[2][0], 0x0C);
    EXPECT_EQ(ds.seen.effects[2][10], 0x05);
    EXPECT_EQ(ds.seen.effects[2][21], 0x05);
    EXPECT_TRUE(app().trigger_test.status.empty());

    // Rumble: both motors at 0xC000, then SDL stops them some 700 ms later;
    // the status line under the button pushes the trigger test 22 down.
    frame();
    Widget* rumble = find("Shakes the controller for a moment.");
    ASSERT_NE(rumble, nullptr);
    const auto sent = std::chrono::steady_clock::now();
    rumble->on_press();
    ASSERT_FALSE(ds.seen.rumbles.empty());
    EXPECT_EQ(ds.seen.rumbles.back(), std::make_pair(uint16_t{0xC000}, uint16_t{0xC000}));
    EXPECT_EQ(shown(app().pads_note), "Rumble sent.");
    while (ds.seen.rumbles.back() != std::make_pair(uint16_t{0}, uint16_t{0}) &&
           std::chrono::steady_clock::now() - sent < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SDL_UpdateJoysticks();
    }
    EXPECT_EQ(ds.seen.rumbles.back(), std::make_pair(uint16_t{0}, uint16_t{0}));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(650));
    frame();
    EXPECT_TRUE(win.drew("Rumble sent."));
    trigger = find(trigger_help);
    ASSERT_NE(trigger, nullptr);
    EXPECT_FLOAT_EQ(trigger->rect.y, trigger_y + 22);
}

TEST_F(Pads, XboxPs4Ps3AndStandardCardsAndDetachingTheChosenOne) {
    VirtualPad a, b, c, d;
    plug(a, PadModel::xbox);
    plug(b, PadModel::ps3);
    plug(c, PadModel::standard);
    ASSERT_EQ(app().gamepads.size(), 3u);
    app().active_pad = 0;
    frame();
    EXPECT_TRUE(win.drew("Xbox Series X Controller"));
    EXPECT_TRUE(win.drew("Xbox One / Series   |   rumble"));
    EXPECT_TRUE(win.drew("PlayStation 3"));
    EXPECT_TRUE(win.drew("Standard"));
    for (const char* label : {"VIEW", "MENU", "LT", "RT", "LB", "RB", "LS", "RS"})
        EXPECT_TRUE(win.drew(label)) << label;
    // The left stick upper left, the D-pad lower left.
    EXPECT_TRUE(win.near(stick_x(0.2f), static_cast<int>(kY + 117.5f), 0x222834))
        << std::hex << win.rgb(stick_x(0.2f), static_cast<int>(kY + 117.5f));
    const int dpad_down_x = static_cast<int>(kLiveViewLeft + 0.36f * kW);
    const int dpad_down_y = static_cast<int>(kY + 190 + 1.15f * kU + 0.4f * kU);
    EXPECT_TRUE(win.near(dpad_down_x, dpad_down_y, 0x2B3240)) << std::hex << win.rgb(dpad_down_x, dpad_down_y);
    win.save_png("pads_xbox.png");
    // A controller whose rumble fails: SDL's text after "No rumble: ".
    a.seen.refuse_rumble = true;
    Widget* rumble = find("Shakes the controller for a moment.");
    ASSERT_NE(rumble, nullptr);
    rumble->on_press();
    EXPECT_EQ(shown(app().pads_note), "No rumble: the motor is stuck");
    // The PS3 pad has no Rumble callback: the button is disabled and says why.
    app().active_pad = 1;
    frame();
    rumble = find("This controller cannot rumble (or SDL cannot drive it).");
    ASSERT_NE(rumble, nullptr);
    EXPECT_FALSE(rumble->on_press);
    EXPECT_TRUE(win.drew("SELECT"));

    // With the third chosen, unplugging it chooses the first on the next frame.
    app().active_pad = 2;
    frame();
    c.detach();
    pump();
    ASSERT_EQ(app().gamepads.size(), 2u);
    frame();
    EXPECT_EQ(app().active_pad, 0u);

    // A DualShock 4.
    plug(d, PadModel::ps4);
    app().active_pad = 2;
    frame();
    EXPECT_TRUE(win.drew("PlayStation 4   |   rumble"));
    EXPECT_TRUE(win.drew("SHARE"));
    EXPECT_TRUE(win.drew("OPTIONS"));
}

// The pills take every controller, the drawing only the chosen one.
TEST_F(Pads, TheUnchosenOfTwoXboxPadsLightsThePillOnly) {
    VirtualPad a, b;
    plug(a, PadModel::xbox);
    plug(b, PadModel::xbox);
    app().active_pad = 1;
    a.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    frame();
    win.save_png("pads_two_xbox.png");
    EXPECT_TRUE(win.near(cross_pill_x(), cross_pill_y(264), 0xFF7A1A, 6))
        << std::hex << win.rgb(cross_pill_x(), cross_pill_y(264));
    EXPECT_TRUE(win.near(south_x(), south_y(), 0x2B3240)) << std::hex << win.rgb(south_x(), south_y());
    a.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    b.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    frame();
    EXPECT_TRUE(win.near(south_x(), south_y(), 0xFF7A1A)) << std::hex << win.rgb(south_x(), south_y());
}

// The gyro block shows while the pick-up follows the chosen pad: only on
// this page and with the editor's player steering by gyro.
TEST_F(Pads, TheGyroBlockWaitsForSensorData) {
    VirtualPad ds;
    plug(ds, PadModel::dualsense);
    gyro_pickup(app(), false, 1.0);
    EXPECT_TRUE(ds.seen.sensors_enabled.empty()) << "gyro steering is off";
    frame();
    EXPECT_FALSE(win.drew("GYRO STEERING (PLAYER 1, WHILE DRIVING)"));

    app().controls.players[0].gyro.mode = in::GyroMode::mix;
    gyro_pickup(app(), false, 1.0);
    ASSERT_FALSE(ds.seen.sensors_enabled.empty());
    EXPECT_TRUE(ds.seen.sensors_enabled.back());
    frame();
    EXPECT_TRUE(win.drew("GYRO STEERING (PLAYER 1, WHILE DRIVING)"));
    EXPECT_TRUE(drew_ending("   (no sensor data yet)"));
    ds.send_sensor(SDL_SENSOR_ACCEL, 0, 9.8f, 0, 1'000'000'000);
    pump();
    frame();
    EXPECT_TRUE(drew_ending("   the game's steering +0.00")) << "a reading came";
    EXPECT_FALSE(drew_ending("(no sensor data yet)"));
    win.save_png("pads_gyro.png");

    // The Shortcuts tab of the editor picks player 2, whose gyro is off.
    app().controls_whose = 2;
    gyro_pickup(app(), false, 1.0);
    EXPECT_FALSE(ds.seen.sensors_enabled.back());
    app().controls_whose = 0;
    gyro_pickup(app(), false, 1.0);
    EXPECT_TRUE(ds.seen.sensors_enabled.back());
    set_page(app(), 2);
    gyro_pickup(app(), false, 1.0);
    EXPECT_FALSE(ds.seen.sensors_enabled.back()) << "sensors off away from the page";
}

TEST_F(Pads, TheButtonTestKeepsTheTestTabAndEndsWithThePage) {
    VirtualPad pad;
    plug(pad, PadModel::xbox);
    frame();
    Widget* test = find("Every button then shows only, without moving round the launcher. Hold B or press Esc to stop.");
    ASSERT_NE(test, nullptr);
    ASSERT_TRUE(test->on_press);
    test->on_press();
    EXPECT_TRUE(app().button_test);
    app().pads_tab = 1;
    frame();
    EXPECT_EQ(app().pads_tab, 0u) << "the page stays on TEST";
    EXPECT_TRUE(win.drew("TESTING"));
    nav(app(), NavAction::page_down);
    EXPECT_EQ(app().pads_tab, 0u) << "the tab switch does nothing while testing";
    set_page(app(), 3);
    EXPECT_FALSE(app().button_test) << "a page switch ends it";
}

// How to end the button test is said in the chosen controller's own button
// names, in its button's description and in the hint bar, in the player's
// language: a DualSense's Circle, Options and Create, never an Xbox pad's.
TEST_F(Pads, TheButtonTestIsEndedInThePadsOwnButtonNames) {
    struct Case {
        PadModel model;
        const char* language;
        const char* test;     // the Test buttons description
        const char* testing;  // the Stop the button test description
        const char* hold;     // the hint bar's keys
        const char* together;
    };
    const Case cases[] = {
        {PadModel::dualsense, "",
         "Every button then shows only, without moving round the launcher. Hold Circle or press Esc to stop.",
         "Testing: every button shows only. To stop: hold Circle (the right face button) or press Esc. Pressing "
         "Options + Create together stops it too.",
         "hold Circle", "Options + Create"},
        {PadModel::dualsense, "GE",
         "Jede Taste wird dann nur angezeigt, ohne im Launcher zu navigieren. Kreis halten oder Esc dr\xC3\xBC"
         "cken zum Beenden.",
         "Test: Jede Taste wird nur angezeigt. Zum Beenden: Kreis (die rechte Aktionstaste) halten oder Esc dr\xC3"
         "\xBC"
         "cken. Auch Options + Create zusammen gedr\xC3\xBC"
         "ckt beendet den Test.",
         "halte Kreis", "Options + Create"},
        {PadModel::ps4, "", nullptr, nullptr, "hold Circle", "Options + Share"},
        {PadModel::xbox, "", nullptr, nullptr, "hold B", nullptr},
        {PadModel::switch_pro, "", nullptr, nullptr, "hold A", "(+) + (\xE2\x88\x92)"},
    };
    for (const Case& c : cases) {
        VirtualPad pad;
        plug(pad, c.model);
        app().settings.language = c.language;
        app().languages = {{c.language, "Language"}};
        app().pad_mode = true;
        app().button_test = false;
        frame();
        if (c.test) EXPECT_NE(find(c.test), nullptr) << c.test;
        app().button_test = true;
        frame();
        if (c.testing) EXPECT_NE(find(c.testing), nullptr) << c.testing;
        EXPECT_TRUE(win.drew(c.hold)) << c.hold;
        if (c.together) EXPECT_TRUE(win.drew(c.together)) << c.together;
        EXPECT_FALSE(win.drew(c.language[0] ? "halte B / Kreis" : "hold B / Circle")) << c.hold;
        app().button_test = false;
        pad.detach();
        pump();
    }
    app().settings.language.clear();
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
        app().controls_whose = c.whose;
        app().controls_device = c.device;
        EXPECT_FLOAT_EQ(controls_editor(app(), ui, 304, 200, 940), c.height) << c.whose << " " << c.device;
        // Rows, then the gyro rows (player, controller), then the two buttons.
        const size_t gyro = c.whose < 2 && c.device == 1 ? 5 : 0;
        EXPECT_EQ(list.size() - static_cast<size_t>(app().controls_first_row) - gyro - 2, c.rows);
        // Up and Down walk the registration order.
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            EXPECT_EQ(list[i].down, static_cast<int>(i + 1));
            EXPECT_EQ(list[i + 1].up, static_cast<int>(i));
        }
    }
}

// The binding values are named as the chosen controller labels its buttons.
TEST_F(Pads, EditorValuesFollowThePadsLabelStyle) {
    VirtualPad ds, sw;
    plug(ds, PadModel::dualsense);
    plug(sw, PadModel::switch_pro);
    app().pads_tab = 1;
    app().controls_device = 1;
    app().controls_context = 1;
    const auto cross = [&](in::PadStyle style) {
        return in::bound_text(app().controls, 0, in::Device::gamepad, in::Ds2::cross, in::KeyCtx::menus, style);
    };
    EXPECT_EQ(SDL_GetGamepadButtonLabel(app().gamepads[0], SDL_GAMEPAD_BUTTON_SOUTH), SDL_GAMEPAD_BUTTON_LABEL_CROSS);
    EXPECT_EQ(SDL_GetGamepadButtonLabel(app().gamepads[1], SDL_GAMEPAD_BUTTON_SOUTH), SDL_GAMEPAD_BUTTON_LABEL_B);
    app().active_pad = 0;
    frame();
    EXPECT_TRUE(win.drew("Auto: PlayStation controller"));
    EXPECT_TRUE(win.drew(cross(in::PadStyle::playstation))) << cross(in::PadStyle::playstation);
    app().active_pad = 1;
    frame();
    EXPECT_NE(cross(in::PadStyle::nintendo), cross(in::PadStyle::playstation));
    EXPECT_TRUE(win.drew(cross(in::PadStyle::nintendo))) << cross(in::PadStyle::nintendo);
    win.save_png("pads_editor_switch.png");
}

TEST_F(Pads, EditorActionsWriteControls) {
    app().pads_tab = 1;
    app().controls_device = 1;
    frame();
    EXPECT_TRUE(win.drew("Auto: no controller, Xbox layout"));
    win.save_png("pads_editor.png");
    // Gyro Off -> Mix.
    const std::string gyro_help =
        "Steer by moving a controller with a gyro (DualSense, DualShock 4, Switch Pro, Steam Deck) while driving. "
        "Mix: with the stick; Replace: instead of the stick's steering. Changes the input the game gets; Off is the "
        "original.";
    Widget* gyro = find(gyro_help);
    ASSERT_NE(gyro, nullptr);
    gyro->on_step(1);
    EXPECT_EQ(ini(), in::to_ini(app().controls));
    EXPECT_NE(ini().find("[player1.gyro]\nmode = mix\n"), std::string::npos) << ini();
    EXPECT_EQ(shown(app().controls_note), "Player 1 gyro steering: saved (the game reads it at its next start).");
    // The layout row: a click on its label moves to the next layout and
    // saves; the same choice again (a second event before the next frame)
    // saves nothing and keeps the status.
    frame();
    Widget& layout = app().widgets[static_cast<size_t>(app().controls_first_row) - 1];
    layout.on_press_at(layout.rect.x + 1, layout.rect.y + 1);
    EXPECT_EQ(app().controls.players[0].layout, in::PadLayout::xbox);
    EXPECT_EQ(shown(app().controls_note),
              "Player 1 controller layout Xbox: saved (the game reads it at its next start).");
    app().controls_note = "kept";
    fs::remove(controls_ini_path(app().data_dir));
    layout.on_press_at(layout.rect.x + 1, layout.rect.y + 1);
    EXPECT_EQ(app().controls_note, "kept");
    EXPECT_FALSE(fs::exists(controls_ini_path(app().data_dir)));
    // Back to default on a row with its default bindings saves nothing.
    frame();
    row(0).on_secondary();
    EXPECT_EQ(app().controls_note, "kept");
    EXPECT_FALSE(fs::exists(controls_ini_path(app().data_dir)));

    // The row menu: Player 2, controller in menus.
    app().controls_whose = 1;
    app().controls_context = 1;
    frame();
    row(0).on_alt();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(shown(app().modal.body).rfind("Player 2, controller in menus: ", 0), 0u) << app().modal.body;
    EXPECT_TRUE(app().modal.body.ends_with(
        ". Change it to a new input, add one more, remove the last one, or put it back to the default."));
    ASSERT_EQ(app().modal.buttons.size(), 5u);
    EXPECT_EQ(app().modal.focused, 4u);
    EXPECT_EQ(app().modal.buttons[4].label, "Cancel");
    close_modal(app());
    // In German the owner and the question are German around the value.
    app().text->language = "GE";
    row(0).on_alt();
    EXPECT_EQ(shown(app().modal.body).rfind("Spieler 2, Controller in Menüs: ", 0), 0u) << app().modal.body;
    EXPECT_EQ(app().modal.body.find("Change it"), std::string::npos) << app().modal.body;
    close_modal(app());
    app().text->language.clear();

    // Player 1's keyboard in menus: Left on Cross removes its keys one by
    // one, saving each, until the last one, which stays.
    app().controls_whose = 0;
    app().controls_device = 0;
    frame();
    std::string refused_at;
    for (int k = 0; k < 8 && refused_at.empty(); ++k) {
        const std::string before = fs::exists(controls_ini_path(app().data_dir)) ? ini() : "";
        row(0).on_step(-1);
        if (shown(app().controls_note) == "Kept: the menus need one input that confirms and one that goes back.") {
            refused_at = before;
            EXPECT_EQ(ini(), before) << "a refused removal saves nothing";
        }
        frame();
    }
    EXPECT_FALSE(refused_at.empty()) << "the last key confirming in menus is kept";
    EXPECT_FALSE(in::bound(app().controls, 0, in::Device::keyboard, in::Ds2::cross, in::KeyCtx::menus).empty());

    // Reset all asks first, Cancel focused; then the default file.
    Widget* reset_all = find(
        "Everything back to the original layout: both players' keyboards and controllers, the gyro "
        "settings and the shortcuts. It asks first.");
    ASSERT_NE(reset_all, nullptr);
    reset_all->on_press();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Reset all controls?");
    EXPECT_EQ(app().modal.focused, 1u);
    EXPECT_EQ(app().modal.buttons[1].label, "Cancel");
    app().modal.buttons[0].action();
    close_modal(app());
    EXPECT_EQ(ini(), in::to_ini(in::default_controls()));
    EXPECT_EQ(shown(app().controls_note),
              "All controls reset to the defaults: saved (the game reads it at its next start).");

    // A save that cannot be written (a non-empty folder where controls.ini
    // goes: the temporary file beside it cannot take its place) keeps the
    // change in memory and says why.
    fs::remove(controls_ini_path(app().data_dir));
    fs::create_directories(controls_ini_path(app().data_dir) / "in-the-way");
    app().controls_device = 1;
    frame();
    gyro = find(gyro_help);
    ASSERT_NE(gyro, nullptr);
    gyro->on_press();
    EXPECT_EQ(shown(app().controls_note).rfind("Cannot save the controls: ", 0), 0u) << app().controls_note;
    EXPECT_GT(shown(app().controls_note).size(), std::string("Cannot save the controls: ").size());
    EXPECT_EQ(app().controls.players[0].gyro.mode, in::GyroMode::mix);
    EXPECT_TRUE(fs::is_directory(controls_ini_path(app().data_dir) / "in-the-way"));
    fs::remove_all(controls_ini_path(app().data_dir));
    for (const auto& e : fs::directory_iterator(app().data_dir)) ADD_FAILURE() << "left behind: " << e.path();
}

// A row press opens the rebinding dialog; a controller button then binds.
TEST_F(Pads, ARowPressThenAButtonRebinds) {
    VirtualPad ds;
    plug(ds, PadModel::dualsense);
    app().pads_tab = 1;
    app().controls_device = 1;
    frame();
    row(3).on_press();  // Triangle
    ASSERT_TRUE(app().rebind.active());
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(shown(app().modal.title), "Press a controller input for Triangle");
    ds.set_button(SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
    pump();
    if (app().rebind.state == in::FlowState::conflict) app().modal.buttons.at(0).action();  // Swap
    EXPECT_EQ(app().rebind.state, in::FlowState::done);
    EXPECT_FALSE(app().modal_open);
    const std::string note = shown(app().controls_note);
    EXPECT_TRUE(note.starts_with("Player 1 Triangle: ")) << note;
    EXPECT_TRUE(note.ends_with(": saved (the game reads it at its next start).")) << note;
    EXPECT_EQ(ini(), in::to_ini(app().controls));
    EXPECT_NE(ini().find("[player1.gamepad]"), std::string::npos) << ini();
    ds.set_button(SDL_GAMEPAD_BUTTON_TOUCHPAD, false);
    pump();
}

// Keys typed into the window (xdotool, on a display of the test's own): the
// key bound to cross lights the "Cross" pill with no controller.
class PadsTyped : public Pads {
protected:
    PadsTyped() { own_display_ = true; }
};

TEST_F(PadsTyped, TheKeyBoundToCrossLightsItsPill) {
    ASSERT_TRUE(in::bound(app().controls, 0, in::Device::keyboard, in::Ds2::cross, in::KeyCtx::menus).size() > 0);
    frame();
    const auto id = SDL_GetNumberProperty(SDL_GetWindowProperties(app().window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(win.near(cross_pill_x(), cross_pill_y(134), 0x222834));
    // Z is one of the default keys of cross, in menus too.
    ASSERT_TRUE(q9test::run_tool({"xdotool", "windowfocus", "--sync", std::to_string(id), "keydown", "z"}));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!app().key_pad.key_down(SDL_SCANCODE_Z) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pump();
    }
    ASSERT_TRUE(app().key_pad.key_down(SDL_SCANCODE_Z));
    frame();
    win.save_png("pads_typed_cross.png");
    EXPECT_TRUE(win.near(cross_pill_x(), cross_pill_y(134), 0xFF7A1A, 6))
        << std::hex << win.rgb(cross_pill_x(), cross_pill_y(134));
    ASSERT_TRUE(q9test::run_tool({"xdotool", "keyup", "z"}));
    const auto until_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app().key_pad.key_down(SDL_SCANCODE_Z) && std::chrono::steady_clock::now() < until_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pump();
    }
    frame();
    EXPECT_TRUE(win.near(cross_pill_x(), cross_pill_y(134), 0x222834));
}

}  // namespace
}  // namespace q9launcher
