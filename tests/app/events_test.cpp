// Event handling on the App in-process: events pushed through SDL's queue
// (SDL_PushEvent) and virtual controllers (a DualSense with gyroscope and
// accelerometer, an Xbox and a Switch Pro pad) reach handle_event with a
// clock of the test's own; the per-frame steps run at chosen times. Frames
// are drawn with the software renderer and checked by pixels and by the
// texts drawn. Covers the direct-start gate, the keyboard-to-controller
// emulator, the controller focus gate, keys and buttons, controller
// navigation with its repeats and latches, the button test, the rebinding
// flow with its dialog, countdown, conflicts and saving, and the gyro
// pick-up with the trigger test's end.
#include "app/events.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/rebinding.h"
#include "app/refresh.h"
#include "app/ui.h"
#include "input/rebind_dialog.h"
#include "input/scancodes.h"
#include "tests/common/files.h"
#include "tests/common/virtual_pad.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
namespace in = q9native::input;
using q9test::PadModel;
using q9test::VirtualPad;

// A text as shown: without the verbatim marker.
std::string shown(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win.open(1280, 720, &why)) << why;
        fs::create_directories(app().data_dir);
        // The window's own events of opening, before the test's state is set.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {}
        // Controller events count as with the window in front (a check run
        // drives the App without input focus); the focus gate has its test.
        app().check_run = true;
        app().page = 2;
        app().page_focus = true;
        column(5);
    }
    void TearDown() override {
        for (SDL_Gamepad* pad : app().gamepads) SDL_CloseGamepad(pad);
        app().gamepads.clear();
    }
    App& app() { return win.app; }

    // A column of buttons 60 px apart in the page area; presses are logged.
    void column(int n) {
        app().widgets.clear();
        for (int i = 0; i < n; ++i) {
            Widget w;
            w.rect = {304, 100 + 60.0f * static_cast<float>(i), 300, 44};
            w.on_press = [this, i] { log.push_back("press " + std::to_string(i)); };
            w.on_secondary = [this, i] { log.push_back("secondary " + std::to_string(i)); };
            app().widgets.push_back(std::move(w));
        }
    }

    // Every queued event through handle_event at the test's time.
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(app(), e, now);
    }
    void push(SDL_Event e) {
        ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
        pump();
    }
    SDL_Event key(SDL_Scancode sc, bool down = true, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.windowID = SDL_GetWindowID(app().window);
        e.key.scancode = sc;
        e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, true);
        e.key.mod = mod;
        e.key.down = down;
        e.key.repeat = repeat;
        return e;
    }
    void press(SDL_Scancode sc, SDL_Keymod mod = SDL_KMOD_NONE) {
        push(key(sc, true, mod));
        push(key(sc, false, mod));
    }
    SDL_Event pad_button(SDL_JoystickID id, SDL_GamepadButton b, bool down = true) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
        e.gbutton.which = id;
        e.gbutton.button = static_cast<uint8_t>(b);
        e.gbutton.down = down;
        return e;
    }
    SDL_Event click(float x, float y, uint8_t button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.windowID = SDL_GetWindowID(app().window);
        e.button.button = button;
        e.button.down = true;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    // Attaches a virtual pad and lets the App open it through its added event.
    void plug(VirtualPad& pad, PadModel model) {
        ASSERT_NE(pad.attach(model), 0u) << SDL_GetError();
        pump();
    }
    // pad_navigation at frames 1/60 s apart from `from` for `seconds`; the
    // frame numbers at which the focus moved.
    std::vector<int> frames_moving(double from, double seconds) {
        std::vector<int> moved;
        for (int k = 0; k / 60.0 <= seconds; ++k) {
            const int before = app().focus;
            pad_navigation(app(), from + k / 60.0);
            if (app().focus != before) moved.push_back(k);
        }
        return moved;
    }

    q9test::AppWindow win;
    VirtualPad pad1, pad2, pad3;  // detached before the window ends SDL
    double now = 10;
    std::vector<std::string> log;
};

