// The replay reader, the list of a folder and the verdict on whether a replay
// plays here, on files written by an independent generator (make_replay.py:
// its own sections, varints and zlib's CRC-32) around a .sav made by our
// writer.
#include "save/replay.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "save/sav.h"
#include "save_fixtures.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9native::save {
namespace {

namespace fs = std::filesystem;

// The fixtures come from a script, so these tests need python3 when they run.
const std::string kGenerator = std::string(Q9_TEST_SOURCE_DIR) + "/make_replay.py";

// The generator's fixtures, written once for the whole program.
class Replays : public ::testing::Test {
protected:
    // The card is written before the script runs, because the script reads it through --card. The
    // result is only stored here; SetUp reports it, so a failed generator fails the tests of this
    // fixture with a clear message instead of a series of odd mismatches.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<q9test::TempDir>();
        sav_ = write_sav(q9test::game_directories(q9test::make_game_save()));
        q9test::write_bytes(dir_->path() / "card.sav", sav_);
        generated_ = q9test::run_tool(
            {"python3", kGenerator, "cases", (dir_->path() / "cases").string(), "--card", dir_->str("card.sav")});
    }
    // Destroys the TempDir at the end of the suite rather than during static destruction at
    // program exit.
    static void TearDownTestSuite() { dir_.reset(); }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use
    // fixtures that were not written.
    void SetUp() override { ASSERT_TRUE(generated_) << "make_replay.py failed"; }

