// The 32-byte PS2 DualShock 2 report into which keyboard, controllers and
// gyro are turned (the byte order of the pad's answer after its header), the
// conversions of stick values and pressures into its bytes, merging two
// reports, and KeyPad: the keyboard-to-pad emulator whose short analog ramps
// let keys steer and press the D-pad like an analog pad.
//
//   offset  content                                        neutral
//   0       buttons, 0 = pressed: select l3 r3 start up right down left  FF
//   1       buttons, 0 = pressed: l2 r2 l1 r1 triangle circle cross square FF
//   2, 3    right stick X (128 centre), Y (127 centre, 0 up)  80 7F
//   4, 5    left stick X, Y                                 80 7F
//   6..17   pressures: right left up down triangle circle cross square
//           l1 r1 l2 r2 (0 released .. 255 fully pressed)   00
//   18..21  constant                                        80
//   22..31  constant                                        00
//
// A Ds2 button value v (0..15) is bit v % 8 of byte v / 8. Nothing here
// allocates after construction; KeyPad is owned and driven by one thread.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "input/bindings.h"

namespace q9native::input {

using Ds2Report = std::array<uint8_t, 32>;

// Every button released, sticks centred, pressures 0.
Ds2Report neutral_sample();
// The offset of the action's pressure byte, or -1 (select, l3, r3, start and
// the stick half-axes have none).
int pressure_byte(Ds2 action);
// -1 full left .. +1 full right; NaN gives the centre 128.
uint8_t stick_x_byte(float x);
// -1 full up .. +1 full down; NaN gives the centre 127.
uint8_t stick_y_byte(float y);
// The stick travel a pedal amount gives: 0 for none (or NaN), else from 0.1
// for a light touch up to 0.9 at full pedal.
float pedal_stick(float amount);
// Buttons pressed in either; for each stick axis the value farther from its
// centre (a's on a tie); the larger pressure; the constant tail from b.
Ds2Report merge_samples(const Ds2Report& a, const Ds2Report& b);

// The emulator's ramp durations in seconds; 0 or less is instant.
struct RampTimes {
    float rise = 0.12f;  // 0 to full
    float fall = 0.06f;  // full to 0
};

inline constexpr int kKeyStates = 512;  // one flag per SDL scancode 0..511

class KeyPad {
public:
    KeyPad() = default;
    KeyPad(std::vector<KeyBinding> map, RampTimes ramps) : map(std::move(map)), ramps(ramps) {}

    // A key going down or up; scancodes above 511 are ignored.
    void key(uint16_t scancode, bool down);
    // Every key up; the steer value and both ramps drop to 0 at once.
    void release_all();
    // Some binding of the action that applies in the current context has its key down.
    bool held(Ds2 action) const;
    // Advances the steer value and the D-pad ramps by dt seconds (nothing unless dt > 0).
    void step(float dt);
    // The report the keys give now.
    Ds2Report sample() const;
    // The keyboard's report merged with a gamepad's, when there is one.
    Ds2Report compose(const std::optional<Ds2Report>& pad) const;

    bool key_down(uint16_t scancode) const { return scancode < kKeyStates && keys_[scancode]; }
    float steer() const { return steer_; }

    std::vector<KeyBinding> map;  // replaced by the owner when the bindings change
    RampTimes ramps;
    uint8_t context = 0;  // 0 menus, 1 driving; set by the owner

private:
    std::bitset<kKeyStates> keys_;
    float steer_ = 0;  // -1 full left .. +1 full right
    float left_ = 0;   // analog pressure of D-pad left, 0..1
    float right_ = 0;  // analog pressure of D-pad right, 0..1
};

}  // namespace q9native::input
