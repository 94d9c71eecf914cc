// The release parser and the notes reader on any bytes: what a release keeps
// always stays within its limits and inside the project's addresses.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/release.h"

using namespace q9launcher::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Release r;
    std::string err;
    // A refusal has to fill err as well: the branch below aborts when parse_release returns false
    // with no reason given.
    if (parse_release(text, r, &err)) {
        if (r.tag.empty() || r.tag.size() > 60 || r.name.empty() || r.name.size() > 120) std::abort();
        if (r.published.size() > 40 || r.notes.size() > 3 || r.assets.size() > 64) std::abort();
        if (r.url != releases_page() && !page_url_ok(r.url)) std::abort();
        for (const std::string& line : r.notes) {
            if (line.empty() || line.size() > 200) std::abort();
        }
        for (const Asset& a : r.assets) {
            if (a.name.empty() || a.name.size() > 200 || a.name.find_first_of("/\\") != std::string::npos) std::abort();
            // rfind with start position 0 can match at the beginning and nowhere else, so this is
            // a prefix test.
            if (a.url.rfind(download_prefix(), 0) != 0) std::abort();
        }
        // The result is dropped; the call just has to return on whatever asset list the parser
        // accepted.
        package_asset(r, this_platform());
    } else if (err.empty()) {
        std::abort();
    }
    // The raw input goes in even when parse_release refused it, so the reader also meets text that
    // is no release.
    for (const std::string& line : first_lines(text, 5)) {
        if (line.empty() || line.size() > 200 || line.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
