// Writing the player's changes on a settings page back into the Settings.
#pragma once

#include <cstdint>

#include "settings/content.h"
#include "settings/settings.h"

namespace q9settings {

// The LANGUAGE row (270): value 1..n picks the n-th of env.languages, any
// other value English. False for every other edit (and for an action).
bool language_edit(Settings& settings, const Env& env, const Edit& edit);

// Every other row by its id. False when the id names no row this handles,
// for a paint row activated the wrong way (the colour rows take values, the
// FACTORY COLOURS rows only actions) and for a GRAPHICS API value past its
// list; the Settings are then unchanged.
bool apply_edit(Settings& settings, const Edit& edit);

// The switch of the extras id table (700..714, 717..720); false for any
// other id.
bool extra_flag(const Settings& settings, int32_t id);

}  // namespace q9settings
