/*
 * Feeds raw fuzzer bytes to read_card_image; its result and error are ignored.
 */
#include <cstddef>
#include <cstdint>

#include "save/card_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string err;
    (void)q9native::save::read_card_image(data, size, &err);
    return 0;
}
