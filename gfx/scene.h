// A built scene: a decoded model (a car or a route region) with the GPU ids
// of its buffers and textures and one draw per draw range, ready for the
// frame renderer; and what keeps a route's scene alive over time: its
// texture animations on the game's 60 Hz clock and its water table.
//
//   Scene                  the model, its draws and ids, the sky's place
//   textures_match / make_scene_draws / free_cpu_copies   the steps of
//                          building that need no GPU (build_scene, in
//                          scene_gpu.h, calls them)
//   animate / AnimClock    texture frames and u scrolls of animated draws
//   WaterTable             water surfaces and their reflections near a place
//
// Plain records and pure functions; nothing here touches the GPU.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "asset/enviro.h"
#include "asset/model.h"
#include "asset/track_anim.h"
#include "gfx/draw_items.h"

namespace q9view {

struct Scene {
    q9asset::Model model;
    // The model's draw for range i is draws[draw_offset + i]; the sky's draws
    // come first.
    std::vector<q9gfx::DrawItem> draws;
    int draw_offset = 0;
    std::vector<int> texture_ids;  // per model texture; -1 when refused
    std::vector<int> animated;     // range indices whose range is animated
    int cloud_index = -1;          // the clouds' place among the sky draws
    q9gfx::DrawItem cloud_fade;    // the clouds faded toward the horizon
    std::string summary;
    bool game_meshes = false;  // the game's colour rules (routes) rather than plain meshes (cars)
    bool has_environment = false;
    q9asset::Enviro environment;
    q9asset::FogModel fog;  // the environment's fog model
};

// Whether `previous` holds textures that can stand for `model`'s: as many
// ids as the model has textures, as many textures in its model, and each
// pair with the same name, both with levels, as many levels, and the same
// size of the first.
bool textures_match(const Scene& previous, const q9asset::Model& model);

// Fills the scene's draws (one per range, in range order, on the two
// buffers), its animated list and its summary from its model and texture
// ids.
void make_scene_draws(Scene& scene, int vertex_buffer, int index_buffer);

// Drops the model's compressed level data once the GPU holds it.
void free_cpu_copies(q9asset::Model& model);

// Sets the textures and u scrolls of the scene's animated draws from the
// animations' states.
void animate(Scene& scene, const std::vector<q9asset::TrackAnimState>& states);

// The route's texture animations on the game's clock: steps of 1/60 s, then
// a part step to the exact time.
struct AnimClock {
    std::vector<q9asset::TrackAnimState> states;
    int steps = 0;  // steps of 1/60 s since the clock began
    std::vector<q9asset::TrackAnimState> result;

    // The states at `seconds`; starts again when time runs backwards or the
    // model's animation count changed.
    const std::vector<q9asset::TrackAnimState>& at(const q9asset::Model& model, double seconds);
};

// Which draw ranges are water surfaces ("water <n>") and reflections of
// water ("water+30 <n>"), by group number, and each route unit's (water
// group, reflection group, water height).
struct WaterTable {
    std::map<int, std::vector<int>> water;
    std::map<int, std::vector<int>> reflections;
    std::vector<std::array<float, 3>> units;

    // From the scene's range names and the route's unit records: the region
    // bytes' unit count (i16 at 84) and table (u32 at 88, 16 bytes an entry),
    // each entry's first word an offset into the streamed bytes where +110,
    // +111 (signed bytes) and +112 (f32) give the unit's values.
    void build(const Scene& scene, q9asset::Bytes region, q9asset::Bytes streamed);
    bool is_water(int range) const;
    // Appends copies of the draws of a unit's groups: reflections mirrored in
    // the plane y = height (unless mode 3), water surfaces (unless mode 2).
    // Nothing for a negative or unknown unit, or mode 1.
    void append(const Scene& scene, int unit, std::vector<q9gfx::DrawItem>& draws, int mode) const;
    // The unit whose position is nearest in x and z; -1 when there is none.
    static int nearest_unit(const q9asset::Model& model, const float* position);
};

}  // namespace q9view
