// Paths, UTF-8 text and the names inside the data folder.
//
// Every path the launcher takes from text (an ini file, the command line, the
// UI, an environment variable) and every path it turns back into text passes
// through path_from_utf8 / utf8_of. Paths under the launcher's own folder are
// stored in "install form" ("<install>/saves") so that a portable installation
// keeps working after it is moved.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace q9launcher {

constexpr std::string_view kInstallToken = "<install>";

// A path whose native text is the given UTF-8 bytes (no validation).
std::filesystem::path path_from_utf8(std::string_view text);
// The UTF-8 text of a path: its native bytes. Never throws.
std::string utf8_of(const std::filesystem::path& path);

// Entries of the data folder; nothing is tested or created.
std::filesystem::path settings_file(const std::filesystem::path& data_folder);   // pc_settings.ini
std::filesystem::path run_state_file(const std::filesystem::path& data_folder);  // run_state.ini
std::filesystem::path config_file(const std::filesystem::path& data_folder);     // launcher.ini
std::filesystem::path logs_folder(const std::filesystem::path& data_folder);     // logs
std::filesystem::path saves_folder(const std::filesystem::path& data_folder);    // saves
// The chosen saves folder (UTF-8, launcher.ini's saves_dir) when not empty,
// else the data folder's "saves".
std::filesystem::path saves_folder(const std::filesystem::path& data_folder, std::string_view chosen);
// Where the started game's standard output and error go.
std::filesystem::path null_device();

// The launcher's program file, absolute and weakly canonical; empty on failure.
std::filesystem::path self_exe_path();
// The folder holding that program file; empty on failure.
std::filesystem::path launcher_folder();

// The text to store for a path: "<install>..." when it lies under the
// launcher folder (compared element by element, case-sensitive, after lexical
// normalisation), else the text unchanged. Relative paths, empty texts and
// texts already in install form are returned unchanged, as is everything when
// the launcher folder is empty.
std::string path_to_install_relative(std::string_view text, const std::filesystem::path& launcher);
// The UTF-8 text of the path a stored text names: "<install>" and what follows
// it resolved against the launcher folder; other texts unchanged.
std::string path_from_install_relative(std::string_view text, const std::filesystem::path& launcher);

}  // namespace q9launcher
