// The vehicle file header rule and the car reader.
#include "asset/car.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/model.h"
#include "tests/common/car_builder.h"
#include "tests/common/raster_builder.h"

namespace {

// Builds a zero-filled vehicle header of any size for the rule's table. A LOD offset left at zero
// therefore reads as an absent block, which is how the row without LOD blocks comes about.
std::vector<uint8_t> header(size_t size, uint32_t version, std::vector<std::pair<int, uint32_t>> lods) {
    std::vector<uint8_t> out(size, 0);
    // Stores a 32-bit value least significant byte first. Bytes that would fall past the end are
    // dropped, so a short head can be asked for without writing outside the vector.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            if (at + size_t(i) < out.size()) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, version);
    // The five LOD offsets are 32-bit words from 0x4C on: block 4 lands at 0x4C + 16 = 0x5C.
    for (auto [block, offset] : lods) put(0x4C + 4 * size_t(block), offset);
    return out;
}

// Checks car_file_error on both sides of each limit: 99 and 100 bytes, versions outside and inside
// 0x15 .. 0x17, and a first LOD offset of 0x16EF against 0x16F0.
TEST(CarFileError, HeaderRule) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // The exact text expected; an empty string means that the header is accepted.
        std::string reason;
    };
    // Rows for the old layout append the offset in upper-case hex without leading zeros, then the
    // rest of the sentence, so a change of wording in the reader has to be made here too.
    const std::string old = "a prototype-disc car file (old layout: its first LOD block at 0x";
    const std::vector<Case> cases = {
        {"99 bytes", header(99, 0x17, {{0, 0x16F0}}), "too short for a vehicle file header"},
        {"nothing", {}, "too short for a vehicle file header"},
        {"version 0x17", header(100, 0x17, {{0, 0x16F0}}), ""},
        {"version 0x15", header(100, 0x15, {{0, 0x2000}}), ""},
        {"version 0x16 without LOD blocks", header(100, 0x16, {}), ""},
        {"version 0x10", header(100, 0x10, {{0, 0x16F0}}), "not a vehicle file (version 0x10; 0x15 .. 0x17 are read)"},
        {"version 0x18", header(100, 0x18, {}), "not a vehicle file (version 0x18; 0x15 .. 0x17 are read)"},
        {"version 0xABCDEF01", header(100, 0xABCDEF01u, {}),
         "not a vehicle file (version 0xABCDEF01; 0x15 .. 0x17 are read)"},
        {"first LOD at 0x100", header(100, 0x17, {{0, 0x100}}), old + "100, the game's at 0x16F0): not supported"},
        {"the smallest non-zero offset counts", header(100, 0x17, {{0, 0x16F0}, {2, 0}, {3, 0x16E0}}),
         old + "16E0, the game's at 0x16F0): not supported"},
        {"first LOD at 0x16EF", header(100, 0x15, {{4, 0x16EF}}), old + "16EF, the game's at 0x16F0): not supported"},
        {"first LOD at 0x16F0", header(100, 0x17, {{4, 0x16F0}}), ""},
        // The fifth offset ends at byte 96; a 100-byte head holds all five.
        {"first LOD 1 in the last slot", header(100, 0x17, {{4, 1}}), old + "1, the game's at 0x16F0): not supported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(q9asset::car_file_error(q9asset::Bytes(c.bytes)), c.reason) << c.name;
    }
}

using q9asset::CarOptions;
using q9asset::Model;
using q9test::CarList;
using q9test::CarMeshEntry;
using q9test::CarSpec;
using q9test::CarVertex;

// Packs the batches into one VIF stream inside a single DMA RET packet. With the default flags,
// whether the entry is drawn opaque depends on the opaque count of its list.
CarMeshEntry mesh(const std::vector<std::vector<CarVertex>>& batches, uint32_t flags = 0, uint32_t alpha = 0x80) {
    CarMeshEntry e;
    e.packet = q9test::dma_ret_packet(q9test::car_vif(batches));
    e.flags = flags;
    e.alpha = alpha;
    return e;
}

