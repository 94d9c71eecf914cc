// A route's environment in a scene: reading its ENVIRO.DAT, the sky layers'
// vertices and draws, and a frame's parameters from the scene and the
// camera. The GPU side (the backdrop and cloud textures, the sky buffers)
// is in scene_gpu.h.
#pragma once

#include <string>
#include <vector>

#include "asset/enviro.h"
#include "asset/model.h"
#include "gfx/draw_items.h"
#include "gfx/scene.h"

namespace q9view {

// ENVIRO.DAT is read up to this size.
inline constexpr uint64_t kEnviroFileCap = uint64_t(16) << 20;

// Reads "<route>/ENVIRO.DAT" into `enviro`. False when the file cannot be
// read, or when it does not decode (then "ENVIRO.DAT: <reason>" goes to
// standard error).
bool read_route_enviro(const std::string& route, q9asset::Enviro& enviro);

// A sky layer's vertices: its positions and texture coordinates, colour
// (0x40, 0x40, 0x40, alpha). With ring > 0 and span > 0 the alpha fades
// over each column of ring + 1 vertices: round(clamp((ring - e) / span, 0, 1)
// x the layer's alpha) at ring position e; else the layer's alpha.
std::vector<q9asset::Vertex> sky_vertices(const q9asset::SkyLayer& layer, int ring = 0, int span = 0);

// The draw of a sky layer without its buffers: the texture, kind 2 (sky),
// blend 2 on translucent layers, keep_alpha, no shading.
q9gfx::DrawItem sky_draw(const q9asset::SkyLayer& layer, int texture);

// The frame's eye and right vector from the camera, and, for a scene of the
// game's colour rules, its colour scale, sun, sun colour, fog and clear
// colour from its environment. The rest of params stays as given.
void frame_params(const Scene& scene, const float* eye, const float* view, bool fog, bool sun_colour,
                  q9gfx::FrameParams& params);

}  // namespace q9view
