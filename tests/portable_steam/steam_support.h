// Helpers of the Steam tests: running a fixture tool with its output kept,
// and made-up Steam folders.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "portable_steam/steam_shortcuts.h"
#include "tests/common/files.h"

namespace q9test {

// The text in single quotes for a shell.
inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs the command line through the shell; its standard output, and its
// exit status in `status`.
inline std::string capture(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Debian's python3 (with python3-vdf), not whatever python3 comes first on
// PATH.
inline std::string system_python() { return "/usr/bin/python3"; }

inline std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// <root>/userdata/<account>/config, made.
inline std::filesystem::path make_account(const std::filesystem::path& root, const std::string& account) {
    const std::filesystem::path config = root / "userdata" / account / "config";
    std::filesystem::create_directories(config);
    return config;
}

}  // namespace q9test
