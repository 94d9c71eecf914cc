// Runs arbitrary bytes through the VIF interpreter as the mesh readers do:
// several packets through one interpreter, then a flush.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asset/vif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    q9asset::VifInterpreter vif;
    uint64_t kicks = 0;
    float sink = 0;
    q9asset::VifInterpreter::KickFn on_kick = [&](const q9asset::VuMemory& vu, uint32_t itop,
                                                  q9asset::VifInterpreter::KickKind, uint32_t) {
        ++kicks;
        if (itop > 0x3FF) __builtin_trap();
        for (const auto& u : vif.unpacked) sink += vu.f(u.first + itop, u.second & 3);
    };
    vif.on_mpg = [&](uint32_t, const uint8_t* code, uint32_t n) {
        if (code < data || code + size_t(n) * 8 > data + size) __builtin_trap();
    };
    vif.on_direct = [&](const uint8_t* d, uint32_t n) {
        if (d < data || d + size_t(n) * 16 > data + size) __builtin_trap();
    };
    std::string err;
    // Two packets over the same state: the first half, then the rest.
    size_t half = size / 2;
    vif.run(data, half, on_kick, &err, 8);
    vif.run(data + half, size - half, on_kick, &err, 0);
    vif.flush(on_kick);
    if (vif.kick_pending || kicks != vif.kicks) __builtin_trap();
    if (vif.unpacked.size() > 1024) __builtin_trap();
    (void)sink;
    return 0;
}
