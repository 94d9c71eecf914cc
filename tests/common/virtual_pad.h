// SDL virtual controllers standing in for real ones, each with the vendor and
// product ids of the pad it stands for, 6 axes and 26 buttons: a DualSense
// with gyroscope and accelerometer (its sensor switch and effect packets are
// recorded; named as the launcher's self-check attaches it), a DualShock 4,
// an Xbox and a Switch Pro controller, a PS3 pad without rumble and a
// standard one. Rumble requests are recorded where a model can rumble. SDL's
// gamepad part must be initialised; attach after it, detach before SDL_Quit.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace q9test {

// What a virtual pad's callbacks saw.
struct PadSeen {
    std::vector<bool> sensors_enabled;
    std::vector<std::vector<uint8_t>> effects;
    std::vector<std::pair<uint16_t, uint16_t>> rumbles;  // low, high
    bool refuse_rumble = false;                          // the Rumble callback answers false
};

enum class PadModel { dualsense, ps4, xbox, switch_pro, ps3, standard };

class VirtualPad {
public:
    VirtualPad() = default;
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;
    ~VirtualPad() { detach(); }

    // Attaches the model; its SDL joystick id, 0 when SDL refused.
    SDL_JoystickID attach(PadModel model) {
        static const SDL_VirtualJoystickSensorDesc kSensors[] = {{SDL_SENSOR_GYRO, 250}, {SDL_SENSOR_ACCEL, 250}};
        SDL_VirtualJoystickDesc d;
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = kButtons;
        d.button_mask = (1u << kButtons) - 1;
        d.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
        d.userdata = &seen;
        switch (model) {
            case PadModel::dualsense:
                d.vendor_id = 0x054C;
                d.product_id = 0x0CE6;
                d.name = "DualSense Wireless Controller (virtual)";
                d.nsensors = 2;
                d.sensors = kSensors;
                d.SetSensorsEnabled = set_sensors;
                d.SendEffect = send_effect;
                d.Rumble = rumble;
                break;
            case PadModel::ps4:
                d.vendor_id = 0x054C;
                d.product_id = 0x09CC;
                d.name = "Wireless Controller";
                d.Rumble = rumble;
                break;
            case PadModel::xbox:
                d.vendor_id = 0x045E;
                d.product_id = 0x0B12;
                d.name = "Xbox Series X Controller";
                d.Rumble = rumble;
                break;
            case PadModel::switch_pro:
                d.vendor_id = 0x057E;
                d.product_id = 0x2009;
                d.name = "Nintendo Switch Pro Controller";
                break;
            case PadModel::ps3:
                d.vendor_id = 0x054C;
                d.product_id = 0x0268;
                d.name = "PLAYSTATION(R)3 Controller";
                break;
            case PadModel::standard:
                d.vendor_id = 0x1234;
                d.product_id = 0x5678;
                d.name = "Plain Pad";
                break;
        }
        id = SDL_AttachVirtualJoystick(&d);
        // Held open here so that the axes and buttons can be set; the code
        // under test opens its own handle.
        if (id != 0) joystick_ = SDL_OpenJoystick(id);
        if (joystick_) {
            // A released trigger is the joystick axis at its minimum.
            set_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
            set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
        }
        return joystick_ ? id : 0;
    }
    void detach() {
        if (joystick_) SDL_CloseJoystick(joystick_);
        joystick_ = nullptr;
        if (id != 0) SDL_DetachVirtualJoystick(id);
        id = 0;
    }

    void set_button(SDL_GamepadButton button, bool down) {
        SDL_SetJoystickVirtualButton(joystick_, button, down);
        SDL_UpdateJoysticks();
    }
    // value: -1..1 for the sticks, 0..1 for the triggers, as the gamepad
    // reads it back.
    void set_axis(SDL_GamepadAxis axis, float value) {
        const bool trigger = axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
        const float raw = trigger ? value * 65535.0f - 32768.0f : value * 32767.0f;
        SDL_SetJoystickVirtualAxis(joystick_, axis, static_cast<int16_t>(raw < -32768 ? -32768 : raw));
        SDL_UpdateJoysticks();
    }
    // As a real controller changes: SDL sees it at its next read of the
    // controllers, and only then sends its event.
    void set_button_unread(SDL_GamepadButton button, bool down) {
        SDL_SetJoystickVirtualButton(joystick_, button, down);
    }
    void set_axis_raw_unread(SDL_GamepadAxis axis, int16_t raw) { SDL_SetJoystickVirtualAxis(joystick_, axis, raw); }
    // Updated at once: this SDL's virtual joystick keeps room for only one
    // queued reading.
    void send_sensor(SDL_SensorType type, float x, float y, float z, uint64_t timestamp_ns) {
        const float data[3] = {x, y, z};
        SDL_SendJoystickVirtualSensorData(joystick_, type, timestamp_ns, data, 3);
        SDL_UpdateJoysticks();
    }

    SDL_JoystickID id = 0;
    PadSeen seen;

private:
    static constexpr int kButtons = SDL_GAMEPAD_BUTTON_COUNT;  // south .. misc6

    static bool SDLCALL set_sensors(void* user, bool enabled) {
        static_cast<PadSeen*>(user)->sensors_enabled.push_back(enabled);
        return true;
    }
    static bool SDLCALL rumble(void* user, uint16_t low, uint16_t high) {
        auto* seen = static_cast<PadSeen*>(user);
        seen->rumbles.emplace_back(low, high);
        if (seen->refuse_rumble) return SDL_SetError("the motor is stuck");
        return true;
    }
    static bool SDLCALL send_effect(void* user, const void* data, int size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        static_cast<PadSeen*>(user)->effects.emplace_back(bytes, bytes + size);
        return true;
    }

    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace q9test
