// Leaving the player's data as it was: the self-check run keeps the
// launcher's own files of the data folder before its first step and puts each
// back at its end, byte for byte, with its mode and modification time (or
// removes it when it was not there), and removes the empty folders the run
// made. A check that writes one of those files keeps it the same way and puts
// it back as it ends. Only regular files are kept; for a name that is a link,
// the file it leads to is kept (the launcher writes through the link), and
// anything else under such a name is the player's and is left alone.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace q9launcher::selfcheck {

// One file as it was: present or absent; when present, a regular file with
// its bytes, permission bits and modification time. `kept` is false for a
// name that is neither absent nor a readable regular file: it is not touched.
struct KeptFile {
    std::filesystem::path path;
    bool kept = false;
    bool present = false;
    std::string bytes;
    std::filesystem::perms mode = std::filesystem::perms::none;
    std::filesystem::file_time_type mtime{};
};

// The state of one file now.
KeptFile keep_file(const std::filesystem::path& path);
// Puts the file back: written (through a temporary and a rename) only when
// its bytes differ, then its mode and time; removed when it was absent.
// False with the reason when that fails. A file that was not kept: true.
bool put_back(const KeptFile& file, std::string* err = nullptr);

// The launcher's own files in the data folder that a run may write.
const std::vector<std::string>& launcher_file_names();

// Everything the run keeps of the data folder.
struct DataGuard {
    std::filesystem::path data_dir;
    std::vector<KeptFile> files;
    std::set<std::filesystem::path> folders;  // the folders under data_dir (and it) before the run
    bool data_dir_existed = false;
};

// Keeps the launcher's files and notes the folders (at most `folder_cap` of
// them; past that, none is removed at the end).
DataGuard keep_data(const std::filesystem::path& data_dir, size_t folder_cap = 100000);
// Puts every kept file back and removes the empty folders that were not
// there before, deepest first. Prints one line on standard error for each
// file it cannot put back; returns how many those were.
int put_back_data(const DataGuard& guard);

// Scratch folders that a check makes in the data folder hold this marker
// file; a folder of a scratch name without it is the player's.
inline constexpr const char* kScratchMarker = ".q9selfcheck-scratch";
// Creates the scratch folder with its marker; false (and nothing made) when
// the name is taken by anything without the marker.
bool make_scratch_folder(const std::filesystem::path& folder, std::string* err = nullptr);
// Removes a scratch folder that holds the marker; nothing otherwise.
void remove_scratch_folder(const std::filesystem::path& folder);

}  // namespace q9launcher::selfcheck
