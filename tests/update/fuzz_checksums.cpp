// The checksum-list reader on any bytes, split into a file name and a list:
// a digest it gives is 64 lower-case hexadecimal digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\n');
    const std::string_view name = cut == std::string_view::npos ? std::string_view() : all.substr(0, cut);
    const std::string_view sums = cut == std::string_view::npos ? all : all.substr(cut + 1);
    const std::string digest = q9launcher::update::sum_for(sums, name);
    if (!digest.empty()) {
        if (digest.size() != 64) std::abort();
        for (char c : digest) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        }
    }
    return 0;
}
