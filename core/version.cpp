/*
 * Describes the build and the machine as short strings. System files are read up to a size cap,
 * searched line by line for one key, and the value is trimmed; a missing value falls back to a
 * fixed word. The functions ending in _from do the formatting on text passed in, and their
 * counterparts only supply the real files and the kernel's name.
 */
#include "core/version.h"

#include <sys/utsname.h>

#include "asset/host_file.h"
#include "q9_build_version.h"

namespace q9port {

namespace {

// The first `cap` bytes of a system file; empty when it cannot be read.
std::string read_text(const char* path, size_t cap) {
    std::string text;
    q9asset::read_host_head(path, text, cap);
    return text;
}

// Trailing NUL, tab, line feed, carriage return and space dropped, then
// leading spaces and tabs; at most 255 bytes, as a system string.
std::string tidy(std::string_view s) {
    // Cut before trimming, so that a blank left at the end by the cut is dropped too.
    if (s.size() > 255) s = s.substr(0, 255);
    while (!s.empty() &&
           (s.back() == '\0' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return std::string(s);
}

// The value of the first line "key<blanks>:<value>" or "key=value".
std::string field(std::string_view text, std::string_view key, char sep) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line feed still counts; pos then passes the end and the loop
        // stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.substr(0, key.size()) != key) continue;
        std::string_view rest = line.substr(key.size());
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        // Also rejects longer keys that begin with this one: for PRETTY_NAME, a line
        // "PRETTY_NAME_X=1" leaves "_X=1" and is skipped.
        if (rest.empty() || rest.front() != sep) continue;
        rest.remove_prefix(1);
        std::string value = tidy(rest);
        // Only a matching pair around a key=value text is removed, and a lone quote stays. Blanks
        // inside the quotes survive, since tidy ran before.
        if (sep == '=' && value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::string kernel_text() {
    struct utsname u {};
    // An empty result makes os_description_from leave out the parentheses.
    if (uname(&u) != 0) return {};
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

}  // namespace

std::string version() { return Q9_BUILD_VERSION; }

std::string build_date() { return Q9_BUILD_DATE; }

std::string version_banner(std::string_view v, std::string_view date) {
    std::string out = "Vantor 3 native port " + std::string(v);
    if (!date.empty()) out += " (built " + std::string(date) + ")";
    return out;
}

std::string os_description_from(std::string_view os_release, std::string_view kernel) {
    std::string product = field(os_release, "PRETTY_NAME", '=');
    // An empty PRETTY_NAME counts as missing.
    std::string out = product.empty() ? "Linux" : product;
    if (!kernel.empty()) out += " (" + std::string(kernel) + ")";
    return out;
}

std::string os_description() { return os_description_from(read_text("/etc/os-release", 65536), kernel_text()); }

std::string cpu_description_from(std::string_view cpuinfo) {
    std::string name = field(cpuinfo, "model name", ':');
    return name.empty() ? "unknown CPU" : name;
}

// The file repeats its block for each logical processor; field stops at the first match, so the
// first one names the CPU.
std::string cpu_description() { return cpu_description_from(read_text("/proc/cpuinfo", 1 << 20)); }

}  // namespace q9port
