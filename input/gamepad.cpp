/*
 * Turns one frame of controller input into a 32-byte DS2 report and fuses motion readings into a
 * steering angle. Sensor readings update a GyroSteer as they arrive; apply_gyro then converts its
 * tilt or yaw into the gyro_value of a GamepadState, which the binding-driven gamepad_sample adds
 * to the bound steering or uses instead of it. take_port_chord edits the same state, so both have
 * to run before sampling to affect the report. Bound inputs go through pad_input_amount, which
 * puts buttons, stick halves and triggers on one 0 to 1 scale.
 */
#include "input/gamepad.h"

#include <algorithm>
#include <cmath>

#include "input/defaults.h"

namespace q9native::pad {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kMaxGap = 0.05f;        // seconds: a longer gap between gyro readings counts as this
constexpr float kTimeConstant = 0.25f;  // seconds: how slowly the accelerometer corrects the gyro

}  // namespace

float wrap_angle(float v) {
    // Infinity would keep the loops below running forever and NaN would fall straight through
    // them, so both become 0.
    if (!std::isfinite(v)) return 0;
    // Far outside the range a remainder first, so the loops below stay short.
    if (std::fabs(v) > 64 * kPi) v = std::fmod(v, kTwoPi);
    while (v > kPi) v -= kTwoPi;
    while (v < -kPi) v += kTwoPi;
    return v;
}

// accel_seen stays false, so gyro_fuse does not use this gravity until an accepted accelerometer
// reading has replaced it.
GyroSteer gyro_pickup_reset() {
    GyroSteer s;
    s.gravity[1] = kStandardGravity;
    return s;
}

float gyro_fuse(GyroSteer& steer, float wx, float wy, float wz, uint64_t time_ns) {
    float dt = 0;
    // dt stays 0 for the first reading and for a time that does not advance; without the test the
    // unsigned subtraction would wrap and count as the full 0.05 s. Subtracting whole nanoseconds
    // first keeps the precision that large times would lose as floats.
    if (steer.gyro_seen && time_ns > steer.gyro_time)
        dt = std::min(static_cast<float>(static_cast<double>(time_ns - steer.gyro_time) * 1e-9), kMaxGap);
    steer.gyro_seen = true;
    steer.gyro_time = time_ns;

    // Until gravity is known, the controller's own y axis stands in for the vertical.
    float yaw_rate = wy;
    if (steer.accel_seen) {
        const float gx = steer.gravity[0], gy = steer.gravity[1], gz = steer.gravity[2];
        const float h = std::hypot(gy, gz);
        // The rate of roll about the axis at right angles to gravity in the y-z plane. With
        // gravity along y it is wz, with gravity along z it is -wy; when gravity lies almost
        // wholly along x, h is near 0 and wz avoids the division.
        const float roll_rate = h > 0.001f ? (gy * wz - gz * wy) / h : wz;
        const float acc = std::atan2(gx, h);
        // Without an earlier tilt the filter starts from the accelerometer's angle, so it does not
        // have to creep there from 0.
        const float previous = steer.angle_valid ? steer.tilt : acc;
        steer.angle_valid = true;
        const float error = wrap_angle(previous + dt * roll_rate - acc);
        // Keeps most of the gyro's departure from the accelerometer angle and lets the rest decay.
        // At dt 0.01 the factor is 0.25 / 0.26, so an error of 0.1 rad shrinks to about 0.096; at
        // dt 0 it is 1 and the tilt stays put.
        steer.tilt = wrap_angle(acc + kTimeConstant / (dt + kTimeConstant) * error);
        const float g = std::sqrt(gx * gx + gy * gy + gz * gz);
        // Projects the rates onto the gravity direction, so turning the controller level with the
        // ground counts as yaw however it is held.
        if (g > 0.001f) yaw_rate = (gx * wx + gy * wy + gz * wz) / g;
    } else {
        // With no accelerometer nothing pulls the tilt back, so sensor bias adds up until the next
        // recentre.
        steer.tilt = wrap_angle(steer.tilt + dt * wz);
        steer.angle_valid = true;
    }
    // The yaw is not wrapped: it keeps growing over several turns until apply_gyro zeroes it.
    steer.yaw += dt * yaw_rate;
    return steer.yaw;
}

