// The Showroom page with the App in-process: a game folder made by the test
// (race cars from the car builder in two classes, and a custom car in the
// data folder: three series), frames drawn by SDL's software renderer and
// read back by pixels, the view on the machine's Vulkan driver (lavapipe),
// texts through the capture, keys and drags by xdotool on a display of the
// test's own, the right stick and the triggers by SDL virtual pads.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/gate.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "app/nav.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "app_fixture.h"
#include "core/config.h"
#include "core/paths.h"
#include "gfx/car_list.h"
#include "gfx/showroom_view_state.h"
#include "settings/translate.h"
#include "tests/common/car_builder.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/virtual_pad.h"
#include "tests/gfx/showroom_support.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using q9test::PadModel;
using q9test::VirtualPad;

constexpr int kShowroom = 9;
constexpr float kTop = 100;  // the page's content top without scrolling
constexpr float kX = 304;

constexpr const char* kHelp =
    "Every player car on your disc, in the game's own car model, then the traffic vehicles and your custom and "
    "prototype cars as SELECT CAR offers them. Looking here changes nothing: it unlocks nothing and the save files "
    "are not read.";
constexpr const char* kNoNames =
    "the game's car names were not found (DATA/GLOBALUS.BIN): the cars show by class and number";

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// The game's string table with the race cars' names where the game keeps
// them (from string 100 on), as the car list's own tests make it.
std::vector<uint8_t> named_strings() {
    std::vector<std::u16string> s;
    for (size_t i = 0; i < 3100; ++i) s.push_back(q9test::u16("S" + std::to_string(i)));
    for (int i = 0; i < 67; ++i) s[100 + size_t(i)] = q9test::u16("Car Name " + std::to_string(i));
    s[100] = q9test::u16("Compact Type 1");  // where the game's run of names starts
    return q9test::string_table(s);
}

// The game data of every test: five compacts (1, 3, 4, 5, 6; the first with
// three paints) and two muscle cars, without the game's names; a second game with names and an empty
// PVEH folder; the custom cars the App's data folder gets.
struct Games {
    q9test::TempDir tmp;
    fs::path game, empty_game;
    fs::path custom_car, broken_car;
};

Games& games() {
    static Games* g = [] {
        auto* f = new Games;
        f->game = f->tmp.path() / "game";
        q9test::write_bytes(f->game / "PVEH/COMP/CAR1.VGV", q9test::painted_box_car().bytes);
        for (const char* car :
             {"COMP/CAR3.VGV", "COMP/CAR4.VGV", "COMP/CAR5.VGV", "COMP/CAR6.VGV", "MSCL/CAR1.VGV", "MSCL/CAR2.VGV"}) {
            q9test::write_vehicle(f->game / "PVEH" / car);
        }
        f->empty_game = f->tmp.path() / "empty";
        fs::create_directories(f->empty_game / "PVEH");
        q9test::write_bytes(f->empty_game / "DATA/GLOBALUS.BIN", named_strings());
        f->custom_car = f->tmp.path() / "custom.vgv";
        q9test::write_vehicle(f->custom_car);
        f->broken_car = f->tmp.path() / "broken.vgv";
        q9test::write_bytes(f->broken_car, q9test::pattern(64, 5));
        return f;
    }();
    return *g;
}

class Showroom : public q9test::AppFixture {
protected:
    void SetUp() override {
        open_window();
        if (!opened()) return;
        app().page = kShowroom;
        app().keep_focus_visible = false;
        // One custom car (its own series) and a custom car file that is no car.
        const fs::path custom = app().data_dir / "cars" / "custom";
        fs::create_directories(custom / "Blue");
        q9test::write_bytes(custom / "Blue" / "car.ini", std::string("name = Blue Bird\ndonor = COMP/CAR1\n"));
        fs::copy_file(games().custom_car, custom / "Blue" / "car.vgv");
        fs::create_directories(custom / "Broken");
        fs::copy_file(games().broken_car, custom / "Broken" / "car.vgv");
        use_game(games().game, true);
    }
    void TearDown() override {
        for (SDL_Gamepad* pad : app().gamepads) SDL_CloseGamepad(pad);
        app().gamepads.clear();
        destroy_showroom_view(app());
    }

    void use_game(const fs::path& dir, bool ok) {
        app().game_dir = dir;
        app().game_check = GameCheck{};
        app().game_check.usable = ok;
        app().game_check.ok = ok;
    }
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(app(), e, 1.0);
    }
    void frame() {
        win.capture();
        draw_frame(app());
        win.read_back();
    }
    bool drew(const std::string& text) const { return win.drew(text); }
    int count_drawn(const std::string& text) const {
        int n = 0;
        for (const std::string& t : win.captured()) n += t == text;
        return n;
    }
    std::string all_text() const {
        std::string out;
        for (const std::string& t : win.captured()) out += t + " ";
        return out;
    }
    // Whether the text was drawn, also as a wrapped paragraph's lines.
    bool shows(const std::string& text) const {
        const auto squeeze = [](std::string s) {
            std::erase(s, ' ');
            return s;
        };
        return squeeze(all_text()).find(squeeze(text)) != std::string::npos;
    }
    const Widget& row(size_t i) const { return win.app.widgets.at(i); }
    std::string launcher_ini() const { return text_of(config_file(win.app.data_dir)); }
    // The view could draw a car on this machine (lavapipe): tests that need a
    // drawn picture skip without one, and fail in CI.
    bool car_drawn() const { return win.app.view && win.app.view->loaded() && win.app.view_texture; }
};

#define NEED_DRAWN_CAR()                                                                            \
    do {                                                                                            \
        if (!car_drawn()) {                                                                         \
            if (std::getenv("CI")) FAIL() << "the showroom view drew no car: " << app().view_error; \
            GTEST_SKIP() << "the showroom view drew no car here: " << app().view_error;             \
        }                                                                                           \
    } while (0)

