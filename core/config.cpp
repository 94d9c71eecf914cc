/*
 * Reads and writes launcher.ini as lines of "key = value". Loading takes the file's text through
 * parse_config into a fresh Config, whose paths are then resolved against the launcher's folder;
 * saving converts a copy the other way and writes it. config_value_text and config_value must stay
 * a matched pair, or values change between runs. The unread field ties both directions together: a
 * load that meets an unusable file sets it, and save_config then refuses to write.
 */
#include "core/config.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <system_error>

#include "asset/ascii.h"
#include "asset/host_file.h"
#include "core/durable_write.h"
#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// launcher.ini is a few hundred bytes; a larger file than this is not one.
constexpr uint64_t kMaxConfigBytes = 4 << 20;

// The leading "#" makes parse_config skip this line without counting it.
constexpr const char* kHeader = "# Vantor 3 launcher: its own choices (the game's settings are in pc_settings.ini)\n";

// A value never carries a line break into the file: a folder name with a
// line feed must not be able to add a key.
std::string one_line(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A trailing "\r" goes too, so a file with CRLF line ends reads the same as one with LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The one list of fields that hold paths. A path field left out here would be neither converted on
// save nor resolved on load.
template <typename Fn>
void for_each_path(Config& c, Fn fn) {
    for (std::string* s : {&c.game_dir, &c.saves_dir, &c.steam_cover, &c.steam_hero, &c.steam_logo}) fn(*s);
}

}  // namespace

std::string config_value_text(std::string_view value) {
    std::string line = one_line(value);
    // Text already in quotes is quoted once more, because config_value takes one pair off:
    // otherwise a folder named "a", quotes included, would come back as a. The size test keeps a
    // lone quote mark, which is both front and back, from counting as a pair.
    const bool quoted_already = line.size() >= 2 && line.front() == '"' && line.back() == '"';
    if (line.empty() || (!is_blank(line.front()) && !is_blank(line.back()) && !quoted_already)) return line;
    return '"' + update::ini_escape(line) + '"';
}

std::string config_value(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return update::ini_unescape(text.substr(1, text.size() - 2));
    return std::string(text);
}

std::string config_to_ini(const Config& c) {
    std::ostringstream out;
    out << kHeader;
    // Written even when empty, unlike the optional paths below: the file then has a line that
    // parse_config counts as a setting, so load_config does not take a file of defaults for a
    // foreign one.
    out << "game_dir = " << config_value_text(c.game_dir) << "\n";
    if (!c.saves_dir.empty()) out << "saves_dir = " << config_value_text(c.saves_dir) << "\n";
    update::write_ini(out, c.update);
    if (!c.steam_cover.empty()) out << "steam_cover = " << config_value_text(c.steam_cover) << "\n";
    if (!c.steam_hero.empty()) out << "steam_hero = " << config_value_text(c.steam_hero) << "\n";
    if (!c.steam_logo.empty()) out << "steam_logo = " << config_value_text(c.steam_logo) << "\n";
    // The key repeats, one line for each name, and parse_config appends the names in the same
    // order.
    for (const std::string& name : c.unsaved_left) out << "unsaved_left = " << config_value_text(name) << "\n";
    if (c.showroom_series >= 0) out << "showroom_series = " << std::to_string(c.showroom_series) << "\n";
    return out.str();
}

namespace {

// The Config the text holds; `settings` counts its lines whose key the
// launcher reads, `lines` those that are neither blank nor a comment.
Config parse_config(std::string_view text, size_t& settings, size_t& lines) {
    Config c;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed ends where the text ends; start then passes the size and
        // the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        ++lines;
        // Only the first "=" splits the line, so "game_dir = /a=b" keeps the value /a=b whole.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        // Counted in advance and taken back in the last branch when the update block does not know
        // the key either.
        ++settings;
        if (key == "game_dir") {
            c.game_dir = config_value(value);
        } else if (key == "saves_dir") {
            c.saves_dir = config_value(value);
        } else if (key == "steam_cover") {
            c.steam_cover = config_value(value);
        } else if (key == "steam_hero") {
            c.steam_hero = config_value(value);
        } else if (key == "steam_logo") {
            c.steam_logo = config_value(value);
        } else if (key == "unsaved_left") {
            std::string name = config_value(value);
            if (!name.empty()) c.unsaved_left.push_back(std::move(name));
        } else if (key == "showroom_series") {
            // Clamped before the narrowing cast: 3000000000 becomes 2147483647 instead of wrapping
            // to a negative number, which config_to_ini would leave out.
            c.showroom_series = int32_t(std::clamp<int64_t>(q9asset::ascii_leading_int(value), INT32_MIN, INT32_MAX));
        } else if (!update::read_ini_key(c.update, key, value)) {
            --settings;
        }
    }
    return c;
}

}  // namespace

Config config_from_ini(std::string_view text) {
    size_t settings = 0, lines = 0;
    return parse_config(text, settings, lines);
}

void config_paths_from_install(Config& config, const fs::path& launcher) {
    for_each_path(config, [&](std::string& s) { s = path_from_install_relative(s, launcher); });
}

void config_paths_to_install(Config& config, const fs::path& launcher) {
    for_each_path(config, [&](std::string& s) { s = path_to_install_relative(s, launcher); });
}

bool load_config(const fs::path& file, Config& config, const fs::path& launcher) {
    std::string text, why;
    const q9asset::Found found = q9asset::read_host_file_found(file, text, kMaxConfigBytes, &why);
    if (found == q9asset::Found::unreadable) config.unread = why;
    if (found != q9asset::Found::file) return false;
    size_t settings = 0, lines = 0;
    // Parsed into a separate Config, so that a refused file leaves the caller's values alone.
    Config read = parse_config(text, settings, lines);
    // An empty file, or one with comments only, has lines == 0 and is accepted as all defaults.
    if (lines > 0 && settings == 0) {
        // Some other file under the name, most often through a link (a data
        // folder copied from elsewhere whose launcher.ini leads to one of the
        // player's files): saving the launcher's settings would replace it.
        config.unread = file.native() + " holds none of the launcher's settings";
        return false;
    }
    // The move also clears unread, which parse_config leaves empty, so saving is possible again.
    config = std::move(read);
    config_paths_from_install(config, launcher);
    return true;
}

bool load_config(const fs::path& file, Config& config) { return load_config(file, config, launcher_folder()); }

bool save_config(const fs::path& file, const Config& config, std::string* err, const fs::path& launcher) {
    // Defaults in the place of a file that could not be read would lose it.
    if (!config.unread.empty()) {
        if (err) *err = q9asset::not_replaced_reason(config.unread);
        return false;
    }
    // Looks at the file as it is now, since it may have changed after the load.
    if (!q9asset::host_file_replaceable(file, kMaxConfigBytes, err)) return false;
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);  // a failure shows in the write
    }
    // A copy is converted, so the caller's Config keeps its resolved paths.
    Config stored = config;
    config_paths_to_install(stored, launcher);
    return write_file_atomic(file, config_to_ini(stored), err, true);
}

bool save_config(const fs::path& file, const Config& config, std::string* err) {
    return save_config(file, config, err, launcher_folder());
}

}  // namespace q9launcher
