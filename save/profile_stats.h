// The player's statistics inside the game's own save (the file BASLUS-58291,
// up to three profiles), the 13 local achievements derived from them, and a
// plain-text report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "save/card.h"

namespace q9native::save {

struct ProfileStats {
    int32_t profile = 0;  // the record's place, 0..2
    std::string name;
    uint32_t vantor_points = 0;
    uint32_t crash_damage = 0;
    uint32_t ruckmars_offline = 0;
    uint32_t ruckmars_online = 0;
    uint32_t slams_offline = 0;
    uint32_t slams_online = 0;
    uint32_t races_offline = 0;
    uint32_t races_online = 0;
    uint32_t crash_events_offline = 0;
    uint32_t crash_events_online = 0;
    float longest_oncoming = 0;  // metres
    float longest_drift = 0;     // metres
    int32_t race_gold = 0, race_silver = 0, race_bronze = 0;
    int32_t crash_gold = 0, crash_silver = 0, crash_bronze = 0;
    int32_t signature_ruckmars = 0;
    int32_t crash_headlines = 0;
    int32_t cars_raced = 0;
    uint64_t car_counter_total = 0;
};

struct Achievement {
    const char* id;
    const char* name;
    const char* description;
    uint64_t progress = 0;
    uint64_t goal = 0;
    bool unlocked() const { return progress >= goal; }
};

// The listed profiles of the game's save file; nothing, with the reason, when
// the file is not a whole save of version 16.
std::optional<std::vector<ProfileStats>> decode_game_save(const uint8_t* bytes, size_t length,
                                                          std::string* err = nullptr);
std::optional<std::vector<ProfileStats>> decode_game_save(const CardSaveDirectories& directories,
                                                          std::string* err = nullptr);
std::optional<std::vector<ProfileStats>> read_profile_stats(const std::filesystem::path& path,
                                                            std::string* err = nullptr);

std::vector<Achievement> achievements(const ProfileStats& stats);  // always 13, in a fixed order

std::string group_digits(uint64_t n);  // 1234567 -> "1,234,567"
std::string format_fraction(uint64_t a, uint64_t b);
std::string format_total_online(uint64_t offline, uint64_t online);
std::string format_stats(const std::vector<ProfileStats>& profiles);

}  // namespace q9native::save
