/*
 * Builds the draw items of one car for one frame from its model, the shared globals and a pose.
 * add_car_draws works out the light and view values once, then has Drawer::part append the body,
 * the movable parts, the body again, the wheels and the extra pieces, in that order. Each call of
 * part copies the matching draws of the model's scene and gives every copy its own parameter
 * block. traffic_parts can fill the pose's part and wheel frames beforehand; when has_parts is
 * false, add_car_draws makes them from the model instead.
 */
#include "gfx/car_draws.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "asset/car_shading.h"

namespace q9view {

RowMat row_mul(const RowMat& a, const RowMat& b) {
    RowMat out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            float s = 0;
            for (int k = 0; k < 3; ++k) s += a.m[r][k] * b.m[k][c];
            // The fourth column is implied as 0, 0, 0, 1, so only the position row picks up b's
            // position: with unrotated frames at x = 1 and x = 5 the result stands at x = 6.
            out.m[r][c] = r == 3 ? s + b.m[3][c] : s;
        }
    return out;
}

void car_sh_matrix(const float* coefficients, float out[16]) {
    float m[4][4];
    q9asset::car_irradiance_matrix(coefficients, m);
    // Row r of column c lands at 4c + r, so m[1][2] goes to out[9].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[4 * c + r] = m[r][c];
}

float car_irradiance(const float* coefficients, const float* direction) {
    float m[4][4];
    q9asset::car_irradiance_matrix(coefficients, m);
    const float n[4] = {direction[0], direction[1], direction[2], 1};
    float sum = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) sum += n[i] * m[i][j] * n[j];
    return sum;
}

namespace {

RowMat rotation(const float (&rows)[3][3]) {
    RowMat r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = rows[i][j];
    return r;
}

RowMat transposed(const RowMat& a) {
    RowMat t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.m[i][j] = a.m[j][i];
    return t;
}

}  // namespace

// pose.body and pose.chassis must be set before this call, because the part and wheel frames are
// multiplied by them here and would not follow a later change.
void traffic_parts(const CarModel& model, float roll, float steer, const float* roll_axis, const float* steer_axis,
                   float speed, CarPose& pose) {
    pose.has_parts = true;
    pose.part_count = std::clamp(model.part_count, 0, 7);
    for (int k = 0; k < pose.part_count; ++k) {
        pose.part_frames[k] = row_mul(model.part_frames[k], pose.body);
        pose.part_states[k] = 0;
    }
    pose.wheel_count = std::clamp(model.wheel_count, 0, 6);

    float s = std::sin(roll), m = 1 - std::cos(roll);
    const float g = roll_axis[0], h = roll_axis[1], l = roll_axis[2];
    // For the axis (1, 0, 0) the rows come out as (1, 0, 0), (0, cos, sin) and (0, -sin, cos).
    const RowMat R = rotation(
        {{1 - m * (1 - g), s * l, -s * h}, {-s * l, 1 - m * (1 - h), s * g}, {s * h, -s * g, 1 - m * (1 - l)}});
    // Changing the sign of `roll` flips only the sine terms, which is the same as transposing, so
    // Rm is the roll by the opposite angle.
    const RowMat Rm = transposed(R);
    s = std::sin(steer);
    m = 1 - std::cos(steer);
    const float w = steer_axis[0], a = steer_axis[1], b = steer_axis[2];
    // The sines have the opposite signs to those in R, so a positive steer turns the other way
    // about a given axis than a positive roll does.
    const RowMat S = rotation(
        {{1 - m * (1 - w), -s * b, s * a}, {s * b, 1 - m * (1 - a), -s * w}, {-s * a, s * w, 1 - m * (1 - b)}});
    // Only wheels 0 and 1 steer, and they roll before they steer; the odd wheels take the opposite
    // roll to the even ones.
    const RowMat turns[6] = {row_mul(R, S), row_mul(Rm, S), R, Rm, R, Rm};
    for (int j = 0; j < pose.wheel_count; ++j) {
        // The turn comes first, in the wheel's own space, then the model's frame places the wheel
        // on the car and the chassis places it in the world. Another order would swing the wheel
        // around the car.
        pose.wheel_frames[j] = row_mul(row_mul(turns[j], model.wheel_frames[j]), pose.chassis);
        pose.wheel_speeds[j] = model.wheel_size != 0 ? speed / model.wheel_size : 0.0f;
    }
}

