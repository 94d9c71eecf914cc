// The copy of one DJ voice or training-video pack from a European disc into
// the data folder, run on the import's own thread: checked, copied into
// "<pack>.part", read back, and swapped into place through "<pack>.old".
// Until the swap an earlier import of the pack stays whole; a failure or a
// cancel leaves no work folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "imports/language.h"

namespace q9asset::language {

// The free space of a folder: true with the bytes a new file may take, false
// when the system cannot tell.
using SpaceQuery = std::function<bool(const std::filesystem::path& folder, uint64_t* available)>;
// The file system's own answer.
bool filesystem_space(const std::filesystem::path& folder, uint64_t* available);

// The free space a pack needs beyond its own size.
inline constexpr uint64_t kSpareBytes = uint64_t(64) << 20;

// Progress handed to the worker: called after every block with (bytes
// copied, bytes in total); the copy stops before its next block once
// `cancel` is set.
struct CopyProgress {
    std::function<void(uint64_t done, uint64_t total)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

// Imports the pack into pack_folder(data, code, kind). `english` is the
// player's game folder to compare the banks with, or empty. Reasons (the
// App shows them after "Not imported: "):
//   "not a language with a voice of its own", check_dj_bank's,
//   "cannot create <path>", "not enough free space: <n> MB needed, <m> MB free",
//   "<rel>: cannot be read from the disc", "<rel>: the copy failed (the disc, or a full drive)",
//   "<rel>: <why the name may not become a path>",
//   "the copied files do not read back[: <reason>]", "cancelled",
//   "cannot replace <path>", "cannot rename <path>", "the import stopped[: <what>]"
bool dj_import_worker(const DiscLanguagePack& pack, const std::filesystem::path& data, const std::string& english,
                      const CopyProgress& progress, Pack kind, std::string* err, const Remover& remover,
                      const SpaceQuery& space = filesystem_space);

}  // namespace q9asset::language
