// controls.ini: the writer's exact text, the reader's warnings, migration and
// the file on disk.
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/controls_ini.h"
#include "input/defaults.h"
#include "input/rebind.h"
#include "tests/common/temp_dir.h"

namespace in = q9native::input;
using in::Ds2;
using in::KeyCtx;
using in::PadInput;
using in::PadLayout;
using in::PortAction;

namespace {

// The exact header and version line the writer emits even when nothing differs from the defaults.
// EditedControlsRoundTrip appends its sections to this text, so a changed header or a new version
// number in the writer has to be copied here or both exact comparisons fail.
const std::string kDefaultText =
    "# Vantor 3 controls (docs/pc-settings.md 7.9): one line per action that differs from its default.\n"
    "# Keys: names, @menus / @driving for one context only. Gamepad: layout = auto / xbox / playstation /\n"
    "# nintendo / custom; the custom layout's inputs: south east west north, left_x- ..., left_trigger right_trigger\n"
    "# (@menus / @driving too). none: unbound.\n"
    "version = 3\n";

// Parses the text and hands back the warnings in the order the reader added them. When out is
// given it is overwritten whole, warnings or not, so a test can reuse one Controls for several
// texts without values carried over.
std::vector<std::string> warnings_of(const std::string& text, in::Controls* out = nullptr) {
    std::vector<std::string> w;
    in::Controls c = in::controls_from_ini(text, &w);
    if (out) *out = c;
    return w;
}

}  // namespace

// Untouched controls produce no section at all, only the header and version, and that text must
// read back silently.
TEST(ControlsIni, DefaultsWriteExactlyAndReadBackSilently) {
    EXPECT_EQ(in::to_ini(in::default_controls()), kDefaultText);
    in::Controls c;
    EXPECT_TRUE(warnings_of(kDefaultText, &c).empty());
    EXPECT_EQ(c, in::default_controls());
    // Texts without entries count as the defaults and do not draw the missing-version warning:
    // empty, comments opened by # or ;, and blank lines with carriage returns or tabs.
    for (const char* text : {"", "# only a comment\n; another\n\n", "\r\n  \t\n"}) {
        EXPECT_TRUE(warnings_of(text, &c).empty()) << text;
        EXPECT_EQ(c, in::default_controls()) << text;
    }
}

// Changes something in each of the seven sections the expected text names, checks the exact text,
// then reads it back. Whatever the test leaves at its default must not show up in the text.
TEST(ControlsIni, EditedControlsRoundTrip) {
    in::Controls c = in::default_controls();
    auto& p1 = c.players[0];
    auto& p2 = c.players[1];
    // KeyCtx::both is written without a suffix and menus as @menus, so this list becomes "Keypad
    // 0, Right Shift@menus".
    p2.keys[in::idx(Ds2::cross)] = {{SDL_SCANCODE_KP_0, KeyCtx::both}, {SDL_SCANCODE_RSHIFT, KeyCtx::menus}};
    // Scancode 200 is written by number, as sc200, and the reader has to turn that form back into
    // 200.
    p2.keys[in::idx(Ds2::up)] = {{200, KeyCtx::driving}};
    // An emptied list must be written as "none". Leaving the line out would mean "not changed",
    // and the default keys would return on the next read.
    p1.keys[in::idx(Ds2::l1)].clear();
    p1.pad[in::idx(Ds2::r3)] = {{PadInput::right_x_plus, KeyCtx::driving}};  // auto layout with a changed list
    p1.pad[in::idx(Ds2::select)].clear();
    // In order: mode, axis, sensitivity, dead zone, recentre. The numbers have to be ones the
    // reader accepts, 25..300 in steps of 25 and 0..10, or the round trip would fall back to the
    // defaults.
    p1.gyro = {in::GyroMode::mix, in::GyroAxis::yaw, 125, 0, PadInput::none};
    // Only the layout differs for this pad, so its section holds the layout line and no input
    // lists.
    p2.layout = PadLayout::nintendo;
    c.port.keys[in::idx(PortAction::screenshot)].clear();
    // Port keys are bare scancodes with no context, so no @ suffix is written for them.
    c.port.keys[in::idx(PortAction::photo_fast)] = {SDL_SCANCODE_RSHIFT};
    // Chord inputs are joined by +, and an axis name may itself end in +. left_x+ and south give
    // "left_x++south", where the first + belongs to the name and the second separates.
    c.port.chords[in::idx(PortAction::fullscreen)] = {PadInput::left_x_plus, PadInput::south};
    c.port.chords[in::idx(PortAction::restart)].clear();

    const std::string text = in::to_ini(c);
    // Entries follow the writer's own order, not the order of the edits: restart precedes
    // fullscreen although its chord was changed last, and select precedes r3. Player 1's layout =
    // auto is written out because a changed list without a layout line can be read as custom.
    EXPECT_EQ(text, kDefaultText +
                        "\n[player1.keyboard]\nl1 = none\n"
                        "\n[player1.gamepad]\nlayout = auto\nselect = none\nr3 = right_x+@driving\n"
                        "\n[player1.gyro]\nmode = mix\naxis = yaw\nsensitivity = 125\ndead_zone = 0\nrecentre = none\n"
                        "\n[player2.keyboard]\ncross = Keypad 0, Right Shift@menus\ndpad_up = sc200@driving\n"
                        "\n[player2.gamepad]\nlayout = nintendo\n"
                        "\n[port.keyboard]\nscreenshot = none\nphoto_fast = Right Shift\n"
                        "\n[port.gamepad]\nrestart = none\nfullscreen = left_x++south\n");
    std::vector<std::string> w;
    EXPECT_EQ(in::controls_from_ini(text, &w), c);
    // The message is built only when the check fails, so w.front() is not reached on an empty
    // list.
    EXPECT_TRUE(w.empty()) << w.front();
}

