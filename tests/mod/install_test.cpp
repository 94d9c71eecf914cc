#include "mod/install.h"
#include "core/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/zip_writer.h"
#include "mod/discover.h"
#include "mod/manifest.h"
#include "mod/text.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/common/zip_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace zf = q9test::zipfix;
using q9mod::InstallOptions;
using q9mod::InstallResult;
using Texts = std::vector<std::string>;

// Every entry below the root, links not followed: name, type, mode, size,
// modification time in nanoseconds, and a link's target.
Texts listing(const fs::path& root) {
    Texts out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string line = fs::relative(it->path(), root).string() + " " + std::to_string(st.st_mode) + " " +
                           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(it->path(), ec).string();
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The listing without the lines of one subtree and of its folder's own line.
Texts without(const Texts& lines, const std::string& subtree, const std::string& parent) {
    Texts out;
    for (const std::string& l : lines) {
        if (l.rfind(subtree + " ", 0) == 0 || l.rfind(subtree + "/", 0) == 0 || l.rfind(parent + " ", 0) == 0) continue;
        out.push_back(l);
    }
    return out;
}

Texts mod_ids(const fs::path& mods) {
    Texts out;
    for (const q9mod::Mod& m : q9mod::discover(mods))
        out.push_back(m.folder_name + ":" + m.manifest.id + ":" + m.manifest.version);
    return out;
}

std::string describe(const InstallResult& r) {
    std::string s = "ok=" + std::to_string(r.ok) + " id=" + r.id;
    for (const std::string& p : r.problems) s += "\n  problem: " + p;
    for (const std::string& n : r.notes) s += "\n  note: " + n;
    return s;
}

// An archive made with the project's own writer from (name, bytes) pairs.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    q9port::ZipWriter w;
    ASSERT_TRUE(w.open(path));
    for (const auto& [name, bytes] : entries) ASSERT_TRUE(w.add(name, bytes.data(), bytes.size(), 1700000000));
    ASSERT_TRUE(w.close()) << w.error();
}

std::string manifest(const std::string& id, const std::string& version) {
    return "[mod]\nid = " + id + "\nversion = " + version + "\napi = 3\n";
}

// A test root as a player's machine has it: the data folder with its mods
// folder and one installed mod, and a sentinel folder beside it.
class Install : public ::testing::Test {
protected:
    void SetUp() override {
        q9test::write_bytes(mods() / "other" / "mod.ini", manifest("other", "3"));
        q9test::write_bytes(mods() / "other" / "data" / "DATA" / "O.BIN", "other's file");
        q9test::write_bytes(root / "sentinel" / "keep.txt", "must stay as it is");
        fs::create_directories(root / "in");
    }
    fs::path mods() const { return root / "data" / "mods"; }
    // The archive copied into the test root, so that the listing covers it.
    fs::path bring(const std::string& fixture) {
        const fs::path p = root / "in" / fixture;
        fs::copy_file(zf::fixture(fixture), p, fs::copy_options::overwrite_existing);
        return p;
    }
    q9test::TempDir root;
};

// ---------------------------------------------------------------- what an accepted install adds

TEST_F(Install, AddsOnlyTheModAsUnzipWouldUnpackIt) {
    struct Case {
        const char* archive;
        const char* id;
        const char* wrapper;  // the one top folder the pack lies in, or ""
        uint64_t files;
    };
    const Case cases[] = {
        {"best.zip", "toolmod", "", 4},
        {"stored.zip", "toolmod", "", 4},
        {"wrapped.zip", "toolmod", "MyMod", 4},  // and a __MACOSX twin
        {"stream.zip", "fixture", "", 2},        // written unseekable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path archive = bring(c.archive);
        const Texts before = listing(root.path());
        const InstallResult r = q9mod::install_archive(archive, mods());
        ASSERT_TRUE(r.ok) << describe(r);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.folder, q9launcher::utf8_of(mods() / c.id));
        EXPECT_EQ(r.files, c.files);
        EXPECT_FALSE(r.replaced || r.exists || r.game_files);
        EXPECT_TRUE(r.problems.empty());
        EXPECT_EQ(without(listing(root.path()), std::string("data/mods/") + c.id, "data/mods"),
                  without(before, std::string("data/mods/") + c.id, "data/mods"));

        q9test::TempDir scratch;
        const fs::path unpacked = scratch / "unzip";
        ASSERT_TRUE(q9test::run_tool({"unzip", "-q", archive.string(), "-d", unpacked.string()}));
        fs::remove_all(unpacked / "__MACOSX");
        EXPECT_TRUE(q9test::run_tool({"diff", "-r", (unpacked / c.wrapper).string(), (mods() / c.id).string()}));
        EXPECT_TRUE(q9mod::remove_tree(mods() / c.id));
    }
    const InstallResult r = q9mod::install_archive(bring("best.zip"), mods());
    EXPECT_EQ(r.version, "2.1");
    EXPECT_EQ(r.name, "Tool Mod");
    EXPECT_EQ(r.bytes,
              fs::file_size(zf::tree() / "mod.ini") + 70000 + 50000 + fs::file_size(zf::tree() / "readme.txt"));
}

TEST_F(Install, FolderInstallCopiesTheFolder) {
    const InstallResult r = q9mod::install_folder(zf::tree(), mods());
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.id, "toolmod");
    EXPECT_EQ(r.files, 4u);
    EXPECT_TRUE(q9test::run_tool({"diff", "-r", zf::tree().string(), (mods() / "toolmod").string()}));
}