// ---------------------------------------------------------------- the cards

TEST_F(Showroom, WithoutGameDataTheCardAndNoView) {
    use_game(games().game, false);
    frame();
    win.save_png("showroom_no_game.png");
    EXPECT_TRUE(drew("No game data yet"));
    EXPECT_TRUE(
        shows("The showroom draws the cars from your own Vantor 3 disc: choose it on the Game Data page "
              "first."))
        << all_text();
    EXPECT_FALSE(app().view);
    EXPECT_TRUE(app().showroom_cars.empty());
    EXPECT_FLOAT_EQ(app().page_height, kTop + 92);
    EXPECT_TRUE(app().widgets.empty());
    // The card in the card colour; the page's background below it.
    EXPECT_TRUE(win.near(int(kX + 8), int(kTop + 80), 0x191D25));
    EXPECT_TRUE(win.near(int(kX + 8), int(kTop + 120), 0x0D0F13));
}

TEST_F(Showroom, NoCarsCardWithTheListsNoticeOrTheFixedText) {
    struct Case {
        fs::path game;
        std::string text;
    };
    const fs::path no_pveh = games().tmp.path() / "no-pveh";
    fs::create_directories(no_pveh);
    // The custom cars are not shown without the game's cars.
    fs::remove_all(app().data_dir / "cars");
    for (const Case& c : {Case{no_pveh, "no PVEH folder in the game data"},
                          Case{games().empty_game, "The game data has no player cars (PVEH/<class>/CARn.VGV)."}}) {
        use_game(c.game, true);
        frame();
        EXPECT_TRUE(drew("No cars found")) << c.game;
        EXPECT_TRUE(shows(c.text)) << all_text();
        EXPECT_FLOAT_EQ(app().page_height, kTop + 92);
        EXPECT_FALSE(app().view);
    }
}

// ---------------------------------------------------------------- geometry

TEST(ShowroomPicture, SizeAndPixels) {
    struct Case {
        float width, window_h, scale;
        float h;
        int pw, ph;
    };
    for (const Case& c : {
             Case{940, 720, 1, 340, 940, 340},      // the window's height decides
             Case{400, 900, 1, 225, 400, 225},      // 16:9 of a narrow column
             Case{940, 500, 1, 220, 940, 220},      // a low window: 220
             Case{940, 300, 1.5f, 220, 1410, 330},  // lower still, at 1.5
             Case{1580, 1080, 2, 700, 1920, 1080},  // 3840 x 2160 at scale 2: capped
             Case{940.25f, 720, 1, 340, 940, 340},  // rounding
             Case{940.5f, 720, 1, 340, 941, 340},   // half away from zero
         }) {
        const ShowroomPicture p = showroom_picture(304, 100, c.width, c.window_h, c.scale);
        EXPECT_FLOAT_EQ(p.rect.x, 304);
        EXPECT_FLOAT_EQ(p.rect.y, 100);
        EXPECT_FLOAT_EQ(p.rect.w, c.width);
        EXPECT_FLOAT_EQ(p.rect.h, c.h) << c.width << " " << c.window_h;
        EXPECT_EQ(p.pixel_w, c.pw) << c.width << " " << c.scale;
        EXPECT_EQ(p.pixel_h, c.ph) << c.window_h << " " << c.scale;
    }
}

TEST_F(Showroom, PictureAndRowsWhereTheTableSays) {
    // 1280 x 720 at scale 1; 640 x 250 at the least scale, 0.5: 1280 x 500
    // units, too low for 16:9.
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{640, 250}}) {
        ASSERT_TRUE(win.resize(w, h));
        frame();
        const float ch = std::max(std::min(app().ui_height - 380, 940 * 9 / 16.0f), 220.0f);
        ASSERT_FLOAT_EQ(app().ui_width, 1280);
        EXPECT_FLOAT_EQ(app().ui_height, h == 720 ? 720 : 500);
        const SDL_FRect r = app().view_rect;
        EXPECT_FLOAT_EQ(r.x, kX);
        EXPECT_FLOAT_EQ(r.y, kTop);
        EXPECT_FLOAT_EQ(r.w, 940);
        EXPECT_FLOAT_EQ(r.h, ch) << h;
        ASSERT_EQ(app().widgets.size(), 4u);
        const float y1 = kTop + ch + 12;
        const float ys[] = {y1, y1 + 54, y1 + 108, y1 + 108};
        const float xs[] = {kX, kX, kX, kX + 475};
        const float ws[] = {940, 940, 465, 465};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(row(i).rect.y, ys[i]) << i;
            EXPECT_FLOAT_EQ(row(i).rect.x, xs[i]) << i;
            EXPECT_FLOAT_EQ(row(i).rect.w, ws[i]) << i;
            EXPECT_FLOAT_EQ(row(i).rect.h, 44) << i;
        }
    }
}

// ---------------------------------------------------------------- the picture

TEST_F(Showroom, PictureFromTheViewTextureMadeOnceAndOnResize) {
    frame();
    NEED_DRAWN_CAR();
    win.save_png("showroom_picture.png");
    SDL_Texture* first = app().view_texture;
    EXPECT_EQ(app().view_texture_w, 940);
    EXPECT_EQ(app().view_texture_h, 340);
    ASSERT_EQ(app().view_pixels.size(), size_t(940) * 340 * 4);
    // Read back inside the picture: the view's pixels with alpha 255 (the
    // texture replaces the card's colour there).
    int same = 0;
    for (const auto& [px, py] : {std::pair{0.5f, 0.3f}, std::pair{0.1f, 0.1f}, std::pair{0.9f, 0.2f}}) {
        const int x = int(kX + 940 * px);
        const int y = int(kTop + 340 * py);
        const size_t at = (size_t(y - int(kTop)) * 940 + size_t(x - int(kX))) * 4;
        const uint32_t want = uint32_t(app().view_pixels[at]) << 16 | uint32_t(app().view_pixels[at + 1]) << 8 |
                              app().view_pixels[at + 2];
        EXPECT_EQ(app().view_pixels[at + 3], 255);
        same += win.near(x, y, want, 4);
    }
    EXPECT_EQ(same, 3);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(app().view_texture, first);
    // At scale 1.5 the same picture has more pixels: a new texture.
    ASSERT_TRUE(win.resize(1920, 1080));
    frame();
    EXPECT_EQ(app().view_texture_w, 1410);
    EXPECT_EQ(app().view_texture_h, 510);
}

