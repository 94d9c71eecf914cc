// The DS2 report's bytes, stick and pedal conversions, merging, and the
// keyboard-to-pad emulator's ramps and contexts.
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/defaults.h"
#include "input/ds2_report.h"

namespace in = q9native::input;
using in::Ds2;

namespace {

// Default keys with ramp times in seconds for full travel: 0.12 up and 0.06 back. The step counts
// in the tests below follow from these two numbers.
in::KeyPad launcher_pad() { return in::KeyPad(in::default_key_map(), {0.12f, 0.06f}); }

// A button bit is 0 while pressed. Cross has index 14, so it is byte 1, bit 6, mask 0x40. This
// holds for the sixteen buttons only; from byte 2 on the report carries stick positions.
bool pressed(const in::Ds2Report& r, Ds2 a) { return (r[in::idx(a) / 8] & (1u << (in::idx(a) % 8))) == 0; }

}  // namespace

TEST(Ds2Report, NeutralSample) {
    // Zero-filled, so the pressures in bytes 6 to 17 and the bytes from 22 on are expected to be
    // 0.
    in::Ds2Report want{};
    // Two button bytes with nothing pressed, then x and y of the right stick and of the left.
    // Centre is 128 for x but 127 for y.
    const uint8_t head[] = {0xFF, 0xFF, 0x80, 0x7F, 0x80, 0x7F};
    for (int i = 0; i < 6; ++i) want[i] = head[i];
    for (int i = 18; i < 22; ++i) want[i] = 0x80;
    EXPECT_EQ(in::neutral_sample(), want);
}

TEST(Ds2Report, StickAndPedalConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        int x, y;
    };
    // The two axes differ by one between the ends yet both reach 0 and 255. Values beyond -1..1
    // clamp, and a NaN gives the centre instead of an undefined conversion.
    const Case cases[] = {
        {-1, 0, 0},    {-0.5f, 64, 63}, {0, 128, 127}, {0.5f, 192, 191},
        {1, 255, 255}, {2, 255, 255},   {-7, 0, 0},    {nan, 128, 127},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in::stick_x_byte(c.v), c.x) << c.v;
        EXPECT_EQ(in::stick_y_byte(c.v), c.y) << c.v;
    }
    // A pressed pedal maps to 0.18..0.9: the lightest touch already gives about 0.18 and anything
    // from 1 up gives 0.9. Zero, negative and NaN input give exactly 0.
    EXPECT_FLOAT_EQ(in::pedal_stick(1), 0.9f);
    EXPECT_FLOAT_EQ(in::pedal_stick(5), 0.9f);
    EXPECT_NEAR(in::pedal_stick(0.0001f), 0.18f, 1e-6);
    EXPECT_EQ(in::pedal_stick(0), 0.0f);
    EXPECT_EQ(in::pedal_stick(-1), 0.0f);
    EXPECT_EQ(in::pedal_stick(nan), 0.0f);
}

TEST(Ds2Report, PressureBytes) {
    // Twelve buttons own bytes 6 to 17. The rest return -1, which must be checked before it is
    // used as an index.
    const std::pair<Ds2, int> cases[] = {
        {Ds2::up, 8},     {Ds2::right, 6},       {Ds2::down, 9},         {Ds2::left, 7},      {Ds2::l2, 16},
        {Ds2::r2, 17},    {Ds2::l1, 14},         {Ds2::r1, 15},          {Ds2::triangle, 10}, {Ds2::circle, 11},
        {Ds2::cross, 12}, {Ds2::square, 13},     {Ds2::select, -1},      {Ds2::l3, -1},       {Ds2::r3, -1},
        {Ds2::start, -1}, {Ds2::steer_left, -1}, {Ds2::rstick_down, -1},
    };
    for (const auto& [a, want] : cases) EXPECT_EQ(in::pressure_byte(a), want) << in::ds2_name(a);
}

TEST(Ds2Report, MergeKeepsPressesFartherAxesLargerPressuresAndBsTail) {
    in::Ds2Report a = in::neutral_sample(), b = in::neutral_sample();
    a[0] = 0xFE;  // select
    b[1] = 0xBF;  // cross
    a[2] = 100;
    b[2] = 156;  // equal distance from 128: a's wins
    a[3] = 120;
    b[3] = 0;  // farther from 127
    a[12] = 40;
    b[12] = 30;
    // The tail byte is taken from b. With the tie above going to a, the order of the arguments
    // matters.
    b[25] = 7;
    const in::Ds2Report m = in::merge_samples(a, b);
    EXPECT_EQ(m[0], 0xFE);
    EXPECT_EQ(m[1], 0xBF);
    EXPECT_EQ(m[2], 100);
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(m[12], 40);
    EXPECT_EQ(m[25], 7);
}