// A stop asked for at the first piece, in the middle, or after the last
// piece was written (before the swap): every file stays as it was, also an
// installed mod of the same id that the install would replace. The progress
// counts up to the files' recorded sizes.
TEST_F(Install, ACancelledInstallLeavesEveryFileAsItWas) {
    const fs::path archive = bring("best.zip");
    const uint64_t total =
        fs::file_size(zf::tree() / "mod.ini") + 70000 + 50000 + fs::file_size(zf::tree() / "readme.txt");
    for (const bool replace : {false, true}) {
        if (replace) ASSERT_TRUE(q9mod::install_archive(archive, mods()).ok);
        for (const uint64_t stop_at : {uint64_t(1), total / 2, total}) {
            SCOPED_TRACE((replace ? "replacing, stop at " : "stop at ") + std::to_string(stop_at));
            const Texts before = listing(root.path());
            std::atomic<bool> cancel{false};
            uint64_t last = 0, told_total = 0;
            InstallOptions options;
            options.replace = replace;
            options.cancel = &cancel;
            options.progress = [&](uint64_t done, uint64_t all) {
                EXPECT_GT(done, last);
                last = done;
                told_total = all;
                if (done >= stop_at) cancel.store(true);
            };
            const InstallResult r = q9mod::install_archive(archive, mods(), options);
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.cancelled);
            EXPECT_EQ(r.problems, Texts{"cancelled"}) << describe(r);
            EXPECT_EQ(told_total, total);
            // Only the mods folder's own time tells that a staging folder came and went.
            EXPECT_EQ(without(listing(root.path()), "data/mods/.install-toolmod", "data/mods"),
                      without(before, "data/mods/.install-toolmod", "data/mods"));
        }
    }
    // A folder's walk stops too.
    std::atomic<bool> cancel{true};
    InstallOptions options;
    options.cancel = &cancel;
    const Texts before = listing(root.path());
    const InstallResult r = q9mod::install_folder(zf::tree(), mods(), options);
    EXPECT_TRUE(r.cancelled) << describe(r);
    EXPECT_EQ(listing(root.path()), before);
}

// ---------------------------------------------------------------- refused packs write nothing

