// The disc layer over host folders: path keys, the public operations, and the
// overlay of replacement files (also over an image).
#include <gtest/gtest.h>

#include <algorithm>

#include "asset/disc.h"
#include "asset/disc_image.h"
#include "disc_support.h"

namespace disc = q9asset::disc;
using disc_test::TempDir;

namespace {

// Keeps the order of the listing, so comparing names also checks the order. The host test sorts
// first because the order of a host folder isn't fixed; the overlay test doesn't, because there
// the order is part of what it checks.
std::vector<std::string> names(const std::vector<disc::Entry>& entries) {
    std::vector<std::string> out;
    for (const disc::Entry& e : entries) out.push_back(e.name);
    return out;
}

// Removes the overlay when a test ends, whatever happened.
struct OverlayGuard {
    // The overlay belongs to the whole process, and a failed ASSERT returns from the test at once.
    // Without this destructor the replacements would stay on for the tests that run afterwards.
    ~OverlayGuard() { disc::set_overlay("", {}); }
};

}  // namespace

TEST(DiscPaths, NormalKey) {
    // An absolute path can't climb above its root, but a relative one keeps a leading "..". A
    // relative path that cancels out becomes ".", so of these inputs just the empty one gives an
    // empty key. Backslashes, and the ".." between them, stay as they are: normal_key splits at
    // forward slashes alone.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"/a//b/", "/a/b"},
        {"a/./b", "a/b"},
        {"a/b/../c", "a/c"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"../a", "../a"},
        {"a/..", "."},
        {"./", "."},
        {"a/b//", "a/b"},
        {"x.iso/D\\..\\E", "x.iso/D\\..\\E"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(disc::normal_key(in), want) << "'" << in << "'";
    // Unlike normal_key, split_path takes both kinds of slash as separators. It drops the empty
    // parts that doubled, leading and trailing slashes make.
    EXPECT_EQ(disc::split_path("\\A//b\\c/"), (std::vector<std::string>{"A", "b", "c"}));
}

TEST(DiscHost, OperationsOnFilesAndFolders) {
    TempDir t;
    const std::vector<uint8_t> body = disc_test::pattern(5000, 1);
    disc_test::write_bytes(t.path() / "DATA" / "GLOBAL.BIN", body);
    disc_test::write_bytes(t.path() / "notes.txt", std::string("not an image"));
    disc_test::write_bytes(t.path() / "empty.bin", std::string());
    const std::string data = t.str("DATA"), global = t.str("DATA/GLOBAL.BIN");

    EXPECT_TRUE(disc::exists(data));
    EXPECT_TRUE(disc::is_dir(data));
    EXPECT_FALSE(disc::is_file(data));
    EXPECT_EQ(disc::file_size(data), -1);
    EXPECT_FALSE(disc::File().open(data));
    EXPECT_TRUE(disc::is_file(global));
    EXPECT_EQ(disc::file_size(global), 5000);

    disc::File f;
    ASSERT_TRUE(f.open(global));
    EXPECT_EQ(f.name(), global);
    EXPECT_EQ(f.size(), 5000u);
    std::vector<uint8_t> buf(6000);
    // 4990 + 100 passes the end at 5000, so 10 bytes come back. A read that starts right at the
    // end gives 0, which differs from the -1 of a closed File below.
    EXPECT_EQ(f.read_at(4990, buf.data(), 100), 10);
    EXPECT_EQ(f.read_at(5000, buf.data(), 100), 0);
    disc::File copy = f;
    f.close();
    EXPECT_EQ(copy.read_at(0, buf.data(), 6000), 5000);  // copies share the open file
    EXPECT_EQ(f.read_at(0, buf.data(), 1), -1);
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.name(), "");

    std::vector<uint8_t> all;
    ASSERT_TRUE(disc::read_file(global, all));
    EXPECT_EQ(all, body);
    // The vector still holds the 5000 bytes of the read before, so this shows that read_file
    // replaces the contents, and that an empty file counts as a success.
    ASSERT_TRUE(disc::read_file(t.str("empty.bin"), all));
    EXPECT_TRUE(all.empty());

    std::vector<disc::Entry> root = disc::list_dir(t.str());
    // Byte order puts capitals before small letters, which fixes DATA at index 0 and notes.txt at
    // index 2 for the checks below.
    std::sort(root.begin(), root.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(names(root), (std::vector<std::string>{"DATA", "empty.bin", "notes.txt"}));
    EXPECT_TRUE(root[0].is_dir);
    EXPECT_EQ(root[2].size, 12u);
    EXPECT_EQ(root[2].path, t.str("notes.txt"));

    // Below a file that is no image, and below a missing folder: nothing.
    for (const std::string& p : {t.str("notes.txt/A"), t.str("missing/A"), t.str("notes.txt")}) {
        EXPECT_FALSE(disc::is_dir(p)) << p;
        EXPECT_TRUE(disc::list_dir(p).empty()) << p;
    }
    EXPECT_FALSE(disc::exists(t.str("notes.txt/A")));
    EXPECT_FALSE(disc::is_image(t.str("notes.txt")));
    EXPECT_EQ(disc::resolve_ci(t.str(), "data/global.bin"), global);
    // A ".." part makes resolve_ci give up, even though this one would lead to a file that exists.
    EXPECT_EQ(disc::resolve_ci(t.str(), "DATA/../notes.txt"), "");
}

TEST(DiscHost, EmptyPath) {
    EXPECT_FALSE(disc::exists(""));
    EXPECT_FALSE(disc::is_dir(""));
    EXPECT_FALSE(disc::is_file(""));
    EXPECT_EQ(disc::file_size(""), -1);
    EXPECT_FALSE(disc::File().open(""));
    EXPECT_TRUE(disc::list_dir("").empty());
    EXPECT_FALSE(disc::is_chd(""));
    EXPECT_EQ(disc::image_error(""), "");
}

TEST(DiscOverlay, ReplacementsOverAnImage) {
    OverlayGuard guard;
    TempDir t;
    disc_test::write_bytes(t.path() / "src" / "DATA" / "GLOBAL.BIN", std::string("disc bytes"));
    disc_test::write_bytes(t.path() / "src" / "README.TXT", std::string("readme"));
    ASSERT_TRUE(disc_test::make_iso(t.path() / "src", t.path() / "disc.iso"));
    // The lengths tell the sources apart: "disc bytes" has 10, "modded" 6 and "new file!" 9, so a
    // size alone shows which file answered.
    disc_test::write_bytes(t.path() / "mod" / "global.bin", std::string("modded"));
    disc_test::write_bytes(t.path() / "mod" / "new.bin", std::string("new file!"));
    const std::string iso = t.str("disc.iso");

    EXPECT_FALSE(disc::has_overlay());
    disc::set_overlay(iso, {{"DATA/GLOBAL.BIN", t.str("mod/global.bin")},
                            {"DATA/EXTRA/NEW.BIN", t.str("mod/new.bin")},
                            {"lower/x.bin", t.str("mod/new.bin")}});
    EXPECT_TRUE(disc::has_overlay());

    disc::File f;
    ASSERT_TRUE(f.open(iso + "/data/global.bin"));
    EXPECT_EQ(f.name(), t.str("mod/global.bin"));
    std::vector<uint8_t> got;
    ASSERT_TRUE(disc::read_file(iso + "/DATA/GLOBAL.BIN", got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "modded");
    EXPECT_EQ(disc::file_size(iso + "/DATA/GLOBAL.BIN"), 6);
    EXPECT_TRUE(disc::is_file(iso + "/DATA/EXTRA/NEW.BIN"));
    // The image has no folder EXTRA; it exists because the key of a replacement passes through it.
    EXPECT_TRUE(disc::is_dir(iso + "/DATA/EXTRA"));
    EXPECT_TRUE(disc::exists(iso + "/data/extra"));
    EXPECT_FALSE(disc::is_dir(iso + "/DATA/GLOBAL.BIN"));
    // A key given in lower case is never found: lookups build upper-case keys.
    EXPECT_FALSE(disc::exists(iso + "/lower/x.bin"));
    EXPECT_FALSE(disc::exists(iso + "/LOWER/X.BIN"));

    // The image's entries first, then overlay children the image lacks.
    std::vector<disc::Entry> data = disc::list_dir(iso + "/DATA");
    ASSERT_EQ(names(data), (std::vector<std::string>{"GLOBAL.BIN", "EXTRA"}));
    // A size from list_dir can therefore differ from what a read gives: 10 here, while file_size
    // above says 6.
    EXPECT_EQ(data[0].size, 10u);  // the listing shows the disc's entry
    EXPECT_TRUE(data[1].is_dir);
    std::vector<disc::Entry> extra = disc::list_dir(iso + "/DATA/EXTRA");
    ASSERT_EQ(names(extra), (std::vector<std::string>{"NEW.BIN"}));
    EXPECT_EQ(extra[0].size, 9u);
    // The path stays inside the image and doesn't name the host file, so the overlay still applies
    // when it is used again.
    EXPECT_EQ(extra[0].path, iso + "/DATA/EXTRA/NEW.BIN");

    EXPECT_EQ(disc::resolve_ci(iso, "data/global.bin"), iso + "/DATA/GLOBAL.BIN");  // the disc's spelling
    EXPECT_EQ(disc::resolve_ci(iso, "DATA/EXTRA/NEW.BIN"), iso + "/DATA/EXTRA/NEW.BIN");
    EXPECT_EQ(disc::resolve_ci(iso, "DATA/EXTRA/../EXTRA"), "");

    disc::set_overlay(iso, {});
    EXPECT_FALSE(disc::has_overlay());
    ASSERT_TRUE(disc::read_file(iso + "/DATA/GLOBAL.BIN", got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "disc bytes");
    EXPECT_FALSE(disc::exists(iso + "/DATA/EXTRA"));
    // A File opened before the change still reads its replacement.
    std::vector<uint8_t> buf(6);
    EXPECT_EQ(f.read_at(0, buf.data(), 6), 6);
}
