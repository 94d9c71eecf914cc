// The showroom view on lavapipe over a synthetic game folder (DATA/GLOBAL.TXD,
// TRACKS/US/C3_V1/ENVIRO.DAT and a car with a paletted texture): its console
// lines, pictures read back by pixels (the clear colour, the car, the yaw, the
// floor without the car), the paint jobs, the player's colour over the paint
// mask without a reload, the HD packs and the replacer put back on every way
// out of a load, a game without the route, no GPU at all, and device
// resources that do not grow from load to load.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/gate.h"
#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "asset/png.h"
#include "asset/raster.h"
#include "gfx/car_list.h"
#include "gfx/scene_depth.h"
#include "gfx/sdl_device.h"
#include "gfx/showroom_view.h"
#include "gfx/showroom_view_state.h"
#include "gfx/turntable.h"
#include "gpu_support.h"
#include "hd/hd_keys.h"
#include "scene_support.h"
#include "showroom_support.h"
#include "tests/common/car_builder.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace {

using q9launcher::showroom::CarEntry;
using q9launcher::showroom::Turntable;
using q9launcher::showroom::View;
using q9launcher::showroom::ViewAccess;
using q9test::ScopedEnv;

constexpr int kW = 640, kH = 360;
struct Game {
    q9test::TempDir dir;
    CarEntry car;
    q9test::BuiltCar built;

    explicit Game(int palette_byte = 3, bool route = true, bool faces = true) {
        q9test::write_scene_game(dir.path());
        if (!route) std::filesystem::remove_all(dir.path() / "TRACKS");
        built = q9test::painted_box_car(palette_byte, faces);
        q9test::write_bytes(dir.path() / "PVEH" / "COMP" / "CAR1.VGV", built.bytes);
        car.class_code = "COMP";
        car.number = 1;
        car.path = dir.str("PVEH/COMP/CAR1.VGV");
        car.class_label = "Compact";
        car.display_name = "Test Coupe";
        car.source = "PVEH/COMP/CAR1.VGV";
    }
};

// Every test runs SDL's offscreen video on lavapipe; the pipelines are not
// warmed on a thread of their own.
class ShowroomView : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(q9test::use_video("offscreen", &err)) << err;
    }
    ScopedEnv warm_{"Q9_PIPELINE_WARM", "0"};
};

// With Q9_TEST_PICTURES set to a folder, the pictures go there as PNG files
// to be looked at.
void keep_picture(const std::vector<uint8_t>& px, const char* name) {
    const char* folder = std::getenv("Q9_TEST_PICTURES");
    if (folder && *folder) q9asset::write_png_rgba(std::string(folder) + "/" + name, kW, kH, px.data());
}

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb pixel(const std::vector<uint8_t>& px, int x, int y) {
    const size_t i = (size_t(y) * kW + size_t(x)) * 4;
    return {double(px[i]), double(px[i + 1]), double(px[i + 2])};
}

// The mean colour of the pixels that differ from `background` by more than
// 6 in some channel; the count in `n`.
Rgb mean_differing(const std::vector<uint8_t>& px, const std::vector<uint8_t>& background, size_t* n) {
    Rgb sum;
    *n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(int(px[i + k]) - int(background[i + k])));
        if (d <= 6) continue;
        sum.r += px[i], sum.g += px[i + 1], sum.b += px[i + 2];
        ++*n;
    }
    if (*n) sum.r /= double(*n), sum.g /= double(*n), sum.b /= double(*n);
    return sum;
}

size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    mean_differing(a, b, &n);
    return n;
}

