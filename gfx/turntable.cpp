/*
 * Turns player input into yaw, pitch and zoom: drag and stick add to the angles and restart the
 * pause, which step must run down before the car turns by itself again.
 */
#include "gfx/turntable.h"

#include <cmath>

namespace q9launcher::showroom {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDragYaw = 0.01f;
constexpr float kDragPitch = 0.006f;
constexpr float kDeadZone = 0.18f;
// Equals 1 - kDeadZone, so full deflection gives 1; change both together.
constexpr float kStickSpan = 0.82f;
constexpr float kStickYaw = 2.2f;
constexpr float kStickPitch = 1.2f;
constexpr float kWheelFactor = 0.9f;
constexpr float kPitchMax = 1.2f;
constexpr float kZoomMin = 0.55f;
constexpr float kZoomMax = 2.5f;
constexpr float kPauseAfterInput = 3.0f;
constexpr float kAutoTurn = 0.35f;

float clamp_pitch(float p) { return p < 0.0f ? 0.0f : p > kPitchMax ? kPitchMax : p; }

// Rescales beyond the dead zone, so motion starts from 0 without a jump: 0.59 gives 0.41 / 0.82 =
// 0.5.
float dead_zone(float v) {
    const float magnitude = std::fabs(v);
    if (!(magnitude > kDeadZone)) return 0.0f;  // NaN counts as rest
    const float s = (magnitude - kDeadZone) / kStickSpan;
    return v < 0.0f ? -s : s;
}

}  // namespace

float wrap_angle(float radians) { return std::remainder(radians, kTwoPi); }

void Turntable::drag(float dx, float dy) {
    yaw = wrap_angle(dx * kDragYaw + yaw);
    pitch = clamp_pitch(dy * kDragPitch + pitch);
    pause = kPauseAfterInput;
}

void Turntable::stick(float x, float y, float dt) {
    const float sx = dead_zone(x);
    const float sy = dead_zone(y);
    if (sx == 0.0f && sy == 0.0f) return;
    yaw = dt * (sx * kStickYaw) + yaw;
    pitch = clamp_pitch(dt * (sy * kStickPitch) + pitch);
    pause = kPauseAfterInput;
}

void Turntable::wheel(float clicks) {
    // Negative clicks enlarge the zoom: 2 multiply it by 0.81, -1 by about 1.11.
    const float z = std::pow(kWheelFactor, clicks) * zoom;
    zoom = z < kZoomMin ? kZoomMin : z > kZoomMax ? kZoomMax : z;
}

void Turntable::step(float dt) {
    if (pause > 0.0f) {
        // Leftover time is dropped: 0.01 left with dt 0.016 becomes 0, and turning starts on the
        // next call.
        pause = pause - dt > 0.0f ? pause - dt : 0.0f;
        return;
    }
    yaw = auto_turn ? wrap_angle(yaw + dt * kAutoTurn) : wrap_angle(yaw);
}

}  // namespace q9launcher::showroom