void car_shading_scales(bool first, float a, bool second, float b, float& scale1, float& scale2) {
    scale1 = scale2 = 1;
    if (first) scale1 = 1 - 0.6f * a;
    if (second) {
        // The two branches meet at b = 0.4, where 1 - 1.875b is 0.25 and 1 - 2.25b is 0.1, so
        // neither scale jumps there. With both switches on, a = 0.5 and b = 0.4, scale1 is 0.7 *
        // 0.1 = 0.07.
        if (b <= 0.4f) {
            scale2 = 1 - 1.875f * b;
            scale1 = scale1 * (1 - 2.25f * b);
        } else {
            scale2 = 0.25f;
            scale1 = scale1 * 0.1f;
        }
    }
}

// -- add_car_draws ------------------------------------------------------------

namespace {

// The console program's screen, depth and guard-band constants.
constexpr float kProgramConstants[22] = {640,    448,  4194304,    0,
                                         2048,   2048, 325,        1.0f / 325,
                                         -1,     1000, 229,        1.0f / 229,
                                         1.001f, 0.5f, 1727.9374f, 1.0f / 1727.9374f,
                                         -1,     1000, 1823.9374f, 1.0f / 1823.9374f,
                                         1.001f, 0.5f};

q9gfx::Mat4 frame_matrix(const RowMat& f) {
    return {f.m[0][0], f.m[0][1], f.m[0][2], 0, f.m[1][0], f.m[1][1], f.m[1][2], 0,
            f.m[2][0], f.m[2][1], f.m[2][2], 0, f.m[3][0], f.m[3][1], f.m[3][2], 1};
}

q9gfx::Mat4 zone_matrix(const std::array<float, 12>& z) {
    return {z[0], z[1], z[2], 0, z[3], z[4], z[5], 0, z[6], z[7], z[8], 0, z[9], z[10], z[11], 1};
}

// Holds what the draws of one car share. The first four members are references, so a Drawer must
// not outlive the call that made it, and add_car_draws fills the rest before it first calls part.
struct Drawer {
    const CarModel& model;
    const CarGlobals& globals;
    const CarPose& pose;
    std::vector<q9gfx::DrawItem>& draws;
    q9asset::CarScene scene;
    float matrix[4][4] = {};
    std::array<float, 16> sh{};
    std::array<float, 3> view_dir{};
    float sun_level = 1;

