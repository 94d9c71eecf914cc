#include "core/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "core/paths.h"

extern char** environ;

namespace fs = std::filesystem;

namespace q9launcher {

fs::path game_program(const fs::path& launcher_folder) { return launcher_folder / "dadezo_zovi"; }

std::vector<std::string> game_arguments(std::string_view game_data, bool safe_mode) {
    std::vector<std::string> args = {"--game", std::string(game_data)};
    if (safe_mode) args.emplace_back("--safe-mode");
    return args;
}

std::pair<Child, bool> spawn(const fs::path& program, const std::vector<std::string>& arguments,
                             const fs::path& working_folder, const fs::path& output, std::string* err) {
    std::error_code ec;
    fs::path exe = fs::absolute(program, ec);
    if (ec) exe = program;
    std::string exe_text = exe.native();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(exe_text.data());
    std::vector<std::string> args = arguments;  // posix_spawn wants non-const strings
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string out_text;
    if (!output.empty()) {
        fs::path out_abs = fs::absolute(output, ec);
        if (!ec && !out_abs.empty()) {
            out_text = out_abs.native();
            posix_spawn_file_actions_addopen(&actions, 1, out_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
    }
    // Nothing of the launcher's own reaches the game: every descriptor above
    // the three standard ones is closed in the child, also those opened
    // without close-on-exec (by a library, or inherited from whoever started
    // the launcher).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child alone changes folder: the launcher's current folder stays, so
    // no other thread can see it move. A folder that cannot be entered (none
    // there, or no search permission) is left out, and the child starts in
    // the launcher's current folder: a failed change in the child would fail
    // the whole start and read as the program's fault.
    if (!working_folder.empty() && fs::is_directory(working_folder, ec) &&
        faccessat(AT_FDCWD, working_folder.c_str(), X_OK, AT_EACCESS) == 0)
        posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe_text.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (err) *err = "cannot start " + utf8_of(program) + ": " + std::strerror(rc);
        return {Child{}, false};
    }
    return {Child{int(pid)}, true};
}

std::optional<int> poll_exit(Child& child) {
    if (child.pid == 0) return std::nullopt;
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) != child.pid) return std::nullopt;
    int code;
    if (WIFSTOPPED(status)) {
        code = -1;
    } else if (WIFSIGNALED(status)) {
        code = 128 + WTERMSIG(status);
    } else {
        code = WEXITSTATUS(status);
    }
    child.pid = 0;
    return code;
}

void release(Child& child) { child.pid = 0; }

bool program_on_path(std::string_view name, const char* path_list) {
    if (name.empty() || !path_list || !*path_list) return false;
    const std::string_view list = path_list;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string_view folder = list.substr(start, end - start);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
    std::string out;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (i) out += ' ';
        if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
            out += a;
            continue;
        }
        out += '"';
        size_t backslashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                out.append(2 * backslashes + 1, '\\');
            } else {
                out.append(backslashes, '\\');
            }
            backslashes = 0;
            out += c;
        }
        out.append(2 * backslashes, '\\');
        out += '"';
    }
    return out;
}

}  // namespace q9launcher
