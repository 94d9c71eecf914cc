// The builders of the content's tabs, one file each; build_content calls
// them in tab order. Internal to the settings folder.
#pragma once

#include <string>

#include "settings/content.h"

namespace q9settings {

Tab display_tab(const Settings& s);
Tab graphics_tab(const Settings& s, const Env& env);
Tab effects_tab(const Settings& s);
Tab car_tab(const Settings& s);
Tab controls_tab(const Settings& s, const Env& env);
Tab audio_tab(const Settings& s, const Env& env);
Tab game_tab(const Settings& s, const Env& env);
Tab extras_tab(const Settings& s, const Env& env);
Tab saves_tab(const Env& env);  // only while env.save_file > 0
Tab mods_tab(const Settings& s, const Env& env);

// The index of a two-name choice row that shows whether a number is above 0.
inline int64_t positive(int32_t v) { return v > 0 ? 1 : 0; }

// An action row that can be activated (action_row makes information rows).
inline Row pressable(Row row) {
    row.flags = 0;
    return row;
}

// A folder's own name for a value name: trailing "/" and "\" dropped while
// more than one character is left, then what follows the last of either.
std::string folder_name(std::string path);

}  // namespace q9settings
