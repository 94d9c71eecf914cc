// Gamepad sampling through bindings, the fixed mapping, port chords, glyphs,
// trigger roles and the gyro pick-up, on hand-set controller states.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/defaults.h"
#include "input/gamepad.h"

namespace in = q9native::input;
namespace pad = q9native::pad;
using in::Ds2;
using in::GyroMode;
using in::KeyCtx;
using in::PadInput;
using in::PadLayout;
using in::PortAction;

namespace {

// Button bits in the report are active low: a cleared bit means pressed. The button's index picks
// byte idx / 8 and bit idx % 8, so index 10 would be bit 2 of byte 1.
bool pressed(const in::Ds2Report& r, Ds2 a) { return (r[in::idx(a) / 8] & (1u << (in::idx(a) % 8))) == 0; }

const in::PadLists& xbox() { return in::layout_bindings(PadLayout::xbox); }

constexpr float kDegree = 3.1415927f / 180;

}  // namespace

TEST(Gamepad, InputAmounts) {
    in::GamepadState s;
    s.left_x = -32768;
    s.right_trigger = 16384;
    s.left_trigger = -5;
    s.south = 1;
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::left_x_minus, 0.24f), 1);
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::left_x_plus, 0.24f), 0);
    s.left_x = -16384;
    // The negative half of an axis is scaled by 32768, so -16384 is exactly 0.5 and gives 0.26 /
    // 0.76 = 0.342. Dividing by 32767 instead would be about 2e-5 off and miss the 1e-6 tolerance.
    // The rest of the travel past the dead zone is stretched back to 0..1.
    EXPECT_NEAR(in::pad_input_amount(s, PadInput::left_x_minus, 0.24f), (0.5 - 0.24) / 0.76, 1e-6);
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::left_x_plus, 0.24f), 0);
    EXPECT_NEAR(in::pad_input_amount(s, PadInput::right_trigger, 0.9f), 16384.0 / 32767, 1e-6) << "no dead zone";
    // The raw trigger value here is -5; a negative reading has to come out as 0, not as a negative
    // amount.
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::left_trigger, 0), 0);
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::south, 0.24f), 1);
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::east, 0.24f), 0);
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::none, 0), 0);
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, static_cast<PadInput>(40), 0), 0);
    s.right_y = 32767;
    // Full deflection must still reach 1 although a dead zone of 5 is larger than the whole
    // travel.
    EXPECT_FLOAT_EQ(in::pad_input_amount(s, PadInput::right_y_plus, 5), 1) << "dead zone used clamped";
}

TEST(Gamepad, PedalModeOnTheXboxLayout) {
    in::GamepadState s;
    s.right_trigger = 16384;  // half travel
    in::Ds2Report r = in::gamepad_sample(s, xbox(), in::kLauncherTuning, KeyCtx::driving);
    EXPECT_FALSE(pressed(r, Ds2::cross));
    // Byte 12 is the pressure of cross. In pedal mode it has to be empty too, or the game would
    // see the pull on the button as well as on the stick.
    EXPECT_EQ(r[12], 0);
    // Byte 3 is the right stick's vertical axis, where 127 is rest and smaller is up. The literal
    // 29 pins the pedal curve itself; the next check alone would still hold if pedal_stick
    // changed.
    EXPECT_EQ(r[3], 29);
    EXPECT_EQ(r[3], in::stick_y_byte(-in::pedal_stick(16384.0f / 32767)));

    // Both pedals past the threshold: plain buttons again, the stick centred.
    s.left_trigger = 16384;
    r = in::gamepad_sample(s, xbox(), in::kLauncherTuning, KeyCtx::driving);
    EXPECT_TRUE(pressed(r, Ds2::cross));
    EXPECT_TRUE(pressed(r, Ds2::square));
    // Half travel is 16384 / 32767 * 255 = 127.504, which rounds up to 128.
    EXPECT_EQ(r[12], 128);
    EXPECT_EQ(r[13], 128);
    EXPECT_EQ(r[3], 127);

    // Without pedal mode a lightly pulled trigger gives pressure before it presses.
    in::GamepadState light;
    light.right_trigger = 6000;
    // The last tuning value, 0, turns pedal mode off. A pull of 6000 is 0.183 of the travel, under
    // the 0.25 needed for a press, yet its pressure byte is already 47.
    r = in::gamepad_sample(light, xbox(), {0.24f, 0.25f, 0}, KeyCtx::driving);
    EXPECT_FALSE(pressed(r, Ds2::cross));
    EXPECT_EQ(r[12], std::lround(6000.0f / 32767 * 255));
    EXPECT_EQ(r[3], 127);
}

