/*
 * Builds the synthetic save the tests put on a card: make_game_save fills the bytes and seals them
 * with fix_checksum, and game_directories wraps them, with an icon file, as a card directory.
 */
#include "save_fixtures.h"

namespace q9test {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    const std::vector<uint8_t> b = read_bytes(p);
    return std::string(b.begin(), b.end());
}

void poke32(std::vector<uint8_t>& b, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[pos + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t peek32(const std::vector<uint8_t>& b, size_t pos) {
    return uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 | uint32_t(b[pos + 3]) << 24;
}

void fix_checksum(std::vector<uint8_t>& save) {
    uint32_t sum = 0;
    // Adds up the little-endian words before the last one, which holds the sum; the size must be a
    // multiple of 4, as 61772 is.
    for (size_t pos = 0; pos + 4 < save.size(); pos += 4) sum += peek32(save, pos);
    poke32(save, save.size() - 4, sum);
}

std::vector<uint8_t> make_game_save() {
    std::vector<uint8_t> save(61772, 0);
    poke32(save, 0, 16);
    // The flags end each 1180-byte record, at 59407, 60587 and 61767, right before the checksum at
    // 61768.
    for (size_t j = 0; j < 3; ++j) save[58228 + 1180 * j + 1179] = 1;
    // Some game data, so that the checksum is not trivially the version.
    for (size_t i = 4; i < 2000; ++i) save[i] = uint8_t(i * 7);
    fix_checksum(save);
    return save;
}

q9native::save::CardSaveDirectories game_directories(const std::vector<uint8_t>& save) {
    q9native::save::CardSaveDirectory dir;
    dir.name = "BASLUS-58291";
    q9native::save::CardSaveFile icon;
    icon.name = "icon.sys";
    icon.bytes = pattern(964, 3);
    q9native::save::CardSaveFile file;
    file.name = "BASLUS-58291";
    file.bytes = save;
    dir.files = {icon, file};
    return {dir};
}

}  // namespace q9test
