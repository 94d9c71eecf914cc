/*
 * Moves models and builds two of their parts, triangle indices and textures. Strips are appended
 * to the caller's index list, so one list can collect many of them. A raster gives up its name and
 * pixel levels to the texture, which leaves it unfit for a second conversion.
 */
#include "asset/model.h"

#include <utility>

#include "asset/raster.h"

namespace q9asset {

namespace {

// Moves a container and leaves the source empty whatever the library does.
template <class T>
void take(T& to, T& from) {
    to = std::move(from);
    from.clear();
}

}  // namespace

Model& Model::operator=(Model&& o) noexcept {
    // Without this test a self-assignment would lose every list, as take() clears its source last.
    if (this == &o) return *this;
    take(vertices, o.vertices);
    take(indices, o.indices);
    take(draws, o.draws);
    take(textures, o.textures);
    take(matrices, o.matrices);
    take(instance_colours, o.instance_colours);
    take(props, o.props);
    take(anims, o.anims);
    colour_scale = o.colour_scale;
    take(track_records, o.track_records);
    for (int k = 0; k < 3; ++k) {
        bounds_min[k] = o.bounds_min[k];
        bounds_max[k] = o.bounds_max[k];
    }
    take(facts, o.facts);
    take(track_names, o.track_names);
    return *this;
}

void strip_to_triangles(uint32_t base, const std::vector<bool>& no_draw, std::vector<uint32_t>& out) {
    const size_t n = no_draw.size();
    if (n < 3) return;
    size_t triangles = 0;
    // Bits 0 and 1 are not read: the first triangle closes at vertex 2.
    for (size_t i = 2; i < n; ++i) triangles += no_draw[i] ? 0 : 1;
    // One resize per strip: the list still grows geometrically, and the
    // indices are written in place.
    const size_t at = out.size();
    out.resize(at + 3 * triangles);
    uint32_t* w = out.data() + at;
    for (size_t i = 2; i < n; ++i) {
        if (no_draw[i]) continue;
        const uint32_t v = base + uint32_t(i);
        // Parity comes from i, so a skipped vertex does not flip later triangles. With base 10, i
        // = 2 gives 10, 11, 12 and i = 3 gives 12, 11, 13.
        if (i % 2 == 0) {
            w[0] = v - 2;
            w[1] = v - 1;
        } else {
            w[0] = v - 1;
            w[1] = v - 2;
        }
        w[2] = v;
        w += 3;
    }
}

Model::Texture texture_from_raster(DecodedRaster& raster) {
    Model::Texture tex;
    tex.name = std::move(raster.header.name);
    if (raster.hd_applied) {
        tex.levels = std::move(raster.ps2_levels);
        tex.hd_levels = std::move(raster.levels);
    } else {
        tex.levels = std::move(raster.levels);
    }
    tex.alpha_below_128 = raster.has_low_alpha ? 1 : 0;
    tex.hd_applied = raster.hd_applied ? 1 : 0;
    return tex;
}

}  // namespace q9asset