// ---- The steps before dispatch ----

TEST_F(Events, ADirectStartTakesOnlyShiftOrBackButStillOpensPads) {
    app().auto_start_at = 99;
    push(click(310, 110));
    press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(app().focus, 0);
    plug(pad1, PadModel::xbox);
    EXPECT_EQ(app().gamepads.size(), 1u) << "a pad plugged in meanwhile is opened";
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_GT(app().auto_start_at, 0);

    testing::internal::CaptureStdout();
    push(key(SDL_SCANCODE_RSHIFT));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "q9launcher: Shift / Back held: the launcher opens\n");
    EXPECT_EQ(app().auto_start_at, 0);
    EXPECT_EQ(app().open_reason, SkipBlock::KeyHeld);
    EXPECT_TRUE(log.empty()) << "the Shift press itself does nothing else";

    app().auto_start_at = 99;
    app().open_reason = SkipBlock::None;
    testing::internal::CaptureStdout();
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_BACK));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "q9launcher: Shift / Back held: the launcher opens\n");
    EXPECT_EQ(app().open_reason, SkipBlock::KeyHeld);

    // Once open, keys navigate again.
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(app().focus, 1);
}

TEST_F(Events, TheKeyboardEmulatorSeesKeysButNotShortcuts) {
    const auto down = [&](SDL_Scancode sc) { return app().key_pad.key_down(static_cast<uint16_t>(sc)); };
    push(key(SDL_SCANCODE_C, true, SDL_KMOD_LCTRL));
    EXPECT_FALSE(down(SDL_SCANCODE_C)) << "Ctrl+C presses nothing without a bound Ctrl key";
    push(key(SDL_SCANCODE_V, true, SDL_KMOD_LGUI));
    EXPECT_FALSE(down(SDL_SCANCODE_V));
    push(key(SDL_SCANCODE_RETURN, true, SDL_KMOD_LALT));
    EXPECT_FALSE(down(SDL_SCANCODE_RETURN)) << "Alt+Return never";
    push(key(SDL_SCANCODE_C));
    EXPECT_TRUE(down(SDL_SCANCODE_C));
    push(key(SDL_SCANCODE_C, false, SDL_KMOD_LCTRL));
    EXPECT_FALSE(down(SDL_SCANCODE_C)) << "a key going up always reaches it";

    // With a Ctrl key in the map, Ctrl+C is a binding like any other.
    app().key_pad.map.push_back(in::KeyBinding{SDL_SCANCODE_RCTRL, in::Ds2::square, in::KeyCtx::both});
    push(key(SDL_SCANCODE_C, true, SDL_KMOD_LCTRL));
    EXPECT_TRUE(down(SDL_SCANCODE_C));

    // Losing the focus lets go of everything.
    SDL_Event lost{};
    lost.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    lost.window.windowID = SDL_GetWindowID(app().window);
    push(lost);
    EXPECT_FALSE(down(SDL_SCANCODE_C));
}

TEST_F(Events, ControllersWithoutInputFocusAreDropped) {
    plug(pad1, PadModel::xbox);
    app().check_run = false;
    SDL_Window* window = app().window;
    app().window = nullptr;  // no window: no input focus
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_SOUTH));
    press(SDL_SCANCODE_DOWN);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(app().focus, 1) << "keys still work";
    app().check_run = true;
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_SOUTH));
    app().window = window;
    EXPECT_EQ(log, std::vector<std::string>{"press 1"}) << "a check run takes them";
}

// ---- Keys, pointer and buttons ----