    // Appends the draws of part `number` whose flags share a bit with
    // `mask` (0: every one of the part).
    void part(int number, uint32_t mask, const RowMat& F, const RowMat& L, const std::array<float, 12>* zones,
              int zone_count) {
        const Scene& s = model.scene;
        for (size_t i = 0; i < model.parts.size(); ++i) {
            const CarPart& rec = model.parts[i];
            if (rec.number != number || (mask != 0 && !(rec.flags & mask))) continue;
            const size_t at = size_t(s.draw_offset) + i;
            // Part record i pairs with the scene's draw at draw_offset + i. The sign needs its own
            // test because the cast wraps: offset -1 with i = 1 gives index 0, which would pass
            // the size test.
            if (s.draw_offset < 0 || at >= s.draws.size()) continue;
            q9gfx::DrawItem d = s.draws[at];

            uint32_t f = rec.flags, w = rec.word;
            if (rec.first16 == rec.second16 && rec.first16 >= 0) {
                // A painted range takes the paint style's group and alpha.
                const uint32_t group = pose.paint_style == 1 ? 3 : (pose.paint_style == 2 ? 4 : 2);
                const uint32_t alpha = pose.paint_style == 1 ? 0x48 : (pose.paint_style == 2 ? 0x80 : (w & 0xFF));
                // The group replaces the top byte of the flags and the alpha the second byte of
                // the word. With w = 0x1234, style 1 gives 0x4834, and a style other than 1 or 2
                // copies the low byte up, giving 0x3434.
                f = (f & 0xFFFFFF) | group << 24;
                w = (w & ~0xFF00u) | alpha << 8;
            }
            const q9asset::CarMeshInput input = q9asset::car_mesh_input(f, w, pose.mesh_word);
            q9asset::CarMeshConstants k = q9asset::car_mesh_constants(scene, input);
            if (pose.rear_lamps[0] >= 0) {
                const float level = q9asset::rear_lamp_level(input.flags, pose.rear_lamps[0], pose.rear_lamps[1]);
                // A negative level keeps the constants made above.
                if (level >= 0) k = q9asset::car_mesh_constants_level(scene, input, level);
            }

            auto p = std::make_shared<q9gfx::CarParams>();
            p->sh = sh;
            // Only L's rotation goes into the light matrix. Movable parts are placed by their own
            // frame F but pass the body's frame as L, while wheels and extra pieces pass the same
            // frame for both.
            p->light = {L.m[0][0], L.m[0][1], L.m[0][2], 0, L.m[1][0], L.m[1][1], L.m[1][2], 0,
                        L.m[2][0], L.m[2][1], L.m[2][2], 0, 0,         0,         0,         1};
            p->irradiance_k = q9asset::car_irradiance_k(matrix, L.m[2]);
            p->view_dir = view_dir;
            for (size_t c = 0; c < 4; ++c) {
                p->base[c] = k.base[c];
                p->full[c] = k.full[c];
                p->env_colour[c] = float(k.values[c]);
            }
            p->textured_alpha = (k.kind & 0x30) == 0 ? 1 : 0;
            p->alpha_level = float(k.alpha_value);
            p->env_mode = k.mode != 0 ? 0 : (k.blend == 84 ? 1 : (k.blend == 88 ? 2 : 0));
            p->env_texture = globals.environment_texture;
            p->env_bright = globals.environment_bright;
            p->env_capture = globals.environment_capture;
            p->open = sun_level;
            // Without zones the count is 0, so the loop below never indexes the null pointer.
            p->zone_count = zones ? zone_count : 0;
            for (int z = 0; z < p->zone_count; ++z) p->zones[size_t(z)] = zone_matrix(zones[z]);

            // Groups 1 to 4 take the shared texture of that number, including a painted range's
            // new group; other draws keep the texture copied from the scene.
            if (input.group >= 1 && input.group <= 4) d.texture = globals.textures[input.group];
            d.model = frame_matrix(F);
            d.car = std::move(p);
            draws.push_back(std::move(d));
        }
    }

    bool has_part(int number) const {
        return std::any_of(model.parts.begin(), model.parts.end(),
                           [number](const CarPart& p) { return p.number == number; });
    }
};

float distance2(const RowMat& f, const float* eye) {
    float s = 0;
    for (int k = 0; k < 3; ++k) s += (f.m[3][k] - eye[k]) * (f.m[3][k] - eye[k]);
    return s;
}

}  // namespace

