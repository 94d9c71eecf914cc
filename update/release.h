// A release of the launcher as the release feed describes it: reading the
// feed's answer, picking this platform's package, reading a checksum list,
// and the text tidying shared by everything the update check shows or stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher::update {

// The code-hosting site under which the project's release pages and downloads
// are served (a build setting), and the two fixed addresses made from it.
std::string_view site_host();
std::string releases_page();    // https://<host>/kelvor/vantor3-native/releases
std::string download_prefix();  // https://<host>/kelvor/vantor3-native/releases/download/

struct Asset {
    std::string name;   // 1 to 200 bytes, no "/" or "\"
    std::string url;    // the download address
    uint64_t size = 0;  // bytes; 0 when the feed gives none
};

struct Release {
    std::string tag;        // at most 60 bytes
    std::string name;       // at most 120 bytes
    std::string url;        // the release's web page
    std::string published;  // at most 40 bytes, the feed's own form
    bool prerelease = false;
    std::vector<std::string> notes;  // up to 3 plain lines
    std::vector<Asset> assets;       // at most 64; never stored in launcher.ini
};

enum class Platform { Windows = 0, Linux = 1, MacOS = 2 };

// The platform this launcher was built for: Linux.
Platform this_platform();

// Control characters, spaces and DEL folded to single spaces, trimmed, then
// cut to at most `max` bytes without splitting a UTF-8 character.
std::string clean_text(std::string_view text, size_t max);

// Whether a text may be used as a release page address: 20 to 400 printable
// ASCII characters (no '"', '<', '>' or '\'), beginning "https://<host>/".
bool page_url_ok(std::string_view text);

// Reads the feed's answer for one release (a JSON release object) into
// `out`. Fails, leaving `out` as it was, with "not JSON (<reason>)", "not a
// release" or "no tag_name in the answer". Every text is tidied and cut to
// its limit; a release page address outside the project's site becomes the
// releases page; assets with a bad name or an address outside the project's
// download prefix are skipped, and only the first 64 are kept.
bool parse_release(std::string_view text, Release& out, std::string* err = nullptr);

// Markdown release notes as at most n plain lines: headings, list marks,
// rules, HTML comments, emphasis marks and back-quotes dropped, links and
// images replaced by their text, each line tidied to 200 bytes.
std::vector<std::string> first_lines(std::string_view text, size_t n);

// The first asset named exactly `name`, or null.
const Asset* find_asset(const Release& release, std::string_view name);

// The one package of the platform ("vantor3-native-...-linux-x86_64.tar.gz"
// and the like); null when there is none or more than one.
const Asset* package_asset(const Release& release, Platform platform);

// The lower-case SHA-256 of `name` in a checksum list written by sha256sum
// (text or binary mode, LF or CRLF lines, either case); empty when the list
// has no line for it or two lines that disagree.
std::string sum_for(std::string_view sums, std::string_view name);

}  // namespace q9launcher::update
