// The builders of the content's tabs, one file each; build_content calls
// them in tab order. Internal to the settings folder.
#pragma once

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

// A choice row that shows a value limited to 0..1 as Off/On-like names.
inline int64_t positive(int32_t v) { return v > 0 ? 1 : 0; }

}  // namespace q9settings