TEST(KeyPad, SteerRampsUpInEightStepsAndBackInFour) {
    in::KeyPad pad = launcher_pad();
    pad.key(SDL_SCANCODE_LEFT, true);
    int steps = 0;
    // The limit of 100 turns a ramp that never arrives into a failure, not a hang. The exact
    // comparison works because the ramp clamps at its end: seven steps reach 0.97 and the eighth
    // lands on 1.
    while (pad.steer() != -1.0f && steps < 100) {
        pad.step(1.0f / 60);
        ++steps;
    }
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(pad.sample()[4], 0);
    pad.key(SDL_SCANCODE_LEFT, false);
    steps = 0;
    while (pad.steer() != 0.0f && steps < 100) {
        pad.step(1.0f / 60);
        ++steps;
    }
    EXPECT_EQ(steps, 4);

    // Reversing falls back to the centre at the fall rate first.
    pad.key(SDL_SCANCODE_RIGHT, true);
    for (int i = 0; i < 8; ++i) pad.step(1.0f / 60);
    EXPECT_EQ(pad.steer(), 1.0f);
    pad.key(SDL_SCANCODE_RIGHT, false);
    pad.key(SDL_SCANCODE_A, true);  // A steers left too
    pad.step(1.0f / 60);
    EXPECT_NEAR(pad.steer(), 1 - (1.0f / 60) / 0.06f, 1e-5);

    // Both directions held: back to the centre.
    pad.key(SDL_SCANCODE_D, true);
    // Starting from about 0.72 and losing 0.28 a step, the centre is reached on the third. At the
    // slower rise rate four steps would not be enough.
    for (int i = 0; i < 4; ++i) pad.step(1.0f / 60);
    EXPECT_EQ(pad.steer(), 0.0f);
    pad.step(0);
    pad.step(-1);
    EXPECT_EQ(pad.steer(), 0.0f);
}

TEST(KeyPad, DpadBitFollowsTheKeyAndItsPressureTheRamp) {
    in::KeyPad pad = launcher_pad();
    pad.key(SDL_SCANCODE_LEFT, true);
    in::Ds2Report r = pad.sample();
    EXPECT_TRUE(pressed(r, Ds2::left));
    // The button bit is set as soon as the key goes down, but pressure and stick move only when
    // step() runs. One step of 1/60 s gives 0.139 of full, a pressure of 35.
    EXPECT_EQ(r[7], 0) << "no ramp before step";
    EXPECT_EQ(r[4], 128);
    pad.step(1.0f / 60);
    r = pad.sample();
    EXPECT_EQ(r[7], std::lround((1.0f / 60 / 0.12f) * 255));
    EXPECT_LT(r[4], 128);

    pad.release_all();
    EXPECT_EQ(pad.sample(), in::neutral_sample());
    // 600 is beyond SDL's scancode range of 512, so the key must be ignored.
    pad.key(600, true);
    EXPECT_EQ(pad.sample(), in::neutral_sample());
}

TEST(KeyPad, ContextChoosesTheBindings) {
    in::KeyPad pad = launcher_pad();
    pad.key(SDL_SCANCODE_UP, true);
    in::Ds2Report menus = pad.sample();
    EXPECT_TRUE(pressed(menus, Ds2::up));
    // Up has full pressure without any step(); unlike Left, it does not ramp.
    EXPECT_EQ(menus[8], 255);
    EXPECT_FALSE(pressed(menus, Ds2::cross));
    EXPECT_EQ(menus[5], 127);

    // No new key event is needed: the held key is looked up again under the new context.
    pad.context = 1;  // driving: Up accelerates and pushes the stick up
    const in::Ds2Report driving = pad.sample();
    EXPECT_FALSE(pressed(driving, Ds2::up));
    EXPECT_EQ(driving[8], 0);
    EXPECT_TRUE(pressed(driving, Ds2::cross));
    EXPECT_EQ(driving[12], 255);
    EXPECT_EQ(driving[5], 0);
    EXPECT_TRUE(pad.held(Ds2::stick_up));
    EXPECT_FALSE(pad.held(Ds2::up));
}

TEST(KeyPad, ComposeMergesTheGamepadReport) {
    in::KeyPad pad = launcher_pad();
    pad.key(SDL_SCANCODE_Z, true);  // cross
    // Starts from neutral because a zero-filled report would mean every button pressed.
    in::Ds2Report gamepad = in::neutral_sample();
    gamepad[1] = 0x7F;  // square
    gamepad[2] = 255;
    const in::Ds2Report r = pad.compose(gamepad);
    EXPECT_TRUE(pressed(r, Ds2::cross));
    EXPECT_TRUE(pressed(r, Ds2::square));
    EXPECT_EQ(r[2], 255);
    EXPECT_EQ(pad.compose(std::nullopt), pad.sample());

    // The right stick follows its keys at full deflection.
    in::KeyPad custom(
        {{SDL_SCANCODE_J, Ds2::rstick_left, in::KeyCtx::both}, {SDL_SCANCODE_K, Ds2::rstick_down, in::KeyCtx::both}},
        {0, 0});
    custom.key(SDL_SCANCODE_J, true);
    custom.key(SDL_SCANCODE_K, true);
    // No step() has run and both ramp times are 0, yet the stick is fully over: left is 0 on x,
    // down is 255 on y.
    EXPECT_EQ(custom.sample()[2], 0);
    EXPECT_EQ(custom.sample()[3], 255);
}
