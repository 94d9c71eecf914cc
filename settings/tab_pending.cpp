// Tabs whose rows are not built yet: each is present, named, and empty.
#include "settings/content_tabs.h"

namespace q9settings {

Tab controls_tab(const Settings&, const Env&) { return {"CONTROLS", {}}; }
Tab audio_tab(const Settings&, const Env&) { return {"AUDIO", {}}; }
Tab game_tab(const Settings&, const Env&) { return {"GAME", {}}; }
Tab extras_tab(const Settings&, const Env&) { return {"EXTRAS", {}}; }

}  // namespace q9settings
