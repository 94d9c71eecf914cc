// A car on screen, each frame: its pose (where the chassis and body stand,
// the parts' and wheels' frames and states, the light and the damage), the
// row-frame and spherical-harmonics helpers, the traffic cars' pose, and
// add_car_draws, which appends the car's draws: the body in two passes, the
// movable parts from far to near, the wheels in the model that suits their
// speed, and the extra pieces. Each drawn range gets its own CarParams;
// nothing is uploaded per frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/car_model.h"
#include "gfx/draw_items.h"

namespace q9view {

struct CarPose {
    RowMat chassis;          // the wheels' frame; its position is the car's
    RowMat body;             // the body's and its movable parts' frame
    bool has_parts = false;  // the frames below are given (else made from the model's)
    int part_count = 0;      // at most 7
    int wheel_count = 0;     // at most 6
    RowMat part_frames[7];   // world frames
    RowMat wheel_frames[6];
    uint8_t part_states[7] = {};  // 4 hides the part
    float wheel_speeds[6] = {};
    // The light's nine coefficients (car_irradiance_matrix); the first two
    // also give the sun level.
    float sh_coefficients[9] = {};
    float shading = 1;              // the car scene's levels
    uint16_t mesh_word = 0;         // the lamp switches given to car_mesh_input
    float rear_lamps[2] = {-1, 0};  // the first below 0: no rear lamps
    uint8_t paint_style = 0;        // 1, 2 or other
    uint8_t body_deform = 0;        // 1: the body bends by its 8 zones
    // Zones as three rotation rows and a position.
    std::array<std::array<float, 12>, 8> body_zones{};
    uint8_t part_deform[7] = {};  // 1: the part bends by its two zones
    std::array<std::array<std::array<float, 12>, 2>, 7> part_zones{};
    struct Extra {
        int piece = 0;  // 0..7; others are skipped
        RowMat frame;
    };
    int extra_count = 0;  // at most 32
    Extra extras[32];
};

// a followed by b.
RowMat row_mul(const RowMat& a, const RowMat& b);
// The irradiance matrix of nine coefficients, column by column.
void car_sh_matrix(const float* coefficients, float out[16]);
// n M n with n = (direction, 1).
float car_irradiance(const float* coefficients, const float* direction);
// The game's pose of a traffic car's parts (the model's frames under the
// body) and wheels (rolling by `roll` about roll_axis, the front ones
// steered by `steer` about steer_axis; each wheel's speed is speed /
// wheel_size).
void traffic_parts(const CarModel& model, float roll, float steer, const float* roll_axis, const float* steer_axis,
                   float speed, CarPose& pose);
// The two shading scales of a car's damage and dirt.
void car_shading_scales(bool first, float a, bool second, float b, float& scale1, float& scale2);
// Appends the car's draws. `eye` gives the view direction to the chassis,
// `eye_for_distances` the order of the movable parts.
void add_car_draws(const CarModel& model, const CarGlobals& globals, const CarPose& pose, const float* eye,
                   const float* eye_for_distances, std::vector<q9gfx::DrawItem>& draws);

}  // namespace q9view