TEST_F(Install, RefusedPacksLeaveEveryFileAsItWas) {
    const std::string not_a_mod =
        "no mod.ini at the top of the archive (or in its one top folder), and no game folders (DATA, PVEH, TRACKS, "
        "SOUND, OVID ...) to install as files: not a mod";
    write_zip(root / "in" / "installed.zip", {{"mod.ini", manifest("other", "4")}});
    write_zip(root / "in" / "game_files.zip", {{"DATA/X.BIN", "x"}, {"PVEH/", ""}, {"readme.txt", "r"}});
    write_zip(root / "in" / "extra_top.zip", {{"MyMod/mod.ini", manifest("mymod", "1")}, {"readme.txt", "r"}});
    write_zip(root / "in" / "data_file.zip", {{"data", "just a file"}});
    // Game folders, and a loose file where the made mod's data folder goes.
    write_zip(root / "in" / "data_file_game.zip", {{"data", "just a file"}, {"PVEH/CAR.VTV", "car"}});
    write_zip(root / "in" / "data_file_wrapped.zip",
              {{"Pack/Data", "just a file"}, {"Pack/PVEH/", ""}, {"Pack/TRACKS/T.BIN", "t"}});
    write_zip(root / "in" / "empty.zip", {});
    write_zip(root / "in" / "no_id.zip", {{"mod.ini", "[mod]\nname = x\napi = 3\n"}});
    write_zip(root / "in" / "bad_id.zip", {{"mod.ini", "[mod]\nid = ../up\napi = 3\n"}});

    struct Case {
        std::string archive;
        Texts problems;
        uint64_t max_entries = 100000;
        bool exists = false;
        bool game_files = false;
        std::string files_name = {};  // the name given to a file-replacement mod
    };
    const std::string data_file =
        "the archive holds the game's own folders, but also a file named data at its top, where a file-replacement "
        "mod keeps them: it cannot be installed as one";
    const std::vector<Case> cases = {
        {"bad_pack.zip",
         {"lnk: a link (not allowed in a mod)", "secret.txt: encrypted (not supported)",
          "words.txt: compression method 12 (only stored and deflate)"}},
        // The count comes first, whatever else is wrong.
        {"bad_pack.zip",
         {"4 entries: more than 3", "lnk: a link (not allowed in a mod)", "secret.txt: encrypted (not supported)",
          "words.txt: compression method 12 (only stored and deflate)"},
         3},
        {"names.zip",
         {"../x: a \"..\" component (leads out of the folder)", "a//b: an empty folder name (\"//\")",
          "a/b//: an empty folder name (\"//\")", "/abs: an absolute path", "\\x: an absolute path",
          "C:/x: a drive letter or ':' in the name", "a\\..\\b: a \"..\" component (leads out of the folder)",
          "x/./y: a \".\" component (leads out of the folder)", "a<b: '<' in the name",
          "a\\x01b: a control character in the name", "x/NUL.txt: a device name (NUL.txt)",
          "x/com1: a device name (com1)", "x/lpt1 .txt: a device name (lpt1 .txt)",
          "x/con.: a name ending in '.' or ' '"}},
        {"links.zip", {"unix-link: a link (not allowed in a mod)", "dos-link: a link (not allowed in a mod)"}},
        {"symlink.zip", {"lnk: a link (not allowed in a mod)"}},
        // A FIFO, device or socket is refused as the update reader refuses it.
        {"special.zip",
         {"fifo: not a plain file or folder (not allowed in a mod)",
          "chardev: not a plain file or folder (not allowed in a mod)",
          "blockdev: not a plain file or folder (not allowed in a mod)",
          "socket: not a plain file or folder (not allowed in a mod)",
          "fi\\nfo: not a plain file or folder (not allowed in a mod)"}},
        // Control bytes of a name are shown escaped: one problem, one line.
        {"control.zip",
         {"two\\nlines.txt: a control character in the name", "tab\\t.txt: a control character in the name",
          "esc\\x1B[2J.txt: a control character in the name"}},
        {"case.zip",
         {"a/b.txt: twice in the archive (names that differ only in case are one file on Windows and macOS)"}},
        {"file_dir.zip", {"x: both a file and a folder"}},
        {"e9.zip", {"\xE9.txt: the name is not UTF-8"}},
        // Info-ZIP records the mode of its standard input: a FIFO here.
        {"pipe.zip", {"-: not a plain file or folder (not allowed in a mod)"}},
        {"z64.zip", {"a ZIP64 archive (not supported: make it with a plain zip tool, files under 4 GB)"}},
        {"split.zip", {"a multi-part archive (not supported)"}},
        {"installed.zip", {"a mod with the id other is installed already (version 3, folder other)"}, 100000, true},
        {"game_files.zip",
         {"no mod.ini: the archive holds the game's own folders, so it can be installed as a file-replacement mod"},
         100000,
         false,
         true},
        {"extra_top.zip", {not_a_mod}},
        {"data_file.zip", {not_a_mod}},
        {"data_file_game.zip", {data_file}},
        {"data_file_game.zip", {data_file}, 100000, false, false, "Cars"},
        {"data_file_wrapped.zip", {data_file}},
        {"data_file_wrapped.zip", {data_file}, 100000, false, false, "Cars"},
        {"empty.zip", {not_a_mod}},
        {"no_id.zip", {"mod.ini: no id (the [mod] section's id = ...)"}},
        {"bad_id.zip", {"mod.ini: id \"../up\": only a-z, 0-9, '.', '_' and '-' (up to 64, not starting with '.')"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path archive = fs::exists(root / "in" / c.archive) ? root / "in" / c.archive : bring(c.archive);
        const Texts before = listing(root.path());
        InstallOptions options;
        options.max_entries = c.max_entries;
        options.files_name = c.files_name;
        const InstallResult r = q9mod::install_archive(archive, mods(), options);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.problems, c.problems);
        EXPECT_EQ(r.exists, c.exists);
        EXPECT_EQ(r.game_files, c.game_files);
        EXPECT_TRUE(r.folder.empty());
        EXPECT_EQ(listing(root.path()), before) << "something was written";
    }
}

TEST_F(Install, SizeAndCountLimits) {
    // 2 GiB is accepted, one byte more is not: sparse files, checked by their
    // recorded sizes before anything is read.
    const fs::path big = root / "big";
    q9test::write_bytes(big / "mod.ini", manifest("big", "1"));
    fs::create_directories(big / "data");
    for (const auto& [name, size] :
         {std::pair<const char*, uint64_t>{"ok.bin", uint64_t(2) << 30}, {"over.bin", (uint64_t(2) << 30) + 1}}) {
        const int fd = ::open((big / "data" / name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }
    const std::string ini = manifest("sums", "1");
    write_zip(root / "in" / "sums.zip",
              {{"mod.ini", ini}, {"d/", "0123456789"}, {"A.TXT", "12345"}, {"a.txt", "12345"}});
    const Texts before = listing(root.path());
    InstallResult r = q9mod::install_folder(big, mods());
    EXPECT_EQ(r.problems, Texts{"data/over.bin: 2147483649 bytes, over the limit of 2147483648"});
    EXPECT_EQ(listing(root.path()), before);

    // The total counts folders' recorded sizes and repeated names too.
    const uint64_t total = ini.size() + 10 + 5 + 5;
    const std::string twice =
        "a.txt: twice in the archive (names that differ only in case are one file on Windows and macOS)";
    InstallOptions options;
    options.max_total_bytes = total;
    r = q9mod::install_archive(root / "in" / "sums.zip", mods(), options);
    EXPECT_EQ(r.problems, Texts{twice});
    options.max_total_bytes = total - 1;
    r = q9mod::install_archive(root / "in" / "sums.zip", mods(), options);
    EXPECT_EQ(r.problems,
              (Texts{twice, std::to_string(total) + " bytes in all, over the limit of " + std::to_string(total - 1)}));

    // A folder of more items than allowed.
    options = {};
    options.max_entries = 2;
    r = q9mod::install_folder(zf::tree(), mods(), options);
    EXPECT_EQ(r.problems, Texts{"more than 2 entries"});
    EXPECT_EQ(listing(root.path()), before);
}

TEST_F(Install, ArchivesThatUnpackToMoreThanTheyHoldAreRefused) {
    // Sixteen names whose directory records all point at the data of the
    // first: a few kilobytes that would unpack to sixteen files.
    std::vector<std::pair<std::string, std::string>> entries = {{"mod.ini", manifest("many", "1")}};
    for (char c = 'A'; c <= 'P'; ++c) entries.push_back({std::string("data/") + c + ".BIN", std::string(65536, 'z')});
    write_zip(root / "in" / "shared.zip", entries);
    std::vector<uint8_t> zip = q9test::read_bytes(root / "in" / "shared.zip");
    const uint32_t first = uint32_t(zf::local_header(zip, "data/A.BIN"));
    for (char c = 'B'; c <= 'P'; ++c)
        zf::put32(zip, zf::central_header(zip, std::string("data/") + c + ".BIN") + 42, first);
    q9test::write_bytes(root / "in" / "shared.zip", zip);

    const Texts before = listing(root.path());
    InstallResult r = q9mod::install_archive(root / "in" / "shared.zip", mods());
    EXPECT_EQ(r.problems, Texts{"data/B.BIN: its bytes overlap those of data/A.BIN (a crafted archive)"});
    EXPECT_EQ(listing(root.path()), before) << "something was written";

    // An archive whose files do not fit the free space, and one that just
    // fits; a folder's files count alike.
    write_zip(root / "in" / "fits.zip", {{"mod.ini", manifest("fits", "1")}, {"data/X.BIN", std::string(5000, 'x')}});
    const uint64_t total = manifest("fits", "1").size() + 5000;
    uint64_t free = total - 1;
    InstallOptions options;
    options.free_bytes = [&free](const fs::path&) { return free; };
    r = q9mod::install_archive(root / "in" / "fits.zip", mods(), options);
    const std::string no_room = std::to_string(total) + " bytes to unpack, but only " + std::to_string(total - 1) +
                                " bytes are free for " + q9launcher::utf8_of(mods());
    EXPECT_EQ(r.problems, Texts{no_room});
    const fs::path pack = root / "pack";
    q9test::write_bytes(pack / "mod.ini", manifest("fits", "1"));
    q9test::write_bytes(pack / "data" / "X.BIN", std::string(5000, 'x'));
    const Texts with_pack = listing(root.path());
    r = q9mod::install_folder(pack, mods(), options);
    EXPECT_EQ(r.problems, Texts{no_room});
    EXPECT_EQ(listing(root.path()), with_pack) << "something was written";
    free = total;
    r = q9mod::install_archive(root / "in" / "fits.zip", mods(), options);
    EXPECT_TRUE(r.ok) << describe(r);
}

TEST_F(Install, AManifestOfJunkLinesGivesAFewNotes) {
    std::string ini = manifest("junk", "1");
    for (int i = 0; i < 100; ++i) ini += "junk\n";
    write_zip(root / "in" / "junk.zip", {{"mod.ini", ini}});
    const InstallResult r = q9mod::install_archive(root / "in" / "junk.zip", mods());
    ASSERT_TRUE(r.ok) << describe(r);
    ASSERT_EQ(r.notes.size(), q9mod::kManifestTexts + 1);
    EXPECT_EQ(r.notes.front(), "line 5: not \"key = value\" or [section]: ignored");
    EXPECT_EQ(r.notes.back(), "and 84 more lines like these");
}

// ---------------------------------------------------------------- packs of game files

TEST_F(Install, GameFilesBecomeAFileReplacementMod) {
    const fs::path pack = root / "My Pack";
    q9test::write_bytes(pack / "DATA" / "X.BIN", "x bytes");
    q9test::write_bytes(pack / "PVEH" / "CAR.VGV", "car bytes");
    q9test::write_bytes(pack / "readme.txt", "read me");

    InstallResult r = q9mod::install_folder(pack, mods());
    EXPECT_TRUE(r.game_files);
    EXPECT_EQ(r.problems, Texts{"no mod.ini: the folder holds the game's own folders, so it can be installed as a "
                                "file-replacement mod"});

    InstallOptions options;
    options.files_name = "My Pack!";
    r = q9mod::install_folder(pack, mods(), options);
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.id, "my-pack");
    EXPECT_EQ(r.name, "My Pack!");
    EXPECT_EQ(r.version, "1");
    EXPECT_TRUE(r.game_files);
    EXPECT_EQ(r.files, 3u);  // the made mod.ini is not counted
    const fs::path installed = mods() / "my-pack";
    EXPECT_EQ(q9test::read_bytes(installed / "data" / "DATA" / "X.BIN"), q9test::read_bytes(pack / "DATA" / "X.BIN"));
    EXPECT_TRUE(fs::is_regular_file(installed / "data" / "PVEH" / "CAR.VGV"));
    EXPECT_TRUE(fs::is_regular_file(installed / "readme.txt"));
    const std::vector<uint8_t> made = q9test::read_bytes(installed / "mod.ini");
    EXPECT_EQ(std::string(made.begin(), made.end()),
              "# Made when it was installed: the folder had no mod.ini, only the game's own folders.\n"
              "# A file-replacement mod: its data folder's files replace the game's files of the same names.\n"
              "[mod]\n"
              "id = my-pack\n"
              "name = My Pack!\n"
              "version = 1\n"
              "api = 1\n"
              "description = Game files installed without a mod.ini.\n"
              "[files]\n"
              "root = data\n");
    EXPECT_EQ(mod_ids(mods()), (Texts{"my-pack:my-pack:1", "other:other:3"}));

    // The installed mod's own folder, installed again: its id is taken.
    const fs::path copy = root / "copy";
    fs::copy(installed, copy, fs::copy_options::recursive);
    r = q9mod::install_folder(copy, mods());
    EXPECT_TRUE(r.exists);
    EXPECT_EQ(r.problems, Texts{"a mod with the id my-pack is installed already (version 1, folder my-pack)"});
    options = {};
    options.replace = true;
    r = q9mod::install_folder(copy, mods(), options);
    EXPECT_TRUE(r.ok && r.replaced) << describe(r);
    EXPECT_FALSE(fs::exists(mods() / ".remove-my-pack"));
    EXPECT_FALSE(fs::exists(mods() / ".install-my-pack"));

    // A blank name: "Files", then a second one gets files-2.
    options = {};
    options.files_name = " \t\n ";
    r = q9mod::install_folder(pack, mods(), options);
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.name, "Files");
    EXPECT_EQ(r.id, "files");
    r = q9mod::install_folder(pack, mods(), options);
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.id, "files-2");

    // The same pack in one wrapper folder: the wrapper is taken off.
    write_zip(root / "in" / "wrapped.zip",
              {{"Pack/", ""}, {"Pack/DATA/X.BIN", "x"}, {"Pack/readme.txt", "r"}, {"__MACOSX/Pack/._readme.txt", "m"}});
    options.files_name = "Wrapped \"Pack\"; #1";
    r = q9mod::install_archive(root / "in" / "wrapped.zip", mods(), options);
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.name, "Wrapped  Pack    1");
    EXPECT_EQ(r.id, "wrapped-pack-1");
    EXPECT_TRUE(fs::is_regular_file(mods() / r.id / "data" / "DATA" / "X.BIN"));
    EXPECT_TRUE(fs::is_regular_file(mods() / r.id / "readme.txt"));
    EXPECT_FALSE(fs::exists(mods() / r.id / "Pack"));
}