// What the view printed while `f` ran.
template <typename F>
std::string printed(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

std::string load_line(const Game& g, int paint, int paints, size_t draws, bool custom = false) {
    return "[q9launcher] showroom: Test Coupe (" + g.car.path + "), paint " + std::to_string(paint) + " of " +
           std::to_string(paints) + ", LOD block 3, " + std::to_string(draws) + " draws" +
           (custom ? ", custom paint" : "") + "\n";
}

TEST_F(ShowroomView, ReadyLoadAndDrawTheCarOnItsFloor) {
    View view;
    EXPECT_EQ(view.driver(), "none");
    EXPECT_FALSE(view.loaded());
    EXPECT_EQ(view.paints(), 1);
    EXPECT_EQ(view.paint(), 0);
    q9asset::set_hd_compressed(false);
    std::string err;
    // 8 samples asked; lavapipe's targets take 4.
    EXPECT_EQ(printed([&] { EXPECT_TRUE(view.ready(&err)) << err; }),
              "[q9launcher] showroom: vulkan device, MSAA 4, no anisotropic filtering (a software rasterizer)\n");
    EXPECT_EQ(view.driver(), "vulkan");
    EXPECT_TRUE(q9asset::hd_compressed()) << "lavapipe takes BC textures";
    EXPECT_EQ(printed([&] { EXPECT_TRUE(view.ready()); }), "") << "made once";

    Game game;
    std::vector<uint8_t> px;
    EXPECT_FALSE(view.draw(Turntable{}, kW, kH, px, true)) << "nothing loaded";
    const std::string out = printed([&] { EXPECT_TRUE(view.load(game.dir.str(), game.car, 0, &err)) << err; });
    const size_t draws = ViewAccess::state(view).car.scene.model.draws.size();
    EXPECT_EQ(draws, 5u);
    EXPECT_EQ(out, load_line(game, 1, 3, draws));
    EXPECT_TRUE(view.loaded());
    EXPECT_EQ(view.paints(), 3);

    Turntable table;
    ASSERT_TRUE(view.draw(table, kW, kH, px, true));
    ASSERT_EQ(px.size(), size_t(kW) * kH * 4);
    keep_picture(px, "showroom_view.png");
    // The top corners show the clear colour (0.02, 0.045, 0.095) as
    // presented; the camera looks down from above the floor, which fills the
    // bottom ones.
    for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}}) {
        const Rgb c = pixel(px, x, y);
        EXPECT_NEAR(c.r, 5, 1) << x << ", " << y;
        EXPECT_NEAR(c.g, 11, 1) << x << ", " << y;
        EXPECT_NEAR(c.b, 24, 1) << x << ", " << y;
    }
    for (int x : {0, kW - 1}) {
        const Rgb c = pixel(px, x, kH - 1);
        EXPECT_GT(c.b, 24 + 10) << x;
    }
    // Without the car: the floor and the shadow alone; the car covers a
    // good part of the middle, bluish in paint 1.
    std::vector<uint8_t> floor;
    ASSERT_TRUE(view.draw(table, kW, kH, floor, false));
    size_t car_pixels = 0;
    const Rgb car = mean_differing(px, floor, &car_pixels);
    EXPECT_GT(car_pixels, size_t(kW * kH / 10));
    EXPECT_GT(car.b, car.r + 20);
    EXPECT_GT(differing(floor, std::vector<uint8_t>(floor.size(), 0)), 0u);
    // Another yaw turns the car.
    std::vector<uint8_t> turned;
    table.yaw += 0.8f;
    ASSERT_TRUE(view.draw(table, kW, kH, turned, true));
    EXPECT_GT(differing(turned, px), size_t(kW * kH / 50));

    // No height, no width: false with the pixels untouched.
    std::vector<uint8_t> kept(12, 7);
    EXPECT_FALSE(view.draw(table, kW, 0, kept, true));
    EXPECT_FALSE(view.draw(table, -1, kH, kept, true));
    EXPECT_EQ(kept, std::vector<uint8_t>(12, 7));

    // An unreadable car leaves nothing to draw.
    CarEntry missing = game.car;
    missing.path = game.dir.str("PVEH/COMP/CAR9.VGV");
    EXPECT_FALSE(view.load(game.dir.str(), missing, 0, &err));
    EXPECT_EQ(err, "cannot read " + missing.path);
    EXPECT_FALSE(view.loaded());
    EXPECT_FALSE(view.draw(table, kW, kH, px, true));
}

