// Fixtures of the portable-mode tests: shell commands with their output,
// listings of a tree made by find and sha256sum, and a small data folder.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tests/common/files.h"

namespace q9test::portable {

struct Shell {
    int status = -1;     // the exit status; -1 when it did not exit
    std::string output;  // standard output and standard error together
};

// Runs the command through /bin/sh, standard error with the output.
inline Shell sh(const std::string& command) {
    Shell r;
    // The shell's own reports ("Killed") go with the output too.
    FILE* p = ::popen(("exec 2>&1; " + command).c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = ::pclose(p);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

// A path quoted for the shell.
inline std::string q(const std::filesystem::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Every entry below the folder with its type, mode, size, modification time
// and link target, then the SHA-256 of every regular file: equal listings
// mean byte-identical trees with the same bits and times. Empty when the
// folder is missing.
inline std::string listing(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return {};
    const std::string f = q(folder);
    return sh("cd " + f +
              " && find . -mindepth 1 -printf '%y %m %s %T@ %p -> %l\\n' | LC_ALL=C sort && "
              "find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum")
        .output;
}

// The same without the folders' times, which the walk of a copy may change
// (an access time is not kept anywhere either).
inline std::string content_listing(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return {};
    const std::string f = q(folder);
    return sh("cd " + f +
              " && find . -mindepth 1 \\( -type d -printf '%y %m %p\\n' \\) -o "
              "-printf '%y %m %s %T@ %p -> %l\\n' | LC_ALL=C sort && "
              "find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum")
        .output;
}

// A small data folder: nested folders, an empty file, a private save, a link
// to a file inside and one to a folder outside, a FIFO.
inline void make_data(const std::filesystem::path& data) {
    write_bytes(data / "launcher.ini", "game_dir = /games/v3\n");
    write_bytes(data / "saves" / "profile-0.sav", pattern(70000, 1));
    write_bytes(data / "saves" / "backups" / "profile-0.sav.1", pattern(3000, 2));
    write_bytes(data / "mods" / "a" / "b" / "c" / "deep.bin", pattern(1 << 20 | 17, 3));
    write_bytes(data / "logs" / "empty.log", "");
    std::filesystem::permissions(data / "saves" / "profile-0.sav", std::filesystem::perms(0600));
    std::filesystem::create_directory(data / "replays");
    std::filesystem::create_symlink("saves/profile-0.sav", data / "current.sav");
    std::filesystem::create_directory_symlink("/usr/share", data / "share-link");
    sh("mkfifo " + q(data / "logs" / "pipe") + " && touch -d '2024-02-03 04:05:06.789' " + q(data / "launcher.ini") +
       " " + q(data / "saves"));
}

}  // namespace q9test::portable
