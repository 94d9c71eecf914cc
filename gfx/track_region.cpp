/*
 * Turns a game-data path into one model: a car file, a single route, or an area whose routes are
 * merged. load_model decides by extension first, then by whether region_routes finds route folders
 * under the path. For an area it reads the routes one at a time and passes each to the same Merge,
 * whose key sets, place claims and texture table carry over from route to route. The order from
 * region_routes therefore matters: what an earlier route has put in the model makes matching
 * triangles of later routes drop out.
 */
#include "gfx/track_region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "asset/car.h"
#include "asset/disc.h"
#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/track.h"

namespace q9view {

namespace {

// Stores the reason when the caller gave a place for it and returns false, so a failing path can
// end in a single return statement.
bool fail(std::string* err, std::string reason) {
    if (err) *err = std::move(reason);
    return false;
}

bool is_car(const std::string& ext) { return ext == "VGV" || ext == "VTV"; }

// The file `name` in folder `dir`, found without regard to letter case.
std::string file_in(const std::string& dir, const char* name) {
    // The resolved path is also tested with is_file, so a folder that bears the wanted name counts
    // as not found.
    const std::string path = q9asset::disc::resolve_ci(dir, name);
    return !path.empty() && q9asset::disc::is_file(path) ? path : std::string();
}

std::string last_component(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path up to its last "/" or "\" (the whole path when there is none).
std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(0, slash);
}

// Only low_detail comes from the caller; the other options are fixed, so the routes of one merge
// are all read alike.
q9asset::TrackOptions track_options(const LoadOptions& o) {
    q9asset::TrackOptions t;
    t.unit_meshes = 1;
    t.low_detail = o.track_switch;
    t.list_meshes = 1;
    t.second_backdrop = 0;
    t.instance_meshes = 1;
    t.prop_meshes = 1;
    t.line_meshes = 1;
    t.first_unit = 0;
    t.unit_count = -1;
    return t;
}

// Reads a route folder's two files and the route. False with `unreadable`
// set when its STATIC.DAT cannot be read.
bool read_route(const std::string& dir, const LoadOptions& options, q9asset::Model& model, bool& unreadable,
                std::string* err) {
    std::vector<uint8_t> static_dat, streamed;
    const std::string s = file_in(dir, "STATIC.DAT");
    // A missing STATIC.DAT counts as unreadable too. `err` is left unwritten in that case, so the
    // caller must look at `unreadable` and supply its own message.
    unreadable = s.empty() || !q9asset::disc::read_file(s, static_dat, q9asset::kTrackMaxFileBytes);
    if (unreadable) return false;
    const std::string t = file_in(dir, "STREAMED.DAT");
    // STREAMED.DAT is optional: without it the route is read from STATIC.DAT alone. The clear
    // keeps bytes of a failed read from reaching the reader.
    if (t.empty() || !q9asset::disc::read_file(t, streamed, q9asset::kTrackMaxFileBytes)) streamed.clear();
    q9asset::GsMemory gs;
    return q9asset::read_track(static_dat, streamed, track_options(options), gs, model, err);
}

// ---- Merging the routes of an area ----

// The point transformed by a placement matrix (16 floats, row after row).
void transform(const std::array<float, 16>& m, const float* p, float* out) {
    // The point is a row vector, so the translation sits in m[12] to m[14]: with an identity
    // rotation and m[12] = 5, x = 2 becomes 7.
    for (int k = 0; k < 3; ++k) out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
}

// A triangle's key: its nine coordinates on a 1/20 grid, hashed.
uint64_t triangle_key(const float (&p)[3][3]) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t n[9];
    // Rounding lets tiny differences between routes vanish: 1.01 and 1.02 both give 20, while 1.03
    // gives 21. The corners are taken in their stored order, so the same triangle starting at
    // another corner gets another key.
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) n[3 * v + k] = uint64_t(std::llround(double(p[v][k]) * 20.0));
    uint64_t x = (n[0] ^ 0x9E3779B97F4A7C15ull) * kPrime;
    for (int i = 1; i < 9; i += 2) {
        x = (x ^ n[i]) * kPrime;
        x = (x ^ n[i + 1]) * kPrime;
    }
    // Multiplication carries bits upward only, so the high half is folded back to let the low bits
    // depend on it as well.
    return x ^ (x >> 29);
}