TEST_F(Events, KeysAndButtonsNavigate) {
    plug(pad1, PadModel::xbox);
    press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(app().focus, 1);
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_SPACE);
    press(SDL_SCANCODE_KP_ENTER);
    press(SDL_SCANCODE_DELETE);
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_SOUTH));
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_WEST));
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_NORTH));  // nothing
    EXPECT_EQ(log,
              (std::vector<std::string>{"press 1", "press 1", "press 1", "secondary 1", "press 1", "secondary 1"}));
    EXPECT_TRUE(app().pad_mode);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(app().pad_mode) << "a key ends pad mode";
    EXPECT_FALSE(app().page_focus);
    press(SDL_SCANCODE_RIGHT);
    EXPECT_TRUE(app().page_focus);
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_FALSE(app().page_focus);
    press(SDL_SCANCODE_BACKSPACE);
    EXPECT_FALSE(app().page_focus);

    // Pages: Tab, Shift+Tab and the shoulders (the page keeps its widgets
    // until a frame is drawn).
    press(SDL_SCANCODE_TAB);
    EXPECT_EQ(app().page, 3);
    press(SDL_SCANCODE_TAB, SDL_KMOD_LSHIFT);
    press(SDL_SCANCODE_TAB, SDL_KMOD_RSHIFT);
    EXPECT_EQ(app().page, 1);
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER));
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER));
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER));
    EXPECT_EQ(app().page, 2);
    press(SDL_SCANCODE_PAGEDOWN);
    EXPECT_EQ(app().page, 2) << "PageDown changes no page outside Settings, Controllers and Showroom";

    // Home and the wheel scroll the page.
    app().page_scroll[2] = 300;
    press(SDL_SCANCODE_HOME);
    EXPECT_EQ(app().page_scroll[2], 0);
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.windowID = SDL_GetWindowID(app().window);
    wheel.wheel.y = -2;
    app().keep_focus_visible = true;
    push(wheel);
    EXPECT_EQ(app().page_scroll[2], 96) << "48 px a notch, down shows later content";
    EXPECT_FALSE(app().keep_focus_visible);
    EXPECT_TRUE(app().pointer_mode);

    // The mouse: a left click presses, a right click on a stepper steps back.
    log.clear();
    app().widgets[2].on_step = [this](int d) { log.push_back("step " + std::to_string(d)); };
    push(click(310, 100 + 60 * 2 + 5, SDL_BUTTON_RIGHT));
    push(click(310, 100 + 60 * 3 + 5));
    EXPECT_EQ(log, (std::vector<std::string>{"step -1", "press 3"}));
    EXPECT_EQ(app().focus, 3);
    EXPECT_FLOAT_EQ(app().pointer_y, 100 + 60 * 3 + 5);
    EXPECT_FALSE(app().pad_mode);
}

TEST_F(Events, ThePadListFollowsAddedAndRemovedControllers) {
    plug(pad1, PadModel::xbox);
    plug(pad2, PadModel::switch_pro);
    ASSERT_EQ(app().gamepads.size(), 2u);
    // On the Controllers page a press makes its controller the one in use.
    app().page = 4;
    push(pad_button(pad2.id, SDL_GAMEPAD_BUTTON_NORTH));
    EXPECT_EQ(app().active_pad, 1u);
    app().button_test = true;
    pad2.detach();
    pump();
    EXPECT_EQ(app().gamepads.size(), 1u);
    EXPECT_TRUE(app().button_test);
    pad1.detach();
    pump();
    EXPECT_TRUE(app().gamepads.empty());
    EXPECT_FALSE(app().button_test) << "no controller left to test";
}

