// redact_paths over any text, home folders and user names: no user name
// survives as a whole path component, in any spelling of the separators
// before it ("/", "\", "%2F", "%5C") and in any ASCII letter case.
//
// Input: a head, a NUL byte, then the text. The head's lines are one home
// folder and then user names; "/home/jane" and "bob" are always there too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/bug_report.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Names made of these bytes alone are checked (a plain subset of what the
// redaction takes as names).
bool plain_name(std::string_view name) {
    bool letter = false;
    for (char c : name) {
        if (!alnum(c) && c != '.' && c != '_' && c != '-' && c != ' ') return false;
        letter = letter || alnum(c);
    }
    return letter;
}

// The user's name of a home folder as the redaction reads one: trailing
// separators stripped, at least 3 bytes left, then the last part.
std::string home_name(std::string_view home) {
    if (home.size() < 2) return {};
    while (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.remove_suffix(1);
    if (home.size() < 3) return {};
    size_t cut = home.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? home : home.substr(cut + 1));
}

// A separator spelled in the text just before pos.
bool separator_before(std::string_view text, size_t pos) {
    if (pos >= 1 && (text[pos - 1] == '/' || text[pos - 1] == '\\')) return true;
    if (pos < 3 || text[pos - 3] != '%') return false;
    const char a = text[pos - 2], b = lower(text[pos - 1]);
    return (a == '2' && b == 'f') || (a == '5' && b == 'c');
}

bool name_at(std::string_view text, size_t pos, std::string_view name) {
    if (text.size() - pos < name.size()) return false;
    for (size_t k = 0; k < name.size(); ++k)
        if (lower(text[pos + k]) != lower(name[k])) return false;
    size_t after = pos + name.size();
    return after == text.size() || (!alnum(text[after]) && static_cast<unsigned char>(text[after]) < 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    std::string_view head = nul == std::string_view::npos ? std::string_view() : input.substr(0, nul);
    std::string_view text = nul == std::string_view::npos ? input : input.substr(nul + 1);

    std::vector<std::string> homes = {"/home/jane"};
    std::vector<std::string> names = {"bob"};
    size_t line = 0;
    for (size_t start = 0; start < head.size() && line < 5; ++line) {
        size_t end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        (line == 0 ? homes : names).emplace_back(head.substr(start, end - start));
        start = end + 1;
    }

    const std::string out = q9port::redact_paths(text, homes, names);

    std::vector<std::string> checked;
    for (const std::string& n : names)
        if (plain_name(n)) checked.push_back(n);
    for (const std::string& h : homes) {
        std::string n = home_name(h);
        if (plain_name(n)) checked.push_back(n);
    }
    for (size_t pos = 1; pos < out.size(); ++pos) {
        if (!separator_before(out, pos)) continue;
        for (const std::string& n : checked)
            if (name_at(out, pos, n)) std::abort();
    }
    return 0;
}
