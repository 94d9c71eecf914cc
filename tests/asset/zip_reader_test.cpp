/*
 * Drives the zip reader over archives made by real tools, by the project's own writer and by
 * patching single header fields. Most tests open an archive, look at the directory entries and
 * read them whole with read_all; the table of reasons calls read_impl instead, with a sink that
 * records each piece. Every case in that table gets its own file, and its expected text pins down
 * which check failed first. The last tests cover entry names: one gives names straight to
 * unsafe_entry_name, the other shows that open keeps such names as stored.
 */
#include "asset/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/zip_writer.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/common/zip_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace zf = q9test::zipfix;
using q9asset::ZipEntry;
using q9asset::ZipReader;
using Bytes = std::vector<uint8_t>;

// Returns the first entry of that exact name, or null when there is none. The pointer leads into
// z.entries, so opening the reader again may leave it dangling.
const ZipEntry* find(const ZipReader& z, const std::string& name) {
    for (const ZipEntry& e : z.entries)
        if (e.name == name) return &e;
    return nullptr;
}

// A sink that counts its calls and keeps what it got; it refuses the call
// numbered `refuse_at` (1 the first), none when 0.
struct Recorder {
    int calls = 0;
    int refuse_at = 0;
    // The largest piece accepted; a refused piece does not count.
    size_t largest = 0;
    Bytes got;
    // Static, with the recorder passed as the user pointer, because read_impl takes a plain
    // function and a context.
    static bool take(void* user, const uint8_t* data, size_t size) {
        auto* r = static_cast<Recorder*>(user);
        ++r->calls;
        // The call is counted before it is refused, so a sink that refuses call 2 ends with calls
        // at 2 and only the first piece in got.
        if (r->calls == r->refuse_at) return false;
        r->largest = std::max(r->largest, size);
        r->got.insert(r->got.end(), data, data + size);
        return true;
    }
};

// ---------------------------------------------------------------- valid archives by real tools