// Loads are counted by the view's line on standard output.
int loads_in(const std::string& out) {
    int n = 0;
    for (size_t at = out.find("[q9launcher] showroom: "); at != std::string::npos;
         at = out.find("[q9launcher] showroom: ", at + 1)) {
        n += out.compare(out.find(')', at) + 1, 8, ", paint ") == 0;
    }
    return n;
}

TEST_F(Showroom, TheCarLoadsInTheFirstFrameThenOnlyOnAChange) {
    testing::internal::CaptureStdout();
    frame();
    const bool drawn = car_drawn();
    for (int i = 0; i < 10; ++i) frame();
    std::string out = testing::internal::GetCapturedStdout();
    if (!drawn) {
        if (std::getenv("CI")) FAIL() << "the showroom view drew no car: " << app().view_error;
        GTEST_SKIP() << "the showroom view drew no car here: " << app().view_error;
    }
    EXPECT_EQ(loads_in(out), 1) << out;
    EXPECT_EQ(app().loaded_car, int64_t(app().car_index));

    struct Change {
        const char* what;
        std::function<void(App&)> make;
        int loads;
    };
    for (const Change& c : std::vector<Change>{
             {"a paint colour", [](App& a) { a.settings.paint_red = 10; }, 0},
             {"the car", [](App& a) { step_showroom_car(a, 1); }, 1},
             {"the paint", [](App& a) { a.paint = 1; }, 1},
             {"hd_generation", [](App& a) { ++a.hd_generation; }, 0},
             {"the custom switch", [](App& a) { a.settings.car_paint = 1; }, 1},
         }) {
        testing::internal::CaptureStdout();
        c.make(app());
        for (int i = 0; i < 3; ++i) frame();
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loads_in(out), c.loads) << c.what << "\n" << out;
    }
}

// ---------------------------------------------------------------- rows and stepping

TEST_F(Showroom, SeriesRowLabelArrowsAndClicks) {
    frame();
    ASSERT_EQ(app().showroom_series.size(), 3u);
    const std::string first = app().showroom_series[0].name;
    EXPECT_TRUE(drew(first + "   (1 / 3)")) << all_text();
    // "<" on the series, car and paint rows.
    EXPECT_EQ(count_drawn("<"), 3);
    EXPECT_EQ(count_drawn(">"), 3);
    const SDL_FRect r = row(0).rect;
    mouse_click(app(), r.x + r.w * 0.25f, r.y + 20);  // the left half: back, wrapping
    EXPECT_EQ(app().series_index, 2u);
    frame();
    EXPECT_TRUE(drew(app().showroom_series[2].name + "   (3 / 3)")) << all_text();
    mouse_click(app(), r.x + r.w * 0.75f, r.y + 20);
    EXPECT_EQ(app().series_index, 0u);
}

TEST_F(Showroom, ASeriesChangeWritesLauncherIniACarChangeDoesNot) {
    app().page_focus = true;
    frame();
    // Series step: the first car, paint 0, and launcher.ini.
    step_showroom_car(app(), 1);
    app().paint = 3;
    app().focus = 0;
    nav(app(), NavAction::right);
    const showroom::SeriesGroup& muscle = app().showroom_series[1];
    EXPECT_EQ(app().series_index, 1u);
    EXPECT_EQ(app().car_index, muscle.cars.front());
    EXPECT_EQ(app().paint, 0);
    EXPECT_EQ(app().config.showroom_series, muscle.id);
    const std::string ini = launcher_ini();
    EXPECT_NE(ini.find("showroom_series = " + std::to_string(muscle.id) + "\n"), std::string::npos) << ini;
    // Car steps write nothing.
    frame();
    app().focus = 1;
    nav(app(), NavAction::right);
    EXPECT_EQ(app().car_index, muscle.cars[1]);
    nav(app(), NavAction::left);
    EXPECT_EQ(launcher_ini(), ini);
}

// The game's series names come from the US disc in English: the series row
// shows them in the launcher's language, as the custom series already is.
TEST_F(Showroom, SeriesNamesInTheLanguage) {
    // The rows only: no Vulkan driver, so no car is loaded.
    q9test::ScopedEnv icd("VK_ICD_FILENAMES", "/nonexistent/q9-no-icd.json");
    app().settings.language = "GE";
    app().languages = {{"GE", "Deutsch"}};
    for (const char* row : {"KOMPAKT-SERIE   (1 / 3)", "MUSCLE-SERIE   (2 / 3)", "EIGENE   (3 / 3)"}) {
        frame();
        EXPECT_TRUE(drew(row)) << all_text();
        step_showroom_series(app(), 1);
    }
}