bool gyro_sensor_reading(GyroSteer& steer, SensorKind kind, const float data[3], uint64_t sensor_time_ns,
                         uint64_t event_time_ns) {
    if (kind == SensorKind::accelerometer) {
        const float x = data[0], y = data[1], z = data[2];
        // Written as a negated comparison so that NaN is rejected too. The reading still counts as
        // handled, and the previous gravity stays in use.
        if (!(x * x + y * y + z * z > 1)) return true;  // no usable gravity in it
        steer.gravity[0] = x;
        steer.gravity[1] = y;
        steer.gravity[2] = z;
        // Before the first gyroscope reading the tilt follows the accelerometer directly.
        // Afterwards only gravity changes here and gyro_fuse blends it in, so shaking does not
        // jerk the steering.
        if (!steer.gyro_seen || !steer.angle_valid) {
            steer.tilt = std::atan2(x, std::hypot(y, z));
            steer.angle_valid = true;
        }
        steer.accel_seen = true;
        return true;
    }
    if (kind == SensorKind::gyroscope) {
        gyro_fuse(steer, data[0], data[1], data[2], sensor_time_ns != 0 ? sensor_time_ns : event_time_ns);
        return true;
    }
    return false;
}

}  // namespace q9native::pad

namespace q9native::input {

namespace {

using P = PadInput;

int code(PadInput p) { return static_cast<int>(p); }
// This range has to match the cases of button_flag, because pad_input_amount dereferences its
// result without a null test.
bool is_button(PadInput p) { return code(p) >= 1 && code(p) <= 21; }

// The 0.95 cap keeps the divisor 1 - dead at 0.05 or more. NaN is handled first because std::clamp
// would let it through.
float clamp_dead(float dead) { return std::isnan(dead) ? 0.0f : std::clamp(dead, 0.0f, 0.95f); }
// The lower limit of 0.01 keeps an untouched input, whose amount is 0, from reaching the
// threshold.
float clamp_press(float press) { return std::isnan(press) ? 0.25f : std::clamp(press, 0.01f, 1.0f); }

// -1..1 from SDL's signed axis value.
float axis_unit(int16_t v) { return v < 0 ? static_cast<float>(v) / 32768.0f : static_cast<float>(v) / 32767.0f; }
float trigger_unit(int16_t v) { return v <= 0 ? 0.0f : std::min(static_cast<float>(v) / 32767.0f, 1.0f); }

// Both halves of a stick axis share one field; pad_input_amount picks the direction.
const int16_t* axis_of(const GamepadState& s, PadInput p) {
    switch (p) {
        case P::left_x_minus:
        case P::left_x_plus: return &s.left_x;
        case P::left_y_minus:
        case P::left_y_plus: return &s.left_y;
        case P::right_x_minus:
        case P::right_x_plus: return &s.right_x;
        case P::right_y_minus:
        case P::right_y_plus: return &s.right_y;
        case P::left_trigger: return &s.left_trigger;
        case P::right_trigger: return &s.right_trigger;
        default: return nullptr;
    }
}

uint8_t to_byte(float unit) { return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f)); }

// Clears the bit, since 0 means pressed: v = 14 clears bit 6 of byte 1, turning FF into BF. Pass
// only button actions (0 to 15); a larger value would change the stick bytes.
void press_bit(Ds2Report& r, Ds2 a) {
    const size_t v = idx(a);
    r[v / 8] = static_cast<uint8_t>(r[v / 8] & ~(1u << (v % 8)));
}

// Presses a button action fully (bit and pressure), as digital inputs do.
void press_full(Ds2Report& r, Ds2 a) {
    press_bit(r, a);
    if (const int p = pressure_byte(a); p >= 0) r[static_cast<size_t>(p)] = 255;
}

