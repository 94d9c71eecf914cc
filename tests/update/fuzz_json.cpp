// The JSON reader on any bytes: it never crashes, a tree it returns is at
// most 64 levels deep, and every fault names its byte position.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/json.h"

namespace {

int depth_of(const q9launcher::update::Json& v) {
    int deepest = 0;
    for (const auto& item : v.items) deepest = std::max(deepest, depth_of(item) + 1);
    for (const auto& member : v.members) deepest = std::max(deepest, depth_of(member.second) + 1);
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string err;
    const auto v = q9launcher::update::parse_json(text, &err);
    if (v) {
        if (depth_of(*v) > 64 || !err.empty()) std::abort();
    } else if (err.find(" at byte ") == std::string::npos) {
        std::abort();
    }
    return 0;
}
