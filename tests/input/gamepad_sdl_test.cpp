// Gamepads read through SDL: virtual DualSense (with gyroscope and
// accelerometer), Xbox and Switch Pro controllers stand in for real ones.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "input/defaults.h"
#include "input/gamepad_sdl.h"
#include "input/rebind_dialog.h"

namespace in = q9native::input;
namespace pad = q9native::pad;
using in::PadInput;
using in::PadStyle;

namespace {

// What a virtual pad's callbacks saw.
struct Seen {
    std::vector<bool> sensors_enabled;
    std::vector<std::vector<uint8_t>> effects;
};

bool SDLCALL set_sensors(void* user, bool enabled) {
    static_cast<Seen*>(user)->sensors_enabled.push_back(enabled);
    return true;
}

bool SDLCALL send_effect(void* user, const void* data, int size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copies the bytes, so the test can look at them after the callback has returned.
    static_cast<Seen*>(user)->effects.emplace_back(bytes, bytes + size);
    return true;
}

// An id of 0 and null pointers mean "not attached", which teardown relies on after a failed setup.
// SDL keeps the address of seen, so the object must stay in place while the pad is attached.
struct VirtualPad {
    SDL_JoystickID id = 0;
    SDL_Joystick* joystick = nullptr;
    SDL_Gamepad* gamepad = nullptr;
    Seen seen;
};

constexpr int kButtons = 21;  // south .. touchpad

// Attaches one virtual controller and opens it as a gamepad. A failed ASSERT returns from this
// function only, so the suite setup goes on to the next pad.
void attach(VirtualPad& p, uint16_t vendor, uint16_t product, const char* name, bool sensors) {
    static const SDL_VirtualJoystickSensorDesc kSensors[] = {{SDL_SENSOR_GYRO, 250}, {SDL_SENSOR_ACCEL, 250}};
    SDL_VirtualJoystickDesc d;
    // Clears the descriptor and sets its version. Pads attached without sensors therefore have
    // null callbacks.
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.vendor_id = vendor;
    d.product_id = product;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = kButtons;
    // One bit for each button or axis the pad has, so that SDL maps them all.
    d.button_mask = (1u << kButtons) - 1;
    d.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    d.name = name;
    if (sensors) {
        d.nsensors = 2;
        d.sensors = kSensors;
        d.SetSensorsEnabled = set_sensors;
        d.SendEffect = send_effect;
    }
    d.userdata = &p.seen;
    p.id = SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(p.id, 0u) << SDL_GetError();
    p.gamepad = SDL_OpenGamepad(p.id);
    ASSERT_NE(p.gamepad, nullptr) << SDL_GetError();
    // Borrowed from the open gamepad; closing the gamepad ends its use, so it is not closed on its
    // own.
    p.joystick = SDL_GetGamepadJoystick(p.gamepad);
}

// The three pads are attached once and shared by all tests in the suite, so buttons, axes or
// sensors that a test changes stay changed until it puts them back.
class GamepadSdl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        attach(dualsense, 0x054C, 0x0CE6, "DualSense Wireless Controller", true);
        attach(xbox, 0x045E, 0x0B12, "Xbox Series X Controller", false);
        attach(switch_pro, 0x057E, 0x2009, "Nintendo Switch Pro Controller", false);
    }
    static void TearDownTestSuite() {
        // Each pad is closed before its device is detached, and SDL_Quit comes after both.
        for (VirtualPad* p : {&dualsense, &xbox, &switch_pro}) {
            if (p->gamepad) SDL_CloseGamepad(p->gamepad);
            if (p->id) SDL_DetachVirtualJoystick(p->id);
        }
        SDL_Quit();
    }
    void TearDown() override {
        SDL_Event e;
        // Empties the event queue so that one test's events do not enter the next one's count.
        while (SDL_PollEvent(&e)) {}
    }
    static VirtualPad dualsense, xbox, switch_pro;
};

VirtualPad GamepadSdl::dualsense, GamepadSdl::xbox, GamepadSdl::switch_pro;

}  // namespace