// The largest amount among the inputs of an action's list that act in ctx;
// with `analog_only`, only stick half-axes and triggers count.
float largest(const GamepadState& s, const std::vector<PadBind>& list, KeyCtx ctx, float dead,
              bool analog_only = false) {
    float best = 0;
    for (const PadBind& b : list) {
        if (!ctx_overlap(b.ctx, ctx)) continue;
        if (analog_only && !pad_input_analog(b.input)) continue;
        best = std::max(best, pad_input_amount(s, b.input, dead));
    }
    return best;
}

// Which PS2 glyph a controller input stands for; none for the inputs that
// have no glyph of their own.
std::optional<Ds2> glyph_of(PadInput p) {
    switch (p) {
        case P::south: return Ds2::cross;
        case P::east: return Ds2::circle;
        case P::west: return Ds2::square;
        case P::north: return Ds2::triangle;
        case P::back: return Ds2::select;
        case P::start: return Ds2::start;
        case P::left_stick: return Ds2::l3;
        case P::right_stick: return Ds2::r3;
        case P::left_shoulder: return Ds2::l1;
        case P::right_shoulder: return Ds2::r1;
        case P::left_trigger: return Ds2::l2;
        case P::right_trigger: return Ds2::r2;
        default: return std::nullopt;
    }
}

}  // namespace

const std::array<PadInput, 8>& gyro_recentre_choices() {
    static constexpr std::array<PadInput, 8> kChoices = {
        P::none, P::touchpad, P::back, P::left_stick, P::right_stick, P::misc1, P::left_paddle1, P::right_paddle1,
    };
    return kChoices;
}

const uint8_t* button_flag(const GamepadState& s, PadInput p) {
    switch (p) {
        case P::south: return &s.south;
        case P::east: return &s.east;
        case P::west: return &s.west;
        case P::north: return &s.north;
        case P::back: return &s.back;
        case P::guide: return &s.guide;
        case P::start: return &s.start;
        case P::left_stick: return &s.left_stick;
        case P::right_stick: return &s.right_stick;
        case P::left_shoulder: return &s.left_shoulder;
        case P::right_shoulder: return &s.right_shoulder;
        case P::dpad_up: return &s.dpad_up;
        case P::dpad_down: return &s.dpad_down;
        case P::dpad_left: return &s.dpad_left;
        case P::dpad_right: return &s.dpad_right;
        case P::misc1: return &s.misc1;
        case P::right_paddle1: return &s.right_paddle1;
        case P::left_paddle1: return &s.left_paddle1;
        case P::right_paddle2: return &s.right_paddle2;
        case P::left_paddle2: return &s.left_paddle2;
        case P::touchpad: return &s.touchpad;
        default: return nullptr;
    }
}

uint8_t* button_flag(GamepadState& s, PadInput p) {
    // Casting const away is valid here because the state came in as non-const.
    return const_cast<uint8_t*>(button_flag(static_cast<const GamepadState&>(s), p));
}

float pad_input_amount(const GamepadState& s, PadInput p, float dead_zone) {
    // Buttons and triggers return before the dead zone and the even-code test, which are meant for
    // stick halves alone.
    if (is_button(p)) return *button_flag(s, p) != 0 ? 1.0f : 0.0f;
    if (p == P::left_trigger || p == P::right_trigger) return trigger_unit(*axis_of(s, p));
    const int16_t* axis = axis_of(s, p);
    if (!axis) return 0;
    const float dead = clamp_dead(dead_zone);
    float a = axis_unit(*axis);
    // The "-" half of each axis has the even code (22, 24, 26, 28).
    if (code(p) % 2 == 0) a = -a;
    // With a dead zone of 0.24, an axis at -16384 is -0.5: its minus half gives (0.5 - 0.24) /
    // 0.76, about 0.34, while its plus half goes negative and clamps to 0.
    return std::clamp((a - dead) / (1 - dead), 0.0f, 1.0f);
}

