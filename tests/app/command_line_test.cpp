// The pure decisions of the launcher program: its command line, the window's
// size and the main loop's wait.
#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/startup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace q9launcher {
namespace {

using Size = std::optional<std::pair<int, int>>;

TEST(CommandLine, Table) {
    const std::string usage = kUsage;
    struct Case {
        std::vector<std::string> args;
        bool offered;
        int exit;
        std::string out, err;
        std::string pref = "", screenshot = "";
        Size size = std::nullopt;
        bool launcher = false;
    };
    const std::vector<Case> cases = {
        {{}, false, -1, "", ""},
        {{"--bogus"}, false, 2, "", usage},
        {{"foo"}, false, 2, "", usage},
        {{"--version"}, false, 2, "", usage},
        {{"--launcher", "--pref", "a", "-x"}, false, 2, "", usage},
        // The last value wins; a value option given last is empty.
        {{"--pref", "a", "--pref", "b"}, false, -1, "", "", "b"},
        {{"--pref", "a", "--pref"}, false, -1, "", "", ""},
        {{"--screenshot"}, false, -1, "", "", "", ""},
        {{"--screenshot", "shots", "--launcher"}, false, -1, "", "", "", "shots", std::nullopt, true},
        // The value is whatever follows, even an option's name.
        {{"--pref", "--launcher"}, false, -1, "", "", "--launcher"},
        {{"--size", "800x600"}, false, -1, "", "", "", "", std::make_pair(800, 600)},
        {{"--size", "800x600", "--size", "wide"}, false, -1, "", "", "", "", std::nullopt},
        {{"--size", "wide", "--size", "1x2"}, false, -1, "", "", "", "", std::make_pair(1, 2)},
        // --keep alone is accepted and changes nothing.
        {{"--keep", "anything"}, false, -1, "", ""},
        {{"--portable", "on"}, false, 1, kPortableNotOffered, ""},
        {{"--portable", "off", "--keep", "this"}, false, 1, kPortableNotOffered, ""},
        {{"--portable", "on"}, true, -1, "", ""},
        {{"--portable", "maybe"}, false, 2, "", "q9launcher: --portable on|off, not 'maybe'\n"},
        {{"--portable", "maybe"}, true, 2, "", "q9launcher: --portable on|off, not 'maybe'\n"},
        {{"--portable", "on", "--portable"}, false, -1, "", ""},
        // An unknown argument wins over a bad --portable value.
        {{"--portable", "maybe", "foo"}, false, 2, "", usage},
    };
    for (const Case& c : cases) {
        std::string where;
        for (const std::string& a : c.args) where += " " + a;
        const ParsedCommandLine p = parse_command_line(c.args, c.offered);
        EXPECT_EQ(p.exit_status, c.exit) << where;
        EXPECT_EQ(p.out, c.out) << where;
        EXPECT_EQ(p.err, c.err) << where;
        if (c.exit != -1) continue;
        EXPECT_EQ(p.options.pref, c.pref) << where;
        EXPECT_EQ(p.options.screenshot, c.screenshot) << where;
        EXPECT_EQ(p.options.size, c.size) << where;
        EXPECT_EQ(p.options.launcher, c.launcher) << where;
    }
}

TEST(CommandLine, WindowSizeIsTwoPositiveIntegers) {
    const std::vector<std::pair<std::string, Size>> cases = {
        {"800x600", std::make_pair(800, 600)},
        {"1x1", std::make_pair(1, 1)},
        {"2147483647x5", std::make_pair(2147483647, 5)},
        {"", std::nullopt},
        {"800", std::nullopt},
        {"800x", std::nullopt},
        {"x600", std::nullopt},
        {"0x600", std::nullopt},
        {"800x0", std::nullopt},
        {"-800x600", std::nullopt},
        {"+800x600", std::nullopt},
        {" 800x600", std::nullopt},
        {"800x600 ", std::nullopt},
        {"800x600x2", std::nullopt},
        {"800X600", std::nullopt},
        {"2147483648x600", std::nullopt},
        {"8e2x600", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_window_size(text), want) << "'" << text << "'";
}

TEST(WindowLayout, GivenSizesAreNeverEnlargedAndCutToTheDisplay) {
    struct Case {
        Size given;
        bool check;
        int uw, uh;
        WindowLayout want;
    };
    const std::vector<Case> cases = {
        // No size: fitted to the usable bounds when they count.
        {std::nullopt, false, 1920, 1080, {1440, 810, true, 1024, 576}},
        {std::nullopt, false, 1280, 800, {1280, 720, true, 1024, 576}},
        {std::nullopt, false, 800, 500, {800, 450, true, 800, 500}},
        {std::nullopt, false, 0, 0, {1280, 720, false, 1024, 576}},
        // A check run is never fitted.
        {std::nullopt, true, 1920, 1080, {1280, 720, false, 1024, 576}},
        // A given size stays as given, whatever the minimum would be.
        {std::make_pair(800, 600), false, 1920, 1080, {800, 600, false, 800, 576}},
        {std::make_pair(640, 360), false, 0, 0, {640, 360, false, 640, 360}},
        {std::make_pair(1920, 1080), false, 1920, 1080, {1920, 1080, false, 1024, 576}},
        // Where it does not fit the display (or, unknown, the renderer's
        // limit), the side that is too large is cut and the window centred.
        {std::make_pair(2000, 300), false, 1920, 1080, {1920, 300, true, 1024, 300, true}},
        {std::make_pair(32767, 32767), false, 1280, 800, {1280, 800, true, 1024, 576, true}},
        {std::make_pair(32767, 32767), true, 1280, 800, {1280, 800, true, 1024, 576, true}},
        {std::make_pair(2147483647, 5), false, 0, 0, {kMaxWindowSide, 5, true, 1024, 5, true}},
        {std::make_pair(9000, 9000), false, 0, 0, {kMaxWindowSide, kMaxWindowSide, true, 1024, 576, true}},
    };
    for (const Case& c : cases) {
        const WindowLayout got = window_layout(c.given, c.check, c.uw, c.uh);
        const std::string where =
            (c.given ? std::to_string(c.given->first) + "x" + std::to_string(c.given->second) : std::string("none")) +
            " on " + std::to_string(c.uw) + "x" + std::to_string(c.uh);
        EXPECT_EQ(got.width, c.want.width) << where;
        EXPECT_EQ(got.height, c.want.height) << where;
        EXPECT_EQ(got.fit_to_display, c.want.fit_to_display) << where;
        EXPECT_EQ(got.min_width, c.want.min_width) << where;
        EXPECT_EQ(got.min_height, c.want.min_height) << where;
        EXPECT_EQ(got.given_cut, c.want.given_cut) << where;
    }
}

TEST(MainLoop, WaitTable) {
    struct Case {
        LoopWaitInput in;
        int want;
    };
    const auto with = [](auto set) {
        LoopWaitInput in;
        set(in);
        return in;
    };
    const std::vector<Case> cases = {
        {LoopWaitInput{}, 100},
        {with([](LoopWaitInput& i) { i.page = 11; }), 100},
        {with([](LoopWaitInput& i) { i.page = 4; }), 100},
        {with([](LoopWaitInput& i) {
             i.page = 4;
             i.controllers_moving = true;
         }),
         16},
        // The Showroom asks for the frames of a turning car itself.
        {with([](LoopWaitInput& i) { i.page = 9; }), 100},
        {with([](LoopWaitInput& i) { i.game_running = true; }), 16},
        {with([](LoopWaitInput& i) { i.start_pending = true; }), 16},
        // An untouched controller is read while the loop waits; a held
        // direction's repeats are the iteration's own.
        {with([](LoopWaitInput& i) { i.pads_polled = true; }), 16},
        {with([](LoopWaitInput& i) {
             i.pads_polled = true;
             i.page = 1;
         }),
         16},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(loop_wait_ms(cases[i].in), cases[i].want) << "case " << i;
}

}  // namespace
}  // namespace q9launcher
