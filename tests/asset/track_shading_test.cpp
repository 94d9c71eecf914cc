// The track shading: the camera, the programs and VU constants, batches read
// out of the VU memory the track reader's kicks leave, shading, line helpers.
#include "asset/track_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/vif.h"
#include "asset/vu_float.h"
#include "tests/common/track_builder.h"

namespace {

using q9asset::ShadeScene;
using q9asset::TrackMaterialInfo;
using q9asset::TrackVertexIn;
using q9asset::TrackVertexOut;

// The scenes here put the eye at the origin looking along +x, so a vertex's x is its depth, z runs
// along the right vector and y is up. The light points straight down.
const float kEye[3] = {0, 0, 0};
const float kAhead[3] = {10, 0, 0};
const float kLight[3] = {0, -1, 0};

TrackMaterialInfo material(uint32_t kind, uint16_t flags = 0, int32_t texture = -1) {
    TrackMaterialInfo m;
    m.kind = kind;
    m.flags = flags;
    m.texture = texture;
    return m;
}

// One kick as the track reader hands it over.
struct Kick {
    // Owns a copy of the VU memory taken during the callback, so it stays readable after the
    // reader has moved on. The unique_ptr makes a Kick move-only, and growing the vector moves the
    // pointer, not the memory.
    std::unique_ptr<q9asset::VuMemory> vu;
    uint32_t count = 0;
    std::map<uint32_t, int> unpacks;
    int32_t material = -1;
};

// Builds the track, runs the reader over it and returns the kicks in callback order. A failed read
// is reported with EXPECT, because ASSERT cannot be used in a function that returns a value; kicks
// gathered before the failure still come back, so callers check what they got before indexing.
std::vector<Kick> kicks_of(const q9test::TrackSpec& spec) {
    const q9test::BuiltTrack t = q9test::build_track(spec);
    std::vector<Kick> kicks;
    q9asset::TrackOptions o;
    // All five mesh switches are on so that the batches reach on_kick whichever part of the track
    // they belong to.
    o.unit_meshes = o.list_meshes = o.instance_meshes = o.prop_meshes = o.line_meshes = 1;
    // The callback captures kicks by reference, so it may run only while this function is active;
    // read_track below is the call that uses it.
    o.on_kick = [&](const q9asset::VuMemory& vu, uint32_t n, const std::map<uint32_t, int>& unpacks, int32_t mat,
                    int32_t) {
        kicks.push_back({std::make_unique<q9asset::VuMemory>(vu), n, unpacks, mat});
    };
    q9asset::GsMemory gs;
    q9asset::Model m;
    std::string err;
    EXPECT_TRUE(q9asset::read_track(t.static_dat, t.streamed, o, gs, m, &err)) << err;
    return kicks;
}

TEST(TrackShading, LookAtAlongX) {
    const ShadeScene s = q9asset::shade_scene_look_at(kEye, kAhead, kLight);
    // f is the depth column, R the right vector, U from the y column.
    EXPECT_EQ(s.view[2], 1.0f);
    EXPECT_EQ(s.view[5], 0.0f);
    EXPECT_EQ(s.view[8], 0.0f);
    EXPECT_EQ(s.right[0], 0.0f);
    EXPECT_EQ(s.right[1], 0.0f);
    EXPECT_EQ(s.right[2], 1.0f);
    // c is the tangent of half the horizontal view angle; times 448 / 640 it becomes the vertical
    // one. With c about 0.577, o is about 0.808.
    const float c = std::tan(q9asset::bits_float(0x3F060AA6)), o = 2.0f * (c * 448.0f / 640.0f);
    const float f[3] = {1, 0, 0};
    // The y column stores 0.5 f - U / o, so the loop solves it for U and expects (0, 1, 0). Here
    // view[1] is 0.5 and view[4] about -1.237. The tolerance covers the rounding of that
    // inversion.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((0.5f * f[k] - s.view[3 * k + 1]) * o, k == 1 ? 1.0f : 0.0f, 1e-6) << k;
    // Compared as bits so that an error in the last place shows. The VuConstants test expects the
    // same word in the third screen row.
    EXPECT_EQ(q9asset::float_bits(s.screen[2][1]), 0x3B49A634u);
    EXPECT_EQ(s.light[1], -1.0f);
}

// A backdrop batch at three known directions, read by the track reader and
// taken out of the VU memory of its kick.
TEST(TrackShading, ProjectsTheReadersBatches) {
    const float c = std::tan(q9asset::bits_float(0x3F060AA6));
    q9test::TrackSpec spec;
    spec.materials.push_back({});
    std::vector<q9test::TrackVertex> v(3);
    // The three vertices share depth 100, which makes the expected q 1 / 100 and lets the offsets
    // below be plain multiples of 100.
    v[0].x = v[1].x = v[2].x = 100;
    v[1].z = 100.0f * std::tan(0.52359878f);  // 30 degrees along R
    v[2].y = 100.0f * c * 448.0f / 640.0f;    // the top edge
    v[1].u = 0.5f;
    v[2].v = -0.25f;
    v[1].nx = 64;
    v[1].extra = 9;
    q9test::TrackGroup g;
    g.meshes = {{q9test::track_chain({{v, q9test::kV2_16, q9test::kV4_8, true}}), {}}};
    g.materials = {0};
    spec.lists[0] = {{g}};
    const std::vector<Kick> kicks = kicks_of(spec);
    ASSERT_EQ(kicks.size(), 1u);
    ASSERT_EQ(kicks[0].count, 3u);
    // The map is keyed by VU address and holds the unpack format used there; at() throws on a
    // missing key instead of passing silently.
    EXPECT_EQ(kicks[0].unpacks.at(204), q9test::kV4_8);

    const auto in = q9asset::track_batch_inputs(*kicks[0].vu, kicks[0].count, 1);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[1].uv[0], 0.5f);
    EXPECT_EQ(in[2].uv[1], -0.25f);
    EXPECT_EQ(in[1].normal[0], 64);
    EXPECT_EQ(in[1].extra, 9);
    EXPECT_EQ(in[1].colour[3], 0);  // type 1 reads no alpha

