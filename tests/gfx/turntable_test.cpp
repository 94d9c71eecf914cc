// The showroom's turntable camera, in single precision.
#include "gfx/turntable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using q9launcher::showroom::Turntable;

TEST(Turntable, DragTurnsAndPauses) {
    Turntable t;
    t.drag(100, 0);
    EXPECT_FLOAT_EQ(t.yaw, 1.75f);
    EXPECT_FLOAT_EQ(t.pause, 3.0f);
    EXPECT_FLOAT_EQ(t.pitch, 0.22f);

    Turntable far;
    far.drag(400, 0);  // 4.75 wraps by the float nearest 2 pi
    EXPECT_EQ(far.yaw, 4.75f - 6.2831855f);
    EXPECT_NEAR(far.yaw, -1.533f, 1e-3);

    Turntable down;
    down.drag(0, -100);
    EXPECT_EQ(down.pitch, 0.0f);
    Turntable up;
    up.drag(0, 200);
    EXPECT_EQ(up.pitch, 1.2f);

    // A motion that moves nothing still pauses.
    Turntable still;
    still.drag(0, 0);
    EXPECT_EQ(still.pause, 3.0f);
    EXPECT_EQ(still.yaw, 0.75f);
}

TEST(Turntable, StickHasADeadZone) {
    Turntable t;
    t.stick(0.18f, -0.18f, 1.0f / 60);
    EXPECT_EQ(t.yaw, 0.75f);
    EXPECT_EQ(t.pitch, 0.22f);
    EXPECT_EQ(t.pause, 0.0f);

    t.stick(0.5f, 0, 1.0f / 60);
    EXPECT_NEAR(t.yaw - 0.75f, 0.32 / 0.82 * 2.2 / 60, 1e-6);
    EXPECT_NEAR(t.yaw - 0.75f, 0.0143, 1e-4);
    EXPECT_EQ(t.pause, 3.0f);

    // Full deflection down for a second: pitch stops at 0. The yaw is not
    // wrapped by the stick, only by the first step after the pause.
    Turntable s;
    s.stick(1.0f, -1.0f, 2.0f);
    EXPECT_EQ(s.pitch, 0.0f);
    EXPECT_FLOAT_EQ(s.yaw, 0.75f + 4.4f);
    s.step(3.0f);
    EXPECT_FLOAT_EQ(s.yaw, 0.75f + 4.4f);
    s.auto_turn = false;
    s.step(0.5f);
    EXPECT_FLOAT_EQ(s.yaw, 0.75f + 4.4f - 6.2831855f);
}

TEST(Turntable, WheelZooms) {
    Turntable in;
    in.wheel(1);
    EXPECT_FLOAT_EQ(in.zoom, 0.9f);
    Turntable out;
    out.wheel(-2);
    EXPECT_NEAR(out.zoom, 1.2346f, 1e-4);
    Turntable many;
    many.wheel(8);  // 0.9^8 is about 0.430
    EXPECT_EQ(many.zoom, 0.55f);
    Turntable farthest;
    for (int i = 0; i < 20; ++i) farthest.wheel(-1);
    EXPECT_EQ(farthest.zoom, 2.5f);
    EXPECT_EQ(farthest.pause, 0.0f);
}

TEST(Turntable, StepRunsThePauseDownThenTurns) {
    Turntable t;
    t.pause = 1.0f;
    t.step(2.5f);
    EXPECT_EQ(t.pause, 0.0f);
    EXPECT_EQ(t.yaw, 0.75f);
    t.step(1.0f);
    EXPECT_FLOAT_EQ(t.yaw, 1.1f);

    Turntable off;
    off.auto_turn = false;
    off.yaw = 4.0f;
    off.step(1.0f);
    EXPECT_EQ(off.yaw, std::remainder(4.0f, 6.2831855f));
    off.step(1.0f);
    EXPECT_EQ(off.yaw, std::remainder(4.0f, 6.2831855f));
}

}  // namespace
