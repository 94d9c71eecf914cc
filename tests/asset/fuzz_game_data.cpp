// GAMEDATA.VGD from the disc is outside input: the reader must stay inside
// the bytes, size nothing from a count the file cannot hold, and give ramps
// whose corners come from their own axes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/game_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<q9asset::GameStage> stages;
    std::string error;
    const bool ok = q9asset::read_game_data(q9asset::Bytes(data, size), stages, &error);
    if (ok != error.empty() || stages.size() > 50) __builtin_trap();
    size_t records = 0;
    for (const q9asset::GameStage& s : stages) {
        records += s.pickups.size() * 32 + s.ramps.size() * 80;
        if (s.points.size() > 6) __builtin_trap();
        for (const q9asset::CrashRamp& r : s.ramps) {
            q9asset::ImVertex v[18];
            q9asset::crash_ramp_vertices(r.corners, int(r.type), v);
        }
    }
    // Every record read lies in the file (stages may share their bytes).
    if (records > size * 50) __builtin_trap();
    return 0;
}