TEST(Gamepad, BindingsByContextAndSticks) {
    in::GamepadState s;
    s.south = 1;
    s.left_y = -32768;
    s.right_x = 32767;
    const in::PadLists& ps = in::layout_bindings(PadLayout::playstation);
    in::Ds2Report r = in::gamepad_sample(s, xbox(), in::kLauncherTuning, KeyCtx::driving);
    EXPECT_TRUE(pressed(r, Ds2::r1)) << "A boosts while driving on the Xbox layout";
    EXPECT_FALSE(pressed(r, Ds2::cross));
    // Byte 15 holds the pressure of r1; a digital input such as south gives the full 255.
    EXPECT_EQ(r[15], 255);
    // The left stick pushed fully up (-32768) ends at 0 in byte 5.
    EXPECT_EQ(r[5], 0);
    EXPECT_EQ(r[2], 128) << "the Xbox layout binds no right stick";
    r = in::gamepad_sample(s, xbox(), in::kLauncherTuning, KeyCtx::menus);
    EXPECT_TRUE(pressed(r, Ds2::cross));
    // The same fully deflected right stick does reach byte 2 through the PlayStation table, so the
    // resting 128 above comes from the bindings and not from the state.
    EXPECT_EQ(in::gamepad_sample(s, ps, in::kLauncherTuning, KeyCtx::menus)[2], 255);

    // Through a player: auto on a PlayStation pad takes the PlayStation table.
    const in::PlayerControls& p1 = in::default_player(0);
    // Whole reports are compared, so one byte taken from another table would fail this.
    EXPECT_EQ(in::gamepad_sample(s, p1, in::kLauncherTuning, KeyCtx::driving, in::PadStyle::playstation),
              in::gamepad_sample(s, ps, in::kLauncherTuning, KeyCtx::driving));
}

TEST(Gamepad, GyroReplacesOrMixesWithTheStick) {
    in::GamepadState s;
    s.left_x = 32767;
    s.gyro_mode = 2;
    s.gyro_value = -0.5f;
    // Mode 2 replaces the stick: left_x is at full right, but byte 4 shows the gyro's -0.5 alone.
    EXPECT_EQ(in::gamepad_sample(s, xbox(), in::kLauncherTuning, KeyCtx::driving)[4], in::stick_x_byte(-0.5f));
    s.gyro_mode = 1;
    s.left_x = 16384;
    const float stick = (16384.0f / 32767 - 0.24f) / 0.76f;
    // Mode 1 adds the two after the dead zone is taken off the stick: 0.342 - 0.5 = -0.158. Adding
    // the raw 0.5 instead would cancel out to the centre.
    EXPECT_EQ(in::gamepad_sample(s, xbox(), in::kLauncherTuning, KeyCtx::driving)[4], in::stick_x_byte(stick - 0.5f));
    s.gyro_value = 2;
    EXPECT_EQ(in::gamepad_sample(s, xbox(), in::kLauncherTuning, KeyCtx::driving)[4], 255) << "clamped";
}

TEST(Gamepad, FixedMapping) {
    in::GamepadState s;
    s.east = 1;
    s.left_stick = 1;
    s.dpad_left = 1;
    s.right_trigger = 16384;
    s.left_x = -32768;
    s.left_y = 5000;  // inside the dead zone
    // This overload takes no binding lists. The input to button mapping is built in, so the left
    // stick click is l2 here whatever a player has bound.
    in::Ds2Report r = in::gamepad_sample(s, in::kLauncherTuning);
    EXPECT_TRUE(pressed(r, Ds2::circle));
    EXPECT_EQ(r[11], 255);
    EXPECT_TRUE(pressed(r, Ds2::l2));
    EXPECT_TRUE(pressed(r, Ds2::left));
    EXPECT_EQ(r[7], 255);
    EXPECT_FALSE(pressed(r, Ds2::cross)) << "pedal mode: the trigger drives the stick";
    EXPECT_EQ(r[3], in::stick_y_byte(-in::pedal_stick(16384.0f / 32767)));
    EXPECT_EQ(r[4], 0);
    // 5000 / 32767 is 0.153, below the launcher's dead zone, so the axis reports its rest value.
    EXPECT_EQ(r[5], 127);

    s.south = 1;
    r = in::gamepad_sample(s, {0.24f, 0.25f, 0});
    EXPECT_TRUE(pressed(r, Ds2::cross));
    // South is pressed while the right trigger is still half pulled; the pressure of cross is the
    // full 255 of the button, not the trigger's 128.
    EXPECT_EQ(r[12], 255);
    EXPECT_EQ(r[3], 127);
    // An untouched state has to produce exactly the neutral report, with nothing pressed and the
    // sticks at rest.
    EXPECT_EQ(in::gamepad_sample(in::GamepadState{}, in::kLauncherTuning), in::neutral_sample());
}

