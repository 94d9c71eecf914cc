/*
 * Checks how check_game_folder judges a path, be it a folder, an ISO, a raw image, a CHD, a cue
 * sheet or nothing at all, and how find_game_folder picks among the usual places. The tests build
 * a small game disc on the file system, turn it into images where needed, then damage or move it
 * and compare the exact messages. Results come in layers: usable and ok tell whether the game's
 * files were found, found_in where they are when not at the chosen path itself, and
 * program_problem what is wrong with the program or with an image that is cut short. A path can
 * therefore be ok and still have a program_problem.
 */
#include "core/game_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disc_support.h"

namespace fs = std::filesystem;
using namespace q9launcher;
using disc_test::TempDir;

namespace {

const std::string& kProgram = q9test::kGameProgram;
// The expected size and digests that the test disc's program passes, so a problem reported with
// them has another cause.
ProgramTest accepting() { return q9test::accepting_program(); }
void make_disc(const fs::path& root, bool lower_case = false, bool with_ovid = true) {
    q9test::make_game_disc(root, lower_case, with_ovid);
}

TEST(GameCheck, FoldersInAnyCaseAndWithoutTheVideos) {
    TempDir dir;
    make_disc(dir.path() / "upper");
    make_disc(dir.path() / "lower", true, false);
    for (const char* name : {"upper", "lower"}) {
        GameCheck c = check_game_folder(dir.path() / name, accepting());
        // The lower-case disc lacks OVID and still passes: that item is listed, but the game is
        // usable without it.
        EXPECT_TRUE(c.usable && c.ok) << name << ": " << c.summary;
        EXPECT_EQ(c.summary, "Every game file the port needs is there.");
        EXPECT_EQ(c.program_problem, "") << name;
        EXPECT_EQ(c.items.back().found, std::string(name) == "upper");  // OVID
    }
    // The second accepted digest passes as the first does.
    const ProgramTest second{kProgram.size(), 1, accepting().digest_a};
    EXPECT_EQ(check_game_folder(dir.path() / "upper", second).program_problem, "");
    GameCheck wrong = check_game_folder(dir.path() / "upper", ProgramTest{kProgram.size(), 1, 2});
    // A foreign program does not change ok, which speaks of the files alone; a caller has to look
    // at program_problem as well.
    EXPECT_TRUE(wrong.ok);
    EXPECT_EQ(wrong.program_problem,
              "SLUS_582.91 is not the US Vantor 3: Ruckmar program (another version or region, or a damaged copy): "
              "the port runs only the NTSC-U disc (SLUS-58291).");
}

TEST(GameCheck, WhatIsMissingAndWhereTheGameIs) {
    TempDir dir;
    fs::path pveh_file = dir.path() / "pveh-file";
    make_disc(pveh_file);
    fs::remove_all(pveh_file / "PVEH");
    // PVEH exists by name but as a regular file, and that counts as missing.
    disc_test::write_bytes(pveh_file / "PVEH", std::string("not a folder"));
    EXPECT_EQ(check_game_folder(pveh_file, accepting()).summary, "Not the game's folder: no PVEH.");

    fs::path outer = dir.path() / "outer";
    make_disc(outer / "disc");
    GameCheck deeper = check_game_folder(outer, accepting());
    // Usable without ok: the chosen folder is not the game's, but found_in gives one that is.
    EXPECT_TRUE(deeper.usable);
    EXPECT_FALSE(deeper.ok);
    EXPECT_EQ(deeper.found_in, outer / "disc");
    EXPECT_EQ(
        deeper.summary,
        "Not the game's folder: no SLUS_582.91, SYSTEM.CNF, DATA, TRACKS, PVEH, SOUND. The game is in disc inside it.");

    fs::path with_game = dir.path() / "with-game";
    // The search goes deeper than one level: the game lies two folders down.
    make_disc(with_game / "x" / "game");
    EXPECT_EQ(check_game_folder(with_game, accepting()).found_in, with_game / "x" / "game");

    fs::path image_only = dir.path() / "image-only";
    make_disc(dir.path() / "src");
    fs::create_directories(image_only);
    // The only thing in this folder is an image, so found_in names a file here, not a folder.
    ASSERT_TRUE(disc_test::make_iso(dir.path() / "src", image_only / "game.iso"));
    GameCheck img = check_game_folder(image_only, accepting());
    EXPECT_EQ(img.found_in, image_only / "game.iso");
    EXPECT_EQ(img.summary,
              "Not the game's folder: no SLUS_582.91, SYSTEM.CNF, DATA, TRACKS, PVEH, SOUND. The game is in game.iso "
              "inside it.");

    // An empty path has a message of its own, apart from that of a folder which is not there.
    EXPECT_EQ(check_game_folder("", accepting()).summary, "No game data folder chosen.");
    EXPECT_EQ(check_game_folder(dir.path() / "none", accepting()).summary,
              "The folder is not there: " + (dir.path() / "none").string());
    disc_test::write_bytes(dir.path() / "notes.txt", std::string("hello"));
    EXPECT_EQ(check_game_folder(dir.path() / "notes.txt", accepting()).summary,
              "Not a disc image (ISO 9660) or a folder: " + (dir.path() / "notes.txt").string());
}

// What is said of a missing image and of a cue sheet: a missing path named
// like an image is an image, and a sheet points at the image it names when
// that is there, else at the .bin beside it.
TEST(GameCheck, MissingImagesAndCueSheets) {
    TempDir dir;
    const fs::path d = dir.path();
    disc_test::write_bytes(d / "Game (USA).bin", std::string("raw sectors"));
    // Windows line ends, a quoted name with a blank in it and a REM line first: the name must come
    // out whole for the image to be found.
    disc_test::write_bytes(
        d / "good.cue",
        std::string("REM made by a tool\r\nFILE \"Game (USA).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"));
    disc_test::write_bytes(d / "bare.cue", std::string("file C:\\rips\\Game (USA).bin BINARY\n"));
    // The first name has no file, and the second exists but is a folder, so neither can be offered
    // as the image.
    disc_test::write_bytes(d / "lost.cue", std::string("FILE \"other.bin\" BINARY\nFILE \"..\" BINARY\n"));
    disc_test::write_bytes(d / "empty.CUE", std::string());
    struct Case {
        fs::path path;
        std::string want;
    };
    const std::string named = "A .cue file only lists the disc's tracks: choose the image it names: ";
    // This message is followed by the path of the sheet itself, since no image could be named.
    const std::string beside = "A .cue file only lists the disc's tracks: choose the .bin disc image beside it: ";
    const std::vector<Case> cases = {
        {d / "gone.iso", "The disc image is not there: " + (d / "gone.iso").string()},
        {d / "gone.CHD", "The disc image is not there: " + (d / "gone.CHD").string()},
        {d / "gone.cue", "The disc image is not there: " + (d / "gone.cue").string()},
        {d / "gone", "The folder is not there: " + (d / "gone").string()},
        {d / "good.cue", named + (d / "Game (USA).bin").string()},
        {d / "bare.cue", beside + (d / "bare.cue").string()},  // "Game" alone, up to the blank, is not there
        {d / "lost.cue", beside + (d / "lost.cue").string()},
        {d / "empty.CUE", beside + (d / "empty.CUE").string()},
    };
    for (const Case& c : cases) EXPECT_EQ(check_game_folder(c.path, accepting()).summary, c.want) << c.path;
}

TEST(GameCheck, DiscImagesWholeCutAndBroken) {
    TempDir dir;
    make_disc(dir.path() / "src");
    fs::path iso = dir.path() / "game.iso";
    ASSERT_TRUE(disc_test::make_iso(dir.path() / "src", iso));
    GameCheck whole = check_game_folder(iso, accepting());
    EXPECT_TRUE(whole.ok) << whole.summary;
    EXPECT_EQ(whole.summary, "Every game file the port needs is in this disc image.");
    EXPECT_EQ(whole.program_problem, "");

    // The image's volume declares more than the file holds: the directory
    // still reads, the files at the end do not.
    std::vector<uint8_t> bytes = disc_test::read_bytes(iso);
    fs::path cut = dir.path() / "cut.iso";
    // Takes the last two sectors of 2048 bytes off the end and leaves the size in the volume
    // descriptor as it was.
    disc_test::write_bytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.end() - 2048 * 2));
    GameCheck c = check_game_folder(cut, accepting());
    // The directory is still whole, so each file the check needs is listed and ok stays true; the
    // missing end shows only in program_problem.
    EXPECT_TRUE(c.ok) << c.summary;
    std::string detail = check_image_complete(cut);
    EXPECT_FALSE(detail.empty());
    EXPECT_EQ(c.program_problem, incomplete_image_message(detail));

    // The same cut with the volume size patched to match: only reading each
    // file's last byte shows which one runs past the end.
    // Cut in the middle of the last copy of FILE.BIN's bytes (xorriso pads the
    // image after its last file).
    std::vector<uint8_t> body = disc_test::pattern(3000, 7);
    auto last = std::find_end(bytes.begin(), bytes.end(), body.begin(), body.end());
    ASSERT_NE(last, bytes.end());
    // Keeps the sector that holds byte 1000 of the file and drops the rest. Files start on a
    // sector boundary: for a start at 102400, 103400 / 2048 is 50, and 50 * 2048 + 2048 gives
    // 104448, so 2048 of the 3000 bytes remain.
    size_t cut_at = (size_t(last - bytes.begin()) + 1000) / 2048 * 2048 + 2048;
    std::vector<uint8_t> patched(bytes.begin(), bytes.begin() + cut_at);
    uint32_t sectors = uint32_t(patched.size() / 2048);
    // The primary volume descriptor is sector 16, at 16 * 2048 = 32768, and its volume size begins
    // 80 bytes in. The field is stored in both byte orders; only the little-endian half, which
    // comes first, is patched.
    for (int i = 0; i < 4; ++i) patched[32768 + 80 + i] = uint8_t(sectors >> (8 * i));
    fs::path ends = dir.path() / "ends.iso";
    disc_test::write_bytes(ends, patched);
    // Declared size and file size now agree, so this check alone finds nothing wrong.
    EXPECT_EQ(check_image_complete(ends), "");
    GameCheck e = check_game_folder(ends, accepting());
    EXPECT_TRUE(e.ok) << e.summary;
    EXPECT_EQ(e.program_problem, incomplete_image_message("it ends inside FILE.BIN"));

    std::vector<uint8_t> bin = disc_test::raw_cd_image(bytes, 2);
    fs::path raw = dir.path() / "game.bin";
    disc_test::write_bytes(raw, bin);
    // The same disc as raw CD sectors passes both checks, so the sector layout is recognised from
    // the image.
    EXPECT_TRUE(check_game_folder(raw, accepting()).ok);
    EXPECT_EQ(check_image_complete(raw), "");
    disc_test::write_bytes(dir.path() / "short.bin", std::vector<uint8_t>(bin.begin(), bin.begin() + bin.size() / 2));
    std::string half = check_image_complete(dir.path() / "short.bin");
    // The sizes depend on the image that was built, so only the "x of y" form of the message is
    // checked.
    EXPECT_NE(half.find(" of "), std::string::npos) << half;

    // "game.iso/" checks as "game.iso", on a copy never opened before and
    // again once it is open.
    for (const fs::path& image : {iso, cut, ends}) {
        // The result under the plain name is the measure; one whole image and two cut ones are
        // compared, so the slash must not hide a problem either.
        GameCheck plain = check_game_folder(image, accepting());
        fs::path fresh = dir.path() / ("fresh-" + image.filename().string());
        // A copy under a new name makes sure the first opening is the one with the slash; the
        // second pass then meets an image opened before.
        fs::copy_file(image, fresh);
        for (const char* when : {"not opened", "opened"}) {
            GameCheck slash = check_game_folder(fresh.string() + "/", accepting());
            EXPECT_EQ(slash.usable, plain.usable) << image << ", " << when;
            EXPECT_EQ(slash.ok, plain.ok) << image << ", " << when;
            EXPECT_EQ(slash.summary, plain.summary) << image << ", " << when;
            EXPECT_EQ(slash.program_problem, plain.program_problem) << image << ", " << when;
        }
    }
}