TEST_F(Events, TheButtonTestEndsByEscapeStartAndBackOrEastHeld) {
    plug(pad1, PadModel::dualsense);
    app().page = 4;
    app().button_test = true;
    press(SDL_SCANCODE_DOWN);
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_TRUE(log.empty()) << "the test swallows keys and buttons";
    EXPECT_EQ(app().focus, 0);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(app().button_test);

    // Start alone does not end it; Start with Back held on the same pad does.
    app().button_test = true;
    pad1.set_button(SDL_GAMEPAD_BUTTON_START, true);
    pump();
    EXPECT_TRUE(app().button_test);
    pad1.set_button(SDL_GAMEPAD_BUTTON_BACK, true);
    pump();
    EXPECT_FALSE(app().button_test);
    pad1.set_button(SDL_GAMEPAD_BUTTON_START, false);
    pad1.set_button(SDL_GAMEPAD_BUTTON_BACK, false);
    pump();

    // East held: the test ends once more than 0.8 s passed.
    app().button_test = true;
    now = 20;
    pad1.set_button(SDL_GAMEPAD_BUTTON_EAST, true);
    pump();
    EXPECT_EQ(app().button_test_exit_since, 20);
    pad_navigation(app(), 20.79);
    EXPECT_TRUE(app().button_test);
    pad_navigation(app(), 20.81);
    EXPECT_FALSE(app().button_test);
    EXPECT_EQ(app().button_test_exit_since, -1);
    // Letting go before that starts the hold again.
    app().button_test = true;
    pad1.set_button(SDL_GAMEPAD_BUTTON_EAST, false);
    pump();
    EXPECT_EQ(app().button_test_exit_since, -1);
    pad_navigation(app(), 30);
    EXPECT_TRUE(app().button_test);
}

// ---- Controller navigation ----

TEST_F(Events, SticksDpadRepeatsAndTriggers) {
    plug(pad1, PadModel::xbox);
    pad1.set_axis(SDL_GAMEPAD_AXIS_LEFTY, 0.5f);
    pump();
    EXPECT_TRUE(frames_moving(0, 0.2).empty()) << "a stick at 0.5 does not navigate";
    pad1.set_axis(SDL_GAMEPAD_AXIS_LEFTY, 0.61f);
    EXPECT_EQ(frames_moving(1, 0.3), std::vector<int>{0}) << "at 0.61 it moves once";
    EXPECT_TRUE(app().pad_mode);
    pad1.set_axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
    pad_navigation(app(), 2);

    // A held D-pad: at once, then in the first frames at or after 0.38 s,
    // 0.075 s after the frame that fired before, and so on.
    app().focus = 0;
    pad1.set_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    EXPECT_EQ(frames_moving(3, 0.56), (std::vector<int>{0, 23, 28, 33}));
    pad1.set_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
    pad_navigation(app(), 4);

    // Triggers page once per pull past 0.6, again only after dropping below 0.3.
    app().page = 3;
    app().settings_tab = 0;
    const auto pull = [&](float v, double t) {
        pad1.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, v);
        pad_navigation(app(), t);
    };
    pull(0.7f, 5);
    EXPECT_EQ(app().settings_tab, 1u);
    pull(0.4f, 5.1);
    pull(0.7f, 5.2);
    EXPECT_EQ(app().settings_tab, 1u);
    pull(0.2f, 5.3);
    pull(0.7f, 5.4);
    EXPECT_EQ(app().settings_tab, 2u);
    pull(0, 5.5);
    pad1.set_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0.9f);
    pad_navigation(app(), 5.6);
    EXPECT_EQ(app().settings_tab, 1u) << "the left trigger pages back";
}

TEST_F(Events, HeldDirectionsStayBlockedAfterADialogOrTheFocusReturns) {
    plug(pad1, PadModel::switch_pro);
    app().pending_dialogs = 1;
    pad1.set_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    pad1.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0.9f);
    pump();
    EXPECT_TRUE(frames_moving(0, 0.5).empty());
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_TRUE(log.empty()) << "presses belong to the system dialog";
    app().pending_dialogs = 0;
    app().page = 3;
    EXPECT_TRUE(frames_moving(1, 2).empty()) << "held through the dialog: no move once it closed";
    EXPECT_EQ(app().settings_tab, 0u);
    pad1.set_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
    pad1.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
    pad_navigation(app(), 4);
    pad1.set_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    EXPECT_EQ(frames_moving(5, 0.1), std::vector<int>{0}) << "pressed again, it moves";

    // The main loop blocks what is held while the window is in the background.
    hold_pad_until_released(app());
    EXPECT_TRUE(frames_moving(6, 1).empty());
    pad1.set_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
    pad_navigation(app(), 8);
    pad1.set_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    EXPECT_EQ(frames_moving(9, 0.1), std::vector<int>{0});
}