    static std::vector<uint8_t> bytes(const std::string& name) {
        return q9test::read_bytes(dir_->path() / "cases" / (name + ".q9replay"));
    }
    // The emptiness check separates a bad fixture from a refusal by the reader, which could
    // otherwise look the same to a case that expects "is not a replay file". With keep false the
    // reader is asked for the header only.
    static std::optional<ReplayInfo> read(const std::string& name, std::string* err, bool keep = true) {
        const std::vector<uint8_t> b = bytes(name);
        EXPECT_FALSE(b.empty()) << name;
        return read_replay_header(b.data(), b.size(), err, keep);
    }
    // One file written by the generator's "one" mode.
    static fs::path one(const fs::path& out, const std::vector<std::string>& args) {
        // EXPECT is used because ASSERT cannot return from a function with a result. The path
        // therefore comes back even when the script failed, and the caller carries on.
        std::vector<std::string> argv = {"python3", kGenerator, "one", out.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(q9test::run_tool(argv)) << out;
        return out;
    }

    // Static because SetUpTestSuite runs before any fixture object exists. The folder and its
    // files are shared by the tests of this fixture, so a test that adds a file there should
    // remove it again. sav_ is kept to compare with the card read back out of a replay.
    static std::unique_ptr<q9test::TempDir> dir_;
    static std::vector<uint8_t> sav_;
    static bool generated_;
};
std::unique_ptr<q9test::TempDir> Replays::dir_;
std::vector<uint8_t> Replays::sav_;
bool Replays::generated_ = false;

// Pins each phrase word for word. The phrases have no subject, because replay_problem puts "This
// file" in front of them. Fixtures that expect a structural error must carry a correct checksum:
// AnyChangedByteFailsTheChecksum shows that a wrong one is reported before the sections are looked
// at.
TEST_F(Replays, EveryPhraseOfTheReader) {
    std::string card_reason;
    const std::string not_a_save = "not a save file";
    // The wording for a bad card belongs to read_sav. Asking it for the reason keeps the expected
    // phrase in step with that reader, and the assertion stops an empty reason from weakening the
    // comparison.
    read_sav(reinterpret_cast<const uint8_t*>(not_a_save.data()), not_a_save.size(), &card_reason);
    ASSERT_FALSE(card_reason.empty());

    struct Case {
        const char* name;
        std::string phrase;  // empty: read
    };
    // Some rows fix an order or a tolerance. With both OPTS and CARD absent, OPTS is the one
    // named. Extra bytes at the end of HEAD, TEXT and CHKS are accepted, while PADS must be used
    // up exactly. Unknown sections are passed over, and a second HEAD is no error. A format of 0
    // or -1 gets the same sentence as a newer one, with the number printed as signed.
    const Case cases[] = {
        {"good", ""},
        {"short", "is not a replay file"},
        {"bad_magic", "is not a replay file"},
        {"empty", "is incomplete (no HEAD section)"},
        {"version_2", "was made by a newer version of the port (replay format 2; this one reads up to 1)"},
        {"version_0", "was made by a newer version of the port (replay format 0; this one reads up to 1)"},
        {"version_negative", "was made by a newer version of the port (replay format -1; this one reads up to 1)"},
        {"crc_wrong", "is damaged (its checksum does not match)"},
        {"section_past_end", "is damaged (a section runs past the end)"},
        {"count_too_large", "is damaged (a section runs past the end)"},
        {"bytes_after_sections", "is damaged (its length does not match its sections)"},
        {"count_too_small", "is damaged (its length does not match its sections)"},
        {"no_head", "is incomplete (no HEAD section)"},
        {"no_disc", "is incomplete (no DISC section)"},
        {"no_opts", "is incomplete (no OPTS section)"},
        {"no_card", "is incomplete (no CARD section)"},
        {"no_pads", "is incomplete (no PADS section)"},
        {"no_opts_no_card", "is incomplete (no OPTS section)"},
        {"two_heads", ""},
        {"unknown_section", ""},
        {"head_short", "is damaged (HEAD)"},
        {"head_trailing", ""},
        {"disc_short", "is damaged (DISC)"},
        {"no_info", ""},
        {"card_1_byte", "is damaged (CARD)"},
        {"card_0_0", ""},
        {"card_0_6", ""},
        {"card_1_6", "is damaged (CARD)"},
        {"card_1_0", "is damaged (CARD)"},
        {"card_bad_sav", "is damaged (its memory card: " + card_reason + ")"},
        {"pads_32", "is damaged (PADS)"},
        {"pads_35", "is damaged (PADS)"},
        {"pads_36_none", ""},
        {"pads_trailing", "is damaged (PADS)"},
        {"pads_op_8_last", "is damaged (PADS: an unknown op)"},
        {"pads_op_8_first", "is damaged (PADS: an unknown op)"},
        {"pads_count_past_length", "is damaged (PADS)"},
        {"pads_count_short", "is damaged (PADS)"},
        {"pads_mask_bytes_short", "is damaged (PADS)"},
        {"pads_varint_10_top_bit", "is damaged (PADS)"},
        {"pads_varint_bit_63", ""},
        {"text_short", "is damaged (TEXT)"},
        {"text_trailing", ""},
        {"sets_short", "is damaged (SETS)"},
        {"chks_short", "is damaged (CHKS)"},
        {"chks_trailing", ""},
        {"no_optional", ""},
    };
    for (const Case& c : cases) {
        // A marker text, so that a successful read which writes to err is noticed too.
        std::string err = "untouched";
        const auto info = read(c.name, &err);
        if (c.phrase.empty()) {
            EXPECT_TRUE(info) << c.name << ": " << err;
            EXPECT_EQ(err, "untouched") << c.name;
        } else {
            EXPECT_FALSE(info) << c.name;
            EXPECT_EQ(err, c.phrase) << c.name;
        }
        // Without an error text the result is the same.
        const std::vector<uint8_t> b = bytes(c.name);
        // Leaves out the error pointer and the keep argument, so the default path is run on every
        // fixture as well.
        EXPECT_EQ(read_replay_header(b.data(), b.size()).has_value(), c.phrase.empty()) << c.name;
    }
}

// Compares every part of one complete replay with values known from the generator, then reads it
// again without the body.
TEST_F(Replays, GoodFileDecodesWhole) {
    std::string err;
    const auto info = read("good", &err);
    ASSERT_TRUE(info) << err;
    EXPECT_EQ(info->format, 1);
    EXPECT_EQ(info->frames, 1000u);
    EXPECT_EQ(info->recorded, 1700000000);
    EXPECT_EQ(info->head_value, 7u);
    EXPECT_EQ(info->build, "1.4.0+aaaa");
    EXPECT_EQ(info->disc_size, 123456u);
    EXPECT_EQ(info->disc_digest, 0x0123456789ABCDEFull);
    // INFO's lines: "driving=Car A", "x", "=v", "k=a=b".
    const KeyLines expected_info = {{"driving", "Car A"}, {"", "v"}, {"k", "a=b"}};
    // A line without "=" is dropped, an empty key is kept, and only the first "=" splits, so
    // "k=a=b" has the value "a=b".
    EXPECT_EQ(info->info, expected_info);
    EXPECT_EQ(info->opts, (KeyLines{{"seed", "1"}}));
    EXPECT_TRUE(info->has_card);
    EXPECT_EQ(info->card_file, 2);
    // The card must come back byte for byte as write_sav made it.
    EXPECT_EQ(info->card, sav_);

    std::array<uint8_t, 32> start{};
    for (size_t i = 0; i < start.size(); ++i) start[i] = uint8_t(i);
    EXPECT_EQ(info->pad_start, start);
    ASSERT_EQ(info->pad_events.size(), 4u);
    // Pad 0 changes bytes 0 and 5; pad 1 byte 31 from its own running state.
    std::array<uint8_t, 32> pad0 = start, pad1 = start;
    // Both pads begin from the same 32 start bytes but run on separately. An event holds the pad's
    // whole state after its change, not just the changed bytes, so pad 0's 0xAA and 0x55 must not
    // show up in pad 1.
    pad0[0] = 0xAA;
    pad0[5] = 0x55;
    pad1[31] = 9;
    const ReplayPadEvent& e0 = info->pad_events[0];
    EXPECT_EQ(e0.frame, 0u);
    EXPECT_EQ(e0.pad, 0);
    EXPECT_EQ(e0.kind, 0);
    EXPECT_EQ(e0.state, pad0);
    const ReplayPadEvent& e1 = info->pad_events[1];
    EXPECT_EQ(e1.frame, 3u);
    EXPECT_EQ(e1.pad, 1);
    EXPECT_EQ(e1.state, pad1);
    const ReplayPadEvent& e2 = info->pad_events[2];
    EXPECT_EQ(e2.frame, 5u);
    EXPECT_EQ(e2.pad, 0);
    EXPECT_EQ(e2.kind, 1);
    // An event of kind 1 carries 32 zero bytes instead of the pad's running state.
    EXPECT_EQ(e2.state, (std::array<uint8_t, 32>{}));
    // Op 1 with mask 0: pad 1's running state, unchanged.
    const ReplayPadEvent& e3 = info->pad_events[3];
    EXPECT_EQ(e3.frame, 6u);
    EXPECT_EQ(e3.pad, 1);
    EXPECT_EQ(e3.kind, 0);
    // The 9 set at frame 3 is still there, so neither pad 0's event in between nor the empty mask
    // disturbed pad 1.
    EXPECT_EQ(e3.state, pad1);

    ASSERT_EQ(info->texts.size(), 2u);
    EXPECT_EQ(info->texts[1].frame, 15u);
    EXPECT_EQ(info->texts[1].text, "lap 2");
    ASSERT_EQ(info->sets.size(), 1u);
    EXPECT_EQ(info->sets[0].frame, 4u);
    EXPECT_EQ(info->sets[0].key, "volume");
    EXPECT_EQ(info->sets[0].value, "7");
    EXPECT_EQ(info->check_interval, 300u);
    ASSERT_EQ(info->checks.size(), 2u);
    EXPECT_EQ(info->checks[1].frame, 600u);
    EXPECT_EQ(info->checks[1].value, 0x2222u);

    // A header-only read checks the same and keeps none of the body.
    const auto header = read("good", &err, false);
    // The card's bytes are dropped with the rest of the body, yet has_card stays true. Code that
    // works on a header-only read has to ask has_card and not whether card is empty.
    ASSERT_TRUE(header) << err;
    EXPECT_EQ(header->build, info->build);
    EXPECT_TRUE(header->pad_events.empty());
    EXPECT_TRUE(header->texts.empty() && header->sets.empty() && header->checks.empty() && header->card.empty());
    EXPECT_TRUE(header->has_card);
}

TEST_F(Replays, SectionsInDetail) {
    std::string err;
    // With two HEAD sections the first one counts.
    EXPECT_EQ(read("two_heads", &err)->build, "1.4.0+first");
    const auto no_card = read("card_0_0", &err);
    EXPECT_FALSE(no_card->has_card);
    EXPECT_TRUE(no_card->card.empty());
    // The number 6 is kept as stored. It is not wrong by itself, since only card_1_6 is refused in
    // the table above.
    EXPECT_EQ(read("card_0_6", &err)->card_file, 6);
    // Without a CHKS section the interval falls back to the default and is not left at zero.
    EXPECT_EQ(read("no_optional", &err)->check_interval, kDefaultCheckInterval);
    EXPECT_TRUE(read("no_info", &err)->info.empty());
    const auto bit63 = read("pads_varint_bit_63", &err);
    ASSERT_EQ(bit63->pad_events.size(), 1u);
    // A varint carries 7 bits per byte, so nine bytes hold bits 0 to 62 and bit 63 is the lowest
    // bit of the tenth. That is the largest bit a 64-bit frame can have; pads_varint_10_top_bit
    // goes beyond it and is refused.
    EXPECT_EQ(bit63->pad_events[0].frame, 1ull << 63);
    EXPECT_EQ(bit63->pad_events[0].kind, 1);
}

// One byte changed anywhere from the section count to the CRC is caught by
// the checksum, whatever else it breaks.
TEST_F(Replays, AnyChangedByteFailsTheChecksum) {
    const std::vector<uint8_t> good = bytes("good");
    // Starts at the section count and runs through the stored CRC itself. Many of these changes
    // also break a count, a length or an op, but the phrase stays the same because the checksum is
    // compared first. CRC-32 detects every change confined to one byte, so no offset can slip
    // through.
    for (size_t at = 12; at < good.size(); ++at) {
        std::vector<uint8_t> b = good;
        b[at] ^= 0x40;
        std::string err;
        EXPECT_FALSE(read_replay_header(b.data(), b.size(), &err)) << at;
        EXPECT_EQ(err, "is damaged (its checksum does not match)") << at;
    }
}

// Repeated keys are kept in file order and key_value returns the first. Only "\n" ends a line, so
// the "\r" of a Windows line end stays in the value: "a=1\r\n" gives "1\r". Empty lines produce no
// pair.
TEST(ReplayKeyLines, Pairs) {
    EXPECT_EQ(parse_key_lines("driving=Car A\nx\n=v\nk=a=b"),
              (KeyLines{{"driving", "Car A"}, {"", "v"}, {"k", "a=b"}}));
    EXPECT_EQ(parse_key_lines("a=1\r\na=2\n\n"), (KeyLines{{"a", "1\r"}, {"a", "2"}}));
    EXPECT_TRUE(parse_key_lines("").empty());
    EXPECT_EQ(key_value(parse_key_lines("a=1\na=2"), "a"), "1");
    EXPECT_FALSE(key_value(parse_key_lines("a=1"), "b"));
}

TEST(ReplayCursor, ReadsStopAtTheEnd) {
    const uint8_t data[] = {0x05, 0x00, 'a', 'b'};
    // The stored length promises more than the bytes that remain. The result is an empty string,
    // not the part that was there, and ok turns false. Callers can thus do several reads in a row
    // and test ok once at the end.
    SectionReader r{data, sizeof data, 0, true};
    EXPECT_EQ(r.text(), "");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.u32(), 0u);  // stays failed
    // The reader is given 2 of the array's 4 bytes. A 4-byte read has to fail by the given size,
    // although the memory behind it exists.
    SectionReader v{data, 2, 0, true};
    EXPECT_EQ(v.u32(), 0u);
    EXPECT_FALSE(v.ok);
}