// The place of a triangle: its centroid's x and z cells of 4 units.
uint64_t place_key(const float (&p)[3][3]) {
    const double cx = (double(p[0][0]) + p[1][0] + p[2][0]) / 3.0;
    const double cz = (double(p[0][2]) + p[1][2] + p[2][2]) / 3.0;
    // floor, not truncation, keeps the cells on both sides of zero apart: a centroid at x = -1
    // falls in cell -1 and one at x = 1 in cell 0. Height is not part of the key, so a bridge and
    // the road below it share a cell.
    const int64_t x = int64_t(std::floor(cx / 4.0)), z = int64_t(std::floor(cz / 4.0));
    // The casts to 32 bits stop a negative z from spreading its sign bits over the x half.
    return uint64_t(uint32_t(x)) << 32 | uint32_t(z);
}

// The triangle faces up or down: the vertical part of its normal is above
// 0.7 of the normal's length.
bool faces_vertically(const float (&p)[3][3]) {
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = double(p[1][k]) - p[0][k];
        b[k] = double(p[2][k]) - p[0][k];
    }
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area has length 0 and is refused. fabs accepts either winding, and 0.7
    // allows a tilt of about 45 degrees.
    return len > 0 && std::fabs(n[1]) > 0.7 * len;
}

// The unit a range's name gives ("unit <n>..."), else -1.
int unit_of(const std::string& name) {
    int unit = -1;
    if (std::sscanf(name.c_str(), "unit %d", &unit) != 1) return -1;
    return unit;
}

// Who holds a place cell: the route and unit of the first kept triangle there that faces
// vertically.
struct Claim {
    size_t route;
    int unit;
};

struct Merge {
    q9asset::Model& out;
    bool one_version;
    // Keys of the triangles kept from routes already finished; the route being added is not in it
    // yet.
    std::unordered_set<uint64_t> seen;
    std::unordered_map<uint64_t, Claim> places;
    // Textures are matched by name and top-level size without comparing pixels, so two that agree
    // in both become one, the first met.
    std::map<std::pair<std::string, std::pair<int32_t, int32_t>>, int32_t> texture_index;
    int64_t kept_total = 0, duplicates_total = 0;

    // The merged model's index of a route texture, appending it on first use.
    int32_t texture(const q9asset::Model& route, int32_t t) {
        if (t < 0 || size_t(t) >= route.textures.size()) return -1;
        const q9asset::Model::Texture& tex = route.textures[size_t(t)];
        const std::pair<int32_t, int32_t> size =
            tex.levels.empty() ? std::make_pair(0, 0) : std::make_pair(tex.levels[0].width, tex.levels[0].height);
        const auto key = std::make_pair(tex.name, size);
        const auto it = texture_index.find(key);
        if (it != texture_index.end()) return it->second;
        const int32_t index = int32_t(out.textures.size());
        out.textures.push_back(tex);
        texture_index.emplace(key, index);
        return index;
    }

