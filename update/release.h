// A release of the launcher as the release feed describes it, and the text
// tidying shared by everything the update check shows or stores.
#pragma once

#include <cstdint>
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

// Control characters, spaces and DEL folded to single spaces, trimmed, then
// cut to at most `max` bytes without splitting a UTF-8 character.
std::string clean_text(std::string_view text, size_t max);

// Whether a text may be used as a release page address: 20 to 400 printable
// ASCII characters (no '"', '<', '>' or '\'), beginning "https://<host>/".
bool page_url_ok(std::string_view text);

}  // namespace q9launcher::update