TEST_F(GamepadSdl, ReadsButtonsAndAxes) {
    SDL_Joystick* j = dualsense.joystick;
    SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
    SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, -32768);
    SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_RIGHTY, 12345);
    SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    // The virtual values set above reach the gamepad only when SDL updates, so reading before this
    // call would show the old state.
    SDL_UpdateGamepads();

    const in::GamepadState s = in::read_gamepad_state(dualsense.gamepad);
    EXPECT_EQ(s.south, 1);
    EXPECT_EQ(s.touchpad, 1);
    EXPECT_EQ(s.dpad_left, 1);
    EXPECT_EQ(s.east + s.start + s.back + s.guide + s.misc1, 0);
    EXPECT_EQ(s.left_x, -32768);
    EXPECT_EQ(s.right_y, 12345);
    EXPECT_EQ(s.right_trigger, 32767);
    EXPECT_EQ(s.left_trigger, 0);
    EXPECT_EQ(s.gyro_mode, 0);
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::left_x_minus, 0.24f), 1);
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::touchpad, 0.24f), 1);

    const in::PlayerControls& p1 = in::default_player(0);
    const in::Ds2Report r =
        in::gamepad_sample(s, p1, in::kLauncherTuning, in::KeyCtx::driving, in::pad_style_of(dualsense.gamepad));
    // Button bits are 0 while pressed, so a masked result of 0 means cross is down.
    EXPECT_EQ(r[1] & 0x40, 0) << "cross (south on the PlayStation layout)";
    EXPECT_EQ(r[4], 0) << "full left";

    // Puts the shared pad back to rest, which also checks that a released pad gives exactly the
    // neutral report.
    SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_SOUTH, false);
    SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_TOUCHPAD, false);
    SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
    // A released trigger is the joystick axis at its minimum.
    for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a)
        SDL_SetJoystickVirtualAxis(j, a, a >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? SDL_JOYSTICK_AXIS_MIN : 0);
    SDL_UpdateGamepads();
    EXPECT_EQ(in::gamepad_sample(in::read_gamepad_state(dualsense.gamepad), in::kLauncherTuning), in::neutral_sample());
    // A null gamepad reads as a pad with nothing pressed.
    EXPECT_EQ(in::read_gamepad_state(nullptr).south, 0);
}

TEST_F(GamepadSdl, NamesFollowThePad) {
    struct Case {
        VirtualPad* pad;
        PadStyle style;
        const char* south;
        const char* east;
    };
    const Case cases[] = {
        {&dualsense, PadStyle::playstation, "Cross", "Circle"},
        {&switch_pro, PadStyle::nintendo, "B", "A"},
        {&xbox, PadStyle::xbox, "A", "B"},
    };
    for (const Case& c : cases) {
        const PadStyle style = in::pad_style_of(c.pad->gamepad);
        EXPECT_EQ(style, c.style) << SDL_GetGamepadName(c.pad->gamepad);
        // PadInput::south is a position, not a letter: the same button is labelled Cross, B or A
        // depending on the pad's style.
        EXPECT_EQ(in::title_case(in::pad_input_label(PadInput::south, style)), c.south);
        EXPECT_EQ(in::title_case(in::pad_input_label(PadInput::east, style)), c.east);
    }
    EXPECT_EQ(in::pad_style_of(nullptr), PadStyle::generic);
}

