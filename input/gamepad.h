// Gamepad sampling and gyro steering, without SDL: one controller's state as
// read for a frame becomes the DS2 report through a player's gamepad bindings
// (stick dead zone, press threshold for analog inputs, and a pedal mode in
// which accelerate and brake drive the right stick like analog pedals). The
// gyro pick-up fuses a controller's gyroscope and accelerometer into a tilt
// angle and a yaw, and turns them into a steering value that mixes with or
// replaces the stick. The SDL side (reading a gamepad, taking sensor events)
// is in gamepad_sdl.h.
//
// Nothing here allocates; every function is safe from any thread on its own
// values.
#pragma once

#include <array>
#include <cstdint>

#include "input/bindings.h"
#include "input/ds2_report.h"
#include "input/port_actions.h"

namespace q9native::pad {

// The gyro pick-up state, fused from one controller's gyroscope and
// accelerometer. All zero: nothing seen yet.
struct GyroSteer {
    bool gyro_seen = false;
    bool accel_seen = false;
    bool angle_valid = false;
    uint64_t gyro_time = 0;        // nanoseconds, of the last gyroscope reading
    float gravity[3] = {0, 0, 0};  // the last accepted accelerometer reading (m/s²)
    float tilt = 0;                // radians, -π..π: the controller's roll
    float centre = 0;              // radians: the tilt at the last recentre
    float yaw = 0;                 // radians: the turn about the gravity axis
};

inline constexpr float kStandardGravity = 9.80665f;

// The state a pick-up starts from when it follows a new controller: all zero
// except gravity (0, 9.80665, 0), pointing down the controller's y axis.
GyroSteer gyro_pickup_reset();

enum class SensorKind : uint8_t { other = 0, accelerometer = 1, gyroscope = 2 };

// One sensor reading, as gyro_sensor_event takes it from SDL: an
// accelerometer reading whose squared length is not above 1 is skipped, else
// it becomes the gravity (and the tilt, until the gyroscope takes over); a
// gyroscope reading goes to gyro_fuse at the sensor's time, or the event's
// when the sensor's is 0. False for other sensors.
bool gyro_sensor_reading(GyroSteer& steer, SensorKind kind, const float data[3], uint64_t sensor_time_ns,
                         uint64_t event_time_ns);

// Integrates gyroscope rates (rad/s) at `time_ns`: a complementary filter
// (time constant 0.25 s) against gravity for the tilt, and the turn about
// gravity for the yaw. Gaps are counted as at most 0.05 s. Returns the yaw.
float gyro_fuse(GyroSteer& steer, float wx, float wy, float wz, uint64_t time_ns);

// Wraps an angle into -π..π (π taken as 3.1415927); a value that is not
// finite gives 0.
float wrap_angle(float radians);

}  // namespace q9native::pad

namespace q9native::input {

// One controller read for a frame; flags are non-zero when down, axes are
// SDL's values.
struct GamepadState {
    uint8_t south = 0, east = 0, west = 0, north = 0, back = 0, start = 0;
    uint8_t left_shoulder = 0, right_shoulder = 0;
    uint8_t dpad_up = 0, dpad_down = 0, dpad_left = 0, dpad_right = 0;
    int16_t left_x = 0, left_y = 0, left_trigger = 0, right_trigger = 0;
    uint8_t guide = 0, left_stick = 0, right_stick = 0, misc1 = 0, touchpad = 0;
    uint8_t right_paddle1 = 0, left_paddle1 = 0, right_paddle2 = 0, left_paddle2 = 0;
    int16_t right_x = 0, right_y = 0;
    uint8_t gyro_mode = 0;  // 0 none, 1 mix, 2 replace: set by apply_gyro
    float gyro_value = 0;   // -1..1, set by apply_gyro
};

struct GamepadTuning {
    float dead_zone = 0.24f;  // stick dead zone, used clamped to 0..0.95
    float press = 0.25f;      // press threshold of analog inputs, used clamped to 0.01..1
    uint8_t pedal = 1;        // 1: accelerate and brake on analog inputs drive the right stick
};

// The launcher's Controllers page tuning.
inline constexpr GamepadTuning kLauncherTuning{0.24f, 0.25f, 1};

// The eight inputs offered as the gyro recentre input, in menu order.
const std::array<PadInput, 8>& gyro_recentre_choices();

// The button flag of a button input (1..21), or null for any other input.
const uint8_t* button_flag(const GamepadState& state, PadInput input);
uint8_t* button_flag(GamepadState& state, PadInput input);

// How far the input is pressed, 0..1: a button 0 or 1; a stick half-axis past
// the dead zone (clamped to 0..0.95), scaled to 0..1; a trigger's travel
// (the dead zone does not apply); 0 for none and anything above 31.
float pad_input_amount(const GamepadState& state, PadInput input, float dead_zone);

// The report through gamepad lists, in a binding context.
Ds2Report gamepad_sample(const GamepadState& state, const PadLists& lists, const GamepadTuning& tuning, KeyCtx ctx);
// The same through the player's effective lists.
Ds2Report gamepad_sample(const GamepadState& state, const PlayerControls& player, const GamepadTuning& tuning,
                         KeyCtx ctx, PadStyle style);
// The report by a fixed mapping, without bindings.
Ds2Report gamepad_sample(const GamepadState& state, const GamepadTuning& tuning);

// How far a port action's chord is pressed: its least pressed input; 0 for an empty chord.
float port_pad_amount(const GamepadState& state, const PortControls& port, PortAction action, float dead_zone);
// From half pressed on, takes the chord's inputs out of the state (a button
// released, a stick half-axis's whole axis and a trigger set to 0) and returns true.
bool take_port_chord(GamepadState& state, const PortControls& port, PortAction action, float dead_zone);

// For each of the 16 button actions, the Ds2 whose glyph to show on this layout.
std::array<Ds2, 16> pad_glyphs(const PadLists& lists, KeyCtx ctx);
// 0 none, 1 the trigger brakes (square), 2 it accelerates (cross); only
// bindings that act while driving count.
int trigger_role(const PadLists& lists, bool right);

// Once a frame before gamepad_sample: recentres on a new press of the
// recentre button (held carries the press between frames), zeroes the yaw on
// request and, while active and once a sensor reading came, sets the state's
// gyro mode and steering value. True when this call recentred.
bool apply_gyro(GamepadState& state, pad::GyroSteer& steer, const GyroControls& gyro, bool active, bool reset_yaw,
                bool& held);

// The label family used to name a pad's inputs, from SDL's gamepad type and
// the label of its south button: PlayStation for the PS3, PS4 and PS5 types;
// otherwise A gives Xbox, B Nintendo, Cross PlayStation, anything else generic.
PadStyle pad_label_style(int sdl_gamepad_type, int sdl_south_label);

// The DualSense effect block (SDL's DualSense effect data, 47 bytes) that
// switches both adaptive-trigger effects off.
std::array<uint8_t, 47> trigger_effects_off();

}  // namespace q9native::input
