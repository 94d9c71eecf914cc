// Helpers of the profile card tests: the card's switches set for one test,
// profiles written into a save folder, and the game's writes to the card.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "save/profile_card.h"
#include "save_fixtures.h"

namespace q9test {

// Q9NATIVE_CARD_PERSIST and Q9NATIVE_CARD_THROWAWAY for the object's life
// (null: unset), both unset afterwards.
class CardSwitches {
public:
    explicit CardSwitches(const char* persist, const char* throwaway = nullptr);
    ~CardSwitches();
    CardSwitches(const CardSwitches&) = delete;
    CardSwitches& operator=(const CardSwitches&) = delete;

private:
    static void set(const char* name, const char* value);
};

// A whole game save that differs from the others by one byte.
std::vector<uint8_t> game_save_variant(uint8_t mark);
// profile-N.sav holding that save.
void write_profile(const std::filesystem::path& folder, int slot, uint8_t mark);
// One save of the game: a block erased and written again.
void game_saves(q9native::save::ProfileCard& card, uint32_t block = 200);
// The folder's entries whose names begin with the prefix, sorted.
std::vector<std::filesystem::path> files_named(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace q9test
