/*
 * Pins down how a triangle strip becomes a triangle list, how a model's bounds grow from their
 * inverted start, and what move assignment leaves on both sides. The cases share no state. Exact
 * float comparisons are used throughout, which works because the values are stored and copied, not
 * computed.
 */
#include "asset/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Model, StripToTriangles) {
    struct Case {
        const char* name;
        std::vector<bool> no_draw;
        std::vector<uint32_t> want;
    };
    // Vertex i closes the triangle (i-2, i-1, i), and an odd i swaps the first two to keep the
    // winding: with base 10, vertex 3 gives 12, 11, 13. The swap follows the position in the
    // strip, so dropping vertex 3 leaves vertex 4's triangle as 12, 13, 14.
    const Case cases[] = {
        {"plain", {0, 0, 0, 0, 0}, {10, 11, 12, 12, 11, 13, 12, 13, 14}},
        {"vertex 3 draws nothing", {0, 0, 0, 1, 0}, {10, 11, 12, 12, 13, 14}},
        {"bits of 0 and 1 unused", {1, 1, 0}, {10, 11, 12}},
        {"two vertices", {0, 0}, {}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out = {99};  // appended to, not replaced
        q9asset::strip_to_triangles(10, c.no_draw, out);
        std::vector<uint32_t> want = {99};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(out, want) << c.name;
    }
}

TEST(Model, BoundsStartInvertedAndGrow) {
    q9asset::Model m;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.bounds_min[k], 1e30f);
        EXPECT_EQ(m.bounds_max[k], -1e30f);
    }
    EXPECT_EQ(m.colour_scale, 1.0f);
    const float a[3] = {1, 2, 3}, b[3] = {-1, 5, NAN};
    m.grow_bounds(a);  // the first point sets both corners
    EXPECT_EQ(m.bounds_min[1], 2);
    EXPECT_EQ(m.bounds_max[1], 2);
    // x lowers only the minimum and y raises only the maximum, so each corner is seen to move on
    // its own.
    m.grow_bounds(b);
    EXPECT_EQ(m.bounds_min[0], -1);
    EXPECT_EQ(m.bounds_max[0], 1);
    EXPECT_EQ(m.bounds_max[1], 5);
    EXPECT_EQ(m.bounds_min[2], 3);  // NaN changes nothing
    EXPECT_EQ(m.bounds_max[2], 3);
}

TEST(Model, MoveAssignmentTakesEverything) {
    q9asset::Model src;
    src.vertices.resize(3);
    src.draws.resize(2);
    src.facts["parts"] = 4;
    src.colour_scale = 3.984375f;
    const float p[3] = {1, 1, 1};
    src.grow_bounds(p);
    q9asset::Model::Texture t;
    t.levels.resize(1);
    src.textures.push_back(t);

    q9asset::Model dst;
    // The five old textures must be replaced: a size of 1 afterwards rules out appending.
    dst.textures.resize(5);
    dst = std::move(src);
    EXPECT_EQ(dst.vertices.size(), 3u);
    EXPECT_EQ(dst.textures.size(), 1u);
    EXPECT_EQ(dst.facts.at("parts"), 4);
    EXPECT_EQ(dst.colour_scale, 3.984375f);
    EXPECT_EQ(dst.bounds_min[0], 1);
    EXPECT_TRUE(src.vertices.empty());
    EXPECT_TRUE(src.draws.empty());
    EXPECT_TRUE(src.textures.empty());
    EXPECT_TRUE(src.facts.empty());
    EXPECT_EQ(src.colour_scale, 3.984375f);  // scale and bounds are copied

    // A default model assigned over a used one clears it.
    dst = q9asset::Model();
    EXPECT_TRUE(dst.vertices.empty());
    EXPECT_EQ(dst.bounds_max[0], -1e30f);
    q9asset::DrawRange r;
    EXPECT_EQ(r.blend, 1);
    EXPECT_EQ(r.texture, -1);
    EXPECT_EQ(r.tint, 0xFFFFFFFFu);
    EXPECT_EQ(r.param, 0.5f);
}

}  // namespace
