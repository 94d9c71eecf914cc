// Converts arbitrary prototype and donor files. The first four bytes
// (little-endian) give the prototype's length; the donor is the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/car.h"
#include "asset/car_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Each byte is widened before its shift, so a high top byte cannot run into the sign bit of an
    // int.
    size_t split = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    data += 4;
    size -= 4;
    // With 10 bytes left and a length of 300, split becomes 10: the prototype takes everything and
    // the donor is empty.
    if (split > size) split = size;
    std::vector<uint8_t> out;
    q9asset::CarConvertInfo info;
    const std::string reason = q9asset::convert_prototype_car(q9asset::Bytes(data, split),
                                                              q9asset::Bytes(data + split, size - split), out, &info);
    // An empty reason means success; a refusal must leave no output behind.
    if (!reason.empty() && !out.empty()) __builtin_trap();
    if (reason.empty()) {
        if (out.size() > q9asset::kCarMemoryBytes || out.size() % 2048 != 0 || info.size != out.size())
            __builtin_trap();
        // The converter's output must itself pass the vehicle file check.
        if (!q9asset::car_file_error(q9asset::Bytes(out)).empty()) __builtin_trap();
    }
    return 0;
}