TEST(Gamepad, PortChords) {
    const in::PortControls& port = in::default_port();
    in::GamepadState s;
    s.start = 1;
    // A chord counts only when all its inputs are down: start without back gives 0.
    EXPECT_EQ(in::port_pad_amount(s, port, PortAction::restart, 0.24f), 0);
    s.back = 1;
    EXPECT_EQ(in::port_pad_amount(s, port, PortAction::restart, 0.24f), 1);
    EXPECT_EQ(in::port_pad_amount(s, port, PortAction::tune_overlay, 0.24f), 0) << "no chord";

    in::GamepadState up;
    up.left_y = -32768;
    up.left_x = 20000;
    // Taking a chord tests it and then clears the inputs it used, so they cannot also reach the
    // game. Only left_y belongs to this chord; left_x keeps its 20000, and a second take finds
    // nothing left.
    EXPECT_TRUE(in::take_port_chord(up, port, PortAction::photo_forward, 0.24f));
    EXPECT_EQ(up.left_y, 0);
    EXPECT_EQ(up.left_x, 20000);
    EXPECT_FALSE(in::take_port_chord(up, port, PortAction::photo_forward, 0.24f));
    EXPECT_TRUE(in::take_port_chord(s, port, PortAction::restart, 0.24f));
    // Both members of the chord are cleared, not just the one pressed last.
    EXPECT_EQ(s.start + s.back, 0);
}

TEST(Gamepad, GlyphsAndTriggerRoles) {
    const auto g = in::pad_glyphs(xbox(), KeyCtx::driving);
    // The array is indexed by game button and holds the glyph of the physical input bound to it.
    // The right trigger is bound to cross while driving, so the prompt for cross shows r2; A is
    // bound to r1, so r1 shows the cross glyph.
    EXPECT_EQ(g[in::idx(Ds2::cross)], Ds2::r2);
    EXPECT_EQ(g[in::idx(Ds2::square)], Ds2::l2);
    EXPECT_EQ(g[in::idx(Ds2::r1)], Ds2::cross);
    EXPECT_EQ(g[in::idx(Ds2::l1)], Ds2::square);
    EXPECT_EQ(g[in::idx(Ds2::r2)], Ds2::circle);
    EXPECT_EQ(g[in::idx(Ds2::l2)], Ds2::select);
    EXPECT_EQ(g[in::idx(Ds2::circle)], Ds2::l3);
    EXPECT_EQ(g[in::idx(Ds2::up)], Ds2::up) << "the D-pad has no glyph of its own";
    EXPECT_EQ(in::pad_glyphs(xbox(), KeyCtx::menus)[in::idx(Ds2::cross)], Ds2::cross) << "menus-only inputs first";
    EXPECT_EQ(in::pad_glyphs(xbox(), KeyCtx::both)[in::idx(Ds2::triangle)], Ds2::triangle);

    EXPECT_EQ(in::trigger_role(xbox(), false), 1);
    EXPECT_EQ(in::trigger_role(xbox(), true), 2);
    in::PadLists menus_only;
    menus_only[in::idx(Ds2::square)] = {{PadInput::left_trigger, KeyCtx::menus}};
    // A trigger bound for menus alone has no role; its binding does not act while driving.
    EXPECT_EQ(in::trigger_role(menus_only, false), 0);
}

