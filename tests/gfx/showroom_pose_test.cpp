// The showroom's camera on lavapipe over a synthetic game folder: the whole
// car stays in the picture at every pose of the turntable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/car_list.h"
#include "gfx/showroom_view.h"
#include "gfx/turntable.h"
#include "gpu_support.h"
#include "scene_support.h"
#include "showroom_support.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace {

using q9launcher::showroom::CarEntry;
using q9launcher::showroom::Turntable;
using q9launcher::showroom::View;
using q9launcher::showroom::wrap_angle;

// Every test runs SDL's offscreen video on lavapipe; the pipelines are not
// warmed on a thread of their own.
class ShowroomPose : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(q9test::use_video("offscreen", &err)) << err;
    }
    q9test::ScopedEnv warm_{"Q9_PIPELINE_WARM", "0"};
};

// The camera fits the car's bounding sphere: at each of eight yaw steps and
// three pitches (level, the default, from above) every pixel the car covers
// lies inside the picture, off its edges, and the car keeps one size.
TEST_F(ShowroomPose, TheWholeCarIsInThePictureAtEveryPose) {
    View view;
    std::string err;
    ASSERT_TRUE(view.ready(&err)) << err;
    // A box car 4 long, 1.8 wide and 1.2 high in the game's folder.
    q9test::TempDir game;
    q9test::write_scene_game(game.path());
    q9test::write_bytes(game.path() / "PVEH" / "COMP" / "CAR1.VGV", q9test::painted_box_car().bytes);
    CarEntry car;
    car.class_code = "COMP";
    car.number = 1;
    car.path = game.str("PVEH/COMP/CAR1.VGV");
    car.display_name = "Test Coupe";
    ASSERT_TRUE(view.load(game.str(), car, 0, &err)) << err;
    // A small picture: 48 draws on the CPU driver.
    constexpr int w = 256, h = 144;
    size_t least = SIZE_MAX, most = 0;
    for (const float pitch : {0.0f, 0.22f, 1.2f}) {
        for (int step = 0; step < 8; ++step) {
            Turntable table;
            table.pitch = pitch;
            table.yaw = wrap_angle(float(step) * 0.78539816f);
            std::vector<uint8_t> car, floor;
            ASSERT_TRUE(view.draw(table, w, h, car, true));
            ASSERT_TRUE(view.draw(table, w, h, floor, false));
            // The box around the pixels the car changed.
            int x0 = w, y0 = h, x1 = -1, y1 = -1;
            size_t n = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const size_t i = (size_t(y) * w + size_t(x)) * 4;
                    int d = 0;
                    for (size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(int(car[i + k]) - int(floor[i + k])));
                    if (d <= 6) continue;
                    ++n;
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
            }
            const std::string pose = "pitch " + std::to_string(pitch) + ", yaw step " + std::to_string(step);
            ASSERT_GT(n, 0u) << pose;
            EXPECT_GT(x0, 0) << pose;
            EXPECT_LT(x1, w - 1) << pose;
            EXPECT_GT(y0, 0) << pose;
            EXPECT_LT(y1, h - 1) << pose;
            // Not a speck in the middle either: it spans a fair part of the height.
            EXPECT_GT(y1 - y0, h / 5) << pose;
            least = std::min(least, n), most = std::max(most, n);
        }
    }
    // From every side the car covers a fair share of the picture.
    EXPECT_GT(least, size_t(w * h / 40));
    EXPECT_LT(most, size_t(w * h / 2));
}

}  // namespace