// East held on the on-screen keyboard deletes again after 0.45 s, then
// every 0.06 s (the press itself deletes through the keyboard's buttons).
TEST_F(Events, HeldEastRepeatsDeleteOnTheKeyboard) {
    plug(pad1, PadModel::dualsense);
    Modal m;
    m.text_field = true;
    m.osk_shown = true;
    m.edit.insert("abcdefgh");
    open_modal(app(), m);
    pad1.set_button(SDL_GAMEPAD_BUTTON_EAST, true);
    pump();
    std::vector<int> deleted;
    for (int k = 0; k / 60.0 <= 0.6; ++k) {
        const size_t before = app().modal.edit.text.size();
        pad_navigation(app(), 50 + k / 60.0);
        if (app().modal.edit.text.size() != before) deleted.push_back(k);
    }
    // 0.45 s is frame 27; then 0.06 s after each frame that deleted.
    EXPECT_EQ(deleted, (std::vector<int>{27, 31, 35}));
    pad1.set_button(SDL_GAMEPAD_BUTTON_EAST, false);
    pad_navigation(app(), 51);
    EXPECT_FALSE(app().osk_delete_repeat.held);
}

// The hint bar names the buttons as the controller in use labels them.
TEST_F(Events, NamesFollowThePad) {
    struct Case {
        PadModel model;
        const char* select;
        const char* back;
    };
    VirtualPad* pads[] = {&pad1, &pad2, &pad3};
    const Case cases[] = {
        {PadModel::dualsense, "Cross", "Circle"}, {PadModel::switch_pro, "B", "A"}, {PadModel::xbox, "A", "B"}};
    app().page = 4;
    for (size_t i = 0; i < 3; ++i) {
        plug(*pads[i], cases[i].model);
        push(pad_button(pads[i]->id, SDL_GAMEPAD_BUTTON_NORTH));
        ASSERT_EQ(app().active_pad, i);
        auto& seen = win.capture();
        draw_frame(app());
        const std::vector<std::string> drawn = seen;
        const auto drew = [&](const std::string& t) { return std::find(drawn.begin(), drawn.end(), t) != drawn.end(); };
        EXPECT_TRUE(drew(cases[i].select) && drew(cases[i].back)) << cases[i].select << " / " << cases[i].back;
        const in::PadStyle style = pad_style(app());
        EXPECT_EQ(in::input_label(in::pad_input(in::PadInput::south), style),
                  std::vector<std::string>({"CROSS", "B", "A"})[i]);
    }
}

// The selected side-bar row follows a key press: its accent bar moves.
TEST_F(Events, TheAccentBarFollowsThePageList) {
    app().page = 1;
    app().page_focus = false;
    press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(app().page, 3);
    draw_frame(app());
    win.read_back();
    win.save_png("events_accent_bar.png");
    const auto rows = sidebar_rows(720, false);
    const auto centre = [&](int i) {
        return static_cast<int>(rows[static_cast<size_t>(i)].y + rows[static_cast<size_t>(i)].h / 2);
    };
    EXPECT_TRUE(win.near(22, centre(3), 0xFF7A1A)) << std::hex << win.rgb(22, centre(3));
    EXPECT_FALSE(win.near(22, centre(1), 0xFF7A1A));
    EXPECT_FALSE(win.near(22, centre(2), 0xFF7A1A));
}

// ---- Rebinding ----

class Rebinding : public Events {
protected:
    // Starts a flow as the Controllers page does, at the test's time.
    void begin(int player, in::Device device, in::Ds2 action, in::KeyCtx ctx) {
        app().rebind.begin(player, device, action, ctx, false);
        app().rebind_tick = now;
        flow_modal(app());
    }
    std::string title() const { return shown(win.app.modal.title); }
    std::string body() const { return shown(win.app.modal.body); }
    std::string note() const { return shown(win.app.controls_note); }
    bool tmp_left() const {
        for (const auto& e : fs::directory_iterator(win.app.data_dir)) {
            if (e.path().extension() == ".tmp") return true;
        }
        return false;
    }
};

