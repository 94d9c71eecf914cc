// The game's look as the launcher's skin, with the App in-process under a
// real window: a synthetic game disc (a folder, and an ISO of it made by
// xorriso) whose SLUS_582.91 is a small ELF with the game's font table and
// definitions and whose texture dictionaries come from the raster builder,
// accepted by the game-data check through the test's own program test. The
// console lines, palette, textures and fonts are checked, and frames are
// read back by pixels. The pure parts (recolouring, the font pictures'
// enlargement against ImageMagick) need no window.
#include "app/game_look.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/apply_chosen_path.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "asset/png.h"
#include "core/game_check.h"
#include "core/paths.h"
#include "mod/overlay.h"
#include "tests/common/files.h"
#include "tests/common/game_art_fixture.h"
#include "tests/common/game_disc.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_dir.h"
#include "ui/draw.h"
#include "ui/text.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

// ---- Pure parts ----

TEST(GameLookArt, RecoloursTheHaloAndTheGrid) {
    struct Case {
        const char* name;
        uint8_t alpha;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {"Halo", 100, {0x6F, 0xA8, 0xFF, 170}},                                         // alpha x 1.7
        {"Halo", 150, {0x6F, 0xA8, 0xFF, 255}},                                         // at most 255
        {"Halo", 0, {0x6F, 0xA8, 0xFF, 0}},     {"grid", 255, {0x5C, 0x8F, 0xD8, 28}},  // alpha x 0.11, truncated
        {"grid", 100, {0x5C, 0x8F, 0xD8, 11}},  {"Q9Logo", 100, {10, 20, 30, 100}},     // every other picture as it is
        {"halo", 100, {10, 20, 30, 100}},                                               // the names are exact
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba = {10, 20, 30, c.alpha};
        recolour_art(c.name, rgba);
        EXPECT_EQ(rgba, c.out) << c.name << " " << int(c.alpha);
    }
}

ArtImage picture(int w, int h, const std::vector<uint8_t>& rgba) {
    ArtImage image;
    image.width = w;
    image.height = h;
    image.area_width = 8;
    image.area_height = 4;
    image.rgba = rgba;
    return image;
}

// The colours of the enlarged font picture are ImageMagick's triangle
// (bilinear) resize to 400 %, within 1 in every channel.
TEST(GameLookArt, FontPictureColoursMatchImageMagick) {
    q9test::TempDir dir;
    const int w = 7, h = 5;
    std::vector<uint8_t> rgba = q9test::pattern(w * h * 4, 35);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // opaque: ImageMagick weighs colours by alpha
    const ArtImage large = enlarge_font_picture(picture(w, h, rgba));
    ASSERT_EQ(large.width, 4 * w);
    ASSERT_EQ(large.height, 4 * h);
    EXPECT_EQ(large.area_width, 8) << "the glyphs' fractions address the larger picture unchanged";

    const std::string in = dir.file("in.png"), out = dir.file("out.png");
    ASSERT_TRUE(q9asset::write_png_rgba(in, w, h, rgba.data()));
    ASSERT_TRUE(
        q9test::run_tool({"convert", in, "-filter", "Triangle", "-resize", "400%", "-depth", "8", "PNG32:" + out}));
    const std::vector<uint8_t> png = q9test::read_bytes(out);
    int pw = 0, ph = 0;
    std::vector<uint8_t> magick;
    ASSERT_TRUE(q9asset::decode_png(png.data(), png.size(), pw, ph, magick));
    ASSERT_EQ(pw, 4 * w);
    ASSERT_EQ(ph, 4 * h);
    int worst = 0;
    for (size_t i = 0; i < magick.size(); ++i) {
        if (i % 4 == 3) continue;
        worst = std::max(worst, std::abs(int(magick[i]) - int(large.rgba[i])));
    }
    EXPECT_LE(worst, 1);
}