void add_car_draws(const CarModel& model, const CarGlobals& globals, const CarPose& pose, const float* eye,
                   const float* eye2, std::vector<q9gfx::DrawItem>& draws) {
    // The values are matched to Drawer's members by position, so reordering its fields means
    // changing this line too.
    Drawer dr{model, globals, pose, draws, {}, {}, {}, {}, 1};
    q9asset::CarScene& sc = dr.scene;
    std::copy(std::begin(kProgramConstants), std::end(kProgramConstants), sc.program);
    sc.switches[0] = sc.switches[1] = 1;
    sc.shading = pose.shading;
    sc.alpha_level = sc.colour_level = pose.shading;
    sc.level_scale = 1;
    std::copy(pose.sh_coefficients, pose.sh_coefficients + 9, sc.sh);
    for (int k = 0; k < 3; ++k) sc.eye[k] = eye[k];

    const float* c = pose.sh_coefficients;
    q9asset::car_irradiance_matrix(c, dr.matrix);
    car_sh_matrix(c, dr.sh.data());
    // Maps the ratio of the second coefficient to the first from 0.15..0.5 onto 0..1, so 0.325
    // gives 0.5. A first coefficient of 0.001 or less skips the division and leaves the level at
    // 1.
    if (c[0] > 0.001f) dr.sun_level = std::clamp((c[1] / c[0] - 0.15f) / 0.35f, 0.0f, 1.0f);

    float v[3];
    for (int k = 0; k < 3; ++k) v[k] = pose.chassis.m[3][k] - eye[k];
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // An eye exactly at the chassis gives a zero vector, which is kept as it is rather than
    // divided by zero.
    for (int k = 0; k < 3; ++k) dr.view_dir[size_t(k)] = len > 0 ? v[k] / len : v[k];

    const bool bent = pose.body_deform == 1;
    const std::array<float, 12>* body_zones = bent ? pose.body_zones.data() : nullptr;
    // Mask 255 picks the body ranges with a flag among the low eight bits, and the later pass with
    // 768 those with bit 8 or 9. A range with flags in both is drawn twice. Movable parts use
    // 1023, both sets in one go.
    dr.part(0, 255, pose.body, pose.body, body_zones, 8);

    const int parts = std::clamp(pose.has_parts ? pose.part_count : model.part_count, 0, 7);
    struct Placed {
        int k;
        RowMat frame;
        float d2;
    };
    std::vector<Placed> placed;
    for (int k = 0; k < parts; ++k) {
        const RowMat f = pose.has_parts ? pose.part_frames[k] : row_mul(model.part_frames[k], pose.body);
        placed.push_back({k, f, distance2(f, eye2)});
    }
    // Squared distances sort the same as real ones, so no root is needed. The stable sort keeps
    // equally distant parts in index order.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.d2 > b.d2; });
    for (const Placed& p : placed) {
        // After the sort p.k is still the part's own index, which finds its state and zones; its
        // records are numbered one higher, since 0 is the body.
        if (pose.has_parts && pose.part_states[p.k] == 4) continue;
        const bool zoned = pose.has_parts && pose.part_deform[p.k] == 1;
        dr.part(p.k + 1, 1023, p.frame, pose.body, zoned ? pose.part_zones[size_t(p.k)].data() : nullptr, 2);
    }

    // The body's second pass, bent like the first.
    dr.part(0, 768, pose.body, pose.body, body_zones, 8);

    const int wheels = std::clamp(pose.has_parts ? pose.wheel_count : model.wheel_count, 0, 6);
    const bool fast_model = dr.has_part(9), turning_model = dr.has_part(8);
    for (int j = 0; j < wheels; ++j) {
        const RowMat f = pose.has_parts ? pose.wheel_frames[j] : row_mul(model.wheel_frames[j], pose.chassis);
        // The sign is dropped so that a wheel turning backwards picks its model by the same
        // limits. The speeds come from the pose even when the wheel frames come from the model.
        const float speed = std::fabs(pose.wheel_speeds[j]);
        int number = 7;
        // At speed 60 a car with part 9 uses it; one without falls to the next test and gets 8, or
        // 7 if that is missing too. A speed of exactly 25 stays at 7.
        if (speed > 50 && fast_model)
            number = 9;
        else if (speed > 25)
            number = turning_model ? 8 : 7;
        dr.part(number, 0, f, f, nullptr, 0);
    }

    const int extras = std::clamp(pose.extra_count, 0, 32);
    for (int i = 0; i < extras; ++i) {
        const CarPose::Extra& e = pose.extras[i];
        if (e.piece < 0 || e.piece > 7) continue;
        // Pieces 0 to 7 are the part numbers 10 to 17, and the zero mask draws each matching range
        // whatever its flags.
        dr.part(10 + e.piece, 0, e.frame, e.frame, nullptr, 0);
    }
}

}  // namespace q9view