TEST_F(Rebinding, TheDialogCountsDownAndTimesOut) {
    begin(1, in::Device::keyboard, in::Ds2::steer_left, in::KeyCtx::driving);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(title(), "Press a key for Left Stick Left");
    EXPECT_EQ(body(), "Player 2, keyboard while driving. Press the key now. Esc cancels (6 s).");
    ASSERT_EQ(app().modal.buttons.size(), 1u);
    EXPECT_EQ(shown(app().modal.buttons[0].label), "Cancel");

    // The dialog as drawn.
    auto& seen = win.capture();
    draw_frame(app());
    win.read_back();
    win.save_png("events_rebind_dialog.png");
    EXPECT_TRUE(win.drew("Press a key for Left Stick Left"));
    EXPECT_FALSE(seen.empty());

    std::vector<std::string> counted;
    const double t0 = now;
    for (int k = 1; k <= 24; ++k) {
        rebinding_timeout(app(), t0 + 0.25 * k);
        if (!app().modal_open) break;
        const std::string b = body();
        const size_t open = b.rfind('(');
        const std::string left = b.substr(open + 1, b.find(' ', open) - open - 1);
        if (counted.empty() || counted.back() != left) counted.push_back(left);
    }
    EXPECT_EQ(counted, (std::vector<std::string>{"6", "5", "4", "3", "2", "1"})) << "never 0";
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(app().rebind.state, in::FlowState::cancelled);
    EXPECT_EQ(note(), "Rebinding cancelled (no input in 6 s).");
}

TEST_F(Rebinding, AKeyIsBoundSavedAndItsRepeatSwallowed) {
    // Home binds nothing yet; its repeat must not scroll the page.
    begin(0, in::Device::keyboard, in::Ds2::square, in::KeyCtx::both);
    app().page_scroll[2] = 300;
    push(key(SDL_SCANCODE_HOME));
    EXPECT_EQ(app().rebind.state, in::FlowState::done);
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(note(), "Player 1 Square: HOME: saved (the game reads it at its next start).");
    EXPECT_TRUE(fs::exists(controls_ini_path(app().data_dir)));
    EXPECT_FALSE(tmp_left()) << "written through a temporary file and a rename";
    EXPECT_TRUE(app().key_pad.map.end() !=
                std::find_if(app().key_pad.map.begin(), app().key_pad.map.end(),
                             [](const in::KeyBinding& k) { return k.key == SDL_SCANCODE_HOME; }))
        << "the emulator takes the new keys";
    push(key(SDL_SCANCODE_HOME, true, SDL_KMOD_NONE, true));
    EXPECT_EQ(app().page_scroll[2], 300);
    push(key(SDL_SCANCODE_HOME, false));
    EXPECT_EQ(app().swallow_key, 0);
    EXPECT_EQ(app().page_scroll[2], 300);
    press(SDL_SCANCODE_HOME);
    EXPECT_EQ(app().page_scroll[2], 0) << "pressed anew it is Home again";
}

