/*
 * Exercises the loading of a save from whatever the user points at: a folder on disk, a folder
 * card, or one file in a format told by its content. Each test writes small inputs into its own
 * temporary folder, loads them and compares the resulting directories or the exact error text. The
 * last two tests work in memory on what a load returns: first the game's directory is picked by
 * name, then its main file is checked for size, version and checksum.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "lzari_encoder.h"
#include "save/any_save.h"
#include "save/card_image.h"
#include "save/psu_max.h"
#include "save/sav.h"
#include "save_fixtures.h"

namespace {

using namespace q9native::save;
namespace fs = std::filesystem;

// Files come back with icon.sys first in either letter case, then the rest in byte order, so '.'
// sorts before 'A' and 'x' comes last. Subfolders, _pcsx2_index and *.writing are left out. The
// two icon names are distinct files, so the temporary folder must be on a case-sensitive file
// system.
TEST(SaveFolder, OneFolderIsOneDirectoryWithOrderedFiles) {
    q9test::TempDir tmp;
    const fs::path folder = tmp / "BASLUS-58291";
    fs::create_directories(folder / "sub");
    q9test::write_bytes(folder / "B", "b");
    q9test::write_bytes(folder / "A", "a");
    q9test::write_bytes(folder / "AB", "ab");
    q9test::write_bytes(folder / "ICON.SYS", "I");
    q9test::write_bytes(folder / "icon.sys", "i");
    // The folder's own name plus .ps2 is stored without the extension, as index 6 of the result
    // shows; x.PS2 has another stem and keeps its name.
    q9test::write_bytes(folder / "BASLUS-58291.ps2", "game");
    q9test::write_bytes(folder / "x.PS2", "x");
    q9test::write_bytes(folder / ".hidden", "h");
    q9test::write_bytes(folder / "_pcsx2_index", "no");
    q9test::write_bytes(folder / "A.writing", "no");
    std::string err;
    auto dir = load_save_folder(folder, &err, 86400);
    ASSERT_TRUE(dir) << err;
    EXPECT_EQ(dir->name, "BASLUS-58291");
    EXPECT_EQ(dir->mode, 0x8427);
    EXPECT_EQ(dir->created, card_timestamp_from_unix(86400));
    std::vector<std::string> names;
    for (const auto& f : dir->files) names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"ICON.SYS", "icon.sys", ".hidden", "A", "AB", "B", "BASLUS-58291", "x.PS2"}));
    EXPECT_EQ(dir->files[6].bytes, (std::vector<uint8_t>{'g', 'a', 'm', 'e'}));
    EXPECT_EQ(dir->files[0].mode, 0x8497);

    EXPECT_FALSE(load_save_folder(folder / "A", &err));
    EXPECT_EQ(err, "not a save folder: " + (folder / "A").string());
}

TEST(SaveFolder, FilesAreDatedWithTheirOwnTimesWithoutAGivenTime) {
    q9test::TempDir tmp;
    q9test::write_bytes(tmp / "f", "x");
    fs::last_write_time(tmp / "f", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    std::string err;
    auto dir = load_save_folder(tmp.path(), &err);
    ASSERT_TRUE(dir) << err;
    const int64_t t = unix_from_card_timestamp(dir->files[0].modified);
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // 400 days are 34560000 seconds. The 5 second tolerance absorbs the time between writing and
    // reading the clock and the rounding to whole seconds.
    EXPECT_NEAR(double(t), double(now - 400 * 86400), 5.0);
}

// The shared .bin extension gives no hint, so each format has to be recognised from its bytes.
TEST(ReadAny, TellsFormatsApartByContent) {
    q9test::TempDir tmp;
    const CardSaveDirectories game = q9test::game_directories(q9test::make_game_save());
    q9test::write_bytes(tmp / "a.bin", write_sav(game));
    q9test::write_bytes(tmp / "b.bin", build_card_image(game));
    q9test::write_bytes(tmp / "c.bin", write_psu(game[0]));
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        std::string err;
        auto dirs = read_any(tmp / name, &err);
        ASSERT_TRUE(dirs) << name << ": " << err;
        ASSERT_EQ(dirs->size(), 1u) << name;
        EXPECT_EQ((*dirs)[0].files[1].bytes, game[0].files[1].bytes) << name;
        EXPECT_TRUE(game_save_intact(*dirs, &err)) << name << ": " << err;
    }
}

// A folder card may be named by its folder or by the superblock file inside it, with the same
// result. An empty subfolder still counts as a save directory, while dot folders and loose files
// do not.
TEST(ReadAny, FolderCardsAndSaveFolders) {
    q9test::TempDir tmp;
    const fs::path card = tmp / "Mcd001.ps2";
    fs::create_directories(card / "BASLUS-58291");
    fs::create_directories(card / "ZZZ");
    fs::create_directories(card / ".git");
    q9test::write_bytes(card / "_pcsx2_superblock", "sb");
    q9test::write_bytes(card / "loose", "ignored");
    q9test::write_bytes(card / "BASLUS-58291" / "f", "1");
    std::string err;
    for (const fs::path& p : {card, card / "_pcsx2_superblock"}) {
        auto dirs = read_any(p, &err);
        ASSERT_TRUE(dirs) << err;
        ASSERT_EQ(dirs->size(), 2u);
        EXPECT_EQ((*dirs)[0].name, "BASLUS-58291");
        EXPECT_EQ((*dirs)[1].name, "ZZZ");
    }
    // Only files: the folder itself is the save directory.
    auto one = read_any(card / "BASLUS-58291", &err);
    ASSERT_TRUE(one) << err;
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].name, "BASLUS-58291");
}

// Every refusal starts with the path, followed by the reason of the reader that was tried. For
// save.PSU the upper-case extension adds the .psu reader's reason, while the same ten bytes as
// ten.bin get only the general message.
TEST(ReadAny, MessagesNameThePath) {
    q9test::TempDir tmp;
    q9test::write_bytes(tmp / "ten.bin", "0123456789");
    q9test::write_bytes(tmp / "save.PSU", "0123456789");
    std::vector<uint8_t> bad_sav = write_sav({});
    bad_sav[20] ^= 1;
    q9test::write_bytes(tmp / "bad.sav", bad_sav);
    std::vector<uint8_t> short_card(100, 0);
    std::memcpy(short_card.data(), "Sony PS2 Memory Card Format ", 28);
    q9test::write_bytes(tmp / "card.ps2", short_card);
    std::vector<uint8_t> max(92, 0);
    // A bare 92-byte header and one more byte: 5000 stands at offset 84, where MaxFileByContent
    // puts 1 for its single file, and the sizes at 80 and 88 stay 0.
    std::memcpy(max.data(), "Ps2PowerSave", 12);
    q9test::poke32(max, 84, 5000);
    max.push_back(0);
    q9test::write_bytes(tmp / "x.max", max);
    struct Case {
        std::string name, want;
    } cases[] = {
        {"ten.bin", ": not a save this build reads (.sav, .psu, .max, .ps2 or a folder card)"},
        {"save.PSU", ": not a save this build reads (not a .psu (too short))"},
        {"bad.sav", ": .sav checksum mismatch"},
        {"card.ps2", ": no PS2 memory card superblock"},
        {"x.max", ": .max: implausible header"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(read_any(tmp / c.name, &err)) << c.name;
        EXPECT_EQ(err, (tmp / c.name).string() + c.want);
    }
    std::string err;
    EXPECT_FALSE(read_any(tmp / "missing", &err));
    EXPECT_EQ(err, "cannot open " + (tmp / "missing").string() + " (No such file or directory)");
}

TEST(ReadAny, MaxFileByContent) {
    q9test::TempDir tmp;
    std::vector<uint8_t> raw(36, 0);
    // One packed entry is a 36-byte header, with the length at 0 and the name at 4, followed by
    // the data: 36 + 3 = 39 bytes before compression.
    raw[0] = 3;
    raw[4] = 'f';
    raw.insert(raw.end(), {1, 2, 3});
    const std::vector<uint8_t> packed = q9test::lzari_encode(raw);
    std::vector<uint8_t> max(92, 0);
    std::memcpy(max.data(), "Ps2PowerSave", 12);
    std::memcpy(max.data() + 16, "DIR", 3);
    // The stored size is 4 more than the packed data, which matches the word at 88 that lies
    // directly in front of it.
    q9test::poke32(max, 80, uint32_t(packed.size() + 4));
    q9test::poke32(max, 84, 1);
    q9test::poke32(max, 88, uint32_t(raw.size()));
    max.insert(max.end(), packed.begin(), packed.end());
    q9test::write_bytes(tmp / "save.bin", max);
    std::string err;
    auto dirs = read_any(tmp / "save.bin", &err);
    ASSERT_TRUE(dirs) << err;
    EXPECT_EQ((*dirs)[0].name, "DIR");
    EXPECT_EQ((*dirs)[0].files[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
}

// Selection goes by exact directory name and drops every other directory. On failure the message
// lists the names that were found, or says "(empty)" for an empty list.
TEST(GameSave, PicksTheGamesDirectory) {
    CardSaveDirectories two(2);
    two[0].name = "A";
    two[1].name = "B";
    std::string err;
    EXPECT_FALSE(game_save(two, &err));
    EXPECT_EQ(err, "no Vantor 3 save (BASLUS-58291) in it (found: A, B)");
    EXPECT_FALSE(game_save({}, &err));
    EXPECT_EQ(err, "no Vantor 3 save (BASLUS-58291) in it (empty)");
    two[1].name = "BASLUS-58291";
    auto one = game_save(two, &err);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].name, "BASLUS-58291");
}

TEST(GameSave, IntactCheck) {
    const std::vector<uint8_t> good = q9test::make_game_save();
    std::vector<uint8_t> off_by_one = good;
    // The checksum is the last word of the file: 61768 + 4 = 61772 bytes.
    q9test::poke32(off_by_one, 61768, q9test::peek32(good, 61768) + 1);
    std::vector<uint8_t> v15 = good;
    q9test::poke32(v15, 0, 15);
    // Without a renewed checksum the file would be wrong in two ways, and the case would no longer
    // single out the version.
    q9test::fix_checksum(v15);
    std::vector<uint8_t> small = good;
    // Dropping a byte also cuts into the checksum word, so the size has to be judged first for
    // this message to appear.
    small.pop_back();
    CardSaveDirectories no_file = q9test::game_directories(good);
    // The game's own file is the last one in the fixture, so removing it leaves the directory with
    // only its other files.
    no_file[0].files.pop_back();
    struct Case {
        const char* what;
        CardSaveDirectories dirs;
        std::string want;
    } cases[] = {
        {"good", q9test::game_directories(good), ""},
        {"checksum", q9test::game_directories(off_by_one), "the game's save is damaged (its checksum does not match)"},
        {"version", q9test::game_directories(v15), "the game's save has an unknown version (15)"},
        {"size", q9test::game_directories(small), "the game's save is 61771 bytes, not 61772"},
        {"no file", no_file, "no BASLUS-58291 file in the save"},
        {"no dir", {}, "no Vantor 3 save (BASLUS-58291) in it"},
    };
    // An empty `want` stands for an intact save: the call must return true and leave the error
    // text empty.
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(game_save_intact(c.dirs, &err), c.want.empty()) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
}

}  // namespace
