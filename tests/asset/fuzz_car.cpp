// Reads arbitrary bytes as a vehicle file with the texture decoded; the
// first byte chooses the other options.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asset/car.h"
#include "asset/gs_memory.h"
#include "asset/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t o = data[0];
    q9asset::CarOptions options;
    options.lod = o & 7;  // 5..7 lie beyond the five blocks
    options.part_lists = (o >> 3) & 1;
    options.instance_lists = (o >> 4) & 1;
    options.use_matrices = (o >> 5) & 1;
    options.palette = o >> 6;
    options.decode_texture = 1;
    static q9asset::GsMemory gs;
    q9asset::Model model;
    std::string err;
    const bool ok = q9asset::read_car(q9asset::Bytes(data + 1, size - 1), options, gs, model, &err);
    if (ok != err.empty() && ok) __builtin_trap();
    if (model.vertices.size() > q9asset::kCarMaxVertices) __builtin_trap();
    for (uint32_t i : model.indices)
        if (i >= model.vertices.size()) __builtin_trap();
    for (const auto& d : model.draws)
        if (size_t(d.first) + d.count > model.indices.size()) __builtin_trap();
    return 0;
}