// Sizes of a cut image: MB from a 1 MiB volume on, KB below, never "0 of 0 MB".
TEST(GameCheck, CutImageSizesInAUnitThatShowsThem) {
    TempDir dir;
    // Sizes are rounded to the nearest unit, which the declared size decides. 511 sectors are 1022
    // KB, and 600000 bytes are 585.9, shown as 586. With 512 sectors the volume is 1 MiB, so the
    // same file reads as 1 of 1 MB. 16 sectors are 32768 bytes, less than the file's 40000, so
    // nothing is missing and the text is empty.
    struct Case {
        uint32_t sectors;  // the volume's declared size
        size_t bytes;      // the file's size
        const char* want;
    } cases[] = {
        {17, 33000, "32 of 34 KB"}, {400, 40000, "39 of 800 KB"},         {511, 600000, "586 of 1022 KB"},
        {512, 600000, "1 of 1 MB"}, {358400, 432013312, "412 of 700 MB"}, {16, 40000, ""},  // not cut
    };
    for (const Case& c : cases) {
        // Room for the 16 sectors before the descriptors and for one descriptor, the least that
        // reads as an ISO 9660 volume here.
        std::vector<uint8_t> bytes(32768 + 2048, 0);
        // Type 1 and the mark "CD001" make this sector a primary volume descriptor.
        bytes[32768] = 1;
        std::memcpy(&bytes[32769], "CD001", 5);
        for (int i = 0; i < 4; ++i) bytes[32768 + 80 + i] = uint8_t(c.sectors >> (8 * i));
        fs::path image = dir.path() / ("v" + std::to_string(c.sectors) + ".iso");
        disc_test::write_bytes(image, bytes);
        // The first case shrinks the file instead: 33000 bytes leave 232 of the descriptor, enough
        // to hold the size field at 80.
        fs::resize_file(image, c.bytes);  // sparse beyond the descriptor
        EXPECT_EQ(check_image_complete(image), c.want) << c.sectors << " sectors, " << c.bytes << " bytes";
    }
}

