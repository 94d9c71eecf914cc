// Builds a route's water table from arbitrary region and streamed bytes (the
// first two bytes give the region's length) over a scene of water ranges,
// and appends each unit's draws in every mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const q9view::Scene scene = [] {
        q9view::Scene s;
        for (const char* name : {"water 0", "water+30 0", "water 1", "water+30 -1", "road", "water+30 2"}) {
            q9asset::DrawRange r;
            r.name = name;
            s.model.draws.push_back(r);
            s.draws.emplace_back();
        }
        s.model.track_records = {{0, 0, 0}, {5, 1, 5}};
        return s;
    }();
    if (size < 2) return 0;
    const size_t n = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const q9asset::Bytes region(data + 2, n), streamed(data + 2 + n, size - 2 - n);
    q9view::WaterTable w;
    w.build(scene, region, streamed);
    std::vector<q9gfx::DrawItem> out;
    for (int unit = -1; unit <= int(w.units.size()) && unit < 64; ++unit)
        for (int mode = 0; mode < 4; ++mode) w.append(scene, unit, out, mode);
    if (out.size() > 64 * 4 * scene.draws.size() + 8 * scene.draws.size()) __builtin_trap();
    const float p[3] = {1, 2, 3};
    if (q9view::WaterTable::nearest_unit(scene.model, p) != 0) __builtin_trap();
    return 0;
}
