// The 53 launcher and port actions: fullscreen, screenshot, photo mode and its
// camera controls, replay controls, party modes, gear shifting and so on.
// Shared by both players; each has alternative keys and one gamepad chord.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/bindings.h"

namespace q9native::input {

enum class PortAction : uint8_t {
    restart,
    fullscreen,
    screenshot,
    bug_report,
    tune_overlay,
    photo_mode,
    section_prev,
    section_next,
    fps_view,
    photo_forward,
    photo_backward,
    photo_left,
    photo_right,
    photo_up,
    photo_down,
    photo_look_left,
    photo_look_right,
    photo_look_up,
    photo_look_down,
    photo_roll_left,
    photo_roll_right,
    photo_wider,
    photo_narrower,
    photo_focus_near,
    photo_focus_far,
    photo_fast,
    photo_slow,
    photo_dof,
    photo_blur_less,
    photo_blur_more,
    photo_blur_cycle,
    photo_target,
    photo_motion,
    photo_shutter_faster,
    photo_shutter_slower,
    photo_reset,
    photo_help,
    photo_exit,
    car_look,
    hd_textures,
    race_time,
    paint_panel,
    shift_up,
    shift_down,
    party_moon_jump,
    party_crash,
    party_ai_driver,
    replay,
    replay_camera_prev,
    replay_camera_next,
    replay_car_prev,
    replay_car_next,
    replay_free_camera
};
constexpr size_t idx(PortAction a) { return static_cast<size_t>(a); }

std::string port_key(PortAction a);    // controls.ini key; "?" above 52
std::string port_label(PortAction a);  // "?" above 52
std::string port_use(PortAction a);    // help text; empty above 52
bool port_photo(PortAction a);         // a photo-mode control
bool port_has_pad(PortAction a);       // may be bound on a gamepad
bool port_analog(PortAction a);        // a photo move whose speed follows the input
bool port_replay(PortAction a);        // 48..52
bool port_page(PortAction a);          // acts on one menu page or during a replay: 40, 41, 47..52
std::optional<PortAction> parse_port_action(std::string_view text);

// The table's defaults; built once on first use, read-only afterwards.
const PortControls& default_port();

// Bit i set when action i's key list holds the scancode.
uint64_t port_actions_of_key(const PortControls& port, uint16_t scancode);

// The bound inputs: one per key (keyboard) or per chord input (gamepad).
std::vector<PhysInput> bound_port(const Controls& controls, PortAction a, Device device);
// Their labels joined by " + " (a chord) or ", " (keys); "NOT SET" when none.
std::string bound_port_text(const Controls& controls, PortAction a, Device device, PadStyle style);

}  // namespace q9native::input
