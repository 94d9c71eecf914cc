/*
 * Tests the zip writer from the outside: archives go to a temporary folder and are read back by
 * unzip, zipinfo and Python's zipfile, so a mistake in the format cannot hide behind a reader of
 * the same make. A writer goes through open, then add or add_file, then close, which is when the
 * archive gets its name. A failed add is remembered until close, which then refuses to publish.
 * Other tests cover the choice between stored and deflated, names already taken, a process that
 * ends halfway, and the DOS time and CRC helpers.
 */
#include "core/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "asset/bytes.h"
#include "tests/common/files.h"

namespace fs = std::filesystem;
using q9port::ZipWriter;

namespace {

// Gives each test a folder named after the process and the test, so that test processes running
// side by side do not share files. SetUp clears it first because a process id can come round again
// after a run that never reached TearDown.
class Zip : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("q9_zip_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::vector<uint8_t> read(const fs::path& p) { return q9test::read_bytes(p); }
    static std::string run(const std::string& cmd) { return q9test::command_output(cmd); }
    fs::path dir;
};

TEST_F(Zip, EmptyArchiveIsTheEndRecordAlone) {
    ZipWriter z;
    ASSERT_TRUE(z.open(dir / "empty.zip"));
    ASSERT_TRUE(z.close()) << z.error();
    std::vector<uint8_t> bytes = read(dir / "empty.zip");
    ASSERT_EQ(bytes.size(), 22u);
    q9asset::Bytes b(bytes);
    // The end record's signature, PK 5 6 read as a little-endian word. Offset 8 holds the entry
    // count, 12 the size of the central directory and 16 its start; with no entries all three are
    // zero.
    EXPECT_EQ(b.u32(0), 0x06054B50u);
    EXPECT_EQ(b.u16(8), 0);
    EXPECT_EQ(b.u32(12), 0u);
    EXPECT_EQ(b.u32(16), 0u);
}

TEST_F(Zip, ToolsReadWhatItWrites) {
    // 100 random bytes do not get smaller under deflate and 100 zeros do, so the two entries must
    // end up with different methods. The fixed seed keeps the bytes the same in every run.
    std::vector<uint8_t> random(100);
    std::mt19937 rng(7);
    for (auto& b : random) b = uint8_t(rng());
    std::vector<uint8_t> zeros(100, 0);
    std::string log = "line one\nline two\n";
    { std::ofstream(dir / "on-disk.txt") << "from a file\n"; }

    ZipWriter z;
    ASSERT_TRUE(z.open(dir / "a.zip"));
    ASSERT_TRUE(z.add("random.bin", random.data(), random.size(), 1700000000));
    ASSERT_TRUE(z.add("zeros.bin", zeros.data(), zeros.size(), 1700000000));
    ASSERT_TRUE(z.add("empty.txt", nullptr, 0, 1700000000, true));
    ASSERT_TRUE(z.add("logs/run.log", log.data(), log.size(), 1700000000));
    // A name outside ASCII, given as UTF-8 bytes; it reads back correctly only if the entry is
    // marked as UTF-8.
    ASSERT_TRUE(z.add("caf\xC3\xA9.txt", "x", 1, 1700000000));
    ASSERT_TRUE(z.add_file("from-disk.txt", dir / "on-disk.txt"));
    ASSERT_TRUE(z.close()) << z.error();

    std::string zip = (dir / "a.zip").string();
    EXPECT_NE(run("unzip -t '" + zip + "'").find("No errors detected"), std::string::npos);
    std::string info = run("zipinfo -v '" + zip + "'");
    EXPECT_EQ(info.find("FAILED"), std::string::npos) << info;
    EXPECT_NE(info.find("compression method:                             none (stored)"), std::string::npos);
    EXPECT_NE(info.find("compression method:                             deflated"), std::string::npos);
    EXPECT_NE(info.find("Unix file attributes (100644 octal):            -rw-r--r--"), std::string::npos);

    // The stored/deflated choice per entry, as Python's zipfile reads it.
    std::string py =
        run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
            "print(';'.join('%s=%d/%d/%d' % (i.filename, i.compress_type, i.file_size, i.flag_bits) "
            "for i in z.infolist())); print(z.read('logs/run.log').decode())\" '" +
            zip + "'");
    // The fields are method/size/flags: method 0 is stored, 8 is deflated, and 2048 is bit 11,
    // which marks the name as UTF-8. The plain ASCII names carry that bit too.
    EXPECT_NE(py.find("random.bin=0/100/2048"), std::string::npos) << py;
    EXPECT_NE(py.find("zeros.bin=8/100/2048"), std::string::npos) << py;
    EXPECT_NE(py.find("empty.txt=0/0/2048"), std::string::npos) << py;
    EXPECT_NE(py.find("caf\xC3\xA9.txt=0/1/2048"), std::string::npos) << py;
    EXPECT_NE(py.find("line one\nline two"), std::string::npos) << py;
}