TEST_F(Showroom, CarSteppingWrapsBothWaysAndResetsThePaint) {
    frame();
    const showroom::SeriesGroup& compact = app().showroom_series[0];
    ASSERT_EQ(compact.cars.size(), 5u);
    EXPECT_EQ(app().car_index, compact.cars[0]);
    app().paint = 2;
    step_showroom_car(app(), -1);
    EXPECT_EQ(app().car_index, compact.cars[4]);
    EXPECT_EQ(app().paint, 0);
    step_showroom_car(app(), 1);
    EXPECT_EQ(app().car_index, compact.cars[0]);
    step_showroom_car(app(), 1);
    EXPECT_EQ(app().car_index, compact.cars[1]);
    // A click on the car row's halves.
    frame();
    const SDL_FRect r = row(1).rect;
    mouse_click(app(), r.x + 10, r.y + 20);
    EXPECT_EQ(app().car_index, compact.cars[0]);
    mouse_click(app(), r.x + r.w - 10, r.y + 20);
    EXPECT_EQ(app().car_index, compact.cars[1]);
    // No cars: nothing moves, nothing breaks.
    App empty;
    step_showroom_car(empty, 1);
    EXPECT_EQ(empty.car_index, 0u);
}

TEST_F(Showroom, OneSeriesDrawsNoSeriesArrowsAndIgnoresItsSteps) {
    fs::remove_all(app().data_dir / "cars");
    const fs::path one = games().tmp.path() / "one-series";
    if (!fs::exists(one)) {
        q9test::write_vehicle(one / "PVEH/COMP/CAR1.VGV");
        q9test::write_vehicle(one / "PVEH/COMP/CAR2.VGV");
    }
    use_game(one, true);
    frame();
    ASSERT_EQ(app().showroom_series.size(), 1u);
    EXPECT_EQ(count_drawn("<"), 2);
    const std::string ini_before = fs::exists(config_file(app().data_dir)) ? launcher_ini() : "";
    row(0).on_step(1);
    row(0).on_press();
    row(0).on_press_at(row(0).rect.x + 5, row(0).rect.y + 5);
    EXPECT_EQ(app().series_index, 0u);
    EXPECT_EQ(app().config.showroom_series, -1);
    EXPECT_EQ(fs::exists(config_file(app().data_dir)) ? launcher_ini() : "", ini_before);
}

TEST_F(Showroom, PaintRowCountsTheCarsPaintsAndTheTurningSwitch) {
    frame();
    // Without a loaded car (no device here) every car has one paint.
    const bool loaded = app().view && app().view->loaded();
    EXPECT_TRUE(drew(loaded ? "Paint 1 / 3" : "Paint 1 / 1")) << all_text();
    if (loaded) {
        row(2).on_step(-1);
        EXPECT_EQ(app().paint, 2);
        frame();
        EXPECT_TRUE(drew("Paint 3 / 3")) << all_text();
        EXPECT_EQ(app().view->paint(), 2);
        row(2).on_press();
        EXPECT_EQ(app().paint, 0);
        // The next compact has one paint: it stays the first.
        step_showroom_car(app(), 1);
        frame();
    }
    EXPECT_TRUE(drew("Paint 1 / 1")) << all_text();
    for (int dir : {1, -1, 1}) {
        row(2).on_step(dir);
        EXPECT_EQ(app().paint, 0);
    }
    frame();
    EXPECT_TRUE(drew("Paint 1 / 1"));

    EXPECT_TRUE(drew("Turning: on"));
    row(3).on_press();
    EXPECT_FALSE(app().turntable.auto_turn);
    frame();
    EXPECT_TRUE(drew("Turning: off"));
}

TEST_F(Showroom, CustomPaintRowWithACarLoaded) {
    app().settings.car_paint = 1;
    frame();
    NEED_DRAWN_CAR();
    EXPECT_TRUE(app().view->custom_paint());
    EXPECT_TRUE(drew("Custom paint (Settings: Car paint)")) << all_text();
    EXPECT_FALSE(drew("Paint 1 / 3"));
}

TEST_F(Showroom, DownFromTheCarReachesPaintThenTurningAndUpComesBack) {
    app().page_focus = true;
    frame();
    app().focus = 1;
    nav(app(), NavAction::down);
    EXPECT_EQ(app().focus, 2);
    frame();
    nav(app(), NavAction::down);
    EXPECT_EQ(app().focus, 3);
    frame();
    nav(app(), NavAction::up);
    EXPECT_EQ(app().focus, 2);
    frame();
    nav(app(), NavAction::up);
    EXPECT_EQ(app().focus, 1);
    frame();
    nav(app(), NavAction::up);
    EXPECT_EQ(app().focus, 0);
}

// ---------------------------------------------------------------- input

TEST_F(Showroom, RightTriggerAndPageDownStepTheCar) {
    frame();
    const showroom::SeriesGroup& compact = app().showroom_series[0];
    VirtualPad pad;
    ASSERT_NE(pad.attach(PadModel::xbox), 0u) << SDL_GetError();
    pump();
    ASSERT_EQ(app().gamepads.size(), 1u);
    pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1.0f);
    pump();
    pad_navigation(app());
    EXPECT_EQ(app().car_index, compact.cars[1]);
    pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0.0f);
    pump();
    pad_navigation(app());
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1.0f);
    pump();
    pad_navigation(app());
    EXPECT_EQ(app().car_index, compact.cars[0]);
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0.0f);
    pump();
    for (SDL_Gamepad* p : app().gamepads) SDL_CloseGamepad(p);
    app().gamepads.clear();
}

