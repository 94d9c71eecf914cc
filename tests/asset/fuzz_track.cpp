// Reads arbitrary bytes as a route: the first byte chooses the options, the
// next four (little-endian) where STATIC.DAT ends and STREAMED.DAT begins.
// Every batch the reader kicks is also read out of VU memory and shaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/track.h"
#include "asset/track_shading.h"
#include "asset/vif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without this guard the reads of data[1] to data[4] could pass the end, and size - 5 would
    // wrap to a huge length.
    if (size < 5) return 0;
    const uint8_t o = data[0];
    // The split is cut to the bytes left after the five-byte head: with 15 bytes in all and a
    // stored 16 it becomes 10, so the first span takes everything and the second is empty.
    const size_t split = std::min<size_t>(
        size - 5, size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16 | size_t(data[4]) << 24);
    const q9asset::Bytes static_dat(data + 5, split), streamed(data + 5 + split, size - 5 - split);

    q9asset::TrackOptions options;
    options.unit_meshes = o & 1;
    options.low_detail = (o >> 1) & 1;
    options.list_meshes = (o >> 2) & 1;
    options.second_backdrop = (o >> 3) & 1;
    options.instance_meshes = (o >> 4) & 1;
    options.prop_meshes = (o >> 5) & 1;
    options.line_meshes = (o >> 6) & 1;
    options.first_unit = (o >> 7) ? 1 : -1;
    // Smaller caps keep each input quick; the paths are the same.
    options.limits.vertices = 1 << 18;
    options.limits.indices = 3 << 18;
    options.limits.draws = 1 << 14;
    options.limits.code_bytes = 1 << 24;
    options.limits.steps = 1 << 20;

    static const float eye[3] = {0, 5, -20}, target[3] = {0, 0, 0}, light[3] = {0.3f, -1, 0.2f};
    const q9asset::ShadeScene scene = q9asset::shade_scene_look_at(eye, target, light);
    std::vector<q9asset::TrackVertexOut> shaded;
    // Counts on across the batches of one input, so they take kinds 0, 1, 2, 3, 0 and so on,
    // whatever material they carry.
    uint32_t kind = 0;
    options.on_kick = [&](const q9asset::VuMemory& vu, uint32_t count, const std::map<uint32_t, int>& unpacks,
                          int32_t material, int32_t) {
        q9asset::TrackMaterialInfo m;
        m.kind = kind++ % 4;
        m.shade_scale = float(material);
        m.shade_power = 2;
        const auto in = q9asset::track_batch_inputs(vu, count, unpacks.count(204) ? 1 : 2);
        q9asset::shade_track_batch(scene, m, in, shaded);
        if (shaded.size() != in.size()) __builtin_trap();
    };

    static q9asset::GsMemory gs;
    q9asset::Model model;
    std::string err;
    std::vector<q9asset::TrackMaterialInfo> materials;
    const bool ok = q9asset::read_track(static_dat, streamed, options, gs, model, &err, &materials);
    if (ok != err.empty()) __builtin_trap();
    // These checks run after a refused read too, so a model left half built must still keep to its
    // caps and hold indices in range.
    if (model.vertices.size() > options.limits.vertices || model.draws.size() > options.limits.draws) __builtin_trap();
    for (uint32_t i : model.indices)
        if (i >= model.vertices.size()) __builtin_trap();
    for (const auto& d : model.draws) {
        // The start is widened before the addition, so a large first plus count cannot wrap to a
        // small sum and pass.
        if (size_t(d.first) + d.count > model.indices.size()) __builtin_trap();
        // Casting the size to a signed type lets a negative index pass; compared as unsigned, -1
        // would become the largest value and trap.
        if (d.texture >= int32_t(model.textures.size())) __builtin_trap();
        if (d.matrix >= int32_t(model.matrices.size())) __builtin_trap();
        if (d.anim >= int32_t(model.anims.size())) __builtin_trap();
    }
    if (model.instance_colours.size() != model.matrices.size()) __builtin_trap();
    return 0;
}
