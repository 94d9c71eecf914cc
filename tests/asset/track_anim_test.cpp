// Track texture animations: frame sequences forward and back, scrolling,
// the state at a time from scratch, and the console's float rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "asset/track_anim.h"

namespace {

using q9asset::TrackAnim;
using q9asset::TrackAnimState;

TrackAnim frames(std::vector<int32_t> values, float rate, uint16_t flags = 0) {
    TrackAnim a;
    a.flags = flags;
    a.values = values;
    for (size_t i = 0; i < values.size(); ++i) a.frames.push_back(int32_t(10 + i));
    a.rate = rate;
    a.start_direction = 1;
    return a;
}

TEST(TrackAnim, ForwardFramesWrapAndMeasureIntervalsFromValues) {
    TrackAnim a = frames({0, 5, 10}, 0.1f);
    a.start_interval = 0.25f;
    TrackAnimState s = q9asset::track_anim_prepare(a);
    EXPECT_EQ(s.frame, 0);
    EXPECT_EQ(s.interval, 0.25f);
    // Not yet due: nothing happens.
    q9asset::track_anim_update(a, s, 0.25f);
    EXPECT_EQ(s.frame, 0);
    struct Step {
        int frame;
        float interval;
        int value;
    };
    // The frame after frame 2 wraps to 0: its interval is the rate and its
    // value 1. 0.1 x 5 is cut toward zero (0.5 exactly here).
    const Step want[] = {{1, 1.0f, 10}, {2, 0.1f, 1}, {0, 0.4f, 5}, {1, 0.5f, 10}};
    float t = 0.3f;
    for (const Step& w : want) {
        q9asset::track_anim_update(a, s, t);
        EXPECT_EQ(s.frame, w.frame) << "at " << t;
        EXPECT_FLOAT_EQ(s.interval, w.interval) << "at " << t;
        EXPECT_EQ(s.value, w.value) << "at " << t;
        EXPECT_EQ(s.last, t);
        t += s.interval + 0.01f;
    }
}

TEST(TrackAnim, PingPongRunsForwardAndBack) {
    const TrackAnim a = frames({1, 2, 3}, 0.01f, q9asset::kAnimPingPong);
    TrackAnimState s = q9asset::track_anim_prepare(a);
    std::vector<int> seen{s.frame};
    std::vector<int> directions{s.direction};
    for (int i = 1; i <= 6; ++i) {
        q9asset::track_anim_update(a, s, float(i));
        seen.push_back(s.frame);
        directions.push_back(s.direction);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 1, 0, 1, 2}));
    EXPECT_EQ(directions, (std::vector<int>{1, 1, 255, 255, 1, 1, 255}));
}

TEST(TrackAnim, ScrollingFollowsTimeTimesRate) {
    TrackAnim still = frames({0}, 0.5f);
    TrackAnimState s = q9asset::track_anim_prepare(still);
    q9asset::track_anim_update(still, s, 10);
    EXPECT_EQ(s.last, 0);  // one frame, no scroll flag: never changes
    TrackAnim scroll = frames({0}, 0.5f, q9asset::kAnimScroll);
    s = q9asset::track_anim_prepare(scroll);
    for (float t : {1.0f, 3.0f, 7.5f}) {
        q9asset::track_anim_update(scroll, s, t);
        EXPECT_EQ(s.last, t * 0.5f);
    }
    // With an interval the phase moves by whole intervals, once a due one.
    scroll.start_interval = 2;
    s = q9asset::track_anim_prepare(scroll);
    q9asset::track_anim_update(scroll, s, 3);  // 1.5 < 2: not yet
    EXPECT_EQ(s.last, 0);
    q9asset::track_anim_update(scroll, s, 5);
    EXPECT_EQ(s.last, 2);
}

TEST(TrackAnim, StateAtATimeCountsSixtyStepsASecondThenOne) {
    // Seven frames whose intervals stay below a step: every call steps once.
    const TrackAnim a = frames({0, 0, 0, 0, 0, 0, 0}, 1e-6f);
    const TrackAnimState prepared = q9asset::track_anim_prepare(a);
    const TrackAnimState before = q9asset::track_anim_at(a, -1);
    EXPECT_EQ(std::memcmp(&before, &prepared, sizeof prepared), 0);
    // 216,000 steps to 3600 s; the step at 3600 itself is not due.
    EXPECT_EQ(q9asset::track_anim_at(a, 3600).frame, 216000 % 7);
    // Beyond an hour the steps stop at 216,000 and one more comes at t.
    const TrackAnimState late = q9asset::track_anim_at(a, 7200);
    EXPECT_EQ(late.frame, 216001 % 7);
    EXPECT_EQ(late.last, 7200);
}

TEST(TrackAnim, UvScrollAndTheFloatRules) {
    EXPECT_EQ(q9asset::track_uv_scroll(2.25f), 0.75f);
    EXPECT_EQ(q9asset::track_uv_scroll(3.0f), 1.0f);
    EXPECT_EQ(q9asset::track_uv_scroll(-0.25f), 0.25f);
    // An interval beyond the single range is the largest float, not infinity.
    TrackAnim a = frames({0, 0, 100}, 1e37f);
    TrackAnimState s = q9asset::track_anim_prepare(a);
    q9asset::track_anim_update(a, s, 1);
    EXPECT_EQ(s.interval, FLT_MAX);
    a.rate = -1e37f;
    s = q9asset::track_anim_prepare(a);
    q9asset::track_anim_update(a, s, 1);
    EXPECT_EQ(s.interval, -FLT_MAX);
    // A NaN time steps.
    s = q9asset::track_anim_prepare(a);
    q9asset::track_anim_update(a, s, NAN);
    EXPECT_EQ(s.frame, 1);
}

}  // namespace
