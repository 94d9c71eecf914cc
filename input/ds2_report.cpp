/*
 * Turns held keys into a DualShock 2 style report and merges it with a gamepad's. Bytes 0 and 1
 * hold the buttons, a cleared bit meaning pressed; 2 to 5 hold the right stick, then the left, x
 * before y; 6 to 17 hold pressures. KeyPad::key records key states, step advances the steering and
 * D-pad ramps, and sample reads both without changing them, so steering moves only while step is
 * being called.
 */
#include "input/ds2_report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace q9native::input {

namespace {

constexpr int kPressure[16] = {
    -1, -1, -1, -1,  // select, l3, r3, start
    8,  6,  9,  7,   // up, right, down, left
    16, 17, 14, 15,  // l2, r2, l1, r1
    10, 11, 12, 13,  // triangle, circle, cross, square
};

// Integer division truncates toward zero, which would bend the negative half of the stick curves:
// -1 / 256 gives 0, while this gives -1.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The signed 16-bit stick value of -1..1, halves away from zero.
int64_t stick_value(float v) {
    // NaN passes through clamp and has no defined lround result, so the callers test for it first.
    v = std::clamp(v, -1.0f, 1.0f);
    return std::lround(v < 0 ? v * 32768.0f : v * 32767.0f);
}

uint8_t to_byte(float unit) { return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f)); }

// Valid for actions 0 to 15 only; higher values would clear bits in the stick bytes. Action 13
// clears bit 5 of byte 1.
void press(Ds2Report& r, Ds2 a) {
    const size_t v = idx(a);
    r[v / 8] = static_cast<uint8_t>(r[v / 8] & ~(1u << (v % 8)));
}

// Moves `value` toward `target` by at most `step`.
float approach(float value, float target, float step) {
    // Landing exactly on the target lets step compare steer_ with it by plain inequality.
    if (std::fabs(target - value) <= step) return target;
    return value < target ? value + step : value - step;
}

}  // namespace

Ds2Report neutral_sample() {
    Ds2Report r{};
    r[0] = 0xFF;
    r[1] = 0xFF;
    r[2] = 0x80;
    r[3] = 0x7F;
    r[4] = 0x80;
    r[5] = 0x7F;
    for (int i = 18; i < 22; ++i) r[i] = 0x80;
    return r;
}

int pressure_byte(Ds2 action) {
    const size_t v = idx(action);
    return v < 16 ? kPressure[v] : -1;
}

// Each half has its own scale so that both ends are reached: -1 gives 0, -0.5 gives 64, 0 gives
// 128 and 1 gives 255.
uint8_t stick_x_byte(float x) {
    if (std::isnan(x)) return 128;
    const int64_t v = stick_value(x);
    const int64_t b = v >= 0 ? 128 + floor_div(127 * v + 16383, 32767) : 128 + floor_div(v + 127, 256);
    return static_cast<uint8_t>(std::clamp<int64_t>(b, 0, 255));
}

uint8_t stick_y_byte(float y) {
    if (std::isnan(y)) return 127;
    const int64_t v = stick_value(y);
    const int64_t b = v >= 0 ? 127 + floor_div(128 * v + 16383, 32767) : 127 + floor_div(127 * v + 16383, 32768);
    return static_cast<uint8_t>(std::clamp<int64_t>(b, 0, 255));
}

// The fourth root lifts light presses: 0.0625 gives 0.5 and full travel 0.9, while the smallest
// press already starts above 0.1.
float pedal_stick(float amount) {
    if (!(amount > 0)) return 0;  // also NaN
    const float s = std::pow(std::min(amount, 1.0f), 0.25f) * 0.8f + 0.1f;
    return std::clamp(s, 0.0f, 1.0f);
}

