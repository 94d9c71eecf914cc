// The self-check's virtual controller: an SDL virtual joystick that stands for
// a DualSense, attached once and kept in the driver's slot for the steps that
// press its buttons. The driver detaches it at the end of the run.
#pragma once

#include <SDL3/SDL_joystick.h>

#include <string>

namespace q9launcher {

struct App;

namespace selfcheck {

inline constexpr const char* kVirtualPadName = "DualSense Wireless Controller (virtual)";
inline constexpr int kVirtualPadButtons = 26;
inline constexpr int kVirtualPadAxes = 6;

// The joystick of the slot's id: reused while that id still opens (SDL's
// open joystick, else opened now); otherwise a new virtual DualSense is
// attached and its id stored in the slot. Null with the reason (SDL's error
// text) when the machine has no virtual joystick to give.
SDL_Joystick* virtual_pad(SDL_JoystickID& slot, std::string* why = nullptr);

// Every button up, the sticks centred and the triggers released.
void rest_virtual_pad(SDL_Joystick* pad);

// Updates the joysticks and hands every pending gamepad event to the App's
// event handling; the other events are dropped.
void take_pad_events(App& app);

}  // namespace selfcheck
}  // namespace q9launcher
