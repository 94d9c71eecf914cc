/*
 * Reads the parts of a vehicle file that need no GPU, and the shared car textures. read_car_parts
 * expects the scene's draw ranges to be in the model already and adds part records, counts, frames
 * and wheel size to it. Block offsets, counts, frames and wheel size are checked against the
 * file's size first, so a short file gives defaults instead of failing.
 */
#include "gfx/car_model.h"

#include <algorithm>
#include <memory>

#include "asset/enviro.h"
#include "asset/gs_memory.h"

namespace q9view {

// Only the first two characters count. The digit must be there even for L, which ignores its
// value: L3 gives 0, B2 gives 9, C8 gives -1.
int car_part_number(const std::string& g) {
    if (g.size() < 2 || g[1] < '0' || g[1] > '9') return -1;
    const int d = g[1] - '0';
    switch (g[0]) {
        case 'L': return 0;
        case 'A': return d + 1;
        case 'B': return d + 7;
        case 'C': return d <= 7 ? d + 10 : -1;
        default: return -1;
    }
}

// With blocks 0 and 2 present, a preference of 1 finds 2 going up; a preference of 3 finds nothing
// there and falls back to 2.
int car_lod_block(q9asset::Bytes file, int preferred) {
    const auto present = [&](int k) { return file.size >= 80 + 4 * size_t(k) && file.u32(76 + 4 * size_t(k)) != 0; };
    const int p = std::clamp(preferred, 0, 4);
    if (preferred <= 3)
        for (int k = p; k <= 3; ++k)
            if (present(k)) return k;
    // Block 0 is the last resort and is itself tested in the return.
    int answer = 0;
    for (int k = 4; k >= 1; --k)
        if (present(k)) {
            answer = k;
            break;
        }
    return present(answer) ? answer : -1;
}

int decode_car_globals(q9asset::Bytes txd, q9asset::DecodedRaster (&rasters)[5], std::string* err) {
    for (int i = 0; i < 4; ++i) {
        // A fresh GS memory for each, as the game loads them one by one.
        auto gs = std::make_unique<q9asset::GsMemory>();
        if (!q9asset::find_txd_raster(txd, kCarGlobalNames[i], *gs, rasters[i + 1])) {
            if (err) *err = std::string("GLOBAL.TXD has no ") + kCarGlobalNames[i];
            // The index equals the number found so far; later rasters are not touched.
            return i;
        }
    }
    return 4;
}

namespace {

// The frame at `at`: of each of the four rows of a 4 x 4 float matrix, the
// first three floats. Left as it is when the 64 bytes are not all there.
void read_frame(q9asset::Bytes file, size_t at, RowMat& out) {
    // The caller resets frames first, so a frame cut off by the file's end stays the identity.
    if (!file.has(at, 64)) return;
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 3; ++c) out.m[r][c] = file.f32(at + 16 * r + 4 * c);
}

}  // namespace

void read_car_parts(q9asset::Bytes file, CarModel& model) {
    const auto& ranges = model.scene.model.draws;
    model.parts.clear();
    model.parts.reserve(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        const q9asset::DrawRange& r = ranges[i];
        CarPart p;
        p.number = car_part_number(r.name);
        // Narrowing to int16_t brings back the sign: 0xFFFF becomes -1.
        p.first16 = int16_t(r.entry);
        p.second16 = int16_t(r.opaque_count);
        p.flags = r.flags;
        p.word = r.value;
        model.parts.push_back(p);
        // Range i belongs to the draw i places after the model's first draw in the scene.
        const size_t at = size_t(model.scene.draw_offset) + i;
        if (at < model.scene.draws.size()) {
            model.scene.draws[at].kind = 3;
            model.scene.draws[at].blend = 0;
        }
    }
    // Capped at 8, the size of the frame arrays filled below.
    model.part_count = file.size > 12 ? std::min<int>(file.u8(12), 8) : 0;
    model.wheel_count = file.size > 13 ? std::min<int>(file.u8(13), 8) : 0;
    // All eight are reset, so a reused model keeps no old frames.
    for (int i = 0; i < 8; ++i) {
        model.part_frames[i] = RowMat();
        model.wheel_frames[i] = RowMat();
    }
    for (int i = 0; i < model.part_count; ++i) read_frame(file, 3328 + 64 * size_t(i), model.part_frames[i]);
    for (int i = 0; i < model.wheel_count; ++i) read_frame(file, 2944 + 64 * size_t(i), model.wheel_frames[i]);
    model.wheel_size = file.size > 27 ? file.f32(24) : 0.0f;
}

}  // namespace q9view
