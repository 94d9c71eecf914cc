// A small PS2 game and its Xbox twin for the tests of the App's Xbox import:
// one track with one texture in the game folder, and an XDVDFS image whose
// same track holds that texture at twice the size (the import writes one
// DDS file from it). Made once per test program.
#pragma once

#include <filesystem>

#include "tests/common/temp_dir.h"

namespace q9test {

struct XboxGame {
    TempDir dir;
    std::filesystem::path folder;  // the PS2 game's files
    std::filesystem::path image;   // the Xbox disc image
    XboxGame();
};

const XboxGame& xbox_game();

}  // namespace q9test
