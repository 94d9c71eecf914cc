// The on-screen keyboard and folder list check (step "osk"): with the
// virtual controller alone (and one mouse click) it types a path on the
// Music page's "Type a path..." dialog with the launcher's own keyboard,
// walks the launcher's own folder list from HD Textures > "Choose folder..."
// and chooses a disc image from Game Data > "Choose disc image...". It
// writes osk_keyboard.png, osk_symbols.png, browse.png and browse_places.png
// into the shot folder, prints the "osk check" and "browse check" lines and
// puts back every setting, file and App state it changed. Main thread only.
#pragma once

#include <SDL3/SDL_joystick.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

struct App;

namespace selfcheck {

// The number of the two lines that say FAIL (0 to 2). Without a virtual
// controller, or when the scratch folder "osk-check" of the data folder is
// the player's, one SKIPPED line with the reason and 0.
int osk_browse_checks(App& app, SDL_JoystickID& virtual_pad, const std::filesystem::path& dir);

// ---- Pure parts ----

// The first character of `text` that no key of the launcher's keyboard
// types (osk_find_char), or "" when every one has a key.
std::string untypable_character(std::string_view text);
// The places as the browse line names them: at most four, ", " between
// them, then ", ..." when there are more.
std::string place_names_text(const std::vector<std::string>& names);

}  // namespace selfcheck
}  // namespace q9launcher
