// Reads arbitrary bytes as a route's ENVIRO.DAT, then builds what the
// renderer builds from it: the backdrop toward the sun, the fog model and
// fog amounts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "asset/enviro.h"
#include "asset/gs_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static q9asset::GsMemory gs;
    q9asset::Enviro e;
    std::string err;
    const bool ok = q9asset::read_enviro(q9asset::Bytes(data, size), gs, e, &err);
    if (!ok && err.rfind("ENVIRO.DAT ", 0) != 0) __builtin_trap();
    if (size < q9asset::kEnviroHeaderSize && ok) __builtin_trap();
    const q9asset::Image b = q9asset::build_backdrop(e, e.light_dir_neg, e.value_a);
    if (b.rgba.size() != 64 * 32 * 4) __builtin_trap();
    const q9asset::FogModel f = q9asset::fog_model(e);
    for (float z : {e.set_b[0], e.set_b[1], 1.0f, 100.0f, 1e30f}) {
        const float a = q9asset::fog_amount(f, z);
        if (!(a >= 0 && a <= 255.0f / 128)) __builtin_trap();
    }
    return 0;
}