TEST(GameLookArt, FontPictureAlphaEdge) {
    struct Case {
        uint8_t in, out;
    };
    // t = (a / 255 - 0.325) x 4: 0 up to about 83, 255 from about 147.
    // Between the two, 4 a - 331 lies on a half: either neighbour will do.
    for (const Case c : {Case{0, 0}, Case{82, 0}, Case{100, 69}, Case{147, 255}, Case{255, 255}}) {
        const ArtImage large = enlarge_font_picture(picture(2, 2, std::vector<uint8_t>(16, c.in)));
        ASSERT_EQ(large.rgba.size(), 8u * 8 * 4);
        EXPECT_NEAR(large.rgba[3], c.out, 1) << int(c.in);
        EXPECT_NEAR(large.rgba[large.rgba.size() - 1], c.out, 1) << int(c.in);
    }
    EXPECT_TRUE(enlarge_font_picture(picture(2, 2, std::vector<uint8_t>(15, 0))).rgba.empty()) << "too few pixels";
    EXPECT_TRUE(enlarge_font_picture(picture(0, 2, {})).rgba.empty());
}

// ---- The look in the App ----

// 0xAABBGGRR as the GS stores it: alpha 0x80 is opaque.
constexpr uint32_t kGsRed = 0x800000FF;
constexpr uint32_t kGsClear = 0x00000000;

// A 64 x 32 logo: clear, with an opaque red block at x 10..49, y 8..23.
std::vector<uint8_t> logo_raster() {
    std::vector<uint32_t> pixels(64 * 32, kGsClear);
    for (int y = 8; y <= 23; ++y) {
        for (int x = 10; x <= 49; ++x) pixels[static_cast<size_t>(y * 64 + x)] = kGsRed;
    }
    return q9test::art_raster("titlescreen_logo", 64, 32, pixels);
}

std::vector<uint8_t> global_txd() {
    return q9test::art_txd(
        {q9test::art_raster("Q9Logo", 12, 10, 0x80103050), q9test::art_raster("grid", 16, 16, 0x80FFFFFF),
         q9test::art_raster("big_curve", 12, 10, 0x80000000), q9test::art_raster("FE_Element01", 12, 10, 0x80FFFFFF)});
}

// A 32 x 32 glow: white, its alpha falling from the middle to nothing.
std::vector<uint8_t> halo_raster() {
    std::vector<uint32_t> pixels(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double r = std::hypot(x - 15.5, y - 15.5) / 16;
            const auto a = static_cast<uint32_t>(std::max(0.0, 1 - r) * 0x50);
            pixels[static_cast<size_t>(y * 32 + x)] = a << 24 | 0xFFFFFF;
        }
    }
    return q9test::art_raster("Halo", 32, 32, pixels);
}

std::vector<uint8_t> frontend_txd() { return q9test::art_txd({logo_raster(), halo_raster()}); }

// The discs, built once for the whole program: the game data as a folder,
// as an ISO image, and without FRONTEND.TXD; a folder whose program is no
// ELF; and a mod's FRONTEND.TXD with a fully transparent 40 x 20 logo.
struct Discs {
    q9test::TempDir dir;
    fs::path folder, iso, no_frontend, not_elf, mod_frontend;
    ProgramTest program;      // accepts the linked game program
    ProgramTest not_program;  // accepts the not-ELF program file
    bool ok = false;
    std::string why;

    Discs() {
        folder = dir.path() / "game";
        iso = dir.path() / "game.iso";
        no_frontend = dir.path() / "no-frontend";
        not_elf = dir.path() / "not-elf";
        mod_frontend = dir.path() / "mods" / "look" / "files" / "DATA" / "FRONTEND.TXD";
        if (!q9test::make_look_disc(folder, {global_txd(), frontend_txd()}) ||
            !q9test::make_look_disc(no_frontend, {global_txd(), {}}) ||
            !q9test::make_look_disc(not_elf, {global_txd(), frontend_txd()})) {
            why = "objcopy or ld failed";
            return;
        }
        if (!q9test::make_iso(folder, iso)) {
            why = "xorriso failed";
            return;
        }
        q9test::write_bytes(not_elf / "SLUS_582.91", q9test::kGameProgram);
        q9test::write_bytes(
            mod_frontend,
            q9test::art_txd({q9test::art_raster("titlescreen_logo", 40, 20, std::vector<uint32_t>(800, kGsClear))}));
        program = q9test::program_test_of(folder / "SLUS_582.91");
        not_program = q9test::accepting_program();
        ok = true;
    }
};

const Discs& discs() {
    static const Discs d;
    return d;
}