TEST(ControlsIni, ReaderWarnings) {
    struct Case {
        std::string text;
        // Compared as a whole list, so a missing, extra or reordered warning fails the case.
        std::vector<std::string> warnings;
    };
    const std::string v = "version = 3\n";  // line 1
    // Section and entry names match in any case (Photo is reported as 'photo'), while bad values
    // are quoted as typed. Entries under an unknown section are skipped without a warning of their
    // own. In a list each bad item is reported first, then one line says the default is kept. The
    // missing-version warning appears only in the last case, where an entry sits in a known
    // section.
    const Case cases[] = {
        {"# a\n# b\n# c\n# d\n[foo]\ncross = nonsense\n", {"controls.ini line 5: unknown section [foo] (skipped)"}},
        {v + "[player3.keyboard]\ncross = W\n[Player2.Gyro]\nmode = on\n",
         {"controls.ini line 2: unknown section [player3.keyboard] (skipped)",
          "controls.ini line 5: mode: 'on' (off, mix, replace)"}},
        {v + "[port.keyboard]\njust words\n", {"controls.ini line 3: not key = value"}},
        {"version = 0\n", {"controls.ini line 1: bad version"}},
        {"version = x\n", {"controls.ini line 1: bad version"}},
        {"version = 7\n", {"controls.ini line 1: version 7 is newer than this game's 3: unknown entries are skipped"}},
        {"Cross = W\n", {"controls.ini line 1: 'cross' outside a [playerN.keyboard] / [playerN.gamepad] section"}},
        {v + "[port.keyboard]\nPhoto = P\nscreenshot = Nope, sc0\n",
         {"controls.ini line 3: unknown port action 'photo'", "controls.ini line 4: unknown key 'Nope'",
          "controls.ini line 4: unknown key 'sc0'",
          "controls.ini line 4: screenshot: no valid input, the default kept"}},
        {v + "[port.gamepad]\nrestart = foo+Bar\n",
         {"controls.ini line 3: unknown gamepad input 'foo'", "controls.ini line 3: unknown gamepad input 'Bar'",
          "controls.ini line 3: restart: no valid input, the default kept"}},
        {v + "[player1.gamepad]\nlayout = Manual\ncircle = Wheel@menus\nsteer = west\n",
         {"controls.ini line 3: layout: 'Manual' (auto, xbox, playstation, custom)",
          "controls.ini line 4: unknown gamepad input 'Wheel'",
          "controls.ini line 4: circle: no valid input, the default kept",
          "controls.ini line 5: unknown action 'steer'"}},
        {v + "[player1.keyboard]\ncross = W@sometimes\nsquare = Foo\n",
         {"controls.ini line 3: unknown context '@sometimes' (menus, driving)",
          "controls.ini line 3: cross: no valid key, the default kept", "controls.ini line 4: unknown key 'Foo'",
          "controls.ini line 4: square: no valid key, the default kept"}},
        {v + "[player1.gyro]\naxis = Pitch\nsensitivity = 110\ndead_zone = x\ndead_zone = 11\nrecentre = south\nspeed = 3\n",
         {"controls.ini line 3: axis: 'Pitch' (roll, yaw)",
          "controls.ini line 4: sensitivity: '110' is not 25..300 in steps of 25 (the default kept)",
          "controls.ini line 5: dead_zone: 'x' is not 0..10 (the default kept)",
          "controls.ini line 6: dead_zone: '11' is not 0..10 (the default kept)",
          "controls.ini line 7: recentre: 'south' (none, touchpad, back, left_stick, right_stick, misc1, left_paddle1, "
          "right_paddle1)",
          "controls.ini line 8: unknown gyro entry 'speed'"}},
        {"[player1.keyboard]\ncross = Z\n", {"controls.ini: no version line (read as version 1)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(warnings_of(c.text), c.warnings) << c.text;
}

TEST(ControlsIni, ValuesAndLists) {
    // Spaces inside the brackets, mixed case and words after the closing bracket must still select
    // player 1's keyboard; otherwise each value below would draw a warning.
    const std::string head = "version = 3\n[ Player1.Keyboard ] trailing words\n";
    // Reads one value for player 1's cross, requires that it gives no warning and returns the
    // resulting key list.
    const auto cross = [&](const std::string& value) {
        in::Controls c;
        const auto w = warnings_of(head + "cross = " + value + "\n", &c);
        EXPECT_TRUE(w.empty()) << value << ": " << (w.empty() ? "" : w.front());
        return c.players[0].keys[in::idx(Ds2::cross)];
    };
    using List = std::vector<in::ActionKey>;
    const uint16_t W = SDL_SCANCODE_W;
    EXPECT_EQ(cross("W # accelerate"), (List{{W, KeyCtx::both}}));
    // The value is cut at the ; and nothing is left. An empty value, "none" in any case and a list
    // of bare commas all unbind the action silently.
    EXPECT_EQ(cross(";W"), List{});
    EXPECT_EQ(cross("NONE"), List{});
    EXPECT_EQ(cross(" , ,"), List{});
    // One key named for both contexts collapses into a single KeyCtx::both entry, and a plain
    // repeat is dropped.
    EXPECT_EQ(cross("W@menus, W@driving"), (List{{W, KeyCtx::both}}));
    EXPECT_EQ(cross("W, W"), (List{{W, KeyCtx::both}}));
    // Key names match in any case, spaces around @ are allowed, and Drive and ANY are accepted for
    // driving and both.
    EXPECT_EQ(cross("left shift @ Drive, w@ANY"), (List{{SDL_SCANCODE_LSHIFT, KeyCtx::driving}, {W, KeyCtx::both}}));

    in::Controls c;
    warnings_of("version = 3\n[player1.gyro]\nsensitivity = 125\ndead_zone = 10\nrecentre = Misc1\n", &c);
    EXPECT_EQ(c.players[0].gyro.sensitivity, 125);
    EXPECT_EQ(c.players[0].gyro.dead_zone, 10);
    EXPECT_EQ(c.players[0].gyro.recentre, PadInput::misc1);
    // A plus sign and leading zeros are accepted. 300 and 0 are the ends of their ranges, and both
    // ends are valid.
    warnings_of("version = 3\n[player1.gyro]\nsensitivity = +300\ndead_zone = 00\n", &c);
    EXPECT_EQ(c.players[0].gyro.sensitivity, 300);
    EXPECT_EQ(c.players[0].gyro.dead_zone, 0);
    // A bad value keeps what an earlier line gave.
    warnings_of("version = 3\n[player1.gyro]\nsensitivity = 50\nsensitivity = 60\n", &c);
    EXPECT_EQ(c.players[0].gyro.sensitivity, 50);
    // A newer file is still read.
    warnings_of("version = 7\n[port.keyboard]\nscreenshot = F1\n", &c);
    EXPECT_EQ(c.port.keys[in::idx(PortAction::screenshot)], std::vector<uint16_t>{SDL_SCANCODE_F1});
    warnings_of("version = 3\n[port.gamepad]\nrestart = NONE\n", &c);
    EXPECT_TRUE(c.port.chords[in::idx(PortAction::restart)].empty());
}

TEST(ControlsIni, LayoutInferenceAndVersionOneMigration) {
    struct Case {
        const char* text;
        PadLayout layout;
        // Expected gamepad list of l2 after reading, the action that shows whether the migration
        // ran.
        std::vector<in::PadBind> l2;
    };
    // What l2 holds when the file leaves it alone.
    const std::vector<in::PadBind> kStick = {{PadInput::left_stick, KeyCtx::both}};
    // A version 0 or absent version is treated as version 1, where giving left_stick to triangle
    // takes it from l2 unless the file lists l2 itself. From version 2 on both actions keep it. A
    // written layout wins over inference, and ps is accepted for playstation.
    const Case cases[] = {
        // Version 1 (also without a version line): the click moved to triangle leaves l2.
        {"[player1.gamepad]\ntriangle = left_stick\n", PadLayout::custom, {}},
        {"version = 0\n[player1.gamepad]\ntriangle = left_stick\n", PadLayout::custom, {}},
        {"version = 2\n[player1.gamepad]\ntriangle = left_stick\n", PadLayout::custom, kStick},
        {"[player1.gamepad]\ntriangle = left_stick\nl2 = left_stick\n", PadLayout::custom, kStick},
        {"version = 3\n[player1.gamepad]\ncross = south, right_trigger\n", PadLayout::automatic, kStick},
        {"version = 3\n[player1.gamepad]\nlayout = ps\ncross = south\n", PadLayout::playstation, kStick},
    };
    for (const Case& c : cases) {
        in::Controls out = in::controls_from_ini(c.text);
        EXPECT_EQ(out.players[0].layout, c.layout) << c.text;
        EXPECT_EQ(out.players[0].pad[in::idx(Ds2::l2)], c.l2) << c.text;
        // Inference and migration for player 1 must not reach the other player.
        EXPECT_EQ(out.players[1], in::default_player(1)) << c.text;
    }
}

TEST(ControlsIni, SaveAndLoad) {
    q9test::TempDir dir;
    const std::string path = (dir.path() / "controls.ini").string();
    in::Controls c = in::default_controls();
    // Makes c differ from the defaults, so the equality after loading, and the resets to default
    // further down, cannot pass by accident.
    in::rebind(c, 0, in::Device::keyboard, Ds2::cross, in::key_input(SDL_SCANCODE_Q), KeyCtx::driving,
               in::Resolve::swap, false);
    std::string err;
    ASSERT_TRUE(in::save_controls(path, c, &err)) << err;
    // The text goes through a .tmp file beside the target, which must be gone after a successful
    // save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    in::Controls back;
    std::vector<std::string> w;
    ASSERT_TRUE(in::load_controls(path, back, &w));
    EXPECT_EQ(back, c);
    EXPECT_TRUE(w.empty());

    // A missing folder: the write's reason, and the old file (none) untouched.
    const std::string missing = (dir.path() / "missing" / "controls.ini").string();
    EXPECT_FALSE(in::save_controls(missing, c, &err));
    EXPECT_EQ(err, "cannot create " + missing + ".tmp (No such file or directory)");

    // Unreadable files leave the defaults without a warning.
    back = c;
    // back is filled with the changed controls first, so this shows that a failed load resets it.
    // w is shared by these loads and checked once after both.
    EXPECT_FALSE(in::load_controls(missing, back, &w));
    EXPECT_EQ(back, in::default_controls());
    back = c;
    // The folder itself as the path: it exists but cannot be read as a file.
    EXPECT_FALSE(in::load_controls(dir.path().string(), back, &w));
    EXPECT_EQ(back, in::default_controls());
    EXPECT_TRUE(w.empty());

    // A file far beyond any real controls.ini is not read.
    {
        // The inner scope closes the stream, so all its bytes are on disk before the load below.
        std::ofstream big(path, std::ios::binary | std::ios::trunc);
        const std::string line = "# padding padding padding padding padding padding padding padding\n";
        // The <= writes one line more than fits, so the file is strictly over the limit: with a
        // limit of 100 and 30-byte lines, n runs 0 to 3 and gives 120 bytes. The lines are
        // comments, so only the size can make the load fail.
        for (size_t n = 0; n <= in::kMaxControlsFileBytes / line.size(); ++n) big << line;
    }
    EXPECT_FALSE(in::load_controls(path, back, &w));
}
