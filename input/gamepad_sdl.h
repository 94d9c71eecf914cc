// The SDL side of gamepad sampling and the gyro pick-up: a gamepad read into
// a GamepadState, sensor events fed to a GyroSteer, the sensors switched for
// the pick-up, the label style of a pad and the end of an adaptive-trigger
// effect. Main thread only, like every SDL gamepad call.
#pragma once

#include <string>

#include "input/bindings.h"
#include "input/gamepad.h"

struct SDL_Gamepad;
union SDL_Event;

namespace q9native::input {

// Every button flag and axis of the gamepad now; the gyro fields stay 0. A
// null gamepad reads as all released and centred.
GamepadState read_gamepad_state(SDL_Gamepad* pad);

// A gamepad sensor update goes to the pick-up (see gyro_sensor_reading);
// true when it was an accelerometer or gyroscope reading it took. Any other
// event: false. The caller picks the events of the pad it follows.
bool gyro_sensor_event(pad::GyroSteer& steer, const SDL_Event& event);

// The pad has a gyroscope.
bool pad_has_gyro(SDL_Gamepad* pad);
// Switches the gyroscope, and the accelerometer when there is one, on or off.
void set_gyro_sensors(SDL_Gamepad* pad, bool enabled);

// The label family used to name the pad's inputs (see pad_label_style).
PadStyle pad_style_of(SDL_Gamepad* pad);

// Sends the block that switches both adaptive-trigger effects off; false
// with SDL's reason when the pad refuses it.
bool end_trigger_effects(SDL_Gamepad* pad, std::string* err = nullptr);

}  // namespace q9native::input