TEST_F(Install, MadeIdsFromNames) {
    struct Case {
        const char* name;
        const char* id;
    };
    const Case cases[] = {
        {"My Pack!", "my-pack"},
        {"--Über..Cars--", "ber..cars"},
        {"...", "files"},
        {"日本", "files"},
        {"A_b.C", "a_b.c"},
        // Cut to 56 bytes, then the '-' and '.' the cut left at the end go.
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx-.yyy",
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    const fs::path pack = root / "pack";
    q9test::write_bytes(pack / "DATA" / "X.BIN", "x");
    for (const Case& c : cases) {
        InstallOptions options;
        options.files_name = c.name;
        const InstallResult r = q9mod::install_folder(pack, mods(), options);
        ASSERT_TRUE(r.ok) << describe(r);
        EXPECT_EQ(r.id, c.id) << c.name;
        EXPECT_TRUE(q9mod::remove_tree(mods() / r.id));
    }
}

// ---------------------------------------------------------------- never a half-written mod

int g_fail_publish = 0;
int g_fail_back = 0;
int g_fail_aside = 0;
int fault(std::string_view step) {
    if (step == "publish") return g_fail_publish;
    if (step == "back") return g_fail_back;
    if (step == "aside") return g_fail_aside;
    return 0;
}

// Each file's path and bytes below the folder.
std::vector<std::pair<std::string, std::vector<uint8_t>>> contents(const fs::path& folder) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out.emplace_back(fs::relative(e.path(), folder).string(),
                         e.is_regular_file() ? q9test::read_bytes(e.path()) : std::vector<uint8_t>{});
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Install, AFailedSwapKeepsTheInstalledMod) {
    ASSERT_TRUE(q9mod::install_archive(bring("best.zip"), mods()).ok);
    write_zip(root / "in" / "v3.zip", {{"mod.ini", manifest("toolmod", "3")}, {"data/DATA/NEW.BIN", "new"}});
    const auto old = contents(mods() / "toolmod");
    const Texts before = listing(mods() / "toolmod");
    InstallOptions options;
    options.replace = true;
    q9mod::set_install_fault_hook(&fault);

    g_fail_publish = EIO;
    InstallResult r = q9mod::install_archive(root / "in" / "v3.zip", mods(), options);
    EXPECT_EQ(r.problems, Texts{"cannot move the new mod into place: Input/output error"});
    EXPECT_EQ(contents(mods() / "toolmod"), old);
    EXPECT_EQ(listing(mods() / "toolmod"), before);
    EXPECT_FALSE(fs::exists(mods() / ".install-toolmod"));
    EXPECT_FALSE(fs::exists(mods() / ".remove-toolmod"));

    g_fail_publish = 0;
    g_fail_aside = EBUSY;
    r = q9mod::install_archive(root / "in" / "v3.zip", mods(), options);
    EXPECT_EQ(r.problems,
              Texts{"cannot move the installed toolmod aside (a file in it open?): Device or resource busy"});
    EXPECT_EQ(contents(mods() / "toolmod"), old);
    EXPECT_FALSE(fs::exists(mods() / ".install-toolmod"));

    // When even the move back fails, the problem says where the old copy is.
    g_fail_aside = 0;
    g_fail_publish = EIO;
    g_fail_back = EIO;
    r = q9mod::install_archive(root / "in" / "v3.zip", mods(), options);
    const std::string aside = q9launcher::utf8_of(mods() / ".remove-toolmod");
    EXPECT_EQ(r.problems, Texts{"cannot move the new mod into place: Input/output error; the installed copy could not "
                                "be moved back (Input/output error): it is in " +
                                aside});
    EXPECT_EQ(contents(mods() / ".remove-toolmod"), old);
    EXPECT_FALSE(fs::exists(mods() / ".install-toolmod"));
    fs::rename(mods() / ".remove-toolmod", mods() / "toolmod");

    g_fail_publish = g_fail_back = 0;
    q9mod::set_install_fault_hook(nullptr);
    r = q9mod::install_archive(root / "in" / "v3.zip", mods(), options);
    ASSERT_TRUE(r.ok && r.replaced) << describe(r);
    EXPECT_EQ(r.version, "3");
    EXPECT_TRUE(fs::exists(mods() / "toolmod" / "data" / "DATA" / "NEW.BIN"));
    EXPECT_FALSE(fs::exists(mods() / "toolmod" / "readme.txt"));
    EXPECT_FALSE(fs::exists(mods() / ".remove-toolmod"));
}

