// The track reader on routes made by the route builder (tests/common).
#include "asset/track.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/vif.h"
#include "tests/common/raster_builder.h"
#include "tests/common/track_builder.h"

namespace {

using q9asset::Model;
using q9asset::TrackOptions;
using q9test::BuiltTrack;

TrackOptions everything() {
    TrackOptions o;
    o.unit_meshes = o.list_meshes = o.instance_meshes = o.prop_meshes = o.line_meshes = 1;
    return o;
}

const BuiltTrack& sample() {
    static const BuiltTrack t = q9test::build_track(q9test::sample_track());
    return t;
}

bool read(const BuiltTrack& t, const TrackOptions& o, Model& m, std::string* err = nullptr,
          std::vector<q9asset::TrackMaterialInfo>* materials = nullptr) {
    static q9asset::GsMemory gs;
    return q9asset::read_track(t.static_dat, t.streamed, o, gs, m, err, materials);
}

int64_t fact(const Model& m, const std::string& key) {
    const auto it = m.facts.find(key);
    return it == m.facts.end() ? 0 : it->second;
}

std::vector<const q9asset::DrawRange*> named(const Model& m, const std::string& name) {
    std::vector<const q9asset::DrawRange*> out;
    for (const auto& d : m.draws)
        if (d.name == name) out.push_back(&d);
    return out;
}

TEST(TrackReader, ReadsEveryPartOfTheSampleRoute) {
    Model m;
    std::string err;
    std::vector<q9asset::TrackMaterialInfo> materials;
    ASSERT_TRUE(read(sample(), everything(), m, &err, &materials)) << err;

    EXPECT_EQ(m.colour_scale, 3.984375f);
    EXPECT_EQ(fact(m, "materials"), 4);
    EXPECT_EQ(fact(m, "textures"), 5);
    EXPECT_EQ(fact(m, "units"), 2);
    // Unit meshes 3 (unit 0 slots 0 and 2, unit 1 slot 0), the backdrop's
    // one chained record and the water's: the instance repeats add none.
    EXPECT_EQ(fact(m, "meshes"), 5);
    EXPECT_EQ(fact(m, "instance draws"), 4);  // 3 instances and the prop
    EXPECT_EQ(fact(m, "instance placements"), 3);
    EXPECT_EQ(fact(m, "prop placements"), 1);  // listed by both units, added once
    EXPECT_EQ(fact(m, "line batches"), 1);
    EXPECT_EQ(fact(m, "line segments"), 1);
    EXPECT_EQ(fact(m, "vertices"), int64_t(m.vertices.size()));
    EXPECT_EQ(fact(m, "triangles"), int64_t(m.indices.size() / 3));
    EXPECT_EQ(fact(m, "draws"), int64_t(m.draws.size()));

    // Every strip batch by its unpack layout; the water's second chain ends
    // on an unstarted batch that the flush delivers.
    std::map<std::string, int64_t> layouts;
    for (const auto& [k, v] : m.facts)
        if (k.rfind("batch layout ", 0) == 0) layouts[k] = v;
    const std::map<std::string, int64_t> want = {{"batch layout 12/14/14", 1},
                                                 {"batch layout 12/4/14", 3},
                                                 {"batch layout 12/4/14/n", 3},
                                                 {"batch layout 12/5/10", 1}};
    EXPECT_EQ(layouts, want);
    EXPECT_EQ(fact(m, "batches"), 9);
    EXPECT_EQ(fact(m, "batches backdrop"), 4);  // backdrop 2, water 2
    EXPECT_EQ(fact(m, "batches streamed"), 3);  // two grounds and the line
    EXPECT_EQ(fact(m, "batches instance models"), 2);
    EXPECT_EQ(fact(m, "unpack V4-32"), 9);

    // Units: names, centres (the four corners a quarter each), render-table
    // slots (slot 1 empty; the slot count 90 reads only 83 slots).
    ASSERT_EQ(m.track_records.size(), 2u);
    EXPECT_EQ(m.track_records[0], (std::array<float, 3>{20, 1, 20}));
    EXPECT_EQ(m.track_records[1], (std::array<float, 3>{70, 1, 20}));
    EXPECT_EQ(named(m, "unit 0").size(), 2u);
    ASSERT_EQ(named(m, "unit 1").size(), 1u);
    EXPECT_EQ(named(m, "unit 1")[0]->count, 9u);  // vertex 4 of 6 closes no triangle
    EXPECT_EQ(named(m, "backdrop 0").size(), 1u);
    ASSERT_EQ(named(m, "water 0").size(), 1u);
    EXPECT_EQ(named(m, "water 0")[0]->count, 3u * (4 + 1));  // 6 and 3 vertices over two chains

    // The materials as the shading takes them.
    ASSERT_EQ(materials.size(), 4u);
    EXPECT_EQ(materials[0].test, 0x5Du);
    EXPECT_EQ(materials[0].texture, 0);
    EXPECT_EQ(materials[1].texture, 1);
    EXPECT_EQ(materials[2].kind, 3u);
    EXPECT_EQ(materials[3].texture, -1);
    EXPECT_EQ(materials[3].alpha_fix, 0x60);
}

TEST(TrackReader, RepeatedPlacementsShareOneDecode) {
    TrackOptions o;
    o.instance_meshes = 1;
    std::vector<q9asset::TrackMeshReport> reports;
    o.on_mesh = [&](const q9asset::TrackMeshReport& r) { reports.push_back(r); };
    Model m;
    std::string err;
    ASSERT_TRUE(read(sample(), o, m, &err)) << err;
    EXPECT_EQ(fact(m, "instance draws"), 3);
    EXPECT_EQ(fact(m, "meshes"), 0);
    const auto draws = named(m, "unit 0 instance");
    ASSERT_EQ(draws.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i]->first, draws[0]->first);
        EXPECT_EQ(draws[i]->count, draws[0]->count);
        EXPECT_EQ(draws[i]->matrix, i);
        // Fixed alpha: blended, the tint's alpha twice the FIX value.
        EXPECT_EQ(draws[i]->blend, 2);
        EXPECT_EQ(draws[i]->tint, 0xC0FFFFFFu);
    }
    EXPECT_EQ(m.vertices.size(), 4u);
    ASSERT_EQ(m.matrices.size(), 3u);
    EXPECT_EQ(m.matrices[1][12], 2.0f);
    EXPECT_EQ(m.matrices[1][15], 1.0f);
    EXPECT_EQ(m.instance_colours[1], (std::array<float, 4>{0.5f, 1.5f, 2.5f, 0}));
    // Placed vertices leave the bounds alone; the translations widen them.
    EXPECT_EQ(m.bounds_min[0], 1.0f);
    EXPECT_EQ(m.bounds_max[2], 3.0f);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(reports[0].reused);
    EXPECT_TRUE(reports[1].reused);
    EXPECT_TRUE(reports[2].reused);
    EXPECT_EQ(reports[2].unit, 0);
    EXPECT_EQ(reports[2].draw, 2);
    EXPECT_EQ(reports[2].material, 3);
    EXPECT_TRUE(reports[2].from_static);
}

