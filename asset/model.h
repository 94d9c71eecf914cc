// The decoded game model: a car or a route region as the readers make it and
// the renderer, the preview rasteriser and the OBJ exporter take it. A plain
// value type; every list owns its elements and nothing points into the file
// the model was read from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "asset/image.h"

namespace q9asset {

// One vertex, uploaded to the GPU unchanged: the GPU vertex layout reads
// these byte positions with a stride of 40.
struct Vertex {
    float pos[3] = {};       // byte 0: position
    float normal[3] = {};    // byte 12: not necessarily unit length
    float u = 0, v = 0;      // byte 24: texture coordinates
    uint8_t colour[4] = {};  // byte 32: R, G, B, A
    uint16_t extra[2] = {};  // byte 36: two words the reader gives meaning (cars: deformation)
};
static_assert(sizeof(Vertex) == 40, "the GPU reads vertices with a stride of 40");
static_assert(offsetof(Vertex, normal) == 12 && offsetof(Vertex, u) == 24 && offsetof(Vertex, colour) == 32 &&
                  offsetof(Vertex, extra) == 36,
              "the GPU vertex layout reads these byte positions");

// One drawable part of a model.
struct DrawRange {
    uint32_t first = 0;    // first entry in Model::indices
    uint32_t count = 0;    // entries drawn, a multiple of 3
    int32_t texture = -1;  // index into Model::textures; -1 untextured
    // Low 16 bits: the draw kind; 0x300: a translucent car part; with an
    // instance colour, 0x40000 / 0x80000 choose the alpha reference 255 / 128
    // (else 4); above 0xFFFFFF: not part of a car's paint atlas.
    uint32_t flags = 0;
    uint32_t value = 0;              // a word of the part's source record
    std::string name;                // group name ("L0", "L0#2", ...)
    uint8_t blend = 1;               // 0 opaque, 1 alpha test, 2 alpha blend
    uint32_t tint = 0xFFFFFFFF;      // RGBA, red in the lowest byte
    float param = 0.5f;              // alpha-test reference as a fraction of full alpha
    int32_t matrix = -1;             // index into matrices and instance_colours; -1 none
    float extra_f = 0;               // track: the material's shade scale
    uint32_t extra_word = 0;         // track: the bits of its shade power
    uint16_t entry = 0xFFFF;         // car: the part's entry in its list
    uint16_t opaque_count = 0xFFFF;  // car: opaque entries of its list
    int16_t anim = -1;               // index into Model::anims; -1 not animated
};

// A texture animation of a track material (frames or scrolling).
struct TrackAnim {
    int32_t material = 0;
    uint16_t flags = 0;           // 0x100 ping-pong, 0x200 scroll
    std::vector<int32_t> frames;  // texture index of each frame
    std::vector<int32_t> values;  // a signed 8-bit number per frame
    uint8_t start_value = 0;
    uint8_t start_direction = 0;
    float rate = 0;
    float start_interval = 0;
};

struct Model {
    struct Texture {
        std::string name;
        std::vector<Image> levels;     // decoded mip levels, largest first, RGBA
        uint8_t alpha_below_128 = 0;   // a texel had a GS alpha below 128
        std::vector<Image> hd_levels;  // replacement levels, when replaced
        uint8_t hd_applied = 0;        // hd_levels replace levels
    };

    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // a triangle list
    std::vector<DrawRange> draws;
    std::vector<Texture> textures;
    std::vector<std::array<float, 16>> matrices;         // row after row, one per placed instance (track)
    std::vector<std::array<float, 4>> instance_colours;  // one per matrix (track)
    std::vector<std::pair<int32_t, int32_t>> props;      // {matrix index, prop number} (track)
    std::vector<TrackAnim> anims;                        // (track)
    float colour_scale = 1.0f;                           // multiplies the lit colour
    std::vector<std::array<float, 3>> track_records;     // centre of each route unit read
    // The box of every point given to grow_bounds; inverted while empty.
    float bounds_min[3] = {1e30f, 1e30f, 1e30f};
    float bounds_max[3] = {-1e30f, -1e30f, -1e30f};
    std::map<std::string, int64_t> facts;  // what the reader saw and made
    std::vector<std::string> track_names;

    Model() = default;
    Model(const Model&) = default;
    Model(Model&&) = default;
    Model& operator=(const Model&) = default;
    // Takes every list, text and the facts; the source keeps empty ones and
    // its scale and bounds.
    Model& operator=(Model&& other) noexcept;

    // Widens the bounds by the point p[0..2]; a NaN coordinate changes
    // nothing. Inline: the readers call it for every vertex.
    void grow_bounds(const float* p) {
        for (int k = 0; k < 3; ++k) {
            // Two separate tests: the first point sets both corners.
            if (p[k] < bounds_min[k]) bounds_min[k] = p[k];
            if (p[k] > bounds_max[k]) bounds_max[k] = p[k];
        }
    }
};

struct DecodedRaster;  // asset/raster.h
// A decoded raster as a model texture, its lists moved out of the raster: the
// PS2 levels, and the replacement beside them when the HD layer replaced it.
Model::Texture texture_from_raster(DecodedRaster& raster);

// Appends the triangles of one strip of no_draw.size() vertices starting at
// vertex `base`. A set bit i (i >= 2) means vertex i closes no triangle; the
// winding alternates by i counted from the strip's first vertex.
void strip_to_triangles(uint32_t base, const std::vector<bool>& no_draw, std::vector<uint32_t>& out);

}  // namespace q9asset
