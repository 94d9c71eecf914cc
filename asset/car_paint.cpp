#include "asset/car_paint.h"

namespace q9asset {

bool car_paint_map(Bytes, CarPaintMap& out, std::string* error) {
    out = CarPaintMap{};
    if (error) *error = "not built yet";
    return false;
}

bool car_paint_map_from(const std::vector<Image>&, CarPaintMap& out, std::string* error,
                        const std::vector<AtlasTriangle>*) {
    out = CarPaintMap{};
    if (error) *error = "not built yet";
    return false;
}

std::vector<AtlasTriangle> car_atlas_triangles(Bytes) { return {}; }

bool parse_rgb(const std::string&, uint32_t&) { return false; }

}  // namespace q9asset
