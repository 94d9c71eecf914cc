// The game program beside the launcher: its name, its arguments, starting it
// as a child process and watching it without blocking.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q9launcher {

// The started game process. Copying it does not duplicate the process.
struct Child {
    int pid = 0;  // 0: no process
};

// The launcher folder with "dadezo_zovi" appended.
std::filesystem::path game_program(const std::filesystem::path& launcher_folder);
// "--game", the game data path, then "--safe-mode" when asked.
std::vector<std::string> game_arguments(std::string_view game_data, bool safe_mode);

// Starts the program (made absolute; PATH is never searched) with argv[0] the
// absolute program path, then the arguments. Standard input comes from
// /dev/null; with an output path, standard output and error both go to it
// (created or cut, mode 0644), else they are inherited. The working folder is
// set for the child alone: the launcher's own current folder never changes.
// Every descriptor above 2 is closed in the child.
// Signals start with an empty mask and default actions.
//   "cannot start <program>: <reason>"
std::pair<Child, bool> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& working_folder, const std::filesystem::path& output,
                             std::string* err);

// The exit status once the child has ended (its exit code, 128 + the signal
// for a killed child, -1 when stopped), nothing while it runs. Never blocks;
// clears the Child when it reports an end.
std::optional<int> poll_exit(Child& child);
// Forgets the process without waiting for it or stopping it.
void release(Child& child);

// Whether one of the folders of `path_list` (PATH's form: folders joined by
// ':', an empty entry for the working folder) holds an executable file of
// that name. A null or empty list holds none.
bool program_on_path(std::string_view name, const char* path_list);

// The arguments quoted into one command line by Windows' parsing rules.
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace q9launcher