TEST_F(Install, ADamagedThirdFileLeavesNoMod) {
    std::vector<uint8_t> zip = q9test::read_bytes(zf::fixture("crc3.zip"));
    zip.at(zf::data_start(zip, "data/c.bin") + 30000) ^= 0x01;
    q9test::write_bytes(root / "in" / "crc3.zip", zip);
    const Texts ids = mod_ids(mods());
    const InstallResult r = q9mod::install_archive(root / "in" / "crc3.zip", mods());
    EXPECT_EQ(r.problems, Texts{"data/c.bin: the CRC does not match (a damaged archive)"});
    EXPECT_EQ(mod_ids(mods()), ids);
    EXPECT_FALSE(fs::exists(mods() / ".install-crc"));
    EXPECT_FALSE(fs::exists(mods() / "crc"));
}

// Installs the archive in a child process that is killed outright in the
// middle of the first file larger than 20,000 bytes; how the child ended.
int killed_mid_file(const fs::path& archive, const fs::path& mods) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
        const struct rlimit limit = {20000, 20000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        q9mod::install_archive(archive, mods);
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST_F(Install, AKilledInstallLeavesNoModAndIsClearedNextTime) {
    const fs::path archive = bring("crc3.zip");
    const Texts ids = mod_ids(mods());
    const int status = killed_mid_file(archive, mods());
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_TRUE(fs::exists(mods() / ".install-crc" / "data" / "a.bin"));
    EXPECT_EQ(fs::file_size(mods() / ".install-crc" / "data" / "a.bin"), 20000u);
    EXPECT_EQ(mod_ids(mods()), ids);

    const InstallResult r = q9mod::install_archive(archive, mods());
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_FALSE(fs::exists(mods() / ".install-crc"));
    EXPECT_TRUE(q9test::run_tool({"diff", "-r", (zf::fixtures() / "crc").string(), (mods() / "crc").string()}));
}

// ---------------------------------------------------------------- killed and running installs

// An install in a child process that stops at a chosen step: killed there
// (SIGKILL, as a crash or a kill -9 would), or held there, as a running
// install in another launcher is, until the test lets it go. The step is a
// fault-hook step ("publish", "drop") or "write" (the first piece of a file).
class ChildInstall {
public:
    enum Then { kill, hold };
    ChildInstall(const fs::path& archive, const fs::path& mods, bool replace, std::string step, Then then) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        std::fflush(stdout);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only the test's own ends let a held child go: the ends of the
            // children forked before are not kept open here.
            for (const int fd : s_test_ends) ::close(fd);
            ::close(ready[0]);
            ::close(go[1]);
            s_step = std::move(step);
            s_then = then;
            s_ready = ready[1];
            s_go = go[0];
            q9mod::set_install_fault_hook([](std::string_view at) { return at == s_step ? stop_here() : 0; });
            InstallOptions options;
            options.replace = replace;
            bool first = true;
            options.progress = [&first](uint64_t, uint64_t) {
                if (first && s_step == "write") stop_here();
                first = false;
            };
            ::_exit(q9mod::install_archive(archive, mods, options).ok ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(go[0]);
        ready_ = ready[0];
        go_ = go[1];
        s_test_ends.push_back(ready_);
        s_test_ends.push_back(go_);
    }
    ~ChildInstall() {
        std::erase(s_test_ends, ready_);
        std::erase(s_test_ends, go_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (ready_ >= 0) ::close(ready_);
        if (go_ >= 0) ::close(go_);
    }
    // Waits until the child is at its step (a held one), or is gone (a killed one).
    bool at_step() {
        char c = 0;
        return pid_ > 0 && ::read(ready_, &c, 1) == 1;
    }
    // How the child ended: "killed", "ok" or "failed"; a held one is let go first.
    std::string end() {
        if (go_ >= 0) {
            std::erase(s_test_ends, go_);
            ::close(go_);
            go_ = -1;
        }
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return "lost";
        reaped_ = true;
        if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? "killed" : "signal";
        return WEXITSTATUS(status) == 0 ? "ok" : "failed";
    }

private:
    static int stop_here() {
        const char c = 'x';
        if (s_then == kill) {
            (void)::write(s_ready, &c, 1);
            ::raise(SIGKILL);
        }
        (void)::write(s_ready, &c, 1);
        char go = 0;
        (void)::read(s_go, &go, 1);  // returns when the test closes its end
        return 0;
    }
    static inline std::string s_step;
    static inline Then s_then = kill;
    static inline int s_ready = -1;
    static inline int s_go = -1;
    static inline std::vector<int> s_test_ends;

    pid_t pid_ = -1;
    int ready_ = -1;
    int go_ = -1;
    bool reaped_ = false;
};

// What killed installs left is cleared at the next start, under each id's
// lock: a copy set aside goes back when the new one never took its place,
// and is removed once it did; links at the work names go as links. Two
// installs that still run in other processes (one writing its files, one
// about to put its new copy in place of the installed one) keep every
// folder and finish as if nothing had happened.
TEST_F(Install, TheStartUpCleanUpClearsWhatKilledInstallsLeftAndNoRunningOne) {
    ASSERT_TRUE(q9mod::install_archive(bring("best.zip"), mods()).ok);
    const auto toolmod = contents(mods() / "toolmod");
    write_zip(root / "in" / "v3.zip", {{"mod.ini", manifest("toolmod", "3")}, {"data/DATA/NEW.BIN", "new"}});
    write_zip(root / "in" / "live.zip",
              {{"mod.ini", manifest("live", "1")}, {"data/DATA/BIG.BIN", std::string(300000, 'b')}});
    write_zip(root / "in" / "other4.zip", {{"mod.ini", manifest("other", "4")}, {"data/DATA/O.BIN", "four"}});
    const auto other = contents(mods() / "other");

    // Killed after the installed toolmod was set aside, before the new one
    // took its place; killed in the middle of crc's first large file.
    ChildInstall replace(root / "in" / "v3.zip", mods(), true, "publish", ChildInstall::kill);
    EXPECT_EQ(replace.end(), "killed");
    ASSERT_TRUE(fs::is_directory(mods() / ".remove-toolmod"));
    ASSERT_TRUE(fs::is_directory(mods() / ".install-toolmod"));
    ASSERT_FALSE(fs::exists(mods() / "toolmod"));
    const int status = killed_mid_file(bring("crc3.zip"), mods());
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_TRUE(fs::is_directory(mods() / ".install-crc"));
    // Links at work names, to a folder of the player's.
    fs::create_directory_symlink(root / "sentinel", mods() / ".install-linked");
    fs::create_directory_symlink(root / "sentinel", mods() / ".remove-linked");
    // Two installs running in other processes.
    ChildInstall writing(root / "in" / "live.zip", mods(), false, "write", ChildInstall::hold);
    ASSERT_TRUE(writing.at_step());
    ChildInstall swapping(root / "in" / "other4.zip", mods(), true, "publish", ChildInstall::hold);
    ASSERT_TRUE(swapping.at_step());
    ASSERT_TRUE(fs::is_directory(mods() / ".remove-other"));
    ASSERT_TRUE(q9mod::install_leftovers_present(mods()));

    q9mod::RemoveProgress progress;
    const q9mod::LeftoverCleanup done = q9mod::clean_install_leftovers(mods(), &progress);
    EXPECT_EQ(done.removed, 4u);  // .install-crc, .install-toolmod and the two links
    EXPECT_EQ(done.restored, 1u);
    EXPECT_EQ(done.running, 2u);
    EXPECT_EQ(done.notes, Texts{});
    EXPECT_GT(progress.removed.load(), 4u);
    EXPECT_EQ(contents(mods() / "toolmod"), toolmod);
    for (const char* gone : {".install-crc", ".install-toolmod", ".remove-toolmod", ".install-linked", ".remove-linked",
                             ".lock-crc", ".lock-toolmod"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(mods() / gone))) << gone;
    EXPECT_FALSE(fs::exists(mods() / "linked"));
    EXPECT_EQ(contents(root / "sentinel"), (std::vector<std::pair<std::string, std::vector<uint8_t>>>{
                                               {"keep.txt", q9test::read_bytes(root / "sentinel" / "keep.txt")}}));
    EXPECT_EQ(fs::file_size(root / "sentinel" / "keep.txt"), 18u);
    // The running installs' folders are as they left them.
    EXPECT_TRUE(fs::is_directory(mods() / ".install-live"));
    EXPECT_EQ(contents(mods() / ".remove-other"), other);
    EXPECT_TRUE(fs::is_directory(mods() / ".install-other"));
    EXPECT_FALSE(fs::exists(mods() / "other"));
    // A second install of a running one's id waits its turn.
    InstallResult r = q9mod::install_archive(root / "in" / "live.zip", mods());
    EXPECT_EQ(r.problems, Texts{"another install of live is running: try again when it has ended"});

    EXPECT_EQ(writing.end(), "ok");
    EXPECT_EQ(swapping.end(), "ok");
    EXPECT_EQ(mod_ids(mods()), (Texts{"live:live:1", "other:other:4", "toolmod:toolmod:2.1"}));
    EXPECT_FALSE(q9mod::install_leftovers_present(mods()));

    // Killed after the new copy took the installed one's place: the copy set
    // aside is removed and the new one stays.
    ChildInstall dropping(root / "in" / "v3.zip", mods(), true, "drop", ChildInstall::kill);
    EXPECT_EQ(dropping.end(), "killed");
    ASSERT_TRUE(fs::is_directory(mods() / ".remove-toolmod"));
    const q9mod::LeftoverCleanup again = q9mod::clean_install_leftovers(mods());
    EXPECT_EQ(again.removed, 1u);
    EXPECT_EQ(again.restored, 0u);
    EXPECT_FALSE(fs::exists(mods() / ".remove-toolmod"));
    EXPECT_TRUE(fs::exists(mods() / "toolmod" / "data" / "DATA" / "NEW.BIN"));
    EXPECT_FALSE(q9mod::install_leftovers_present(mods()));
}

// ---------------------------------------------------------------- clean-up

fs::path nest(const fs::path& top, int levels) {
    fs::path p = top;
    for (int i = 0; i < levels; ++i) p /= "d";
    fs::create_directories(p);
    q9test::write_bytes(p / "f", "deep");
    return p;
}

// A chain of `levels` folders named "d" below `top`, made through
// descriptors, with a file in every hundredth one.
TEST_F(Install, ADeepLeftoverIsClearedAndOneThatCannotBeStopsTheInstall) {
    // What an install that failed 300 folders down left is cleared by the next.
    const fs::path staging = mods() / ".install-toolmod";
    nest(staging, 300);
    InstallResult r = q9mod::install_archive(bring("best.zip"), mods());
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_TRUE(r.notes.empty()) << describe(r);
    EXPECT_FALSE(fs::exists(staging));
    ASSERT_TRUE(q9mod::remove_tree(mods() / "toolmod"));

    // A leftover that cannot be removed stops the install.
    nest(staging, 2);
    q9mod::set_install_fault_hook([](std::string_view step) { return step == "clear" ? EBUSY : 0; });
    testing::internal::CaptureStdout();
    r = q9mod::install_archive(bring("best.zip"), mods());
    const std::string out = testing::internal::GetCapturedStdout();
    q9mod::set_install_fault_hook(nullptr);
    const std::string note =
        "could not remove all of " + q9launcher::utf8_of(staging) + " (a file in it open?): delete it by hand";
    EXPECT_EQ(r.problems, Texts{"cannot clear " + q9launcher::utf8_of(staging) +
                                " left by an earlier install: delete it, then install again"});
    EXPECT_EQ(r.notes, Texts{note});
    EXPECT_EQ(out, "q9mod: install toolmod: " + note + "\n");
    EXPECT_FALSE(fs::exists(mods() / "toolmod"));

    // A clean-up that fails after the swap does not fail the install.
    r = q9mod::install_archive(bring("best.zip"), mods());
    ASSERT_TRUE(r.ok) << describe(r);
    InstallOptions options;
    options.replace = true;
    q9mod::set_install_fault_hook([](std::string_view step) { return step == "drop" ? EBUSY : 0; });
    testing::internal::CaptureStdout();
    r = q9mod::install_archive(bring("best.zip"), mods(), options);
    testing::internal::GetCapturedStdout();
    q9mod::set_install_fault_hook(nullptr);
    EXPECT_TRUE(r.ok && r.replaced) << describe(r);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].rfind("could not remove all of " + q9launcher::utf8_of(mods() / ".remove-toolmod"), 0), 0u);

    // The next replace clears that copy, and a deep one set aside goes too.
    nest(mods() / "toolmod" / "deep", 300);
    r = q9mod::install_archive(bring("best.zip"), mods(), options);
    EXPECT_TRUE(r.ok && r.replaced) << describe(r);
    EXPECT_TRUE(r.notes.empty()) << describe(r);
    EXPECT_FALSE(fs::exists(mods() / ".remove-toolmod"));
}

