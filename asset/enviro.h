// A route's environment (ENVIRO.DAT in its route folder) and the pure
// functions the renderer builds the sky from.
//
//   Enviro / read_enviro   the header's light and fog values and four rasters
//   find_txd_raster        one raster of a texture dictionary by name
//   SkyLayer / build_sky_layer, cloud_u_offset   the six sky domes
//   build_backdrop         the 64 x 32 horizon picture of the sky domes
//   FogModel / fog_model / fog_amount            the fog and its table
//
// ENVIRO.DAT, little-endian; the header is 0xB0 bytes:
//   0x00 12 f32 set_a    0x30 12 f32 set_b    0x60 4 f32 colour_a
//   0x70 4 f32 colour_b  0x80 3 f32 light_dir (0x8C: 4 bytes not read)
//   0x90 f32 value_a     0x94 u32 word_a
//   0x98, 0x9C, 0xA0, 0xA4: u32 file offsets of the gradient, clouds, sky
//   envmap and sun corona rasters (0 = none)
//   0xA8 u32 word_b      0xAC u32 word_c
// Each raster offset points at a PS2 raster of the same file. The rasters
// decode through the caller's GS memory. Pure functions otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "asset/image.h"
#include "asset/raster.h"

namespace q9asset {

struct GsMemory;

inline constexpr size_t kEnviroHeaderSize = 0xB0;

struct Enviro {
    // [0..2] the fog colour, [4] the fog density input, [5] the fog
    // strength, [6] the fog base value, [7] scales colour_a.
    float set_a[12] = {};
    float set_b[12] = {};
    float colour_a[4] = {};
    float colour_b[4] = {};
    float light_dir[3] = {};
    float light_dir_neg[3] = {};  // light_dir with every sign flipped: toward the sun
    float value_a = 0;
    uint32_t word_a = 0, word_b = 0, word_c = 0;
    DecodedRaster gradient, clouds, sky_envmap, sun_corona;  // empty (no levels) when absent
};

// Reads a whole ENVIRO.DAT into `out` (replaced first by a default Enviro).
// Fails with "ENVIRO.DAT shorter than its 0xB0-byte header" (out stays
// default), or "ENVIRO.DAT <gradient|clouds|sky envmap|sun corona>: " and
// the raster decoder's reason (out keeps the header and the rasters before).
bool read_enviro(Bytes file, GsMemory& gs, Enviro& out, std::string* err = nullptr);

// Finds the raster called `name` (ASCII case ignored) in a texture
// dictionary and decodes it (palette variant 0) into `out`. A 15-character
// name also finds the one raster whose name of 16 or more characters begins
// with it (the game's names were cut to 15); two such rasters find nothing.
// False when nothing matches or the decode fails.
bool find_txd_raster(Bytes txd, const std::string& name, GsMemory& gs, DecodedRaster& out);

struct SkyVertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

struct SkyLayer {
    int32_t index = 0;
    std::vector<SkyVertex> vertices;
    std::vector<uint32_t> indices;  // a triangle list
    uint8_t colour[4] = {};         // R, G, B, A
    uint8_t blend = 0;              // 1 on the translucent layers
    uint32_t layer_word = 0;        // 0xFF000000 on the translucent layers
    bool scrolls = false;           // layer 2, the clouds
};

// Dome `layer` 0..5 (0, 1 the backdrop's lower and upper halves, 2 the
// clouds, 3..5 their low-detail forms); u_offset shifts the clouds' u. Any
// other layer: the index alone, no vertices.
SkyLayer build_sky_layer(int layer, float u_offset);
// The clouds' u shift at time t: s - (trunc(s) + 1) with s = 2t.
float cloud_u_offset(float t);

// The 64 x 32 RGBA horizon picture: the gradient's two colour sets blended
// by a mask that follows the sun's elevation and azimuth. `direction` is
// toward the sun (light_dir_neg); `time` picks the gradient's column (0 the
// first). All zero bytes when the gradient has no level.
Image build_backdrop(const Enviro& env, const float* direction, float time);

struct FogModel {
    float density = 0;
    float range = 10000.0f;
    float z_scale = 0;
    float z_offset = 0;
    float strength = 0;
    float base = 0;
    float colour[3] = {};
    uint8_t table[256] = {};  // 128 stands for a fog amount of 1.0
};

FogModel fog_model(const Enviro& env);
// The fog amount at distance z, 0 .. 255/128; 0 for z <= 0.
float fog_amount(const FogModel& fog, float z);

}  // namespace q9asset