TEST(TrackReader, MaterialsChooseBlendAndAnimation) {
    Model m;
    std::string err;
    ASSERT_TRUE(read(sample(), everything(), m, &err)) << err;

    // The update list's material: its frames and their values from the
    // texture names lava, lava12, lava3, lav, lava300.
    ASSERT_EQ(m.anims.size(), 1u);
    const q9asset::TrackAnim& a = m.anims[0];
    EXPECT_EQ(a.material, 0);
    EXPECT_EQ(a.flags, 0x100);
    EXPECT_EQ(a.frames, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a.values, (std::vector<int32_t>{0, 12, 3, 0, 44}));
    EXPECT_EQ(a.start_value, 7);
    EXPECT_EQ(a.start_direction, 1);
    EXPECT_EQ(a.rate, 0.1f);
    EXPECT_EQ(a.start_interval, 0.5f);

    // Material 0: alpha test 0x5D (on, method 6, reference 5).
    const q9asset::DrawRange& ground = *named(m, "unit 0")[0];
    EXPECT_EQ(ground.blend, 1);
    EXPECT_FLOAT_EQ(ground.param, 11.0f / 255.0f);
    EXPECT_EQ(ground.anim, 0);
    EXPECT_EQ(ground.texture, 0);
    EXPECT_EQ(ground.value, 0x5Du);
    EXPECT_EQ(ground.flags, 0x01000000u);
    EXPECT_EQ(ground.entry, 0xFFFF);
    // Material 1: alpha 0x44 blends; its shade power's bits travel along.
    const q9asset::DrawRange& water = *named(m, "water 0")[0];
    EXPECT_EQ(water.blend, 2);
    EXPECT_EQ(water.flags, 2u);
    EXPECT_EQ(water.extra_f, 0.5f);
    EXPECT_EQ(water.extra_word, 0x40000000u);
    EXPECT_EQ(water.anim, -1);
}