TEST_F(Showroom, TheRightStickLargestMagnitudeWinsTheEarlierPadOnATie) {
    app().turntable.auto_turn = false;
    frame();
    VirtualPad a;
    VirtualPad b;
    ASSERT_NE(a.attach(PadModel::xbox), 0u) << SDL_GetError();
    ASSERT_NE(b.attach(PadModel::ps4), 0u) << SDL_GetError();
    pump();
    ASSERT_EQ(app().gamepads.size(), 2u);
    struct Case {
        float ax, bx;
        int sign;  // of the turn
    };
    for (const Case c : {Case{0.5f, -0.9f, -1}, Case{0.9f, -0.5f, 1}, Case{0.6f, -0.6f, 1}, Case{-0.6f, 0.6f, -1}}) {
        a.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, c.ax);
        b.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, c.bx);
        pump();
        frame();
        const float before = app().turntable.yaw;
        std::this_thread::sleep_for(30ms);
        frame();
        const float turned = app().turntable.yaw - before;
        EXPECT_EQ(turned > 0 ? 1 : turned < 0 ? -1 : 0, c.sign) << c.ax << " " << c.bx << " " << turned;
        EXPECT_GT(app().turntable.pause, 0);
    }
    a.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 0);
    b.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 0);
    pump();
    for (SDL_Gamepad* p : app().gamepads) SDL_CloseGamepad(p);
    app().gamepads.clear();
}

TEST_F(Showroom, AFrameStepsTheTurntableByAtMostATenthOfASecond) {
    frame();
    // SDL's clock counts from its start: make sure it is past 0.2 s, and take
    // the last frame's time as long ago.
    while (SDL_GetTicksNS() < 200'000'000) std::this_thread::sleep_for(10ms);
    app().turntable.pause = 0;
    app().turntable.yaw = 0;
    app().showroom_last_time = 1e-6;
    frame();
    EXPECT_NEAR(app().turntable.yaw, 0.035f, 1e-4f);
    // While dragging, the turntable does not step.
    app().view_dragging = true;
    app().showroom_last_time = 1e-6;
    frame();
    EXPECT_NEAR(app().turntable.yaw, 0.035f, 1e-4f);
}

// Keys and the mouse typed into the window by xdotool.
class ShowroomTyped : public Showroom {
protected:
    ShowroomTyped() { own_display_ = true; }
    std::string window_id() {
        const auto id =
            SDL_GetNumberProperty(SDL_GetWindowProperties(app().window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
        return std::to_string(id);
    }
    // Pumps events until `done` holds or 10 s pass.
    bool wait_for(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
            pump();
        }
        return done();
    }
    bool xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return q9test::run_tool(args);
    }
};

TEST_F(ShowroomTyped, PageDownStepsTheCar) {
    frame();
    const showroom::SeriesGroup& compact = app().showroom_series[0];
    const std::string id = window_id();
    ASSERT_TRUE(xdo({"windowfocus", "--sync", id, "key", "Next"}));
    ASSERT_TRUE(wait_for([&] { return app().car_index == compact.cars[1]; }));
    ASSERT_TRUE(xdo({"key", "Prior"}));
    ASSERT_TRUE(wait_for([&] { return app().car_index == compact.cars[0]; }));
}

TEST_F(ShowroomTyped, ADragTurnsAndPausesTheWheelZooms) {
    frame();
    const std::string id = window_id();
    const float yaw = app().turntable.yaw;
    ASSERT_TRUE(xdo({"windowfocus", "--sync", id, "mousemove", "--window", id, "600", "250"}));
    ASSERT_TRUE(wait_for([&] { return app().pointer_x == 600 && app().pointer_y == 250; }));
    ASSERT_TRUE(xdo({"mousedown", "1"}));
    ASSERT_TRUE(wait_for([&] { return app().view_dragging; }));
    ASSERT_TRUE(xdo({"mousemove", "--window", id, "700", "260"}));
    ASSERT_TRUE(wait_for([&] { return app().pointer_x == 700; }));
    frame();
    EXPECT_TRUE(app().view_dragging);
    EXPECT_GT(app().turntable.pause, 0);
    EXPECT_NE(app().turntable.yaw, yaw);
    ASSERT_TRUE(xdo({"mouseup", "1"}));
    ASSERT_TRUE(wait_for([&] { return !app().view_dragging; }));
    // The wheel over the picture: nearer (up) and farther (down).
    const float zoom = app().turntable.zoom;
    ASSERT_TRUE(xdo({"click", "4"}));
    ASSERT_TRUE(wait_for([&] { return app().turntable.zoom != zoom; }));
    EXPECT_LT(app().turntable.zoom, zoom);
    // A press above the page area (the picture scrolled up under the top
    // bar) does not drag.
    app().page_scroll[kShowroom] = 30;
    frame();
    frame();
    ASSERT_LT(app().view_rect.y, 78);
    ASSERT_TRUE(xdo({"mousemove", "--window", id, "600", "78", "mousedown", "1"}));
    // A move after the press: once it is seen, so is the press before it.
    ASSERT_TRUE(xdo({"mousemove", "--window", id, "620", "78"}));
    ASSERT_TRUE(wait_for([&] { return app().pointer_x == 620 && app().pointer_y == 78; }));
    EXPECT_FALSE(app().view_dragging);
    ASSERT_TRUE(xdo({"mouseup", "1"}));
    wait_for([] { return false; });
}

// ---------------------------------------------------------------- status texts

TEST_F(Showroom, WithoutADeviceNo3dViewAndTheReason) {
    // No Vulkan driver to be found: the view has no device.
    q9test::ScopedEnv icd("VK_ICD_FILENAMES", "/nonexistent/q9-no-icd.json");
    frame();
    ASSERT_TRUE(app().view);
    std::string reason;
    ASSERT_FALSE(app().view->ready(&reason));
    ASSERT_FALSE(reason.empty());
    EXPECT_TRUE(drew("No 3D view: " + reason)) << all_text();
    EXPECT_FALSE(drew("Loading..."));
    EXPECT_FALSE(app().view_texture);
    // Every frame says so.
    frame();
    EXPECT_TRUE(drew("No 3D view: " + reason));
}

