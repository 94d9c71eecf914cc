// Where Steam keeps its per-account files, which accounts exist, and whether
// Steam is running (it rewrites its list of games when it closes, so the
// list must not be changed while it runs).
//
// The search starts from a Places record and the system's folder layout,
// both passed in, so that a check can point it at a made-up Steam folder.
// Nothing here reports an error: what cannot be read gives fewer folders,
// fewer accounts, or "not running". Reads the file system and the process
// list only; never throws.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace q9launcher::steam {

// The system whose folder layout applies.
enum class Os { windows = 0, linux = 1, macos = 2 };

// The folders the search starts from.
struct Places {
    std::string home;           // the user's home folder; empty when unknown
    std::string xdg_data_home;  // empty when unset
    // Windows only: Steam folders taken as they are, and folders that may
    // hold a folder named "Steam".
    std::vector<std::filesystem::path> steam_dirs;
    std::vector<std::filesystem::path> parent_dirs;
};

// The system this program was built for.
Os this_os();

// HOME and XDG_DATA_HOME from the environment (each only when set and not
// empty); both lists empty.
Places this_places();

// The folders to try, in order; no file system access. On Linux:
//   ~/.steam/steam, ~/.local/share/Steam, $XDG_DATA_HOME/Steam,
//   ~/.steam/root, Steam's Flatpak (.local/share/Steam, then .steam/steam
//   under ~/.var/app/<id>), ~/snap/steam/common/.local/share/Steam.
std::vector<std::filesystem::path> candidate_roots(const Places& places, Os os);

// The candidates that are folders (links followed) holding "userdata" or
// "config", resolved (canonical; lexically normal on Windows), each Steam
// installation once, in candidate order.
std::vector<std::filesystem::path> find_roots(const Places& places, Os os);

// The account folders under <root>/userdata: 1 to 12 ASCII digits, not all
// zeros, folders (links followed); in ascending numeric order. Empty when
// userdata cannot be listed.
std::vector<std::string> account_ids(const std::filesystem::path& root);

// Whether a Steam client runs: steam_running_in_proc("/proc").
bool steam_running();

// Whether a process folder (one folder per process id, each with a `comm`
// file naming the process on its first line) lists a process named exactly
// "steam". Entries that cannot be read are passed over.
bool steam_running_in_proc(const std::filesystem::path& proc_dir);

}  // namespace q9launcher::steam
