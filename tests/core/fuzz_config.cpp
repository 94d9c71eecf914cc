// launcher.ini as any bytes: reading never fails, every line written back is
// a comment or one known key (no value can add a line), and what is written
// settles after one more round.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "core/config.h"

namespace {

bool known_line(const std::string& line) {
    if (!line.empty() && line[0] == '#') return true;
    static const char* const kKeys[] = {
        "game_dir",    "saves_dir",   "update_check", "update_checked_at", "update_error",      "update_none",
        "update_tag",  "update_name", "update_url",   "update_published",  "update_prerelease", "update_notes",
        "steam_cover", "steam_hero",  "steam_logo",   "unsaved_left",      "showroom_series"};
    for (const char* key : kKeys) {
        std::string head = std::string(key) + " = ";
        if (line.compare(0, head.size(), head) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string once = q9launcher::config_to_ini(q9launcher::config_from_ini(text));
    std::istringstream lines(once);
    std::string line;
    while (std::getline(lines, line))
        if (!known_line(line)) std::abort();
    std::string twice = q9launcher::config_to_ini(q9launcher::config_from_ini(once));
    std::string thrice = q9launcher::config_to_ini(q9launcher::config_from_ini(twice));
    if (twice != thrice) std::abort();
    return 0;
}
