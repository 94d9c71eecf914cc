// The game-data check: is the chosen folder or disc image the expected disc,
// complete, with the one supported program file? And where else might the
// game data be?
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/fnv1a.h"  // fnv1a64, the hash of the program file

namespace q9launcher {

struct GameItem {
    std::string name;  // on the disc, matched without regard to ASCII case
    std::string what;  // the words shown for it
    bool is_folder = false;
    bool required = true;
    bool found = false;
};

struct GameCheck {
    bool usable = false;  // the path lists as a folder (a folder or an image's root)
    bool ok = false;      // every required item is at its top
    std::vector<GameItem> items;
    std::filesystem::path found_in;  // when not ok: where the game is, inside the chosen place
    std::string summary;
    std::string program_problem;  // when ok: why the game will not run anyway
};

// The size and the two accepted 64-bit FNV-1a digests of the disc's program
// file: build settings, passed as a value so that tests can use their own.
struct ProgramTest {
    uint64_t size = 0;
    uint64_t digest_a = 0;
    uint64_t digest_b = 0;
};
ProgramTest default_program_test();

std::vector<GameItem> required_game_items();

// Separators at the path's end are dropped first: "game.iso/" checks as
// "game.iso".
GameCheck check_game_folder(const std::filesystem::path& path);
GameCheck check_game_folder(const std::filesystem::path& path, const ProgramTest& program);

// False when the path cannot be listed as a folder; otherwise marks each
// item and, when asked, collects the folders at the top.
bool check_required_items(const std::filesystem::path& path, std::vector<GameItem>& items,
                          std::vector<std::filesystem::path>* subfolders);
// "<size> of <needed> MB" when the image file is shorter than its ISO 9660
// volume declares ("KB" for a volume under 1 MiB); empty otherwise (and
// always for CHD images).
std::string check_image_complete(const std::filesystem::path& image);
// The name of the first file below the folder whose last byte cannot be read.
std::string first_unreadable_file(const std::filesystem::path& folder, int depth);
std::string incomplete_image_message(std::string_view detail);
// The sentence for a CHD that does not open, else empty.
std::string chd_problem(const std::filesystem::path& path);

std::vector<std::filesystem::path> game_folder_candidates(std::string_view chosen,
                                                          const std::filesystem::path& launcher_folder,
                                                          const std::filesystem::path& start_folder);
std::filesystem::path find_game_folder(std::string_view chosen, const std::filesystem::path& launcher_folder,
                                       const std::filesystem::path& start_folder);
std::filesystem::path find_game_folder(std::string_view chosen, const std::filesystem::path& launcher_folder,
                                       const std::filesystem::path& start_folder, const ProgramTest& program);

}  // namespace q9launcher