TEST_F(ShowroomView, PaintJobsAreThePalettesAtMostEight) {
    struct Case {
        int palette_byte, paint, paints, shown;
    } const cases[] = {{3, 0, 3, 0}, {3, 2, 3, 2}, {3, -1, 3, 2}, {3, 4, 3, 1}, {12, 0, 8, 0}, {0, 5, 1, 0}};
    View view;
    ASSERT_TRUE(view.ready());
    for (const Case& c : cases) {
        Game game(c.palette_byte);
        std::string err;
        const std::string out =
            printed([&] { EXPECT_TRUE(view.load(game.dir.str(), game.car, c.paint, &err)) << err; });
        const std::string what = std::to_string(c.palette_byte) + " palettes, paint " + std::to_string(c.paint);
        EXPECT_EQ(view.paints(), c.paints) << what;
        EXPECT_EQ(view.paint(), c.shown) << what;
        EXPECT_EQ(out, load_line(game, c.shown + 1, c.paints, 5)) << what;
    }
    // The paint job loaded is the one drawn: blue, red, green.
    Game game;
    std::vector<uint8_t> floor;
    ASSERT_TRUE(view.load(game.dir.str(), game.car, 0));
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, floor, false));
    const int dominant[3] = {2, 0, 1};
    for (int paint = 0; paint < 3; ++paint) {
        std::vector<uint8_t> px;
        ASSERT_TRUE(view.load(game.dir.str(), game.car, paint));
        ASSERT_TRUE(view.draw(Turntable{}, kW, kH, px, true));
        size_t n = 0;
        const Rgb m = mean_differing(px, floor, &n);
        const double c[3] = {m.r, m.g, m.b};
        for (int k = 0; k < 3; ++k) {
            if (k != dominant[paint]) {
                EXPECT_GT(c[dominant[paint]], c[k] + 20) << "paint " << paint << " channel " << k;
            }
        }
    }
}

TEST_F(ShowroomView, CustomPaintRecoloursTheMaskWithoutAReload) {
    View view;
    ASSERT_TRUE(view.ready());
    Game game;
    std::vector<uint8_t> floor;
    ASSERT_TRUE(view.load(game.dir.str(), game.car, 0));
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, floor, false));

    EXPECT_TRUE(view.set_paint({true, 0xFF0000, true, 0})) << "the custom paint needs a reload";
    std::string err;
    const std::string out = printed([&] { EXPECT_TRUE(view.load(game.dir.str(), game.car, 1, &err)) << err; });
    EXPECT_EQ(out, load_line(game, 2, 3, 5, true));
    EXPECT_TRUE(view.custom_paint());
    EXPECT_NE(ViewAccess::state(view).paint_texture, -1);
    std::vector<uint8_t> red, blue;
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, red, true));
    keep_picture(red, "showroom_view_red.png");

    // Only the colour: no reload, the next draw shows it.
    const auto generation = ViewAccess::state(view).device->resource_generation();
    EXPECT_FALSE(view.set_paint({true, 0x0000FF, true, 0}));
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, blue, true));
    EXPECT_EQ(ViewAccess::state(view).device->resource_generation(), generation);
    size_t nr = 0, nb = 0;
    const Rgb r = mean_differing(red, floor, &nr), b = mean_differing(blue, floor, &nb);
    EXPECT_GT(nr, size_t(kW * kH / 10));
    EXPECT_NEAR(double(nr), double(nb), double(nr) / 20);
    EXPECT_GT(r.r, r.b + 20);
    EXPECT_GT(b.b, b.r + 20);
    EXPECT_NEAR(r.r, b.b, 4) << "red and blue swap";
    EXPECT_NEAR(r.b, b.r, 4) << "red and blue swap";
    EXPECT_NEAR(r.g, b.g, 2);

    // The finish and the decals change the picture, not the load.
    EXPECT_FALSE(view.set_paint({true, 0x0000FF, false, 3}));
    std::vector<uint8_t> mirror;
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, mirror, true));
    EXPECT_GT(differing(mirror, blue), 0u);

    // Off again: a reload, back to the car's own paint.
    EXPECT_TRUE(view.set_paint({false, 0x0000FF, true, 0}));
    ASSERT_TRUE(view.load(game.dir.str(), game.car, 1));
    EXPECT_FALSE(view.custom_paint());
}