// A car with one LOD block in slot `slot` holding the given lists.
CarSpec car(std::vector<CarList> lists, int slot = 0) {
    CarSpec s;
    s.lods.push_back({slot, std::move(lists)});
    return s;
}

// The outcome of one read. The model is kept after a failure as well, because VertexCap looks at
// how much was filled in before the reader gave up.
struct Read {
    Model model;
    std::string err;
    bool ok = false;
};

Read read(const std::vector<uint8_t>& bytes, CarOptions o = {}) {
    // A new GS memory for each read, so a texture decoded by one read cannot affect the next one
    // in the same test.
    q9asset::GsMemory gs;
    Read r;
    r.ok = q9asset::read_car(q9asset::Bytes(bytes), o, gs, r.model, &r.err);
    return r;
}

// Gives -1 for a fact that is not there. A stored -1 looks the same, so a test that expects the
// value -1 has to ask m.facts directly, as Failures does.
int64_t fact(const Model& m, const std::string& key) {
    auto it = m.facts.find(key);
    return it == m.facts.end() ? -1 : it->second;
}

TEST(ReadCar, VerticesCarryEveryAttributeOfTheBatch) {
    std::vector<CarVertex> strip = q9test::car_strip(6, 3);
    const auto built = q9test::build_car(car({{0, -1, 127, {mesh({strip})}}}));
    Read r = read(built.bytes);
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(r.model.vertices.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const q9asset::Vertex& v = r.model.vertices[i];
        const CarVertex& w = strip[i];
        EXPECT_EQ(v.pos[0], w.x) << i;
        EXPECT_EQ(v.pos[1], w.y) << i;
        EXPECT_EQ(v.pos[2], w.z) << i;
        // A stored 128 is zero: 192 gives (192 - 128) / 128 = 0.5. Dividing by a power of two is
        // exact in float, so these checks need no tolerance.
        EXPECT_EQ(v.normal[0], (float(w.nx) - 128) / 128) << i;
        EXPECT_EQ(v.normal[1], (float(w.ny) - 128) / 128) << i;
        EXPECT_EQ(v.normal[2], (float(w.nz) - 128) / 128) << i;
        // 4096 stands for 1.0, so a stored 2048 becomes 0.5.
        EXPECT_EQ(v.u, float(w.u) / 4096) << i;
        EXPECT_EQ(v.v, float(w.v) / 4096) << i;
        EXPECT_EQ(v.extra[0], w.deform0) << i;
        EXPECT_EQ(v.extra[1], w.deform1) << i;
        // The AND is 0xFF only if no channel lacks one of those bits, so one check covers all
        // four.
        EXPECT_EQ(v.colour[0] & v.colour[1] & v.colour[2] & v.colour[3], 0xFF);
    }
    // Six strip vertices give four triangles. Every second one has its first two corners swapped
    // to keep the winding: vertices 1, 2, 3 become 2, 1, 3, and 3, 4, 5 become 4, 3, 5.
    EXPECT_EQ(r.model.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
    ASSERT_EQ(r.model.draws.size(), 1u);
    const q9asset::DrawRange& d = r.model.draws[0];
    EXPECT_EQ(d.name, "L0");
    EXPECT_EQ(d.first, 0u);
    // The range counts indices, not triangles: 4 x 3 = 12.
    EXPECT_EQ(d.count, 12u);
    // This car was given no raster. With one, the draw names texture 0 even if nothing is decoded,
    // as TextureDecodedOnlyWhenAsked shows.
    EXPECT_EQ(d.texture, -1);
    EXPECT_EQ(d.blend, 0);
    EXPECT_EQ(d.entry, 0);
    EXPECT_EQ(d.opaque_count, 127);
    EXPECT_EQ(d.param, 0.5f);
    // Holds because the strip's smallest x is at its first vertex and its largest at its last; a
    // change to car_strip could break these two lines without any fault in the reader.
    EXPECT_EQ(r.model.bounds_min[0], strip[0].x);
    EXPECT_EQ(r.model.bounds_max[0], strip[5].x);
    EXPECT_EQ(fact(r.model, "version"), -1) << "a game car's version is no fact";
    EXPECT_EQ(fact(r.model, "lod"), 0);
    EXPECT_EQ(fact(r.model, "list L0"), 1);
    EXPECT_EQ(fact(r.model, "batches"), 1);
    EXPECT_EQ(fact(r.model, "vertices"), 6);
    EXPECT_EQ(fact(r.model, "triangles"), 4);
    EXPECT_EQ(fact(r.model, "unpack V4-32"), 1);
}

// The edge cases of the reader, each a car, its options and what must hold.
TEST(ReadCar, EdgeCases) {
    const auto four = q9test::car_strip(4, 1);
    std::vector<CarVertex> no_draw2 = four;
    no_draw2[2].no_draw = true;
    CarSpec version16 = car({{0, -1, 127, {mesh({four})}}});
    version16.version = 0x16;
    CarSpec lod1 = car({{0, -1, 127, {mesh({four})}}}, 1);
    CarSpec empty_list = car({{0, -1, 127, {mesh({four})}}, {1, 0, 127, {}}});
    // List number 7 is B0. Two entries in the list make the order of placements and entries
    // visible in the draws.
    CarSpec instances4 = car({{7, -1, 127, {mesh({four}), mesh({four})}}});
    instances4.instance_matrix_count = 4;
    // Matrix j moves by 10 j along x and leaves the size alone, so the placement of a vertex can
    // be told from its x.
    for (int j = 0; j < 4; ++j) instances4.instance_matrices.push_back(q9test::car_matrix(1, float(10 * j), 0, 0));
    CarSpec instances1 = instances4;
    // The four matrices stay in the vector; the count is what limits the placements to one.
    instances1.instance_matrix_count = 1;
    CarSpec unstarted = car({{0, -1, 127, {}}});
    // Built by hand because mesh() always has its batches started. The false argument leaves the
    // last batch, of three vertices, without the code that starts it.
    unstarted.lods[0].lists[0].entries.push_back(
        {q9test::dma_ret_packet(q9test::car_vif({four, q9test::car_strip(3, 2)}, false)), {}, 0, 0x80});
    CarSpec skipped = car({{0, -1, 127, {mesh({no_draw2})}}});

    // Both options are needed: instance_lists lets the B lists be read, and use_matrices repeats
    // B0 once per instance matrix.
    CarOptions placed;
    placed.instance_lists = 1;
    placed.use_matrices = 1;
    CarOptions lod3;
    lod3.lod = 3;
    CarOptions all;
    all.part_lists = all.instance_lists = 1;

    struct Case {
        const char* name;
        CarSpec spec;
        CarOptions options;
        // An ASSERT inside this function returns from the function alone, so the loop still goes
        // on to the next case. The ASSERT on r.ok in the loop ends the whole test.
        std::function<void(const Model&)> check;
    };
    const std::vector<Case> cases = {
        {"version 0x16 is a fact", version16, {}, [](const Model& m) { EXPECT_EQ(fact(m, "version"), 22); }},
        {"LOD 3 falls back to 1", lod1, lod3,
         [](const Model& m) {
             // The fact names the block that was read, not the one asked for.
             EXPECT_EQ(fact(m, "lod"), 1);
             EXPECT_EQ(m.draws.size(), 1u);
         }},
        {"an empty list is a fact, not a range", empty_list, all,
         [](const Model& m) {
             // Zero, not -1: the list is present in the file and has no entries, which differs
             // from a list that is absent.
             EXPECT_EQ(fact(m, "list A0"), 0);
             ASSERT_EQ(m.draws.size(), 1u);
             EXPECT_EQ(m.draws[0].name, "L0");
         }},
        {"four instance matrices place B0 four times", instances4, placed,
         [](const Model& m) {
             // 4 placements x 2 entries = 8 ranges, with the entries running fastest. Each
             // placement has 2 x 4 = 8 vertices, so vertex 24 is the first of placement 3.
             ASSERT_EQ(m.draws.size(), 8u);
             const char* names[] = {"B0#0", "B0#0", "B0#1", "B0#1", "B0#2", "B0#2", "B0#3", "B0#3"};
             for (size_t i = 0; i < 8; ++i) {
                 EXPECT_EQ(m.draws[i].name, names[i]) << i;
                 EXPECT_EQ(m.draws[i].entry, i % 2) << i;
             }
             // Placement j moves by 10 j in x.
             EXPECT_EQ(m.vertices[4 * 6].pos[0], 30.0f + m.vertices[0].pos[0]);
             // Counts the entries stored in the file; the four placements do not multiply it.
             EXPECT_EQ(fact(m, "list B0"), 2);
         }},
        {"one instance matrix keeps the list's name", instances1, placed,
         [](const Model& m) {
             ASSERT_EQ(m.draws.size(), 2u);
             // The "#j" suffix appears when there is more than one placement.
             EXPECT_EQ(m.draws[0].name, "B0");
         }},
        {"a batch unpacked but never started is taken at the flush",
         unstarted,
         {},
         [](const Model& m) {
             EXPECT_EQ(m.vertices.size(), 7u);
             EXPECT_EQ(fact(m, "batches"), 2);
             ASSERT_EQ(m.draws.size(), 1u);
             // Four vertices give two triangles and three give one. A strip does not run on into
             // the next batch: seven joined vertices would give 5 x 3 = 15 indices.
             EXPECT_EQ(m.draws[0].count, 6u + 3u);
         }},
        {"vertex 2 with the no-draw bit closes no triangle",
         skipped,
         {},
         [](const Model& m) {
             // Triangle 0, 1, 2 is dropped because vertex 2 would close it. Vertex 3 still closes
             // the next one, which keeps the swapped order of a second triangle, and vertex 2
             // remains usable as a corner.
             EXPECT_EQ(m.indices, (std::vector<uint32_t>{2, 1, 3}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = read(q9test::build_car(c.spec).bytes, c.options);
        ASSERT_TRUE(r.ok) << r.err;
        c.check(r.model);
    }
}

TEST(ReadCar, ListsChosenByTheOptions) {
    const auto three = q9test::car_strip(3, 4);
    CarSpec s;
    std::vector<CarList> lists;
    // The list number fixes the name: 0 is L0, 1 to 6 are A0 to A5, 7 to 9 are B0 to B2, and 10 to
    // 17 are C0 to C7.
    for (int i = 0; i < 18; ++i) lists.push_back({i, -1, 127, {mesh({three})}});
    s.lods.push_back({0, lists});
    const auto bytes = q9test::build_car(s).bytes;
    // Joins the draw names in model order, so a comparison checks both which lists were read and
    // their sequence. One entry per list makes each name appear once.
    auto names = [&](CarOptions o) {
        std::string out;
        Read r = read(bytes, o);
        EXPECT_TRUE(r.ok) << r.err;
        for (const auto& d : r.model.draws) out += d.name + " ";
        // Every present list is a fact, read or not.
        for (const char* n : {"L0", "A5", "B2", "C7"}) EXPECT_EQ(fact(r.model, std::string("list ") + n), 1) << n;
        return out;
    };
    EXPECT_EQ(names({}), "L0 C0 C1 C2 C3 C4 C5 C6 C7 ");
    CarOptions all;
    all.part_lists = all.instance_lists = 1;
    EXPECT_EQ(names(all), "L0 A0 A1 A2 A3 A4 A5 B0 B1 B2 C0 C1 C2 C3 C4 C5 C6 C7 ");
    all.use_matrices = 1;  // B1, B2 and the C lists are left out; B0 has no instance matrix
    EXPECT_EQ(names(all), "L0 A0 A1 A2 A3 A4 A5 ");
}

TEST(ReadCar, PartMatricesPlacePositionsAndTurnNormalsWithoutRenormalising) {
    CarVertex v;
    v.x = 1;
    v.y = 2;
    v.z = 3;
    v.nx = 192;  // 0.5
    v.ny = 128;
    v.nz = 64;                                             // -0.5
    CarSpec s = car({{3, -1, 127, {mesh({{v, v, v}})}}});  // list A2: part matrix 3
    // Matrix numbers count from 1 here: list A2 needs matrix 3, which is element 2 of the array,
    // so a count of 3 is the smallest that includes it.
    s.part_matrix_count = 3;
    // Rows: x -> (0, 2, 0), y -> (-2, 0, 0), z -> (0, 0, 2), moved by (5, 6, 7).
    s.part_matrices[2] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    CarOptions o;
    o.part_lists = o.use_matrices = 1;
    const auto bytes = q9test::build_car(s).bytes;
    Read r = read(bytes, o);
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(r.model.vertices.size(), 3u);
    const q9asset::Vertex& p = r.model.vertices[0];
    // The point is a row vector: x = 2 * -2 + 5 = 1, y = 1 * 2 + 6 = 8, z = 3 * 2 + 7 = 13.
    EXPECT_EQ(p.pos[0], -4 + 5.0f);
    EXPECT_EQ(p.pos[1], 2 + 6.0f);
    EXPECT_EQ(p.pos[2], 6 + 7.0f);
    // The normal (0.5, 0, -0.5) is turned and doubled to (0, 1, -1), without the translation. Its
    // length is about 1.41, which a renormalising reader would bring back to 1.
    EXPECT_EQ(p.normal[0], 0.0f);
    EXPECT_EQ(p.normal[1], 1.0f);
    EXPECT_EQ(p.normal[2], -1.0f);

    // More parts than matrices in the file, or no use_matrices: the identity.
    s.part_matrix_count = 2;
    r = read(q9test::build_car(s).bytes, o);
    ASSERT_TRUE(r.ok) << r.err;
    // The untouched y of 2 tells the identity from the matrix, which would give 8.
    EXPECT_EQ(r.model.vertices[0].pos[1], 2.0f);
    o.use_matrices = 0;
    // Reads the first file again, built while the count was still 3, so here the option alone
    // keeps the matrix out.
    r = read(bytes, o);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.model.vertices[0].pos[1], 2.0f);
}

// Positions as the matrix formula gives them bit for bit, with or without a
// matrix: a -0 coordinate comes out +0, an infinite one turns the other
// coordinates' products into NaN, and NaN positions move no bound.
TEST(ReadCar, SpecialCoordinatesFollowTheMatrixFormula) {
    const float inf = INFINITY, nan = NAN;
    const float coords[][3] = {{-0.0f, 1, -0.0f}, {1, inf, 2}, {-inf, 0, 3}, {nan, 4, 5}, {6, -0.0f, -nan}, {7, 8, 9}};
    std::vector<CarVertex> strip;
    for (const auto& c : coords) {
        CarVertex v;
        v.x = c[0];
        v.y = c[1];
        v.z = c[2];
        strip.push_back(v);
    }
    CarSpec s = car({{0, -1, 127, {mesh({strip})}}, {1, -1, 127, {mesh({strip})}}});  // L0 and A0
    s.part_matrix_count = 1;
    // Doubles x, keeps y, multiplies z by -0 and moves x by 1, so signed zeros come from the
    // matrix as well as from the coordinates.
    s.part_matrices[0] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.0f, 0, 1, 0, 0, 1};
    CarOptions o;
    o.part_lists = o.use_matrices = 1;
    Read r = read(q9test::build_car(s).bytes, o);
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(r.model.vertices.size(), 2 * strip.size());
    // L0 is checked through the full formula too, since a plain copy would differ: with y
    // infinite, x = 1 * 1 + inf * 0 is NaN, and a -0 becomes +0 once +0 is added.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < r.model.vertices.size(); ++i) {
        // The first half of the vertices comes from L0, the second from A0 with its part matrix.
        const float* m = i < strip.size() ? identity : s.part_matrices[0].data();
        const float* c = coords[i % strip.size()];
        for (int k = 0; k < 3; ++k) {
            // Worked out at run time, as the reader does (a NaN folded when
            // compiled may carry another sign).
            volatile float x = c[0], y = c[1], z = c[2];
            // The terms are added in the reader's order. Regrouping them can change the rounding,
            // and the comparison allows no difference.
            const float want = x * m[k] + y * m[4 + k] + z * m[8 + k] + m[12 + k];
            // Compared as bits because float equality would reject equal NaNs and accept -0 for
            // +0.
            uint32_t got_bits, want_bits;
            std::memcpy(&got_bits, &r.model.vertices[i].pos[k], 4);
            std::memcpy(&want_bits, &want, 4);
            EXPECT_EQ(got_bits, want_bits) << "vertex " << i << " coordinate " << k;
        }
    }
    EXPECT_EQ(r.model.bounds_min[0], -inf);
    // From the last vertex of L0, where z is 9. In A0 the same z is multiplied by -0 and ends as
    // 0.
    EXPECT_EQ(r.model.bounds_max[2], 9.0f);
}

TEST(ReadCar, Translucency) {
    const auto three = q9test::car_strip(3, 5);
    struct Case {
        const char* name;
        // The list's count byte, read as signed. Entries from this index on are translucent, so 0
        // makes the first entry translucent, while a negative count leaves all of them opaque.
        uint8_t opaque;
        uint32_t flags;
        uint32_t alpha;
        int entry;  // which of the list's three entries is looked at
        uint8_t blend;
        // White, with the doubled low byte of alpha on top: 0x30 gives 0x60, 0x7F gives 0xFE, and
        // 0xC0 would give 0x180 and is held at 0xFF. An opaque entry keeps 0xFF whatever its
        // alpha.
        uint32_t tint;
    };
    const Case cases[] = {
        {"opaque", 3, 0, 0x40, 0, 0, 0xFFFFFFFF},
        {"flag 0x100", 3, 0x100, 0x40, 1, 2, 0x80FFFFFF},
        {"flag 0x200", 3, 0x200, 0x30, 2, 2, 0x60FFFFFF},
        {"beyond the opaque count", 1, 0, 0x30, 1, 2, 0x60FFFFFF},
        {"alpha doubled up to 255", 1, 0, 0xC0, 2, 2, 0xFFFFFFFF},
        {"alpha from the low byte only", 0, 0, 0x1234507F, 0, 2, 0xFEFFFFFF},
        {"a count byte of 0x80 makes all opaque", 0x80, 0, 0x40, 2, 0, 0xFFFFFFFF},
        {"a count byte of 0xFF too", 0xFF, 0, 0x40, 1, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarList list{0, -1, c.opaque, {}};
        // The flags go to the examined entry alone, while all three share the alpha, so the index
        // decides the rows without flags.
        for (int j = 0; j < 3; ++j) list.entries.push_back(mesh({three}, j == c.entry ? c.flags : 0, c.alpha));
        Read r = read(q9test::build_car(car({list})).bytes);
        ASSERT_TRUE(r.ok) << r.err;
        ASSERT_EQ(r.model.draws.size(), 3u);
        const q9asset::DrawRange& d = r.model.draws[size_t(c.entry)];
        EXPECT_EQ(d.blend, c.blend);
        EXPECT_EQ(d.tint, c.tint);
        EXPECT_EQ(d.flags, c.flags);
        // The whole alpha word is kept as stored, including the upper bytes that the tint ignores.
        EXPECT_EQ(d.value, c.alpha);
        // The byte is sign-extended before it is stored in 16 bits: 0x80 becomes 0xFF80, and 3
        // stays 3.
        EXPECT_EQ(d.opaque_count, uint16_t(int16_t(int8_t(c.opaque))));
    }
}

TEST(ReadCar, TextureDecodedOnlyWhenAsked) {
    CarSpec s = car({{0, -1, 127, {mesh({q9test::car_strip(3, 6)})}}});
    // Four 32-bit texels with alpha in the top byte; the last one, with 0x10, is the one below
    // 0x80 that alpha_below_128 reports.
    s.raster =
        q9test::build_raster(q9test::texture(q9asset::kPsmCt32, 2, 2, {0x80112233, 0x80445566, 0x807788AA, 0x10BBCCDD}))
            .bytes;
    const auto built = q9test::build_car(s);
    CarOptions o;
    Read r = read(built.bytes, o);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_TRUE(r.model.textures.empty());
    EXPECT_EQ(r.model.draws[0].texture, 0) << "the caller supplies texture 0 itself";
    EXPECT_EQ(fact(r.model, "palettes"), -1);

    o.decode_texture = 1;
    r = read(built.bytes, o);
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(r.model.textures.size(), 1u);
    ASSERT_EQ(r.model.textures[0].levels.size(), 1u);
    EXPECT_EQ(r.model.textures[0].levels[0].width, 2);
    EXPECT_EQ(r.model.textures[0].alpha_below_128, 1);
    EXPECT_EQ(fact(r.model, "palettes"), 1);

    // A raster header that begins 150 bytes before the end.
    std::vector<uint8_t> cut = built.bytes;
    // The word at 0x60, straight after the five LOD offsets, holds the place of the raster.
    q9test::set_u32(cut, 0x60, uint32_t(cut.size() - 150));
    r = read(cut, o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "car texture outside the file");
    // Without decoding, the same bad offset does no harm: the read succeeds.
    o.decode_texture = 0;
    r = read(cut, o);
    EXPECT_TRUE(r.ok) << r.err;

    std::vector<uint8_t> bad = built.bytes;
    bad[built.raster + 0x10] ^= 0xFF;  // spoil the header
    o.decode_texture = 1;
    r = read(bad, o);
    EXPECT_FALSE(r.ok);
    // Finding the prefix at position 0 is a starts-with test; the rest of the text is left open.
    EXPECT_EQ(r.err.rfind("car texture: ", 0), 0u) << r.err;
}

TEST(ReadCar, Failures) {
    const auto three = q9test::car_strip(3, 7);
    const auto good = q9test::build_car(car({{0, -1, 127, {mesh({three})}}}));
    const size_t lod = good.lod[0];
    // The low 16 bits of the block's first word give the place of list 0, counted from the start
    // of the block.
    const size_t list = lod + good.bytes[lod] + 256 * size_t(good.bytes[lod + 1]);
    const size_t entry = list + 16;
    const size_t packet = good.packets[0];
    struct Case {
        const char* name;
        // Changes a fresh copy of the good file. The offsets worked out above stay valid because
        // each copy has the same layout when it arrives.
        std::function<void(std::vector<uint8_t>&)> spoil;
        std::string reason;
    };
    // The spoiled values sit close to the limits: the moved list start leaves 7 bytes, the moved
    // entry 15. The packet's count of (size - packet) / 16 quadwords is the smallest that
    // overruns, since the 16-byte tag comes on top of it.
    const std::vector<Case> cases = {
        {"a short header", [](std::vector<uint8_t>& b) { b.resize(99); }, "too short for a vehicle file header"},
        {"version 0x14", [](std::vector<uint8_t>& b) { q9test::set_u32(b, 0, 0x14); },
         "not a vehicle file (version 0x14; 0x15 .. 0x17 are read)"},
        {"the old layout", [](std::vector<uint8_t>& b) { q9test::set_u32(b, 0x50, 0x16E0); },
         "a prototype-disc car file (old layout: its first LOD block at 0x16E0, the game's at 0x16F0): not supported"},
        {"no LOD block", [](std::vector<uint8_t>& b) { q9test::set_u32(b, 0x4C, 0); }, "no LOD block"},
        {"a list past the end", [&](std::vector<uint8_t>& b) { q9test::set_u32(b, lod, uint32_t(b.size() - lod - 7)); },
         "car list outside the file"},
        {"an entry past the end",
         [&](std::vector<uint8_t>& b) { q9test::set_u32(b, list + 4, uint32_t(b.size() - list - 15)); },
         "car list entry outside the file"},
        {"not a RET tag", [&](std::vector<uint8_t>& b) { b[packet + 3] = 0x70; }, "car mesh is not a DMA RET packet"},
        {"other tag bits", [&](std::vector<uint8_t>& b) { b[packet + 2] = 0x01; }, "car mesh is not a DMA RET packet"},
        {"a packet past the end",
         [&](std::vector<uint8_t>& b) { q9test::set_u32(b, packet, 0x60000000u | uint32_t((b.size() - packet) / 16)); },
         "car mesh outside the file"},
        {"a second packet that is none", [&](std::vector<uint8_t>& b) { q9test::set_u32(b, entry + 4, 4); },
         "car mesh is not a DMA RET packet"},
        {"bad VIF code",
         [&](std::vector<uint8_t>& b) {
             // An UNPACK of 200 quadwords in a packet that holds far fewer.
             q9test::set_u32(b, packet + 12, 0x6CC80000);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good.bytes;
        c.spoil(bytes);
        Read r = read(bytes);
        EXPECT_FALSE(r.ok);
        // An empty reason means that the beginning of the message alone is compared.
        if (c.reason.empty())
            EXPECT_EQ(r.err.rfind("car mesh VIF: ", 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, c.reason);
    }
    // A negative lod reads nothing; an entry count below 0 takes no entry.
    CarOptions negative;
    negative.lod = -1;
    EXPECT_EQ(read(good.bytes, negative).err, "no LOD block");
    std::vector<uint8_t> minus = good.bytes;
    // The first byte of a list is its signed entry count, so 0xFF is -1.
    minus[list] = 0xFF;
    Read r = read(minus);
    ASSERT_TRUE(r.ok) << r.err;
    // Uses at() because fact() would also give -1 if the list were missing; at() throws in that
    // case.
    EXPECT_EQ(r.model.facts.at("list L0"), -1);
    EXPECT_TRUE(r.model.draws.empty());
}

// Kicking the same full batch again and again must not grow a model without
// end: the read stops at 1,048,576 vertices.
TEST(ReadCar, VertexCap) {
    // Makes a car whose single mesh starts a batch of 1023 vertices `full` times and then a batch
    // of one vertex `single` times. The file stays small, since a repeated start costs four bytes.
    auto kicks = [](size_t full, size_t single) {
        std::vector<uint8_t> vif = q9test::car_vif({q9test::car_strip(1023, 1)});  // kicks once
        // Appends n MSCAL codes, each of which starts the batch already unpacked once more.
        auto mscal = [&vif](size_t n) {
            for (size_t i = 0; i < n; ++i) vif.insert(vif.end(), {0, 0, 0, 0x14});
        };
        mscal(full - 1);
        // Besides leaving out the small batch, this keeps single - 1 from wrapping round to a huge
        // count when single is 0.
        if (single > 0) {
            const auto one = q9test::car_vif({q9test::car_strip(1, 2)});
            vif.insert(vif.end(), one.begin() + 4, one.end());  // without its STCYCL
            mscal(single - 1);
        }
        CarMeshEntry e;
        e.packet = q9test::dma_ret_packet(vif);
        return q9test::build_car(car({{0, -1, 127, {e}}})).bytes;
    };
    const size_t cap = 1048576;
    Read r = read(kicks(1025, 1));  // 1025 x 1023 + 1 = the cap
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.model.vertices.size(), cap);
    // One more start of the one-vertex batch would make 1,048,577 vertices, one over the cap.
    r = read(kicks(1025, 2));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "car model too large (more than 1048576 vertices)");
    // The refused batch must not be added before the check; how many vertices remain after the
    // failure is otherwise left open.
    EXPECT_LE(r.model.vertices.size(), cap);
}

}  // namespace