TEST(ZipReader, ReadsWhatTheToolsWrite) {
    struct Case {
        const char* archive;
        // Left empty, the list is not compared, and the archive only has to hold at least one
        // entry.
        std::vector<std::string> names;  // the directory's names, in order
    };
    const Case cases[] = {
        {"stored.zip", {}},
        {"best.zip", {}},
        {"wrapped.zip", {}},
        {"symlink.zip", {"mod.ini", "lnk"}},
        {"pipe.zip", {"-"}},
        {"e9.zip", {"\xE9.txt"}},
        {"names.zip", {}},
        {"case.zip", {"mod.ini", "A/B.TXT", "a/b.txt"}},
        {"file_dir.zip", {"mod.ini", "x", "x/y"}},
        {"links.zip", {"mod.ini", "unix-link", "dos-link", "dos-mode"}},
        {"comment.zip", {"a.txt"}},
        {"stream.zip", {"mod.ini", "data/DATA/STREAM.BIN"}},
        {"plain.zip", {"stored.bin", "text.txt", "empty", "empty.z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path path = zf::fixture(c.archive);
        // Checking the fixture with unzip first means that a later failure points to the reader
        // and not to a broken archive.
        ASSERT_TRUE(q9test::run_tool({"unzip", "-tq", path.string()})) << "unzip -t refuses the fixture";
        ZipReader z;
        std::string err;
        ASSERT_TRUE(z.open(path, &err)) << err;
        EXPECT_EQ(z.path, path);
        EXPECT_EQ(z.size, fs::file_size(path));
        ASSERT_FALSE(z.entries.empty());
        if (!c.names.empty()) {
            std::vector<std::string> names;
            for (const ZipEntry& e : z.entries) names.push_back(e.name);
            EXPECT_EQ(names, c.names);
        }
        for (const ZipEntry& e : z.entries) {
            Bytes bytes;
            // The limit is the entry's own size, the smallest that must still be accepted.
            EXPECT_TRUE(z.read_all(e, e.size, bytes, &err)) << err;
            EXPECT_EQ(bytes.size(), e.size) << e.name;
        }
        EXPECT_TRUE(z.check_apart(&err)) << err;
    }
}

TEST(ZipReader, EntriesWhoseBytesOverlapAreFound) {
    // B's local header and data copied inside A's stored data, and B's
    // directory record pointed there: both read well, but B's bytes are A's.
    q9test::TempDir dir;
    // The ASSERT macros return from the lambda only, which is why it returns nothing; the test
    // itself goes on after a failure here. The entries have to be stored uncompressed, since the
    // bytes placed inside A.BIN are later found by their offset.
    const auto write = [](const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
        q9port::ZipWriter w;
        ASSERT_TRUE(w.open(path));
        for (const auto& [name, bytes] : entries)
            ASSERT_TRUE(w.add(name, bytes.data(), bytes.size(), 1700000000, false));
        ASSERT_TRUE(w.close()) << w.error();
    };
    write(dir / "b.zip", {{"B.BIN", "bbbb"}});
    const Bytes b = q9test::read_bytes(dir / "b.zip");
    // B.BIN is the only entry of b.zip, so the bytes from the start of the archive to the end of
    // its four data bytes are its local header, name and data in one run.
    const std::string b_local(b.begin(), b.begin() + long(zf::data_start(b, "B.BIN") + 4));
    // A.BIN holds ten digits, the copied run and ten more digits. The second, ordinary B.BIN is
    // needed for its directory record, which is redirected below.
    write(dir / "nested.zip", {{"A.BIN", "0123456789" + b_local + "0123456789"}, {"B.BIN", "bbbb"}});
    Bytes zip = q9test::read_bytes(dir / "nested.zip");
    // Offset 42 of a directory record holds the position of the local header. The copy starts ten
    // bytes into A.BIN's data, right after the first digits.
    zf::put32(zip, zf::central_header(zip, "B.BIN") + 42, uint32_t(zf::data_start(zip, "A.BIN") + 10));
    q9test::write_bytes(dir / "nested.zip", zip);

    ZipReader z;
    std::string err;
    ASSERT_TRUE(z.open(dir / "nested.zip", &err)) << err;
    Bytes bytes;
    // The read has to succeed: the copied header and CRC match the data, so reading B.BIN alone
    // shows nothing wrong and only check_apart, which compares entries with each other, finds the
    // overlap.
    ASSERT_TRUE(z.read_all(*find(z, "B.BIN"), 100, bytes, &err)) << err;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bbbb");
    EXPECT_FALSE(z.check_apart(&err));
    EXPECT_EQ(err, "B.BIN: its bytes overlap those of A.BIN (a crafted archive)");

    // The archive as written: every entry apart.
    write(dir / "plain.zip", {{"A.BIN", "a"}, {"B.BIN", "bbbb"}});
    // The same reader is opened again, so the result must come from the new archive's entries and
    // not from the nested one's.
    ASSERT_TRUE(z.open(dir / "plain.zip", &err)) << err;
    EXPECT_TRUE(z.check_apart(&err)) << err;
}

TEST(ZipReader, ToolArchivesHoldTheFilesTheyWereMadeFrom) {
    for (const char* archive : {"stored.zip", "best.zip"}) {
        ZipReader z;
        std::string err;
        ASSERT_TRUE(z.open(zf::fixture(archive), &err)) << err;
        int files = 0;
        for (const ZipEntry& e : z.entries) {
            // Folder entries end in a slash and have no file contents to compare.
            if (e.name.back() == '/') continue;
            Bytes bytes;
            ASSERT_TRUE(z.read_all(e, UINT64_MAX, bytes, &err)) << err;
            EXPECT_EQ(bytes, q9test::read_bytes(zf::tree() / e.name)) << archive << " " << e.name;
            // archive is a char pointer; making a std::string of one side compares the text and
            // not the addresses.
            if (archive == std::string("stored.zip")) {
                EXPECT_EQ(e.method, 0) << archive << " " << e.name;
            } else if (e.name.find(".VGV") != std::string::npos) {
                // Method 8 is deflate and 0 is stored. In best.zip only the .VGV files are
                // required to be deflated; the method of the others is left open.
                EXPECT_EQ(e.method, 8) << archive << " " << e.name;
            }
            ++files;
        }
        // The count keeps the loop from passing without having compared anything, for example if
        // every entry were taken for a folder.
        EXPECT_EQ(files, 4) << archive;
    }
    // Written without seeking back: the sizes follow the data (flag bit 3),
    // and the directory's values are the ones read.
    ZipReader z;
    ASSERT_TRUE(z.open(zf::fixture("pipe.zip")));
    EXPECT_TRUE(z.entries[0].flags & 8);
    Bytes bytes;
    ASSERT_TRUE(z.read_all(z.entries[0], 100, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "piped through zip\n");
    ASSERT_TRUE(z.open(zf::fixture("stream.zip")));
    EXPECT_TRUE(z.entries[1].flags & 8);
    ASSERT_TRUE(z.read_all(z.entries[1], UINT64_MAX, bytes));
    EXPECT_EQ(bytes.size(), 20000u);
}

// Covers a round trip through ZipWriter with data that hardly compresses, data that compresses
// well and no data at all. unzip checks the archive as well, so a mistake shared by the project's
// writer and reader would not go unnoticed.
TEST(ZipReader, ReadsBackTheProjectsOwnWriter) {
    q9test::TempDir dir;
    const fs::path path = dir / "ours.zip";
    const Bytes noise = q9test::pattern(150000, 9);
    const std::string text(200000, 'q');
    q9port::ZipWriter w;
    ASSERT_TRUE(w.open(path));
    ASSERT_TRUE(w.add("noise.bin", noise.data(), noise.size(), 1700000000));
    ASSERT_TRUE(w.add("text/q.txt", text.data(), text.size(), 1700000000));
    ASSERT_TRUE(w.add("empty", "", 0, 1700000000));
    ASSERT_TRUE(w.close()) << w.error();
    ASSERT_TRUE(q9test::run_tool({"unzip", "-tq", path.string()}));

    ZipReader z;
    std::string err;
    ASSERT_TRUE(z.open(path, &err)) << err;
    ASSERT_EQ(z.entries.size(), 3u);
    Bytes got;
    ASSERT_TRUE(z.read_all(z.entries[0], UINT64_MAX, got, &err)) << err;
    EXPECT_EQ(got, noise);
    ASSERT_TRUE(z.read_all(z.entries[1], UINT64_MAX, got, &err)) << err;
    EXPECT_EQ(z.entries[1].method, 8);
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
    // A limit of 0 still admits an entry of size 0. got holds the 200000 bytes of the read before,
    // so the read must empty it.
    ASSERT_TRUE(z.read_all(z.entries[2], 0, got, &err)) << err;
    EXPECT_TRUE(got.empty());
}

// The high byte of made_by names the host system, and it decides which part of the external
// attributes can mark a link: the Unix mode in the upper 16 bits, or the reparse bit 0x400 in the
// lower ones. The fixtures come first, then entries made by hand.
TEST(ZipReader, TellsLinksByTheMakersHost) {
    ZipReader z;
    ASSERT_TRUE(z.open(zf::fixture("links.zip")));
    EXPECT_FALSE(find(z, "mod.ini")->link());
    EXPECT_TRUE(find(z, "unix-link")->link());  // host 3, mode 0o120777
    EXPECT_TRUE(find(z, "dos-link")->link());   // host 0, reparse point 0x400
    EXPECT_FALSE(find(z, "dos-mode")->link());  // host 0 with a Unix link mode
    ASSERT_TRUE(z.open(zf::fixture("symlink.zip")));
    EXPECT_TRUE(find(z, "lnk")->link());  // zip -y
    EXPECT_FALSE(find(z, "mod.ini")->link());

    // Every host the rule names, by its attributes alone.
    struct Case {
        int host;
        uint32_t attributes;
        bool link;
    };
    // Hosts 3 and 19 go by the file type in the mode, where 0120000 is a symbolic link and the
    // permission bits do not matter. Hosts 0, 10, 11 and 14 go by 0x400. The false rows give a
    // host the other family's mark, or an ordinary file of its own.
    const Case cases[] = {{3, 0120777u << 16, true}, {19, 0120755u << 16, true}, {3, 0100644u << 16, false},
                          {0, 0x400, true},          {10, 0x400, true},          {11, 0x400, true},
                          {14, 0x400, true},         {3, 0x400, false},          {0, 0120777u << 16, false},
                          {10, 0x20, false}};
    for (const Case& c : cases) {
        ZipEntry e;
        // The host goes in the high byte and a version in the low one: host 19 gives 19 * 256 + 30
        // = 0x131E.
        e.made_by = uint16_t(c.host << 8 | 30);
        e.external_attributes = c.attributes;
        EXPECT_EQ(e.link(), c.link) << "host " << c.host << " attributes " << std::hex << c.attributes;
    }
}

// ---------------------------------------------------------------- every reason, in one table

// One archive and what to do with it: open it, then (when an entry is named)
// read that entry through a recording sink. `reason` is the first failure's
// text, empty when everything succeeds.
struct ReasonCase {
    std::string label;
    std::function<void(const fs::path&)> make;  // writes the archive (or not)
    std::string reason;
    std::string entry = {};  // empty: only open
    // The largest entry size the read may accept; by default no size is over it.
    uint64_t limit = UINT64_MAX;
    int refuse_at = 0;                                     // the sink refuses this call (1 the first)
    // An expected 0 means that the failure must come before any data reaches the sink.
    int calls = -1;                                        // sink calls expected; -1: any
    size_t entries = 0;                                    // an open that succeeds without a read
    std::function<void(const fs::path&)> after_open = {};  // changes the archive between open and read
};

// Builds each archive from a good fixture by changing as little as possible, so that one check
// fails and the checks before it pass. A case without an entry name ends after open; the others
// must open well and then fail, or succeed, in read_impl.
TEST(ZipReader, EveryReason) {
    q9test::TempDir dir;
    const Bytes plain = q9test::read_bytes(zf::fixture("plain.zip"));  // stored.bin, text.txt, empty, empty.z
    const Bytes two = q9test::read_bytes(zf::fixture("symlink.zip"));  // Info-ZIP, 2 entries
    // These offsets are taken from the untouched archives. They hold for the patched copies too,
    // because the edits overwrite bytes in place or append after the end record.
    const size_t end = zf::end_record(plain);
    const size_t two_end = zf::end_record(two);
    const size_t stored = zf::central_header(plain, "stored.bin");
    const size_t text = zf::central_header(plain, "text.txt");
    const size_t empty_z = zf::central_header(plain, "empty.z");
    // In a directory record the uncompressed size is at offset 24 and the compressed size at 20,
    // both 32 bits wide.
    const uint32_t text_size = zf::get32(plain, text + 24);
    const uint32_t text_packed = zf::get32(plain, text + 20);
    // The patches write at these positions, so a record that was not found must stop the test
    // before the table is built.
    ASSERT_NE(end, zf::npos);
    ASSERT_NE(text, zf::npos);

    // Returns a function that owns its copy of the bytes and writes them to the path it is given.
    // Nothing is written until the loop runs the case.
    const auto bytes = [](Bytes b) { return [b](const fs::path& p) { q9test::write_bytes(p, b); }; };
    const auto tool = [&](const char* name) { return bytes(q9test::read_bytes(zf::fixture(name))); };
    // Takes the archive by value and edits that copy at once, while the table is being built, so a
    // patch does not carry over to other cases.
    const auto patched = [&](Bytes b, const std::function<void(Bytes&)>& edit) {
        edit(b);
        return bytes(b);
    };
    // Writes no file, so open meets a path that does not exist.
    const auto nothing = [](const fs::path&) {};
    // An end record without a comment is 22 bytes long. With only its signature set, all counts
    // and sizes are 0, which is a valid archive without entries; the case with 21 bytes is one
    // short of that.
    Bytes empty_end(22, 0);
    zf::put32(empty_end, 0, 0x06054b50);

    const std::vector<ReasonCase> cases = {
        // ZipReader::open
        {"missing", nothing, "cannot read the archive (No such file or directory)"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); },
         "cannot read the archive (not a regular file)"},
        {"a named pipe (never waited on)", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "cannot read the archive (not a regular file)"},
        {"21 bytes", bytes(Bytes(21, 0)), "not a zip archive (too short)"},
        {"22-byte empty end record", bytes(empty_end), "", "", 0, 0, -1, 0},
        {"python's zipfile", bytes(plain), "", "", 0, 0, -1, 4},
        {"a comment of 65,535 bytes", tool("comment.zip"), "", "", 0, 0, -1, 1},
        {"one byte appended", patched(plain, [](Bytes& b) { b.push_back(0); }),
         "not a zip archive (no end of central directory)"},
        {"no end record", bytes(q9test::pattern(5000, 1)), "not a zip archive (no end of central directory)"},
        {"zip -fz", tool("z64.zip"),
         "a ZIP64 archive (not supported: make it with a plain zip tool, files under 4 GB)"},
        {"0xFFFF entries",
         patched(plain,
                 [&](Bytes& b) {
                     // Offset 8 holds the entries on this disk and offset 10 the total. Both are
                     // changed, since differing counts are the mark of a multi-part archive, which
                     // has a case of its own.
                     zf::put16(b, end + 8, 0xFFFF);
                     zf::put16(b, end + 10, 0xFFFF);
                 }),
         "a ZIP64 archive (not supported)"},
        {"directory size 0xFFFFFFFF", patched(plain, [&](Bytes& b) { zf::put32(b, end + 12, 0xFFFFFFFF); }),
         "a ZIP64 archive (not supported)"},
        {"directory offset 0xFFFFFFFF", patched(plain, [&](Bytes& b) { zf::put32(b, end + 16, 0xFFFFFFFF); }),
         "a ZIP64 archive (not supported)"},
        {"zip -s 64k (the last part: disk 4)", tool("split.zip"), "a multi-part archive (not supported)"},
        {"entries on this disk differ", patched(plain, [&](Bytes& b) { zf::put16(b, end + 8, 3); }),
         "a multi-part archive (not supported)"},
        {"directory past the end record", patched(plain, [&](Bytes& b) { zf::put32(b, end + 16, uint32_t(end) - 10); }),
         "a damaged archive (the directory is outside it)"},
        {"3 entries claimed for 2",
         patched(two,
                 [&](Bytes& b) {
                     // Both counts again agree, so the claim is believed until the reader looks
                     // for a third record after the two real ones. The reason numbers the records
                     // from 1.
                     zf::put16(b, two_end + 8, 3);
                     zf::put16(b, two_end + 10, 3);
                 }),
         "a damaged archive (directory entry 3)"},
        {"second header unsigned", patched(plain, [&](Bytes& b) { b[text] = 'X'; }),
         "a damaged archive (directory entry 2)"},
        {"header reaching past the directory", patched(plain, [&](Bytes& b) { zf::put16(b, empty_z + 32, 500); }),
         "a damaged archive (directory entry 4)"},
        {"entry offset 0xFFFFFFFF", patched(plain, [&](Bytes& b) { zf::put32(b, text + 42, 0xFFFFFFFF); }),
         "a ZIP64 entry (text.txt): not supported"},
        {"entry size 0xFFFFFFFF",
         patched(plain, [&](Bytes& b) { zf::put32(b, zf::central_header(plain, "empty") + 24, 0xFFFFFFFF); }),
         "a ZIP64 entry (empty): not supported"},
        // ZipReader::read_impl
        {"zip -P", tool("enc.zip"), "secret.txt: encrypted (not supported)", "secret.txt", UINT64_MAX, 0, 0},
        {"zip -Z bzip2", tool("bz.zip"), "words.txt: compression method 12 (only stored and deflate)", "words.txt",
         UINT64_MAX, 0, 0},
        {"limit equal to the size", bytes(plain), "", "stored.bin", 100000, 0, 2},
        {"limit one lower", bytes(plain), "stored.bin: 100000 bytes, over the limit of 99999", "stored.bin", 99999, 0,
         0},
        {"empty stored entry", bytes(plain), "", "empty", 0, 0, 0},
        {"empty deflated entry without data", patched(plain, [&](Bytes& b) { zf::put32(b, empty_z + 20, 0); }),
         "empty.z: the compressed data ends early", "empty.z", UINT64_MAX, 0, 0},
        {"local header unsigned", patched(plain, [&](Bytes& b) { b[zf::local_header(plain, "stored.bin")] = 'X'; }),
         "stored.bin: a damaged archive (no local header)", "stored.bin", UINT64_MAX, 0, 0},
        {"local header past the end", patched(plain, [&](Bytes& b) { zf::put32(b, stored + 42, 0x7FFFFFF0); }),
         "stored.bin: a damaged archive (no local header)", "stored.bin", UINT64_MAX, 0, 0},
        {"archive gone after open", bytes(plain), "text.txt: cannot read the archive (No such file or directory)",
         "text.txt", UINT64_MAX, 0, 0, 0, [](const fs::path& p) { fs::remove(p); }},
        {"data past the end",
         patched(plain,
                 [&](Bytes& b) {
                     // Both sizes get the same value, or the case could fail for differing stored
                     // sizes instead. 0x7FFFFFF0 is far past the end of the archive, yet not the
                     // 0xFFFFFFFF that marks a ZIP64 entry.
                     zf::put32(b, stored + 20, 0x7FFFFFF0);
                     zf::put32(b, stored + 24, 0x7FFFFFF0);
                 }),
         "stored.bin: a damaged archive (the data runs past its end)", "stored.bin", UINT64_MAX, 0, 0},
        {"stored sizes differ", patched(plain, [&](Bytes& b) { zf::put32(b, stored + 24, 100001); }),
         "stored.bin: a damaged archive (stored sizes differ)", "stored.bin", UINT64_MAX, 0, 0},
        {"data cut after open", bytes(plain), "stored.bin: cannot read its data (the archive ended early)",
         "stored.bin", UINT64_MAX, 0, 0, 0,
         [&](const fs::path& p) {
             // Cuts the archive halfway through the 100000 data bytes and leaves the local header
             // whole, so the failure comes from reading the data. The first piece would be 65536
             // bytes and only 50000 remain, hence no sink call is expected.
             ASSERT_EQ(::truncate(p.c_str(), off_t(zf::data_start(plain, "stored.bin") + 50000)), 0);
         }},
        {"a flipped byte", patched(plain, [&](Bytes& b) { b[zf::data_start(plain, "stored.bin") + 70000] ^= 0x20; }),
         "stored.bin: the CRC does not match (a damaged archive)", "stored.bin", UINT64_MAX, 0, 2},
        {"a sink refusing its second piece", bytes(plain), "stored.bin: cannot write it", "stored.bin", UINT64_MAX, 2,
         2},
        {"deflated", bytes(plain), "", "text.txt"},
        {"deflate data damaged", patched(plain, [&](Bytes& b) { b[zf::data_start(plain, "text.txt")] = 0xFF; }),
         "text.txt: damaged compressed data", "text.txt", UINT64_MAX, 0, 0},
        {"deflate cut", patched(plain, [&](Bytes& b) { zf::put32(b, text + 20, text_packed / 2); }),
         "text.txt: the compressed data ends early", "text.txt"},
        {"deflate short of the header's size",
         patched(plain, [&](Bytes& b) { zf::put32(b, text + 24, text_size + 10); }),
         "text.txt: " + std::to_string(text_size) + " bytes, its header says " + std::to_string(text_size + 10),
         "text.txt"},
        {"deflate longer than the header's size",
         patched(plain, [&](Bytes& b) { zf::put32(b, text + 24, text_size - 10); }),
         "text.txt: more data than its header says (" + std::to_string(text_size - 10) + " bytes)", "text.txt"},
        {"bytes after the deflate stream", patched(plain, [&](Bytes& b) { zf::put32(b, text + 20, text_packed + 40); }),
         "", "text.txt"},
        // Not made here: a read that fails with the system's error (the
        // "cannot read the archive's directory" among them) and "zlib:
        // inflateInit2 failed" need a failing disk or allocator.
    };

    // Gives each case its own file name, so that a folder, a pipe or an archive left by one case
    // does not get in the way of the next.
    int n = 0;
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path path = dir / ("case" + std::to_string(n++) + ".zip");
        c.make(path);
        ZipReader z;
        std::string err;
        const bool opened = z.open(path, &err);
        if (c.entry.empty()) {
            // err counts only after a failure; an open that succeeds is compared as an empty
            // reason.
            EXPECT_EQ(opened ? std::string() : err, c.reason);
            // A new reader opens the same path without a place for the reason and must come to the
            // same result.
            EXPECT_EQ(ZipReader().open(path), opened);  // the reason is optional
            if (opened) {
                EXPECT_EQ(z.entries.size(), c.entries);
            }
            continue;
        }
        // Damage inside an entry must not keep the archive from opening; it is reported when that
        // entry is read.
        ASSERT_TRUE(opened) << err;
        // The pointer stays good to the end of the case, because z is not opened again.
        const ZipEntry* e = find(z, c.entry);
        ASSERT_NE(e, nullptr);
        // Runs between open and read, so the reader holds entries of an archive that has since
        // been cut or removed.
        if (c.after_open) c.after_open(path);
        Recorder sink;
        sink.refuse_at = c.refuse_at;
        // Called directly and not through read_all, so that the number and size of the pieces can
        // be seen.
        const bool ok = z.read_impl(*e, c.limit, &Recorder::take, &sink, &err);
        EXPECT_EQ(ok ? std::string() : err, c.reason);
        if (c.calls >= 0) {
            // stored.bin has 100000 bytes and arrives as 65536 + 34464, two calls. The flipped
            // byte at 70000 still gives two, as the CRC can be judged only once all the data has
            // passed.
            EXPECT_EQ(sink.calls, c.calls);
        }
        EXPECT_LE(sink.largest, 65536u);
        // Holds for failed reads too: a stream longer than its header says must be stopped before
        // the surplus reaches the sink.
        EXPECT_LE(sink.got.size(), e->size) << "more than the header's size reached the sink";
        if (ok) {
            EXPECT_EQ(sink.got.size(), e->size);
        }
        // A failed read leaves the reader as it was: the entries of an
        // intact archive read again.
        if (!ok && c.after_open) {
            // Puts the intact archive back at the same path and reads the same entry without
            // opening again. The sink still holds what it got before, so only the result of this
            // read is checked.
            bytes(plain)(path);
            EXPECT_TRUE(z.read_impl(*e, UINT64_MAX, &Recorder::take, &sink, &err)) << err;
        }
    }
}

