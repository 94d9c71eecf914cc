// The run log's tail over any bytes, checked against a plain reading of the
// same bytes as lines (split at "\n", one "\r" before it cut, the last 8
// kept). A window that starts inside the file may only drop its first,
// partial line.
//
// Input: one byte (bits 0..4 the line count, bit 7 "the bytes start inside
// the file"), then the log's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_logs.h"

namespace {

std::string reference(std::string_view bytes, size_t count) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        lines.push_back(bytes.substr(0, nl));
        if (nl == std::string_view::npos) break;
        bytes.remove_prefix(nl + 1);
    }
    std::string out;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line);
        out += '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t count = data[0] & 0x1F;
    const bool cut = (data[0] & 0x80) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string got = q9launcher::tail_lines(bytes, count, cut);
    if (!cut) {
        if (got != reference(bytes, count)) std::abort();
        return 0;
    }
    // Inside the file: the whole reading, or the one without the first
    // piece when another line follows it.
    const size_t first = bytes.find('\n');
    const bool dropped = first != std::string_view::npos && first + 1 < bytes.size();
    if (got != reference(dropped ? bytes.substr(first + 1) : bytes, count)) std::abort();
    return 0;
}
