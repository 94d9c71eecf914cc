// Remembering the chosen game data in launcher.ini, "Search again", the
// lines after choosing the HD pack and music folders, and file URLs.
#include "core/chosen_path.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_url.h"
#include "core/paths.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using q9test::TempDir;

// Reads into a fresh Config, so the checks see what is in the file and not what a call left in
// memory. A failed load is recorded, and the test goes on with the defaults.
Config read_back(const fs::path& file) {
    Config c;
    EXPECT_TRUE(load_config(file, c));
    return c;
}

// Walks one Config and one launcher.ini through five choices in a row, each replacing the last.
// Two things are checked each time: what is stored, and which line the user gets to read.
TEST(RememberGame, FolderOneLevelAboveTheDataSwitches) {
    TempDir dir;
    q9test::make_game_disc(dir.path() / "outer" / "disc");
    // The "data" folder does not exist yet; the first save creates it. It then serves as the wrong
    // choice further down, a real folder with nothing but launcher.ini in it.
    const fs::path ini = dir.path() / "data" / "launcher.ini";
    Config config;
    const RememberedGame r = remember_game_folder(dir.path() / "outer", q9test::accepting_program(), config, ini);
    EXPECT_EQ(r.game_data, dir.path() / "outer" / "disc");
    EXPECT_TRUE(r.check.ok) << r.check.summary;
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(r.note, "Using " + dir.str("outer/disc") + " (the game's files are in it).");
    // A note set by remember_game_folder is passed on as it is. When it is empty, as for the
    // direct choice next, game_chosen_note picks a line from the check's result.
    EXPECT_EQ(game_chosen_note(r), r.note);
    EXPECT_EQ(read_back(ini).game_dir, dir.str("outer/disc"));

    const RememberedGame direct =
        remember_game_folder(dir.path() / "outer" / "disc", q9test::accepting_program(), config, ini);
    EXPECT_EQ(direct.note, "");
    EXPECT_EQ(game_chosen_note(direct), "Remembered: the game starts with this folder.");

    // A path that fails its check is remembered all the same.
    const RememberedGame wrong = remember_game_folder(dir.path() / "data", q9test::accepting_program(), config, ini);
    EXPECT_TRUE(wrong.stored);
    EXPECT_FALSE(wrong.check.ok);
    EXPECT_EQ(game_chosen_note(wrong), wrong.check.summary);
    EXPECT_EQ(read_back(ini).game_dir, dir.str("data"));

    // An ISO of the disc.
    ASSERT_TRUE(q9test::make_iso(dir.path() / "outer" / "disc", dir.path() / "game.iso"));
    const RememberedGame image =
        remember_game_folder(dir.path() / "game.iso", q9test::accepting_program(), config, ini);
    EXPECT_TRUE(image.check.ok);
    EXPECT_EQ(game_chosen_note(image), "Remembered: the game starts with this disc image.");

    // A disc the port will not run (another program file): remembered, and
    // the note does not say the game starts.
    const RememberedGame other =
        remember_game_folder(dir.path() / "game.iso", q9launcher::ProgramTest{1, 2, 3}, config, ini);
    // The disc itself passes, so ok stays true; the mismatch of the program is reported apart from
    // it, in program_problem.
    EXPECT_TRUE(other.check.ok);
    ASSERT_FALSE(other.check.program_problem.empty());
    EXPECT_EQ(game_chosen_note(other), "Remembered, but this port cannot run the game from it (see above).");
}