    // Appends what is new in `route` to `out` and counts triangles kept and dropped. `r` must
    // differ for each route, since the place claims tell routes apart by it.
    void add_route(const q9asset::Model& route, size_t r, int64_t& kept, int64_t& duplicates) {
        const size_t matrix_base = out.matrices.size();
        out.matrices.insert(out.matrices.end(), route.matrices.begin(), route.matrices.end());
        out.instance_colours.insert(out.instance_colours.end(), route.instance_colours.begin(),
                                    route.instance_colours.end());
        // Keeps one colour per matrix even when a route brings fewer or more, so the next route's
        // colours still line up with its matrices.
        out.instance_colours.resize(out.matrices.size(), {0, 0, 0, 0});

        // Maps a route vertex to its merged index, -1 until copied. Vertices that no kept triangle
        // uses are never copied.
        std::vector<int64_t> vertex_map(route.vertices.size(), -1);
        std::vector<uint64_t> route_keys;
        std::vector<uint32_t> taken;
        for (const q9asset::DrawRange& range : route.draws) {
            const int unit = unit_of(range.name);
            const bool placed = range.matrix >= 0 && size_t(range.matrix) < route.matrices.size();
            taken.clear();
            if (range.count > 2) {
                // The sum is made in 64 bits so that first + count cannot wrap. One or two indices
                // left over at the end form no triangle and are ignored.
                for (uint64_t i = range.first; i + 3 <= uint64_t(range.first) + range.count; i += 3) {
                    if (i + 3 > route.indices.size()) break;
                    float p[3][3];
                    bool valid = true;
                    for (int v = 0; v < 3 && valid; ++v) {
                        const uint32_t index = route.indices[size_t(i) + size_t(v)];
                        if (index >= route.vertices.size()) {
                            valid = false;
                            break;
                        }
                        const float* pos = route.vertices[index].pos;
                        // Keys and cells are made from placed positions, so a mesh set down by a
                        // matrix can match one stored in place. The vertices copied later stay
                        // untransformed, because the merged range keeps its matrix.
                        if (placed) {
                            transform(route.matrices[size_t(range.matrix)], pos, p[v]);
                        } else {
                            for (int k = 0; k < 3; ++k) p[v][k] = pos[k];
                        }
                    }
                    // A triangle naming a vertex that does not exist is dropped and counted
                    // neither as kept nor as duplicate.
                    if (!valid) continue;
                    const uint64_t key = triangle_key(p);
                    if (seen.count(key)) {
                        ++duplicates;
                        continue;
                    }
                    if (one_version && unit >= 0) {
                        const uint64_t place = place_key(p);
                        const auto claim = places.find(place);
                        if (claim != places.end()) {
                            // A claimed cell admits its own route's neighbouring units: with a
                            // claim by unit 12, units 11 to 13 of that route pass, while its unit
                            // 14 and other routes' units are dropped. This applies to walls as
                            // well.
                            if (claim->second.route != r || std::abs(claim->second.unit - unit) >= 2) {
                                ++duplicates;
                                continue;
                            }
                        } else if (faces_vertically(p)) {
                            places.emplace(place, Claim{r, unit});
                        }
                    }
                    route_keys.push_back(key);
                    for (int v = 0; v < 3; ++v) taken.push_back(route.indices[size_t(i) + size_t(v)]);
                }
            }
            // A range with nothing left adds no draw, and its texture is not brought in on its
            // account.
            if (taken.empty()) continue;
            q9asset::DrawRange merged = range;
            merged.first = uint32_t(out.indices.size());
            merged.count = uint32_t(taken.size());
            // The route's matrices were appended from matrix_base on: with 40 already there,
            // matrix 3 becomes 43. A negative index means no matrix and stays as it is.
            if (merged.matrix >= 0) merged.matrix += int32_t(matrix_base);
            merged.anim = -1;
            merged.texture = texture(route, range.texture);
            for (uint32_t index : taken) {
                // Each vertex is copied at its first use and shared by the route's later ranges.
                // The indices were checked when the triangle was taken, so they fit the map.
                if (vertex_map[index] < 0) {
                    vertex_map[index] = int64_t(out.vertices.size());
                    out.vertices.push_back(route.vertices[index]);
                }
                out.indices.push_back(uint32_t(vertex_map[index]));
            }
            kept += int64_t(taken.size() / 3);
            out.draws.push_back(std::move(merged));
        }
        // Added only now, so that triangles repeated within one route are all kept; inserting them
        // in the loop would drop the repeats.
        seen.insert(route_keys.begin(), route_keys.end());
        out.track_records.insert(out.track_records.end(), route.track_records.begin(), route.track_records.end());
        // The route's whole bounds are joined in, dropped triangles included, so the result can be
        // larger than what is drawn.
        for (int k = 0; k < 3; ++k) {
            out.bounds_min[k] = std::min(out.bounds_min[k], route.bounds_min[k]);
            out.bounds_max[k] = std::max(out.bounds_max[k], route.bounds_max[k]);
        }
        out.colour_scale = route.colour_scale;
        for (const auto& [name, n] : route.facts) out.facts[name] += n;
    }
};

}  // namespace

std::string extension_upper(const std::string& path) {
    // The whole path is searched, so a dot in a folder name gives text with a slash in it, which
    // matches none of the extensions tested here.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return ext;
}

