// The frame renderer's arithmetic without a GPU: the phase of a draw, the
// uniform blocks of the mesh and car programs filled from a draw, its car
// record and the frame, and the numbers of the post passes and the render
// scale.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/frame_uniforms.h"

namespace {

using namespace q9gfx;

// Fields other than kind and blend keep the DrawItem defaults. The car test uses it with kind 3 to
// get a draw that has no car record until one is asked for.
DrawItem item_of(int kind, int blend = 0) {
    DrawItem d;
    d.kind = uint8_t(kind);
    d.blend = uint8_t(blend);
    return d;
}

TEST(FramePhases, EachDrawHasItsPhase) {
    // One draw and the three answers expected for it. The set function changes a default DrawItem,
    // so a row names only the fields that matter to its case.
    struct Row {
        const char* what;
        std::function<void(DrawItem&)> set;
        int phase;
        bool writes_depth;
        bool prepass;
    };
    // The rows fix which field wins when several are set. Late sends sky, effect and translucent
    // draws alike to phase 5, and a late translucent mesh writes depth although an early one does
    // not. A car stays in phase 1 even with blend 2. The three answers are separate rules: the
    // light glow has no phase (-1) and skips the prepass, yet counts as a depth writer.
    const Row rows[] = {
        {"plain opaque", [](DrawItem&) {}, 1, true, true},
        {"plain alpha-tested", [](DrawItem& d) { d.blend = 1; }, 1, true, true},
        {"plain translucent", [](DrawItem& d) { d.blend = 2; }, 3, false, false},
        {"translucent late", [](DrawItem& d) { d.blend = 2, d.late = 1; }, 5, true, true},
        {"sky", [](DrawItem& d) { d.kind = 2; }, 0, false, false},
        {"late sky", [](DrawItem& d) { d.kind = 2, d.late = 1; }, 5, false, false},
        {"game line", [](DrawItem& d) { d.kind = 1, d.shade_type = 3; }, 1, false, false},
        {"car", [](DrawItem& d) { d.kind = 3; }, 1, true, true},
        {"translucent car", [](DrawItem& d) { d.kind = 3, d.blend = 2; }, 1, true, true},
        {"effect", [](DrawItem& d) { d.kind = 1, d.effect = 1; }, 4, false, false},
        {"late effect", [](DrawItem& d) { d.effect = 1, d.late = 1; }, 5, false, false},
        {"overlay", [](DrawItem& d) { d.overlay = 1; }, -1, false, false},
        {"light glow", [](DrawItem& d) { d.light = 1; }, -1, true, false},
    };
    for (const Row& r : rows) {
        // A new item for each row, so no field set by one case leaks into the next.
        DrawItem d;
        r.set(d);
        EXPECT_EQ(scene_phase(d), r.phase) << r.what;
        EXPECT_EQ(writes_scene_depth(d), r.writes_depth) << r.what;
        EXPECT_EQ(in_depth_prepass(d), r.prepass) << r.what;
    }
}

TEST(FrameUniforms, LightAndLineScale) {
    const auto l = plain_light({0.4f, 0.8f, 0.3f});
    EXPECT_NEAR(l[0] * l[0] + l[1] * l[1] + l[2] * l[2], 1.0f, 1e-6f);
    // The squared length of the input is 0.16 + 0.64 + 0.09 = 0.89, so y must come out as 0.8 over
    // the root of that.
    EXPECT_NEAR(l[1], 0.8f / std::sqrt(0.89f), 1e-6f);
    EXPECT_EQ(plain_light({0, 0, 0}), (std::array<float, 3>{0, 0, 0}));  // used unnormalised
    // The scale is the line count over 448, held at or above the third argument. A second argument
    // that is not zero replaces the first as the line count.
    EXPECT_FLOAT_EQ(line_scale_for(448, 0, 1), 1);
    EXPECT_FLOAT_EQ(line_scale_for(896, 0, 1), 2);
    EXPECT_FLOAT_EQ(line_scale_for(200, 0, 1), 1);                // never below the minimum
    // 1080 / 448 = 2.4107, which is above the minimum of 2. The 2160 lines of the scaled target
    // would have given 4.82.
    EXPECT_FLOAT_EQ(line_scale_for(2160, 1080, 2), 2.41071429f);  // the output's height at scale 2
    // 1000 / 448 is about 2.23, so the minimum of 2.5 wins.
    EXPECT_FLOAT_EQ(line_scale_for(1000, 0, 2.5f), 2.5f);
}

// One expectation on a filled block: a field, its component, the value.
struct Want {
    // Must match a name known to the field_of overload for the block being checked. For the
    // matrices the index counts through all sixteen floats, so 5 is the second element of the
    // diagonal.
    const char* field;
    int index;
    float value;
};

// Looks a component up by name so that the tables below can be plain data. An unknown name records
// a failure without ending the test, and the NAN returned then fails the EXPECT_NEAR as well,
// since no comparison with NAN holds. The index is not checked against the size of the field.
float field_of(const VertexUniforms& u, const std::string& f, int i) {
    if (f == "view_proj") return u.view_proj[i];
    if (f == "model") return u.model[i];
    if (f == "eye") return u.eye[i];
    if (f == "right") return u.right[i];
    if (f == "sun") return u.sun[i];
    if (f == "shade") return u.shade[i];
    if (f == "inst") return u.inst[i];
    if (f == "flags") return u.flags[i];
    if (f == "line") return u.line[i];
    ADD_FAILURE() << "no field " << f;
    return NAN;
}

// The same lookup for the fragment block; overload resolution picks it by the type of the block. A
// field that a row wants to check has to be listed here first.
float field_of(const FragmentUniforms& u, const std::string& f, int i) {
    if (f == "tint") return u.tint[i];
    if (f == "light_dir") return u.light_dir[i];
    if (f == "params") return u.params[i];
    if (f == "gs") return u.gs[i];
    if (f == "fog") return u.fog[i];
    if (f == "fog_colour") return u.fog_colour[i];
    if (f == "surf") return u.surf[i];
    if (f == "surf_sun") return u.surf_sun[i];
    if (f == "surf_eye") return u.surf_eye[i];
    if (f == "surf_night") return u.surf_night[i];
    ADD_FAILURE() << "no field " << f;
    return NAN;
}

// Each row changes a common starting state and lists only the components it cares about. What a
// row does not list is not checked, so a new rule needs its own entry. The starting state is set
// up in the loop after the table, and several expected values (640, 480, 1.5 and the 2 in
// view_proj) come from there.
TEST(FrameUniforms, MeshBlocksFollowTheSourceTables) {
    struct Row {
        const char* what;
        std::function<void(FrameParams&, DrawItem&, DrawContext&)> set;
        std::vector<Want> vertex, fragment;
    };
    // For rows that check the starting state itself.
    const auto none = [](FrameParams&, DrawItem&, DrawContext&) {};
    const Row rows[] = {
        {"defaults of a plain mesh",
         none,
         {{"shade", 0, 0},
          {"inst", 3, -1},
          {"flags", 0, 0},
          {"line", 0, 640},
          {"line", 1, 480},
          {"line", 2, 1.5f},
          {"line", 3, 10000},
          {"view_proj", 5, 2},
          {"model", 0, 1}},
         {{"tint", 3, 1}, {"params", 0, 0}, {"params", 3, 0}, {"gs", 1, 1}, {"light_dir", 3, 0}}},
        {"camera and frame fields",
         [](FrameParams& f, DrawItem& d, DrawContext&) {
             f.eye = {1, 2, 3}, f.right = {0, 0, 1}, f.sun = {0, 0, -1}, f.no_specular = 1, f.line_fade = 50;
             d.uv_scroll = 0.25f, d.inst = {1, 0.5f, 0, 200}, d.model[12] = 7;
         },
         {{"eye", 2, 3},
          {"eye", 3, 0},
          {"right", 2, 1},
          {"sun", 2, -1},
          {"flags", 0, 1},
          {"flags", 1, 0.25f},
          {"line", 3, 50},
          {"inst", 3, 200},
          {"model", 12, 7}},
         {}},
        {"overlays use the identity and no fog",
         [](FrameParams& f, DrawItem& d, DrawContext&) {
             // The starting view_proj has 2 in element 5, so the 1 expected there shows that the
             // frame's matrix was replaced. Fog is switched on to show that an overlay still gets
             // 0 in fog_colour w.
             f.fog_on = 1, d.overlay = 1, d.alpha_sharpen = 1, d.alpha_edge = 0.3f;
         },
         {{"view_proj", 0, 1}, {"view_proj", 5, 1}, {"view_proj", 15, 1}},
         {{"fog_colour", 3, 0}, {"gs", 3, 0.3f}}},
        {"alpha edge only for sharpened overlays",
         [](FrameParams&, DrawItem& d, DrawContext&) { d.alpha_sharpen = 1, d.alpha_edge = 0.3f; },
         {},
         {{"gs", 3, 0}}},
        {"late draws are not fogged",
         [](FrameParams& f, DrawItem& d, DrawContext&) {
             // The fog colour is still copied for a late draw; only its w, which switches fog on,
             // is held at 0.
             f.fog_on = 1, f.fog_colour = {0.5f, 0.25f, 0}, d.late = 1;
         },
         {},
         {{"fog_colour", 0, 0.5f}, {"fog_colour", 3, 0}}},
        {"fog on",
         [](FrameParams& f, DrawItem&, DrawContext&) {
             // With nothing else changed, the frame's switch reaches fog_colour w and the four fog
             // numbers go through as they are.
             f.fog_on = 1, f.fog = {1, 2, 3, 4};
         },
         {},
         {{"fog_colour", 3, 1}, {"fog", 3, 4}}},
        {"game mesh: alpha replaces the tint's",
         [](FrameParams&, DrawItem& d, DrawContext&) {
             // The tint's own alpha of 0.9 is dropped for the draw's 0.25, while its colour stays.
             // The vertex shade vector is then kind, shade type, specular scale and specular
             // power, in that order.
             d.kind = 1, d.alpha = 0.25f, d.tint = {0.5f, 0.5f, 0.5f, 0.9f}, d.shade_type = 1, d.spec_scale = 2,
             d.spec_power = 3, d.gs_test = 13;
         },
         {{"shade", 0, 1}, {"shade", 1, 1}, {"shade", 2, 2}, {"shade", 3, 3}},
         {{"tint", 0, 0.5f}, {"tint", 3, 0.25f}, {"params", 3, 1}, {"gs", 0, 13}}},
        {"sky",
         [](FrameParams&, DrawItem& d, DrawContext&) { d.kind = 2; },
         {{"shade", 0, 2}},
         {{"params", 3, 2}, {"tint", 3, -1}}},
        {"a car counts as kind 0",
         [](FrameParams&, DrawItem& d, DrawContext&) { d.kind = 3; },
         {{"shade", 0, 0}},
         {{"params", 3, 0}}},
        {"lines take mode 4",
         [](FrameParams&, DrawItem& d, DrawContext&) { d.kind = 1, d.shade_type = 3; },
         {{"shade", 1, 3}},
         {{"params", 3, 4}}},
        {"alpha-tested plain mesh",
         [](FrameParams&, DrawItem& d, DrawContext&) { d.blend = 1, d.alpha_ref = 0.7f, d.shading = 1; },
         {},
         {{"params", 0, 0.7f}, {"params", 1, 1}, {"params", 2, 0}}},
        {"translucent plain mesh",
         [](FrameParams&, DrawItem& d, DrawContext&) { d.blend = 2, d.alpha_ref = 0.7f, d.textured = 0; },
         {},
         {{"params", 0, 0}, {"params", 2, 1}, {"gs", 1, 0}, {"gs", 2, 1}}},
        {"effects leave alpha to fog",
         [](FrameParams&, DrawItem& d, DrawContext&) { d.effect = 1; },
         {},
         {{"gs", 2, 1}}},
        {"scene depth writers",
         [](FrameParams&, DrawItem&, DrawContext& c) { c.writes_depth = true; },
         {},
         {{"light_dir", 3, -1}, {"light_dir", 1, 0.8f}}},
        {"environment capture",
         [](FrameParams&, DrawItem&, DrawContext& c) { c.capture = true; },
         {},
         {{"light_dir", 3, 1}}},
        {"depth-only pass lights from above",
         [](FrameParams&, DrawItem&, DrawContext& c) { c.mode = kDrawDepthOnly, c.writes_depth = true; },
         {},
         {{"light_dir", 0, 0}, {"light_dir", 1, 1}, {"light_dir", 3, 0}}},
        {"desaturate always",
         [](FrameParams&, DrawItem& d, DrawContext&) { d.desaturate = 0.4f, d.blend = 2; },
         {},
         {{"surf_night", 3, 0.4f}}},
        {"surface terms of a textured game mesh",
         [](FrameParams& f, DrawItem& d, DrawContext& c) {
             // The sun of length 2 must arrive normalised, as 1 in surf_sun y, with fresnel in its
             // w. A relief distance of 0.5 is expected as 1 in surf z, where the row that leaves
             // the distance alone gets 60.
             f.relief = 0.5f, f.sheen = 0.25f, f.relief_distance = 0.5f, f.relief_up = 0.2f, f.fresnel = 3,
             f.sun = {0, 2, 0}, f.eye = {4, 5, 6}, f.surface_debug = 1, f.wetness = 0.8f, f.surf_face = 0.6f;
             // Shelter scales the wetness down: 0.8 * (1 - 0.5) = 0.4 in surf_night z. Night has
             // to be set too, or the compression of 0.3 would be dropped.
             f.surf_compress = 0.3f, d.kind = 1, d.shelter = 0.5f, c.night = true;
         },
         {},
         {{"surf", 0, 0.5f},
          {"surf", 1, 0.25f},
          {"surf", 2, 1},
          {"surf", 3, 0.2f},
          {"surf_sun", 1, 1},
          {"surf_sun", 3, 3},
          {"surf_eye", 0, 4},
          {"surf_eye", 3, 1},
          {"surf_night", 0, 0.6f},
          {"surf_night", 1, 0.3f},
          {"surf_night", 2, 0.4f}}},
        {"wetness alone needs a sun",
         [](FrameParams& f, DrawItem& d, DrawContext&) {
             // A zero sun vector has no direction to normalise, so wetness and the distance in
             // surf z both stay 0. The next row keeps the default sun and gets its 60; there a
             // shelter of 3 brings the wetness to 0, not below.
             f.wetness = 1, f.sun = {0, 0, 0}, d.kind = 1;
         },
         {},
         {{"surf", 2, 0}, {"surf_night", 2, 0}}},
        {"wetness with a sun, sheltered fully",
         [](FrameParams& f, DrawItem& d, DrawContext&) { f.wetness = 1, d.kind = 1, d.shelter = 3; },
         {},
         {{"surf", 2, 60}, {"surf_night", 2, 0}, {"surf_night", 0, 0}}},
        {"no surface terms on translucent, late, reflection-mapped or untextured meshes",
         [](FrameParams& f, DrawItem& d, DrawContext&) { f.relief = 1, d.kind = 1, d.shade_type = 2; },
         {},
         {{"surf", 0, 0}}},
        {"nor on the occlusion pass",
         [](FrameParams& f, DrawItem& d, DrawContext& c) { f.relief = 1, d.kind = 1, c.mode = kDrawOcclusion; },
         {},
         {{"surf", 0, 0}}},
        {"nor untextured",
         [](FrameParams& f, DrawItem& d, DrawContext&) { f.relief = 1, d.kind = 1, d.textured = 0; },
         {},
         {{"surf", 0, 0}}},
        {"compression only at night",
         [](FrameParams& f, DrawItem& d, DrawContext&) { f.surf_compress = 0.3f, d.kind = 1; },
         {},
         {{"surf_night", 1, 0}}},
        {"compression not on late draws",
         [](FrameParams& f, DrawItem& d, DrawContext& c) {
             // Kind 1 and night both allow compression here, so being late is the one thing that
             // can turn it off.
             f.surf_compress = 0.3f, d.kind = 1, d.late = 1, c.night = true;
         },
         {},
         {{"surf_night", 1, 0}}},
    };
    for (const Row& r : rows) {
        FrameParams f;
        f.view_proj = kIdentity;
        // Makes the frame's matrix differ from the identity, which the overlay row depends on.
        f.view_proj[5] = 2;
        DrawItem d;
        DrawContext c;
        c.target_w = 640, c.target_h = 480, c.line_scale = 1.5f;
        // Computed before the row runs, so a row that changed f.light_dir would not change the
        // light the blocks get from the context.
        c.light = plain_light(f.light_dir);
        r.set(f, d, c);
        // Both blocks are filled from the same three inputs after the row has changed them, so a
        // row can check how one setting shows up in each.
        const VertexUniforms vu = mesh_vertex_uniforms(f, d, c);
        const FragmentUniforms fu = mesh_fragment_uniforms(f, d, c);
        for (const Want& w : r.vertex)
            EXPECT_NEAR(field_of(vu, w.field, w.index), w.value, 1e-5f)
                << r.what << ": " << w.field << "[" << w.index << "]";
        for (const Want& w : r.fragment) {
            float want = w.value;
            // A light_dir y given as 0.8 in the table means the context's own light y, which has
            // been normalised. The exact comparison works because both sides are the same float
            // literal. The depth-only row asks for 1 and is compared as written.
            if (std::string(w.field) == "light_dir" && w.index == 1 && want == 0.8f) want = c.light[1];
            EXPECT_NEAR(field_of(fu, w.field, w.index), want, 1e-5f)
                << r.what << ": " << w.field << "[" << w.index << "]";
        }
    }
}

// Nearly each input gets a number of its own, so a component copied to the wrong place shows up as
// a mismatch. Scalars are mostly packed into the w of a vector, and the table of expected values
// below is the map of where each one goes.
TEST(FrameUniforms, CarBlocksFollowTheSourceTables) {
    FrameParams f;
    f.view_proj[0] = 3;
    f.eye = {1, 2, 3};
    f.sun = {0, 1, 0};
    f.car_sun = 1;
    f.car_sun_colour = {0.9f, 0.8f, 0.7f};
    f.fog = {1, 2, 3, 4};
    f.fog_colour = {0.1f, 0.2f, 0.3f};
    f.fog_on = 1;
    // Elements are counted from 1 here, so index 0 holds 1. They are spread out of order: 2 and 3
    // go to refl, 4 to 15 to look0 to look2, 16 and 17 to look3, and 1 to the w of look3.
    for (int i = 0; i < 18; ++i) f.car_look[size_t(i)] = float(i + 1);  // element n holds n
    f.car_night = {0.5f, 0.6f, 0.7f};
    f.car_moon = {0.2f, 0.3f, 0.4f};
    // Above 1 on purpose, as the value has to be clamped on its way to the w of moon.
    f.wetness = 1.5f;
    DrawItem d = item_of(3);
    d.model[13] = 5;
    // The record is reached by reference, so the writes below are what car_vertex_uniforms later
    // reads through d. The same reference is passed directly to the fragment side.
    CarParams& car = unique_car(d);
    car.sh[4] = 0.5f;
    car.light[1] = 0.25f;
    car.view_dir = {0, 0, 1};
    car.irradiance_k = 0.75f;
    car.base = {10, 20, 30, 40};
    car.full = {50, 60, 70, 80};
    // One more than the block has room for, to test the clamp to eight. Zone 7 is the last that
    // fits and has to be copied.
    car.zone_count = 9;
    car.zones[7][0] = 2;
    car.env_colour = {100, 110, 120, 130};
    car.textured_alpha = 1;
    car.alpha_level = 64;
    car.env_mode = 1;
    car.env_bright = 1;
    car.door = -0.5f;
    car.refl_strength = 0.3f;
    car.open = 0.9f;
    car.paint_mode = 5;
    car.paint = {1, 0, 0};
    car.paint2 = {0, 1, 0};
    car.paint3 = {0, 0, 1};
    car.paint4 = {1, 1, 0};
    car.paint_scale = 0.5f;

    const CarVertexUniforms v = car_vertex_uniforms(f, d);
    EXPECT_EQ(v.view_proj[0], 3);
    EXPECT_EQ(v.model[13], 5);
    EXPECT_EQ(v.light[1], 0.25f);
    EXPECT_EQ(v.sh[4], 0.5f);
    EXPECT_EQ(v.eye[2], 3);
    EXPECT_EQ(v.eye[3], 0);
    EXPECT_EQ(v.view_dir[2], 1);
    // The w of view_dir carries irradiance_k.
    EXPECT_EQ(v.view_dir[3], 0.75f);
    EXPECT_EQ(v.base[3], 40);
    EXPECT_EQ(v.full[0], 50);
    EXPECT_EQ(v.zone[7][0], 2);
    EXPECT_EQ(v.deform[0], 8);  // at most eight zones

    // The four switches are all on here. They are arguments and not part of the car record, so the
    // same record can be filled again with them off.
    const CarFragmentUniforms u = car_fragment_uniforms(f, car, true, true, true, true);
    // One row for each vector of the block, in the order the vectors are declared.
    const float want[][4] = {
        {100, 110, 120, 130},       // env_colour
        {1, 0.5f, 1, 2},            // mode: textured alpha, 64 / 128, env mode, bright sky map
        {0, 1, 0, 1},               // to_sun
        {0.9f, 0.8f, 0.7f, -0.5f},  // sun_colour, w the door
        {1, 2, 3, 4},               // fog
        {0.1f, 0.2f, 0.3f, 1},      // fog_colour
        {0.3f, 0.9f, 2, 3},         // refl: strength, open, look elements 2 and 3
        {4, 5, 6, 7},               // look0
        {8, 9, 10, 11},             // look1
        {12, 13, 14, 15},           // look2
        {16, 17, 1, 1},             // look3: elements 16, 17, world map, element 1
        {1, 0, 0, 5},               // paint
        {0, 1, 0, 0.5f},            // paint2
        {0.5f, 0.6f, 0.7f, 1},      // night
        {0.2f, 0.3f, 0.4f, 1},      // moon, wetness clamped
        {0, 0, 1, 0},               // paint3
        {1, 1, 0, 0},               // paint4
    };
    // Reads the block as one run of 17 * 4 floats starting at its first vector. This holds only
    // while the vectors lie back to back in the order of the table; adding or moving one means
    // changing the table and the count of 17 together.
    const float* got = &u.env_colour[0];
    for (int i = 0; i < 17; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[i * 4 + k], want[i][k]) << "vector " << i << "." << k;

    // Without a map, paint, world map or night.
    const CarFragmentUniforms bare = car_fragment_uniforms(f, car, false, false, false, false);
    // The record still has its paint and its bright sky map, so the zeros come from the switches
    // alone. Mode w has three values: 0 without a map, 1 with one, and 2 when env_bright is set as
    // well.
    EXPECT_EQ(bare.mode[3], 0);
    EXPECT_EQ(bare.look3[2], 0);
    EXPECT_EQ(bare.paint[3], 0);
    EXPECT_EQ(bare.paint2[0], 0);
    EXPECT_EQ(bare.paint4[0], 0);
    EXPECT_EQ(bare.night[3], 0);
    car.env_bright = 0;
    EXPECT_EQ(car_fragment_uniforms(f, car, true, false, false, false).mode[3], 1);

    // A car draw without a record: all zero, no zones.
    const DrawItem none = item_of(3);
    // The vertex side accepts a draw whose record was never made and must not fail on it.
    const CarVertexUniforms z = car_vertex_uniforms(f, none);
    EXPECT_EQ(z.light[0], 0);
    EXPECT_EQ(z.base[0], 0);
    EXPECT_EQ(z.deform[0], 0);
    EXPECT_EQ(no_car().door, 0);
    // The exception to all zero: the texture index of the empty record is -1.
    EXPECT_EQ(no_car().env_texture, -1);
}

TEST(FramePost, BrightPassTaps) {
    // Each case is lines, low resolution, taps. The counts fit one tap for every 224 lines,
    // rounded up and kept between 2 and 8: 1080 / 224 = 4.82 gives 5, and 449 lines just tip over
    // into 3. Low resolution gives 2 whatever the height.
    const int cases[][3] = {{100, 0, 2},  {448, 0, 2},  {449, 0, 3},  {720, 0, 4},
                            {1080, 0, 5}, {1792, 0, 8}, {4000, 0, 8}, {1080, 1, 2}};
    for (const auto& c : cases) EXPECT_EQ(bright_taps(c[0], c[1] != 0), c[2]) << c[0] << " lines, low res " << c[1];
}

// The history weight is persist raised to the power, and the fresh weight is (1 - history) / (1 -
// persist). The second argument says whether there is an earlier image to blend with. The frame is
// changed step by step, so each check depends on the settings left by those before it.
TEST(FramePost, PersistenceWeights) {
    FrameParams f;
    Persistence p = bloom_persistence(f, true);  // persist 0, mode 0
    EXPECT_TRUE(p.run);
    EXPECT_FLOAT_EQ(p.fresh, 1);
    EXPECT_FLOAT_EQ(p.history, 0);
    EXPECT_EQ(p.mode, 0);
    f.bloom_persist = 0.5f;
    f.bloom_persist_power = 2;
    p = bloom_persistence(f, true);
    // 0.5 squared.
    EXPECT_FLOAT_EQ(p.history, 0.25f);
    EXPECT_FLOAT_EQ(p.fresh, 1.5f);  // (1 - 0.25) / (1 - 0.5)
    f.bloom_persist = 1;
    p = bloom_persistence(f, true);
    // At a persist of 1 the quotient would be 0 / 0. Its limit as persist nears 1 is the power,
    // here 2.
    EXPECT_FLOAT_EQ(p.fresh, 2);  // the power itself at 0.9999
    f.bloom_persist_mode = 2;
    EXPECT_EQ(bloom_persistence(f, true).mode, 2);
    EXPECT_EQ(bloom_persistence(f, false).mode, 1);  // no history: the new image
    f.bloom_persist_mode = 0;
    f.bloom_persist_power = 0;
    // Persist is still 1, so by the same limit a power of 0 leaves the new image no weight and the
    // pass can be skipped. Without history it has to run all the same.
    EXPECT_FALSE(bloom_persistence(f, true).run);
    EXPECT_TRUE(bloom_persistence(f, false).run);
}

TEST(FramePost, DepthOfFieldRadius) {
    // The radius is the strength times half the height: 0.001 * 240 = 0.24. The function returns
    // this small value as it is and does not turn it into 0.
    EXPECT_NEAR(dof_radius(0.001f, 480), 0.24f, 1e-6f);  // below 0.5: off
    // Half of 481 is 240.5, taken as 241, and 0.05 * 241 = 12.05.
    EXPECT_NEAR(dof_radius(0.05f, 481), 12.05f, 1e-4f);  // odd heights round the half up
    EXPECT_NEAR(dof_radius(0.5f, 480), 24, 1e-5f);       // capped at 0.1
    EXPECT_EQ(dof_radius(-1, 480), 0);
}

TEST(FrameScale, BudgetFromTheSwitchOrTheMemory) {
    // A positive whole number in the switch wins over the memory size.
    EXPECT_EQ(supersample_budget_mb("256", 8192), 256);
    // Zero and text that is not a number fall back to a quarter of the memory: 8192 / 4 = 2048.
    EXPECT_EQ(supersample_budget_mb("0", 8192), 2048);
    EXPECT_EQ(supersample_budget_mb("lots", 8192), 2048);
    // Trailing characters spoil the number, so it is not read as 12. With the memory given as 0
    // there is nothing to take a quarter of, and 1024 is used.
    EXPECT_EQ(supersample_budget_mb("12x", 0), 1024);
    EXPECT_EQ(supersample_budget_mb(nullptr, 1000), 512);
    EXPECT_EQ(supersample_budget_mb(nullptr, 65536), 4096);
    EXPECT_EQ(supersample_budget_mb("", 0), 1024);
}

TEST(FrameScale, BytesAndCaps) {
    ScaleInput in;
    in.requested = 2;
    in.w = 1920;
    in.h = 1080;
    in.budget_mb = 512;
    EXPECT_EQ(scaled_bytes_per_pixel(in), 63);
    // 1920 * 1080 pixels at 63 bytes take about 130.6 million bytes. Scale 2 has four times the
    // pixels, about 522.5 million, which just fits the 536.9 million of 512 MB.
    EXPECT_FLOAT_EQ(capped_scale(in), 2.0f);
    in.budget_mb = 256;
    // The cost grows with the square of the scale: 268.4 / 130.6 = 2.055, whose root is 1.433. The
    // result is cut to two decimals, so it stays within the budget.
    EXPECT_FLOAT_EQ(capped_scale(in), 1.43f);
    in.samples = 4;
    in.lean_bloom = true;
    in.mirror = true;
    in.photo_blur = false;
    EXPECT_EQ(scaled_bytes_per_pixel(in), 35 + 48 + 16 + 8);
    in = ScaleInput{};
    in.w = 100, in.h = 100;
    // A request below 1 passes through unchanged, while a request of 0 is taken as 1.
    in.requested = 0.5f;
    EXPECT_FLOAT_EQ(capped_scale(in), 0.5f);
    in.requested = 0;
    EXPECT_FLOAT_EQ(capped_scale(in), 1);
    in.requested = 2;
    // After a failure the scale goes back to 1, whatever was requested.
    in.failed = true;
    EXPECT_FLOAT_EQ(capped_scale(in), 1);
    in.failed = false;
    in.w = 10000;
    // 16384 / 10000 = 1.6384, cut down to hundredths. Rounding up to 1.64 would make the side
    // 16400 and break the limit.
    EXPECT_FLOAT_EQ(capped_scale(in), 1.63f);  // 16384 px a side
    in.w = 100;
    in.shadow_texels = 4096;
    in.budget_mb = 100;  // the shadow map takes 128 MB: 1 MB is left
    // 4096 * 4096 texels at 8 bytes are 128 MB, more than the whole budget of 100 MB. The result
    // is held at 1 MB, so it never turns negative here.
    EXPECT_NEAR(scale_budget_bytes(in), 1048576.0, 0.5);
    in.other_bytes = 2 * 1048576.0;  // nothing left beside the other set
    // The other set's 2 MB exceed the 1 MB that is left, yet the scale stops at 1 and does not
    // drop below it.
    EXPECT_FLOAT_EQ(capped_scale(in), 1);
}

}  // namespace
