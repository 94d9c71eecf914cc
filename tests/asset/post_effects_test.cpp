// Bloom gains and the directional motion blur's decision, on their edges.
#include "asset/post_effects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace q9asset;

TEST(BloomGains, Thresholds) {
    struct Row {
        float threshold;
        int32_t cut, g1, g2, g3;
    } rows[] = {
        {0.0f, 0, 135, 128, 128},    // total 32768 / 255 x 1.05 = 134.9
        {1.0f, 254, 255, 255, 255},  // total 34406.4: every pass saturates
        {-0.5f, 254, 255, 255, 255}, {0.995f, 254, 255, 255, 255},
        {0.5f, 128, 255, 136, 128},  // total 270.9: 255, then 135.99 -> 136
    };
    for (const Row& row : rows) {
        const BloomGains g = bloom_gains(row.threshold);
        EXPECT_EQ(g.cut, row.cut) << row.threshold;
        EXPECT_EQ(g.gain[0], row.g1) << row.threshold;
        EXPECT_EQ(g.gain[1], row.g2) << row.threshold;
        EXPECT_EQ(g.gain[2], row.g3) << row.threshold;
    }
}

const float kCamera[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

void expect_inactive(const DirectionalMotion& m) {
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.centre_x, 0.5f);
    EXPECT_EQ(m.centre_y, 0.5f);
    EXPECT_EQ(m.scale, 0.9998999834060669f);
    EXPECT_EQ(m.strength, 0.0f);
}

TEST(DirectionalMotion, InactiveCases) {
    const float point[3] = {0, 0, 20};
    expect_inactive(directional_motion(point, 1.0f, 1.0f, kCamera, false, 1));  // dt 0
    expect_inactive(directional_motion(point, 2.0f, 1.0f, kCamera, false, 1));  // dt < 0
    // Slow: |v| = (10.3 - 10) / 1 - 1 < 0.
    const float slow[3] = {0, 0, 10.3f};
    expect_inactive(directional_motion(slow, 0.0f, 1.0f, kCamera, false, 1));
}

TEST(DirectionalMotion, AlongTheAxisCentresTheBlur) {
    const float point[3] = {0, 0, 30};  // vz = 20 per unit time
    const DirectionalMotion m = directional_motion(point, 0.0f, 1.0f, kCamera, false, 1);
    ASSERT_TRUE(m.active);
    EXPECT_EQ(m.centre_x, 0.5f);
    EXPECT_EQ(m.centre_y, 0.5f);
    const float s = (20.0f - 1.0f) * 0.020408163f;
    EXPECT_FLOAT_EQ(m.strength, s);
    // ux = uy = 0: ex = ey = -0.5, a distance of sqrt(0.5).
    EXPECT_FLOAT_EQ(m.scale, (s * 0.5f + 0.5f) * -0.012f / std::sqrt(0.5f) + 1.0f);
    EXPECT_FLOAT_EQ(directional_motion(point, 0.0f, 1.0f, kCamera, true, 0.5f).strength, 0.5f * s);
    // Moving backwards flips the vector: the same centre.
    const float back[3] = {0, 0, -10};
    EXPECT_EQ(directional_motion(back, 0.0f, 1.0f, kCamera, false, 1).centre_x, 0.5f);
    // Fast: strength held at 1; sideways motion moves the centre.
    const float side[3] = {100, 0, 200};
    const DirectionalMotion f = directional_motion(side, 0.0f, 1.0f, kCamera, false, 1);
    EXPECT_EQ(f.strength, 1.0f);
    EXPECT_GT(f.centre_x, 0.5f);
    EXPECT_EQ(f.centre_y, 0.5f);
}

}  // namespace