// Entries larger than the pieces they stream in, from disk and from memory:
// each is deflated or, where deflate makes it larger, written again stored in
// the same place, with nothing of the longer deflated bytes left between it
// and the next entry.
TEST_F(Zip, LargeEntriesStreamAndAnEntryThatDeflateEnlargesIsStored) {
    std::mt19937 rng(11);
    std::vector<uint8_t> noise(2200000);
    for (auto& b : noise) b = uint8_t(rng());
    std::string text;
    while (text.size() < 2500000) text += "[" + std::to_string(text.size()) + "] frame upload steer brake\n";
    std::ofstream(dir / "noise.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(noise.data()), std::streamsize(noise.size()));
    std::ofstream(dir / "big.log") << text;

    ZipWriter z;
    ASSERT_TRUE(z.open(dir / "big.zip"));
    ASSERT_TRUE(z.add_file("noise.bin", dir / "noise.bin"));
    ASSERT_TRUE(z.add_file("big.log", dir / "big.log"));
    ASSERT_TRUE(z.add("noise-mem.bin", noise.data(), noise.size(), 1700000000));
    // Comes right after an entry that was deflated and then rewritten as stored, so leftover bytes
    // of the longer attempt would lie in front of it and upset the offset sum below.
    ASSERT_TRUE(z.add("small.txt", "after", 5, 1700000000));
    ASSERT_TRUE(z.add("big-mem.log", text.data(), text.size(), 1700000000));
    ASSERT_TRUE(z.close()) << z.error();

    const std::string zip = (dir / "big.zip").string();
    EXPECT_NE(run("unzip -t '" + zip + "'").find("No errors detected"), std::string::npos);
    // Methods and sizes; the central directory starts right after the last
    // entry's bytes (nothing left over from a rewritten entry); the contents.
    std::string py =
        run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); i=z.infolist(); "
            "print(';'.join('%s=%d/%d' % (e.filename, e.compress_type, e.file_size) for e in i)); "
            "print(z.start_dir == sum(30 + len(e.filename) + e.compress_size for e in i)); "
            "print(z.read('noise.bin') == z.read('noise-mem.bin') == open(sys.argv[2], 'rb').read(), "
            "z.read('big.log') == z.read('big-mem.log') == open(sys.argv[3], 'rb').read())\" '" +
            zip + "' '" + (dir / "noise.bin").string() + "' '" + (dir / "big.log").string() + "'");
    // One joined string, so the order of the entries counts as well as their methods and sizes.
    // The noise is stored at its full 2200000 bytes, whether it came from disk or from memory.
    EXPECT_NE(py.find("noise.bin=0/2200000;big.log=8/" + std::to_string(text.size()) +
                      ";noise-mem.bin=0/2200000;"
                      "small.txt=0/5;big-mem.log=8/" +
                      std::to_string(text.size())),
              std::string::npos)
        << py;
    // The first True is the offset sum: 30 bytes of local header, the name and the data for each
    // entry, which leaves no room for extra fields or trailing descriptors. The other two compare
    // the contents with the files on disk.
    EXPECT_NE(py.find("True\nTrue True"), std::string::npos) << py;
}

TEST_F(Zip, FirstFailureDecidesAndNothingIsLeft) {
    ZipWriter z;
    ASSERT_TRUE(z.open(dir / "bad.zip"));
    EXPECT_FALSE(z.open(dir / "other.zip"));
    EXPECT_EQ(z.error(), "already open");
    ZipWriter y;
    // Takes the same path while z still has it open. That works because the name is claimed at
    // close and not at open.
    ASSERT_TRUE(y.open(dir / "bad.zip"));
    EXPECT_FALSE(y.add("", "x", 1, 0));
    // An add can still succeed after a failed one. The later add_file fails for a reason of its
    // own, yet error() keeps the first message, and close fails because of the earlier failures.
    EXPECT_TRUE(y.add("fine.txt", "x", 1, 0));
    EXPECT_FALSE(y.add_file("missing", dir / "missing.txt"));
    EXPECT_FALSE(y.close());
    EXPECT_EQ(y.error(), "bad entry name");
    EXPECT_FALSE(fs::exists(dir / "bad.zip"));

    ZipWriter w;
    EXPECT_FALSE(w.add("a", "x", 1, 0));
    EXPECT_EQ(w.error(), "the archive is not open");
    ZipWriter v;
    EXPECT_FALSE(v.open(dir / "no" / "such.zip"));
    EXPECT_EQ(v.error(), "cannot create " + (dir / "no" / "such.zip").string());
    {
        ZipWriter u;
        ASSERT_TRUE(u.open(dir / "dropped.zip"));
        ASSERT_TRUE(u.add("a", "x", 1, 0));
    }
    EXPECT_FALSE(fs::exists(dir / "dropped.zip"));  // never closed: removed
}