TEST(ShowroomPaint, FlagsOfTheDecalsAndTheFinish) {
    struct Case {
        bool decals;
        int finish;
        int32_t flags;
    } const cases[] = {{true, 0, 1}, {false, 0, 3}, {true, 1, 5}, {true, 2, 9}, {true, 3, 13}, {false, 3, 15}};
    for (const Case& c : cases)
        EXPECT_EQ(q9launcher::showroom::paint_flags({true, 0, c.decals, c.finish}), c.flags)
            << c.decals << " " << c.finish;
}

TEST_F(ShowroomView, AOnePaletteCarKeepsItsOwnPaint) {
    View view;
    ASSERT_TRUE(view.ready());
    Game game(1);
    view.set_paint({true, 0xFF0000, true, 0});
    std::string err;
    const std::string out = printed([&] { EXPECT_TRUE(view.load(game.dir.str(), game.car, 0, &err)) << err; });
    EXPECT_EQ(out,
              "[q9launcher] showroom: Test Coupe: no custom paint (one paint: no paint to tell from the livery)\n" +
                  load_line(game, 1, 1, 5));
    EXPECT_FALSE(view.custom_paint());
    EXPECT_EQ(ViewAccess::state(view).paint_texture, -1);
}

// A replacer of the caller's that counts the rasters offered to it.
struct CountingHook : q9asset::HdHook {
    int offered = 0;
    bool apply(q9asset::GsMemory&, q9asset::DecodedRaster&, uint32_t) override {
        ++offered;
        return false;
    }
};

struct HookInstalled {
    explicit HookInstalled(q9asset::HdHook* hook) { q9asset::set_hd_textures(hook); }
    ~HookInstalled() { q9asset::set_hd_textures(nullptr); }
};

// The file name of the car texture's replacement (paint 1's palette).
std::string car_key_stem(const q9test::BuiltCar& car) {
    q9asset::GsMemory gs;
    q9asset::DecodedRaster raster;
    std::string err;
    if (!q9asset::decode_raster_ps2(car.bytes, car.raster, gs, raster, 0, &err)) return "";
    q9asset::HdKey key;
    if (!q9asset::hd_key(gs, raster.header, 0, 1, key)) return "";
    return q9asset::hd_key_name(key);
}

// A pack folder with the car texture's replacement: a 64 x 64 DXT1 DDS file
// with its mips, written by ImageMagick.
std::string write_pack(const q9test::TempDir& dir, const q9test::BuiltCar& car) {
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = uint8_t(i / 4 % 64 * 4), rgba[i + 1] = 0x80, rgba[i + 3] = 255;
    const std::string stem = car_key_stem(car);
    if (stem.empty()) return "";
    const std::string raw = dir.file("picture.rgba");
    q9test::write_bytes(raw, rgba);
    std::filesystem::create_directories(dir.path() / "pack");
    const std::string dds = (dir.path() / "pack" / (stem + ".dds")).string();
    if (!q9test::run_tool({"convert", "-size", "64x64", "-depth", "8", "rgba:" + raw, "-define", "dds:compression=dxt1",
                           "-define", "dds:mipmaps=6", dds}))
        return "";
    return dir.str("pack");
}

