// A program started by a test with its standard output and error in files,
// for the end-to-end tests of the launcher binary.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/files.h"

extern char** environ;

namespace q9test {

// One started program with its standard output and error in files.
class Process {
public:
    // `env` entries replace (or, with an empty optional, remove) variables of
    // this process's environment.
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
            const std::filesystem::path& folder)
        : out_(folder / "stdout.txt"), err_(folder / "stderr.txt") {
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
        }
        for (const auto& [name, value] : env) {
            if (value) vars.push_back(name + "=" + *value);
        }
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit code (128 + signal when killed), or nothing when it is still
    // running after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!status_ && pid_ > 0) {
            int st = 0;
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            } else if (std::chrono::steady_clock::now() >= until) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return status_;
    }
    std::string out() const { return text(out_); }
    std::string err() const { return text(err_); }

private:
    static std::string text(const std::filesystem::path& p) {
        const std::vector<uint8_t> b = q9test::read_bytes(p);
        return std::string(b.begin(), b.end());
    }
    std::filesystem::path out_, err_;
    pid_t pid_ = 0;
    std::optional<int> status_;
};

using Environment = std::map<std::string, std::optional<std::string>>;

// Runs a command and returns its standard output; empty when it fails.
std::string capture(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                    const Environment& env = {});

// CPU time (user + system) of a process in seconds, from fields 14 and 15
// of /proc/<pid>/stat; -1 when it cannot be read (the process is gone).
double cpu_seconds(pid_t pid);

// A window's picture as ImageMagick's import reads it from the X server.
struct WindowPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // 0xRRGGBB, or 0xFFFFFFFF outside the picture.
    uint32_t rgb(int x, int y) const;
};
// Empty (width 0) when the window cannot be read; `folder` takes the file.
WindowPicture window_picture(const std::string& id, const std::filesystem::path& folder, const Environment& env = {});

// An X server of the test's own: Xvfb on a free display number (from a
// range that depends on the process), stopped with the object. End-to-end tests that click
// or type use one: on a display shared with tests running side by side,
// another test's window may lie over theirs where xdotool clicks, take the
// input focus from them, or see a key they hold down.
class PrivateDisplay {
public:
    // Starts the server and waits until it accepts connections; its output
    // goes to files in `folder`.
    explicit PrivateDisplay(const std::filesystem::path& folder);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":<n>" once the server runs, else empty, with the reason in error().
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }
    // The variables that send a program to this display.
    Environment env() const { return {{"DISPLAY", name_}, {"WAYLAND_DISPLAY", std::nullopt}}; }
    // Points this process's DISPLAY at the server (before SDL starts) until
    // the object goes; for in-process windows that get keys from xdotool.
    void use_here();

private:
    std::unique_ptr<Process> xvfb_;
    std::string name_, error_;
    bool used_here_ = false;
    std::optional<std::string> old_display_;
};

}  // namespace q9test