Ds2Report gamepad_sample(const GamepadState& s, const PadLists& lists, const GamepadTuning& tuning, KeyCtx ctx) {
    Ds2Report r = neutral_sample();
    const float dead = clamp_dead(tuning.dead_zone);
    const float press = clamp_press(tuning.press);
    auto most = [&](Ds2 a) { return largest(s, lists[idx(a)], ctx, dead); };

    // Only analog inputs count as pedals; a plain button bound to cross or square keeps acting as
    // a button.
    const float accel = largest(s, lists[idx(Ds2::cross)], ctx, dead, true);
    const float brake = largest(s, lists[idx(Ds2::square)], ctx, dead, true);
    // Pressing both pedals past the threshold turns them back into buttons.
    const bool pedal = tuning.pedal == 1 && !(accel >= press && brake >= press);

    for (size_t v = 0; v < 16; ++v) {
        const auto a = static_cast<Ds2>(v);
        // In pedal mode the analog inputs of cross and square are left out of the button and its
        // pressure, as they move the right stick further down.
        const bool pedal_action = pedal && (a == Ds2::cross || a == Ds2::square);
        float pressure = 0;
        bool pressed = false;
        for (const PadBind& b : lists[v]) {
            if (!ctx_overlap(b.ctx, ctx)) continue;
            const float amount = pad_input_amount(s, b.input, dead);
            if (is_button(b.input)) {
                if (amount > 0) {
                    pressed = true;
                    pressure = 1;
                }
            } else if (pad_input_analog(b.input) && !pedal_action) {
                // The bit needs the threshold but the pressure does not: at a threshold of 0.25,
                // an amount of 0.2 leaves the button released with a pressure of 51.
                if (amount >= press) pressed = true;
                pressure = std::max(pressure, amount);
            }
        }
        if (pressed) press_bit(r, a);
        // A lightly pulled trigger gives some pressure before it presses the button.
        if (const int p = pressure_byte(a); p >= 0) r[static_cast<size_t>(p)] = to_byte(pressure);
    }

    // Opposite directions held together cancel out, here and on the other stick axes.
    float steer = most(Ds2::steer_right) - most(Ds2::steer_left);
    // Mode 2 ignores the bound steering altogether; mode 1 adds to it, so 0.8 from the stick and
    // 0.5 from the gyro saturate at 1.
    if (s.gyro_mode == 2) {
        steer = std::clamp(s.gyro_value, -1.0f, 1.0f);
    } else if (s.gyro_mode == 1) {
        steer = std::clamp(steer + s.gyro_value, -1.0f, 1.0f);
    }
    r[4] = stick_x_byte(steer);
    r[5] = stick_y_byte(most(Ds2::stick_down) - most(Ds2::stick_up));
    r[2] = stick_x_byte(most(Ds2::rstick_right) - most(Ds2::rstick_left));
    // Bound stick input and pedals compete within each direction, the larger winning, before the
    // two directions are subtracted.
    float down = most(Ds2::rstick_down), up = most(Ds2::rstick_up);
    if (pedal) {
        // Accelerate pushes the right stick up, brake pulls it down.
        down = std::max(down, pedal_stick(brake));
        up = std::max(up, pedal_stick(accel));
    }
    r[3] = stick_y_byte(down - up);
    return r;
}

Ds2Report gamepad_sample(const GamepadState& s, const PlayerControls& player, const GamepadTuning& tuning, KeyCtx ctx,
                         PadStyle style) {
    return gamepad_sample(s, pad_bindings(player, style), tuning, ctx);
}

