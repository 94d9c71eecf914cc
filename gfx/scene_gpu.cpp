/*
 * Turns decoded models, environments and car files into GPU buffers, textures and draws.
 * build_scene resets the scene, uploads the model and makes its draws; add_enviro then puts the
 * sky's draws in front, so it must come second. load_car_model reads a car file and passes the
 * result through build_scene, while the textures and backdrop in CarGlobals are uploaded
 * separately. Rasters go through upload_raster, which pairs the original levels with their
 * replacements when there are any.
 */
#include "gfx/scene_gpu.h"

#include <memory>

#include "asset/car.h"
#include "asset/file_read.h"
#include "asset/gs_memory.h"
#include "gfx/device.h"
#include "gfx/environment.h"

namespace q9view {

namespace {

void set_error(std::string* err, const std::string& text) {
    if (err) *err = text;
}

}  // namespace

// Takes over the model and resets the scene before anything can fail, so after a false return the
// old scene is gone and the new one has no draws.
bool build_scene(q9gfx::Device& device, q9asset::Model&& model, bool game_meshes, Scene& scene, std::string* err,
                 const Scene* previous) {
    // Rebuilding a scene in place over itself: keep what the reuse check reads.
    Scene kept;
    // The reset below would empty *previous as well, so its ids and texture records move to kept
    // and the pointer follows them.
    if (previous == &scene) {
        kept.texture_ids = std::move(scene.texture_ids);
        kept.model.textures = std::move(scene.model.textures);
        previous = &kept;
    }
    scene = Scene();
    scene.model = std::move(model);
    scene.game_meshes = game_meshes;
    q9asset::Model& m = scene.model;
    if (m.vertices.empty()) {
        set_error(err, "model has no vertices");
        return false;
    }
    const int vb = device.create_vertex_buffer(m.vertices.data(), m.vertices.size());
    const int ib = device.create_index_buffer(m.indices.data(), m.indices.size());
    if (vb < 0 || ib < 0) {
        set_error(err, "GPU buffer creation failed");
        return false;
    }
    // On a match both scenes name the same GPU textures and nothing is uploaded again.
    if (previous && textures_match(*previous, m)) {
        scene.texture_ids = previous->texture_ids;
    } else {
        // One id per model texture in the same order, refused ones included, so a texture's index
        // in the model also finds its id.
        scene.texture_ids.reserve(m.textures.size());
        for (const auto& t : m.textures)
            scene.texture_ids.push_back(q9gfx::upload_texture(device, t.levels, t.hd_levels));
    }
    // Must follow the uploads, which read the level data dropped here.
    free_cpu_copies(m);
    make_scene_draws(scene, vb, ib);
    return true;
}

int upload_raster(q9gfx::Device& device, const q9asset::DecodedRaster& r) {
    // When hd_applied is set, r.levels holds the replacement and ps2_levels the original, so the
    // arguments differ from the plain case.
    if (r.hd_applied) return q9gfx::upload_texture(device, r.ps2_levels, r.levels);
    return q9gfx::upload_texture(device, r.levels, {});
}

// -- environment ---------------------------------------------------------------

bool add_enviro(q9gfx::Device& device, const std::string& route, Scene& scene) {
    // Reads straight into the scene's environment; on failure the draws and has_environment stay
    // as they were.
    if (!read_route_enviro(route, scene.environment)) return false;
    return add_enviro(device, scene);
}

namespace {

// A sky layer's draw with its own buffers; false when a buffer is refused.
bool make_sky_draw(q9gfx::Device& device, const q9asset::SkyLayer& layer, int texture, q9gfx::DrawItem& out,
                   int ring = 0, int span = 0) {
    // out is assigned only when both buffers were made, so a caller's draw is untouched on
    // failure.
    const std::vector<q9asset::Vertex> v = sky_vertices(layer, ring, span);
    q9gfx::DrawItem d = sky_draw(layer, texture);
    d.vertex_buffer = device.create_vertex_buffer(v.data(), v.size());
    d.index_buffer = device.create_index_buffer(layer.indices.data(), layer.indices.size());
    if (d.vertex_buffer < 0 || d.index_buffer < 0) return false;
    out = std::move(d);
    return true;
}

}  // namespace

// Layers 0 and 1 share the backdrop texture and layer 2 uses the clouds. A layer whose buffers are
// refused is left out, and the result is still true.
bool add_enviro(q9gfx::Device& device, Scene& scene) {
    scene.has_environment = true;
    q9asset::Enviro& env = scene.environment;
    scene.fog = q9asset::fog_model(env);
    const int backdrop = upload_backdrop(device, env, env.light_dir_neg);
    const int clouds = upload_raster(device, env.clouds);
    std::vector<q9gfx::DrawItem> sky;
    for (int layer = 0; layer < 3; ++layer) {
        // Without a cloud texture the sky keeps just its first two layers, and cloud_index is not
        // set.
        if (layer == 2 && clouds == -1) break;
        const q9asset::SkyLayer mesh = q9asset::build_sky_layer(layer, q9asset::cloud_u_offset(0));
        const int texture = layer == 2 ? clouds : backdrop;
        q9gfx::DrawItem d;
        const bool made = make_sky_draw(device, mesh, texture, d);
        if (layer == 2) {
            q9gfx::DrawItem fade;
            if (make_sky_draw(device, mesh, texture, fade, 12, 3)) {
                scene.cloud_fade = std::move(fade);
                // Taken before the push, so it is the place the clouds are about to get: 2 when
                // both other layers were made, 1 when one was refused. It is set only if the faded
                // draw exists too.
                if (made) scene.cloud_index = int(sky.size());
            }
        }
        if (made) sky.push_back(std::move(d));
    }
    scene.draws.insert(scene.draws.begin(), sky.begin(), sky.end());
    // Grows by as many draws as were put in front, so range i is still draws[draw_offset + i]:
    // three sky draws move an offset of 0 to 3.
    scene.draw_offset += int(sky.size());
    return true;
}

int upload_backdrop(q9gfx::Device& device, const q9asset::Enviro& enviro, const float* direction) {
    const q9asset::DecodedRaster& g = enviro.gradient;
    // build_backdrop reads the gradient's first level alone.
    q9asset::Enviro game;
    // With a replacement applied, the original gradient is in ps2_levels, so the first backdrop is
    // built from the original either way.
    const auto& game_levels = g.hd_applied ? g.ps2_levels : g.levels;
    if (!game_levels.empty()) game.gradient.levels.push_back(game_levels[0]);
    std::vector<q9asset::Image> hd;
    // The second backdrop comes from the replacement gradient and is uploaded as the HD levels;
    // otherwise hd stays empty.
    if (g.hd_applied && !g.levels.empty()) {
        q9asset::Enviro replaced;
        replaced.gradient.levels.push_back(g.levels[0]);
        hd.push_back(q9asset::build_backdrop(replaced, direction, 0));
    }
    return q9gfx::upload_texture(device, {q9asset::build_backdrop(game, direction, 0)}, hd);
}

// -- cars ---------------------------------------------------------------

bool load_car_globals(q9gfx::Device& device, const std::string& game, CarGlobals& globals, std::string* err) {
    const std::string path = game + "/DATA/GLOBAL.TXD";
    std::vector<uint8_t> bytes;
    if (!q9asset::read_file(path, bytes, kGlobalTxdCap)) {
        set_error(err, "cannot read " + path);
        return false;
    }
    q9asset::DecodedRaster rasters[5];
    const int count = decode_car_globals(bytes, rasters, err);
    // Runs even when fewer than four were decoded, so the globals may be partly filled when this
    // returns false.
    upload_car_globals(device, rasters, count, globals);
    return count == 4;
}

void upload_car_globals(q9gfx::Device& device, const q9asset::DecodedRaster (&rasters)[5], int count,
                        CarGlobals& globals) {
    // Slots count from 1, so a count of 2 fills textures[1] and textures[2]; the cap at 4 keeps i
    // inside the five rasters.
    for (int i = 1; i <= count && i <= 4; ++i) globals.textures[i] = upload_raster(device, rasters[i]);
}

void set_car_environment(q9gfx::Device& device, const q9asset::Enviro& enviro, CarGlobals& globals) {
    globals.environment_texture = upload_backdrop(device, enviro, enviro.light_dir_neg);
    for (int k = 0; k < 3; ++k) globals.environment_values[k] = enviro.colour_b[k];
    // Serves as a switch: 1 when the environment has a corona image, 0 when it has none.
    globals.sun = enviro.sun_corona.levels.empty() ? 0.0f : 1.0f;
}

bool load_car_model(q9gfx::Device& device, q9asset::Bytes file, int paint, int preferred, CarModel& model,
                    std::string* err) {
    // Clears whatever the model held, so a failed load does not leave the previous car behind.
    model = CarModel();
    const int lod = car_lod_block(file, preferred);
    if (lod < 0) {
        model.lod_block = -1;
        set_error(err, "no LOD block");
        return false;
    }
    // Stored before the car is read, so it stays set even if reading or building fails below; -1
    // means no block was found.
    model.lod_block = lod;
    q9asset::CarOptions options;
    options.lod = lod;
    options.palette = paint;
    options.part_lists = 1;
    options.instance_lists = 1;
    options.use_matrices = 0;
    options.decode_texture = 1;
    // Working memory for read_car alone, freed when this function returns.
    auto gs = std::make_unique<q9asset::GsMemory>();
    q9asset::Model car;
    if (!q9asset::read_car(file, options, *gs, car, err)) return false;
    if (!build_scene(device, std::move(car), false, model.scene, err)) return false;
    read_car_parts(file, model);
    return true;
}

}  // namespace q9view