TEST_F(Replays, FilesThatCannotBeRead) {
    std::string err;
    EXPECT_FALSE(read_replay_file(dir_->path() / "missing.q9replay", &err));
    EXPECT_EQ(err, "cannot be read");
    // A directory gets the same phrase as a missing file.
    EXPECT_FALSE(read_replay_file(dir_->path() / "cases", &err));
    EXPECT_EQ(err, "cannot be read");
    // Above 64 MiB the file is refused before it is read.
    const fs::path big = dir_->path() / "big.q9replay";
    q9test::write_bytes(big, bytes("good"));
    // Growing the file appends zeros, which takes it one byte past the limit of 64 x 1048576 =
    // 67108864.
    fs::resize_file(big, kMaxReplayBytes + 1);
    EXPECT_FALSE(read_replay_file(big, &err));
    EXPECT_EQ(err, "is too large for a replay (67108865 bytes; at most 67108864)");
    // Exactly at the limit the file is let through. The checksum phrase proves it: the size check
    // passed, and the contents, changed by the added zeros, were really read.
    fs::resize_file(big, kMaxReplayBytes);
    EXPECT_FALSE(read_replay_file(big, &err));
    EXPECT_EQ(err, "is damaged (its checksum does not match)");
    // The folder is shared with the other tests, and this file is 64 MiB.
    fs::remove(big);
}

