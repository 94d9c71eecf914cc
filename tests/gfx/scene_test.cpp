// Scene building on a device that records what it is asked to make: draws
// of car and game-mesh scenes, texture reuse, the failures; texture
// animation on the game's clock; the water table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/scene.h"
#include "gfx/scene_gpu.h"
#include "scene_support.h"
#include "tests/common/raster_builder.h"

namespace {

using q9asset::DrawRange;
using q9asset::Model;
using q9view::Scene;

// Four bytes per pixel, all 200: a 4 x 2 level holds 32 bytes, the size the first scene test
// expects to find afterwards.
q9asset::Image level(int w, int h) {
    q9asset::Image i;
    i.width = w;
    i.height = h;
    i.rgba.assign(size_t(w) * size_t(h) * 4, 200);
    return i;
}

// Four vertices on a square, ranges over its two triangles, two textures.
Model square_model() {
    // The vertices are (0,0,0), (1,0,1), (0,1,2) and (1,1,3). Since z equals the vertex number, a
    // draw's box shows which vertices went into it: the first triangle reaches z = 2, the second z
    // = 3.
    Model m;
    for (int i = 0; i < 4; ++i) {
        q9asset::Vertex v;
        v.pos[0] = float(i % 2);
        v.pos[1] = float(i / 2);
        v.pos[2] = float(i);
        m.vertices.push_back(v);
    }
    m.indices = {0, 1, 2, 2, 1, 3};
    for (const char* name : {"road", "sign"}) {
        Model::Texture t;
        t.name = name;
        t.levels = {level(4, 2), level(2, 1)};
        m.textures.push_back(t);
    }
    DrawRange a;
    a.first = 0, a.count = 3, a.texture = 1, a.blend = 1, a.tint = 0x80FF4020, a.name = "a";
    DrawRange b;
    // Texture 7 lies outside the list of two, so this draw exercises the missing texture case. Its
    // blend 2 and top tint byte 0x40 are what the game-mesh test reads back as alpha.
    b.first = 3, b.count = 3, b.texture = 7, b.blend = 2, b.tint = 0x40000000, b.name = "b";
    m.draws = {a, b};
    return m;
}

TEST(BuildScene, ACarSceneKeepsItsRangesAsTheyAre) {
    q9test::RecordingDevice d;
    Scene s;
    std::string err;
    ASSERT_TRUE(q9view::build_scene(d, square_model(), false, s, &err)) << err;
    EXPECT_EQ(s.summary, "4 vertices, 2 triangles, 2 draws, 2 textures");
    EXPECT_EQ(d.vertex_counts, std::vector<size_t>{4});
    EXPECT_EQ(d.index_counts, std::vector<size_t>{6});
    EXPECT_EQ(s.texture_ids, (std::vector<int>{0, 1}));
    ASSERT_EQ(s.draws.size(), 2u);
    const q9gfx::DrawItem& a = s.draws[0];
    // Both ids come from the device's single buffer counter, so these values also fix the order:
    // vertices first, then indices.
    EXPECT_EQ(a.vertex_buffer, 0);
    EXPECT_EQ(a.index_buffer, 1);
    EXPECT_EQ(a.index_count, 3u);
    EXPECT_EQ(a.texture, 1);
    EXPECT_EQ(a.blend, 1);  // a car scene keeps blend 1
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.shading, 1);
    // Tint is packed with red in the low byte: 0x80FF4020 gives red 0x20 and alpha 0x80.
    EXPECT_FLOAT_EQ(a.tint[0], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(a.tint[3], 0x80 / 255.0f);
    EXPECT_EQ(a.bounds_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(a.bounds_max, (std::array<float, 3>{1, 1, 2}));
    EXPECT_EQ(s.draws[1].texture, -1);  // texture 7 is not there
    EXPECT_EQ(s.draws[1].first_index, 3u);
    EXPECT_EQ(s.draws[1].bounds_max, (std::array<float, 3>{1, 1, 3}));
    // The compressed copies go, the pictures stay.
    EXPECT_EQ(s.model.textures[0].levels[0].rgba.size(), 32u);
}

// With the fourth argument true, the same model goes through other rules than the car scene: blend
// 1 turns into 0, and shading, tint and instance colour are set differently.
TEST(BuildScene, GameMeshesFollowTheGamesColourRules) {
    Model m = square_model();
    // The translation sits in elements 12 to 14, so 5 and 7 must turn up in model[12] and
    // model[14] of the draw that names matrix 0.
    m.matrices.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    m.instance_colours.push_back({0.5f, 1.0f, 0.1f, 0});
    DrawRange& a = m.draws[0];
    a.flags = 0x40000 | 2;  // shade type 2, alpha reference 255
    a.extra_f = 0.75f;
    const float power = 12.5f;
    // extra_word carries a float's bit pattern, so it is filled by copying bytes; assigning 12.5
    // would convert the number instead.
    std::memcpy(&a.extra_word, &power, 4);
    a.value = 0x123;
    a.matrix = 0;
    DrawRange& b = m.draws[1];
    b.flags = 1u << 21 | 1;  // no culling
    q9test::RecordingDevice d;
    Scene s;
    ASSERT_TRUE(q9view::build_scene(d, std::move(m), true, s));
    const q9gfx::DrawItem& x = s.draws[0];
    EXPECT_EQ(x.kind, 1);
    EXPECT_EQ(x.blend, 0);  // blend 1 becomes 0
    EXPECT_EQ(x.shading, 0);
    EXPECT_EQ(x.shade_type, 2);
    EXPECT_EQ(x.spec_scale, 0.75f);
    EXPECT_EQ(x.spec_power, 12.5f);
    EXPECT_EQ(x.gs_test, float(0x123));
    EXPECT_EQ(x.textured, 1);
    // This draw ends with blend 0, alpha -1 and a white tint, although its range had the tint
    // 0x80FF4020. The second draw keeps blend 2 and does take its alpha from the tint.
    EXPECT_EQ(x.alpha, -1);
    EXPECT_EQ(x.tint, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(x.cull, 1);
    EXPECT_EQ(x.model[12], 5);
    EXPECT_EQ(x.model[14], 7);
    // Instance colours are cut down to steps of 1/128: 0.5 * 128.5 = 64.25 becomes 64, 1.0 becomes
    // 128, and 0.1 * 128.5 = 12.85 becomes 12, which is 0.09375.
    EXPECT_EQ(x.inst[0], std::floor(0.5f * 128.5f) / 128);  // 64 / 128
    EXPECT_EQ(x.inst[1], std::floor(128.5f) / 128);
    EXPECT_EQ(x.inst[2], std::floor(0.1f * 128.5f) / 128);
    // The fourth value is the alpha reference and not the colour's own fourth component, which is
    // 0 here. A draw without an instance colour has -1 in this place.
    EXPECT_EQ(x.inst[3], 255);
    const q9gfx::DrawItem& y = s.draws[1];
    EXPECT_EQ(y.blend, 2);
    EXPECT_FLOAT_EQ(y.alpha, 0x40 / 255.0f);
    EXPECT_EQ(y.textured, 1);
    EXPECT_EQ(y.cull, 0);
    EXPECT_EQ(y.inst[3], -1);  // no instance colour
    EXPECT_EQ(y.model, q9gfx::kIdentity);
}

TEST(BuildScene, RangesWhoseIndicesNameNoVertexHaveNoBox) {
    Model m = square_model();
    // The index list grows from 6 to 9 entries, and the new ones point far past the four vertices.
    m.indices.push_back(99);
    m.indices.push_back(100);
    m.indices.push_back(101);
    m.draws[1].first = 6;     // all three name no vertex
    m.draws[0].count = 3000;  // clipped to the index list
    q9test::RecordingDevice d;
    Scene s;
    ASSERT_TRUE(q9view::build_scene(d, std::move(m), true, s));
    // A default DrawItem supplies the expected box, so the test follows whatever the "no box"
    // values are.
    const q9gfx::DrawItem none;
    EXPECT_EQ(s.draws[1].bounds_min, none.bounds_min);
    EXPECT_EQ(s.draws[1].bounds_max, none.bounds_max);
    // The range asks for 3000 indices but 9 exist. The six good ones cover both triangles, hence z
    // = 3, and the three bad ones add nothing to the box.
    EXPECT_EQ(s.draws[0].bounds_max, (std::array<float, 3>{1, 1, 3}));
}

TEST(BuildScene, TexturesOfTheSameNamesAndSizesAreReused) {
    q9test::RecordingDevice d;
    Scene first, again, other;
    ASSERT_TRUE(q9view::build_scene(d, square_model(), true, first));
    // Taking the stats also clears them, so each later count covers just the build before it.
    EXPECT_EQ(d.take_upload_stats().uploads, 2u);
    ASSERT_TRUE(q9view::build_scene(d, square_model(), true, again, nullptr, &first));
    EXPECT_EQ(d.take_upload_stats().uploads, 0u);
    EXPECT_EQ(again.texture_ids, first.texture_ids);
    // In place over itself too.
    ASSERT_TRUE(q9view::build_scene(d, square_model(), true, again, nullptr, &again));
    EXPECT_EQ(d.take_upload_stats().uploads, 0u);
    EXPECT_EQ(again.texture_ids, first.texture_ids);
    // One size differs: everything is uploaded again.
    Model m = square_model();
    // The names stay the same and one base level goes from 4 x 2 to 8 x 2. That is enough to give
    // up reuse for both textures, which get the new ids 2 and 3.
    m.textures[1].levels[0] = level(8, 2);
    ASSERT_TRUE(q9view::build_scene(d, std::move(m), true, other, nullptr, &first));
    EXPECT_EQ(d.take_upload_stats().uploads, 2u);
    EXPECT_EQ(other.texture_ids, (std::vector<int>{2, 3}));
}

TEST(BuildScene, Failures) {
    q9test::RecordingDevice d;
    Scene s;
    std::string err;
    // The scene, device and error string are shared by the steps of this test, so the refusal
    // flags must be set and cleared in this order.
    EXPECT_FALSE(q9view::build_scene(d, Model(), false, s, &err));
    EXPECT_EQ(err, "model has no vertices");
    d.refuse_buffers = true;
    EXPECT_FALSE(q9view::build_scene(d, square_model(), false, s, &err));
    EXPECT_EQ(err, "GPU buffer creation failed");
    // Refused textures leave -1 and untextured draws.
    d.refuse_buffers = false;
    d.refuse_textures = true;
    ASSERT_TRUE(q9view::build_scene(d, square_model(), false, s, &err));
    EXPECT_EQ(s.texture_ids, (std::vector<int>{-1, -1}));
    EXPECT_EQ(s.draws[0].texture, -1);
}

// -- animation ---------------------------------------------------------------

Model animated_model() {
    // Adds a third texture at index 2 and two animations. Draw 0 switches between textures 0 and
    // 2, and draw 1 scrolls.
    Model m = square_model();
    m.textures.push_back(m.textures[0]);
    m.textures.back().name = "frame2";
    q9asset::TrackAnim frames;
    frames.frames = {0, 2};
    frames.values = {0, 0};
    frames.rate = 0.5f;
    q9asset::TrackAnim scroll;
    scroll.frames = {1};
    scroll.flags = q9asset::kAnimScroll;
    scroll.rate = 0.25f;
    m.anims = {frames, scroll};
    m.draws[0].anim = 0;
    m.draws[1].anim = 1;
    return m;
}

TEST(Animation, FramesSetTexturesAndScrollsShiftU) {
    q9test::RecordingDevice d;
    Scene s;
    ASSERT_TRUE(q9view::build_scene(d, animated_model(), true, s));
    // The animated list holds draw numbers as they are in the model. Once a draw is inserted in
    // front, draw_offset = 1 has to make up for it: entries 0 and 1 then mean s.draws[1] and
    // s.draws[2].
    EXPECT_EQ(s.animated, (std::vector<int>{0, 1}));
    s.draw_offset = 1;  // a sky draw in front
    s.draws.insert(s.draws.begin(), q9gfx::DrawItem());
    std::vector<q9asset::TrackAnimState> states(2);
    // The state holds a position in the frame list, not a texture number: position 1 holds 2, so
    // the draw gets texture_ids[2].
    states[0].frame = 1;
    states[1].last = 2.25f;
    q9view::animate(s, states);
    EXPECT_EQ(s.draws[1].texture, s.texture_ids[2]);
    EXPECT_EQ(s.draws[1].uv_scroll, 0);
    // A scroll position of 2.25 has the fraction 0.25, and the shift expected is 1 - 0.25 = 0.75.
    EXPECT_EQ(s.draws[2].uv_scroll, 0.75f);
    // A frame outside the list leaves the texture.
    states[0].frame = 5;
    // 42 is a marker that no real id matches here; it survives because the frame list has two
    // entries and position 5 is past them.
    s.draws[1].texture = 42;
    q9view::animate(s, states);
    EXPECT_EQ(s.draws[1].texture, 42);
}

TEST(Animation, TheClockStepsAtSixtyHertzAndStartsAgainBackwards) {
    const Model m = animated_model();
    q9view::AnimClock clock;
    // Steps are counted from time zero, so 1.0 s is 60 steps. Asking for the same time twice, as
    // below, adds none.
    clock.at(m, 1.0);
    EXPECT_EQ(clock.steps, 60);
    clock.at(m, 0.5);  // backwards: from the start again
    EXPECT_EQ(clock.steps, 30);
    clock.at(m, 0.5);
    EXPECT_EQ(clock.steps, 30);
    // Half a step: no step, but the part step moves the result.
    const auto& r = clock.at(m, 1.0 / 120);
    // 1/120 s is half of a 1/60 s step. The stored state stays at 0 while the returned copy has
    // moved by rate times time, 0.25 / 120, so asking in between does not build up rounding in the
    // clock.
    EXPECT_EQ(clock.steps, 0);
    EXPECT_EQ(clock.states[1].last, 0);
    EXPECT_EQ(r[1].last, 0.25f / 120);
    // A model with another number of animations starts again.
    Model fewer = m;
    fewer.anims.pop_back();
    clock.at(m, 2.0);
    clock.at(fewer, 2.5);
    // One state instead of two shows the restart. The step count alone would not, since 2.5 * 60 =
    // 150 either way.
    EXPECT_EQ(clock.states.size(), 1u);
    EXPECT_EQ(clock.steps, 150);
}

// -- water ---------------------------------------------------------------

TEST(Water, GroupsUnitsAndWhatIsAppended) {
    Model m = square_model();
    // The draw names carry the group: "water 3" is a surface of group 3 and "water+30 3" a
    // reflection of group 3. The third draw is a surface of group 4.
    m.draws[0].name = "water 3";
    m.draws[1].name = "water+30 3";
    DrawRange c = m.draws[0];
    c.name = "water 4";
    m.draws.push_back(c);
    m.track_records = {{0, 0, 0}, {10, 50, 0}, {10, -5, 1}};
    q9test::RecordingDevice d;
    Scene s;
    ASSERT_TRUE(q9view::build_scene(d, std::move(m), true, s));
    // As with a sky draw in front, the scene's draws are shifted by one, yet the water table's
    // draw numbers below stay those of the model.
    s.draws.insert(s.draws.begin(), q9gfx::DrawItem());
    s.draw_offset = 1;

    // Region: 3 units, table at 96; streamed: records at 0 and 200.
    std::vector<uint8_t> region(96 + 48, 0), streamed(400, 0);
    // The unit count is at byte 84 and the table's offset at 88. Table entries are 16 bytes apart,
    // at 96, 112 and 128, and start with the offset of the unit's record in the streamed bytes.
    q9test::set_u16(region, 84, 3);
    q9test::set_u32(region, 88, 96);
    q9test::set_u32(region, 96, 0);
    q9test::set_u32(region, 112, 200);
    q9test::set_u32(region, 128, 300);        // only 100 bytes there
    // In a streamed record byte 110 is the water group, byte 111 the reflection group with 0xFF
    // read as -1, and the float at 112 the height.
    streamed[110] = 3, streamed[111] = 0xFF;  // water 3, no reflection
    streamed[200 + 110] = 3, streamed[200 + 111] = 3;
    const float h = 2.5f;
    std::memcpy(&streamed[200 + 112], &h, 4);
    q9view::WaterTable w;
    w.build(s, region, streamed);
    ASSERT_EQ(w.units.size(), 3u);
    EXPECT_EQ(w.units[0], (std::array<float, 3>{3, -1, 0}));
    EXPECT_EQ(w.units[1], (std::array<float, 3>{3, 3, 2.5f}));
    // The record at 300 would need byte 410 of 400, so this unit falls back to no water and no
    // reflection.
    EXPECT_EQ(w.units[2], (std::array<float, 3>{-1, -1, 0}));
    EXPECT_EQ(w.water.at(3), std::vector<int>{0});
    EXPECT_EQ(w.water.at(4), std::vector<int>{2});
    EXPECT_EQ(w.reflections.at(3), std::vector<int>{1});
    EXPECT_TRUE(w.is_water(0) && w.is_water(1) && w.is_water(2));
    EXPECT_FALSE(w.is_water(3));

    std::vector<q9gfx::DrawItem> out;
    // The last argument selects what is added: 0 gives both kinds, 2 reflections, 3 surfaces, and
    // 1 nothing. Units outside the table, such as -1 and 7, add nothing either.
    w.append(s, 2, out, 0);  // (-1, -1, 0): nothing
    w.append(s, -1, out, 0);
    w.append(s, 7, out, 0);
    w.append(s, 1, out, 1);
    EXPECT_TRUE(out.empty());
    w.append(s, 1, out, 2);  // reflections only, mirrored in y = 2.5
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first_index, 3u);
    // The mirror maps y to 2 * 2.5 - y: scale -1 and a shift of 5, so y = 2.5 stays where it is.
    // Mirroring reverses the triangles' winding, which is why the draw must not be culled.
    EXPECT_EQ(out[0].model, (q9gfx::Mat4{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1}));
    EXPECT_EQ(out[0].shade_type, 0);
    EXPECT_EQ(out[0].cull, 0);
    out.clear();
    w.append(s, 1, out, 3);  // surfaces only, unchanged
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first_index, 0u);
    EXPECT_EQ(out[0].model, q9gfx::kIdentity);
    out.clear();
    w.append(s, 1, out, 0);
    EXPECT_EQ(out.size(), 2u);

    // Nearest in x and z only; the first of equals.
    const float p[3] = {9, 1000, 0.4f};
    // Unit 1 is at (10, 0) in x and z, with squared distance 1 + 0.16 = 1.16; unit 2 at (10, 1)
    // has 1 + 0.36 = 1.36.
    EXPECT_EQ(q9view::WaterTable::nearest_unit(s.model, p), 1);
    EXPECT_EQ(q9view::WaterTable::nearest_unit(Model(), p), -1);
    // Short region bytes: no units.
    w.build(s, std::vector<uint8_t>(95, 0), streamed);
    EXPECT_TRUE(w.units.empty());
    // Groups 3 and 4 are still there because they come from the draw names, while the units come
    // from the region bytes.
    EXPECT_EQ(w.water.size(), 2u);
}

}  // namespace