TEST_F(Showroom, ACarThatFailsSaysWhyAndIsNotRetried) {
    // The second muscle car is no car at all.
    const fs::path game = games().tmp.path() / "one-broken";
    if (!fs::exists(game)) {
        q9test::write_vehicle(game / "PVEH/COMP/CAR1.VGV");
        q9test::write_bytes(game / "PVEH/MSCL/CAR2.VGV", q9test::pattern(200, 3));
    }
    use_game(game, true);
    frame();
    NEED_DRAWN_CAR();
    step_showroom_series(app(), 1);
    testing::internal::CaptureStdout();
    frame();
    ASSERT_FALSE(app().view_error.empty());
    EXPECT_TRUE(drew("Cannot show this car: " + app().view_error)) << all_text();
    EXPECT_FALSE(drew("Loading..."));
    const int64_t loaded = app().loaded_car;
    const std::string error = app().view_error;
    for (int i = 0; i < 5; ++i) frame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app().loaded_car, loaded);
    EXPECT_EQ(app().view_error, error);
    // Another car tries again.
    step_showroom_series(app(), 1);
    frame();
    EXPECT_TRUE(app().view_error.empty()) << app().view_error;
}

// ---------------------------------------------------------------- the view's device

using q9test::Gate;

// The App's clock in the tests that let time pass.
double g_now = 0;
double test_now() { return g_now; }