    const ShadeScene s = q9asset::shade_scene_look_at(kEye, kAhead, kLight);
    std::vector<TrackVertexOut> out;
    q9asset::shade_track_batch(s, material(0), in, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0].x, 2048.0f, 1.0f / 16);
    EXPECT_NEAR(out[0].y, 2048.0f, 1.0f / 16);
    // 30 degrees to the right is half the 640 width: 2048 + 320 = 2368. The top edge is half of
    // 448 above the centre: 2048 - 224 = 1824. The tolerance of 1/16 is one step of the GS's
    // window coordinates.
    EXPECT_NEAR(out[1].x, 2368.0f, 1.0f / 16);
    EXPECT_NEAR(out[2].y, 1824.0f, 1.0f / 16);
    EXPECT_FLOAT_EQ(out[0].q, 0.01f);
    // Kind 0 computes no fog and marks that with -1, which cannot be mistaken for a fog value of 0
    // to 255.
    EXPECT_EQ(out[0].fog, -1);
    EXPECT_EQ(out[1].s, 0.5f);
}

TEST(TrackShading, BatchInputsTakeNormalsFromEitherPlace) {
    // The sample route's water keeps its normals in the texture-coordinate
    // slots (type 2); its first kick is material 1's.
    const std::vector<Kick> kicks = kicks_of(q9test::sample_track());
    const Kick* water = nullptr;
    // There is no break, so the null test is what keeps the first match. The pointer stays valid
    // because kicks is const and never grows.
    for (const Kick& k : kicks)
        if (k.material == 1 && !water) water = &k;
    ASSERT_NE(water, nullptr);
    const auto in = q9asset::track_batch_inputs(*water->vu, water->count, 2);
    ASSERT_EQ(in.size(), 6u);
    EXPECT_EQ(in[3].normal[0], 3);
    EXPECT_EQ(in[3].normal[1], 127);
    EXPECT_EQ(in[3].normal[2], -3);
    EXPECT_EQ(in[3].extra, 53);
    EXPECT_EQ(in[3].colour[0], 13);
    EXPECT_EQ(in[3].colour[3], 0);
    // The same memory read as type 0: the normals stay zero and the fourth colour byte is taken as
    // alpha, the reverse of type 2 above.
    const auto plain = q9asset::track_batch_inputs(*water->vu, water->count, 0);
    EXPECT_EQ(plain[3].normal[0], 0);
    EXPECT_EQ(plain[3].colour[3], 43);
    EXPECT_TRUE(q9asset::track_batch_inputs(*water->vu, 0, 1).empty());
}

