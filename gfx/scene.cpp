/*
 * Turns a loaded model's draw ranges into draw items, keeps their animated textures and scrolling
 * current, and picks out the water ranges so that they can be drawn as surfaces and mirrored
 * reflections. make_scene_draws comes first: it pushes one item per range, in range order, and the
 * later steps find an item again as draw_offset plus the range's number. The animation clock
 * yields the states that animate writes into those items. The water table keeps range numbers, not
 * items, and copies the current items when asked to append.
 */
#include "gfx/scene.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace q9view {

// -- building ---------------------------------------------------------------

bool textures_match(const Scene& previous, const q9asset::Model& model) {
    // True means the previous scene's texture ids fit this model position by position. Only names,
    // level counts and top-level sizes are compared, not pixels. A texture without levels never
    // matches, while two models with no textures do.
    const auto& mine = model.textures;
    const auto& theirs = previous.model.textures;
    if (previous.texture_ids.size() != mine.size() || theirs.size() != mine.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i) {
        const auto& a = mine[i];
        const auto& b = theirs[i];
        if (a.name != b.name || a.levels.empty() || b.levels.empty() || a.levels.size() != b.levels.size())
            return false;
        if (a.levels[0].width != b.levels[0].width || a.levels[0].height != b.levels[0].height) return false;
    }
    return true;
}

namespace {

// The box of the vertices a range's indices name; the default (no box)
// unless it is a real, finite box.
void range_bounds(const q9asset::Model& m, const q9asset::DrawRange& r, q9gfx::DrawItem& d) {
    // The box starts inside out, so a range that names no valid vertex leaves lo above hi and
    // returns below with the item's default bounds. Positions are taken as stored, before the
    // range's matrix.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    // Clamping first before count keeps the subtraction from wrapping and the end within the index
    // list.
    const size_t first = std::min<size_t>(r.first, m.indices.size());
    const size_t end = first + std::min<size_t>(r.count, m.indices.size() - first);
    for (size_t i = first; i < end; ++i) {
        const uint32_t v = m.indices[i];
        if (v >= m.vertices.size()) continue;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], m.vertices[v].pos[k]);
            hi[k] = std::fmax(hi[k], m.vertices[v].pos[k]);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (!(lo[k] <= hi[k]) || !std::isfinite(lo[k]) || !std::isfinite(hi[k])) return;
    for (int k = 0; k < 3; ++k) d.bounds_min[size_t(k)] = lo[k], d.bounds_max[size_t(k)] = hi[k];
}

float bits_to_float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

q9gfx::DrawItem range_draw(const Scene& s, const q9asset::DrawRange& r, int vb, int ib) {
    const q9asset::Model& m = s.model;
    q9gfx::DrawItem d;
    d.vertex_buffer = vb;
    d.index_buffer = ib;
    d.first_index = r.first;
    d.index_count = r.count;
    d.texture = r.texture >= 0 && size_t(r.texture) < s.texture_ids.size() ? s.texture_ids[size_t(r.texture)] : -1;
    d.blend = r.blend == 2 ? 2 : (r.blend == 1 ? 1 : 0);
    // The tint is unpacked lowest byte first: 0xFF0000FF gives {1, 0, 0, 1}.
    for (int k = 0; k < 4; ++k) d.tint[size_t(k)] = float((r.tint >> (8 * k)) & 0xFF) / 255.0f;
    d.shading = s.game_meshes ? 0.0f : 1.0f;
    d.alpha_ref = r.param;
    if (r.matrix >= 0 && size_t(r.matrix) < m.matrices.size()) {
        const auto& mat = m.matrices[size_t(r.matrix)];
        for (size_t k = 0; k < 16; ++k) d.model[k] = mat[k];
    }
    if (s.game_meshes) {
        d.kind = 1;
        d.shade_type = int32_t(r.flags & 0xFFFF);
        d.spec_scale = r.extra_f;
        // extra_word carries the bit pattern of a float, so it is reinterpreted, not converted.
        d.spec_power = bits_to_float(r.extra_word);
        d.gs_test = float(r.value);
        d.textured = r.texture >= 0 ? 1 : 0;
        const uint32_t alpha = r.tint >> 24;
        // The tint's top byte counts only for a blended draw: 128 gives about 0.502, while 255 or
        // another blend gives -1. It is read from the range itself, as the item's tint is reset to
        // white next.
        d.alpha = d.blend == 2 && alpha != 255 ? float(alpha) / 255.0f : -1.0f;
        d.tint = {1, 1, 1, 1};
        // Shade types 0, 1, 2 and 6 are culled unless flag bit 21 is set.
        d.cull = (d.shade_type < 3 || d.shade_type == 6) && !(r.flags & (1u << 21));
        if (d.blend == 1) d.blend = 0;
        if (r.matrix >= 0 && size_t(r.matrix) < m.instance_colours.size()) {
            const auto& c = m.instance_colours[size_t(r.matrix)];
            // Colours snap down to steps of 1/128; the factor 128.5 still takes 1.0 to
            // floor(128.5) / 128 = 1.0. For the fourth value, flag bit 18 wins over bit 19.
            for (size_t k = 0; k < 3; ++k) d.inst[k] = std::floor(c[k] * 128.5f) / 128.0f;
            d.inst[3] = (r.flags & 0x40000) ? 255.0f : ((r.flags & 0x80000) ? 128.0f : 4.0f);
        }
    }
    range_bounds(m, r, d);
    return d;
}

}  // namespace

