/*
 * Connects SDL gamepads to the SDL-free sampling and gyro code. It copies a pad's buttons and axes
 * into a GamepadState, passes sensor events on to the gyro fusion, switches the motion sensors,
 * and picks the label style and trigger effects through helpers that take plain numbers and bytes.
 * Sensor events feed the fusion only while the pad's sensors are enabled, so set_gyro_sensors
 * comes before gyro_sensor_event.
 */
#include "input/gamepad_sdl.h"

#include <SDL3/SDL.h>

namespace q9native::input {

GamepadState read_gamepad_state(SDL_Gamepad* pad) {
    GamepadState s;
    // A null pad reads as a controller at rest.
    if (!pad) return s;
    auto button = [pad](SDL_GamepadButton b) -> uint8_t { return SDL_GetGamepadButton(pad, b) ? 1 : 0; };
    auto axis = [pad](SDL_GamepadAxis a) { return static_cast<int16_t>(SDL_GetGamepadAxis(pad, a)); };
    s.south = button(SDL_GAMEPAD_BUTTON_SOUTH);
    s.east = button(SDL_GAMEPAD_BUTTON_EAST);
    s.west = button(SDL_GAMEPAD_BUTTON_WEST);
    s.north = button(SDL_GAMEPAD_BUTTON_NORTH);
    s.back = button(SDL_GAMEPAD_BUTTON_BACK);
    s.start = button(SDL_GAMEPAD_BUTTON_START);
    s.left_shoulder = button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    s.right_shoulder = button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    s.dpad_up = button(SDL_GAMEPAD_BUTTON_DPAD_UP);
    s.dpad_down = button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    s.dpad_left = button(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    s.dpad_right = button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    s.left_x = axis(SDL_GAMEPAD_AXIS_LEFTX);
    // SDL's stick Y grows downwards, as stick_y_byte expects, so no sign is flipped.
    s.left_y = axis(SDL_GAMEPAD_AXIS_LEFTY);
    s.left_trigger = axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    s.right_trigger = axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
    s.guide = button(SDL_GAMEPAD_BUTTON_GUIDE);
    s.left_stick = button(SDL_GAMEPAD_BUTTON_LEFT_STICK);
    s.right_stick = button(SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    s.misc1 = button(SDL_GAMEPAD_BUTTON_MISC1);
    s.touchpad = button(SDL_GAMEPAD_BUTTON_TOUCHPAD);
    s.right_paddle1 = button(SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1);
    s.left_paddle1 = button(SDL_GAMEPAD_BUTTON_LEFT_PADDLE1);
    s.right_paddle2 = button(SDL_GAMEPAD_BUTTON_RIGHT_PADDLE2);
    s.left_paddle2 = button(SDL_GAMEPAD_BUTTON_LEFT_PADDLE2);
    s.right_x = axis(SDL_GAMEPAD_AXIS_RIGHTX);
    s.right_y = axis(SDL_GAMEPAD_AXIS_RIGHTY);
    // The gyro fields are still 0 here; apply_gyro has to run after this read, on the same state.
    return s;
}

bool gyro_sensor_event(pad::GyroSteer& steer, const SDL_Event& event) {
    // SDL_Event is a union, so gsensor may be read only once the type matches.
    if (event.type != SDL_EVENT_GAMEPAD_SENSOR_UPDATE) return false;
    const SDL_GamepadSensorEvent& e = event.gsensor;
    const pad::SensorKind kind = e.sensor == SDL_SENSOR_ACCEL  ? pad::SensorKind::accelerometer
                                 : e.sensor == SDL_SENSOR_GYRO ? pad::SensorKind::gyroscope
                                                               : pad::SensorKind::other;
    // SDL reports acceleration in m/s², rotation in rad/s and both times in nanoseconds, the units
    // the fusion works in. The event's gamepad id is not compared, so the caller chooses whose
    // events reach this steer.
    return pad::gyro_sensor_reading(steer, kind, e.data, e.sensor_timestamp, e.timestamp);
}

bool pad_has_gyro(SDL_Gamepad* pad) { return pad && SDL_GamepadHasSensor(pad, SDL_SENSOR_GYRO); }

void set_gyro_sensors(SDL_Gamepad* pad, bool enabled) {
    if (!pad) return;
    SDL_SetGamepadSensorEnabled(pad, SDL_SENSOR_GYRO, enabled);
    // The accelerometer is optional: without it gyro_fuse integrates the gyroscope alone.
    if (SDL_GamepadHasSensor(pad, SDL_SENSOR_ACCEL)) SDL_SetGamepadSensorEnabled(pad, SDL_SENSOR_ACCEL, enabled);
}

PadStyle pad_style_of(SDL_Gamepad* pad) {
    if (!pad) return PadStyle::generic;
    return pad_label_style(static_cast<int>(SDL_GetGamepadType(pad)),
                           static_cast<int>(SDL_GetGamepadButtonLabel(pad, SDL_GAMEPAD_BUTTON_SOUTH)));
}

bool end_trigger_effects(SDL_Gamepad* pad, std::string* err) {
    const auto block = trigger_effects_off();
    if (pad && SDL_SendGamepadEffect(pad, block.data(), static_cast<int>(block.size()))) return true;
    // SDL was not called for a null pad, so its error text would be unrelated. On success err is
    // left untouched.
    if (err) *err = pad ? SDL_GetError() : "no controller";
    return false;
}

}  // namespace q9native::input