TEST_F(ShowroomView, HdPackReplacesTheCarTextureAndTheReplacerComesBack) {
    for (const bool rgba_forced : {false, true}) {
        SCOPED_TRACE(rgba_forced ? "Q9_HD_RGBA=1" : "BC allowed");
        std::unique_ptr<ScopedEnv> force;
        if (rgba_forced) force = std::make_unique<ScopedEnv>("Q9_HD_RGBA", "1");
        View view;
        ASSERT_TRUE(view.ready());
        Game game;
        q9test::TempDir packs;
        const std::string folder = write_pack(packs, game.built);
        ASSERT_FALSE(folder.empty());

        const std::string out = printed([&] { EXPECT_TRUE(view.set_hd({folder}, 1)); });
        EXPECT_TRUE(std::regex_match(out, std::regex("\\[q9launcher\\] showroom: HD textures " + folder +
                                                     ": 1 replacements indexed in [0-9]+ ms\n")))
            << out;
        EXPECT_EQ(view.hd_indexed(), 1u);

        CountingHook mine;
        HookInstalled installed(&mine);
        std::string err;
        const std::string loaded = printed([&] { EXPECT_TRUE(view.load(game.dir.str(), game.car, 0, &err)) << err; });
        EXPECT_EQ(loaded, load_line(game, 1, 3, 5) + "[q9launcher] showroom: 1 textures from the HD packs\n");
        EXPECT_EQ(view.hd_replaced(), 1u);
        EXPECT_EQ(q9asset::hd_textures(), &mine) << "put back after the load";
        EXPECT_EQ(mine.offered, 0) << "the view's own packs stood in for it";
        // The replacement went up as the car's texture: the file's BC1
        // chain (2744 bytes) for the PS2 level (16 x 16 RGBA8), or RGBA8 when
        // the GPU is told to take no BC.
        const auto bytes_of_load = [&](View& v) {
            auto& device = *ViewAccess::state(v).device;
            device.take_upload_stats();
            EXPECT_TRUE(v.load(game.dir.str(), game.car, 0));
            return int64_t(device.take_upload_stats().upload_bytes);
        };
        View plain;
        ASSERT_TRUE(plain.ready());
        const int64_t more = bytes_of_load(view) - bytes_of_load(plain);
        if (rgba_forced)
            EXPECT_GE(more, 64 * 64 * 4 - 16 * 16 * 4);
        else
            EXPECT_EQ(more, 2744 - 16 * 16 * 4);
        EXPECT_EQ(ViewAccess::state(view).hd->source_count(), 0u) << "the loaded files are let go";
        std::vector<uint8_t> px;
        EXPECT_TRUE(view.draw(Turntable{}, kW, kH, px, true));

        // A car that fails after the packs were installed puts the replacer back too.
        Game empty(3, true, false);
        EXPECT_FALSE(view.load(empty.dir.str(), empty.car, 0, &err));
        EXPECT_EQ(err, "model has no vertices");
        EXPECT_EQ(q9asset::hd_textures(), &mine);
        EXPECT_EQ(mine.offered, 0);
    }
}

TEST_F(ShowroomView, SetHdTellsWhetherTheReplacementsChanged) {
    View view;
    q9test::TempDir packs, nothing;
    Game game;
    const std::string folder = write_pack(packs, game.built);
    ASSERT_FALSE(folder.empty());
    struct Step {
        std::vector<std::string> folders;
        unsigned generation;
        bool changed;
        size_t indexed;
        bool prints;
    } const steps[] = {
        {{nothing.str()}, 1, false, 0, true},  // packs that index nothing
        {{}, 1, false, 0, false},              // then none at all
        {{}, 1, false, 0, false},              // the same again
        {{folder}, 1, true, 1, true},
        {{folder}, 1, false, 1, false},  // the same folders and generation
        {{folder}, 2, true, 1, true},    // a new generation opens them again
        {{nothing.str(), folder}, 2, true, 1, true},
        {{}, 2, true, 0, false},  // none after packs that indexed something
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        const std::string out = printed([&] { EXPECT_EQ(view.set_hd(s.folders, s.generation), s.changed) << i; });
        EXPECT_EQ(view.hd_indexed(), s.indexed) << i;
        EXPECT_EQ(out.empty(), !s.prints) << i << ": " << out;
    }
    const std::string out = printed([&] { view.set_hd({nothing.str(), folder}, 3); });
    EXPECT_EQ(out.find("[q9launcher] showroom: HD textures " + nothing.str() + " + " + folder +
                       ": 1 replacements indexed in "),
              0u)
        << out;
}