// Of the seven names made here four are listed. The upper-case extension, the directory and the
// dangling link are left out; a link to a real file is followed and listed under its own name.
// Files that fail to parse stay in the list with their error, so the player can see why they do
// not work.
TEST_F(Replays, FolderListNewestFirst) {
    q9test::TempDir tmp;
    const fs::path folder = tmp.path() / "replays";
    EXPECT_TRUE(scan_replays(folder).empty());  // missing
    fs::create_directories(folder);
    EXPECT_TRUE(scan_replays(folder).empty());

    const int64_t yesterday = int64_t(std::time(nullptr)) - 86400;
    one(folder / "recorded.q9replay", {"--recorded", std::to_string(yesterday)});
    q9test::write_bytes(folder / "a.q9replay", std::string("not a replay"));
    q9test::write_bytes(folder / "b.q9replay", std::string("nor this"));
    q9test::write_bytes(folder / "x.Q9REPLAY", bytes("good"));
    fs::create_directories(folder / "y.q9replay");
    fs::create_symlink(folder / "recorded.q9replay", folder / "link.q9replay");
    fs::create_symlink(folder / "gone", folder / "dangling.q9replay");

    const std::vector<ReplayEntry> list = scan_replays(folder);
    std::vector<std::string> names;
    for (const ReplayEntry& e : list) names.push_back(e.path.filename().string());
    // recorded and link hold the same replay and so the same time; the greater name goes first, as
    // it does for b and a. Those two have no header and come after the dated ones.
    EXPECT_EQ(names, (std::vector<std::string>{"recorded.q9replay", "link.q9replay", "b.q9replay", "a.q9replay"}));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[0].info);
    EXPECT_TRUE(list[0].error.empty());
    EXPECT_EQ(list[0].size, fs::file_size(folder / "recorded.q9replay"));
    // The list keeps the header only.
    EXPECT_TRUE(list[0].info->pad_events.empty());
    EXPECT_FALSE(list[3].info);
    EXPECT_EQ(list[3].error, "is not a replay file");
    EXPECT_EQ(list[3].size, 12u);
}

