// An answer file of any bytes: read into an answer, folded into the update
// cache, and the cache's launcher.ini lines written: every line is a comment
// or one update key, so that no answer can add a line to launcher.ini.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "update/cache.h"
#include "update/https.h"

using namespace q9launcher::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Response r = response_from_file_text(text);
    if (r.ok != r.error.empty()) std::abort();
    if (r.ok && (r.status < 100 || r.status > 599)) std::abort();
    if (!r.ok && r.status != 0) std::abort();

    Cache cache;
    apply(cache, r, 1000);
    if (cache.error.size() > 160) std::abort();
    status_text(cache, state(cache, "1.0.0", false));
    std::ostringstream out;
    write_ini(out, cache);
    std::istringstream lines(out.str());
    std::string line;
    int keys = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '#') continue;
        if (line.rfind("update_", 0) != 0 || line.find('\r') != std::string::npos) std::abort();
        ++keys;
    }
    if (keys != 10) std::abort();
    return 0;
}