TEST(RememberGame, FailedWriteAndLineBreaks) {
    TempDir dir;
    q9test::make_game_disc(dir.path() / "disc");
    // A regular file where the parent folder of launcher.ini should be: the folder cannot be
    // created, so the save has to fail.
    q9test::write_bytes(dir.path() / "file", std::string("x"));
    Config config;
    const RememberedGame r = remember_game_folder(dir.path() / "disc", q9test::accepting_program(), config,
                                                  dir.path() / "file" / "launcher.ini");
    EXPECT_FALSE(r.stored);
    EXPECT_EQ(r.game_data, dir.path() / "disc");  // in use for this run
    // Just the start is compared, because the reason after it depends on the system. The size
    // check makes sure that there is one.
    EXPECT_EQ(r.note.rfind("Cannot remember the folder: ", 0), 0u) << r.note;
    EXPECT_GT(r.note.size(), std::string("Cannot remember the folder: ").size());
    EXPECT_EQ(game_chosen_note(r), r.note);

    // A folder whose name holds a line feed adds no key to launcher.ini.
    const fs::path ini = dir.path() / "launcher.ini";
    // Starts over with a clean Config, since game_dir has to come back empty after the refused
    // choice.
    config = Config{};
    config.saves_dir = "/my/saves";
    ASSERT_TRUE(save_config(ini, config, nullptr));
    // Written raw, this path would end the game_dir line early and add a saves_dir line of its
    // own. The slashes make it nested folders, which POSIX allows with a line feed in a name.
    const fs::path odd = dir.path() / "x\nsaves_dir = /tmp/hijack";
    q9test::make_game_disc(odd);
    const RememberedGame lf = remember_game_folder(odd, q9test::accepting_program(), config, ini);
    EXPECT_FALSE(lf.stored);
    EXPECT_EQ(lf.game_data, odd);
    EXPECT_TRUE(lf.check.ok);
    EXPECT_EQ(lf.note, "Cannot remember the folder: its path holds a line break");
    const Config back = read_back(ini);
    EXPECT_EQ(back.saves_dir, "/my/saves");
    EXPECT_EQ(back.game_dir, "");
    // Even written directly, the value stays on its line.
    config.game_dir = utf8_of(odd);
    // Goes around the check in remember_game_folder, so here the writer alone has to keep the
    // value on one line.
    ASSERT_TRUE(save_config(ini, config, nullptr));
    EXPECT_EQ(read_back(ini).saves_dir, "/my/saves");
}

TEST(SearchAgain, NotFoundThenFound) {
    TempDir dir;
    const fs::path launcher = dir.path() / "launcher", start = dir.path() / "start";
    // Only the launcher folder is made. The start folder stays missing, and the search has to cope
    // with that.
    fs::create_directories(launcher);
    const fs::path ini = dir.path() / "launcher.ini";
    Config config;
    config.game_dir = "/before";
    GameSearch s = search_game_again(launcher, start, q9test::accepting_program(), config, ini);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.note, "Not found in the usual places: choose the folder.");
    // A search without a result changes neither the Config nor the disk: the old choice stays and
    // no launcher.ini appears.
    EXPECT_EQ(config.game_dir, "/before");
    EXPECT_FALSE(fs::exists(ini));

    // data/game beside the launcher is one of the places searched.
    q9test::make_game_disc(launcher / "data" / "game");
    s = search_game_again(launcher, start, q9test::accepting_program(), config, ini);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.note, "Found and remembered: " + utf8_of(launcher / "data" / "game"));
    EXPECT_EQ(s.remembered.game_data, launcher / "data" / "game");
    EXPECT_EQ(read_back(ini).game_dir, utf8_of(launcher / "data" / "game"));
}

TEST(ChosenNotes, HdPackAndMusicFolders) {
    // The default state stands for a folder that is not there. Each field set after it moves the
    // answer one step on: the folder exists, then it holds images.
    HdFolderCheck hd;
    EXPECT_EQ(hd_chosen_note(hd), "That folder is not there.");
    hd.is_folder = true;
    EXPECT_EQ(hd_chosen_note(hd), "Chosen, but no .dds / .png images were found in it.");
    hd.count = 3;
    EXPECT_EQ(hd_chosen_note(hd), "Folder chosen: in use from the next start.");

    MusicFolderCheck music;
    EXPECT_EQ(music_chosen_note(music), "That folder is not there.");
    music.is_folder = true;
    EXPECT_EQ(music_chosen_note(music), "Chosen, but no MP3, FLAC, Ogg Vorbis or WAV files were found in it.");
    // One song also checks the singular, "1 song" and not "1 songs".
    music.total = 1;
    EXPECT_EQ(music_chosen_note(music), "1 song found: in use from the next song (PLAYLIST: Custom only or Mixed).");
}