TEST(GameCheck, ChdThatNeedsItsParent) {
    TempDir dir;
    make_disc(dir.path() / "src");
    fs::path iso = dir.path() / "game.iso";
    ASSERT_TRUE(disc_test::make_iso(dir.path() / "src", iso));
    std::string parent = dir.str("parent.chd"), child = dir.str("child.chd");
    ASSERT_TRUE(disc_test::chdman("createraw -f -hs 4096 -us 2048 -i '" + iso.string() + "' -o '" + parent + "'"));
    // With -op the child is stored as differences from the parent, so it cannot be read on its
    // own.
    ASSERT_TRUE(disc_test::chdman("createraw -f -hs 4096 -us 2048 -i '" + iso.string() + "' -o '" + child +
                               "' -op '" + parent + "'"));
    // The parent has the same content and settings and passes, so the child's failure comes from
    // the missing parent alone.
    GameCheck whole = check_game_folder(parent, accepting());
    EXPECT_TRUE(whole.ok) << whole.summary;
    GameCheck c = check_game_folder(child, accepting());
    EXPECT_FALSE(c.usable);
    EXPECT_EQ(c.summary, "The CHD image cannot be read (damaged, cut short, or a CHD that needs its parent): " + child);
}

TEST(GameCheck, CraftedChdBesideTheGame) {
    // Inputs found by fuzzing that once wrote past a buffer inside libchdr
    // (aborting the check) or hung it: checking a folder that merely holds
    // one of them, or the image itself, says what is wrong and goes on.
    for (const char* name : {"overflow-map-tree", "loop-metadata-chain"}) {
        TempDir dir;
        make_disc(dir.path() / "src");
        const fs::path folder = dir.path() / "folder";
        fs::create_directories(folder);
        // The prefixes a- and b- put the crafted file ahead of the good image in name order.
        ASSERT_TRUE(disc_test::make_iso(dir.path() / "src", folder / "b-game.iso"));
        const fs::path crafted = folder / "a-crafted.chd";
        fs::copy_file(fs::path(Q9_SOURCE_DIR) / "tests/asset/corpus/fuzz_chd" / name, crafted);

        GameCheck c = check_game_folder(folder, accepting());
        EXPECT_FALSE(c.ok) << name;
        // The unreadable image must not end the search: the good one beside it is still found.
        EXPECT_EQ(c.found_in, folder / "b-game.iso") << name << ": " << c.summary;
        GameCheck image = check_game_folder(crafted, accepting());
        EXPECT_FALSE(image.usable) << name;
        EXPECT_EQ(image.summary, "The CHD image cannot be read (damaged, cut short, or a CHD that needs its parent): " +
                                     crafted.string());
    }
}