TEST(Gyro, FuseIntegratesAtMostAGapOfFiftyMilliseconds) {
    pad::GyroSteer steer;
    // The first call has no earlier time to measure from, so it only starts the clock and the
    // angle stays 0.
    EXPECT_EQ(pad::gyro_fuse(steer, 0, 1, 0, 1'000'000'000), 0.0f);
    // Times are in nanoseconds. A whole second has passed at a rate of 1, but the step is cut to
    // 0.05 s, so a stall cannot swing the angle. The next call, 10 ms later, adds its full 0.01.
    EXPECT_FLOAT_EQ(pad::gyro_fuse(steer, 0, 1, 0, 2'000'000'000), 0.05f);
    EXPECT_FLOAT_EQ(pad::gyro_fuse(steer, 0, 1, 0, 2'010'000'000), 0.06f);
    EXPECT_FLOAT_EQ(pad::gyro_fuse(steer, 0, 1, 0, 1'000'000'000), 0.06f) << "an earlier time adds nothing";

    // With gravity along y the yaw follows wy and the roll wz; the
    // accelerometer pulls the tilt back toward level.
    pad::GyroSteer level = pad::gyro_pickup_reset();
    level.accel_seen = true;
    pad::gyro_fuse(level, 0, 0, 2, 0);
    pad::gyro_fuse(level, 0, 0, 2, 10'000'000);
    // The step adds 2 * 0.01 s = 0.02. The filter then keeps 0.25 / (0.25 + 0.01) of it, about
    // 0.0192, and gives the remaining weight to the level angle of 0.
    EXPECT_NEAR(level.tilt, 0.25f / 0.26f * 0.02f, 1e-6);
}

TEST(Gyro, SensorReadings) {
    pad::GyroSteer steer = pad::gyro_pickup_reset();
    const float weak[3] = {0.5f, 0.5f, 0};
    EXPECT_TRUE(pad::gyro_sensor_reading(steer, pad::SensorKind::accelerometer, weak, 0, 0));
    // This reading is only about 0.7 long, far below gravity's 9.8, so it says nothing about
    // direction. It is still accepted as a known sensor, hence the true result.
    EXPECT_FALSE(steer.accel_seen);
    const float tilted[3] = {9.80665f, 9.80665f, 0};
    EXPECT_TRUE(pad::gyro_sensor_reading(steer, pad::SensorKind::accelerometer, tilted, 0, 0));
    EXPECT_TRUE(steer.accel_seen);
    EXPECT_TRUE(steer.angle_valid);
    // Equal pulls along x and y mean 45 degrees. The first usable reading sets the tilt directly
    // instead of easing toward it.
    EXPECT_NEAR(steer.tilt, 3.1415927f / 4, 1e-6);
    const float rates[3] = {0, 0, 0};
    EXPECT_TRUE(pad::gyro_sensor_reading(steer, pad::SensorKind::gyroscope, rates, 0, 77));
    EXPECT_EQ(steer.gyro_time, 77u) << "the event's time when the sensor has none";
    EXPECT_FALSE(pad::gyro_sensor_reading(steer, pad::SensorKind::other, rates, 0, 0));

    // The remainder of infinity would be NaN, which would then stick in every later sum, so it
    // wraps to 0.
    EXPECT_EQ(pad::wrap_angle(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_NEAR(pad::wrap_angle(7), 7 - 6.2831855f, 1e-6);
    EXPECT_NEAR(pad::wrap_angle(-1e9f), std::remainder(-1e9f, 6.2831855f), 1e-2);
}

TEST(Gyro, ApplyGyroValueAndRecentre) {
    pad::GyroSteer steer = pad::gyro_pickup_reset();
    steer.accel_seen = true;
    steer.tilt = -10 * kDegree;  // leaning left by 10 degrees steers right
    in::GyroControls gyro;
    gyro.mode = GyroMode::replace;
    gyro.sensitivity = 200;  // full lock 20 degrees
    gyro.dead_zone = 0;
    in::GamepadState s;
    bool held = false;
    EXPECT_FALSE(in::apply_gyro(s, steer, gyro, true, false, held));
    EXPECT_EQ(s.gyro_mode, 2);
    // The sign is inverted and the angle divided by full lock: 10 / 20 = 0.5 to the right.
    EXPECT_NEAR(s.gyro_value, 0.5f, 1e-5);

    gyro.sensitivity = 300;  // full lock 13.3 degrees, dead zone 10: a span of 3.3
    gyro.dead_zone = 10;
    steer.tilt = 11.6667f * kDegree;
    in::apply_gyro(s, steer, gyro, true, false, held);
    // Past the dead zone the rest of the lock is stretched to 0..1: (11.667 - 10) / (13.333 - 10)
    // = 0.5, with the sign inverted.
    EXPECT_NEAR(s.gyro_value, -0.5f, 1e-3);
    gyro.sensitivity = 100;
    gyro.axis = in::GyroAxis::yaw;  // full lock 30 degrees
    steer.yaw = -15 * kDegree;
    in::apply_gyro(s, steer, gyro, true, false, held);
    // The dead zone is still 10 from the step before, so the result is (15 - 10) / (30 - 10) =
    // 0.25.
    EXPECT_NEAR(s.gyro_value, 0.25f, 1e-5);

    // The touchpad recentres once per press, and zeroes the yaw.
    gyro.axis = in::GyroAxis::roll;
    s.touchpad = 1;
    EXPECT_TRUE(in::apply_gyro(s, steer, gyro, true, false, held));
    EXPECT_TRUE(held);
    // The present tilt becomes the new centre. The difference is then 0, which is why the held
    // call below reads a gyro value of 0.
    EXPECT_EQ(steer.centre, steer.tilt);
    EXPECT_EQ(steer.yaw, 0.0f);
    EXPECT_FALSE(in::apply_gyro(s, steer, gyro, true, false, held));
    EXPECT_EQ(s.gyro_value, 0.0f);
    s.touchpad = 0;
    EXPECT_FALSE(in::apply_gyro(s, steer, gyro, true, false, held));
    // Letting go clears the latch, so the next press can recentre again.
    EXPECT_FALSE(held);

    // An analog recentre input never recentres; off clears the latch and changes nothing.
    gyro.recentre = PadInput::left_trigger;
    s.left_trigger = 32767;
    held = true;
    // The trigger is fully pulled and the latch preset, yet nothing recentres and the latch is
    // dropped.
    EXPECT_FALSE(in::apply_gyro(s, steer, gyro, true, false, held));
    EXPECT_FALSE(held);
    steer.yaw = 1;
    in::apply_gyro(s, steer, gyro, false, true, held);
    EXPECT_EQ(steer.yaw, 0.0f);
    gyro.mode = GyroMode::off;
    held = true;
    in::GamepadState untouched;
    EXPECT_FALSE(in::apply_gyro(untouched, steer, gyro, true, false, held));
    EXPECT_FALSE(held);
    EXPECT_EQ(untouched.gyro_mode, 0);

    // Nothing seen yet: the state keeps mode 0.
    pad::GyroSteer fresh;
    gyro.mode = GyroMode::mix;
    EXPECT_FALSE(in::apply_gyro(untouched, fresh, gyro, true, false, held));
    // Mix is selected, but without any sensor data the stick must stay in charge, so the mode is
    // not raised to 1.
    EXPECT_EQ(untouched.gyro_mode, 0);
}

TEST(Gamepad, LabelStyleAndTriggerBlock) {
    EXPECT_EQ(in::pad_label_style(6, 5), in::PadStyle::playstation);
    EXPECT_EQ(in::pad_label_style(4, 0), in::PadStyle::playstation);
    EXPECT_EQ(in::pad_label_style(3, 1), in::PadStyle::xbox);
    EXPECT_EQ(in::pad_label_style(8, 2), in::PadStyle::nintendo);
    // When the first argument is 1 the second decides: 5 gives PlayStation and 0 gives generic. In
    // the cases above the first argument already names a style.
    EXPECT_EQ(in::pad_label_style(1, 5), in::PadStyle::playstation);
    EXPECT_EQ(in::pad_label_style(1, 0), in::PadStyle::generic);
    const auto block = in::trigger_effects_off();
    // Every byte is compared, so a stray value between the three non-zero ones fails and the
    // failure names its index.
    for (size_t i = 0; i < block.size(); ++i) {
        const int want = i == 0 ? 0x0C : (i == 10 || i == 21) ? 5 : 0;
        EXPECT_EQ(block[i], want) << i;
    }
    EXPECT_EQ(in::gyro_recentre_choices()[1], PadInput::touchpad);
}
