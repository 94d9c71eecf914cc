#include "selfcheck/virtual_pad.h"

#include <SDL3/SDL.h>

#include "app/events.h"

namespace q9launcher::selfcheck {

SDL_Joystick* virtual_pad(SDL_JoystickID& slot, std::string* why) {
    if (slot != 0) {
        if (SDL_Joystick* pad = SDL_GetJoystickFromID(slot)) return pad;
        if (SDL_Joystick* pad = SDL_OpenJoystick(slot)) return pad;
        slot = 0;  // gone: attach a new one
    }
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);  // the descriptor's version is its own size
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.vendor_id = 0x054C;
    d.product_id = 0x0CE6;
    d.naxes = kVirtualPadAxes;
    d.nbuttons = kVirtualPadButtons;
    d.name = kVirtualPadName;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    if (id == 0) {
        if (why) *why = SDL_GetError();
        return nullptr;
    }
    SDL_Joystick* pad = SDL_GetJoystickFromID(id);
    if (!pad) pad = SDL_OpenJoystick(id);
    if (!pad) {
        if (why) *why = SDL_GetError();
        SDL_DetachVirtualJoystick(id);
        return nullptr;
    }
    slot = id;
    return pad;
}

void rest_virtual_pad(SDL_Joystick* pad) {
    if (!pad) return;
    for (int b = 0; b < kVirtualPadButtons; ++b) SDL_SetJoystickVirtualButton(pad, b, false);
    // A trigger's axis spans its whole travel: released is its lowest value,
    // 0 would be half pressed.
    for (int a = 0; a < kVirtualPadAxes; ++a) {
        const bool trigger = a == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || a == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
        SDL_SetJoystickVirtualAxis(pad, a, trigger ? SDL_JOYSTICK_AXIS_MIN : 0);
    }
}

void take_pad_events(App& app) {
    SDL_UpdateJoysticks();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) > 0) {
        // SDL numbers the gamepad events 0x650 .. 0x6FF.
        if (e.type >= 0x650 && e.type <= 0x6FF) handle_event(app, e);
    }
}

}  // namespace q9launcher::selfcheck