TEST(ReplayOrder, NewestThenGreaterName) {
    // Without a time the entry has no info at all, like a file that could not be read.
    const auto entry = [](const char* name, std::optional<int64_t> recorded) {
        ReplayEntry e;
        e.path = fs::path("/r") / name;
        if (recorded) {
            e.info = ReplayInfo{};
            e.info->recorded = *recorded;
        }
        return e;
    };
    // A later time wins and equal times fall back to the greater name. An entry without a header
    // behaves as if recorded at 0, which is why "a" with time 1 comes before a headerless "z".
    EXPECT_TRUE(replay_list_order(entry("a", 10), entry("b", 5)));
    EXPECT_TRUE(replay_list_order(entry("b", 5), entry("a", 5)));
    EXPECT_FALSE(replay_list_order(entry("a", 5), entry("b", 5)));
    EXPECT_TRUE(replay_list_order(entry("a", 1), entry("z", std::nullopt)));
    // Recorded before 1970 sinks below a file without a header.
    EXPECT_TRUE(replay_list_order(entry("a", std::nullopt), entry("b", -5)));
}

// Level 0 is an exact match and has no text, level 1 is a note, and level 2 means the replay
// cannot play here. The disc is judged before the build: the row with 9.9.9+zzzz differs in both
// and gets the disc text. Releases are compared by the part before "+", so 1.4.1+aaaa and
// 1.4.0+aaaa differ despite the equal ending. A "-dirty" build gets a note even when the two
// strings are identical.
TEST(ReplayVerdicts, Table) {
    const ReplayTarget target{100, 0xABC, "1.4.0+bbbb"};
    struct Case {
        uint64_t size, digest;
        const char* build;
        const char* version;
        int level;
        std::string text;
    };
    const Case cases[] = {
        {100, 0xABC, "1.4.0+bbbb", nullptr, 0, ""},
        {100, 0xABC, "1.4.0+aaaa", nullptr, 1,
         "It was recorded by build 1.4.0+aaaa and this is 1.4.0+bbbb: the same release, so it should play the "
         "same; the checkpoints tell if it does not."},
        {100, 0xABC, "1.4.1+aaaa", "1.4.0+aaaa", 2,
         "It was recorded by version 1.4.1+aaaa of the port, and this is 1.4.0+aaaa. A replay plays only on the "
         "release that recorded it."},
        {100, 0xABC, "1.4.0+aaaa-dirty", "1.4.0+aaaa-dirty", 1,
         "It was recorded by a build with local changes (1.4.0+aaaa-dirty), maybe not this one; the checkpoints "
         "tell if it does not play the same."},
        // No "+": the whole text is the release.
        {100, 0xABC, "1.4.0", "1.4.0+aaaa", 1,
         "It was recorded by build 1.4.0 and this is 1.4.0+aaaa: the same release, so it should play the same; "
         "the checkpoints tell if it does not."},
        {100, 0xABD, "1.4.0+bbbb", nullptr, 2,
         "It was recorded with another game disc (its program SLUS_582.91: 100 bytes, 0000000000000abd; this one: "
         "100 bytes, 0000000000000abc). A replay plays only with the disc that recorded it."},
        {101, 0xABC, "9.9.9+zzzz", nullptr, 2,
         "It was recorded with another game disc (its program SLUS_582.91: 101 bytes, 0000000000000abc; this one: "
         "100 bytes, 0000000000000abc). A replay plays only with the disc that recorded it."},
    };
    for (const Case& c : cases) {
        ReplayInfo info;
        info.disc_size = c.size;
        info.disc_digest = c.digest;
        info.build = c.build;
        ReplayTarget t = target;
        // Rows with a null version keep the target's 1.4.0+bbbb.
        if (c.version) t.version = c.version;
        const ReplayVerdict v = replay_verdict(info, t);
        EXPECT_EQ(v.level, c.level) << c.build;
        EXPECT_EQ(v.text, c.text) << c.build;

        ReplayEntry entry;
        entry.info = info;
        // Starts with values that no verdict has, so the check below proves that it was filled in.
        ReplayVerdict out{-1, "x"};
        // Only level 2 counts as a problem. A level 1 note gives an empty string here and reaches
        // the caller through out.
        EXPECT_EQ(replay_problem(entry, t, &out), c.level == 2 ? c.text : "") << c.build;
        EXPECT_EQ(out.level, c.level);
    }
    ReplayEntry unread;
    unread.error = "is damaged (PADS)";
    ReplayVerdict untouched{-1, "x"};
    // For an unread file the stored phrase becomes a full sentence. No verdict was reached, so out
    // must keep what the caller put in it.
    EXPECT_EQ(replay_problem(unread, target, &untouched), "This file is damaged (PADS).");
    EXPECT_EQ(untouched.level, -1);
}

// Frames run at 59.94 per second and the result is rounded down: 215778 frames are 3599.9 s and
// still read 59:59. Hours appear once there are any, and minutes then take two digits, as in
// 25:01:40. Hours go on past 24 instead of turning into days.
TEST(ReplayLength, MinutesAndHours) {
    EXPECT_EQ(replay_length_text(0), "0:00");
    EXPECT_EQ(replay_length_text(215784), "1:00:00");  // 59.94 x 3600 frames
    EXPECT_EQ(replay_length_text(215778), "59:59");    // 3599.9 s
    EXPECT_EQ(replay_length_text(5994), "1:40");       // 100 s
    EXPECT_EQ(replay_length_text(215784ull * 25 + 5994), "25:01:40");
    // Asks only for some text at the largest count, not for a particular one.
    EXPECT_FALSE(replay_length_text(UINT64_MAX).empty());
}

TEST(ReplayFolder, InTheDataFolder) {
    EXPECT_EQ(replays_folder("/d"), fs::path("/d/replays"));
    // An empty data folder must give an empty path. Plain joining would give "replays", a folder
    // relative to wherever the program was started.
    EXPECT_TRUE(replays_folder("").empty());
}

}  // namespace
}  // namespace q9native::save
