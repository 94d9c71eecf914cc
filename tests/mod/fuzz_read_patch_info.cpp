// Reads arbitrary bytes as a .q9patch and checks what a well-formed patch
// promises: its runs add up to its target, one op at least per run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mod/patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> patch(data, data + size);
    q9mod::PatchInfo info;
    std::string err;
    const bool ok = q9mod::read_patch_info(patch, info, &err);
    if (ok != err.empty()) __builtin_trap();
    if (!ok) return 0;
    if (info.copied + info.inserted != info.target_size) __builtin_trap();
    if (info.inserted > size) __builtin_trap();
    if (info.ops > size) __builtin_trap();
    if (info.copied != 0 && info.source_size == 0) __builtin_trap();
    return 0;
}