TEST(TrackShading, ProgramsByKind) {
    struct Case {
        uint32_t kind;
        uint32_t plain, no_cull;
    };
    // Kind 6 and the out-of-range kind -1 fall back to kind 0's programs. Flag 0x20 selects
    // another program for kinds 0, 1 and 2 only; kinds 3, 4, 5 and 7 keep theirs, and 4 and 5
    // share one.
    for (const Case& c :
         {Case{0, 0x46F0D0, 0x4745C0}, Case{6, 0x46F0D0, 0x4745C0}, Case{uint32_t(-1), 0x46F0D0, 0x4745C0},
          Case{1, 0x470650, 0x472EB0}, Case{2, 0x481DD0, 0x4803F0}, Case{3, 0x476130, 0x476130},
          Case{4, 0x471FA0, 0x471FA0}, Case{5, 0x471FA0, 0x471FA0}, Case{7, 0x47E300, 0x47E300}}) {
        EXPECT_EQ(q9asset::track_program(material(c.kind)), c.plain) << c.kind;
        EXPECT_EQ(q9asset::track_program(material(c.kind, 0x20)), c.no_cull) << c.kind;
    }
}

TEST(TrackShading, VuConstants) {
    ShadeScene s = q9asset::shade_scene_look_at(kEye, kAhead, kLight);
    s.u_scroll_on = 1;
    s.u_scroll = 0.25f;
    s.no_specular = 1;
    struct Case {
        TrackMaterialInfo m;
        uint32_t tag;
    };
    TrackMaterialInfo shiny = material(1, 0, 0);
    shiny.shade_scale = 0.75f;
    shiny.shade_power = 3.0f;
    // The tag depends on the kind: 3 has its own, 1 and 2 share one, and 0 has a third.
    for (const Case& c : {Case{material(3), 0x3074C000}, Case{shiny, 0x302E4000}, Case{material(2), 0x302E4000},
                          Case{material(0), 0x30264000}}) {
        q9asset::VuMemory vu;
        // The fill pattern makes untouched words recognisable; the check on quadwords 1004 and
        // 1010 to 1012 relies on it to prove they are not written.
        for (auto& q : vu.q)
            for (uint32_t& w : q) w = 0xABABABAB;
        q9asset::track_vu_constants(s, c.m, 0x1234, vu);
        EXPECT_EQ(vu.q[1006][1], c.tag) << c.m.kind;
        EXPECT_EQ(vu.q[1006][2], 0x412u);
        for (uint32_t q : {1004u, 1010u, 1011u, 1012u})
            for (int k = 0; k < 4; ++k) EXPECT_EQ(vu.q[q][k], 0xABABABABu) << q;
        EXPECT_EQ(vu.q[1005][0], 1u);
        EXPECT_EQ(vu.f(1005, 1), 0.25f);
        EXPECT_EQ(vu.q[1013][0], 0x1234u);
        EXPECT_EQ(vu.q[1013][2], 1u);
        EXPECT_EQ(vu.q[1013][3], 1u);
        // Quadwords 1007 to 1009 must carry what shade_vectors returns for the same scene and
        // material, so the two functions have to change together.
        const q9asset::ShadeVectors v = q9asset::shade_vectors(s, c.m);
        EXPECT_EQ(vu.f(1007, 3), v.power);
        EXPECT_EQ(vu.f(1008, 1), v.eye_raised[1]);
        EXPECT_EQ(vu.f(1008, 3), v.scale);
        EXPECT_EQ(vu.f(1009, 0), v.side[0]);
        EXPECT_EQ(int32_t(vu.q[1009][2]), v.flag);
        // The view matrix is four rows of three, while a quadword has four words. The depth in z
        // is repeated in w, ready for the perspective divide.
        for (uint32_t row = 0; row < 4; ++row) {
            EXPECT_EQ(vu.f(1014 + row, 2), s.view[3 * row + 2]);
            EXPECT_EQ(vu.q[1014 + row][3], vu.q[1014 + row][2]);
        }
        // Raw float words, so the comparison is exact. The first row begins with 640 and 448, the
        // second with 2048 and 2048, the screen centre that the projection test expects.
        const uint32_t screen[6][4] = {
            {0x44200000, 0x43E00000, 0x4A800000, 0xBE911111}, {0x45000000, 0x45000000, 0, 0x447A0000},
            {0x43A28000, 0x3B49A634, 0xBF800000, 0x447A0000}, {0x43650000, 0x3B8F177A, 0x3F8020C5, 0x3F000000},
            {0x44D7FDFF, 0x3A17B58E, 0xBF800000, 0x447A0000}, {0x44E3FDFF, 0x3A0FB967, 0x3F8020C5, 0x3F000000}};
        for (uint32_t row = 0; row < 6; ++row)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(vu.q[1018 + row][k], screen[row][k]) << row << " " << k;
    }
}

