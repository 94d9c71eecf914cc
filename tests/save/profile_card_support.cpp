/*
 * Prepares the two sides a profile card test compares: profile files on disk that differ by a
 * mark, and writes to the card in memory that stand for the game saving. Setup that fails aborts
 * the process, so a test cannot go on with half of it.
 */
#include "profile_card_support.h"

#include <cstdlib>

#include "save/sav.h"

namespace q9test {

namespace fs = std::filesystem;
using q9native::save::ProfileCard;

CardSwitches::CardSwitches(const char* persist, const char* throwaway) {
    set("Q9NATIVE_CARD_PERSIST", persist);
    set("Q9NATIVE_CARD_THROWAWAY", throwaway);
}

CardSwitches::~CardSwitches() {
    // Earlier values are not restored, so a later test starts with both switches unset.
    unsetenv("Q9NATIVE_CARD_PERSIST");
    unsetenv("Q9NATIVE_CARD_THROWAWAY");
}

void CardSwitches::set(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::vector<uint8_t> game_save_variant(uint8_t mark) {
    std::vector<uint8_t> save = make_game_save();
    // The mark lies under the checksum, which is redone so that the save still loads.
    save[100] = mark;
    fix_checksum(save);
    return save;
}

void write_profile(const fs::path& folder, int slot, uint8_t mark) {
    std::string err;
    if (!q9native::save::write_sav_file(folder / ("profile-" + std::to_string(slot) + ".sav"),
                                        game_directories(game_save_variant(mark)), &err))
        std::abort();
}

void game_saves(ProfileCard& card, uint32_t block) {
    // Erase a block and write its pages back as they were: the card's
    // filesystem stays whole and the write count grows.
    const size_t bytes = 16 * 512;
    // The pages are copied out first, because the erase wipes them. The default block 200 starts
    // at byte 1638400, which is page 3200.
    const std::vector<uint8_t> keep(card.card.image.begin() + std::ptrdiff_t(block * bytes),
                                    card.card.image.begin() + std::ptrdiff_t((block + 1) * bytes));
    if (!card.card.erase_block(block) || !card.card.write_pages(block * 16, keep.data(), keep.size())) std::abort();
}

std::vector<fs::path> files_named(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> out;
    // With an error code a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace q9test
