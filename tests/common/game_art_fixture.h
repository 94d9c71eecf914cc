// Synthetic game art for the tests of the game's fonts and look: font
// definitions in the game's format, texture dictionaries from the raster
// builder, a game program (a real 32-bit ELF linked by ld from a data blob
// holding the font table, the definitions and their dictionaries), and a
// whole game disc with them that the game-data check accepts through its own
// program test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/game_check.h"
#include "tests/common/program_file.h"
#include "ui/game_art.h"

namespace q9test {

// A font definition of the game's format with these glyphs. The 128 offsets
// name records in turn, the first record at the smallest.
std::vector<uint8_t> font_def(const std::vector<q9launcher::GameGlyph>& glyphs, float scale_x = 2, float scale_y = 3);

// Three glyphs: 'A', 'b' and '?' (the last, taken for missing codes).
const std::vector<q9launcher::GameGlyph>& sample_glyphs();

// One CT32 picture of a single colour (GS alpha 0x80 is opaque), and one of
// given pixels (row by row, 0xAABBGGRR as the GS stores them).
std::vector<uint8_t> art_raster(const std::string& name, uint32_t w, uint32_t h, uint32_t colour);
std::vector<uint8_t> art_raster(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels);

// A texture dictionary of 12 x 10 single-coloured pictures, in order.
std::vector<uint8_t> art_txd(const std::vector<std::pair<std::string, uint32_t>>& pictures);
// A texture dictionary of the given rasters (art_raster), in order.
std::vector<uint8_t> art_txd(const std::vector<std::vector<uint8_t>>& rasters);

// Where the test program's data is loaded: the font table lies in it.
constexpr uint32_t kGameProgramBase = 0x004E0000;

// The three fonts' definitions and dictionaries, and the font table that
// points at them, as one blob loaded at kGameProgramBase. Font i's first
// glyph advances 0.3 + 0.1 i; its picture is 12 x 10. The dictionary of the
// font named `broken_dict_font` does not start as one.
std::vector<uint8_t> game_program_blob(const char* broken_dict_font = nullptr);

// A whole game disc under `root` (tests/common/game_disc.h) whose program is
// the linked game program, with DATA/GLOBAL.TXD (Q9Logo, grid, big_curve,
// FE_Element01) and DATA/FRONTEND.TXD (titlescreen_logo, Halo) as given.
// Empty dictionaries are not written. False when linking fails.
struct LookDisc {
    std::vector<uint8_t> global;
    std::vector<uint8_t> frontend;
};
bool make_look_disc(const std::filesystem::path& root, const LookDisc& art);

// The program test that accepts exactly this program file.
q9launcher::ProgramTest program_test_of(const std::filesystem::path& program);

}  // namespace q9test