class GameLook : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        ASSERT_TRUE(discs().ok) << discs().why;
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        unsetenv("Q9LAUNCHER_PLAIN");
    }
    void TearDown() override { unsetenv("Q9LAUNCHER_PLAIN"); }
    App& app() { return win_.app; }

    // The game data in use, checked as refresh would check it.
    void use(const fs::path& game, const ProgramTest& program) {
        app().program_test = program;
        app().game_dir = game;
        app().game_check = check_game_folder(game, program);
    }
    // What one load_game_look prints on standard output and standard error.
    struct Printed {
        std::string out, err;
    };
    Printed load() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        load_game_look(app());
        Printed p;
        p.out = testing::internal::GetCapturedStdout();
        p.err = testing::internal::GetCapturedStderr();
        return p;
    }
    static std::string loaded_line(const fs::path& key, size_t textures) {
        return "q9launcher: the game's look from " + utf8_of(key) + " (" + std::to_string(textures) +
               " textures, 3 + 3 + 3 glyphs)\n";
    }
    void expect_plain() {
        EXPECT_FALSE(app().game_look);
        EXPECT_TRUE(same(palette::current(), palette::plain()));
        EXPECT_FLOAT_EQ(draw::round_factor(), 1);
        EXPECT_TRUE(app().art_textures.empty());
        for (SDL_Texture* t : app().font_textures) EXPECT_EQ(t, nullptr);
        EXPECT_EQ(app().text->game_regular(), nullptr);
        EXPECT_EQ(app().text->game_bold(), nullptr);
        EXPECT_TRUE(app().game_art.images.empty());
    }
    static bool same(const palette::Colours& a, const palette::Colours& b) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a) return false;
        }
        return true;
    }
    void frame() {
        draw_frame(app());
        win_.read_back();
    }

    q9test::AppWindow win_;
};

TEST_F(GameLook, LoadsOnceFromAFolder) {
    use(discs().folder, discs().program);
    ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    Printed p = load();
    EXPECT_EQ(p.out, loaded_line(discs().folder, 6));
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(app().look_key, utf8_of(discs().folder));
    EXPECT_TRUE(app().game_look);

    // The palette of the look, entry by entry, and its rounder corners.
    const unsigned rgb[16] = {0x040A17, 0x020713, 0x0E1C3A, 0x18305E, 0x21437F, 0x4674BA, 0xECF4FF, 0xAAC9F4,
                              0x7088B0, 0x5CB6FF, 0x9AD4FF, 0x58D49A, 0xF4C24E, 0xFF6A5E, 0x04101F, 0x68A0E2};
    const float alpha[16] = {1, 0.55f, 0.82f, 0.88f, 0.92f, 0.55f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.75f};
    palette::Colours want{};
    for (size_t i = 0; i < 16; ++i) want[i] = draw::rgba(rgb[i], alpha[i]);
    EXPECT_TRUE(same(palette::current(), want));
    EXPECT_FLOAT_EQ(draw::round_factor(), 0.3f);

    // Every picture has its texture, every font its picture four times as large.
    for (const char* name : {"Q9Logo", "grid", "big_curve", "FE_Element01", "titlescreen_logo", "Halo"}) {
        EXPECT_TRUE(app().art_textures.count(name)) << name;
    }
    for (SDL_Texture* t : app().font_textures) {
        ASSERT_NE(t, nullptr);
        float tw = 0, th = 0;
        SDL_GetTextureSize(t, &tw, &th);
        EXPECT_EQ(tw, 48);
        EXPECT_EQ(th, 40);
    }
    // The Text draws with the regular and the heading font.
    EXPECT_EQ(app().text->game_regular(), &app().game_art.fonts[kGameFontRegular]);
    EXPECT_EQ(app().text->game_bold(), &app().game_art.fonts[kGameFontBold]);
    EXPECT_EQ(app().text->game_regular_texture(), app().font_textures[kGameFontRegular]);
    EXPECT_EQ(app().text->game_bold_texture(), app().font_textures[kGameFontBold]);

    // The logo's visible part: the red block at x 10..49, y 8..23 of 64 x 32,
    // 3 pixels more on each side.
    EXPECT_FLOAT_EQ(app().logo_box[0], 7.0f / 64);
    EXPECT_FLOAT_EQ(app().logo_box[1], 5.0f / 32);
    EXPECT_FLOAT_EQ(app().logo_box[2], 53.0f / 64);
    EXPECT_FLOAT_EQ(app().logo_box[3], 27.0f / 32);
    EXPECT_FLOAT_EQ(app().logo_aspect, 46.0f / 22);

    // The same game data again: nothing happens, nothing is printed.
    SDL_Texture* halo = app().art_textures.at("Halo");
    p = load();
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(app().art_textures.at("Halo"), halo);

    // At shut-down every texture of the look goes, and the plain look is back.
    destroy_game_look(app());
    expect_plain();
    EXPECT_TRUE(app().glyphs.empty());
}

