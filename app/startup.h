// Start-up: SDL, the data folder, the launcher's files, the game data, the
// sandbox notices, the window with its icon and renderer, the text renderer
// and the controllers. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "save/user_data.h"

namespace q9launcher {

struct App;
class Text;

// start_up's result when the program goes on.
inline constexpr int kGoOn = -1;

// The background-events hint, the application's metadata and SDL's video and
// gamepad parts. On failure prints "q9launcher: SDL_Init: <reason>" on
// standard error and returns false.
bool start_sdl();

// Fills the App built after start_sdl: folders, launcher.ini, the PC settings
// and controls, the game data, refresh, the write test of the data folder,
// the update check, the first page, the notice of the files that cannot be
// read, the sandbox notices, then the window,
// renderer and text renderer (owned by `text`), the game's look and the
// controllers. Returns kGoOn, or the exit status (1) when no data folder can
// be named or the window or the renderer cannot be made. `sandbox` is the data layer's report, taken
// before the options were read.
int start_up(App& app, const Options& options, const q9native::save::SandboxData& sandbox, std::unique_ptr<Text>& text);
// What start_up says, before it writes or opens anything, when no data
// folder can be named (no --pref, Q9PORT_USER_DIR, portable folder, absolute
// XDG_DATA_HOME or HOME); it then returns 1.
inline constexpr const char* kNoDataFolderLine =
    "q9launcher: no data folder: HOME is not set and no --pref DIR was given, so settings, saves and logs have "
    "nowhere to go; nothing was written\n";

// The window's first size, whether it is then fitted to the display, and its
// minimum size. `usable_w` and `usable_h` are the display's usable bounds,
// 0 when they are unknown. A given size is kept as it is where it fits: a
// side larger than the usable bounds (or than kMaxWindowSide when they are
// unknown) is cut to them, since neither the display nor the renderer takes
// it. The minimum never exceeds the size.
inline constexpr int kMaxWindowSide = 8192;
struct WindowLayout {
    int width = 1280;
    int height = 720;
    bool fit_to_display = false;  // resize to width x height and centre
    int min_width = 1024;
    int min_height = 576;
    bool given_cut = false;  // the given size did not fit and was cut
};
WindowLayout window_layout(const std::optional<std::pair<int, int>>& given, bool check_run, int usable_w, int usable_h);

// A PNG window icon: width x height pixels, 4 bytes R G B A each.
struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};
// The largest icon file and picture side read.
inline constexpr uint64_t kIconFileCap = uint64_t{4} << 20;
inline constexpr int kIconMaxSide = 1024;
// Reads one icon file. False with a reason when it cannot be read, is larger
// than kIconFileCap, is not a PNG, announces a side above kIconMaxSide, or
// does not decode.
bool read_icon_png(const std::filesystem::path& file, IconPicture& out, std::string* err = nullptr);
// The first candidate that exists and reads as an icon, or nothing.
std::optional<IconPicture> first_icon(const std::vector<std::filesystem::path>& candidates);

// Each file that is there but cannot be read and is not in `told`, on the
// console, and all of them in one notice (at start, before any other
// dialog; later only while no other dialog, or this notice, is open): the
// launcher runs with defaults in its place and never writes it.
void tell_unread_files(App& app, const std::map<std::filesystem::path, std::string>& told);
// How the notice and the console name a file: its path inside the data
// folder ("mod-settings/fast.ini"), or the whole path of one elsewhere.
std::string unread_file_name(const std::filesystem::path& file, const std::filesystem::path& data_dir);
// The notice of the files that are there but cannot be read (each with the
// reader's reason), for a UI language, marked to be shown as it is.
std::string unread_files_body(const std::vector<std::pair<std::filesystem::path, std::string>>& files,
                              const std::filesystem::path& data_dir, const std::string& language);

// The sandbox notices' bodies for a UI language (empty: English), each built
// from sentences translated one by one and marked to be shown as it is.
std::string own_sandbox_body(const std::filesystem::path& data_dir, const std::string& language);
std::string two_folders_body(const std::filesystem::path& data_dir, const std::string& language);
std::string settings_left_body(const std::filesystem::path& data_dir, const std::filesystem::path& left_dir,
                               const std::string& language);
// The notice of a killed self-check's journal that could not be put back in
// full: the problems (as the console gives them) in one translated sentence.
std::string journal_problems_body(const std::vector<std::string>& problems, const std::string& language);

}  // namespace q9launcher