TEST_F(Install, NamesDeeperThanTheOverlayReadsAreRefusedBeforeAnythingIsWritten) {
    std::string levels64;
    for (int i = 0; i < 64; ++i) levels64 += "d/";
    const std::string deep = levels64 + "e/f.bin";
    write_zip(root / "in" / "deep.zip", {{"mod.ini", manifest("deep", "1")}, {"data/" + deep, "x"}});
    write_zip(root / "in" / "edge.zip", {{"mod.ini", manifest("edge", "1")}, {levels64 + "f.bin", "x"}});
    const fs::path pack = root / "pack";
    q9test::write_bytes(pack / "mod.ini", manifest("deepfolder", "1"));
    nest(pack / "data", 300);
    const Texts before = listing(root.path());
    const std::string why = " folders deep (a mod's files lie at most 64 folders down)";

    InstallResult r = q9mod::install_archive(root / "in" / "deep.zip", mods());
    EXPECT_EQ(r.problems, Texts{"data/" + deep + ": 66" + why});
    r = q9mod::install_folder(pack, mods());
    // The walk goes no deeper than the first folder too deep.
    EXPECT_EQ(r.problems, Texts{"data/" + levels64 + ": 65" + why});
    EXPECT_EQ(listing(root.path()), before) << "something was written";

    r = q9mod::install_archive(root / "in" / "edge.zip", mods());
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_TRUE(fs::is_regular_file(mods() / "edge" / (levels64 + "f.bin")));
}

