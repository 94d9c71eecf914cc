// Car paint maps: which texels of a car's texture follow the paint and how
// bright the paint is at each, worked out by comparing the texture decoded
// with each of its palettes (every palette is one paint job of the same
// livery). The showroom recolours a car in any colour from this map.
//
//   car_paint_map / car_paint_map_from   the mask picture and paint statistics
//   car_atlas_triangles                  the car parts' triangles in texture space
//   parse_rgb                            a "#RRGGBB" colour text
//
// Pure functions: a result depends only on the arguments. The large work
// buffers of a map are kept per thread for the next map (about 6 MB after a
// texture of up to 1024 x 1024), and a map record written into again reuses
// its mask's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "asset/image.h"

namespace q9asset {

// One triangle of a car part in texture space. kind: 0 a part whose draw
// flags have no bit of 0xFC set; 1 a part with such bits (or a triangle with
// a vertex index outside the model's vertices); 2 a part of the instanced
// lists (list names beginning with "B").
struct AtlasTriangle {
    float corners[3][2];  // (u, v) of each corner, 0..1 across the texture
    uint8_t kind;
};

// A car texture's paint map. mask, per texel: R 255 for main paint, G 255 for
// other paint, B 255 for an enclosed or masked texel, A the paint's shade S
// as trunc(min(S / 2, 1) x 255) (255 stands for a shade of 2).
struct CarPaintMap {
    uint32_t width = 0, height = 0;
    int32_t paints = 0, main = 0;  // decodes compared (2..8); the brightest paint
    float brightness = 0;          // mean of max(R, G, B) / 255 of `main` over the main paint
    float colours[8][3] = {};      // each paint's mean colour over the main paint, 0..1
    Image mask;
    uint32_t main_texels = 0, other_texels = 0, marked_texels = 0;
    uint32_t holes_kept = 0, holes_dropped = 0, islands = 0;
};

// Decodes the vehicle file's raster with each of its palettes (up to 8) as
// the PS2 shows it and computes the paint map from them and the file's atlas
// triangles. False with the reason: the vehicle file's own, "no texture",
// "one paint: no paint to tell from the livery" or the raster decoder's, or
// one of car_paint_map_from's.
bool car_paint_map(Bytes file, CarPaintMap& out, std::string* error = nullptr);

// The paint map of palette decodes of one texture (the first 8 used);
// `triangles` may be null or empty. False with "one paint: no paint to tell
// from the livery", "empty atlas", "palette decodes differ in size", "no
// texel changes with the paint", "no main paint" or "the paints are black";
// `out` is then not to be used.
bool car_paint_map_from(const std::vector<Image>& decodes, CarPaintMap& out, std::string* error = nullptr,
                        const std::vector<AtlasTriangle>* triangles = nullptr);

// The texture-space triangles of the parts of LOD blocks 0..3 (collision
// ranges and ranges with flags above 0xFFFFFF left out).
std::vector<AtlasTriangle> car_atlas_triangles(Bytes file);

// "#RRGGBB" or "RRGGBB" (hex digits of either case) into 0xRRGGBB; anything
// else is false and leaves `out` unchanged.
bool parse_rgb(const std::string& text, uint32_t& out);

}  // namespace q9asset