TEST_F(GamepadSdl, GyroPickupFollowsTheSensors) {
    ASSERT_TRUE(in::pad_has_gyro(dualsense.gamepad));
    EXPECT_FALSE(in::pad_has_gyro(xbox.gamepad));
    EXPECT_FALSE(in::pad_has_gyro(nullptr));

    // Drops callbacks from before this test, so that back() below reports the switch made here.
    dualsense.seen.sensors_enabled.clear();
    in::set_gyro_sensors(dualsense.gamepad, true);
    EXPECT_TRUE(SDL_GamepadSensorEnabled(dualsense.gamepad, SDL_SENSOR_GYRO));
    EXPECT_TRUE(SDL_GamepadSensorEnabled(dualsense.gamepad, SDL_SENSOR_ACCEL));
    ASSERT_FALSE(dualsense.seen.sensors_enabled.empty());
    EXPECT_TRUE(dualsense.seen.sensors_enabled.back());

    // The pickup starts with gravity along y, as if the pad were held level, until an
    // accelerometer reading arrives.
    pad::GyroSteer steer = pad::gyro_pickup_reset();
    EXPECT_EQ(steer.gravity[1], 9.80665f);
    const float gravity[3] = {9.80665f, 0, 0};  // lying on its right side
    const float rates[3] = {0, 0.5f, 0};
    // One reading an update: this SDL's virtual joystick keeps room for one
    // queued reading and writes a second past its buffer.
    ASSERT_TRUE(SDL_SendJoystickVirtualSensorData(dualsense.joystick, SDL_SENSOR_ACCEL, 1000, gravity, 3));
    SDL_UpdateGamepads();
    ASSERT_TRUE(SDL_SendJoystickVirtualSensorData(dualsense.joystick, SDL_SENSOR_GYRO, 2000, rates, 3));
    SDL_UpdateGamepads();
    ASSERT_TRUE(SDL_SendJoystickVirtualSensorData(dualsense.joystick, SDL_SENSOR_GYRO, 2000 + 10'000'000, rates, 3));
    SDL_UpdateGamepads();

    int taken = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Only this pad's sensor events may be taken; whatever else is queued must be refused. One
        // accelerometer and two gyroscope readings make the three counted below.
        if (e.type == SDL_EVENT_GAMEPAD_SENSOR_UPDATE && e.gsensor.which == dualsense.id)
            taken += in::gyro_sensor_event(steer, e) ? 1 : 0;
        else
            EXPECT_FALSE(in::gyro_sensor_event(steer, e));
    }
    EXPECT_EQ(taken, 3);
    EXPECT_TRUE(steer.accel_seen);
    EXPECT_TRUE(steer.gyro_seen);
    // The first reading replaces the starting gravity outright, without smoothing.
    EXPECT_EQ(steer.gravity[0], 9.80665f);
    EXPECT_EQ(steer.gyro_time, 2000u + 10'000'000) << "the sensor's own time";
    // Gravity has moved from the y axis to the x axis, a quarter turn, hence half of pi.
    EXPECT_NEAR(steer.tilt, 3.1415927f / 2, 1e-5);
    // The two gyroscope readings are 10,000,000 ns apart, so 0.5 rad/s about y would add 0.005 rad
    // if gravity were still taken along y. With gravity along x it must add nothing.
    EXPECT_NEAR(steer.yaw, 0, 1e-6) << "a turn about y is not about gravity here";

    // Switches the sensors off again for the tests that share this pad, and checks that the pad
    // hears of it.
    in::set_gyro_sensors(dualsense.gamepad, false);
    EXPECT_FALSE(SDL_GamepadSensorEnabled(dualsense.gamepad, SDL_SENSOR_GYRO));
    EXPECT_FALSE(dualsense.seen.sensors_enabled.back());
}

TEST_F(GamepadSdl, TriggerEffectsEnd) {
    // Earlier traffic is dropped so that the single block expected below is the one sent by this
    // call.
    dualsense.seen.effects.clear();
    std::string err;
    ASSERT_TRUE(in::end_trigger_effects(dualsense.gamepad, &err)) << err;
    ASSERT_EQ(dualsense.seen.effects.size(), 1u);
    const std::vector<uint8_t>& block = dualsense.seen.effects[0];
    ASSERT_EQ(block.size(), 47u);
    EXPECT_EQ(block[0], 0x0C);
    EXPECT_EQ(block[10], 5);
    EXPECT_EQ(block[21], 5);
    // With the three bytes checked above, 44 zeros account for all 47, so nothing else in the
    // block may be set.
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), 44);

    // This pad was attached without an effect callback, so the call must fail and give a reason.
    // The null pad then replaces that reason with its own text.
    EXPECT_FALSE(in::end_trigger_effects(xbox.gamepad, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(in::end_trigger_effects(nullptr, &err));
    EXPECT_EQ(err, "no controller");
}
