// Judges arbitrary bytes as an entry name and checks that a name called safe
// really stays inside its folder: no control byte, no ':', not absolute, no
// "." or ".." part, no empty part but one trailing separator, no part ending
// in '.' or ' ', and the mod library's own path rule agrees.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "asset/zip_reader.h"
#include "mod/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::string why = q9asset::unsafe_entry_name(name);
    if (why != q9asset::unsafe_entry_name(name)) __builtin_trap();
    if (!why.empty()) return 0;

    if (name.empty() || name.front() == '/' || name.front() == '\\') __builtin_trap();
    for (char c : name)
        if (uint8_t(c) < 0x20 || c == 0x7F || c == ':') __builtin_trap();
    std::string copy(name);
    for (char& c : copy)
        if (c == '\\') c = '/';
    if (copy.back() == '/') copy.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t slash = copy.find('/', start);
        const std::string part = copy.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') __builtin_trap();
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!q9mod::safe_relative(name)) __builtin_trap();
    return 0;
}
