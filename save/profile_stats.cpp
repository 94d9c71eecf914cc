/*
 * Turns a save into figures for each profile, then into achievements and a text report.
 * read_profile_stats loads a path and hands the directories to one decode_game_save, which finds
 * the game's file by name and passes its bytes to the other; that one checks size, version and
 * checksum before decode_record reads a record at fixed offsets. achievements and format_stats
 * work from the resulting ProfileStats alone, so they need no save at hand. Nothing is kept
 * between calls, and a failed decode returns nothing, with the reason in err.
 */
#include "save/profile_stats.h"
#include "save/fs_util.h"

#include <charconv>
#include <cmath>

#include "asset/bytes.h"
#include "asset/utf8_clean.h"
#include "save/any_save.h"

namespace q9native::save {

using detail::set_err;

namespace {

// Three records of 1180 bytes from 58228 end at 61768, which leaves the last four bytes of a
// 61772-byte save for the checksum word.
constexpr size_t kRecordsAt = 58228;
constexpr size_t kRecordBytes = 1180;

// Scans 36 floats, 144 bytes from offset at. Because best starts at 0, negative entries never win
// and a table without a usable value gives 0; the 1e9 bound also keeps infinity out.
float longest(q9asset::Bytes r, size_t at) {
    float best = 0;
    for (size_t i = 0; i < 36; ++i) {
        const float v = r.f32(at + i * 4);
        if (v < 1e9f && v > best) best = v;  // NaN fails both tests
    }
    return best;
}

// Offsets here count from the start of the record, so r must cover a whole one. place is stored
// unchanged and still names the right slot when earlier slots were left out.
ProfileStats decode_record(q9asset::Bytes r, int32_t place) {
    ProfileStats s;
    s.profile = place;
    for (size_t i = 0; i < 9; ++i) {
        const uint32_t unit = r.u16(8 + i * 2);
        if (unit == 0) break;
        // Units are converted one at a time, so a surrogate pair is not joined: each half becomes
        // U+FFFD. 0xD83D has the high byte 0xD8 and is replaced, while 0x00E9 passes unchanged.
        q9asset::append_utf8(s.name, (unit >> 8) >= 0xD8 && (unit >> 8) <= 0xDF ? 0xFFFD : unit);
    }
    s.vantor_points = r.u32(64);
    s.crash_damage = r.u32(68);
    // The record holds the total spread over seven counters and the online share on its own, so
    // the offline figure is a difference: counters adding up to 50 with 12 online give 38 offline.
    uint32_t ruckmars = 0;
    for (size_t i = 0; i < 7; ++i) ruckmars += r.u32(340 + i * 4);
    s.ruckmars_online = r.u32(512);
    s.ruckmars_offline = ruckmars - s.ruckmars_online;
    // The offline count comes first here, but the race and crash event counts from 820 on have
    // online first. Reading them in one uniform order would swap the figures.
    s.slams_offline = r.u32(516);
    s.slams_online = r.u32(520);
    s.longest_oncoming = longest(r, 524);
    s.longest_drift = longest(r, 672);
    s.races_online = r.u32(820);
    s.crash_events_online = r.u32(824);
    s.races_offline = r.u32(828);
    s.crash_events_offline = r.u32(832);
    // One byte for each of the 73 race events; a value other than 1, 2 or 3 counts as no medal. A
    // byte adds to one tally at most, so the three together cannot pass 73. The crash events
    // follow directly, at 902 + 73 = 975.
    for (size_t i = 0; i < 73; ++i) {
        const uint8_t m = r.u8(902 + i);
        s.race_gold += m == 3;
        s.race_silver += m == 2;
        s.race_bronze += m == 1;
    }
    for (size_t i = 0; i < 100; ++i) {
        const uint8_t m = r.u8(975 + i);
        s.crash_gold += m == 3;
        s.crash_silver += m == 2;
        s.crash_bronze += m == 1;
    }
    for (size_t i = 0; i < 20; ++i) s.signature_ruckmars += r.u8(1075 + i) != 0;
    for (size_t i = 0; i < 10; ++i) s.crash_headlines += r.u8(1095 + i) != 0;
    // These 67 counters fill 72 to 339, right up to the seven summed above. The total is 64 bits
    // wide, so even 67 full 32-bit counters cannot overflow it.
    for (size_t i = 0; i < 67; ++i) {
        const uint32_t c = r.u32(72 + i * 4);
        s.cars_raced += c != 0;
        s.car_counter_total += c;
    }
    return s;
}

uint64_t capped(uint64_t v, uint64_t cap) { return v < cap ? v : cap; }

int64_t medals(const ProfileStats& s) {
    return int64_t(s.race_gold) + s.race_silver + s.race_bronze + s.crash_gold + s.crash_silver + s.crash_bronze;
}

// Signed counts widened with their sign; they are never negative when decoded.
uint64_t widen(int64_t v) { return v < 0 ? 0 : uint64_t(v); }

// Truncates, so 999.9 gives 999 and a 1,000 m goal stays locked until the full distance is
// reached. Capping before the cast keeps the value within the integer's range.
uint64_t whole_metres(float v, float cap) {
    const float c = v < cap ? v : cap;
    return c > 0 ? uint64_t(c) : 0;
}

}  // namespace

std::optional<std::vector<ProfileStats>> decode_game_save(const uint8_t* bytes, size_t length, std::string* err) {
    // The size test must come first: the fixed offsets below, and the checksum word at length - 4,
    // rely on it.
    if (length != kGameSaveBytes) {
        set_err(err, "not the game's save (" + std::to_string(length) + " bytes, not 61772)");
        return std::nullopt;
    }
    const q9asset::Bytes b(bytes, length);
    const int32_t version = int32_t(b.u32(0));
    if (version != int32_t(kGameSaveVersion)) {
        set_err(err, "unknown save version " + std::to_string(version));
        return std::nullopt;
    }
    if (b.u32(length - 4) != game_save_word_sum(bytes, length)) {
        set_err(err, "the save's checksum does not match (a damaged save: the game would not load it)");
        return std::nullopt;
    }
    std::vector<ProfileStats> out;
    for (int32_t j = 0; j < 3; ++j) {
        const q9asset::Bytes r = b.sub(kRecordsAt + kRecordBytes * size_t(j), kRecordBytes);
        // A nonzero last byte leaves the record out. If that happens to all three, the result is
        // an empty vector, which is a success and not the same as nullopt.
        if (r.u8(1179) != 0) continue;
        out.push_back(decode_record(r, j));
    }
    return out;
}

std::optional<std::vector<ProfileStats>> decode_game_save(const CardSaveDirectories& directories, std::string* err) {
    auto game = game_save(directories, err);
    if (!game) return std::nullopt;
    for (const CardSaveFile& f : (*game)[0].files) {
        if (f.name == kGameSaveName) return decode_game_save(f.bytes.data(), f.bytes.size(), err);
    }
    set_err(err, "no BASLUS-58291 file in the save");
    return std::nullopt;
}

std::optional<std::vector<ProfileStats>> read_profile_stats(const std::filesystem::path& path, std::string* err) {
    auto dirs = read_any(path, err);
    if (!dirs) return std::nullopt;
    return decode_game_save(*dirs, err);
}

// Goals over fixed event tables need no cap for decoded stats, since an event gives one medal at
// most and 73 + 100 = 173. Open-ended counters are cut to their goal, so 2,345 ruckmars show as
// 1,000 / 1,000.
std::vector<Achievement> achievements(const ProfileStats& s) {
    const uint64_t gold = widen(int64_t(s.race_gold) + s.crash_gold);
    // Widened before adding, so two large 32-bit counts cannot wrap.
    const uint64_t ruckmars = uint64_t(s.ruckmars_offline) + s.ruckmars_online;
    return {
        {"first_gold", "First Gold", "Win a gold medal in any World Tour event.", capped(gold, 1), 1},
        {"tour_medals", "Around the World", "Win a medal in all 173 World Tour events.", widen(medals(s)), 173},
        {"race_gold", "Podium Regular", "Gold in all 73 race events.", widen(s.race_gold), 73},
        {"crash_gold", "Junction Master", "Gold in all 100 crash events.", widen(s.crash_gold), 100},
        {"tour_gold", "Solid Gold", "Gold in every one of the 173 World Tour events.", gold, 173},
        {"signature", "Signature Collection", "Pull off all 20 signature ruckmars.", widen(s.signature_ruckmars), 20},
        {"headlines", "Front Page", "Make all 10 crash headlines.", widen(s.crash_headlines), 10},
        {"ruckmars_100", "Ruckmar Hunter", "Score 100 ruckmars.", capped(ruckmars, 100), 100},
        {"ruckmars_1000", "Ruckmar Legend", "Score 1,000 ruckmars.", capped(ruckmars, 1000), 1000},
        {"crash_damage", "Wrecking Crew", "Cause 100,000,000 in crash damage.", capped(s.crash_damage, 100000000),
         100000000},
        {"oncoming", "Wrong Way", "Drive 1,000 m into oncoming traffic in one go.",
         whole_metres(s.longest_oncoming, 1000.0f), 1000},
        {"drift", "Sideways", "Drift 250 m in one go.", whole_metres(s.longest_drift, 250.0f), 250},
        {"cars", "Test Driver", "Race 25 different cars.", capped(widen(s.cars_raced), 25), 25},
    };
}

std::string group_digits(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three. Without i > 0, 123456
        // would start with one, as six digits are left at its first.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string format_fraction(uint64_t a, uint64_t b) { return group_digits(a) + " / " + group_digits(b); }

std::string format_total_online(uint64_t offline, uint64_t online) {
    std::string out = group_digits(offline + online);
    if (online != 0) out += "   (" + group_digits(online) + " online)";
    return out;
}

std::string format_stats(const std::vector<ProfileStats>& profiles) {
    if (profiles.empty()) return "no profiles in this save\n";
    std::string out;
    auto line = [&](const std::string& label, const std::string& value) {
        std::string padded = label;
        // 28 is the length of the longest label, "crash events played (off/on)", so the values
        // line up. A longer label would be kept whole and push its value to the right.
        if (padded.size() < 28) padded.resize(28, ' ');
        out += "  " + padded + " " + value + "\n";
    };
    // One decimal whatever the process's locale.
    auto metres = [](float v) {
        // The largest finite float needs 39 digits, a point and one decimal, 41 characters, so the
        // buffer always suffices.
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::fixed, 1);
        return std::string(buf, r.ptr) + " m";
    };
    for (const ProfileStats& s : profiles) {
        out +=
            "profile " + std::to_string(int64_t(s.profile) + 1) + ": " + (s.name.empty() ? "(no name)" : s.name) + "\n";
        line("events with a medal", format_fraction(widen(medals(s)), 173));
        line("gold / silver / bronze", group_digits(widen(int64_t(s.race_gold) + s.crash_gold)) + " / " +
                                           group_digits(widen(int64_t(s.race_silver) + s.crash_silver)) + " / " +
                                           group_digits(widen(int64_t(s.race_bronze) + s.crash_bronze)));
        line("race events, gold", format_fraction(widen(s.race_gold), 73));
        line("crash events, gold", format_fraction(widen(s.crash_gold), 100));
        line("signature ruckmars", format_fraction(widen(s.signature_ruckmars), 20));
        line("crash headlines", format_fraction(widen(s.crash_headlines), 10));
        line("vantor points", group_digits(s.vantor_points));
        line("crash damage", group_digits(s.crash_damage));
        line("ruckmars (offline / online)", group_digits(s.ruckmars_offline) + " / " + group_digits(s.ruckmars_online));
        line("slams (offline / online)", group_digits(s.slams_offline) + " / " + group_digits(s.slams_online));
        line("race events played (off/on)", group_digits(s.races_offline) + " / " + group_digits(s.races_online));
        line("crash events played (off/on)",
             group_digits(s.crash_events_offline) + " / " + group_digits(s.crash_events_online));
        line("longest oncoming", metres(s.longest_oncoming));
        line("longest drift", metres(s.longest_drift));
        line("cars raced", format_fraction(widen(s.cars_raced), 67));
        const std::vector<Achievement> list = achievements(s);
        size_t unlocked = 0;
        for (const Achievement& a : list) unlocked += a.unlocked();
        out += "  achievements: " + std::to_string(unlocked) + " of " + std::to_string(list.size()) + "\n";
        for (const Achievement& a : list) {
            out += std::string("    [") + (a.unlocked() ? "x" : " ") + "] " + a.name + " -- " + a.description + " (" +
                   format_fraction(a.progress, a.goal) + ")\n";
        }
    }
    return out;
}

}  // namespace q9native::save
