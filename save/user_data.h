// Where the player's data folder is (the launcher and the game program decide
// it alike), the folders inside it that the save code starts from, and small
// checks of what a folder holds. Nothing here creates a folder or caches
// anything: every call reads the environment again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace q9native::save {

struct UserDataInputs {
    std::optional<std::string> override_dir;  // Q9PORT_USER_DIR when set and not empty: its bytes, absolute
    std::string launcher_dir;                 // the launcher's own folder
    bool portable = false;                    // launcher_dir/appdata is a folder
    bool on_macos = false;
    bool in_appimage = false;  // APPIMAGE set and not empty
    bool in_flatpak = false;   // FLATPAK_ID set and not empty
    std::string platform_dir;  // app_support_dir()
};

struct UserDataFolder {
    std::filesystem::path path;  // empty when none can be named
    uint8_t source = 2;          // 0 the override, 1 portable mode, 2 the platform's default
};

struct SandboxData {
    bool sandboxed = false;    // in a sandbox, using the sandbox's own folder
    bool host_data = false;    // using the host's data folder from inside the sandbox
    bool two_folders = false;  // both hold data; the sandbox's own (with saves) is used
    std::filesystem::path data_dir;
    std::filesystem::path other_dir;  // with two_folders: the other folder holding data
    std::filesystem::path left_dir;   // the sandbox folder whose settings stay behind
};

// The decision from given inputs, and from this run's.
UserDataFolder locate_user_data(const UserDataInputs& inputs);
UserDataFolder locate_user_data();
UserDataInputs user_dir_override();
std::filesystem::path user_data_dir();

// $XDG_DATA_HOME/q9port/native (an absolute XDG_DATA_HOME only), else
// $HOME/.local/share/q9port/native, else empty.
std::filesystem::path app_support_dir();
// The data folder outside any sandbox: $HOME/.local/share/q9port/native, or empty.
std::filesystem::path host_data_dir();

std::filesystem::path portable_root(const std::filesystem::path& launcher_dir);      // <launcher>/appdata
std::filesystem::path portable_data_dir(const std::filesystem::path& launcher_dir);  // <launcher>/appdata/native

// The located folder's "saves", or empty.
std::filesystem::path default_saves_root();
// The saves_dir that the folder's launcher.ini names (install form resolved
// against the launcher's folder), or empty. launcher is for tests.
std::filesystem::path chosen_saves_root(const std::filesystem::path& user_data_folder);
std::filesystem::path chosen_saves_root(const std::filesystem::path& user_data_folder,
                                        const std::filesystem::path& launcher);

// Which data folder a sandboxed run uses.
SandboxData use_host_data_in_sandbox();
// The rule behind it, on seven facts:
//   f1 the host's folder holds data       f2 the sandbox's own folder holds none
//   f3 the run is in a sandbox            f4 the host's folder is another folder
//   f5 the sandbox's own folder has saves f6 the sandbox's own folder holds settings
//   f7 the host's folder has saves
// 0 use the own folder; 1 use the host's; 2 use the host's and leave the own
// folder's settings behind; 3 use the own folder though both hold data.
int sandbox_use(bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7);

bool holds_settings(const std::filesystem::path& folder);  // pc_settings.ini or launcher.ini
bool holds_data(const std::filesystem::path& folder);      // settings, or saves in folder/saves
bool has_saves(const std::filesystem::path& save_folder);  // a profile of slot 1..5 in either layout

// The path relative to the base after both are made weakly canonical; empty
// with ec set when either cannot be.
std::filesystem::path relative_to(const std::filesystem::path& path, const std::filesystem::path& base,
                                  std::error_code& ec);

}  // namespace q9native::save