void make_scene_draws(Scene& scene, int vertex_buffer, int index_buffer) {
    const q9asset::Model& m = scene.model;
    scene.draws.clear();
    scene.animated.clear();
    scene.draws.reserve(m.draws.size());
    for (size_t i = 0; i < m.draws.size(); ++i) {
        const q9asset::DrawRange& r = m.draws[i];
        scene.draws.push_back(range_draw(scene, r, vertex_buffer, index_buffer));
        // Holds the range's number, not a position in draws; animate adds draw_offset itself.
        if (r.anim >= 0 && size_t(r.anim) < m.anims.size()) scene.animated.push_back(int(i));
    }
    char text[160];
    std::snprintf(text, sizeof text, "%zu vertices, %zu triangles, %zu draws, %zu textures", m.vertices.size(),
                  m.indices.size() / 3, m.draws.size(), m.textures.size());
    scene.summary = text;
}

void free_cpu_copies(q9asset::Model& model) {
    for (auto& t : model.textures) {
        // The levels stay in place with their sizes, because textures_match still reads them from
        // a previous scene; just the block data is let go.
        for (auto& level : t.levels) level.blocks.reset();
        for (auto& level : t.hd_levels) level.blocks.reset();
    }
}

// -- animation ---------------------------------------------------------------

void animate(Scene& scene, const std::vector<q9asset::TrackAnimState>& states) {
    const q9asset::Model& m = scene.model;
    for (int i : scene.animated) {
        if (i < 0 || size_t(i) >= m.draws.size()) continue;
        const int a = m.draws[size_t(i)].anim;
        if (a < 0 || size_t(a) >= states.size() || size_t(a) >= m.anims.size()) continue;
        const size_t at = size_t(scene.draw_offset) + size_t(i);
        if (scene.draw_offset < 0 || at >= scene.draws.size()) continue;
        q9gfx::DrawItem& d = scene.draws[at];
        const q9asset::TrackAnim& anim = m.anims[size_t(a)];
        const q9asset::TrackAnimState& st = states[size_t(a)];
        // A frame or texture index out of range leaves the texture the item already had, whereas
        // the scroll below is rewritten each time.
        if (st.frame >= 0 && size_t(st.frame) < anim.frames.size()) {
            const int32_t tex = anim.frames[size_t(st.frame)];
            if (tex >= 0 && size_t(tex) < scene.texture_ids.size()) d.texture = scene.texture_ids[size_t(tex)];
        }
        d.uv_scroll = (anim.flags & q9asset::kAnimScroll) ? q9asset::track_uv_scroll(st.last) : 0.0f;
    }
}

const std::vector<q9asset::TrackAnimState>& AnimClock::at(const q9asset::Model& model, double t) {
    // The states only run forwards, so an earlier time, or a changed number of animations, starts
    // again from the prepared states and replays the steps from zero.
    if (states.size() != model.anims.size() || t < double(steps) / 60.0) {
        states.clear();
        for (const auto& a : model.anims) states.push_back(q9asset::track_anim_prepare(a));
        steps = 0;
    }
    // Whole steps of 1/60 s make the outcome independent of how often this is called. For t = 0.04
    // two steps run, to 0.0333, since the third would end at 0.05.
    while (t >= double(steps + 1) / 60.0) {
        ++steps;
        const float now = float(double(steps) / 60.0);
        for (size_t i = 0; i < states.size(); ++i) q9asset::track_anim_update(model.anims[i], states[i], now);
    }
    // The remainder up to t is applied to a copy, so that part steps never enter the stepped
    // states. The next call overwrites the returned result.
    result = states;
    if (t > 0)
        for (size_t i = 0; i < result.size(); ++i) q9asset::track_anim_update(model.anims[i], result[i], float(t));
    return result;
}

// -- water ---------------------------------------------------------------