TEST_F(GameLook, LoadsFromAnIsoImage) {
    use(discs().iso, discs().program);
    ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    EXPECT_EQ(load().out, loaded_line(discs().iso, 6));
    EXPECT_TRUE(app().game_look);
}

TEST_F(GameLook, PlainWhenAskedOrWithoutGoodGameData) {
    // Game data that did not pass the check: nothing, silently.
    use(discs().folder / "DATA", discs().program);
    ASSERT_FALSE(app().game_check.ok);
    Printed p = load();
    EXPECT_EQ(p.out + p.err, "");
    EXPECT_EQ(app().look_key, "");
    expect_plain();

    // Q9LAUNCHER_PLAIN=1 keeps the plain look silently, and stores no key.
    use(discs().folder, discs().program);
    setenv("Q9LAUNCHER_PLAIN", "1", 1);
    p = load();
    EXPECT_EQ(p.out + p.err, "");
    EXPECT_EQ(app().look_key, "");
    expect_plain();
    // "0" loads.
    setenv("Q9LAUNCHER_PLAIN", "0", 1);
    EXPECT_EQ(load().out, loaded_line(discs().folder, 6));
    EXPECT_TRUE(app().game_look);
}

// Choosing good game data loads the look: the path goes the road of the
// file dialogs' answers.
TEST_F(GameLook, LoadsWhenGoodGameDataIsChosen) {
    app().program_test = discs().program;
    fs::create_directories(app().data_dir);
    testing::internal::CaptureStdout();
    apply_chosen_path(app(), DialogKind::GameFolder, utf8_of(discs().folder));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), loaded_line(discs().folder, 6));
    EXPECT_TRUE(app().game_look);
}

// Other game data whose fonts cannot be read: one line on standard error
// for that key, and the plain look back in force, as the line says.
TEST_F(GameLook, AFailedLoadReturnsToThePlainLook) {
    use(discs().folder, discs().program);
    ASSERT_EQ(load().out, loaded_line(discs().folder, 6));
    use(discs().not_elf, discs().not_program);
    ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    Printed p = load();
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err,
              "q9launcher: the game's look is not available (fonts: not a 32-bit little-endian ELF): the plain one\n");
    expect_plain();
    EXPECT_EQ(app().look_key, utf8_of(discs().not_elf));
    p = load();
    EXPECT_EQ(p.out + p.err, "") << "once per key";

    // The plain frame again (with no page drawn over the background).
    app().page = 12;
    frame();
    EXPECT_TRUE(win_.near(5, 400, 0x13161C)) << "side bar";
    EXPECT_TRUE(win_.near(800, 400, 0x0D0F13)) << "background";
}

