// launcher.ini: the launcher's own choices, kept apart from the game's
// settings. Paths under the launcher's folder are stored in install form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/cache.h"

namespace q9launcher {

struct Config {
    std::string game_dir;   // the chosen game data: a folder or a disc image
    std::string saves_dir;  // empty: the data folder's "saves"
    update::Cache update;
    std::string steam_cover;
    std::string steam_hero;
    std::string steam_logo;
    std::vector<std::string> unsaved_left;  // unsaved-progress copies the player leaves alone
    int32_t showroom_series = -1;           // -1: not set
    // Not in the file: why the launcher.ini this Config was loaded for is
    // there but could not be read (the reader's reason); empty when it was
    // read or missing. A Config that stands in for such a file is never
    // saved over it.
    std::string unread;
};

// One text value as written: as it is, or, when reading would lose it (blanks
// at its ends, which the reader trims, or double quotes at both ends), in
// double quotes with the update block's escape inside. Line breaks are
// dropped so that no value can add a line.
std::string config_value_text(std::string_view value);
// The value a trimmed text stands for: a text in double quotes unescaped,
// any other text (every value of older files) as it is.
std::string config_value(std::string_view text);

// The file's text from the values as they are (no path conversion). Line
// breaks inside a value are dropped so that no value can add a line.
std::string config_to_ini(const Config& config);
// A Config with defaults, filled from the text; no line makes it fail and
// unknown keys are ignored.
Config config_from_ini(std::string_view text);

// The whole Config replaced from the file and its paths resolved from
// install form against the launcher's folder. False when the file is
// missing (the Config left untouched) or is there but cannot be read (a
// folder, a pipe, a link loop, over 4 MiB, refused by the system, or text
// without one line the launcher reads, which is some other file): then only
// `unread` is set, to the reader's reason ("<path> is larger than 4194304
// bytes", "<path> holds none of the launcher's settings").
bool load_config(const std::filesystem::path& file, Config& config);
// Writes the Config durably (its paths in install form); the folder is
// created first. On failure the previous file stays and `err` says why.
// Refused, "<reason>, so it is not replaced", for a Config whose `unread` is
// set and when what is at `file` now cannot be read.
bool save_config(const std::filesystem::path& file, const Config& config, std::string* err);

void config_paths_from_install(Config& config, const std::filesystem::path& launcher);
void config_paths_to_install(Config& config, const std::filesystem::path& launcher);

// The same conversions with the launcher's folder given, for tests and for
// callers that know it already.
bool load_config(const std::filesystem::path& file, Config& config, const std::filesystem::path& launcher);
bool save_config(const std::filesystem::path& file, const Config& config, std::string* err,
                 const std::filesystem::path& launcher);

}  // namespace q9launcher
