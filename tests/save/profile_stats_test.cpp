/*
 * Builds game saves byte by byte, decodes them and checks the statistics, achievements and texts
 * that come out. SaveBuilder starts from a blank save, pokes fields at fixed offsets inside a
 * record and sets the checksum last; the decoder then gets the bytes directly, as card directories
 * or through a file on disk. The offsets written here are the test's own statement of the layout,
 * so a change to the decoder's layout must be matched by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "save/profile_stats.h"
#include "save/sav.h"
#include "save_fixtures.h"

namespace {

using namespace q9native::save;

// Three records fit: 58228 + 3 * 1180 = 61768, which leaves four bytes of the 61772-byte save.
constexpr size_t kRecord0 = 58228;
constexpr size_t kRecordBytes = 1180;

// A game save built by the test: records listed on request, fields poked in.
struct SaveBuilder {
    std::vector<uint8_t> bytes = q9test::make_game_save();

    // No range check: record must be 0 to 2, or the offset runs past the records.
    size_t at(int record, size_t offset) const { return kRecord0 + kRecordBytes * size_t(record) + offset; }
    // Zero in the record's last byte marks it as listed; the blank save has no listed record, so a
    // test must call this for each one it wants decoded.
    void list(int record) { bytes[at(record, 1179)] = 0; }
    void u32(int record, size_t offset, uint32_t v) { q9test::poke32(bytes, at(record, offset), v); }
    // Copies the bit pattern, so infinity and NaN reach the save unchanged.
    void f32(int record, size_t offset, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(record, offset, bits);
    }
    // Writes 16-bit units low byte first from offset 8 and adds no end mark; a test that wants one
    // passes a 0 unit.
    void name(int record, const std::vector<uint16_t>& units) {
        for (size_t i = 0; i < units.size(); ++i) {
            bytes[at(record, 8 + i * 2)] = uint8_t(units[i]);
            bytes[at(record, 9 + i * 2)] = uint8_t(units[i] >> 8);
        }
    }
    // Call it after the last poke: a byte changed later no longer agrees with the checksum.
    std::vector<uint8_t> done() {
        q9test::fix_checksum(bytes);
        return bytes;
    }
};

TEST(ProfileStats, EnvelopeChecks) {
    std::vector<uint8_t> good = q9test::make_game_save();
    std::string err;
    // One byte short and one byte long, so the size must match exactly.
    for (size_t n : {size_t(61771), size_t(61773)}) {
        std::vector<uint8_t> b = good;
        b.resize(n);
        EXPECT_FALSE(decode_game_save(b.data(), b.size(), &err));
        EXPECT_EQ(err, "not the game's save (" + std::to_string(n) + " bytes, not 61772)");
    }
    std::vector<uint8_t> v = good;
    // The checksum is made right again here so that the version, read as signed, is what gets
    // refused.
    q9test::poke32(v, 0, 0xFFFFFFFF);
    q9test::fix_checksum(v);
    EXPECT_FALSE(decode_game_save(v.data(), v.size(), &err));
    EXPECT_EQ(err, "unknown save version -1");
    std::vector<uint8_t> c = good;
    c[61768] ^= 1;
    EXPECT_FALSE(decode_game_save(c.data(), c.size(), &err));
    EXPECT_EQ(err, "the save's checksum does not match (a damaged save: the game would not load it)");

    // A valid save without listed records is a success with an empty list, not an error.
    auto none = decode_game_save(good.data(), good.size(), &err);
    ASSERT_TRUE(none) << err;
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(format_stats(*none), "no profiles in this save\n");

    CardSaveDirectories dirs = q9test::game_directories(good);
    dirs[0].files[1].name = "OTHER";
    EXPECT_FALSE(decode_game_save(dirs, &err));
    EXPECT_EQ(err, "no BASLUS-58291 file in the save");
    EXPECT_FALSE(decode_game_save(CardSaveDirectories{}, &err));
    EXPECT_EQ(err, "no Vantor 3 save (BASLUS-58291) in it (empty)");
}

TEST(ProfileStats, DecodesTheListedRecords) {
    SaveBuilder b;
    b.list(0);
    b.list(2);
    // 0xD83D is a high surrogate with no low one after it: it becomes U+FFFD alone, and the Z
    // behind it survives.
    b.name(0, {'A', 0x00E9, 0x20AC, 0xD83D, 'Z', 'a', 'b', 'c', 'd'});  // nine units, no end mark
    b.name(2, {0, 'x'});
    b.u32(0, 64, 1234567);
    b.u32(0, 68, 200000000);
    // Seven counters of 1 make 7; less the 10 online that gives 7 - 10, or 4294967293 in 32 bits.
    for (size_t i = 0; i < 7; ++i) b.u32(0, 340 + i * 4, 1);
    b.u32(0, 512, 10);  // more online than the sum: wraps
    b.u32(0, 516, 5);
    b.u32(0, 520, 6);
    b.u32(0, 820, 7);
    b.u32(0, 824, 8);
    b.u32(0, 828, 9);
    b.u32(0, 832, 11);
    b.f32(0, 524, 2500.0f);
    // The 1e9, infinity and NaN must all lose to the 2500 before them.
    b.f32(0, 528, 1e9f);
    b.f32(0, 532, std::numeric_limits<float>::infinity());
    b.f32(0, 536, std::numeric_limits<float>::quiet_NaN());
    b.f32(0, 672, 249.9f);
    // All 36 drift values are negative, so the longest must stay at 0.
    for (size_t i = 0; i < 36; ++i) b.f32(2, 672 + i * 4, -1.0f);
    // 3 is gold, 2 silver and 1 bronze; 4 and 255 count as no medal. That makes 2, 1 and 1.
    const uint8_t race[] = {3, 3, 2, 1, 4, 255};
    for (size_t i = 0; i < sizeof race; ++i) b.bytes[b.at(0, 902 + i)] = race[i];
    b.bytes[b.at(0, 975)] = 3;
    // The last of the 100 crash events, at 1074; the signature flags start right behind it at
    // 1075.
    b.bytes[b.at(0, 975 + 99)] = 1;
    b.bytes[b.at(0, 1075)] = 1;
    // A flag of 9 counts once, like a 1: flags are tested for non-zero, not added up.
    b.bytes[b.at(0, 1075 + 19)] = 9;
    b.bytes[b.at(0, 1095 + 9)] = 1;
    b.u32(0, 72, 3);
    // Car 67, the last one. 3 + 0xFFFFFFFF = 0x100000002 shows that the total needs 64 bits.
    b.u32(0, 72 + 66 * 4, 0xFFFFFFFF);
    const std::vector<uint8_t> save = b.done();

    std::string err;
    auto list = decode_game_save(q9test::game_directories(save), &err);
    ASSERT_TRUE(list) << err;
    ASSERT_EQ(list->size(), 2u);
    const ProfileStats& p = (*list)[0];
    EXPECT_EQ(p.profile, 0);
    EXPECT_EQ(p.name, "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBDZabcd");
    EXPECT_EQ(p.vantor_points, 1234567u);
    EXPECT_EQ(p.ruckmars_offline, uint32_t(7 - 10));
    EXPECT_EQ(p.ruckmars_online, 10u);
    EXPECT_EQ(p.races_online, 7u);
    EXPECT_EQ(p.crash_events_online, 8u);
    EXPECT_EQ(p.races_offline, 9u);
    EXPECT_EQ(p.crash_events_offline, 11u);
    EXPECT_EQ(p.longest_oncoming, 2500.0f);
    EXPECT_EQ(p.longest_drift, 249.9f);
    EXPECT_EQ(p.race_gold, 2);
    EXPECT_EQ(p.race_silver, 1);
    EXPECT_EQ(p.race_bronze, 1);
    EXPECT_EQ(p.crash_gold, 1);
    EXPECT_EQ(p.crash_bronze, 1);
    EXPECT_EQ(p.signature_ruckmars, 2);
    EXPECT_EQ(p.crash_headlines, 1);
    EXPECT_EQ(p.cars_raced, 2);
    EXPECT_EQ(p.car_counter_total, 0x100000002ull);
    // Record 1 is not listed, so the second entry is record 2 and keeps its own index.
    const ProfileStats& q = (*list)[1];
    EXPECT_EQ(q.profile, 2);
    EXPECT_EQ(q.name, "");
    EXPECT_EQ(q.longest_drift, 0.0f);

    const std::vector<Achievement> a = achievements(p);
    ASSERT_EQ(a.size(), 13u);
    EXPECT_STREQ(a[10].id, "oncoming");
    EXPECT_EQ(a[10].progress, 1000u);
    EXPECT_TRUE(a[10].unlocked());
    // 249.9 is cut to 249, not rounded to 250, which would unlock the achievement too early.
    EXPECT_EQ(a[11].progress, 249u);
    EXPECT_FALSE(a[11].unlocked());
    // 4294967293 + 10 must be added in more than 32 bits; in 32 it would wrap back to 7 and miss
    // the cap.
    EXPECT_EQ(a[7].progress, 100u);  // the wrapped offline count plus online, capped
    EXPECT_EQ(a[9].progress, 100000000u);
    EXPECT_TRUE(a[0].unlocked());

    // The same through a file in any save format.
    q9test::TempDir tmp;
    q9test::write_bytes(tmp / "p.sav", write_sav(q9test::game_directories(save)));
    auto again = read_profile_stats(tmp / "p.sav", &err);
    ASSERT_TRUE(again) << err;
    EXPECT_EQ((*again)[0].name, p.name);
    EXPECT_FALSE(read_profile_stats(tmp / "none.sav", &err));
    EXPECT_EQ(err, "cannot open " + (tmp / "none.sav").string() + " (No such file or directory)");
}

TEST(ProfileStats, Report) {
    SaveBuilder b;
    b.list(1);
    b.name(1, {'R', 'o', 'b'});
    b.u32(1, 64, 1234567);
    b.u32(1, 68, 99);
    b.u32(1, 340, 150);
    b.u32(1, 512, 50);
    b.u32(1, 516, 1000);
    // Exactly halfway between two tenths: the report gives 12.2, and the achievement counts whole
    // metres, 12.
    b.f32(1, 524, 12.25f);
    b.bytes[b.at(1, 902)] = 3;
    b.bytes[b.at(1, 903)] = 2;
    b.bytes[b.at(1, 975)] = 1;
    b.u32(1, 72, 1);
    const std::vector<uint8_t> save = b.done();
    std::string err;
    auto list = decode_game_save(save.data(), save.size(), &err);
    ASSERT_TRUE(list) << err;
    // Record 1 is shown as profile 2, as the report counts from one. 150 ruckmars less 50 online
    // leave 100 offline, while the achievements use all 150, capped at 100 for Ruckmar Hunter.
    const std::string want =
        "profile 2: Rob\n"
        "  events with a medal          3 / 173\n"
        "  gold / silver / bronze       1 / 1 / 1\n"
        "  race events, gold            1 / 73\n"
        "  crash events, gold           0 / 100\n"
        "  signature ruckmars           0 / 20\n"
        "  crash headlines              0 / 10\n"
        "  vantor points                1,234,567\n"
        "  crash damage                 99\n"
        "  ruckmars (offline / online)  100 / 50\n"
        "  slams (offline / online)     1,000 / 0\n"
        "  race events played (off/on)  0 / 0\n"
        "  crash events played (off/on) 0 / 0\n"
        "  longest oncoming             12.2 m\n"
        "  longest drift                0.0 m\n"
        "  cars raced                   1 / 67\n"
        "  achievements: 2 of 13\n"
        "    [x] First Gold -- Win a gold medal in any World Tour event. (1 / 1)\n"
        "    [ ] Around the World -- Win a medal in all 173 World Tour events. (3 / 173)\n"
        "    [ ] Podium Regular -- Gold in all 73 race events. (1 / 73)\n"
        "    [ ] Junction Master -- Gold in all 100 crash events. (0 / 100)\n"
        "    [ ] Solid Gold -- Gold in every one of the 173 World Tour events. (1 / 173)\n"
        "    [ ] Signature Collection -- Pull off all 20 signature ruckmars. (0 / 20)\n"
        "    [ ] Front Page -- Make all 10 crash headlines. (0 / 10)\n"
        "    [x] Ruckmar Hunter -- Score 100 ruckmars. (100 / 100)\n"
        "    [ ] Ruckmar Legend -- Score 1,000 ruckmars. (150 / 1,000)\n"
        "    [ ] Wrecking Crew -- Cause 100,000,000 in crash damage. (99 / 100,000,000)\n"
        "    [ ] Wrong Way -- Drive 1,000 m into oncoming traffic in one go. (12 / 1,000)\n"
        "    [ ] Sideways -- Drift 250 m in one go. (0 / 250)\n"
        "    [ ] Test Driver -- Race 25 different cars. (1 / 25)\n";
    EXPECT_EQ(format_stats(*list), want);
    (*list)[0].name.clear();
    // 21 is the length of the expected first line, newline included.
    EXPECT_EQ(format_stats(*list).substr(0, 21), "profile 2: (no name)\n");
}

TEST(ProfileStats, NumberTexts) {
    struct Case {
        uint64_t n;
        const char* want;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {1234567, "1,234,567"},
                 {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const Case& c : cases) EXPECT_EQ(group_digits(c.n), c.want);
    EXPECT_EQ(format_fraction(1000, 173), "1,000 / 173");
    // The online part is left out when it is zero; otherwise the first number is the sum, 1500 +
    // 2000.
    EXPECT_EQ(format_total_online(1500, 0), "1,500");
    EXPECT_EQ(format_total_online(1500, 2000), "3,500   (2,000 online)");
}

}  // namespace
