/*
 * Turns the launcher's arguments into options, or into an exit status with the text to show, and
 * prints nothing itself. parse_command_line walks the arguments once, and an unknown one ends the
 * walk with the usage text. The window size goes through parse_window_size, which needs a
 * positive_int on each side of the "x".
 */
#include "app/command_line.h"

#include <charconv>
#include <climits>

namespace q9launcher {

namespace {

// A decimal integer from 1 to INT_MAX, digits only.
std::optional<int> positive_int(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Checked first because from_chars would accept a leading minus sign.
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "0" fails the range test, and "2147483648" fails with an error code because it does not fit
    // an int.
    if (ec != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::pair<int, int>> parse_window_size(std::string_view text) {
    // Splits at the first "x": "1280x720" gives 1280 and 720, while "1x2x3" leaves "2x3" for the
    // height and is refused.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const std::optional<int> w = positive_int(text.substr(0, x));
    const std::optional<int> h = positive_int(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::make_pair(*w, *h);
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args, bool portable_offered) {
    ParsedCommandLine parsed;
    Options& o = parsed.options;
    std::string size_text;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and moves the index past it, so "--pref
        // --launcher" makes "--launcher" the value. At the end of the list the value is empty.
        const auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (a == "--pref") {
            o.pref = value();
        } else if (a == "--size") {
            size_text = value();
        } else if (a == "--launcher") {
            o.launcher = true;
        } else if (a == "--screenshot") {
            o.screenshot = value();
        } else if (a == "--portable") {
            o.portable = value();
        } else if (a == "--keep") {
            o.keep = value();
        } else {
            parsed.exit_status = 2;
            parsed.err = kUsage;
            return parsed;
        }
    }
    // A missing or malformed size leaves the option unset without an error; of several sizes the
    // last one counts.
    o.size = parse_window_size(size_text);
    if (!o.portable.empty()) {
        if (o.portable == "on" || o.portable == "off") {
            if (!portable_offered) {
                // Status 1 is for a valid request that is not offered, 2 for arguments that are
                // wrong in themselves.
                parsed.exit_status = 1;
                parsed.out = kPortableNotOffered;
            }
        } else {
            parsed.exit_status = 2;
            parsed.err = "q9launcher: --portable on|off, not '" + o.portable + "'\n";
        }
    }
    return parsed;
}

}  // namespace q9launcher