// The stick clicks act as L2 and R2 here, so L3 and R3 are never pressed. The right stick's own
// axes and the gyro fields are not read.
Ds2Report gamepad_sample(const GamepadState& s, const GamepadTuning& tuning) {
    Ds2Report r = neutral_sample();
    struct Fixed {
        uint8_t GamepadState::*flag;
        Ds2 action;
    };
    static constexpr Fixed kFixed[] = {
        {&GamepadState::east, Ds2::circle},      {&GamepadState::north, Ds2::triangle},
        {&GamepadState::left_shoulder, Ds2::l1}, {&GamepadState::right_shoulder, Ds2::r1},
        {&GamepadState::start, Ds2::start},      {&GamepadState::back, Ds2::select},
        {&GamepadState::dpad_up, Ds2::up},       {&GamepadState::dpad_down, Ds2::down},
        {&GamepadState::dpad_left, Ds2::left},   {&GamepadState::dpad_right, Ds2::right},
        {&GamepadState::left_stick, Ds2::l2},    {&GamepadState::right_stick, Ds2::r2},
    };
    for (const Fixed& f : kFixed)
        if (s.*f.flag) press_full(r, f.action);

    const float rt = trigger_unit(s.right_trigger);
    const float lt = trigger_unit(s.left_trigger);
    const float press = clamp_press(tuning.press);
    // Outside pedal mode, or with both triggers past the threshold, the triggers act as cross and
    // square; bytes 12 and 13 are those two pressures.
    if (tuning.pedal != 1 || (rt >= press && lt >= press)) {
        r[12] = to_byte(std::max(s.south ? 1.0f : 0.0f, rt));
        if (s.south || rt >= press) press_bit(r, Ds2::cross);
        r[13] = to_byte(std::max(s.west ? 1.0f : 0.0f, lt));
        if (s.west || lt >= press) press_bit(r, Ds2::square);
    } else {
        if (s.south) press_full(r, Ds2::cross);
        if (s.west) press_full(r, Ds2::square);
        // Left pulls down (positive), right pushes up (negative). Equal pulls cancel and leave the
        // neutral byte in place.
        const float pedals = pedal_stick(lt) - pedal_stick(rt);
        if (pedals != 0) r[3] = stick_y_byte(pedals);
    }

    const float dead = clamp_dead(tuning.dead_zone);
    // Rescales both directions at once, keeping the sign; at most one of the two terms is
    // non-zero.
    auto shaped = [dead](int16_t v) {
        const float x = axis_unit(v);
        return std::clamp((x - dead) / (1 - dead), 0.0f, 1.0f) - std::clamp((-x - dead) / (1 - dead), 0.0f, 1.0f);
    };
    r[4] = stick_x_byte(shaped(s.left_x));
    r[5] = stick_y_byte(shaped(s.left_y));
    return r;
}

float port_pad_amount(const GamepadState& s, const PortControls& port, PortAction action, float dead_zone) {
    if (idx(action) >= kPortActionCount) return 0;
    const auto& chord = port.chords[idx(action)];
    // Without this, the minimum below would start and end at 1, and an unbound action would read
    // as fully pressed.
    if (chord.empty()) return 0;
    float amount = 1;
    for (PadInput p : chord) amount = std::min(amount, pad_input_amount(s, p, dead_zone));
    return amount;
}

bool take_port_chord(GamepadState& s, const PortControls& port, PortAction action, float dead_zone) {
    // The whole chord is measured before anything is cleared. An invalid action or an empty chord
    // measures 0 and leaves here, so the index below is in range.
    if (port_pad_amount(s, port, action, dead_zone) < 0.5f) return false;
    for (PadInput p : port.chords[idx(action)]) {
        if (uint8_t* flag = button_flag(s, p)) {
            *flag = 0;
        } else if (const int16_t* axis = axis_of(s, p)) {
            *const_cast<int16_t*>(axis) = 0;
        }
    }
    return true;
}

std::array<Ds2, 16> pad_glyphs(const PadLists& lists, KeyCtx ctx) {
    std::array<Ds2, 16> out{};
    for (size_t j = 0; j < 16; ++j) {
        // An action keeps its own glyph when no matching binding has one, for instance when it is
        // bound only to the D-pad.
        out[j] = static_cast<Ds2>(j);
        const auto& list = lists[j];
        auto first_in = [&](bool (*want)(KeyCtx, KeyCtx)) -> std::optional<Ds2> {
            for (const PadBind& b : list)
                if (want(b.ctx, ctx))
                    if (auto g = glyph_of(b.input)) return g;
            return std::nullopt;
        };
        std::optional<Ds2> g;
        if (ctx == KeyCtx::both) {
            g = first_in([](KeyCtx, KeyCtx) { return true; });
        } else {
            // A binding made for exactly this context beats a shared one, even if the shared one
            // comes earlier in the list.
            g = first_in([](KeyCtx b, KeyCtx c) { return b == c; });
            if (!g) g = first_in([](KeyCtx b, KeyCtx) { return b == KeyCtx::both; });
        }
        if (g) out[j] = *g;
    }
    return out;
}

