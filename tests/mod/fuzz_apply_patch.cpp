// Applies arbitrary bytes as a .q9patch to a fixed 64-byte source. The
// header's source fields are set to that source first, so the fuzzer reaches
// the ops instead of stopping at the source check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mod/patch.h"

namespace {

const std::vector<uint8_t>& source() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(64);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 3);
        return b;
    }();
    return bytes;
}

void put64(std::vector<uint8_t>& out, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> patch(data, data + size);
    if (patch.size() >= 32) {
        put64(patch, 16, source().size());
        put64(patch, 24, q9mod::fnv1a64(source().data(), source().size()));
    }
    std::vector<uint8_t> result;
    std::string err;
    const bool ok = q9mod::apply_patch(source(), patch, result, &err);
    if (ok != err.empty()) __builtin_trap();
    q9mod::PatchInfo info;
    const bool well_formed = q9mod::read_patch_info(patch, info);
    if (ok && !well_formed) __builtin_trap();
    if (!ok) return 0;
    if (result.size() != info.target_size) __builtin_trap();
    if (q9mod::fnv1a64(result.data(), result.size()) != info.target_fnv) __builtin_trap();
    if (result.size() > info.copied + info.inserted) __builtin_trap();
    if (result.size() > q9mod::kPatchTargetFactor * (source().size() + patch.size())) __builtin_trap();
    return 0;
}