TEST_F(Rebinding, AConflictAsksAndSwapSaves) {
    begin(0, in::Device::keyboard, in::Ds2::cross, in::KeyCtx::driving);
    push(key(SDL_SCANCODE_Q));
    ASSERT_EQ(app().rebind.state, in::FlowState::conflict);
    EXPECT_EQ(title(), "Q is in use");
    ASSERT_EQ(app().modal.buttons.size(), 4u);
    std::vector<std::string> labels;
    for (const ModalButton& b : app().modal.buttons) labels.push_back(shown(b.label));
    EXPECT_EQ(labels, (std::vector<std::string>{"Swap", "Clear", "Keep both", "Cancel"}));
    EXPECT_EQ(app().modal.focused, 0u);
    push(key(SDL_SCANCODE_Q, false));
    rebinding_timeout(app(), now + 30);
    EXPECT_TRUE(app().modal_open) << "a question does not time out";

    press(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(app().rebind.state, in::FlowState::done);
    EXPECT_TRUE(note().ends_with(": saved (the game reads it at its next start).")) << note();
    EXPECT_TRUE(note().starts_with("Player 1 Cross")) << note();
    EXPECT_FALSE(tmp_left());
}

TEST_F(Rebinding, CancellingWays) {
    // Escape while a controller input is awaited.
    begin(0, in::Device::gamepad, in::Ds2::cross, in::KeyCtx::both);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app().rebind.state, in::FlowState::cancelled);
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(note(), "Rebinding cancelled.");
    EXPECT_TRUE(app().page_focus) << "the Escape went no further";

    // East or Back on a controller while a key is awaited; other buttons are ignored.
    plug(pad1, PadModel::dualsense);
    begin(0, in::Device::keyboard, in::Ds2::cross, in::KeyCtx::both);
    app().controls_note.clear();
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_EQ(app().rebind.state, in::FlowState::waiting);
    EXPECT_TRUE(log.empty());
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_EQ(app().rebind.state, in::FlowState::cancelled);
    EXPECT_EQ(note(), "Rebinding cancelled.");

    // The dialog's Cancel button, clicked where it was drawn (Return would
    // be the key to bind).
    begin(1, in::Device::keyboard, in::Ds2::cross, in::KeyCtx::both);
    draw_frame(app());
    ASSERT_EQ(app().modal.button_rects.size(), 1u);
    const SDL_FRect r = app().modal.button_rects[0];
    push(click(r.x + r.w / 2, r.y + r.h / 2));
    EXPECT_EQ(app().rebind.state, in::FlowState::cancelled);
    EXPECT_FALSE(app().modal_open);

    // Something else closed the dialog: the next frame cancels the flow.
    begin(1, in::Device::keyboard, in::Ds2::cross, in::KeyCtx::both);
    close_modal(app());
    app().controls_note.clear();
    rebinding_timeout(app(), now + 0.1);
    EXPECT_EQ(app().rebind.state, in::FlowState::cancelled);
    EXPECT_EQ(note(), "Rebinding cancelled.");
}

TEST_F(Rebinding, ControllerButtonsAndAnalogInputs) {
    plug(pad1, PadModel::dualsense);
    // Cross binds itself in a controller flow.
    begin(1, in::Device::gamepad, in::Ds2::triangle, in::KeyCtx::both);
    EXPECT_EQ(title(), "Press a controller input for Triangle");
    push(pad_button(pad1.id, SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_NE(app().rebind.state, in::FlowState::waiting);
    EXPECT_EQ(app().rebind.received, in::pad_input(in::PadInput::south));
    if (app().modal_open) press(SDL_SCANCODE_ESCAPE);

    // A stick resting off-centre must come back before it binds.
    pad1.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 0.7f);
    pump();
    begin(1, in::Device::gamepad, in::Ds2::rstick_right, in::KeyCtx::both);
    for (int k = 1; k <= 5; ++k) rebinding_timeout(app(), now + 0.1 * k);
    EXPECT_EQ(app().rebind.state, in::FlowState::waiting);
    pad1.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 0.25f);
    rebinding_timeout(app(), now + 0.6);
    EXPECT_EQ(app().rebind.state, in::FlowState::waiting) << "between 0.3 and 0.6 nothing";
    pad1.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 0.1f);
    rebinding_timeout(app(), now + 0.7);
    pad1.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 0.7f);
    rebinding_timeout(app(), now + 0.8);
    EXPECT_NE(app().rebind.state, in::FlowState::waiting);
    EXPECT_EQ(app().rebind.received, in::pad_input(in::PadInput::right_x_plus));
    pad1.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 0);
    pump();
}