std::vector<std::string> region_routes(const std::string& folder, const std::string& preferred) {
    std::vector<std::string> routes;
    // A folder with its own STATIC.DAT is a route, not an area. The empty list is how load_model
    // and route_dir recognise that case.
    if (!q9asset::disc::is_dir(folder) || !file_in(folder, "STATIC.DAT").empty()) return routes;
    for (const q9asset::disc::Entry& e : q9asset::disc::list_dir(folder)) {
        if (!e.is_dir || e.name.empty() || e.name == "." || e.name == "..") continue;
        if (e.name.size() >= 4 && e.name.compare(e.name.size() - 3, 3, "_V2") == 0) continue;
        if (file_in(e.path, "STATIC.DAT").empty()) continue;
        routes.push_back(e.path);
    }
    // Sorting makes the merge independent of the listing order. The stable partition then moves
    // the preferred name, compared with letter case, to the front and leaves the rest sorted.
    std::sort(routes.begin(), routes.end());
    if (!preferred.empty())
        std::stable_partition(routes.begin(), routes.end(),
                              [&](const std::string& r) { return last_component(r) == preferred; });
    return routes;
}

std::string route_dir(const std::string& path) {
    const std::string ext = extension_upper(path);
    if (is_car(ext)) return {};
    const std::vector<std::string> routes = region_routes(path, "");
    if (!routes.empty()) return routes.front();
    return ext == "DAT" ? parent_of(path) : path;
}

bool load_model(const std::string& path, const LoadOptions& options, q9asset::Model& model, std::string& kind,
                std::string* err) {
    const std::string ext = extension_upper(path);
    if (is_car(ext)) {
        std::vector<uint8_t> bytes;
        if (!q9asset::disc::read_file(path, bytes, kCarFileCap)) return fail(err, "cannot read " + path);
        // Set before decoding, so `kind` is "car" even when read_car fails, but untouched when the
        // file cannot be read.
        kind = "car";
        q9asset::CarOptions car;
        car.lod = options.lod;
        car.palette = options.variant;
        car.part_lists = car.instance_lists = car.use_matrices = car.decode_texture = 1;
        q9asset::GsMemory gs;
        return q9asset::read_car(bytes, car, gs, model, err);
    }

    const std::vector<std::string> routes = region_routes(path, options.preferred_route);
    if (routes.empty()) {
        const std::string dir = ext == "DAT" ? parent_of(path) : path;
        bool unreadable = false;
        std::string reason;
        const bool ok = read_route(dir, options, model, unreadable, &reason);
        if (unreadable)
            return fail(err,
                        "unsupported file " + path + " (q9view reads PVEH/*/CARn.VGV|VTV and TRACKS/<area>/<route>)");
        kind = "track";
        return ok || fail(err, reason);
    }

    kind = "track";
    // The merge appends to the model, so whatever the caller left in it must go first.
    model = q9asset::Model();
    Merge merge{model, options.one_version, {}, {}, {}, 0, 0};
    for (size_t r = 0; r < routes.size(); ++r) {
        q9asset::Model route;
        bool unreadable = false;
        std::string reason;
        // A route that fails is skipped and the merge goes on. Its reason is printed unless
        // STATIC.DAT was unreadable, which is passed over silently.
        if (!read_route(routes[r], options, route, unreadable, &reason)) {
            if (!unreadable) std::fprintf(stderr, "region: %s skipped: %s\n", routes[r].c_str(), reason.c_str());
            continue;
        }
        int64_t kept = 0, duplicates = 0;
        merge.add_route(route, r, kept, duplicates);
        merge.kept_total += kept;
        merge.duplicates_total += duplicates;
        std::printf("region: %s: %ld triangles kept, %ld already present\n", routes[r].c_str(), long(kept),
                    long(duplicates));
    }
    std::printf(
        "region (%s): %zu routes, %ld triangles, %ld duplicates dropped, %zu draws, %zu textures, %zu vertices\n",
        options.one_version ? "one version of each place" : "all routes, shared triangles once", routes.size(),
        long(merge.kept_total), long(merge.duplicates_total), model.draws.size(), model.textures.size(),
        model.vertices.size());
    std::fflush(stdout);
    // Skipped routes are no error by themselves; the area fails when no draw came from any of
    // them.
    if (model.draws.empty()) return fail(err, "region " + path + ": no route decoded");
    return true;
}

}  // namespace q9view