TEST(TrackReader, VerticesFollowTheirUnpackLayout) {
    Model m;
    std::string err;
    ASSERT_TRUE(read(sample(), everything(), m, &err)) << err;
    // Unit 0's ground: V2-32 coordinates, V4-8 colours, normals at 204.
    const q9asset::DrawRange& ground = *named(m, "unit 0")[0];
    const q9asset::Vertex& g3 = m.vertices[m.indices[ground.first + 5]];  // the second triangle's last: vertex 3
    EXPECT_EQ(g3.pos[0], 3.0f);
    EXPECT_EQ(g3.pos[2], 1.0f);
    EXPECT_EQ(g3.u, 0.75f);
    EXPECT_EQ(g3.v, 1.0f);
    EXPECT_EQ(std::vector<uint8_t>(g3.colour, g3.colour + 4), (std::vector<uint8_t>{13, 23, 33, 43}));
    EXPECT_FLOAT_EQ(g3.normal[0], 3.0f / 127.0f);
    EXPECT_FLOAT_EQ(g3.normal[1], 1.0f);
    EXPECT_FLOAT_EQ(g3.normal[2], -3.0f / 127.0f);
    EXPECT_EQ(g3.extra[0], 53);

    // The backdrop's second batch: V2-16 coordinates (1/4096), V3-8
    // colours (alpha 0), no normals: (0, 1, 0).
    const q9asset::DrawRange& backdrop = *named(m, "backdrop 0")[0];
    const q9asset::Vertex& b = m.vertices[m.indices[backdrop.first + 6 + 2]];  // first triangle of batch 2
    EXPECT_EQ(b.pos[0], 12.0f);
    EXPECT_EQ(b.u, 0.5f);
    EXPECT_EQ(b.colour[0], 12);
    EXPECT_EQ(b.colour[3], 0);
    EXPECT_EQ(b.normal[1], 1.0f);
    EXPECT_EQ(b.normal[0], 0.0f);

    // The water's first batch: normals in the coordinate slots, which then
    // give (0, 0).
    const q9asset::DrawRange& water = *named(m, "water 0")[0];
    const q9asset::Vertex& w = m.vertices[m.indices[water.first + 5]];  // vertex 3
    EXPECT_EQ(w.u, 0.0f);
    EXPECT_FLOAT_EQ(w.normal[0], 3.0f / 127.0f);
    EXPECT_FLOAT_EQ(w.normal[2], -3.0f / 127.0f);
    EXPECT_EQ(w.extra[0], 53);
}

TEST(TrackReader, LineMeshesAreQuadsOrSkipped) {
    Model m;
    std::string err;
    ASSERT_TRUE(read(sample(), everything(), m, &err)) << err;
    const q9asset::DrawRange& line = *named(m, "unit 0")[1];
    EXPECT_EQ(line.flags & 0xFFFF, 3u);
    // One segment (the pair 2-3 has its no-draw bit, vertex 4 has no
    // partner): 4 vertices, 2 triangles.
    ASSERT_EQ(line.count, 6u);
    const uint32_t base = m.indices[line.first];
    EXPECT_EQ(std::vector<uint32_t>(m.indices.begin() + line.first, m.indices.begin() + line.first + 6),
              (std::vector<uint32_t>{base, base + 1, base + 2, base + 2, base + 1, base + 3}));
    const q9asset::Vertex* v = &m.vertices[base];
    EXPECT_EQ(v[0].pos[0], 0.0f);
    EXPECT_EQ(v[0].normal[0], 1.0f);  // the other end
    EXPECT_EQ(v[2].pos[0], 1.0f);
    EXPECT_EQ(v[2].normal[0], 0.0f);
    EXPECT_EQ(v[0].u, -1.0f);
    EXPECT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);
    EXPECT_EQ(v[2].colour[3], 41);

    TrackOptions no_lines = everything();
    no_lines.line_meshes = 2;  // bit 0 clear
    ASSERT_TRUE(read(sample(), no_lines, m, &err)) << err;
    EXPECT_EQ(fact(m, "line meshes skipped"), 1);
    EXPECT_EQ(fact(m, "line batches"), 0);
    EXPECT_EQ(named(m, "unit 0").size(), 1u);
}