TEST(FileUrl, EscapedAsTheDesktopReadsIt) {
    struct Case {
        const char* path;
        const char* url;
    };
    for (const Case& c :
         {Case{"/Users/a b/#x", "file:///Users/a%20b/%23x"}, Case{"C:\\Games\\x", "file:///C:/Games/x"},
          Case{"/m\xc3\xbcsic/\xe6\x9b\xb2", "file:///m\xc3\xbcsic/\xe6\x9b\xb2"}, Case{"", "file://"},
          Case{"rel/a%b", "file:///rel/a%25b"}, Case{"/a-b.c_d~e:f?g&h", "file:///a-b.c_d~e:f%3Fg%26h"}})
        EXPECT_EQ(q9port::file_url(c.path), c.url) << c.path;
    EXPECT_EQ(file_url(fs::path("/x y")), "file:///x%20y");
    // The overload for fs::path first makes a relative path absolute from the current folder; the
    // one for strings just puts a slash in front.
    EXPECT_EQ(file_url(fs::path("rel")), q9port::file_url(utf8_of(fs::current_path() / "rel")));
}

// Random ASCII paths (every byte but NUL and the backslash, which becomes a
// slash) escape exactly as Python's urllib.parse.quote with the same safe
// characters, behind the same prefix.
TEST(FileUrl, AsPythonQuotesRandomAsciiPaths) {
    // A fixed seed repeats the same paths on each run of a build, so a failure can be reproduced.
    std::mt19937 rng(20250101);
    std::vector<std::string> paths = {"", "/", "a", "C:/x", "/a b/%/?#"};
    for (int i = 0; i < 400; ++i) {
        std::string p;
        const int n = std::uniform_int_distribution<int>(1, 40)(rng);
        for (int k = 0; k < n; ++k) {
            char c = static_cast<char>(std::uniform_int_distribution<int>(1, 127)(rng));
            // About one character in six is turned into a slash, which gives the paths several
            // components.
            if (c == '\\' || std::uniform_int_distribution<int>(0, 5)(rng) == 0) c = '/';
            p += c;
        }
        paths.push_back(p);
    }
    TempDir dir;
    // The paths may hold line feeds, so they travel to Python as hex, one per line. The empty path
    // becomes an empty line.
    std::ostringstream hex;
    for (const std::string& p : paths) {
        for (const char c : p) {
            static constexpr char kHex[] = "0123456789abcdef";
            hex << kHex[static_cast<unsigned char>(c) >> 4] << kHex[c & 0x0F];
        }
        hex << "\n";
    }
    q9test::write_bytes(dir.path() / "in.txt", hex.str());
    // The [:-1] drops only the piece after the last line feed, so the empty path keeps its line.
    // Quoting turns line feeds into %0A, and the output again has one line per path.
    const std::string script =
        "import sys, urllib.parse\n"
        "lines = open(sys.argv[1]).read().split('\\n')[:-1]\n"
        "with open(sys.argv[2], 'w') as out:\n"
        "    for h in lines:\n"
        "        out.write(urllib.parse.quote(bytes.fromhex(h).decode('ascii'), safe='/-.:_~') + '\\n')\n";
    ASSERT_TRUE(q9test::run_tool({"python3", "-c", script, dir.str("in.txt"), dir.str("out.txt")}));
    const std::vector<uint8_t> bytes = q9test::read_bytes(dir.path() / "out.txt");
    std::istringstream quoted(std::string(bytes.begin(), bytes.end()));
    for (const std::string& p : paths) {
        std::string q;
        ASSERT_TRUE(std::getline(quoted, q)) << "python gave fewer lines";
        const std::string want = (q.empty() || q[0] == '/' ? "file://" : "file:///") + q;
        EXPECT_EQ(q9port::file_url(p), want) << p;
    }
}

}  // namespace
}  // namespace q9launcher
