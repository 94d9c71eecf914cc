// The Xbox texture import's folder in the player's data folder: a flat pack
// of DDS files named by HD key, and the status file "import.ini" that says
// when and from which image it was made and what it holds. A new import is
// built beside it under "<folder>.partial" and swapped in through
// "<folder>.old", so the folder holds either nothing or a whole pack.
//
//   Result / reason_name       what an import run reports
//   status_text / write_status  the status file
//   publish                     the partial folder into place
//   read_status                 the status file back
//   remove / remove_tree_plain  deleting an import, a folder tree
//   free_bytes                  free space where a path lies or will lie
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace q9asset::xboximport {

inline constexpr char kFolderName[] = "xbox-textures";
inline constexpr char kInfoName[] = "import.ini";
inline constexpr int kSkipReasons = 9;

// What an import run reports.
struct Result {
    bool ok = false;  // the new folder was published
    bool cancelled = false;
    std::string error;       // the reason of a failure; empty on success and on cancel
    uint64_t written = 0;    // DDS files written
    uint64_t cars = 0;       // of them, car textures
    uint64_t keys = 0;       // distinct HD keys among the game's textures
    uint64_t files = 0;      // game files handled while reading
    uint64_t alpha_ps2 = 0;  // textures whose alpha came from the PS2 texture alone
    uint64_t bytes = 0;      // total size of the DDS files written
    uint64_t skipped[kSkipReasons] = {};
    double seconds = 0;
};

// The text of skip reason 0..8 ("no Xbox file", ...); "?" for any other.
const char* reason_name(int index);

// What read_status gives: all 0 or empty when the file is not found.
struct Status {
    bool found = false;
    int version = 0;
    std::string image;
    int64_t image_size = 0;
    int64_t image_time = 0;
    int64_t date = 0;
    int64_t written = 0;
    int64_t cars = 0;
    int64_t bytes = 0;
};

// The folder removers an import takes: true when nothing is left.
using Remover = std::function<bool(const std::filesystem::path&)>;

// "<folder>.partial" and "<folder>.old" beside the folder.
std::filesystem::path partial_path(const std::filesystem::path& folder);
std::filesystem::path old_path(const std::filesystem::path& folder);

// The status file's 21 lines. A line break in the image's name is dropped,
// so that a name never adds a line.
std::string status_text(const std::string& image_name, uint64_t image_size, int64_t image_time, int64_t date,
                        const Result& result);
// Writes the status file of an import of `image` into `folder` and syncs it.
// False with the reason when it cannot be written.
bool write_status(const std::filesystem::path& folder, const std::filesystem::path& image, const Result& result,
                  std::string* error = nullptr);

// Puts the partial folder in the output folder's place, the earlier import
// moving aside to the old path for the swap and then removed. A lone old
// folder of an interrupted swap is moved back first, so a failed publish
// never loses the only import. Reasons:
//   "could not replace the earlier import (a file in it is open?)"
//   "could not move the textures into place"
bool publish(const std::filesystem::path& partial, const std::filesystem::path& output, const Remover& remover,
             std::string* error = nullptr);

// Reads folder/import.ini (its first 1 MiB); never fails.
Status read_status(const std::filesystem::path& folder);
// The status of a status file's text (`found` set): lines split at "\n",
// one "\r" dropped, blank, ";" and "[" lines and lines without "=" skipped,
// keys exact, numbers read as strtoll reads them, the last of a key kept.
Status parse_status(std::string_view text);

// Deletes an import (and a leftover partial folder) with the remover, or
// remove_tree_plain when it is empty; a missing folder counts as deleted.
//   "could not delete <folder> (a file in it is open?)"
bool remove(const std::filesystem::path& folder, std::string* error, const Remover& remover = {});

// The bytes an unprivileged process may still write where `path` lies: the
// nearest folder above it that exists is measured; 0 when unknown.
uint64_t free_bytes(const std::filesystem::path& path);

// Deletes a folder tree; true when it is gone.
bool remove_tree_plain(const std::filesystem::path& folder);

}  // namespace q9asset::xboximport
