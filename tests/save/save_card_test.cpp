/*
 * Drives SaveCard over scratch folders and checks the environment switches, active-slot file and
 * clock readings around it. A card starts with nothing attached; attach or attach_directories
 * builds an image for one slot, page and block calls then work on that image, and detach empties
 * it. Settings travel through process-wide environment variables, which must be set before the
 * call that reads them. Because rtc_now holds on to its first good reading, its tests run in child
 * processes that exit with a verdict.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "save/card_image.h"
#include "save/save_card.h"
#include "save_fixtures.h"

namespace {

using namespace q9native::save;
namespace fs = std::filesystem;

// Sets an environment variable for one scope.
struct EnvVar {
    std::string name;
    EnvVar(const char* n, const char* value) : name(n) {
        if (value)
            ::setenv(n, value, 1);
        else
            ::unsetenv(n);
    }
    ~EnvVar() { ::unsetenv(name.c_str()); }
};

TEST(SaveCard, ProbeAndPageAccessBounds) {
    q9test::TempDir tmp;
    SaveCard card(tmp.path());
    EXPECT_EQ(card.probe(), 0);
    EXPECT_EQ(card.probes, 1u);
    std::vector<uint8_t> page(512);
    EXPECT_FALSE(card.read_pages(0, 1, page.data(), page.size()));  // no card

    std::string err;
    ASSERT_TRUE(card.attach(3, &err)) << err;  // no profile-3 folder: a blank formatted card
    EXPECT_EQ(card.image, build_card_image({}));
    // The first probe after an attach answers 2 and the next 1, so the change of card is reported
    // once; with no card it was 0.
    EXPECT_EQ(card.probe(), 2);
    EXPECT_EQ(card.probe(), 1);

    EXPECT_TRUE(card.read_pages(16383, 1, page.data(), page.size()));
    EXPECT_FALSE(card.read_pages(16384, 1, page.data(), page.size()));
    std::vector<uint8_t> two(1024);
    EXPECT_FALSE(card.read_pages(16383, 2, two.data(), two.size()));
    EXPECT_FALSE(card.read_pages(0, 1, page.data(), 511));
    // Refused reads, including the one before the attach, leave the counter alone: only page 16383
    // was counted.
    EXPECT_EQ(card.pages_read, 1u);

    const std::vector<uint8_t> odd(1000, 7);
    EXPECT_FALSE(card.write_pages(0, odd.data(), odd.size()));
    EXPECT_FALSE(card.write_pages(16383, two.data(), two.size()));
    EXPECT_FALSE(card.written);
    EXPECT_EQ(card.pages_written, 0u);

    EXPECT_FALSE(card.erase_block(1024));
    EXPECT_FALSE(card.written);
    // Zeroed first so that the 0xFF check below proves the erase. An erase block is 8192 bytes, or
    // 16 pages of 512, so 1023 is the last one: 16384 / 16 = 1024 blocks.
    std::fill(card.image.end() - 8192, card.image.end(), 0);
    EXPECT_TRUE(card.erase_block(1023));
    EXPECT_TRUE(std::all_of(card.image.end() - 8192, card.image.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(card.written);
    EXPECT_EQ(card.blocks_erased, 1u);
}

TEST(SaveCard, WritesAreTracedAndReportedOnDetach) {
    q9test::TempDir tmp;
    SaveCard card(tmp.path());
    ASSERT_TRUE(card.attach_directories(2, q9test::game_directories(q9test::make_game_save())));
    std::vector<uint8_t> page(512);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(card.read_pages(0, 1, page.data(), page.size()));
    card.detach();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(card.attach_directories(2, {}));
    const std::vector<uint8_t> data(1024, 0xAB);
    {
        EnvVar trace("Q9NATIVE_CARD_TRACE", "");
        testing::internal::CaptureStderr();
        ASSERT_TRUE(card.write_pages(100, data.data(), data.size()));
        ASSERT_TRUE(card.erase_block(5));
        card.detach();
        // The second detach adds no line to the expected text, since the first has already let go
        // of the slot.
        card.detach();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[save-card] write pages 100..101 (slot 2)\n"
                  "[save-card] erase block 5 (slot 2)\n"
                  "[save-card] detach: slot 2's writes left in the image\n");
    }
    EXPECT_FALSE(card.slot);
    EXPECT_TRUE(card.image.empty());
}

TEST(SaveCard, AttachReadsTheLegacySlotFolder) {
    q9test::TempDir tmp;
    fs::create_directories(tmp / "profile-1" / "BASLUS-58291");
    // Only the plain folder becomes a save directory: the dot folder and the loose file are passed
    // over, which leaves one entry.
    fs::create_directories(tmp / "profile-1" / ".skip");
    q9test::write_bytes(tmp / "profile-1" / "loose", "x");
    q9test::write_bytes(tmp / "profile-1" / "BASLUS-58291" / "BASLUS-58291", q9test::make_game_save());
    // Must be in place before open, which reads it into file_time; attach then stamps that time on
    // the files.
    EnvVar file_time("Q9NATIVE_CARD_FILE_TIME", "1000000000");
    std::string err;
    auto card = SaveCard::open(tmp.path(), &err);
    ASSERT_TRUE(card) << err;
    ASSERT_EQ(card->file_time, 1000000000);
    ASSERT_TRUE(card->attach(1, &err)) << err;
    auto dirs = read_card_image(card->image.data(), card->image.size(), &err);
    ASSERT_TRUE(dirs) << err;
    ASSERT_EQ(dirs->size(), 1u);
    EXPECT_EQ((*dirs)[0].files[0].modified, card_timestamp_from_unix(1000000000));

    // Slots end at 5. A refused attach also drops the card that was in: slot 1 was attached just
    // above, yet slot is now empty.
    EXPECT_FALSE(card->attach(6, &err));
    EXPECT_EQ(err, "invalid slot 6");
    EXPECT_FALSE(card->slot);
}

TEST(SaveCard, EnvironmentSwitches) {
    {
        EnvVar clock("Q9NATIVE_CARD_CLOCK", "0011223344556677");
        auto card = SaveCard::open("/nowhere");
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->clock_set);
        EXPECT_EQ(card->clock_reply, (std::array<uint8_t, 8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    }
    struct Case {
        const char* var;
        const char* value;
        std::string want;
    } cases[] = {
        {"Q9NATIVE_CARD_CLOCK", "00112233445566",
         "Q9NATIVE_CARD_CLOCK: expected 16 hex digits (8 reply bytes), got '00112233445566'"},
        {"Q9NATIVE_CARD_FILE_TIME", "12x", "Q9NATIVE_CARD_FILE_TIME: expected Unix seconds, got '12x'"},
    };
    for (const Case& c : cases) {
        EnvVar v(c.var, c.value);
        std::string err;
        EXPECT_FALSE(SaveCard::open("/nowhere", &err)) << c.var;
        EXPECT_EQ(err, c.want);
    }
    EnvVar empty("Q9NATIVE_CARD_CLOCK", "");
    auto card = SaveCard::open("/nowhere");
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->clock_set);
    EXPECT_EQ(card->clock_reply, (std::array<uint8_t, 8>{0x00, 0x00, 0x00, 0x12, 0x00, 0x07, 0x09, 0x04}));
}

TEST(ActiveSlot, ReadsTheFile) {
    q9test::TempDir tmp;
    EXPECT_EQ(read_active_slot(tmp.path()), 1);  // missing
    struct Case {
        std::string text;
        int want;
    } cases[] = {
        {"3", 3},  {"  +3", 3}, {"3\n", 3},        {"3abc", 3},      {"\t\r\n\v\f 5", 5}, {"0", 1},  {"6", 1},
        {"-3", 1}, {"", 1},     {"0000000003", 1}, {"000000003", 3}, {"++3", 1},          {"x3", 1},
    };
    // Leading white space and one plus sign are skipped, then digits are read up to the first
    // other character, so 3abc gives 3. A number outside 1 to 5 falls back to 1. Length matters
    // too: the nine digits 000000003 still give 3, but the ten of 0000000003 give 1.
    for (const Case& c : cases) {
        q9test::write_bytes(tmp / "active-slot.txt", c.text);
        EXPECT_EQ(read_active_slot(tmp.path()), c.want) << "'" << c.text << "'";
    }
}

TEST(Clock, ParseClockAndRtc) {
    std::array<uint8_t, 8> out{};
    EXPECT_TRUE(parse_clock("aAbBcCdDeEfF0123", out));
    EXPECT_EQ(out, (std::array<uint8_t, 8>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x23}));
    for (const char* bad : {"", "aAbBcCdDeEfF012", "aAbBcCdDeEfF01234", "gAbBcCdDeEfF0123"}) {
        EXPECT_FALSE(parse_clock(bad, out)) << bad;
    }
    EXPECT_EQ(out[0], 0xAA);

    // Seconds may carry a plus but not a minus. The offset is accepted at -50400, minus 14 hours,
    // and refused at 50401. The limit for seconds sits a little below the int64_t maximum of
    // 9223372036854775807: a value ending in 799 passes and one ending in 800 does not.
    struct Case {
        const char* text;
        bool ok;
        int64_t seconds;
        int32_t offset;
    } cases[] = {
        {"0,0", true, 0, 0},
        {"+5,-50400", true, 5, -50400},
        {"1700000000,3600", true, 1700000000, 3600},
        {"9223372036854775799,0", true, 9223372036854775799LL, 0},
        {"9223372036854775800,0", false, 0, 0},
        {"5", false, 0, 0},
        {"-1,0", false, 0, 0},
        {"0,50401", false, 0, 0},
        {"0, 1", false, 0, 0},
        {",1", false, 0, 0},
        {"1,", false, 0, 0},
    };
    for (const Case& c : cases) {
        // The 77s are markers: a refused text must leave unix_seconds as it was.
        RtcBase base{77, 77};
        EXPECT_EQ(parse_rtc(c.text, base), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(base.unix_seconds, c.seconds) << c.text;
            EXPECT_EQ(base.utc_offset, c.offset) << c.text;
        } else {
            EXPECT_EQ(base.unix_seconds, 77) << c.text;
        }
    }
}

TEST(Clock, BcdReading) {
    // From the top, the bytes are year, month, day, zero, hour, minute, second and zero in BCD,
    // with nine hours added to UTC.
    EXPECT_EQ(rtc_bcd({0, 0}, 0), 0x7001010009000000ull);  // 1970-01-01 09:00:00
    // 60000 frames last 1001 seconds, a rate of about 59.94 per second, and 1001 seconds are 16
    // minutes 41.
    EXPECT_EQ(rtc_bcd({0, 0}, 60000), rtc_bcd({1001, 0}, 0));
    EXPECT_EQ(rtc_bcd({0, 0}, 60000), 0x7001010009164100ull);  // 09:16:41
    // 2004-09-07 03:00:00 UTC plus nine hours and an offset of one hour.
    EXPECT_EQ(rtc_bcd({1094526000, 3600}, 0), 0x0409070013000000ull);
    // Year 2099 -> 99, year 2100 -> 00.
    EXPECT_EQ(rtc_bcd({4102444800 - 32400 - 1, 0}, 0) >> 56, 0x99u);
    // 4102444800 is midnight UTC on 2100-01-01. Taking off 32400 seconds, the nine hours that
    // rtc_bcd adds, puts the reading exactly on the new year; one second less stays in 2099.
    EXPECT_EQ(rtc_bcd({4102444800 - 32400, 0}, 0) >> 56, 0x00u);
}

// Ends the process, so it belongs inside EXPECT_EXIT; exit code 0 means rtc_now gave the wanted
// reading.
void expect_rtc_child(const char* value, uint64_t frames, uint64_t want) {
    if (value)
        ::setenv("Q9NATIVE_RTC", value, 1);
    else
        ::unsetenv("Q9NATIVE_RTC");
    auto got = rtc_now(frames);
    std::exit(got && *got == want ? 0 : 1);
}

TEST(Clock, RtcNowReadsTheEnvironmentOnce) {
    // The threadsafe style starts the test program afresh for each child, so no reading taken
    // elsewhere in this process is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(expect_rtc_child(nullptr, 12345, kFixedRtcReading), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(expect_rtc_child("0,0", 0, 0x7001010009000000ull), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(expect_rtc_child("0,0", 60000, 0x7001010009164100ull), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            ::setenv("Q9NATIVE_RTC", "1,2,3", 1);
            std::string err;
            const bool refused =
                !rtc_now(0, &err) && err == "Q9NATIVE_RTC: expected <unix seconds>,<UTC offset seconds>, got '1,2,3'";
            ::setenv("Q9NATIVE_RTC", "0,0", 1);  // read again after a refusal
            auto again = rtc_now(0);
            ::unsetenv("Q9NATIVE_RTC");  // and kept once read
            auto kept = rtc_now(0);
            std::exit(refused && again == 0x7001010009000000ull && kept == again ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