TEST(TrackShading, ShadeVectorsByKind) {
    const ShadeScene s = q9asset::shade_scene_look_at(kEye, kAhead, kLight);
    TrackMaterialInfo env = material(2);
    env.shade_scale = 0.5f;
    env.shade_power = 2.0f;
    const auto e = q9asset::shade_vectors(s, env);
    EXPECT_EQ(e.power, 2.0f);
    EXPECT_EQ(e.scale, 0.5f);
    EXPECT_EQ(e.eye_raised[1], 0.0f);
    EXPECT_EQ(e.side[1], 1.0f);
    EXPECT_EQ(e.flag, 1);
    EXPECT_EQ(e.light_neg[1], 1.0f);
    // For kind 2 the flag follows the shade scale: 0.5 sets it, 0 clears it.
    env.shade_scale = 0;
    EXPECT_EQ(q9asset::shade_vectors(s, env).flag, 0);
    const auto one = q9asset::shade_vectors(s, material(1));
    EXPECT_EQ(one.side[0], 4.0f);
    // The eye is at height 0, so 10 is purely the amount kind 1 raises it; kind 2 above leaves it
    // at 0.
    EXPECT_EQ(one.eye_raised[1], 10.0f);
    const auto other = q9asset::shade_vectors(s, material(0));
    EXPECT_EQ(other.power, 10.0f);
    EXPECT_EQ(other.scale, 1.0f);
    EXPECT_EQ(other.side[0], 0.0f);
}

TEST(TrackShading, SpecularByte) {
    // With power 0 the approximation is exactly 2 x scale; times the
    // vertex's multiplier 100.
    const ShadeScene s = q9asset::shade_scene_look_at(kEye, kAhead, kLight);
    TrackVertexIn v;
    v.pos[0] = 50;
    v.normal[1] = 127;
    v.extra = 100;
    struct Case {
        float scale;
        int8_t extra;
        uint8_t no_specular;
        uint8_t alpha;
    };
    // In the first row 2 x 1.5 x 100 = 300, and 300 - 256 = 44. In the second the product is far
    // beyond the integer range, so it saturates and the low byte is 255. The last row gives 0, not
    // 4: switching specular off also bypasses the lower limit.
    for (const Case& c : {Case{1.5f, 100, 0, 44},    // 300: the GS keeps the low byte
                          Case{2e10f, 100, 0, 255},  // past 2147483520
                          Case{1.5f, 0, 0, 4},       // the lower limit of kind 1
                          Case{1.5f, 100, 1, 0}}) {  // specular off
        ShadeScene sc = s;
        sc.no_specular = c.no_specular;
        TrackMaterialInfo m = material(1);
        m.shade_scale = c.scale;
        m.shade_power = 0;
        // Three equal vertices form no real triangle, which is harmless here because only the
        // colour is checked, not the draw flag.
        std::vector<TrackVertexIn> in(3, v);
        for (auto& x : in) x.extra = c.extra;
        std::vector<TrackVertexOut> out;
        q9asset::shade_track_batch(sc, m, in, out);
        EXPECT_EQ(out[2].colour[3], c.alpha) << c.scale << " " << int(c.extra);
    }
    const int8_t n4[4] = {0, 127, 0, 100};
    const float pos[3] = {50, 0, 0};
    // Called directly, the function returns the full 300; the cut to a byte happens later, in the
    // batch shading.
    EXPECT_EQ(q9asset::track_specular(pos, n4, kEye, kLight, 1.5f, 0), 300.0f);
}

