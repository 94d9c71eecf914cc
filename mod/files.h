// Whole-file reads and writes of the mod library's small files (mod.ini,
// mods.ini, mods-trusted.ini, mods-state.ini, the code mods' settings files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "asset/host_file.h"

namespace q9mod {

// What a reader takes of an outside file: mod.ini and mods.ini up to 1 MiB,
// the other small files up to 16 MiB. A larger file cannot be read.
inline constexpr uint64_t kManifestCap = uint64_t(1) << 20;
inline constexpr uint64_t kSmallFileCap = uint64_t(16) << 20;

// Reads the whole regular file into `out`. False, with `out` left alone, when
// it is missing, not a regular file (a folder, a FIFO: never waited on), over
// `cap` bytes, or a read fails.
bool read_whole_file(const std::filesystem::path& path, std::string& out, uint64_t cap = kSmallFileCap);

// Replaces the file with the text through the program's one durable writer
// (q9asset::write_host_file): the parent folders are made, the text goes to
// a temporary of this writer's own beside the target (created exclusively,
// never through a link), is synced, and is renamed over the target. Two
// writers at once each put a whole version in place; a player's own file
// named like a temporary is never touched. Every failure leaves the previous
// file as it was and no temporary:
//   "cannot create <target>.tmp (<system message>)", "cannot write <target>.tmp (<system message>)"
//   "cannot replace <target> (<system message>)"
bool write_whole_file(const std::filesystem::path& path, std::string_view text, std::string* err = nullptr);

// For the files that are read and written back (mods.ini, mods-trusted.ini,
// mods-state.ini, the code mods' settings files; read with
// q9asset::read_host_file_found): write_whole_file, unless what is at the
// path is there but cannot be read with this cap: "<reason>, so it is not
// replaced".
bool replace_kept_file(const std::filesystem::path& path, std::string_view text, uint64_t cap,
                       std::string* err = nullptr);

}  // namespace q9mod