// The archive has no name until it is finished: a writer that dies on the
// way (here a child process that never closes) leaves no file at all, and a
// finished one never replaces a file of its name.
TEST_F(Zip, PublishedWholeOrNotAtAllAndNeverOverAFile) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ZipWriter z;
        // The child reports through its exit status, since a failed expectation in its copy of the
        // test framework would not reach the parent.
        bool ok = z.open(dir / "crash.zip") && z.add("a.txt", "abc", 3, 0);
        _exit(ok ? 0 : 1);  // no close, no destructor: as a crash would
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The whole folder is empty, so the unfinished archive has not left a temporary file under
    // another name either.
    EXPECT_TRUE(fs::is_empty(dir));

    ZipWriter z;
    ASSERT_TRUE(z.open(dir / "a.zip"));
    ASSERT_TRUE(z.add("a.txt", "abc", 3, 0));
    EXPECT_FALSE(fs::exists(dir / "a.zip"));  // not before it is finished
    ASSERT_TRUE(z.close()) << z.error();
    EXPECT_EQ(z.published(), dir / "a.zip");
    EXPECT_EQ(run("unzip -p '" + (dir / "a.zip").string() + "' a.txt"), "abc");

    std::ofstream(dir / "taken.zip") << "the player's file";
    ZipWriter y;
    // Opening succeeds although the name is taken; the clash is found at close, which must leave
    // the existing file as it was.
    ASSERT_TRUE(y.open(dir / "taken.zip"));
    ASSERT_TRUE(y.add("b.txt", "b", 1, 0));
    EXPECT_FALSE(y.close());
    EXPECT_EQ(y.error(), "cannot finish " + (dir / "taken.zip").string() + ": the name is taken");
    EXPECT_EQ(read(dir / "taken.zip"), std::vector<uint8_t>({'t', 'h', 'e', ' ', 'p', 'l', 'a', 'y', 'e', 'r', '\'',
                                                             's', ' ', 'f', 'i', 'l', 'e'}));

    // Under the first free one of several names; none free: refused.
    ZipWriter x;
    ASSERT_TRUE(x.open(dir / "taken.zip"));
    // The listed names are tried in order instead of the one given to open: taken.zip and a.zip
    // exist, so c.zip is used. The next writer finds all three taken, and its error still names
    // the path from open.
    ASSERT_TRUE(x.close({dir / "taken.zip", dir / "a.zip", dir / "c.zip"})) << x.error();
    EXPECT_EQ(x.published(), dir / "c.zip");
    ZipWriter w;
    ASSERT_TRUE(w.open(dir / "taken.zip"));
    EXPECT_FALSE(w.close({dir / "taken.zip", dir / "a.zip", dir / "c.zip"}));
    EXPECT_EQ(w.error(), "cannot finish " + (dir / "taken.zip").string() + ": every name for it is taken");
    size_t files = 0;
    // Anything but a regular file adds 100, so a total of 3 means exactly three regular files and
    // nothing else.
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 100;
    EXPECT_EQ(files, 3u);  // a.zip, taken.zip, c.zip and no temporary
}

TEST(ZipTime, DosTimeOfOldAndOddTimes) {
    // dos_time works in local time, so the zone is fixed; tzset makes the C library take up the
    // new value.
    setenv("TZ", "UTC", 1);
    tzset();
    // DOS dates begin in 1980, so an earlier time becomes 1980-01-01 00:00:00: year 0, month 1 <<
    // 5, day 1, which makes 0x0021 in the upper half.
    EXPECT_EQ(ZipWriter::dos_time(170000000), 0x00210000u);  // 1975
    // 2024-02-29 23:59:59 UTC: seconds in two-second steps.
    uint32_t t = ZipWriter::dos_time(1709251199);
    // The year counts from 1980, so 2024 is 44, above 4 bits of month and 5 bits of day.
    EXPECT_EQ(t >> 16, (44u << 9) | (2u << 5) | 29u);
    // Second 59 is kept as 59 / 2 = 29 and would read back as 58.
    EXPECT_EQ(t & 0xFFFF, (23u << 11) | (59u << 5) | 29u);
    // The time lies around the year 2230, but the year has 7 bits: 127 + 1980 = 2107 is the last
    // that fits.
    EXPECT_EQ(ZipWriter::dos_time(int64_t(4102444800) * 2) >> 25, 127u);  // capped at 2107
    // The well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(q9port::crc32_of("123456789", 9), 0xCBF43926u);
}

}  // namespace