// On a tie in stick distance `a` wins, and bytes from 18 on come from `b`.
Ds2Report merge_samples(const Ds2Report& a, const Ds2Report& b) {
    Ds2Report r = b;
    r[0] = a[0] & b[0];
    r[1] = a[1] & b[1];
    for (int i = 2; i <= 5; ++i) {
        const int centre = (i == 2 || i == 4) ? 128 : 127;
        r[i] = std::abs(b[i] - centre) > std::abs(a[i] - centre) ? b[i] : a[i];
    }
    for (int i = 6; i <= 17; ++i) r[i] = std::max(a[i], b[i]);
    return r;
}

// [KeyPad] -------------------------------------------------------------------

void KeyPad::key(uint16_t scancode, bool down) {
    if (scancode < kKeyStates) keys_[scancode] = down;
}

void KeyPad::release_all() {
    keys_.reset();
    steer_ = 0;
    left_ = 0;
    right_ = 0;
}

bool KeyPad::held(Ds2 action) const {
    const KeyCtx now = context == 1 ? KeyCtx::driving : KeyCtx::menus;
    for (const KeyBinding& b : map) {
        if (b.action != action || (b.ctx != KeyCtx::both && b.ctx != now)) continue;
        if (b.key < kKeyStates && keys_[b.key]) return true;
    }
    return false;
}

// Ramp settings are times for full travel: with rise 0.2 and dt 0.05 each step adds 0.25. A
// setting of zero or less makes the step so large that the value jumps at once.
void KeyPad::step(float dt) {
    if (!(dt > 0)) return;
    const float rise = ramps.rise > 0 ? dt / ramps.rise : dt * 1e9f;
    const float fall = ramps.fall > 0 ? dt / ramps.fall : dt * 1e9f;

    const bool left = held(Ds2::steer_left);
    const bool right = held(Ds2::steer_right);
    const float target = left && !right ? -1.0f : right && !left ? 1.0f : 0.0f;
    if (steer_ != target) {
        // Reversing falls back to the centre first, then rises the other way.
        const bool toward_centre = target == 0 || (steer_ != 0 && (steer_ < 0) != (target < 0));
        steer_ = toward_centre ? approach(steer_, 0, fall) : approach(steer_, target, rise);
        steer_ = std::clamp(steer_, -1.0f, 1.0f);
    }
    left_ = std::clamp(held(Ds2::left) ? approach(left_, 1, rise) : approach(left_, 0, fall), 0.0f, 1.0f);
    right_ = std::clamp(held(Ds2::right) ? approach(right_, 1, rise) : approach(right_, 0, fall), 0.0f, 1.0f);
}

// The ramp writes to bytes 6 and 7 must come after the loop, which has put 255 there for a held
// right or left.
Ds2Report KeyPad::sample() const {
    Ds2Report r = neutral_sample();
    for (size_t v = 0; v < 16; ++v) {
        const auto a = static_cast<Ds2>(v);
        if (!held(a)) continue;
        press(r, a);
        if (kPressure[v] >= 0) r[static_cast<size_t>(kPressure[v])] = 255;
    }
    // The D-pad bits follow the keys at once; their pressures follow the ramps.
    r[7] = to_byte(left_);
    r[6] = to_byte(right_);
    if (steer_ != 0) r[4] = stick_x_byte(steer_);

    auto axis = [this](Ds2 minus, Ds2 plus) {
        const bool m = held(minus), p = held(plus);
        return m && !p ? -1.0f : p && !m ? 1.0f : 0.0f;
    };
    if (const float y = axis(Ds2::stick_up, Ds2::stick_down); y != 0) r[5] = stick_y_byte(y);
    if (const float x = axis(Ds2::rstick_left, Ds2::rstick_right); x != 0) r[2] = stick_x_byte(x);
    if (const float y = axis(Ds2::rstick_up, Ds2::rstick_down); y != 0) r[3] = stick_y_byte(y);
    return r;
}

// The keyboard goes in as the first argument, so it wins stick ties.
Ds2Report KeyPad::compose(const std::optional<Ds2Report>& pad) const {
    return pad ? merge_samples(sample(), *pad) : sample();
}

}  // namespace q9native::input