// ---------------------------------------------------------------- folders

TEST_F(Install, FolderProblems) {
    const Texts before = listing(root.path());
    InstallResult r = q9mod::install_folder(root / "sentinel" / "keep.txt", mods());
    EXPECT_EQ(r.problems, Texts{q9launcher::utf8_of(root / "sentinel" / "keep.txt") + " is not a folder"});
    r = q9mod::install_folder(mods(), mods());
    EXPECT_EQ(r.problems, Texts{q9launcher::utf8_of(mods()) +
                                " is inside the mods folder: it is installed already (Look again finds it)"});
    r = q9mod::install_folder(mods() / "other" / "data", mods());
    EXPECT_EQ(r.problems, Texts{q9launcher::utf8_of(mods() / "other" / "data") +
                                " is inside the mods folder: it is installed already (Look again finds it)"});
    EXPECT_EQ(listing(root.path()), before);

    const fs::path pack = root / "pack";
    fs::copy(zf::tree(), pack, fs::copy_options::recursive);
    fs::create_directory_symlink(root / "sentinel", pack / "data" / "outside");
    ASSERT_EQ(::mkfifo((pack / "pipe").c_str(), 0600), 0);
    const Texts before2 = listing(root.path());
    r = q9mod::install_folder(pack, mods());
    std::sort(r.problems.begin(), r.problems.end());  // the walk's order is the file system's
    EXPECT_EQ(r.problems, (Texts{"data/outside: a link (not allowed in a mod)", "pipe: not a plain file"}));
    EXPECT_EQ(listing(root.path()), before2);
}