int trigger_role(const PadLists& lists, bool right) {
    const PadInput trigger = right ? P::right_trigger : P::left_trigger;
    auto drives = [&](Ds2 a) {
        for (const PadBind& b : lists[idx(a)])
            if (b.input == trigger && (b.ctx == KeyCtx::both || b.ctx == KeyCtx::driving)) return true;
        return false;
    };
    // Braking is tested first, so a trigger bound to both actions reports 1.
    if (drives(Ds2::square)) return 1;
    if (drives(Ds2::cross)) return 2;
    return 0;
}

bool apply_gyro(GamepadState& state, pad::GyroSteer& steer, const GyroControls& gyro, bool active, bool reset_yaw,
                bool& held) {
    // Clearing held means a button still down when the gyro is switched on again counts as a new
    // press.
    if (gyro.mode == GyroMode::off) {
        held = false;
        return false;
    }
    bool recentred = false;
    if (is_button(gyro.recentre)) {
        const bool down = pad_input_amount(state, gyro.recentre, 0.24f) > 0;
        // Acts only on the change from up to down, so holding the button does not keep recentring.
        // Tilt and yaw are both reset, whichever axis steers, and this happens even while active
        // is false.
        if (down && !held) {
            steer.centre = steer.tilt;
            steer.yaw = 0;
            recentred = true;
        }
        held = down;
    } else {
        held = false;
    }
    if (reset_yaw) steer.yaw = 0;

    if (active && (steer.gyro_seen || steer.accel_seen)) {
        // The cast relies on GyroMode using the same numbers as gyro_mode: 1 mix, 2 replace.
        state.gyro_mode = static_cast<uint8_t>(gyro.mode);
        const bool yaw = gyro.axis == GyroAxis::yaw;
        // The tilt difference is wrapped because it can cross the ±π seam: 3.1 - (-3.1) is 6.2,
        // which really is about -0.08.
        const float angle = yaw ? steer.yaw : pad::wrap_angle(steer.tilt - steer.centre);
        const float g = -angle * 180.0f / 3.1415927f;
        const float sensitivity = static_cast<float>(std::clamp(gyro.sensitivity, 25, 300));
        // Degrees needed for full steering: at sensitivity 200, 20 of tilt or 15 of yaw.
        const float full_lock = (yaw ? 30.0f : 40.0f) / (sensitivity / 100.0f);
        const float dead = static_cast<float>(std::clamp(gyro.dead_zone, 0, 10));
        // At least one degree is left past the dead zone, so the division is sound even for yaw at
        // sensitivity 300 with dead zone 10, where full lock is also 10. In the plain case of
        // tilt, sensitivity 100 and dead zone 2, 21 degrees gives 19 / 38 = 0.5.
        const float span = std::max(full_lock, dead + 1) - dead;
        const float value = std::clamp((std::fabs(g) - dead) / span, 0.0f, 1.0f);
        state.gyro_value = g < 0 ? -value : value;
    }
    return recentred;
}

PadStyle pad_label_style(int type, int south_label) {
    // SDL_GamepadType: 4 PS3, 5 PS4, 6 PS5. SDL_GamepadButtonLabel: 1 A, 2 B, 5 Cross.
    if (type >= 4 && type <= 6) return PadStyle::playstation;
    switch (south_label) {
        case 1: return PadStyle::xbox;
        case 2: return PadStyle::nintendo;
        case 5: return PadStyle::playstation;
        default: return PadStyle::generic;
    }
}

std::array<uint8_t, 47> trigger_effects_off() {
    // The bytes not set below stay 0, so the flags in byte 0 select nothing but the two trigger
    // effects.
    std::array<uint8_t, 47> block{};
    block[0] = 0x0C;   // the right (0x04) and left (0x08) trigger effects are set
    block[10] = 0x05;  // right trigger effect: off
    block[21] = 0x05;  // left trigger effect: off
    return block;
}

}  // namespace q9native::input
