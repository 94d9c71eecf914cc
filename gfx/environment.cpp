/*
 * Turns a route's environment file into sky geometry, sky draw records and per-frame shading
 * values. The decoded Enviro supplies the sky layers, whose vertices and draw record are built
 * apart so the caller can attach buffers afterwards. The per-frame step fills a caller-owned
 * FrameParams in stages and returns early where the scene lacks what the next stage needs, so
 * fields not reached keep the caller's values.
 */
#include "gfx/environment.h"

#include <cmath>
#include <cstdio>

#include "asset/file_read.h"
#include "asset/gs_memory.h"

namespace q9view {

bool read_route_enviro(const std::string& route, q9asset::Enviro& enviro) {
    std::vector<uint8_t> bytes;
    if (!q9asset::read_file(route + "/ENVIRO.DAT", bytes, kEnviroFileCap)) return false;
    q9asset::GsMemory gs;
    std::string reason;
    if (!q9asset::read_enviro(bytes, gs, enviro, &reason)) {
        std::fprintf(stderr, "ENVIRO.DAT: %s\n", reason.c_str());
        return false;
    }
    return true;
}

std::vector<q9asset::Vertex> sky_vertices(const q9asset::SkyLayer& layer, int ring, int span) {
    std::vector<q9asset::Vertex> out;
    out.reserve(layer.vertices.size());
    const bool fade = ring > 0 && span > 0;
    int e = 0;
    for (const q9asset::SkyVertex& s : layer.vertices) {
        q9asset::Vertex v;
        v.pos[0] = s.x;
        v.pos[1] = s.y;
        v.pos[2] = s.z;
        v.u = s.u;
        v.v = s.v;
        v.colour[0] = v.colour[1] = v.colour[2] = 0x40;
        v.colour[3] = layer.colour[3];
        if (fade) {
            // With ring 4 and span 2, positions 0 to 4 give 2, 1.5, 1, 0.5 and 0 before the clamp,
            // so alpha stays full up to position 2.
            float share = float(ring - e) / float(span);
            share = share < 0 ? 0 : (share > 1 ? 1 : share);
            v.colour[3] = uint8_t(std::lround(share * float(layer.colour[3])));
            e = e == ring ? 0 : e + 1;
        }
        out.push_back(v);
    }
    return out;
}

q9gfx::DrawItem sky_draw(const q9asset::SkyLayer& layer, int texture) {
    q9gfx::DrawItem d;
    d.index_count = uint32_t(layer.indices.size());
    d.texture = texture;
    d.kind = 2;
    d.blend = uint8_t(2 * layer.blend);
    d.keep_alpha = (layer.layer_word >> 24) == 0xFF ? 1 : 0;
    d.shading = 0;
    return d;
}

void frame_params(const Scene& scene, const float* eye, const float* view, bool fog, bool sun_colour,
                  q9gfx::FrameParams& p) {
    for (int k = 0; k < 3; ++k) p.eye[size_t(k)] = eye[k];
    const float len = std::sqrt(view[0] * view[0] + view[2] * view[2]);
    // The view's horizontal part turned by a quarter turn; a view straight up or down has length 0
    // and is left undivided.
    p.right = {-view[2], 0, view[0]};
    if (len > 0)
        for (float& c : p.right) c /= len;
    if (!scene.game_meshes) return;
    p.colour_scale = 1.9921875f;
    if (!scene.has_environment) {
        p.sun = {0.29994f, 0.79984f, -0.519896f};
        return;
    }
    const q9asset::Enviro& env = scene.environment;
    const q9asset::FogModel& f = scene.fog;
    p.line_fade = f.range;
    for (int k = 0; k < 3; ++k) p.sun[size_t(k)] = env.light_dir_neg[k];
    if (sun_colour) {
        const float intensity = env.set_a[7];
        // A channel of 1 at intensity 1 gives 127.5 / 255 = 0.5; larger products stop at 1.
        for (int k = 0; k < 3; ++k)
            p.sun_colour[size_t(k)] = std::fmin(env.colour_a[k] * 127.5f * intensity, 255.0f) / 255.0f;
    }
    if (fog) {
        p.fog = {f.z_scale, f.z_offset, f.strength, f.base};
        for (int k = 0; k < 3; ++k) p.fog_colour[size_t(k)] = f.colour[k] * 0.5f;
        p.fog_on = 1;
    }
    p.clear_colour[0] = p.clear_colour[1] = p.clear_colour[2] = 0;
}

}  // namespace q9view