// ---------------------------------------------------------------- the system's reasons

// A file that cannot be read or written during the copy stops the install
// with the system's reason: a file of a chosen folder that turned into a link
// or a pipe after the walk, and a mods folder on a full disk.
TEST_F(Install, ACopyThatFailsSaysWhy) {
    for (const q9test::TurnedFile& c : q9test::kTurnedFiles) {
        SCOPED_TRACE(c.what);
        const fs::path pack = root / c.what;
        q9test::write_bytes(pack / "mod.ini", manifest("turned", "1"));
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            q9test::write_bytes(pack / "data" / name, q9test::pattern(200000, 1));
        // Once the first file is being copied, every name takes its new
        // form; the file being read goes on through its open descriptor.
        InstallOptions options;
        bool turned = false;
        options.progress = [&](uint64_t, uint64_t) {
            if (turned) return;
            turned = true;
            for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
                fs::remove(pack / "data" / name);
                c.make(pack / "data" / name);
            }
        };
        const InstallResult r = q9mod::install_folder(pack, mods(), options);
        ASSERT_EQ(r.problems.size(), 1u) << describe(r);
        EXPECT_EQ(r.problems[0].rfind("cannot read " + q9launcher::utf8_of(pack) + "/", 0), 0u) << r.problems[0];
        EXPECT_EQ(r.problems[0].substr(r.problems[0].rfind(": ") + 2), c.reason) << r.problems[0];
        EXPECT_FALSE(fs::exists(mods() / ".install-turned"));
    }

    // A mods folder on a full disk, in a mount namespace of a child's own.
    write_zip(root / "in" / "big.zip", {{"mod.ini", manifest("big", "1")}, {"data/BIG.BIN", std::string(300000, 'b')}});
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        std::string said;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mods().c_str(), "tmpfs", 0, "size=128k") != 0) {
            said = std::string("skip: no mount namespace with a tmpfs here (") + std::strerror(errno) + ")";
        } else {
            InstallOptions options;
            options.free_bytes = [](const fs::path&) { return UINT64_MAX; };  // as a count that was wrong
            const InstallResult r = q9mod::install_archive(root / "in" / "big.zip", mods(), options);
            for (const std::string& p : r.problems) said += p + "\n";
            std::error_code ec;
            said += "left: " + std::to_string(std::distance(fs::directory_iterator(mods(), ec), {}));
        }
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    ::close(out[0]);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    if (said.rfind("skip: ", 0) == 0) {
        if (std::getenv("CI")) FAIL() << said;
        GTEST_SKIP() << said;
    }
    EXPECT_EQ(said, "cannot write data/BIG.BIN: No space left on device\nleft: 0");
}

}  // namespace