// ---------------------------------------------------------------- names

TEST(UnsafeEntryName, Reasons) {
    struct Case {
        std::string name;
        // Empty when the name is accepted.
        std::string reason;
    };
    // Where a name breaks several rules, the row fixes which one is reported: "x/con." is refused
    // for its last character and not as a device. Both slashes separate components, and the rules
    // apply to each component, not just the last. Device names are matched without regard to case,
    // up to the first dot and without trailing spaces, so "lpt1 .txt" is refused while com0, com10
    // and ".con" pass. Names with a NUL inside are given with their length, as a plain literal
    // would end there.
    const Case cases[] = {
        {"", "an empty name"},
        {std::string("\xC0\x80", 2), "the name is not UTF-8"},
        {"\xE9.txt", "the name is not UTF-8"},
        {"a\x80", "the name is not UTF-8"},
        {"\xF8\x88\x80\x80\x80", "the name is not UTF-8"},
        {"ok\xE2\x82", "the name is not UTF-8"},
        {"\xE2\x28\xA1", "the name is not UTF-8"},
        {"\xE0\x80\x80", ""},      // overlong, but of a UTF-8 shape
        {"\xED\xA0\x80", ""},      // a surrogate, of a UTF-8 shape
        {"\xF4\x90\x80\x80", ""},  // above U+10FFFF, of a UTF-8 shape
        {"caf\xC3\xA9/\xE8\xBB\x8A.VGV", ""},
        {std::string("a\0b", 3), "a control character in the name"},
        {"a\x01"
         "b",
         "a control character in the name"},
        {"a\x7F", "a control character in the name"},
        {"a\tb", "a control character in the name"},
        {"C:/x", "a drive letter or ':' in the name"},
        {"x:y", "a drive letter or ':' in the name"},
        {"a<b", "'<' in the name"},
        {"a<b:c", "'<' in the name"},  // the first offending byte decides
        {"a>b", "'>' in the name"},
        {"a|b", "'|' in the name"},
        {"a?b", "'?' in the name"},
        {"a*b", "'*' in the name"},
        {"a\"b", "'\"' in the name"},
        {"/abs", "an absolute path"},
        {"\\x", "an absolute path"},
        {"a//b", "an empty folder name (\"//\")"},
        {"a/b//", "an empty folder name (\"//\")"},
        {"a\\\\b", "an empty folder name (\"//\")"},
        {"../x", "a \"..\" component (leads out of the folder)"},
        {"a\\..\\b", "a \"..\" component (leads out of the folder)"},
        {"x/./y", "a \".\" component (leads out of the folder)"},
        {"./", "a \".\" component (leads out of the folder)"},
        {"x/con.", "a name ending in '.' or ' '"},
        {"x /y", "a name ending in '.' or ' '"},
        {"x/NUL.txt", "a device name (NUL.txt)"},
        {"x/com1", "a device name (com1)"},
        {"x/lpt1 .txt", "a device name (lpt1 .txt)"},
        {"AUX", "a device name (AUX)"},
        {"Prn.tar.gz/x", "a device name (Prn.tar.gz)"},
        {"lpt9", "a device name (lpt9)"},
        {"a/b/", ""},
        {"a\\b\\", ""},
        {"x/com10", ""},
        {"x/.con", ""},
        {"x/ a", ""},
        {"com0", ""},
        {"lpt", ""},
        {"..a/b..c", ""},
        {"data/DATA/GLOBALUS.BIN", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(q9asset::unsafe_entry_name(c.name), c.reason) << "name: " << c.name;
}

// Opening an archive does not judge its names: entries that unsafe_entry_name refuses are still
// listed, so a caller that writes files has to ask it separately.
TEST(UnsafeEntryName, NamesKeepTheirBytesInTheReader) {
    // The names as Python's zipfile stored them: no separator or case changed.
    ZipReader z;
    ASSERT_TRUE(z.open(zf::fixture("names.zip")));
    // Listed in the order of the directory. The name with the control character is split into two
    // literals because "\x01b" would be read as one longer hex escape.
    const std::vector<std::string> expected = {"mod.ini",
                                               "../x",
                                               "a//b",
                                               "a/b//",
                                               "/abs",
                                               "\\x",
                                               "C:/x",
                                               "a\\..\\b",
                                               "x/./y",
                                               "a<b",
                                               "a\x01"
                                               "b",
                                               "x/NUL.txt",
                                               "x/com1",
                                               "x/lpt1 .txt",
                                               "x/con.",
                                               "a/b/",
                                               "x/com10",
                                               "x/.con",
                                               "x/ a"};
    std::vector<std::string> names;
    for (const ZipEntry& e : z.entries) names.push_back(e.name);
    // Comparing the whole lists also catches an entry that was dropped, added or moved.
    EXPECT_EQ(names, expected);
}

}  // namespace
