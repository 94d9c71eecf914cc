// The Controllers page's live view: the right column of its TEST tab. Each
// frame it draws the chosen controller as SDL reads it now, the PS2 report
// the game would get from every controller and the keyboard together (menus,
// player 1), and, while the gyro pick-up follows the chosen controller, the
// gyro reading and the steering the game would make of it. Main thread only.
#pragma once

#include <SDL3/SDL_gamepad.h>

#include <array>
#include <cstdint>
#include <string>

namespace q9launcher {

struct App;

inline constexpr float kLiveViewLeft = 658;

// Draws the column at x = kLiveViewLeft from y with width w for `pad` (null:
// none chosen); returns the y where the column ends.
float draw_live_view(App& app, float y, float w, SDL_Gamepad* pad);

// What the gyro block shows of the reading of the controller the gyro
// pick-up follows (App::gyro.pad), as a text that differs whenever the block
// would; empty while it follows none. A recentring press is not taken.
std::string gyro_shown(const App& app);

// The Controllers page's trigger test: a DualSense effect block (SDL's
// DualSense effect data) with the left trigger resisting from position 40
// and the right one vibrating, by the strength in percent (clamped to
// 10..100).
std::array<uint8_t, 47> trigger_effect_block(int strength);

// The back and start pills' labels by SDL gamepad type.
std::string back_label(SDL_GamepadType type);
std::string start_label(SDL_GamepadType type);
// "  %+.2f  %+.2f" of the stick bytes, a size below 0.01 written as 0.
std::string stick_text(uint8_t x, uint8_t y);

}  // namespace q9launcher