TEST(FindGameFolder, UsualPlacesInOrder) {
    TempDir dir;
    fs::path start = dir.path() / "start";
    // The launcher's folder is placed at start/data on purpose, so that two of the usual places
    // fall together.
    fs::path launcher = start / "data";
    fs::create_directories(launcher);
    auto c = game_folder_candidates("", launcher, start);
    // L/../data/game and C/data/game are both L/game here: one candidate.
    EXPECT_EQ(c, (std::vector<fs::path>{launcher / "game", launcher / "data" / "game"}));
    // With nothing falling together there are five: the chosen path and four places around the
    // launcher's folder and the current one.
    EXPECT_EQ(game_folder_candidates("/chosen", "/apps/port", "/home/p").size(), 5u);
    // The chosen path comes first and is normalised, which also lets equal places in different
    // spellings be recognised.
    EXPECT_EQ(game_folder_candidates("/x/./y", "", "").front(), fs::path("/x/y"));

    // No game in any candidate gives an empty path.
    EXPECT_EQ(find_game_folder("", launcher, start, accepting()), fs::path());
    make_disc(launcher / "data" / "game");
    EXPECT_EQ(find_game_folder("", launcher, start, accepting()), launcher / "data" / "game");
    make_disc(launcher / "game" / "disc");
    // The game in the later candidate is still there, yet the earlier one wins although its game
    // lies one folder deeper; the result is that deeper folder, not the candidate.
    EXPECT_EQ(find_game_folder("", launcher, start, accepting()), launcher / "game" / "disc");
}

TEST(GameCheck, Fnv1a64) {
    // No bytes leave the starting state unchanged, so this is the offset basis of 64-bit FNV-1a.
    EXPECT_EQ(fnv1a64("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar", 6), 0x85944171f73967e8ull);
    // A state passed on continues the hash: two pieces hash as one run.
    EXPECT_EQ(fnv1a64("bar", 3, fnv1a64("foo", 3)), 0x85944171f73967e8ull);
    // The same rule with a state passed in: it comes back as it was.
    EXPECT_EQ(fnv1a64("", 0, 0x1234), 0x1234u);
}

}  // namespace