TEST(TrackReader, UnitRangeAndAnEmptyStreamedFile) {
    struct Case {
        int first, count;
        size_t units;
    };
    for (const Case& c :
         {Case{-5, 2, 2}, Case{0, -1, 2}, Case{1, 5, 1}, Case{0, 1, 1}, Case{2, 1, 0}, Case{7, -1, 0}}) {
        TrackOptions o = everything();
        o.first_unit = c.first;
        o.unit_count = c.count;
        Model m;
        std::string err;
        ASSERT_TRUE(read(sample(), o, m, &err)) << err;
        EXPECT_EQ(m.track_records.size(), c.units) << c.first << " " << c.count;
        EXPECT_EQ(fact(m, "units"), 2);
    }

    // Without STREAMED.DAT: no units, their meshes or instances, but the
    // lists and the props.
    Model m;
    std::string err;
    static q9asset::GsMemory gs;
    ASSERT_TRUE(q9asset::read_track(sample().static_dat, {}, everything(), gs, m, &err)) << err;
    EXPECT_EQ(fact(m, "units"), 2);
    EXPECT_TRUE(m.track_records.empty());
    EXPECT_EQ(named(m, "backdrop 0").size(), 1u);
    EXPECT_EQ(named(m, "water 0").size(), 1u);
    EXPECT_EQ(named(m, "prop").size(), 1u);
    EXPECT_TRUE(named(m, "unit 0").empty());
    ASSERT_EQ(m.props.size(), 1u);
    EXPECT_EQ(m.props[0], (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(m.matrices[0][12], 100.0f);
}

TEST(TrackReader, BadMaterialNumbersAreCounted) {
    BuiltTrack t = sample();
    // The backdrop group's material numbers lie after the group's records.
    Model clean;
    ASSERT_TRUE(read(t, everything(), clean));
    // Find the backdrop's material numbers {0, 0} by the group's offset.
    const size_t list = q9asset::Bytes(t.static_dat).u32(0x24);
    const size_t entry = list;
    const size_t group = entry + int32_t(q9asset::Bytes(t.static_dat).u32(entry + 4));
    const size_t mats = entry + q9asset::Bytes(t.static_dat).u32(group + 0x48);
    q9test::set_u16(t.static_dat, mats, 99);
    Model m;
    std::string err;
    ASSERT_TRUE(read(t, everything(), m, &err)) << err;
    EXPECT_EQ(fact(m, "meshes with a bad material"), 1);
    EXPECT_TRUE(named(m, "backdrop 0").empty());
    EXPECT_EQ(m.draws.size(), clean.draws.size() - 1);
}

// Every failure, from a patched or cut fixture: the exact reason, what was
// added before it kept, the caller's material list untouched.
TEST(TrackReader, FailuresNameTheFault) {
    const BuiltTrack& base = sample();
    Model unit0;
    {
        TrackOptions o = everything();
        o.unit_count = 1;
        o.list_meshes = o.prop_meshes = 0;
        ASSERT_TRUE(read(base, o, unit0));
    }
    const size_t unit1_chain = base.streamed_chains[3];  // unit 1's ground
    struct Case {
        const char* what;
        std::function<void(BuiltTrack&)> patch;
        std::string reason;  // a prefix where the decoder's words follow
        size_t kept_draws;
    };
    const size_t none = 0, after_unit0 = unit0.draws.size();
    const std::vector<Case> cases = {
        {"size off by one", [](BuiltTrack& t) { q9test::set_u32(t.static_dat, 4, uint32_t(t.static_dat.size() + 1)); },
         "not a version 0x27 STATIC.DAT", none},
        {"one byte cut", [](BuiltTrack& t) { t.static_dat.pop_back(); }, "not a version 0x27 STATIC.DAT", none},
        {"version", [](BuiltTrack& t) { q9test::set_u32(t.static_dat, 0, 0x26); }, "not a version 0x27 STATIC.DAT",
         none},
        {"texture", [](BuiltTrack& t) { q9test::set_u32(t.static_dat, q9asset::Bytes(t.static_dat).u32(0x18) + 4, 8); },
         "track texture 1: ", none},
        {"frame",
         [](BuiltTrack& t) {
             const size_t r = t.material_table;
             const size_t list = r + q9asset::Bytes(t.static_dat).u32(r + 0x0C);
             q9test::set_u32(t.static_dat, list + 8, q9asset::Bytes(t.static_dat).u32(list + 8) + 16);
         },
         "material texture is not in the texture table", none},
        {"update list", [](BuiltTrack& t) { q9test::set_u16(t.static_dat, t.update_list, 9); },
         "update list names material 9", none},
        {"unit number", [](BuiltTrack& t) { q9test::set_u32(t.streamed, t.main_blocks[1] + 4, 7); },
         "unit block index mismatch", after_unit0},
        {"cut streamed", [](BuiltTrack& t) { t.streamed.resize(t.lod_blocks[1] + 100); },
         "unit block outside STREAMED.DAT", after_unit0},
        {"own row",
         [](BuiltTrack& t) {
             for (size_t r = 0; r < 17; ++r) t.streamed[t.main_blocks[1] + 0x11A + 169 * r] = 1;
         },
         "unit render table has no own row", after_unit0},
        {"mesh index", [](BuiltTrack& t) { t.streamed[t.main_blocks[1] + 0x11A + 169 * 2 + 3] = 1; },
         "render table mesh index out of range", after_unit0},
        {"mesh record", [](BuiltTrack& t) { q9test::set_u32(t.streamed, t.main_blocks[1] + 0x54, 0x7FFFFF00); },
         "track mesh outside the file", after_unit0},
        {"placement",
         [](BuiltTrack& t) {
             const size_t b = t.lod_blocks[0];
             const q9asset::Bytes s(t.streamed);
             const size_t offsets = b + 0x98 + s.u32(b + 0x9C);
             q9test::set_u32(t.streamed, offsets, uint32_t(t.streamed.size() - (b + 0x98) - 10));
         },
         "instance placement outside the LOD block", 2},  // the ground and the line
        {"tag ID 1",
         [&](BuiltTrack& t) {
             const uint32_t tag = q9asset::Bytes(t.streamed).u32(unit1_chain);
             q9test::set_u32(t.streamed, unit1_chain, (tag & 0x8FFFFFFFu) | 0x10000000u);
         },
         "mesh chain is not a DMA RET packet", after_unit0},
        {"chain past the end", [&](BuiltTrack& t) { q9test::set_u16(t.streamed, unit1_chain, 0xFFFF); },
         "mesh chain outside the file", after_unit0},
        {"bad VIF code", [&](BuiltTrack& t) { q9test::set_u32(t.streamed, unit1_chain + 8, 0x12000000); },
         "mesh VIF: unknown VIF command 12000000 at byte 0", after_unit0},
    };
    for (const Case& c : cases) {
        BuiltTrack t = base;
        c.patch(t);
        Model m;
        std::string err;
        std::vector<q9asset::TrackMaterialInfo> materials(1);
        materials[0].kind = 77;
        EXPECT_FALSE(read(t, everything(), m, &err, &materials)) << c.what;
        EXPECT_EQ(err.substr(0, c.reason.size()), c.reason) << c.what << ": " << err;
        if (c.reason.back() == ' ') {
            EXPECT_GT(err.size(), c.reason.size()) << c.what;
        }
        EXPECT_EQ(m.draws.size(), c.kept_draws) << c.what;
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_EQ(materials[0].kind, 77u) << c.what;
    }
}

// The caps: each, lowered, fails the read with its name.
TEST(TrackReader, CapsNameTheLimitReached) {
    struct Case {
        void (*lower)(q9asset::TrackLimits&);
        const char* reason;
    };
    const Case cases[] = {
        {[](q9asset::TrackLimits& l) { l.vertices = 10; }, "track too large (more than 10 vertices)"},
        {[](q9asset::TrackLimits& l) { l.indices = 20; }, "track too large (more than 20 indices)"},
        {[](q9asset::TrackLimits& l) { l.draws = 3; }, "track too large (more than 3 draws)"},
        {[](q9asset::TrackLimits& l) { l.texture_bytes = 200; },
         "track too large (more than 200 decoded texture bytes)"},
        {[](q9asset::TrackLimits& l) { l.code_bytes = 300; }, "track too large (more than 300 bytes of mesh code)"},
        {[](q9asset::TrackLimits& l) { l.steps = 12; }, "track too large (more than 12 table entries)"},
    };
    for (const Case& c : cases) {
        TrackOptions o = everything();
        c.lower(o.limits);
        Model m;
        std::string err;
        EXPECT_FALSE(read(sample(), o, m, &err));
        EXPECT_EQ(err, c.reason);
        EXPECT_LE(m.vertices.size(), o.limits.vertices);
        EXPECT_LE(m.draws.size(), o.limits.draws);
    }
}

// A small crafted route whose 2,100 units overlap in STREAMED.DAT 16 bytes
// apart, each placing the one instance model 127 times: the read stops at
// the draw cap at once instead of placing 266,700 copies.
TEST(TrackReader, ManyPlacementsHitTheDrawCap) {
    q9test::TrackSpec spec;
    spec.materials.push_back({});
    spec.instance_models = {{{q9test::track_chain({{q9test::track_ribbon(3, 0, 0, 0)}}), {}}, 0}};
    BuiltTrack t = q9test::build_track(spec);
    constexpr size_t kUnits = 2100;
    std::vector<uint8_t>& s = t.static_dat;
    while (s.size() % 16) s.push_back(0);
    const size_t table = s.size();
    s.resize(table + 16 * kUnits, 0);
    for (size_t u = 0; u < kUnits; ++u) {
        q9test::set_u32(s, table + 16 * u, uint32_t(16 * u));
        q9test::set_u32(s, table + 16 * u + 4, uint32_t(16 * u));
    }
    q9test::set_u32(s, 0x58, uint32_t(table));
    q9test::set_u16(s, 0x54, uint16_t(kUnits));
    q9test::set_u32(s, 0x04, uint32_t(s.size()));
    // Line L: {127, L, 8, 8}: unit u's number at 16u + 4; its LOD tables
    // (offsets 8 from byte 0x98) both at line u + 10, whose first word is
    // the count byte 127 and the placement offset 127.
    std::vector<uint8_t> streamed(16 * (kUnits + 600), 0);
    for (size_t line = 0; line < streamed.size() / 16; ++line) {
        q9test::set_u32(streamed, 16 * line, 127);
        q9test::set_u32(streamed, 16 * line + 4, uint32_t(line));
        q9test::set_u32(streamed, 16 * line + 8, 8);
        q9test::set_u32(streamed, 16 * line + 12, 8);
    }
    TrackOptions o;
    o.instance_meshes = 1;
    Model m;
    std::string err;
    static q9asset::GsMemory gs;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(q9asset::read_track(t.static_dat, streamed, o, gs, m, &err));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(err, "track too large (more than 262144 draws)");
    EXPECT_EQ(m.draws.size(), q9asset::kTrackMaxDraws);
    EXPECT_EQ(m.vertices.size(), 3u);
    EXPECT_LT(seconds, 20.0) << "the cap must stop the read early";
}

TEST(TrackReader, LineBatchPairsUp) {
    q9asset::VuMemory vu;
    auto put = [&](uint32_t i, float x, bool no_draw) {
        float p[3] = {x, 2 * x, 3 * x};
        std::memcpy(vu.q[3 * i], p, 12);
        vu.q[3 * i][3] = no_draw ? 0x8000 : 0;
        for (int k = 0; k < 4; ++k) vu.q[3 * i + 2][k] = 0x100u * k + i;
    };
    for (uint32_t i = 0; i < 7; ++i) put(i, float(i), i == 3);
    std::vector<q9asset::Vertex> v;
    std::vector<uint32_t> idx;
    EXPECT_EQ(q9asset::track_line_batch(vu, 1, v, idx), 0u);
    EXPECT_EQ(q9asset::track_line_batch(vu, 7, v, idx), 2u);  // (0,1) and (4,5); (2,3) off; 6 alone
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(idx.size(), 12u);
    EXPECT_EQ(v[4].pos[0], 4.0f);
    EXPECT_EQ(v[6].pos[0], 5.0f);
    EXPECT_EQ(v[6].normal[0], 4.0f);
    EXPECT_EQ(v[6].colour[0], 5);
    EXPECT_EQ(v[6].colour[1], 5);  // the low byte of each word
    EXPECT_EQ(idx[6], 4u);
}

}  // namespace