namespace {

// The number after `prefix` in `name`, read as scanf's " %d" reads it
// (blanks skipped, a sign, digits; saturated to int). False when the name
// does not begin with the prefix or no digit follows.
bool scan_group(const std::string& name, const char* prefix, int& out) {
    const size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) != 0) return false;
    size_t i = n;
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
    if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    long long v = 0;
    // Capping at 2^40 after each digit keeps the product from overflowing, yet stays above INT_MAX
    // so that the final clamp saturates.
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
        v = std::min<long long>(v * 10 + (name[i] - '0'), 1LL << 40);
    if (negative) v = -v;
    out = int(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return true;
}

void append_copies(const Scene& scene, const std::vector<int>& ranges, std::vector<q9gfx::DrawItem>& draws,
                   const q9gfx::Mat4* mirror) {
    for (int r : ranges) {
        const size_t at = size_t(scene.draw_offset) + size_t(r);
        if (r < 0 || scene.draw_offset < 0 || at >= scene.draws.size()) continue;
        q9gfx::DrawItem d = scene.draws[at];
        // The mirror replaces the item's own matrix instead of combining with it. Mirroring
        // reverses the triangles' winding, so culling is turned off.
        if (mirror) {
            d.model = *mirror;
            d.shade_type = 0;
            d.cull = 0;
        }
        draws.push_back(std::move(d));
    }
}

}  // namespace

void WaterTable::build(const Scene& scene, q9asset::Bytes region, q9asset::Bytes streamed) {
    water.clear();
    reflections.clear();
    units.clear();
    const auto& ranges = scene.model.draws;
    for (size_t i = 0; i < ranges.size(); ++i) {
        int group = 0;
        // The longer prefix must be tried first, as "water" also accepts a signed number:
        // "water+305" is reflection group 5, but "water+30", with no digit left over, falls
        // through to water group 30.
        if (scan_group(ranges[i].name, "water+30", group))
            reflections[group].push_back(int(i));
        else if (scan_group(ranges[i].name, "water", group))
            water[group].push_back(int(i));
    }
    // Without a full header there are no units, so append adds nothing, though is_water still
    // works from the names.
    if (region.size < 96) return;
    const int n = int16_t(region.u16(84));
    const uint64_t table = region.u32(88);
    for (int k = 0; k < n; ++k) {
        // Computed in 64 bits so that a large table offset cannot wrap.
        const uint64_t entry = table + 16 * uint64_t(k);
        const uint32_t at = entry <= SIZE_MAX ? region.u32(size_t(entry)) : 0;
        // The last field read is a float at 112, hence 116 bytes. An entry whose record does not
        // fit still gets a placeholder, which keeps unit numbers equal to table positions; its
        // negative groups make append skip it.
        if (streamed.has(at, 116))
            units.push_back(
                {float(int8_t(streamed.u8(at + 110))), float(int8_t(streamed.u8(at + 111))), streamed.f32(at + 112)});
        else
            units.push_back({-1, -1, 0});
    }
}

bool WaterTable::is_water(int range) const {
    for (const auto* table : {&water, &reflections})
        for (const auto& [group, list] : *table)
            for (int r : list)
                if (r == range) return true;
    return false;
}

void WaterTable::append(const Scene& scene, int unit, std::vector<q9gfx::DrawItem>& draws, int mode) const {
    // Mode 1 adds nothing, 2 reflections only, 3 water only, and other values both, reflections
    // first.
    if (unit < 0 || mode == 1 || size_t(unit) >= units.size()) return;
    const auto& [water_group, reflection_group, height] = units[size_t(unit)];
    if (mode != 3 && reflection_group >= 0) {
        const auto it = reflections.find(int(reflection_group));
        if (it != reflections.end()) {
            // Maps y to 2 * height - y: with the water at 3, a point at 5 goes to 1.
            const q9gfx::Mat4 mirror = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 2 * height, 0, 1};
            append_copies(scene, it->second, draws, &mirror);
        }
    }
    if (mode != 2 && water_group >= 0) {
        const auto it = water.find(int(water_group));
        if (it != water.end()) append_copies(scene, it->second, draws, nullptr);
    }
}

// Distance is measured in x and z only, ignoring height. The earlier record wins a tie, and no
// records gives -1, which append rejects.
int WaterTable::nearest_unit(const q9asset::Model& model, const float* p) {
    int best = -1;
    float best_d = 0;
    for (size_t i = 0; i < model.track_records.size(); ++i) {
        const auto& u = model.track_records[i];
        const float dx = u[0] - p[0], dz = u[2] - p[2];
        const float d = dx * dx + dz * dz;
        if (best < 0 || d < best_d) {
            best = int(i);
            best_d = d;
        }
    }
    return best;
}

}  // namespace q9view