TEST_F(Rebinding, AWriteProtectedDataFolderIsReported) {
    q9test::write_bytes(win.data.path() / "file", std::string_view("x"));
    app().data_dir = win.data.path() / "file" / "data";
    begin(0, in::Device::keyboard, in::Ds2::square, in::KeyCtx::both);
    push(key(SDL_SCANCODE_HOME));
    EXPECT_TRUE(note().starts_with("Cannot save the controls: ")) << note();
    EXPECT_GT(note().size(), std::string("Cannot save the controls: ").size());
    EXPECT_EQ(app().controls.players[0].keys[in::idx(in::Ds2::square)].front().key, SDL_SCANCODE_HOME)
        << "the bindings stay changed in memory";
}

// ---- Gyro pick-up and the trigger test ----

TEST_F(Events, GyroPickupFollowsThePadInUse) {
    plug(pad1, PadModel::dualsense);
    app().page = 4;
    app().controls.players[0].gyro.mode = in::GyroMode::off;
    gyro_pickup(app(), false, now);
    EXPECT_EQ(app().gyro.pad, 0u) << "no gyro mode: nothing followed";
    EXPECT_TRUE(pad1.seen.sensors_enabled.empty());

    app().controls.players[0].gyro.mode = in::GyroMode::mix;
    app().gyro.steer.gravity[0] = 3;
    gyro_pickup(app(), false, now);
    EXPECT_EQ(app().gyro.pad, pad1.id);
    ASSERT_FALSE(pad1.seen.sensors_enabled.empty());
    EXPECT_TRUE(pad1.seen.sensors_enabled.back());
    EXPECT_EQ(app().gyro.steer.gravity[0], 0);
    EXPECT_FLOAT_EQ(app().gyro.steer.gravity[1], 9.80665f);

    // Readings of the followed pad reach the pick-up.
    pad1.send_sensor(SDL_SENSOR_ACCEL, 0, 9.8f, 0.5f, 1'000'000'000);
    pad1.send_sensor(SDL_SENSOR_GYRO, 0.1f, 0, 0, 1'000'000'000);
    pump();
    EXPECT_TRUE(app().gyro.steer.accel_seen);
    EXPECT_TRUE(app().gyro.steer.gyro_seen);

    // Leaving the page lets go of it.
    app().page = 2;
    gyro_pickup(app(), false, now);
    EXPECT_EQ(app().gyro.pad, 0u);
    EXPECT_FALSE(pad1.seen.sensors_enabled.back());

    // The trigger test ends once its time is up, with one effect packet.
    app().trigger_test = {pad1.id, now + 1, "Testing the triggers"};
    gyro_pickup(app(), false, now + 0.5);
    EXPECT_TRUE(pad1.seen.effects.empty());
    gyro_pickup(app(), false, now + 1.5);
    ASSERT_EQ(pad1.seen.effects.size(), 1u);
    const std::vector<uint8_t>& p = pad1.seen.effects[0];
    ASSERT_EQ(p.size(), 47u);
    for (size_t i = 0; i < p.size(); ++i) {
        const int want = i == 0 ? 0x0C : (i == 10 || i == 21) ? 5 : 0;
        EXPECT_EQ(p[i], want) << "byte " << i;
    }
    EXPECT_EQ(app().trigger_test.pad, 0u);
    EXPECT_TRUE(app().trigger_test.status.empty());
    // Shut-down ends a running test at once.
    app().trigger_test = {pad1.id, now + 100, "Testing"};
    gyro_pickup(app(), true, now);
    EXPECT_EQ(pad1.seen.effects.size(), 2u);

    // Removing the followed pad forgets it.
    app().page = 4;
    gyro_pickup(app(), false, now);
    ASSERT_EQ(app().gyro.pad, pad1.id);
    app().trigger_test = {pad1.id, now + 100, "Testing"};
    pad1.detach();
    pump();
    EXPECT_EQ(app().gyro.pad, 0u);
    EXPECT_EQ(app().trigger_test.pad, 0u);
    EXPECT_TRUE(app().gamepads.empty());
}

}  // namespace
}  // namespace q9launcher
