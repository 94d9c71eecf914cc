// The frame's still layer: the clear, the game look's background, the side
// bar and the header are drawn once into a texture and copied into later
// frames until what they show changes. Every frame must equal, pixel for
// pixel, the frame drawn without the layer (as when a test captures the
// drawn texts), through a walk of changes that each touch the layer's parts:
// the page, its focus, the pointer over a row, a dialog, the language, a
// status dot, the data folder, the window's size and the look itself (from
// a synthetic game disc whose look loads as a player's would).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "app/game_look.h"
#include "app/modal.h"
#include "core/game_check.h"
#include "tests/common/game_art_fixture.h"
#include "tests/common/temp_dir.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

// The frame as drawn, RGBA in physical pixels.
std::vector<uint8_t> read_frame(App& app) {
    float sx = 1, sy = 1;
    SDL_GetRenderScale(app.renderer, &sx, &sy);
    SDL_SetRenderScale(app.renderer, 1, 1);
    SDL_Surface* shot = SDL_RenderReadPixels(app.renderer, nullptr);
    SDL_SetRenderScale(app.renderer, sx, sy);
    std::vector<uint8_t> out;
    if (!shot) return out;
    out.reserve(static_cast<size_t>(shot->w) * static_cast<size_t>(shot->h) * 4);
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(shot);
    if (!rgba) return out;
    for (int y = 0; y < rgba->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch;
        out.insert(out.end(), row, row + rgba->w * 4);
    }
    SDL_DestroySurface(rgba);
    return out;
}

// Where two frames of the same size first differ, as "x, y"; empty when equal.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            const size_t p = i / 4;
            return std::to_string(p % static_cast<size_t>(width)) + ", " + std::to_string(p / static_cast<size_t>(width));
        }
    }
    return {};
}

class StillLayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        // At a UI scale of 0.5 (few pixels to read back), later 0.75, where
        // whole logical pixels are not whole physical ones.
        ASSERT_TRUE(win_.open(640, 360, &why)) << why;
        app().languages = {{"FR", "Français"}};
    }
    App& app() { return win_.app; }

    // The frame drawn without the layer, then through it: the first frame
    // after a change must not show the layer as it was before the change.
    void expect_same_frames(const std::string& step) {
        int pw = 0, ph = 0;
        SDL_GetCurrentRenderOutputSize(app().renderer, &pw, &ph);
        std::vector<std::string> drawn;
        app().text->capture = &drawn;
        draw_frame(app());
        app().text->capture = nullptr;
        const std::vector<uint8_t> direct = read_frame(app());
        ASSERT_EQ(direct.size(), static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4) << step;
        draw_frame(app());
        EXPECT_EQ(first_difference(read_frame(app()), direct, pw), "") << step;
    }

    // The walk of changes, each checked.
    void walk() {
        const auto rows = sidebar_rows(app().ui_height, app().game_look);
        const std::vector<std::pair<std::string, std::function<void()>>> steps = {
            {"the Play page", [] {}},
            {"the Settings page", [&] { app().page = 3; }},
            {"the page focused", [&] { app().page_focus = true; }},
            {"the pointer over HD Textures",
             [&] {
                 app().pointer_mode = true;
                 app().pointer_x = 60;
                 app().pointer_y = rows[5].y + 4;
             }},
            {"a dialog", [&] { show_notice(app(), "A notice", "Its body."); }},
            {"the dialog closed", [&] { close_modal(app()); }},
            {"French", [&] { app().settings.language = "FR"; }},
            {"a red dot on HD Textures", [&] { app().settings.hd_pack_dir = "/no/such/pack"; }},
            {"another data folder", [&] { app().data_dir = "/somewhere/else/q9port"; }},
            {"a larger window, the page list focused and English",
             [&] {
                 ASSERT_TRUE(win_.resize(960, 540));
                 app().page_focus = false;
                 app().settings.language.clear();
             }},
        };
        for (const auto& [name, change] : steps) {
            change();
            expect_same_frames(name);
        }
    }

    q9test::AppWindow win_;
};

TEST_F(StillLayer, PlainFramesEqualTheFramesDrawnWithoutIt) { walk(); }

// The game's look, loaded from a synthetic disc: its background (gradients,
// grid, halo), its side bar and header go into the layer too; dropping the
// look for the plain one changes the layer at once.
TEST_F(StillLayer, GameLookFramesEqualTheFramesDrawnWithoutIt) {
    q9test::TempDir dir;
    const fs::path game = dir.path() / "game";
    const std::vector<uint8_t> global = q9test::art_txd(
        {q9test::art_raster("Q9Logo", 12, 10, 0x80103050), q9test::art_raster("grid", 16, 16, 0x80FFFFFF)});
    const std::vector<uint8_t> frontend = q9test::art_txd({q9test::art_raster("Halo", 32, 32, 0x40FFFFFF)});
    ASSERT_TRUE(q9test::make_look_disc(game, {global, frontend})) << "objcopy or ld failed";
    app().program_test = q9test::program_test_of(game / "SLUS_582.91");
    app().game_dir = game;
    app().game_check = check_game_folder(game, app().program_test);
    ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    testing::internal::CaptureStdout();
    load_game_look(app());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(app().game_look);

    walk();
    plain_look(app());
    expect_same_frames("the plain look again");
}

}  // namespace
}  // namespace q9launcher
