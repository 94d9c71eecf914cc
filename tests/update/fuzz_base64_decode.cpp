// The lenient base64 reader on any text: at most three bytes for every four
// characters it reads.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "update/sign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> out;
    if (q9launcher::sign::base64_decode(text, out) && out.size() > size * 3 / 4) std::abort();
    return 0;
}
