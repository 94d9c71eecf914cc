// Portable mode: whether it applies here, and what a switch would do.
//
// Portable mode is on exactly while the launcher's folder holds a folder
// named "appdata"; the data folder is then appdata/native inside it (the
// data-folder lookup of save/user_data.h). Switching moves the whole data
// folder between that place and this computer's per-user data folder.
//
//   Status   whether the switch is offered and may be made now, and why not
//   Plan     every path of one switch, the amount of data and whether it fits
//   status   the Status, from facts the caller gathered
//   plan     the Plan, from the launcher's folder and the per-user folder
//   measure  the regular files under a folder and their bytes
//
// Nothing here changes anything on disk. Every function runs on the caller's
// thread and none throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace q9launcher::portable {

struct Status {
    bool shown = false;       // portable mode is offered here (the settings page shows its row)
    bool can_switch = false;  // why is empty: the row may be switched now
    bool on = false;          // the launcher's folder / "appdata" is a folder
    std::string why;          // the sentence shown when it cannot be switched, else empty
};

// L is the launcher's folder, H this computer's per-user data folder.
struct Plan {
    bool on = false;                 // the mode wanted
    std::filesystem::path source;    // on: H                    off: L/appdata/native
    std::filesystem::path target;    // on: L/appdata/native     off: H
    std::filesystem::path old;       // on: H                    off: L/appdata
    std::filesystem::path partial;   // on: L/appdata.partial    off: H + ".partial" beside H
    std::filesystem::path copy_dir;  // on: L/appdata.partial/native  off: partial
    std::filesystem::path root;      // on: L/appdata            off: H
    uint64_t bytes = 0;              // bytes of the regular files under source
    uint64_t files = 0;              // the number of those files
    bool target_has_data = false;    // off: H is a folder listing at least one entry
    uint64_t free = 0;               // bytes available where the data goes; 0 when unknown
    bool fits = true;                // the free-space rule holds, or free is unknown
};

// How the data folder was chosen (Status's data_source).
enum DataSource : int { kByLauncher = 0, kByPref = 1, kByEnvironment = 2 };

// The three not-offered conditions (macOS, an AppImage, a Flatpak sandbox)
// give a Status with everything false. Otherwise shown is true, and why is
// the first that applies of: the launcher's folder unknown, a data folder
// from Q9PORT_USER_DIR (data_source 2), one from --pref (any other non-zero
// source), the launcher's folder not writable, the game running.
Status status(const std::filesystem::path& launcher_dir, bool on_macos, bool in_appimage, bool in_flatpak,
              int data_source, bool install_writable, bool game_running);

// The plan of switching to `on`, or none with the reason (lower case):
//   "the launcher's own folder is not known"
//   "this computer gives no user data folder (no APPDATA / HOME)"
//   "portable mode is on already", "portable mode is off already"
//   "<L/appdata> is a file, not a folder"
//   "a path would be too long for Windows (<n> characters, the limit is <limit>): <path>. Move the game ..."
// path_limit is the longest path the system takes, in bytes of the path's
// text; 0 (every system but Windows) checks nothing and walks nothing. The
// free space is asked of the nearest existing folder above `partial`; when
// it cannot be read, free is 0 and fits is true.
std::optional<Plan> plan(bool on, const std::filesystem::path& launcher_dir, const std::filesystem::path& home_data_dir,
                         std::string* error = nullptr, uint64_t path_limit = 0);

// The free-space rule: free >= bytes + bytes / 20 + 64 MiB (5 % of the data
// and a margin), in integer arithmetic that never overflows.
bool fits(uint64_t bytes, uint64_t free);
inline constexpr uint64_t kFreeMargin = uint64_t(64) << 20;

// Sets both counters to 0, then counts the regular files under the folder
// (links are not counted and folder links not followed) and adds their
// sizes. Folders that may not be opened are skipped; another listing error
// ends the count there. Reports nothing.
void measure(const std::filesystem::path& folder, uint64_t& files, uint64_t& bytes);

// The path is a folder (links followed).
bool is_folder(const std::filesystem::path& path);
// A folder that could be opened and lists at least one entry.
bool has_entries(const std::filesystem::path& path);

}  // namespace q9launcher::portable
