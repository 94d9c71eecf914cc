// pc_settings.ini: the text format, its reader with warnings, the file
// operations, the three-way merge that keeps the game's own changes, and the
// settings block in which the game hands the same text on as bytes.
//
// The file's contract with every program that writes it (the launcher and
// the game): a writer takes the file's lock, "pc_settings.ini.lock" beside
// it, by the protocol of q9asset::FileLock (an flock on a regular file
// opened O_NOFOLLOW and without blocking, removed by its holder before it
// lets go), and holds it from reading the file, through the merge, to the
// rename of its new version over the file. A writer that cannot take the
// lock within two seconds does not write and says why. A file that is there
// but cannot be read (a folder, a pipe, a link loop, larger than 1 MiB, one
// the system refuses to open) is never replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset/host_file.h"
#include "settings/settings.h"

namespace q9settings {

inline constexpr int kSettingsVersion = 4;
inline constexpr size_t kHsetMaxBlock = 4096;
inline constexpr size_t kHsetHeader = 16;

// The file text: the comment line, "version = 4", one line per key in table
// order (the filter line right after msaa), then the three texts. A carriage
// return or line feed inside a text is dropped so that it cannot add a line.
std::string to_ini(const Settings& settings);

// Reads a file text over the defaults. Bad lines never stop the reading: each
// adds a warning naming the key and the fault. `version` receives the version
// line's number, 0 without one. Both out-parameters may be null.
Settings from_ini(std::string_view text, std::vector<std::string>* warnings = nullptr, int* version = nullptr);

// Reads the file at `path` into `out` (replacing it) and turns the stored
// install-form paths into paths. False with the reader's reason when it
// cannot be read, `out` untouched; `found` (when given) tells a missing file
// from one that is there but cannot be read (see q9asset::Found). A file
// with warnings loads; `error` then gets the first warning.
bool load_file(const std::string& path, Settings& out, std::string* error = nullptr, q9asset::Found* found = nullptr);

// Writes the settings durably, under the file's lock, paths under the
// launcher's folder in install form. The caller's record is not changed.
// Refused, with "<reason>, so it is not replaced", when what is at `path`
// cannot be read; "cannot lock <path> (...)" when the lock is not had.
bool save_file(const std::string& path, const Settings& settings, std::string* error = nullptr);

// `mine` with every value that `mine` has not changed since `base` taken from
// `theirs`: a change the game wrote to the file survives the launcher's save.
Settings merge_changes(const Settings& base, const Settings& mine, const Settings& theirs);

// Under the file's lock: merges the file's present content into `current`
// (against `base`), then saves `current`. A missing file merges nothing. A
// file there that cannot be read is not replaced and nothing is merged
// ("<reason>, so it is not replaced"), nor when the lock is not had; after a
// failed write `current` still holds the merge.
bool save_merged(const std::string& path, const Settings& base, Settings& current, std::string* error = nullptr);

// hd_pack_dir and music_folder from and to the "<install>" form.
void paths_from_install(Settings& settings, const std::filesystem::path& launcher_folder);
void paths_to_install(Settings& settings, const std::filesystem::path& launcher_folder);

// "HSET", serial, text length, 0, the to_ini text, zero padding to 16 plus a
// multiple of 16. Empty when the block would exceed 4096 bytes.
std::vector<uint8_t> hset_encode(const Settings& settings, uint32_t serial);
// The serial of a valid block (at least 16 readable bytes), and its text length
// through `length`; nothing when the letters are wrong or the length exceeds 4080.
std::optional<uint32_t> hset_serial(const uint8_t* block, uint32_t* length = nullptr);

}  // namespace q9settings
