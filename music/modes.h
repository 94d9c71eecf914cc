// The VU VOZU mode of each song of the player's music folders (both, races,
// menus or off), kept per folder and per song and written as a small text
// file whose place the game chooses. A store holds no lock: its owner calls
// it from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q9music {

constexpr uint8_t kModeOff = 0;
constexpr uint8_t kModeRaces = 1;
constexpr uint8_t kModeMenus = 4;
constexpr uint8_t kModeBoth = 7;  // every song without an entry

// The largest modes file read.
constexpr uint64_t kMaxModesFile = 64u << 20;

// "races" 1, "menus" 4, "off" 0, any other word 7 (exact, case-sensitive).
uint8_t mode_from_word(std::string_view word);
// By the low three bits: 1 "races", 4 "menus", 7 "both", every other "off".
const char* mode_word(uint8_t mode);
// The song's path less the folder's path in front (when it begins with it
// and is longer), backslashes made "/", leading "/" removed; case kept.
std::string relative_key(std::string_view folder, std::string_view song);

struct ModeStore {
    struct Song {
        std::string key;
        uint8_t mode = kModeBoth;
    };
    struct Folder {
        std::string folder;  // as the caller gave it
        std::vector<Song> songs;
    };

    std::string file;  // set by load
    std::vector<Folder> folders;

    // The stored mode, or kModeBoth.
    uint8_t get(std::string_view folder, std::string_view key) const;
    // Stores one of the four modes (others by mode_word), adding the folder
    // and the key at the end of their lists when new.
    void set(std::string_view folder, std::string_view key, uint8_t mode);
    // Replaces all entries by those of the text; lines it does not know are
    // passed over. Always true.
    bool parse(std::string_view text);
    std::string text() const;
    // Binds the store to the file and reads it; false (the store empty but
    // bound) when the path is empty or the file cannot be read (it does not
    // exist yet, or holds more than kMaxModesFile bytes).
    bool load(std::string_view path);
    // Writes the file through a temporary beside it, making its folder first.
    // Reasons: "no file", "cannot write <file>.tmp", or the system's message
    // when the new file cannot take the old one's place.
    bool save(std::string* error = nullptr) const;
};

}  // namespace q9music