TEST_F(ShowroomView, WithoutTheRouteTheCarIsStillDrawn) {
    View view;
    ASSERT_TRUE(view.ready());
    Game game(3, false);
    std::string err;
    ASSERT_TRUE(view.load(game.dir.str(), game.car, 0, &err)) << err;
    EXPECT_FALSE(ViewAccess::state(view).environment.has_environment);
    std::vector<uint8_t> px, floor;
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, px, true));
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, floor, false));
    EXPECT_GT(differing(px, floor), size_t(kW * kH / 10));
}

TEST_F(ShowroomView, NoGpuMeansNoPicture) {
    ScopedEnv icd("VK_ICD_FILENAMES", "/nonexistent/q9-no-icd.json");
    View view;
    std::string err;
    const std::string out = printed([&] { EXPECT_FALSE(view.ready(&err)); });
    EXPECT_EQ(err.rfind("default: SDL_CreateGPUDevice: ", 0), 0u) << err;
    EXPECT_EQ(out, "[q9launcher] showroom: no GPU device: " + err + "\n");
    EXPECT_EQ(view.driver(), "none");
    Game game;
    std::string again;
    EXPECT_FALSE(view.load(game.dir.str(), game.car, 0, &again));
    EXPECT_EQ(again, err) << "tried once";
    std::vector<uint8_t> px;
    EXPECT_FALSE(view.draw(Turntable{}, kW, kH, px, true));
    EXPECT_TRUE(px.empty());
}

using q9test::Gate;

TEST_F(ShowroomView, PrepareMakesTheDeviceOnItsOwnThreadAndReadyWaitsForIt) {
    // Start-up's pipelines as the launcher would make them (the fixture
    // turns them off): the view's device asks for none.
    ScopedEnv warm("Q9_PIPELINE_WARM", nullptr);
    q9test::LogCapture log;
    Gate gate;
    View view;
    ViewAccess::state(view).before_making = gate.hold();
    view.prepare();
    // While the device is being made the view has none to offer.
    EXPECT_TRUE(view.preparing());
    EXPECT_EQ(view.driver(), "none");
    std::vector<uint8_t> kept(12, 7);
    EXPECT_FALSE(view.draw(Turntable{}, kW, kH, kept, true));
    EXPECT_EQ(kept, std::vector<uint8_t>(12, 7));
    view.prepare();  // a second call starts nothing
    // ready waits for the thread; the device's line comes once.
    std::string err;
    std::string out = printed([&] {
        gate.open();
        EXPECT_TRUE(view.ready(&err)) << err;
    });
    EXPECT_EQ(out, "[q9launcher] showroom: vulkan device, MSAA 4, no anisotropic filtering (a software rasterizer)\n");
    EXPECT_FALSE(view.preparing());
    EXPECT_EQ(view.driver(), "vulkan");
    EXPECT_TRUE(log.starting("q9gfx: pipelines made at start").empty());
    // The device made there draws here, with the pipelines its warm-up frame
    // made: the car's first frame makes none.
    const int made = q9gfx::pipelines_made_at_first_draw();
    Game game;
    out = printed([&] { EXPECT_TRUE(view.load(game.dir.str(), game.car, 0, &err)) << err; });
    std::vector<uint8_t> px;
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, px, true));
    EXPECT_EQ(px.size(), size_t(kW) * kH * 4);
    EXPECT_EQ(q9gfx::pipelines_made_at_first_draw(), made) << ::testing::PrintToString(log.lines);
    view.prepare();
    EXPECT_FALSE(view.preparing()) << "made once";

    // Polling alone sees the end of the thread.
    View polled;
    polled.prepare();
    for (int i = 0; i < 6000 && polled.preparing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(polled.preparing());
    EXPECT_EQ(polled.driver(), "vulkan");
}

