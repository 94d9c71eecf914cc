/*
 * Turns a directory of stages held in memory into GameStage records and builds the triangles for
 * their ramps and pickups. read_game_data follows a stage's header offset to its track block, then
 * offsets inside that block to the pickup and ramp tables, checking ranges before it reads. A
 * ramp's corners are worked out while its stage is read; crash_ramp_vertices later needs those
 * corners together with the same type. No state is kept between calls.
 */
#include "asset/game_data.h"

namespace q9asset {

const char* const kCrashPickupTextures[9] = {"pickup_boost",        "pickup_score01",          "pickup_score02",
                                             "pickup_score03",      "pickup_multiplier_skull", "pickup_multiplierx2",
                                             "pickup_multiplierx4", "pickup_gamebreaker",      "pickup_stealer"};

namespace {

constexpr uint64_t kDirectoryBytes = 0x800;
// The header offsets at 0x198 have room for 50 entries: 0x198 + 4 * 50 = 0x260, where the stage
// count itself sits.
constexpr uint32_t kMaxStages = 50;
constexpr uint64_t kHeaderBytes = 2048;
// Covers the fixed fields read from a track block, the last being the four bytes at 0x3FC.
constexpr uint64_t kMinTrackBytes = 1024;
constexpr uint64_t kPickupBytes = 32;
constexpr uint64_t kRampBytes = 80;

bool fail(std::string* error, const std::string& text) {
    if (error) *error = "GAMEDATA.VGD: " + text;
    return false;
}

// a lifts corner 5 and b corner 4 along Y; c is the half width along X, d the half length along Z.
struct Shape {
    float a, b, c, d;
};

Shape ramp_shape(int type) {
    switch (uint32_t(type)) {
        case 0: return {1.2f, 1.2f, 3.0f, 4.0f};
        case 1: return {3.0f, 3.0f, 4.0f, 6.0f};
        case 2: return {1.0f, 3.2f, 2.55f, 7.0f};
        case 3: return {3.2f, 1.0f, 2.55f, 7.0f};
        // Zeros put all six corners on P, so an unknown type gives a ramp with no area.
        default: return {0, 0, 0, 0};
    }
}

// A table of `count` records of `size` bytes at `at` lies inside the file and
// ends at or before `end`.
bool table_fits(Bytes file, uint64_t at, int32_t count, uint64_t size, uint64_t end) {
    // A stored count of 0x80000000 or more arrives here as a negative number.
    if (count < 0) return false;
    const uint64_t bytes = uint64_t(count) * size;
    return at <= file.size && bytes <= file.size - at && at + bytes <= end;
}

}  // namespace

bool read_game_data(Bytes file, std::vector<GameStage>& out, std::string* error) {
    out.clear();
    if (file.size < kDirectoryBytes) return fail(error, "shorter than its 0x800-byte directory");
    const uint32_t n = file.u32(0x260);
    if (n > kMaxStages) return fail(error, "stage count " + std::to_string(n) + " outside 0..50");
    for (uint32_t i = 0; i < n; ++i) {
        const std::string stage = "stage " + std::to_string(i);
        const uint64_t h = file.u32(0x198 + 4 * i);
        if (!file.has(h, kHeaderBytes)) return fail(error, stage + " header outside the file");
        const uint64_t K = file.u32(h + 0x3BC), T = file.u32(h + 0x3C0);
        if (T >= file.size || K < kMinTrackBytes || !file.has(T, K))
            return fail(error, stage + " track data outside the file");
        GameStage g;
        g.index = int32_t(i);
        g.word = file.u64(0x008 + 8 * i);
        for (int p = 0; p < 6; ++p) {
            const uint64_t at = T + 0x30 + 80 * uint64_t(p);
            const std::array<float, 3> point = {file.f32(at), file.f32(at + 4), file.f32(at + 8)};
            // A slot of three zeros is dropped, so an index into points need not be the slot
            // number.
            if (point[0] != 0.0f || point[1] != 0.0f || point[2] != 0.0f) g.points.push_back(point);
        }
        const uint64_t pickups = T + file.u32(T + 0x3E0), ramps = T + file.u32(T + 0x3E4);
        const int32_t np = int32_t(file.u32(T + 0x3F8)), nr = int32_t(file.u32(T + 0x3FC));
        if (!table_fits(file, pickups, np, kPickupBytes, T + K) || !table_fits(file, ramps, nr, kRampBytes, T + K))
            return fail(error, stage + " pickups / ramps outside its track data");
        for (int32_t k = 0; k < np; ++k) {
            const uint64_t at = pickups + kPickupBytes * uint64_t(k);
            g.pickups.push_back({file.f32(at), file.f32(at + 4), file.f32(at + 8), file.u8(at + 16),
                                 int32_t(int8_t(file.u8(at + 17)))});
        }
        for (int32_t k = 0; k < nr; ++k) {
            const uint64_t at = ramps + kRampBytes * uint64_t(k);
            CrashRamp r;
            // Rows are 16 bytes apart; the fourth float of each is skipped.
            for (int row = 0; row < 4; ++row)
                for (int c = 0; c < 3; ++c) r.axes[row][c] = file.f32(at + 0x10 * uint64_t(row) + 4 * uint64_t(c));
            r.type = file.u32(at + 0x40);
            crash_ramp_corners(r.axes, int(r.type), r.corners);
            g.ramps.push_back(r);
        }
        out.push_back(std::move(g));
    }
    return true;
}

void crash_ramp_corners(const float (*axes)[3], int type, float (*corners)[3]) {
    // Type 0 with unit axes and P at the origin puts corner 0 at (-3, 0, 4), corner 2 at (-3, 0,
    // -4) and corner 5 at (3, 1.2, 4).
    const Shape s = ramp_shape(type);
    const float *X = axes[0], *Y = axes[1], *Z = axes[2], *P = axes[3];
    for (int k = 0; k < 3; ++k) {
        const float front = P[k] + s.d * Z[k], back = P[k] - s.d * Z[k];
        corners[0][k] = front - s.c * X[k];
        corners[1][k] = front + s.c * X[k];
        corners[2][k] = back - s.c * X[k];
        corners[3][k] = back + s.c * X[k];
        corners[4][k] = corners[0][k] + s.b * Y[k];
        corners[5][k] = corners[1][k] + s.a * Y[k];
    }
}

void crash_ramp_vertices(const float (*corners)[3], int type, ImVertex* out) {
    struct Use {
        int corner;
        float u, v;
    };
    Use uses[18] = {{5, 1, 0.5f}, {3, 0, 1},    {1, 1, 1}, {4, 0, 0.5f}, {0, 0, 1},    {2, 1, 1},
                    {5, 0, 0.5f}, {0, 1, 1},    {1, 0, 1}, {0, 1, 1},    {4, 1, 0.5f}, {5, 0, 0.5f},
                    {5, 1, 0},    {4, 1, 0.5f}, {3, 0, 0}, {4, 1, 0.5f}, {2, 0, 0.5f}, {3, 0, 0}};
    // The sloping face (corners 4, 5, 3, 2) is not flat when a and b differ, so its diagonal
    // decides its shape. Other types split it from 4 to 3; type 2, where corner 4 is the high one,
    // splits it from 5 to 2, which mirrors type 3.
    if (type == 2) {
        uses[13] = {2, 0, 0.5f};
        uses[15] = {5, 1, 0};
        uses[16] = {4, 1, 0.5f};
        uses[17] = {2, 0, 0.5f};
    }
    for (int i = 0; i < 18; ++i) {
        const float* c = corners[uses[i].corner];
        out[i] = {c[0], c[1], c[2], uses[i].u, uses[i].v};
    }
}

void crash_pickup_vertices(ImVertex* out) {
    // A diamond in the z = 0 plane, cut from its top to its bottom corner.
    static const ImVertex kQuad[6] = {{0, 1, 0, 0, 0}, {-1, 0, 0, 1, 0}, {0, -1, 0, 1, 1},
                                      {0, 1, 0, 0, 0}, {0, -1, 0, 1, 1}, {1, 0, 0, 0, 1}};
    for (int i = 0; i < 6; ++i) out[i] = kQuad[i];
}

}  // namespace q9asset