// A mod that supplies DATA/FRONTEND.TXD changes the key, and the logo is the
// mod's: fully transparent, so its box is the whole picture.
TEST_F(GameLook, AModsFrontEndDictionary) {
    use(discs().folder, discs().program);
    ASSERT_EQ(load().out, loaded_line(discs().folder, 6));

    q9mod::ActiveMod mod;
    mod.id = "look";
    mod.version = "1.2";
    q9mod::OverlayFile file;
    file.key = "DATA/FRONTEND.TXD";
    file.source = discs().mod_frontend.native();
    mod.files.push_back(file);
    app().overlay.active.push_back(mod);
    app().overlay.index["DATA/FRONTEND.TXD"] = {0, 0};
    const std::string key = utf8_of(discs().folder) + "|look 1.2";
    EXPECT_EQ(game_look_key(app()), key);

    // The mod's dictionary has no Halo: five textures.
    EXPECT_EQ(load().out, "q9launcher: the game's look from " + key + " (5 textures, 3 + 3 + 3 glyphs)\n");
    EXPECT_EQ(app().look_key, key);
    EXPECT_FALSE(app().art_textures.count("Halo"));
    const ArtImage* logo = app().game_art.image("titlescreen_logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->width, 40);
    EXPECT_EQ((app().logo_box), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_FLOAT_EQ(app().logo_aspect, 2);
}

// Without FRONTEND.TXD the fonts and GLOBAL.TXD's pictures still load; the
// Play page then draws its title as text.
TEST_F(GameLook, WithoutTheFrontEndDictionary) {
    use(discs().no_frontend, discs().program);
    ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    EXPECT_EQ(load().out, loaded_line(discs().no_frontend, 4));
    EXPECT_TRUE(app().game_look);
    EXPECT_EQ(app().game_art.error, "no DATA/FRONTEND.TXD");
    EXPECT_TRUE(app().art_textures.count("grid"));
    EXPECT_FALSE(app().art_textures.count("titlescreen_logo"));
    EXPECT_FLOAT_EQ(app().logo_aspect, 2.8333333f) << "no logo measured";

    app().page = 0;
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("VANTOR 3: RUCKMAR"));
}

// The frame and the Play page in the game's look: the plain side bar and
// background are gone, the grid and the Halo are drawn, and the logo takes
// the title's place.
TEST_F(GameLook, TheFrameWearsTheLook) {
    use(discs().folder, discs().program);
    ASSERT_EQ(load().out, loaded_line(discs().folder, 6));
    app().page = 0;
    win_.capture();
    frame();
    win_.save_png("game_look_play.png");
    EXPECT_FALSE(win_.near(5, 400, 0x13161C, 1)) << "side bar";
    EXPECT_FALSE(win_.near(800, 400, 0x0D0F13, 1)) << "background";
    EXPECT_FALSE(win_.drew("VANTOR 3: RUCKMAR")) << "the logo stands in its place";
    EXPECT_TRUE(win_.drew("The native PC port. Pick your settings here or in the game's own SETTINGS page."));

    // The logo: its red block fills the middle of its place in the header
    // (90 high, 90 x its aspect wide, 18 from the page's right edge).
    const float lw = 90 * app().logo_aspect;
    const float right = 304 + (1280 - 340) - 18;
    const int cx = static_cast<int>(right - lw / 2), cy = 100 + 7 + 45;
    EXPECT_TRUE(win_.near(cx, cy, 0xFF0000, 8)) << std::hex << win_.rgb(cx, cy);
    EXPECT_FALSE(win_.near(static_cast<int>(right - lw - 30), cy, 0xFF0000, 60)) << "left of the logo";

    // The grid and the Halo: each drawn where the other pictures leave the
    // background alone, seen by taking the texture away for one frame.
    const auto differs_without = [&](const char* name, int x, int y) {
        const uint32_t with = win_.rgb(x, y);
        SDL_Texture* texture = app().art_textures.at(name);
        app().art_textures.erase(name);
        frame();
        const uint32_t without = win_.rgb(x, y);
        app().art_textures[name] = texture;
        frame();
        return with != without;
    };
    EXPECT_TRUE(differs_without("grid", 1000, 500));
    EXPECT_TRUE(differs_without("Halo", 300, 300));
}


// Start-up leaves the look to the main loop: the window's first frame is
// the preparing screen at once, and the disc is read in the step after it.
TEST_F(GameLook, ComesInTheLoopStepAfterTheFirstFrame) {
    use(discs().folder, discs().program);
    app().look_after_first_frame = true;
    app().first_frame_shown = false;
    const auto step = [&] {
        SDL_Event wake{};
        wake.type = SDL_EVENT_USER;
        SDL_PushEvent(&wake);
        testing::internal::CaptureStdout();
        loop_iteration(app());
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(step(), "");
    EXPECT_TRUE(app().first_frame_shown);
    EXPECT_FALSE(app().game_look) << "the first frame does not wait for the disc";
    EXPECT_EQ(step(), loaded_line(discs().folder, 6));
    EXPECT_TRUE(app().game_look);
    EXPECT_FALSE(app().look_after_first_frame);
    EXPECT_EQ(step(), "") << "read once";
}

}  // namespace
}  // namespace q9launcher