// The player's launcher, not a check run: the page does not wait for the
// view's device. Frames are drawn every 16 ms until `done` holds (at most
// 60 s); the milliseconds that took.
double frames_until(const std::function<void()>& frame, const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + 60s;
    frame();
    while (!done() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(16ms);
        frame();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Showroom, TheFirstVisitAnswersInputWhileTheViewIsPrepared) {
    app().check_run = false;
    app().page_focus = true;
    Gate gate;
    app().view = std::make_unique<showroom::View>();
    showroom::ViewAccess::state(*app().view).before_making = gate.hold();
    frame();
    ASSERT_TRUE(app().view->preparing());
    EXPECT_TRUE(drew("Preparing the showroom...")) << all_text();
    EXPECT_FALSE(drew("Loading..."));
    EXPECT_FALSE(app().view_texture);
    EXPECT_TRUE(drew("Paint 1 / 1")) << all_text();
    ASSERT_EQ(app().widgets.size(), 4u);
    // Input meanwhile acts on the page, which stays: PageDown, a click on the
    // turning switch, Down from the car row.
    const showroom::SeriesGroup& compact = app().showroom_series[0];
    nav(app(), NavAction::page_down);
    EXPECT_EQ(app().car_index, compact.cars[1]);
    mouse_click(app(), row(3).rect.x + 20, row(3).rect.y + 20);
    EXPECT_FALSE(app().turntable.auto_turn);
    app().focus = 1;
    nav(app(), NavAction::down);
    EXPECT_EQ(app().focus, 2);
    frame();
    EXPECT_EQ(app().page, kShowroom);
    EXPECT_TRUE(drew("COMPACT 3")) << all_text();
    EXPECT_TRUE(drew("Turning: off"));
    EXPECT_TRUE(drew("Preparing the showroom..."));
    // Once the device is made, the car chosen meanwhile is loaded and drawn.
    gate.open();
    frames_until([this] { frame(); }, [this] { return car_drawn(); });
    NEED_DRAWN_CAR();
    EXPECT_EQ(app().loaded_car, int64_t(compact.cars[1]));
    EXPECT_FALSE(drew("Preparing the showroom..."));
    EXPECT_TRUE(drew("COMPACT 3"));
}

// Loop iterations until the view let go has gone (its thread ends within seconds).
void let_view_go(App& app) {
    for (int i = 0; i < 5000 && app.view; ++i) {
        loop_iteration(app);
        if (app.view) SDL_Delay(1);
    }
}

TEST_F(Showroom, AWhileOnOtherPagesLetsTheDeviceGoAndAReturnPreparesItAgain) {
    app().check_run = false;
    g_now = 1000;
    app().clock = test_now;
    const double first_ms = frames_until([this] { frame(); }, [this] { return car_drawn(); });
    NEED_DRAWN_CAR();
    const int64_t car = app().loaded_car;
    app().page = 0;

    struct Step {
        double now;
        bool visit;  // a Showroom frame at that time
        bool kept;   // the view after a loop iteration on another page
    };
    testing::internal::CaptureStdout();
    for (const Step& s : {Step{1029.9, false, true}, Step{1029.9, true, true},  // a visit starts the time again
                          Step{1059.8, false, true}, Step{1059.9, false, false}, Step{1100, false, false}}) {
        g_now = s.now;
        if (s.visit) {
            app().page = kShowroom;
            frame();
            app().page = 0;
        }
        loop_iteration(app());
        // The view's own thread destroys the device: the iteration that
        // lets it go waits for none of it, and a later one drops the view.
        if (!s.kept && app().view) {
            EXPECT_TRUE(app().view->letting_go()) << s.now;
            let_view_go(app());
        }
        EXPECT_EQ(app().view != nullptr, s.kept) << s.now;
        EXPECT_EQ(app().view_texture != nullptr, s.kept) << s.now;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(app().view_pixels.capacity(), 0u);
    EXPECT_EQ(app().loaded_car, -1);
    EXPECT_NE(out.find("[q9launcher] showroom: 3D view let go after 30 s on other pages\n"), std::string::npos) << out;

    // The return prepares a new view and shows the same car again.
    app().page = kShowroom;
    const double again_ms = frames_until([this] { frame(); }, [this] { return car_drawn(); });
    NEED_DRAWN_CAR();
    EXPECT_EQ(app().loaded_car, car);
    // The car turns: its picture is 0.4 of the still one's 940 pixels.
    ASSERT_TRUE(app().turntable.auto_turn);
    EXPECT_EQ(app().view_texture_w, 376);
    RecordProperty("first_picture_ms", int(first_ms));
    RecordProperty("again_picture_ms", int(again_ms));
    std::printf("first picture after %.0f ms, again after %.0f ms\n", first_ms, again_ms);
}

// Resident memory with the memory freed given back (the C library's, or
// the sanitizer's, whose quarantine holds what was freed), in MB.
double resident_mb() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    __sanitizer_purge_allocator();
#endif
#endif
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

TEST_F(Showroom, FourVisitsGiveTheirMemoryBack) {
    // A small window: what a picture keeps does not depend on its size.
    ASSERT_TRUE(win.resize(640, 360));
    g_now = 1000;
    app().clock = test_now;
    std::vector<double> after;
    for (int visit = 0; visit < 4; ++visit) {
        app().page = kShowroom;
        // The check run's way: every frame a picture, the car turning.
        for (int i = 0; i < 12; ++i) {
            app().turntable.yaw += 0.2f;
            frame();
        }
        NEED_DRAWN_CAR();
        // Then the player's way: a turning car's small one-sample picture,
        // made by the view's thread (its first also makes its pipelines).
        app().check_run = false;
        app().turntable.auto_turn = true;
        app().turntable.pause = 0;
        const int still_w = app().view_texture_w;
        const uint64_t pictures = app().view->outcome().pictures;
        const auto turned = [&] {
            return app().view->outcome().pictures > pictures && app().view_texture_w < still_w;
        };
        frames_until(
            [this] {
                g_now += 0.1;
                frame();
            },
            turned);
        ASSERT_TRUE(turned()) << visit;
        app().turntable.auto_turn = false;
        app().check_run = true;
        app().page = 0;
        g_now += kShowroomKeptSeconds + 1;
        loop_iteration(app());
        let_view_go(app());
        ASSERT_FALSE(app().view) << visit;
        after.push_back(resident_mb());
    }
    for (size_t i = 1; i < after.size(); ++i) {
        EXPECT_LT(after[i] - after[0], 20) << "visit " << i + 1 << "; MB after each: "
                                           << testing::PrintToString(after);
    }
    std::printf("resident after each visit's release: %s MB\n", testing::PrintToString(after).c_str());
}

// The player's way: a still car draws nothing in the loop; a turning one
// asks for a frame a tenth of a second ahead, and its pictures wake the loop.
TEST_F(Showroom, AStillCarDrawsNothingATurningOneAsksForItsFrames) {
    app().check_run = false;
    g_now = 1000;
    app().clock = test_now;
    app().turntable.auto_turn = false;
    frames_until([this] { frame(); }, [this] { return car_drawn() && !app().view->busy(); });
    NEED_DRAWN_CAR();
    // What the frames drawn outside the loop left (the window's events, the
    // news of the view, which a busy machine brings later) draws once; then
    // the still car draws nothing, iteration after iteration.
    int quiet = 0;
    for (int i = 0; i < 3000 && quiet < 5; ++i) quiet = loop_iteration(app()) ? 0 : quiet + 1;
    EXPECT_EQ(quiet, 5) << "a still car keeps drawing";
    EXPECT_TRUE(std::isinf(app().frame_wanted_at)) << "nothing wanted later either";
    // Ten seconds on, still nothing: what the loop draws then can only be
    // news a busy machine brought late (a glyph bake, the view's), which
    // draws once, as above.
    g_now += 10;
    quiet = 0;
    for (int i = 0; i < 3000 && quiet < 5; ++i) quiet = loop_iteration(app()) ? 0 : quiet + 1;
    EXPECT_EQ(quiet, 5) << "a still car draws again later";
    EXPECT_FALSE(app().view->busy());

    // Turning: the next frame is due a tenth of a second after this one.
    app().turntable.auto_turn = true;
    app().turntable.pause = 0;
    const uint64_t pictures = app().view->outcome().pictures;
    app().redraw = true;
    EXPECT_TRUE(loop_iteration(app()));
    EXPECT_DOUBLE_EQ(app().frame_wanted_at, g_now + 0.1);
    g_now += 0.1;
    EXPECT_TRUE(loop_iteration(app()));
    // The turned car's picture comes by itself and wakes the loop.
    bool woke = false;
    for (int i = 0; i < 600 && !woke; ++i) {
        woke = loop_iteration(app()) && app().view->outcome().pictures > pictures;
    }
    EXPECT_TRUE(woke);
    // Input pauses the turning: the frame after the pause is asked for.
    app().turntable.pause = 3;
    app().redraw = true;
    EXPECT_TRUE(loop_iteration(app()));
    EXPECT_NEAR(app().frame_wanted_at, g_now + 3, 0.11);
}

// The player's way: a turning car's pictures are drawn small with one sample
// a pixel; once it stands, its picture is the still one, pixel for pixel.
TEST_F(Showroom, ATurningCarIsDrawnSmallAndTheStillOneAsBefore) {
    app().check_run = false;
    g_now = 1000;
    app().clock = test_now;
    app().turntable.auto_turn = true;
    app().turntable.pause = 0;
    frames_until([this] { frame(); }, [this] { return car_drawn(); });
    NEED_DRAWN_CAR();
    EXPECT_EQ(app().view_texture_w, 376);
    frame();
    win.save_png("showroom_turning.png");
    app().turntable.auto_turn = false;
    frames_until([this] { frame(); },
                 [this] { return car_drawn() && app().view_texture_w == 940 && !app().view->busy(); });
    ASSERT_EQ(app().view_texture_w, 940);
    frame();
    win.save_png("showroom_stood.png");
    const std::vector<uint8_t> shown = app().view_pixels;
    std::vector<uint8_t> still;
    ASSERT_TRUE(app().view->draw(app().turntable, app().view_texture_w, app().view_texture_h, still, true));
    for (size_t i = 3; i < still.size(); i += 4) still[i] = 255;
    EXPECT_TRUE(shown == still) << "the still picture differs from the view's own draw";
}

// ---------------------------------------------------------------- caption, help, warnings

TEST_F(Showroom, CaptionHelpAndNotShownRows) {
    frame();
    step_showroom_car(app(), 1);
    frame();
    win.save_png("showroom_caption.png");
    EXPECT_TRUE(drew("COMPACT 3")) << all_text();
    EXPECT_TRUE(drew("Compact   2 of 5   PVEH/COMP/CAR3.VGV")) << all_text();
    EXPECT_EQ(app().cars_error, kNoNames);
    EXPECT_TRUE(shows(std::string(kHelp) + "  (" + kNoNames + ")")) << all_text();
    ASSERT_EQ(app().car_warnings.size(), 1u);
    EXPECT_EQ(count_drawn("Not shown"), 1);
    EXPECT_NE(app().car_warnings[0].find("Broken"), std::string::npos) << app().car_warnings[0];
    EXPECT_TRUE(shows(app().car_warnings[0])) << all_text();
    EXPECT_GT(app().page_height, row(3).rect.y + 44 + 54);
}

// ---------------------------------------------------------------- the car list

TEST_F(Showroom, DataFingerprintKeyLanguageAndAFailedCheck) {
    app().text->language.clear();
    data_fingerprint(app());
    EXPECT_EQ(app().showroom_key, utf8_of(games().game) + "|ok|");
    ASSERT_EQ(app().showroom_series.size(), 3u);
    EXPECT_EQ(app().showroom_cars.size(), 8u);
    const std::string english = app().showroom_series[2].name;
    EXPECT_EQ(english, "CUSTOM");
    // A new language: the list is built again, with that language's names.
    app().loaded_car = 3;
    app().text->language = "FR";
    data_fingerprint(app());
    EXPECT_EQ(app().showroom_key, utf8_of(games().game) + "|ok|FR");
    EXPECT_NE(app().showroom_series[2].name, english);
    EXPECT_EQ(app().loaded_car, -1);
    app().text->language.clear();

    // The remembered series is chosen, with its first car.
    app().config.showroom_series = app().showroom_series[1].id;
    forget_showroom_list(app());
    data_fingerprint(app());
    EXPECT_EQ(app().series_index, 1u);
    EXPECT_EQ(app().car_index, app().showroom_series[1].cars.front());

    // A failed check empties the lists and keeps the series in launcher.ini.
    ASSERT_TRUE(save_launcher_ini(app(), nullptr));
    const std::string ini = launcher_ini();
    use_game(games().game, false);
    data_fingerprint(app());
    EXPECT_EQ(app().showroom_key, utf8_of(games().game) + "|no|");
    EXPECT_TRUE(app().showroom_cars.empty());
    EXPECT_TRUE(app().showroom_series.empty());
    EXPECT_EQ(app().config.showroom_series, 1);
    EXPECT_EQ(launcher_ini(), ini);
    // The same key again changes nothing.
    app().cars_error = "kept";
    data_fingerprint(app());
    EXPECT_EQ(app().cars_error, "kept");
}

TEST_F(Showroom, SelectCarChoosesTheCarAndItsSeries) {
    data_fingerprint(app());
    const size_t n = app().showroom_cars.size();
    app().series_index = 1;
    app().car_index = 5;
    showroom_select_car(app(), n);
    EXPECT_EQ(app().car_index, 5u);
    EXPECT_EQ(app().series_index, 1u);
    // The custom car, the last of the list, is in the last series.
    showroom_select_car(app(), n - 1);
    EXPECT_EQ(app().car_index, n - 1);
    EXPECT_EQ(app().series_index, 2u);
    showroom_select_car(app(), 1);
    EXPECT_EQ(app().series_index, 0u);
}

TEST_F(Showroom, PaintFromTheSettings) {
    q9settings::Settings s;
    s.car_paint = 1;
    s.paint_red = 300;
    s.paint_green = -4;
    s.paint_blue = 0x12;
    s.car_decals = false;
    s.paint_finish = 9;
    showroom::View::Paint p = showroom_paint(s);
    EXPECT_TRUE(p.custom);
    EXPECT_EQ(p.colour, 0xFF0012u);
    EXPECT_FALSE(p.decals);
    EXPECT_EQ(p.finish, 3);
    s.car_paint = 2;
    s.paint_finish = -1;
    p = showroom_paint(s);
    EXPECT_FALSE(p.custom);
    EXPECT_EQ(p.finish, 0);
}

TEST_F(Showroom, EveryTextInEveryLanguage) {
    q9test::expect_all_translated(
        {"No game data yet",
         "The showroom draws the cars from your own Vantor 3 disc: choose it on the Game Data page first.",
         "No cars found",
         "The game data has no player cars (PVEH/<class>/CARn.VGV).",
         "Loading...",
         "Preparing the showroom...",
         "Compact",
         "Muscle",
         "Coupe",
         "Sports",
         "Super",
         "Special",
         "Heavyweight",
         "Traffic",
         "Traffic special",
         "Custom",
         "Beta",
         "of",
         "Custom paint (Settings: Car paint)",
         "Turning: on",
         "Turning: off",
         kHelp,
         "Not shown",
         "Left / right: the series (as SELECT CAR groups the cars: the classes, the specials, the heavyweights, the "
         "traffic, your own cars); down: its cars.",
         "Left / right (or LT / RT, PgUp / PgDn): the previous / next car of the series; up: the series; down: its "
         "paint, then the turning. Drag the picture (or the right stick) to turn it, the wheel to come nearer.",
         "Left / right: the car's paint jobs (the colours the game offers for it); up: the car; down: the turning.",
         "The turntable turning by itself, on or off. Up: the paint."},
        {"No 3D view: {}", "Cannot show this car: {}", "Paint {}"});
}

}  // namespace
}  // namespace q9launcher
