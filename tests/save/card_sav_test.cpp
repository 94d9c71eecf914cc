/*
 * Pins down the in-memory and on-disk form of saves: card timestamps, name rules, the running
 * CRC-32 and the .sav byte layout. Sample directories go through write_sav and back through
 * read_sav, which checks magic, version, length and checksum before the payload. Hand-built
 * payloads get a correct checksum from wrap_payload so that they reach the payload parser. The
 * last tests repeat this with real files in a temporary folder and check the error texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <limits>

#include "save/card.h"
#include "save/sav.h"
#include "save_fixtures.h"

namespace {

using namespace q9native::save;

// The casts do not check the range: month 13 passes through for the clamping test, but 256 would
// arrive as 0.
CardTimestamp ts(int y, int mo, int d, int h, int mi, int s) {
    return CardTimestamp{uint16_t(y), uint8_t(mo), uint8_t(d), uint8_t(h), uint8_t(mi), uint8_t(s)};
}

TEST(CardTime, UnixTimeToCardTimeIsUtcPlusNine) {
    // Nine hours ahead of UTC, second 0 is 09:00. One second earlier must borrow down to 08:59:59
    // on the same day.
    EXPECT_EQ(card_timestamp_from_unix(0), ts(1970, 1, 1, 9, 0, 0));
    EXPECT_EQ(card_timestamp_from_unix(-1), ts(1970, 1, 1, 8, 59, 59));
    EXPECT_EQ(card_timestamp_from_unix(951782400), ts(2000, 2, 29, 9, 0, 0));  // 2000-02-29 00:00 UTC
    // Times too far out for a 16-bit year stop at the limits, years 0 and 65535.
    EXPECT_EQ(card_timestamp_from_unix(std::numeric_limits<int64_t>::min()).year, 0);
    EXPECT_EQ(card_timestamp_from_unix(std::numeric_limits<int64_t>::max()).year, 65535);
}

TEST(CardTime, RoundTripsFromYearZeroToYear65535) {
    const int64_t first = unix_from_card_timestamp(ts(0, 1, 1, 0, 0, 0));
    const int64_t last = unix_from_card_timestamp(ts(65535, 12, 31, 23, 59, 59));
    // Each step is 37 years of 365 days plus 12345 seconds, so the time of day shifts too. The
    // steps need not land on last, which is checked separately.
    for (int64_t t = first; t <= last; t += 86400LL * 365 * 37 + 12345) {
        ASSERT_EQ(unix_from_card_timestamp(card_timestamp_from_unix(t)), t) << t;
    }
    EXPECT_EQ(unix_from_card_timestamp(card_timestamp_from_unix(last)), last);
    EXPECT_EQ(unix_from_card_timestamp(card_timestamp_from_unix(first)), first);
}

TEST(CardTime, OutOfRangeMonthAndDayAreClamped) {
    EXPECT_EQ(unix_from_card_timestamp(ts(2001, 0, 0, 0, 0, 0)), unix_from_card_timestamp(ts(2001, 1, 1, 0, 0, 0)));
    EXPECT_EQ(unix_from_card_timestamp(ts(2001, 13, 5, 0, 0, 0)), unix_from_card_timestamp(ts(2001, 12, 5, 0, 0, 0)));
    EXPECT_EQ(unix_from_card_timestamp(ts(2001, 3, 40, 0, 0, 0)), unix_from_card_timestamp(ts(2001, 3, 31, 0, 0, 0)));
}

TEST(CardTime, EightByteForm) {
    std::vector<uint8_t> b;
    put_card_timestamp(b, ts(2004, 9, 7, 12, 34, 56));
    // A zero byte, then second, minute, hour, day, month and the year low byte first: 2004 is
    // 0x07D4, stored as D4 07.
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 56, 34, 12, 7, 9, 0xD4, 0x07}));
    EXPECT_EQ(get_card_timestamp(b.data(), b.size(), 0), ts(2004, 9, 7, 12, 34, 56));
    put_le16(b, 0x1234);
    EXPECT_EQ(b[8], 0x34);
    EXPECT_EQ(b[9], 0x12);
}

TEST(CardNames, StorableAndSafeRules) {
    // Storable is the wider rule: 1 to 31 bytes, not "." or "..", no slash or NUL. Safe also
    // refuses a backslash. The NUL case passes its length, because a string made from the bare
    // literal would end at "a".
    struct Case {
        std::string name;
        bool storable, safe;
    } cases[] = {
        {std::string(31, 'a'), true, true},
        {std::string(32, 'a'), false, false},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"...", true, true},
        {"a/b", false, false},
        {std::string("a\0b", 3), false, false},
        {"a\\b", true, false},
        {"BASLUS-58291", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_storable_name(c.name), c.storable) << c.name;
        EXPECT_EQ(is_safe_card_name(c.name), c.safe) << c.name;
    }
}

TEST(CardCrc, MatchesZlibAndContinues) {
    const char* text = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits. The third argument is
    // the CRC so far: 4 bytes and then 5 give the same result, and no bytes give the seed back.
    EXPECT_EQ(q9native::save::crc32(text, 9, 0), 0xCBF43926u);
    EXPECT_EQ(q9native::save::crc32(text + 4, 5, q9native::save::crc32(text, 4, 0)), 0xCBF43926u);
    EXPECT_EQ(q9native::save::crc32(text, 0, 0x1234), 0x1234u);
}

// Set fields differ from each other so that a swapped one shows in a comparison. The second file
// has no bytes and the second directory has no files, which covers both empty cases.
CardSaveDirectories sample_dirs() {
    CardSaveDirectory a;
    a.name = "BASLUS-58291";
    a.mode = 0x8427;
    a.created = ts(2003, 4, 5, 6, 7, 8);
    a.modified = ts(2004, 5, 6, 7, 8, 9);
    CardSaveFile f1;
    f1.name = "icon.sys";
    f1.bytes = q9test::pattern(964, 1);
    f1.mode = 0x8497;
    f1.created = ts(2001, 1, 2, 3, 4, 5);
    f1.modified = ts(2002, 2, 3, 4, 5, 6);
    CardSaveFile f2;
    f2.name = "empty";
    f2.mode = 0x1234;
    a.files = {f1, f2};
    CardSaveDirectory b;
    b.name = "OTHER";
    b.mode = 0x0001;
    return {a, b};
}

TEST(Sav, EmptyListIsTwentyFourBytesWithZlibCrc) {
    const std::vector<uint8_t> bytes = write_sav({});
    // 8 bytes of magic, then 4 each for version, payload length, directory count and CRC. The
    // payload is just the count, hence length 4, and the CRC covers the 20 bytes before it.
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), "Q9PSAVE1\x01\0\0\0\x04\0\0\0\0\0\0\0", 20), 0);
    EXPECT_EQ(q9test::peek32(bytes, 20), uint32_t(::crc32(0, bytes.data(), 20)));
    std::string err;
    auto back = read_sav(bytes, &err);
    ASSERT_TRUE(back) << err;
    EXPECT_TRUE(back->empty());
}

TEST(Sav, WriteThenReadKeepsEverything) {
    const CardSaveDirectories dirs = sample_dirs();
    std::vector<uint8_t> bytes = write_sav(dirs);
    bytes.push_back(0xEE);  // bytes after the CRC are not read
    std::string err;
    auto back = read_sav(bytes, &err);
    ASSERT_TRUE(back) << err;
    EXPECT_EQ(*back, dirs);
}

TEST(Sav, EveryFlippedByteIsCaughtByTheRightCheck) {
    const std::vector<uint8_t> good = write_sav(sample_dirs());
    // Stops before the four CRC bytes. Magic and version are checked ahead of the checksum and
    // have their own messages: a flip in byte 8 makes version 0, one in byte 9 makes 257.
    for (size_t i = 0; i + 4 < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x01;
        std::string err;
        ASSERT_FALSE(read_sav(bad, &err)) << i;
        if (i < 8) {
            EXPECT_EQ(err, "not a .sav file") << i;
        } else if (i < 12) {
            EXPECT_EQ(err.rfind(".sav version ", 0), 0u) << i << ": " << err;
        } else if (i < 16) {
            // A flipped length bit can push the payload past the end, which is truncation, or
            // shorten it, so that the CRC is read from the wrong place.
            EXPECT_TRUE(err == ".sav truncated" || err == ".sav checksum mismatch") << i << ": " << err;
        } else {
            EXPECT_EQ(err, ".sav checksum mismatch") << i;
        }
    }
}

// A .sav around a hand-made payload, with a correct CRC.
std::vector<uint8_t> wrap_payload(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out{'Q', '9', 'P', 'S', 'A', 'V', 'E', '1'};
    put_le32(out, 1);
    put_le32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    // The checksum covers magic, version, length and payload, so it has to be added last.
    put_le32(out, q9native::save::crc32(out.data(), out.size(), 0));
    return out;
}

void put_name(std::vector<uint8_t>& p, const std::string& n) {
    p.push_back(uint8_t(n.size()));
    p.insert(p.end(), n.begin(), n.end());
}

void put_dir_head(std::vector<uint8_t>& p, const std::string& name, uint32_t files) {
    put_name(p, name);
    put_le16(p, 0x8427);
    // Zero bytes fill the place of the created and modified timestamps, 8 bytes each.
    p.resize(p.size() + 16, 0);
    put_le32(p, files);
}

void put_file(std::vector<uint8_t>& p, const std::string& name, const std::vector<uint8_t>& body) {
    put_name(p, name);
    put_le16(p, 0x8497);
    p.resize(p.size() + 16, 0);
    put_le32(p, uint32_t(body.size()));
    p.insert(p.end(), body.begin(), body.end());
}

TEST(Sav, ReaderMessagesInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* want;
    };
    std::vector<Case> cases;
    cases.push_back({"short", {'Q', '9'}, "not a .sav file"});
    {
        std::vector<uint8_t> v = write_sav({});
        // This also breaks the CRC, yet the version message is expected, so that check must come
        // first.
        v[8] = 2;
        cases.push_back({"version", v, ".sav version 2 (this build reads 1)"});
        std::vector<uint8_t> t = write_sav({});
        t[12] = 200;  // payload length beyond the file, CRC not looked at
        cases.push_back({"length", t, ".sav truncated"});
    }
    cases.push_back({"payload under 4", wrap_payload({1, 0}), ".sav payload malformed"});
    {
        std::vector<uint8_t> p;
        put_le32(p, 1);
        put_dir_head(p, "D", 1);
        put_file(p, "..", {1});
        cases.push_back({"bad file name", wrap_payload(p), ".sav: a bad file name"});
    }
    {
        std::vector<uint8_t> p;
        put_le32(p, 1);
        put_dir_head(p, "..", 1);
        put_file(p, "ok", {1});
        cases.push_back({"bad dir name after good files", wrap_payload(p), ".sav: a bad directory name"});
    }
    {
        std::vector<uint8_t> p;
        put_le32(p, 1);
        // Announces 10 name bytes but gives one. That counts as a bad name, not a malformed
        // payload.
        p.push_back(10);
        p.push_back('A');
        cases.push_back({"ends inside dir name", wrap_payload(p), ".sav: a bad directory name"});
    }
    {
        std::vector<uint8_t> p;
        put_le32(p, 1);
        put_dir_head(p, "D", 1);
        put_file(p, "f", {1, 2, 3});
        // Two of the three content bytes go while the size field still says 3.
        p.erase(p.end() - 2, p.end());
        cases.push_back({"ends inside contents", wrap_payload(p), ".sav payload malformed"});
    }
    {
        std::vector<uint8_t> p;
        // Zero directories leave one byte unread, and the payload must be used up exactly.
        put_le32(p, 0);
        p.push_back(0);
        cases.push_back({"bytes left over", wrap_payload(p), ".sav payload malformed"});
    }
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(read_sav(c.bytes, &err)) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
}

TEST(Sav, DirectoryCountIsCappedAt1024) {
    std::vector<uint8_t> p;
    // Announces 2000 directories but holds 1024. The reader stops at its cap without an error, and
    // no bytes are left over to make the payload malformed.
    put_le32(p, 2000);
    for (int i = 0; i < 1024; ++i) put_dir_head(p, "D" + std::to_string(i), 0);
    std::string err;
    auto dirs = read_sav(wrap_payload(p), &err);
    ASSERT_TRUE(dirs) << err;
    EXPECT_EQ(dirs->size(), 1024u);
    EXPECT_EQ(dirs->back().name, "D1023");
}

TEST(SavFile, WriteMakesTheFoldersAndReplacesWhole) {
    q9test::TempDir dir;
    const auto path = dir / "a" / "b" / "profile-1.sav";
    std::string err;
    ASSERT_TRUE(write_sav_file(path, sample_dirs(), &err)) << err;
    auto back = read_sav_file(path, &err);
    ASSERT_TRUE(back) << err;
    EXPECT_EQ(*back, sample_dirs());
    EXPECT_FALSE(std::filesystem::exists(dir / "a" / "b" / "profile-1.sav.tmp"));
    // A plain file where a folder is needed makes the write fail. The system's reason in the
    // brackets is not compared.
    q9test::write_bytes(dir / "file", "");
    EXPECT_FALSE(write_sav_file(dir / "file" / "x.sav", {}, &err));
    EXPECT_EQ(err.rfind("cannot create " + (dir / "file" / "x.sav.tmp").string() + " (", 0), 0u) << err;
}

TEST(SavFile, ReadMessagesNameThePath) {
    q9test::TempDir dir;
    std::string err;
    EXPECT_FALSE(read_sav_file(dir / "missing.sav", &err));
    EXPECT_EQ(err, "cannot open " + (dir / "missing.sav").string() + " (No such file or directory)");
    q9test::write_bytes(dir / "bad.sav", "hello");
    EXPECT_FALSE(read_sav_file(dir / "bad.sav", &err));
    EXPECT_EQ(err, (dir / "bad.sav").string() + ": not a .sav file");
    EXPECT_FALSE(read_file_bytes(dir.path(), &err));
    EXPECT_EQ(err, dir.path().string() + " is not a regular file");
    // Opening a FIFO for reading normally blocks until a writer opens it, so a plain open would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // refused, not waited on
    EXPECT_FALSE(read_file_bytes(dir / "pipe", &err));
    EXPECT_EQ(err, (dir / "pipe").string() + " is not a regular file");
}

}  // namespace
