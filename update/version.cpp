/*
 * Turns version texts into records of three numbers plus a list of pre-release identifiers, and
 * orders those records. Parsing is strict: a fault at any point yields nothing rather than a
 * partly filled record. The yes-or-no check parses both texts, clears a test marker on the running
 * side and then compares. The package-name reader first peels off prefix, platform suffix, dirty
 * mark and build hash, and hands what is left to the same parser. No function keeps state between
 * calls.
 */
#include "update/version.h"

#include <algorithm>

namespace q9launcher::update {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trim(std::string_view t) {
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

// One core number: 1 to 9 digits, no leading zero unless it is "0" itself.
std::optional<int32_t> core_number(std::string_view t) {
    // Nine digits reach at most 999,999,999, which fits int32_t, so the sum below cannot overflow.
    if (t.empty() || t.size() > 9) return std::nullopt;
    if (!std::all_of(t.begin(), t.end(), digit)) return std::nullopt;
    if (t.size() > 1 && t[0] == '0') return std::nullopt;
    int32_t value = 0;
    for (char c : t) value = value * 10 + (c - '0');
    return value;
}

bool numeric(std::string_view id) { return !id.empty() && std::all_of(id.begin(), id.end(), digit); }

// Numbers of any length, compared as digit strings without their leading zeros.
int compare_numeric(std::string_view a, std::string_view b) {
    // Stops at one character, so "000" becomes "0" and not an empty text.
    auto strip = [](std::string_view t) {
        while (t.size() > 1 && t[0] == '0') t.remove_prefix(1);
        return t;
    };
    a = strip(a);
    b = strip(b);
    // Without leading zeros the longer number is the larger; at equal length, byte order is
    // numeric order. So "9" comes before "10", and no length can overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_identifier(std::string_view a, std::string_view b) {
    const bool na = numeric(a), nb = numeric(b);
    if (na && nb) return compare_numeric(a, b);
    // A purely numeric identifier sorts before one with a letter or dash: "1.0.0-2" comes before
    // "1.0.0-rc".
    if (na != nb) return na ? -1 : 1;
    const int c = a.compare(b);  // byte order; a prefix comes first
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

std::string user_agent(std::string_view version) {
    return "q9port-launcher/" + std::string(version.empty() ? std::string_view("0.0.0") : version);
}

std::optional<Version> parse_version(std::string_view text) {
    std::string_view t = trim(text);
    if (!t.empty() && (t[0] == 'v' || t[0] == 'V')) t.remove_prefix(1);
    // Cut before the dash search, or a dash in the metadata would count: "1.4.0+a-b" has no
    // pre-release.
    if (const size_t plus = t.find('+'); plus != std::string_view::npos) t = t.substr(0, plus);

    std::string_view core = t, pre;
    bool has_pre = false;
    // The first dash ends the core; later ones belong to the identifiers, so "1.4.0-rc-1" holds
    // the single identifier "rc-1".
    if (const size_t dash = t.find('-'); dash != std::string_view::npos) {
        core = t.substr(0, dash);
        pre = t.substr(dash + 1);
        has_pre = true;
        if (pre.empty()) return std::nullopt;
    }

    Version v;
    int32_t* const fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const size_t dot = core.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        const std::optional<int32_t> n = core_number(core.substr(0, dot));
        if (!n) return std::nullopt;
        *fields[i] = *n;
        core = i < 2 ? core.substr(dot + 1) : std::string_view();
    }

    if (has_pre) {
        for (;;) {
            const size_t dot = pre.find('.');
            const std::string_view id = pre.substr(0, dot);
            // Also catches a trailing dot: "rc." leaves an empty rest for the next round.
            if (id.empty()) return std::nullopt;
            for (char c : id) {
                if (!letter(c) && !digit(c) && c != '-') return std::nullopt;
            }
            v.pre.emplace_back(id);
            if (dot == std::string_view::npos) break;
            pre.remove_prefix(dot + 1);
        }
    }
    return v;
}

int compare(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() && b.pre.empty()) return 0;
        return a.pre.empty() ? 1 : -1;  // a release comes after its pre-releases
    }
    const size_t n = std::min(a.pre.size(), b.pre.size());
    for (size_t i = 0; i < n; ++i) {
        if (const int c = compare_identifier(a.pre[i], b.pre[i])) return c;
    }
    // All shared identifiers are equal, so the longer list comes later: "rc" before "rc.1".
    if (a.pre.size() == b.pre.size()) return 0;
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

Version as_running(Version version) {
    if (!version.pre.empty()) {
        const std::string& first = version.pre.front();
        // "test" and "test-3" match, "testing" does not. The whole list goes, so "test.2" is
        // cleared too.
        if (first == "test" || first.rfind("test-", 0) == 0) version.pre.clear();
    }
    return version;
}

bool is_newer(std::string_view candidate, std::string_view running) {
    const std::optional<Version> c = parse_version(candidate);
    const std::optional<Version> r = parse_version(running);
    if (!c || !r) return false;
    // Only the running side is adjusted: running "1.4.0-test" counts as 1.4.0, so candidate
    // "1.4.0" is not newer but "1.4.1" is.
    return compare(*c, as_running(*r)) > 0;
}

std::string version_text(const Version& v) {
    std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    for (size_t i = 0; i < v.pre.size(); ++i) out += (i ? "." : "-") + v.pre[i];
    return out;
}

}  // namespace q9launcher::update

namespace q9launcher::oneclick {

std::optional<update::Version> package_version(std::string_view name) {
    constexpr std::string_view kPrefix = "vantor3-native-";
    // Ten is the length of the shortest suffix, "-win64.zip".
    if (name.substr(0, kPrefix.size()) != kPrefix || name.size() - kPrefix.size() < 10) return std::nullopt;
    std::string_view rest = name.substr(kPrefix.size());

    // Each suffix is tried only when the rest is long enough to hold it.
    struct Suffix {
        std::string_view text;
        size_t min_rest;
    };
    constexpr Suffix kSuffixes[] = {{"-win64.zip", 10}, {"-linux-x86_64.tar.gz", 20}, {"-macos-arm64.dmg", 16}};
    std::optional<std::string_view> version;
    for (const Suffix& s : kSuffixes) {
        // The size checks come first so that the unsigned subtraction cannot wrap.
        if (rest.size() >= s.min_rest && rest.size() >= s.text.size() &&
            rest.substr(rest.size() - s.text.size()) == s.text) {
            version = rest.substr(0, rest.size() - s.text.size());
            break;
        }
    }
    if (!version) return std::nullopt;
    std::string_view v = *version;

    constexpr std::string_view kDirty = "-dirty";
    // Goes before the hash search, because the mark follows the hash: "1.4.0-253c6656-dirty".
    if (v.size() >= kDirty.size() && v.substr(v.size() - kDirty.size()) == kDirty) v.remove_suffix(kDirty.size());

    if (const size_t dash = v.rfind('-'); dash != std::string_view::npos) {
        const std::string_view hash = v.substr(dash + 1);
        const bool hex = !hash.empty() && std::all_of(hash.begin(), hash.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
        // The hash is dropped only if the text before it is a version by itself:
        // "1.4.0-rc.1-253c6656" becomes "1.4.0-rc.1". Uppercase digits do not count as a hash.
        if (hex && update::parse_version(v.substr(0, dash))) v = v.substr(0, dash);
    }

    const std::optional<update::Version> parsed = update::parse_version(v);
    if (!parsed) return std::nullopt;
    return update::as_running(*parsed);
}

}  // namespace q9launcher::oneclick
