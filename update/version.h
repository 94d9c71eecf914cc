// Versions of the launcher: release tags, the versions in package names, the
// installed and the running version, all parsed into one record and ordered
// by one comparison (Semantic Versioning precedence); and the user agent of
// every request. Pure functions: no I/O, no state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher::update {

struct Version {
    int32_t major = 0;  // 0 .. 999,999,999
    int32_t minor = 0;
    int32_t patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; empty for a plain release
};

// "q9port-launcher/<version>"; an empty version reads "0.0.0".
std::string user_agent(std::string_view version);

// "1.4.0", "v1.4.0-rc.1", " V1.4.0+253c6656 ": blanks around and one leading
// v or V are allowed, build metadata after "+" is ignored. The core is three
// numbers of 1 to 9 digits without leading zeros; pre-release identifiers are
// non-empty runs of ASCII letters, digits and "-". Anything else: nothing.
std::optional<Version> parse_version(std::string_view text);

// -1, 0 or 1 as `a` comes before, equals or comes after `b`.
int compare(const Version& a, const Version& b);

// A test build ("-test" or "-test-<anything>" first) counts as its release:
// its pre-release list is emptied. Applied to the running and installed side
// of a comparison, never to a release tag.
Version as_running(Version version);

// Whether the candidate (a release tag) is newer than the running version;
// false when either text is no version.
bool is_newer(std::string_view candidate, std::string_view running);

// "1.4.0", or "1.4.0-rc.1" with the pre-release identifiers.
std::string version_text(const Version& version);

}  // namespace q9launcher::update

namespace q9launcher::oneclick {

// The version in a release package's name, "vantor3-native-<version><suffix>"
// with the suffix of a platform ("-win64.zip", "-linux-x86_64.tar.gz",
// "-macos-arm64.dmg"); a "-dirty" ending and a trailing build hash
// ("-253c6656") are dropped. Passed through as_running; nothing when the name
// carries no version.
std::optional<update::Version> package_version(std::string_view name);

}  // namespace q9launcher::oneclick
