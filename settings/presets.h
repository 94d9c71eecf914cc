// Quality presets, the safe-mode settings and small values derived from the
// settings. All pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"

namespace q9settings {

// CUSTOM stands for no preset: applying it changes nothing.
enum class Preset : int { Ps2Original = 0, Low = 1, Medium = 2, High = 3, Ultra = 4, Custom = 5 };

// "PS2 ORIGINAL", "LOW", "MEDIUM", "HIGH", "ULTRA"; "CUSTOM" for anything else.
std::string preset_name(Preset preset);
// The settings with the preset's quality and effects values; CUSTOM or an
// unknown value returns them unchanged.
Settings with_preset(Settings settings, Preset preset);
// The first of HIGH, PS2 ORIGINAL, LOW, MEDIUM, ULTRA that leaves the record
// unchanged when applied, else CUSTOM.
Preset matching_preset(const Settings& settings);
// LOW plus the conservative display and renderer values a safe-mode run uses.
Settings safe_settings(Settings settings);
// While battery_saver is on: frame rate at most 60, sparks and debris at most 2.
Settings on_battery(Settings settings);
// "Off", "Low", "Medium", "High" (any other value, negative ones included).
std::string level_name(int level);
// 0 below 1, 25 for 1, 50 for 2, 100 above.
int level_percent(int level);
// Index 0..7 of the nearest of 200, 150, 125, 100, 85, 75, 67, 50; a tie
// goes to the larger.
unsigned render_scale_index(int percent);
// The render scale percentages in RENDER SCALE row order.
inline constexpr int kRenderScales[8] = {200, 150, 125, 100, 85, 75, 67, 50};
// The extras as the game's bit mask.
uint32_t extras_bits(const Settings& settings);
// Resolves automatic (-1) extra_custom_cars and extra_beta_cars from what was
// found; true when either changed.
bool resolve_extra_cars(Settings& settings, bool custom_cars_found, bool beta_cars_found);
// How a 90-degree view's width changes at this field of view; 1 for the
// game's own (below 1) and for 90.
float fov_tangent_scale(int fov);

}  // namespace q9settings
