// The Game Data page's card, buttons and "Open", and opening a folder through
// SDL with a stand-in xdg-open first on PATH.
#include "ui/game_data_panel.h"

#include <SDL3/SDL_stdinc.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/paths.h"
#include "settings/translate.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_dir.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using q9test::TempDir;

// One line for every text, two for texts longer than 40 bytes.
size_t lines(std::string_view text, float, bool, float) { return text.size() > 40 ? 2 : 1; }

TEST(GameDataPanel, NothingChosen) {
    const GameCheck check = check_game_folder("", q9test::accepting_program());
    const GameDataPanel p = game_data_panel("", check, "", 304, 100, 936, lines);
    EXPECT_EQ(p.value.text, "Not found.");
    EXPECT_EQ(p.value.tone, Tone::Dim);
    EXPECT_FLOAT_EQ(p.heading_y, 120);
    ASSERT_EQ(p.items.size(), 7u);  // four lines: six in two columns, the seventh alone on the left
    EXPECT_FLOAT_EQ(p.items[6].mark_x, p.items[0].mark_x);
    EXPECT_FLOAT_EQ(p.items[6].y - p.items[0].y, 96);
    EXPECT_FLOAT_EQ(p.items[1].name_x - p.items[0].name_x, (936 - 48) / 2.0f);
    for (const PanelItem& it : p.items) {
        EXPECT_FALSE(it.found);
        EXPECT_EQ(it.name_tone, Tone::Faint);
        EXPECT_EQ(it.mark, it.optional ? Tone::Warning : Tone::Danger) << it.name;
    }
    EXPECT_TRUE(p.items[6].optional);  // the videos
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.lines[0].text, "No game data folder chosen.");
    EXPECT_EQ(p.lines[0].tone, Tone::Danger);
    // 20 + 22.5 + 23.76 + 12, then 4 lines of items + 6, then the summary.
    const float e = 100 + 20 + 22.5f + 23.76f + 12 + 4 * 32 + 6;
    EXPECT_FLOAT_EQ(p.lines[0].y, e);
    EXPECT_FLOAT_EQ(p.bottom, e + 21.12f + 8 + 10);

    const auto buttons = game_data_buttons(check);
    EXPECT_STREQ(buttons[4].label, "Open");
    EXPECT_FALSE(buttons[4].enabled);
    EXPECT_TRUE(buttons[0].enabled && buttons[3].enabled);
}

TEST(GameDataPanel, AChosenDiscWithANote) {
    TempDir dir;
    q9test::make_game_disc(dir.path() / "disc");
    const GameCheck check = check_game_folder(dir.path() / "disc", q9test::accepting_program());
    ASSERT_TRUE(check.ok);
    const GameDataPanel p = game_data_panel(dir.path() / "disc", check, "Found and remembered: x", 0, 0, 900, lines);
    EXPECT_EQ(p.value.text, verbatim(utf8_of(dir.path() / "disc")));
    EXPECT_EQ(p.value.tone, Tone::Text);
    EXPECT_EQ(p.items[0].mark, Tone::Good);
    EXPECT_EQ(p.items[0].name_tone, Tone::Text);
    ASSERT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(p.dots[0].tone, Tone::Good);
    EXPECT_EQ(p.lines[0].tone, Tone::Text);
    EXPECT_EQ(p.lines[1].text, "Found and remembered: x");
    EXPECT_FLOAT_EQ(p.lines[1].size, 13.5f);
    EXPECT_FLOAT_EQ(p.bottom, p.lines[1].y + 17.82f + 6 + 10);
    EXPECT_TRUE(game_data_buttons(check)[4].enabled);

    ASSERT_TRUE(q9test::make_iso(dir.path() / "disc", dir.path() / "game.iso"));
    EXPECT_EQ(game_folder_to_open(dir.path() / "game.iso"), dir.path());
    EXPECT_EQ(game_folder_to_open(dir.path() / "disc"), dir.path() / "disc");
}

