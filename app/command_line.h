// The launcher's command line. Each option may appear more than once and the
// last value wins; an option that takes a value and comes last gets an empty
// value. Parsing is pure: it prints nothing and reads no environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q9launcher {

inline constexpr const char* kUsage =
    "usage: q9launcher [--pref DIR] [--size WxH] [--launcher] [--screenshot DIR] "
    "[--portable on|off [--keep portable|this]]\n";
inline constexpr const char* kPortableNotOffered =
    "q9launcher: portable mode is not offered here (macOS, an AppImage or a Flatpak)\n";

struct Options {
    std::string pref;                         // --pref DIR; empty: none
    std::optional<std::pair<int, int>> size;  // --size WxH when it reads as two integers >= 1
    bool launcher = false;                    // --launcher
    std::string screenshot;                   // --screenshot DIR; empty: no check run
    std::string portable;                     // --portable on|off; empty: none
    std::string keep;                         // --keep portable|this
};

struct ParsedCommandLine {
    Options options;
    int exit_status = -1;  // -1: go on; else end the program with it
    std::string out;       // a line for standard output before ending
    std::string err;       // a line for standard error before ending
};

// The arguments after the program name. An unknown argument gives the usage
// text and status 2. After the last argument, a --portable of "on" or "off"
// ends with the not-offered line and status 1 unless `portable_offered`;
// any other non-empty value gives "q9launcher: --portable on|off, not '<v>'"
// and status 2.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args, bool portable_offered);

// "<width>x<height>", both decimal integers from 1 to INT_MAX with nothing
// around them; anything else gives nothing.
std::optional<std::pair<int, int>> parse_window_size(std::string_view text);

}  // namespace q9launcher