TEST(TrackShading, DrawFlagsRejectBackFacesByParity) {
    const ShadeScene s = q9asset::shade_scene_look_at(kEye, kAhead, kLight);
    auto strip = [](std::vector<std::array<float, 3>> points, int no_draw_at = -1) {
        std::vector<TrackVertexIn> in(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            for (int k = 0; k < 3; ++k) in[i].pos[k] = points[i][k];
            // The default of -1 matches no index, so no vertex is suppressed unless a caller names
            // one.
            in[i].no_draw = int(i) == no_draw_at;
        }
        return in;
    };
    auto draws = [&](const TrackMaterialInfo& m, const std::vector<TrackVertexIn>& in) {
        std::vector<TrackVertexOut> out;
        q9asset::shade_track_batch(s, m, in, out);
        std::vector<int> d;
        for (const auto& o : out) d.push_back(o.draw);
        return d;
    };
    // (10,0,0), (10,1,0), (10,0,1), (10,1,1) faces away; swapped pairwise it faces the camera.
    const auto away = strip({{10, 0, 0}, {10, 1, 0}, {10, 0, 1}, {10, 1, 1}});
    // Vertex i completes the triangle of i - 2, i - 1 and i, so the first two never draw. The
    // winding flips at each step of a strip: here the raw cross products point along -x, then +x.
    // Without the parity correction one of two triangles in the same plane would be culled.
    const auto toward = strip({{10, 1, 0}, {10, 0, 0}, {10, 1, 1}, {10, 0, 1}});
    EXPECT_EQ(draws(material(0), away), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(draws(material(0), toward), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(draws(material(0, 0x20), away), (std::vector<int>{0, 0, 1, 1}));  // no culling
    EXPECT_EQ(draws(material(3), away), (std::vector<int>{0, 0, 1, 1}));        // lines are not culled
    // Suppressing vertex 3 drops only the triangle it completes; the one ending at vertex 2 still
    // draws.
    EXPECT_EQ(draws(material(0), strip({{10, 1, 0}, {10, 0, 0}, {10, 1, 1}, {10, 0, 1}}, 3)),
              (std::vector<int>{0, 0, 1, 0}));
    EXPECT_TRUE(draws(material(0), {}).empty());
}

TEST(TrackShading, FogScrollAndEnvironmentMap) {
    ShadeScene s = q9asset::shade_scene_look_at(kEye, kAhead, kLight);
    std::vector<TrackVertexIn> in(3);
    // One depth inside the fog range, one where the factor just reaches 255 (-900 x -0.28333333),
    // and one past 1000, where the negative result is held at 0.
    const float depth[3] = {500, 100, 2000};
    for (int i = 0; i < 3; ++i) {
        in[i].pos[0] = depth[i];
        in[i].uv[0] = 0.125f;
        in[i].normal[1] = 127;
    }
    std::vector<TrackVertexOut> out;
    q9asset::shade_track_batch(s, material(3), in, out);
    EXPECT_EQ(out[0].fog, 141);  // (500 - 1000) x -0.28333333
    EXPECT_EQ(out[1].fog, 255);
    EXPECT_EQ(out[2].fog, 0);

    s.u_scroll_on = 1;
    s.u_scroll = 0.5f;
    // The vector still holds the kind 3 results, so the fog of -1 below also shows that a call
    // overwrites old output. The scroll is added to u: 0.125 + 0.5 = 0.625.
    q9asset::shade_track_batch(s, material(0), in, out);
    EXPECT_EQ(out[0].s, 0.625f);
    EXPECT_EQ(out[0].fog, -1);

    // Kind 2 without a shade scale: the plain environment map, alpha 0, the
    // coordinates on a 1/4096 grid.
    TrackMaterialInfo env = material(2);
    // A non-zero input alpha, so the 0 expected below cannot simply be the vertex's own value
    // passed through.
    for (auto& v : in) v.colour[3] = 99;
    q9asset::shade_track_batch(s, env, in, out);
    for (const auto& o : out) {
        EXPECT_EQ(o.colour[3], 0);
        // Multiplying by a power of two is exact in floats, so rounding cannot hide a coordinate
        // that is off the grid.
        EXPECT_EQ(o.s * 4096.0f, std::trunc(o.s * 4096.0f));
        EXPECT_EQ(o.t * 4096.0f, std::trunc(o.t * 4096.0f));
    }
}

TEST(TrackShading, LineHelpers) {
    // The width grows with the argument, 896 / 448 = 2, but is held at 1 or more: 100 / 448 would
    // give only about 0.22.
    EXPECT_EQ(q9asset::track_line_width(100), 1.0f);
    EXPECT_EQ(q9asset::track_line_width(896), 2.0f);
    EXPECT_EQ(q9asset::track_line_coverage(0, 1), 1.0f);
    EXPECT_EQ(q9asset::track_line_coverage(0.25f, 0), 0.25f);
    EXPECT_EQ(q9asset::track_line_coverage(-0.75f, 0), 0.0f);
    // Between limits 10 and 0 the result is (10 - value) / (10 - 0), so 5 gives 0.5 and 15 is held
    // at 0. Equal limits would divide by zero; they and reversed limits give 1 instead.
    EXPECT_EQ(q9asset::track_line_fog(5, 10, 10), 1.0f);
    EXPECT_EQ(q9asset::track_line_fog(5, 10, 20), 1.0f);
    EXPECT_EQ(q9asset::track_line_fog(5, 10, 0), 0.5f);
    EXPECT_EQ(q9asset::track_line_fog(15, 10, 0), 0.0f);

    // The width starts at -1 to prove that a refused line still writes it, along with a defined
    // point.
    float out[4], width = -1;
    // Both w values are below 0.001, so no part of the line is left to draw.
    const float behind[4] = {1, 1, 1, 0.0005f}, behind2[4] = {2, 2, 2, -1};
    EXPECT_FALSE(q9asset::track_line_expand(behind, behind2, 2, 0, 640, 448, 0, out, &width));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(width, 0.0f);

    const float p[4] = {0, 0, 0.5f, 1}, q[4] = {1, 0, 0.5f, 1};
    ASSERT_TRUE(q9asset::track_line_expand(p, q, 2, 0, 640, 448, 1, out, &width));
    EXPECT_EQ(width, 3.0f);  // 2 x (1 x 0.5 + 1)
    EXPECT_EQ(out[0], 0.0f);
    // The line is horizontal, so the offset is purely vertical. Clip space spans 2 over 448 lines,
    // which makes 3 pixels 2 / 448 x 3; at w = 1 no further scaling applies.
    EXPECT_FLOAT_EQ(out[1], 2.0f / 448 * 3);
    EXPECT_EQ(out[2], 0.5f);
    ASSERT_TRUE(q9asset::track_line_expand(p, q, 2, 1, 640, 448, 1, out, nullptr));  // the other side
    EXPECT_FLOAT_EQ(out[1], -2.0f / 448 * 3);

    // An end behind the camera moves toward the other to w = 0.001.
    const float back[4] = {-1, 0, 0, -1};
    // From w = -1 to w = 1 the limit lies (0.001 + 1) / 2 = 0.5005 of the way along. Without this
    // move the divide by w would mirror the point.
    ASSERT_TRUE(q9asset::track_line_expand(back, q, 2, 0, 640, 448, 0, out, &width));
    EXPECT_NEAR(out[3], 0.001f, 1e-7);
    // Ends at one screen point: the direction falls back to (1, 0).
    ASSERT_TRUE(q9asset::track_line_expand(p, p, 2, 0, 640, 448, 0, out, nullptr));
    // Normalising a zero-length direction would divide by zero. With the fallback the offset is
    // vertical again, and the width is 2 x (0 x 0.5 + 1) = 2.
    EXPECT_FLOAT_EQ(out[1], 2.0f / 448 * 2);
}

}  // namespace