// A stand-in xdg-open first on PATH that writes its arguments into
// $FAKE_OPEN_LOG, for as long as the record lives.
struct FakeOpener {
    TempDir dir;
    q9test::StandIns bin{dir.path() / "bin"};
    fs::path log = dir.path() / "opened.txt";
    FakeOpener() {
        bin.add("xdg-open", q9test::kFakeXdgOpen);
        q9test::set_env("FAKE_OPEN_LOG", log.c_str());
    }
    ~FakeOpener() { q9test::set_env("FAKE_OPEN_LOG", nullptr); }
    // What it was asked to open, once it wrote it.
    std::string opened() const {
        for (int i = 0; i < 200 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const std::vector<uint8_t> b = q9test::read_bytes(log);
        return std::string(b.begin(), b.end());
    }
};

TEST(OpenFolder, ThroughXdgOpenWithoutAShell) {
    FakeOpener opener;
    const TempDir& dir = opener.dir;
    const q9test::StandIns& bin = opener.bin;
    const fs::path folder = dir.path() / "my games #1";
    std::string note = "unchanged";
    EXPECT_TRUE(open_folder(folder, note));
    EXPECT_EQ(note, "unchanged");
    EXPECT_TRUE(fs::is_directory(folder));  // made first
    EXPECT_EQ(opener.opened(), "file://" + dir.str() + "/my%20games%20%231\n");

    // A failure says what is missing in the player's words, with the folder;
    // SDL's own text ("posix_spawn() failed: ...") stays on the console.
    struct Case {
        const char* what;
        bool opener;  // an xdg-open that cannot start (its interpreter is missing)
        const char* note;
    };
    const Case cases[] = {
        {"no opener", false, "Cannot open the folder: no file manager is installed to open folders. It is "},
        {"broken opener", true, "Cannot open the folder: the desktop did not open it. It is "},
    };
    for (const Case& c : cases) {
        if (c.opener) {
            bin.add("xdg-open", "#!/nowhere/sh\n");
            bin.first();
        } else {
            bin.none();
        }
        note.clear();
        const fs::path other = dir.path() / "other";
        testing::internal::CaptureStderr();
        EXPECT_FALSE(open_folder(other, note)) << c.what;
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(note, c.note + utf8_of(other)) << c.what;
        EXPECT_EQ(console.rfind("q9launcher: open folder " + utf8_of(other) + ": ", 0), 0u) << console;
        EXPECT_GT(console.size(), ("q9launcher: open folder " + utf8_of(other) + ": \n").size()) << console;
        // Translated whole, not only its first words.
        const std::string reason = std::string(c.note).substr(24, std::string(c.note).find(". It is") - 24);
        for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
            const std::string shown = q9settings::translate_text(note, table.code);
            EXPECT_EQ(shown.find(reason), std::string::npos) << table.code << ": " << shown;
            EXPECT_NE(shown.find(utf8_of(other)), std::string::npos) << table.code << ": " << shown;
        }
    }
}

// A web address as a folder is opened: by the desktop's opener, and on
// failure the reason in the player's words with the address to type.
TEST(OpenAddress, ThroughXdgOpenAndWhyNot) {
    FakeOpener opener;
    const q9test::StandIns& bin = opener.bin;
    const std::string address = "https://example.org/a?b=c";
    std::string note = "unchanged";
    EXPECT_TRUE(open_address(address, note));
    EXPECT_EQ(note, "unchanged");
    EXPECT_EQ(opener.opened(), address + "\n");

    const std::pair<bool, const char*> cases[] = {
        {false, "Cannot open the address: no web browser is installed to open it. It is "},
        {true, "Cannot open the address: the desktop did not open it. It is "},
    };
    for (const auto& [opener, want] : cases) {
        if (opener) {
            bin.add("xdg-open", "#!/nowhere/sh\n");
            bin.first();
        } else {
            bin.none();
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(open_address(address, note)) << want;
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(note, want + address);
        EXPECT_EQ(console.rfind("q9launcher: open address " + address + ": ", 0), 0u) << console;
    }
}

}  // namespace
}  // namespace q9launcher
