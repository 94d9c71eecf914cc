// The DJ bank header parser on arbitrary bytes: the input is the head of a
// bank; its file size is the input's size or, from the first four bytes'
// choice, a larger one (so the size checks meet both).
#include <cstdint>
#include <string>

#include "imports/dj_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace lang = q9asset::language;
    const size_t n = size < lang::kBankHeadBytes ? size : lang::kBankHeadBytes;
    uint64_t file_size = size;
    if (size >= 8 && (data[size - 1] & 1)) file_size = uint64_t(data[size - 2]) << 24 | size;
    lang::DjBankInfo info;
    std::string err;
    (void)lang::parse_bank_header(data, n, file_size, &info, &err);
    return 0;
}