TEST_F(ShowroomView, AViewGoesWhileItsDeviceIsMadeOrFailsToBe) {
    // Destroyed while its thread still works: the view waits for it.
    {
        View view;
        view.prepare();
    }
    // Without a driver the thread ends with the reason ready gives.
    ScopedEnv icd("VK_ICD_FILENAMES", "/nonexistent/q9-no-icd.json");
    View view;
    std::string err;
    const std::string out = printed([&] {
        view.prepare();
        EXPECT_FALSE(view.ready(&err));
    });
    EXPECT_EQ(err.rfind("default: SDL_CreateGPUDevice: ", 0), 0u) << err;
    EXPECT_EQ(out, "[q9launcher] showroom: no GPU device: " + err + "\n");
    EXPECT_FALSE(view.preparing());
    EXPECT_EQ(view.driver(), "none");
}

TEST_F(ShowroomView, TwentyLoadsHoldWhatOneHolds) {
    View view;
    ASSERT_TRUE(view.ready());
    Game game;
    q9test::TempDir packs;
    const std::string folder = write_pack(packs, game.built);
    ASSERT_FALSE(folder.empty());
    view.set_hd({folder}, 1);
    view.set_paint({true, 0x40C020, true, 2});
    struct Counts {
        size_t buffers = 0, textures = 0;
        uint64_t alias_bytes = 0;
        bool operator==(const Counts& o) const {
            return buffers == o.buffers && textures == o.textures && alias_bytes == o.alias_bytes;
        }
    };
    const auto counts = [&] {
        auto& d = static_cast<q9gfx::SdlDevice&>(*ViewAccess::state(view).device);
        Counts c;
        for (auto* b : d.buffers_) c.buffers += b != nullptr;
        for (auto* t : d.textures_) c.textures += t != nullptr;
        c.alias_bytes = d.replacement_stats().alias_bytes;
        return c;
    };
    std::vector<uint8_t> px;
    ASSERT_TRUE(view.load(game.dir.str(), game.car, 0));
    ASSERT_TRUE(view.draw(Turntable{}, kW, kH, px, true));
    const Counts one = counts();
    EXPECT_GT(one.buffers, 4u);
    EXPECT_GT(one.textures, 5u);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(view.load(game.dir.str(), game.car, i));
        ASSERT_TRUE(view.draw(Turntable{}, 64, 36, px, true));
    }
    ASSERT_TRUE(view.load(game.dir.str(), game.car, 0));
    const Counts twenty = counts();
    EXPECT_TRUE(twenty == one) << twenty.buffers << " buffers, " << twenty.textures << " textures";
}

TEST(ShowroomDisc, RingsOfVerticesAndTheTrianglesBetween) {
    using q9launcher::showroom::build_disc;
    std::vector<q9asset::Vertex> v(2);  // already there: indices start after them
    std::vector<uint32_t> idx;
    build_disc(4, {{0, {1, 2, 3, 4}}, {1, {5, 6, 7, 8}}}, 1, 2, 0.5f, 2, 3, v, idx);
    ASSERT_EQ(v.size(), 10u);
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].pos[0], 1);
        EXPECT_FLOAT_EQ(v[i].pos[2], 2);
        EXPECT_EQ(v[i].colour[3], 4);
    }
    EXPECT_NEAR(v[6].pos[0], 3, 1e-6);  // angle 0: cx + rx
    EXPECT_NEAR(v[7].pos[2], 5, 1e-6);  // a quarter: cz + rz
    EXPECT_FLOAT_EQ(v[7].pos[1], 0.5f);
    EXPECT_FLOAT_EQ(v[7].normal[1], 1);
    EXPECT_EQ(v[7].colour[0], 5);
    const std::vector<uint32_t> want = {2, 6, 3, 3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5, 5, 8, 9, 5, 9, 2, 2, 9, 6};
    EXPECT_EQ(idx, want);
    // One ring: vertices, no triangles.
    build_disc(3, {{0.5f, {}}}, 0, 0, 0, 1, 1, v, idx);
    EXPECT_EQ(v.size(), 13u);
    EXPECT_EQ(idx.size(), want.size());
}

}  // namespace
