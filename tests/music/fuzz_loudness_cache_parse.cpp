// The loudness cache's reader on arbitrary text: what it keeps is written
// again, and that text reads back to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "music/loudness_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    q9music::LoudnessCache cache;
    cache.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = cache.text();
    q9music::LoudnessCache again;
    if (!again.parse(text) || again.text() != text) std::abort();
    return 0;
}
