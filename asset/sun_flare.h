// The sun's glow and lens-flare ghosts: the ghost table read from the game's
// PS2 program file, which routes have a sun, and one frame's visibility box,
// visible fraction and screen quads.
//
//   read_sun_flare_table        the table from the program file in the game data
//   sun_flare_table_from_program  the same from the file's bytes
//   route_has_sun               false for the four sunless routes
//   sun_flare                   the frame's quads (the glow first, then the ghosts)
//
// Plain single-precision arithmetic except the flicker (VU float rules).
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset/bytes.h"

namespace q9asset {

// Where the game keeps its flare rows and its flare switch.
constexpr uint32_t kSunFlareRowsAddress = 0x004BB610;
constexpr uint32_t kSunFlareSwitchAddress = 0x004E1978;
// The program file is read up to this size.
constexpr uint64_t kProgramFileCap = 32ull << 20;

struct SunFlareRow {
    float position = 0;  // along the flare axis: 0 screen centre, 1 the sun
    float size = 0;
    float colour[3] = {};
    int32_t flags = 0;  // bit 0 right half, bit 1 lower quarter of the ghost cells
};

struct SunFlareTable {
    SunFlareRow rows[12];
    uint8_t enabled = 1;  // the game's switch: ghosts drawn, glow from the upper half
    uint8_t loaded = 0;   // the rows came from the program file
};

struct SunFlareInput {
    float x = 0, y = 0;           // the sun on screen, pixels
    float width = 0, height = 0;  // the screen, truncated to integers
    float half_width = 0;         // the glow's half width, pixels
    float height_factor = 0;      // half height = half width x this
    float colour[3] = {};         // the glow's colour at full visibility
    float seed = 0;               // the flicker seed
};

struct SunFlareQuad {
    float left = 0, top = 0, right = 0, bottom = 0;
    float u_left = 0, v_top = 0, u_right = 0, v_bottom = 0;
    int32_t colour[3] = {};
};

struct SunFlareOutput {
    uint8_t visible = 0;
    float box[4] = {};  // the test rectangle: left, top, right, bottom (whole pixels)
    float fraction = 0;
    std::vector<SunFlareQuad> quads;
};

// Reads the program file at `path` (a game-data path) through the disc layer.
// The table is reset first; on failure it draws the glow only, and the error
// is "cannot read <path>" or "<path>: not the retail ELF (no D_004BB610 /
// D_004E1978)".
bool read_sun_flare_table(const std::string& path, SunFlareTable& table, std::string* error = nullptr);
// The rows and the switch from the file's bytes; false (table reset) when the
// file is no 32-bit little-endian ELF or lacks either address.
bool sun_flare_table_from_program(Bytes file, SunFlareTable& table);

bool route_has_sun(const std::string& route);

SunFlareOutput sun_flare(const SunFlareInput& input, const SunFlareTable& table, int32_t texture_width,
                         int32_t texture_height);

}  // namespace q9asset
