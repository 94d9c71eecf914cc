// The button-prompt vocabulary shared by the launcher's hint bar and the
// game's HUD: whose buttons the prompts show, the twelve PS2 buttons a prompt
// can show, the key or pad remap shown instead, labels and key-cap names, and
// the tracker that follows the device the player last used.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/bindings.h"

namespace q9replay {

enum class PromptDevice : uint8_t { keyboard = 0, playstation = 1, xbox = 2, nintendo = 3, generic = 4, ps5 = 5 };

// The twelve PS2 buttons a prompt can show. 4..7 are the shoulders, 10 and 11
// the small middle buttons.
enum class PadButton : uint8_t { cross, circle, square, triangle, l1, r1, l2, r2, l3, r3, start, select };
inline constexpr int kPadButtonCount = 12;
constexpr size_t idx(PadButton b) { return static_cast<size_t>(b); }
constexpr bool is_shoulder(PadButton b) { return idx(b) >= 4 && idx(b) <= 7; }
constexpr bool is_middle(PadButton b) { return b == PadButton::start || b == PadButton::select; }

// What a prompt shows in place of a pad button: the key on the keyboard
// device (0: none), and on pad devices a remap (0: itself, n: button n - 1).
struct PromptKeys {
    std::array<uint16_t, kPadButtonCount> keys{};
    std::array<uint8_t, kPadButtonCount> pad{};
    bool operator==(const PromptKeys&) const = default;
};

std::string prompt_device_name(PromptDevice d);  // "?" above 5
// Case-insensitive over the whole text; also "playstation5", "playstation4",
// "ps4" (PS5) and "ps2", "ps3" (PlayStation). False leaves `out` untouched.
bool prompt_device_parse(std::string_view text, PromptDevice& out);
// From SDL's gamepad type and the label of the pad's south button; never keyboard.
PromptDevice prompt_device_for_pad(int sdl_gamepad_type, int sdl_south_label);
// The player's choice (0 automatic, 1 PlayStation, 2 Xbox, 3 Nintendo,
// 4 generic, 5 keyboard, 6 PS5; clamped) against the detected device.
PromptDevice prompt_resolve(int choice, PromptDevice detected);

std::string pad_button_name(PadButton b);  // "?" above 11
q9native::input::Ds2 pad_button_ds2(PadButton b);

// The key each button shows on the keyboard, chosen by context and a
// preference for the keys players know (Return before Space, ...).
PromptKeys prompt_keys(const std::vector<q9native::input::KeyBinding>& bindings, bool driving);
// The remap from a table of 16 digital buttons: entry i is the Ds2 whose role Ds2 i takes.
PromptKeys prompt_pad_glyphs(const std::array<q9native::input::Ds2, 16>& roles);
// False only for PlayStation without any remap.
bool prompts_substituted(PromptDevice d, const PromptKeys& keys);

std::string key_cap_name(uint16_t scancode);
std::string prompt_label(PromptDevice d, PadButton b, const PromptKeys& keys);

// Follows the device the player last used. Times are the caller's seconds.
struct PromptDeviceTracker {
    PromptDevice device = PromptDevice::keyboard;
    PromptDevice candidate = PromptDevice::keyboard;
    bool chosen = false;
    bool candidate_active = false;
    double candidate_since = 0;
    double changed_at = 0;

    void set(PromptDevice d, double now);
    void press(PromptDevice d, double now);
    // Stick motion (moved) or its end; a stick takes over after 0.15 s of
    // motion and no sooner than 0.5 s after the last change.
    void axis(PromptDevice d, bool moved, double now);
    void pads_gone(bool fall_back_to_keyboard, double now);
};

}  // namespace q9replay
