// Building scenes on the GPU: a model's buffers, textures and draws, a
// route's sky and reflection map, and a car with the textures all cars
// share. Every function uploads through the device it is given; ids the
// device refuses stay -1 and what was made before a failure stays until the
// device's release_all.
//
//   build_scene                      a model into a Scene
//   read_route_enviro (environment.h), add_enviro, upload_backdrop
//   load_car_globals, upload_car_globals, set_car_environment
//   load_car_model
#pragma once

#include <string>

#include "asset/enviro.h"
#include "asset/model.h"
#include "asset/raster.h"
#include "gfx/car_model.h"
#include "gfx/scene.h"

namespace q9gfx {
class Device;
}

namespace q9view {

// Replaces `scene` by the model's: its vertex and index buffers, its
// textures (the ids of `previous` when textures_match says they stand for
// them: nothing is uploaded then), one draw per range. False with "model
// has no vertices" or "GPU buffer creation failed".
bool build_scene(q9gfx::Device& device, q9asset::Model&& model, bool game_meshes, Scene& scene,
                 std::string* err = nullptr, const Scene* previous = nullptr);

// The game's levels of a decoded raster as a texture, its HD levels (when
// it was replaced) as the texture's alias. -1 without levels or when
// refused.
int upload_raster(q9gfx::Device& device, const q9asset::DecodedRaster& raster);

// Reads "<route>/ENVIRO.DAT" into the scene's environment and, when that
// worked, adds its sky. The result is the read's.
bool add_enviro(q9gfx::Device& device, const std::string& route, Scene& scene);
// Adds the sky of the scene's environment: its fog model, the backdrop and
// cloud textures, and the sky layers' draws in front of the scene's (two,
// or three with clouds, with the clouds' faded copy in cloud_fade). True.
bool add_enviro(q9gfx::Device& device, Scene& scene);
// The environment's backdrop picture toward `direction` as a texture, with
// the HD gradient's picture as its alias when the gradient was replaced.
int upload_backdrop(q9gfx::Device& device, const q9asset::Enviro& enviro, const float* direction);

// GLOBAL.TXD is read up to this size.
inline constexpr uint64_t kGlobalTxdCap = uint64_t(64) << 20;
// Reads "<game>/DATA/GLOBAL.TXD" and uploads the shared car textures it
// has. True only when all four were found; else the reason ("cannot read
// <path>" or "GLOBAL.TXD has no <name>").
bool load_car_globals(q9gfx::Device& device, const std::string& game, CarGlobals& globals, std::string* err = nullptr);
// Uploads rasters[1 .. count] (count at most 4) into globals.textures.
void upload_car_globals(q9gfx::Device& device, const q9asset::DecodedRaster (&rasters)[5], int count,
                        CarGlobals& globals);
// The route's reflection map, light colour and sun for the cars.
void set_car_environment(q9gfx::Device& device, const q9asset::Enviro& enviro, CarGlobals& globals);

// Reads a car file's LOD block (car_lod_block of `preferred`) with palette
// `paint` and builds it: a scene of car draws, one part record per range,
// the part and wheel frames. False with "no LOD block", the car reader's
// reason or build_scene's.
bool load_car_model(q9gfx::Device& device, q9asset::Bytes file, int paint, int preferred, CarModel& model,
                    std::string* err = nullptr);

}  // namespace q9view
