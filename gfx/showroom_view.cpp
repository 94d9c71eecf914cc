#include "gfx/showroom_view.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "asset/car.h"
#include "asset/disc.h"
#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "gfx/car_draws.h"
#include "gfx/environment.h"
#include "gfx/matrix.h"
#include "gfx/scene_depth.h"
#include "gfx/scene_gpu.h"
#include "gfx/showroom_view_state.h"

namespace q9launcher::showroom {

namespace {

#ifdef __GLIBC__
// Every device brings the driver's threads anew, and the C library gives
// new threads new arenas whose freed memory it never wholly gives back: 10
// to 40 MB more resident at every visit. Two arenas are plenty for the
// launcher's few threads (unless the player chose otherwise). The cap is
// set before the program's first thread: a later one leaves the arenas of
// the threads made meanwhile (six by the first visit), and the C library
// then spreads each visit's threads over all of them, one visit's leftovers
// in each: a few MB more at every visit.
[[maybe_unused]] const bool g_arenas_capped = std::getenv("MALLOC_ARENA_MAX") || mallopt(M_ARENA_MAX, 2) != 0;
#endif

constexpr int kLodBlock = 3;
constexpr int kCpuDevice = 4;              // the Vulkan device type of a software rasterizer
constexpr float kFieldOfView = 0.593412f;  // vertical, radians
constexpr const char* kRoute = "TRACKS/US/C3_V1";
// The light of the showroom: nine spherical-harmonics coefficients.
constexpr float kShowroomLight[9] = {0.3893f, 0.3764f, 0.155f, -0.0201f, -0.0322f, 0.2018f, 0.1293f, -0.0159f, -0.125f};

void print_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

// Puts the remembered process-wide HD replacer back when the load ends,
// whichever way it ends.
class HdRestore {
public:
    explicit HdRestore(q9asset::HdHook* previous) : previous_(previous) {}
    ~HdRestore() { q9asset::set_hd_textures(previous_); }
    HdRestore(const HdRestore&) = delete;
    HdRestore& operator=(const HdRestore&) = delete;

private:
    q9asset::HdHook* previous_;
};

// The turn of the car by `yaw` about the vertical axis through (cx, cz),
// column-major.
q9gfx::Mat4 yaw_turn(float yaw, float cx, float cz) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, cx - (c * cx + s * cz), 0, cz - (c * cz - s * cx), 1};
}

// The same turn as the car pose's frame: a point p goes to p x rows + position.
q9view::RowMat row_frame(const q9gfx::Mat4& m) {
    q9view::RowMat r;
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) r.m[row][k] = m[size_t(4 * row + k)];
    return r;
}

// Uploads a disc mesh; false when a buffer is refused.
bool upload_disc(q9gfx::Device& device, const std::vector<q9asset::Vertex>& vertices,
                 const std::vector<uint32_t>& indices, int& vertex_buffer, int& index_buffer, uint32_t& count) {
    vertex_buffer = device.create_vertex_buffer(vertices.data(), vertices.size());
    index_buffer = device.create_index_buffer(indices.data(), indices.size());
    count = uint32_t(indices.size());
    return vertex_buffer >= 0 && index_buffer >= 0;
}

// The camera of a width x height frame of the car the state fits, and the
// frame's parameters. The camera stays on the +z side, looking down by the
// pitch at the car's centre; the car turns by the yaw. Its distance fits the
// car's bounding sphere into the narrower of the two fields of view, so the
// whole car is in the picture at every yaw and pitch, at one size.
void frame_setup(const ViewState& s, const Turntable& turntable, int width, int height, q9gfx::FrameParams& params,
                 float (&eye)[3]) {
    const float aspect = float(width) / float(height);
    const float target[3] = {s.centre[0], s.centre[1], s.centre[2]};
    const float half_v = kFieldOfView / 2;
    const float half_h = std::atan(std::tan(half_v) * aspect);
    const float distance = turntable.zoom * s.radius / std::sin(std::min(half_v, half_h));
    eye[0] = s.centre[0];
    eye[1] = target[1] + std::sin(turntable.pitch) * distance;
    eye[2] = s.centre[2] + std::cos(turntable.pitch) * distance;
    float forward[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    if (length > 0)
        for (float& f : forward) f /= length;
    const float up[3] = {0, 1, 0};
    float view[16], projection[16];
    q9gfx::mat4_look(eye, forward, up, view);
    q9gfx::mat4_perspective_reverse_z(kFieldOfView, aspect, 0.05f, projection);

    q9view::frame_params(s.environment, eye, forward, false, false, params);
    q9gfx::mat4_mul(projection, view, params.view_proj.data());
    params.clear_colour = {0.02f, 0.045f, 0.095f, 1};
    params.colour_scale = 1.9921875f;  // 255 / 128
    for (size_t k = 0; k < 3; ++k) params.car_sun_colour[k] = s.globals.environment_values[k];
    params.car_sun = s.globals.sun;
}

// The floor, opaque, and the shadow turned with the car, blended.
void add_backdrop(const ViewState& s, const q9gfx::Mat4& turn, std::vector<q9gfx::DrawItem>& draws) {
    q9gfx::DrawItem floor;
    floor.vertex_buffer = s.floor_vertices;
    floor.index_buffer = s.floor_indices;
    floor.index_count = s.floor_count;
    floor.texture = -1;
    floor.blend = 0;
    draws.push_back(floor);
    q9gfx::DrawItem shadow = floor;
    shadow.vertex_buffer = s.shadow_vertices;
    shadow.index_buffer = s.shadow_indices;
    shadow.index_count = s.shadow_count;
    shadow.blend = 2;
    shadow.model = turn;
    draws.push_back(shadow);
}

// Makes the pipelines of the showroom's frames on the calling thread, so
// that the first frame with a car waits for none: one small frame of two
// discs drawn as the floor, the shadow and the car's opaque and blended
// parts are, read back and thrown away with their buffers.
void warm_up(ViewState& s) {
    q9gfx::Device& device = *s.device;
    std::vector<q9asset::Vertex> vertices;
    std::vector<uint32_t> indices;
    build_disc(8, {{0, {0x13, 0x1A, 0x26, 0xFF}}, {1, {0x03, 0x06, 0x0C, 0x80}}}, 0, 0, 0, 1, 1, vertices, indices);
    upload_disc(device, vertices, indices, s.floor_vertices, s.floor_indices, s.floor_count);
    s.shadow_vertices = s.floor_vertices;
    s.shadow_indices = s.floor_indices;
    s.shadow_count = s.floor_count;
    q9gfx::FrameParams params;
    float eye[3];
    frame_setup(s, Turntable{}, 64, 36, params, eye);
    std::vector<q9gfx::DrawItem> draws;
    add_backdrop(s, q9gfx::kIdentity, draws);
    for (uint8_t blend : {0, 2}) {
        q9gfx::DrawItem car = draws[0];
        car.kind = 3;
        car.blend = blend;
        q9gfx::unique_car(car);
        draws.push_back(car);
    }
    // Made in advance, they are not counted as made at a first draw.
    q9gfx::set_pipeline_startup_flag(false);
    std::vector<uint8_t> rgba;
    device.draw_to_pixels(64, 36, params, draws, rgba);
    q9gfx::set_pipeline_startup_flag(true);
    device.release_all();
    s.floor_vertices = s.floor_indices = s.shadow_vertices = s.shadow_indices = -1;
    s.floor_count = s.shadow_count = 0;
}

// Makes the view's device and says so on standard output; device_error
// holds the reason when none came.
void make_device(ViewState& s) {
    q9gfx::Options options;
    options.msaa = 8;
    // On a software rasterizer (Mesa's lavapipe) anisotropic filtering, at
    // any level from 2x, makes a picture cost two to three times as much, and
    // at some turns of the car one picture keeps one of the driver's threads
    // busy for seconds (1 to 5 s, against 20 to 40 ms a turn further): there
    // the view filters trilinearly. A GPU's pictures keep 16x.
    // Asked once a process: the probe loads the Vulkan library and makes an
    // instance, and the machine's devices stay what they are.
    static const bool software = q9gfx::vulkan_device_type() == kCpuDevice;
    options.anisotropy = software ? 0 : 16;
    options.render_scale = 1;
    options.upload_batching = true;
    options.scene_depth = -1;
    // The view draws a floor, a shadow and a car: the game's forty pipelines
    // of start-up would take seconds on a software driver for nothing. Its
    // own few are made by the warm-up frame below.
    options.start_pipelines = false;
    s.device = q9gfx::Device::create(nullptr, options, &s.device_error);
    if (!s.device && s.device_error.empty()) s.device_error = "no GPU device";
    if (s.device) {
        warm_up(s);
        q9asset::set_hd_compressed(s.device->supports_bc());
        print_line("[q9launcher] showroom: %s device, MSAA %d%s\n", s.device->driver_name(), s.device->msaa_samples(),
                   software ? ", no anisotropic filtering (a software rasterizer)" : "");
    } else {
        print_line("[q9launcher] showroom: no GPU device: %s\n", s.device_error.c_str());
    }
}


bool open_hd(ViewState& s, const std::vector<std::string>& folders, unsigned generation) {
    if (s.hd_set && folders == s.hd_folders && generation == s.hd_generation) return false;
    const size_t before = s.hd->pack().index.size();
    s.hd_folders = folders;
    s.hd_generation = generation;
    s.hd_set = true;
    s.hd = std::make_unique<q9asset::HdTextures>();
    if (!folders.empty()) {
        std::string joined;
        for (const std::string& f : folders) joined += (joined.empty() ? "" : " + ") + f;
        std::string message;
        const auto start = std::chrono::steady_clock::now();
        s.hd->open(folders, &message);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        print_line("[q9launcher] showroom: HD textures %s: %zu replacements indexed in %.0f ms%s%s\n", joined.c_str(),
                   s.hd->pack().index.size(), ms, message.empty() ? "" : "; ", message.c_str());
    }
    return before != 0 || s.hd->pack().index.size() != 0;
}

// What the caller reads of the car: published after every load, with the
// serial of an ordered one.
void publish_load(ViewState& s, const std::string& error, const uint64_t* serial = nullptr) {
    {
        std::lock_guard<std::mutex> hold(s.lock);
        ++s.outcome.loads;
        if (serial) s.outcome.serial = *serial;
        s.outcome.loaded = s.loaded;
        s.outcome.paints = s.paints;
        s.outcome.paint = s.paint;
        s.outcome.custom = s.custom_active;
        s.outcome.error = s.loaded ? std::string() : error;
    }
}

bool load_car(ViewState& s, const std::string& game, const CarEntry& car, int paint, std::string* error) {
    // 1. Nothing drawable until this load succeeds.
    s.loaded = false;
    if (!s.device) {
        if (error) *error = s.device_error;
        return false;
    }
    q9gfx::Device& device = *s.device;

    // 2, 3. The car file, decoded once for its paint count and its bounds.
    std::vector<uint8_t> bytes;
    if (!q9asset::disc::read_file(car.path, bytes)) {
        if (error) *error = "cannot read " + car.path;
        return false;
    }
    q9asset::CarOptions options;
    options.lod = kLodBlock;
    options.palette = 0;
    options.part_lists = 1;
    options.instance_lists = 1;
    options.use_matrices = 1;
    options.decode_texture = 1;
    q9asset::Model decoded;
    {
        // Only the counts and the box are wanted: no replacer is asked.
        q9asset::HdNoHookScope no_hook;
        auto gs = std::make_unique<q9asset::GsMemory>();
        if (!q9asset::read_car(bytes, options, *gs, decoded, error)) return false;
    }

    // 4. The paint jobs: the raster's palettes, at most 8.
    const auto fact = decoded.facts.find("palettes");
    s.paints = fact == decoded.facts.end() ? 1 : int(std::clamp<int64_t>(fact->second, 1, 8));
    s.paint = ((paint % s.paints) + s.paints) % s.paints;

    // 5. Everything of the previous car goes.
    device.release_all();
    s.floor_vertices = s.floor_indices = s.shadow_vertices = s.shadow_indices = -1;
    s.floor_count = s.shadow_count = 0;
    s.custom_active = false;
    s.paint_texture = -1;

    // 6. The player's colour: the paint map of the car's texture.
    int paint_job = s.paint;
    if (s.paint_request.custom) {
        s.paint_map = q9asset::CarPaintMap();
        std::string reason;
        if (q9asset::car_paint_map(bytes, s.paint_map, &reason)) {
            s.custom_active = true;
            paint_job = s.paint_map.main;
            s.paint_texture = q9gfx::upload_texture(device, {s.paint_map.mask}, {});
        } else {
            print_line("[q9launcher] showroom: %s: no custom paint (%s)\n", car.display_name.c_str(), reason.c_str());
        }
    }

    // 7, 8. The view's HD set stands in for the process-wide one while the car
    // and its surroundings are decoded; the other is back on every way out.
    s.car = q9view::CarModel();
    s.globals = q9view::CarGlobals();
    s.environment = q9view::Scene();
    s.hd_replaced = 0;
    HdRestore restore(q9asset::hd_textures());
    q9asset::set_hd_textures(s.hd->pack().index.size() != 0 ? s.hd.get() : nullptr);
    const uint64_t replaced_before = s.hd->stats().replaced;

    // 9. The car.
    if (!q9view::load_car_model(device, bytes, paint_job, kLodBlock, s.car, error)) return false;

    // 10. The textures and light all cars share.
    std::string reason;
    if (!q9view::load_car_globals(device, game, s.globals, &reason))
        print_line("[q9launcher] showroom: %s (glass and underside untextured)\n", reason.c_str());

    // 11. The route's light and reflections, when the game has the route.
    s.environment.game_meshes = true;
    const std::string route = q9asset::disc::resolve_ci(game, kRoute);
    if (!route.empty() && q9view::add_enviro(device, route, s.environment))
        q9view::set_car_environment(device, s.environment.environment, s.globals);

    // 12. What the HD packs gave; their loaded files are not kept.
    s.hd_replaced = size_t(s.hd->stats().replaced - replaced_before);
    s.hd->trim();

    // 13. The fit, from the bounds of the whole car.
    const float* lo = decoded.bounds_min;
    const float* hi = decoded.bounds_max;
    for (int k = 0; k < 3; ++k) s.centre[k] = (lo[k] + hi[k]) / 2;
    s.floor_y = lo[1];
    s.half_x = std::max((hi[0] - lo[0]) / 2, 0.3f);
    s.half_y = std::max((hi[1] - lo[1]) / 2, 0.3f);
    s.half_z = std::max((hi[2] - lo[2]) / 2, 0.3f);
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    s.radius = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) / 2, 0.5f);

    // 14. The floor, lit from the middle.
    std::vector<q9asset::Vertex> vertices;
    std::vector<uint32_t> indices;
    build_disc(128,
               {{0, {0x13, 0x1A, 0x26, 0xFF}},
                {0.25f, {0x12, 0x19, 0x24, 0xFF}},
                {0.5f, {0x0D, 0x13, 0x1D, 0xFF}},
                {0.75f, {0x07, 0x0B, 0x13, 0xFF}},
                {1, {0x03, 0x06, 0x0C, 0xFF}}},
               s.centre[0], s.centre[2], s.floor_y - 0.005f, 3.2f * s.radius, 3.2f * s.radius, vertices, indices);
    upload_disc(device, vertices, indices, s.floor_vertices, s.floor_indices, s.floor_count);

    // 15. The shadow under the car, about its origin.
    vertices.clear();
    indices.clear();
    build_disc(96, {{0, {0, 0, 0, 0xB8}}, {0.6f, {0, 0, 0, 0x99}}, {0.85f, {0, 0, 0, 0x40}}, {1, {0, 0, 0, 0}}}, 0, 0,
               s.floor_y, 1.25f * s.half_x, 1.18f * s.half_z, vertices, indices);
    upload_disc(device, vertices, indices, s.shadow_vertices, s.shadow_indices, s.shadow_count);

    // 16.
    s.loaded = true;
    print_line("[q9launcher] showroom: %s (%s), paint %d of %d, LOD block %d, %zu draws%s\n", car.display_name.c_str(),
               car.path.c_str(), s.paint + 1, s.paints, s.car.lod_block, s.car.scene.model.draws.size(),
               s.custom_active ? ", custom paint" : "");
    if (s.hd->pack().index.size() != 0)
        print_line("[q9launcher] showroom: %zu textures from the HD packs\n", s.hd_replaced);
    return true;
}

bool draw_car(ViewState& s, const Turntable& turntable, int width, int height, std::vector<uint8_t>& rgba,
              bool with_car, bool one_sample = false) {
    if (!s.device || width <= 0 || height <= 0 || !s.loaded) return false;
    q9gfx::FrameParams params;
    float eye[3];
    frame_setup(s, turntable, width, height, params, eye);
    const q9gfx::Mat4 turn = yaw_turn(turntable.yaw, s.centre[0], s.centre[2]);
    std::vector<q9gfx::DrawItem> draws;
    add_backdrop(s, turn, draws);

    if (with_car) {
        const size_t first_car = draws.size();
        q9view::CarPose pose;
        pose.chassis = pose.body = row_frame(turn);
        std::copy(std::begin(kShowroomLight), std::end(kShowroomLight), pose.sh_coefficients);
        q9view::add_car_draws(s.car, s.globals, pose, eye, eye, draws);

        // The player's colour over the paint mask, on the draws of the car's
        // own texture.
        const std::vector<int>& ids = s.car.scene.texture_ids;
        const int car_texture = ids.empty() ? -1 : ids[0];
        if (s.custom_active && s.paint_texture != -1 && car_texture != -1) {
            const View::Paint& p = s.paint_request;
            const float rgb[3] = {float((p.colour >> 16) & 0xFF), float((p.colour >> 8) & 0xFF),
                                  float(p.colour & 0xFF)};
            for (size_t i = first_car; i < draws.size(); ++i) {
                if (draws[i].texture != car_texture) continue;
                q9gfx::CarParams& c = q9gfx::unique_car(draws[i]);
                c.paint_mode = paint_flags(p);
                for (size_t k = 0; k < 3; ++k) c.paint[k] = c.paint2[k] = rgb[k] / 255.0f * 0.47058824f;
                c.paint_scale = s.paint_map.brightness;
                c.paint_texture = s.paint_texture;
            }
        }
    }
    if (one_sample) return s.device->draw_to_pixels_one_sample(width, height, params, draws, rgba);
    return s.device->draw_to_pixels(width, height, params, draws, rgba);
}

// Waits until the view's thread has no order to begin or carry out; a
// picture ordered and not begun is dropped. Nothing without a thread.
void settle(ViewState& s) {
    if (!s.worker.joinable()) return;
    std::unique_lock<std::mutex> hold(s.lock);
    if (s.pending && !s.next.load) s.pending = false;
    s.idle.wait(hold, [&s] { return !s.pending && !s.working; });
}

void tell(const ViewState& s) {
    if (s.news) s.news();
}

double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The budget brought up to `now`: the share of a core for the time passed
// less what every thread of the process spent meanwhile, the debt kept down
// to kLongestDebt seconds of the share.
double update_budget(ViewState& s, std::chrono::steady_clock::time_point now) {
    const double cpu = process_cpu_ms();
    if (s.budget_at != std::chrono::steady_clock::time_point{}) {
        const double passed = std::chrono::duration<double, std::milli>(now - s.budget_at).count();
        const double floor = -View::kProcessShare * View::kLongestDebt * 1000;
        s.budget_ms = std::clamp(s.budget_ms + View::kProcessShare * passed - (cpu - s.budget_cpu), floor, 0.0);
    }
    s.budget_at = now;
    s.budget_cpu = cpu;
    return s.budget_ms;
}

// A fresh budget: what a load spent is not the pictures' to pay back.
void reset_budget(ViewState& s) {
    s.budget_ms = 0;
    s.budget_at = std::chrono::steady_clock::now();
    s.budget_cpu = process_cpu_ms();
}

// When the next picture may begin: now (the time point now itself) when the
// budget is paid up or kLongestWait has passed since the last began, else
// the time at which the debt is paid if nothing else is spent meanwhile
// (the thread then looks again).
std::chrono::steady_clock::time_point picture_time(ViewState& s) {
    const auto now = std::chrono::steady_clock::now();
    const double owed = -update_budget(s, now);
    if (owed <= 0) return now;
    const auto longest = s.drawn_at + std::chrono::milliseconds(int64_t(View::kLongestWait * 1000));
    if (s.drawn_any && now >= longest) return now;
    const auto paid = now + std::chrono::microseconds(int64_t(owed / View::kProcessShare * 1000) + 1);
    return s.drawn_any ? std::min(paid, longest) : paid;
}

bool same_picture(const View::Order& a, const View::Order& b) {
    return a.width == b.width && a.height == b.height && a.moving == b.moving && a.turntable.yaw == b.turntable.yaw &&
           a.turntable.pitch == b.turntable.pitch && a.turntable.zoom == b.turntable.zoom &&
           a.colours.custom == b.colours.custom && a.colours.colour == b.colours.colour &&
           a.colours.decals == b.colours.decals && a.colours.finish == b.colours.finish;
}

// Whether the order asks for a picture other than the last one made.
bool wants_picture(const ViewState& s, const View::Order& o) {
    if (o.width <= 0 || o.height <= 0 || !s.device) return false;
    if (!s.loaded && !o.load) return false;
    return o.load || !s.drawn_any || s.drawn_loads != s.outcome.loads || !same_picture(s.drawn, o);
}

// One order on the view's thread: the load, then the picture, each told to
// the caller when it is published.
void carry_out(ViewState& s, const View::Order& o) {
    if (o.load) {
        open_hd(s, o.hd_folders, o.hd_generation);
        s.paint_request = o.colours;
        std::string error;
        load_car(s, o.game, o.car, o.paint, &error);
        publish_load(s, error, &o.serial);
        tell(s);
        reset_budget(s);
    }
    s.paint_request = o.colours;
    if (!wants_picture(s, o)) return;
    // What the picture spends, on every thread, is counted at the next
    // picture's time (picture_time); the first picture of a car also makes
    // the driver's programs for it.
    s.drawn_at = std::chrono::steady_clock::now();
    const bool drawn = draw_car(s, o.turntable, o.width, o.height, s.drawing, true, o.moving);
    if (drawn)
        for (size_t i = 3; i < s.drawing.size(); i += 4) s.drawing[i] = 255;
    s.drawn = o;
    s.drawn_any = true;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.drawn_loads = s.outcome.loads;
        if (drawn) {
            s.picture.swap(s.drawing);
            s.picture_w = o.width;
            s.picture_h = o.height;
            s.picture_loads = s.outcome.serial;
            s.picture_new = true;
            ++s.outcome.pictures;
        }
    }
    if (drawn) tell(s);
}

// The device, the car and the pictures go, and their memory back to the
// system; `gone` from then on.
void drop_device(ViewState& s) {
    s.device.reset();
    s.loaded = false;
    s.car = q9view::CarModel{};
    s.environment = q9view::Scene{};
    std::vector<uint8_t>().swap(s.drawing);
#ifdef __GLIBC__
    // What the device and the driver freed lies between what stays: the C
    // library gives it back to the system only when asked (for 100 MB of a
    // device, longer than a frame).
    malloc_trim(0);
#endif
    s.gone.store(true, std::memory_order_release);
}

// The view's thread: the device, then the caller's orders until the view goes.
void work(ViewState& s) {
    if (s.before_making) s.before_making();
    make_device(s);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.making.store(false, std::memory_order_release);
    }
    s.idle.notify_all();
    tell(s);
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        if (s.quit) {
            if (!s.letting_go) return;
            hold.unlock();
            // The GPU's resources and the car's memory go on this thread;
            // the caller's frames go on meanwhile.
            drop_device(s);
            tell(s);
            return;
        }
        if (!s.pending) {
            s.wake.wait(hold);
            continue;
        }
        if (!s.next.load) {
            if (!wants_picture(s, s.next)) {
                s.pending = false;
                s.idle.notify_all();
                continue;
            }
            const auto at = picture_time(s);
            if (std::chrono::steady_clock::now() < at) {
                s.wake.wait_until(hold, at);
                continue;
            }
        }
        const View::Order o = std::move(s.next);
        s.pending = false;
        s.working = true;
        hold.unlock();
        carry_out(s, o);
        hold.lock();
        s.working = false;
        s.idle.notify_all();
    }
}
}  // namespace

void build_disc(int segments, const std::vector<DiscRing>& rings, float cx, float cz, float y, float rx, float rz,
                std::vector<q9asset::Vertex>& vertices, std::vector<uint32_t>& indices) {
    const uint32_t n = uint32_t(std::max(segments, 0));
    const uint32_t base = uint32_t(vertices.size());
    for (const DiscRing& ring : rings)
        for (uint32_t i = 0; i < n; ++i) {
            const float a = float(i) * 6.2831855f / float(n);
            q9asset::Vertex v;
            v.pos[0] = cx + rx * std::cos(a) * ring.fraction;
            v.pos[1] = y;
            v.pos[2] = cz + rz * std::sin(a) * ring.fraction;
            v.normal[1] = 1;
            std::copy(ring.colour, ring.colour + 4, v.colour);
            vertices.push_back(v);
        }
    if (rings.size() < 2 || n == 0) return;
    for (uint32_t k = 1; k < uint32_t(rings.size()); ++k) {
        const uint32_t s0 = base + n * (k - 1), s1 = base + n * k;
        for (uint32_t j = 1; j < n; ++j)
            indices.insert(indices.end(), {s0 + j - 1, s1 + j - 1, s0 + j, s0 + j, s1 + j - 1, s1 + j});
        indices.insert(indices.end(), {s0 + n - 1, s1 + n - 1, s0, s0, s1 + n - 1, s1});
    }
}

int32_t paint_flags(const View::Paint& paint) {
    int32_t flags = paint.decals ? 1 : 3;
    // Finish 3 takes both finish bits: the car program's mirror finish.
    if (paint.finish == 1 || paint.finish == 3) flags |= 4;
    if (paint.finish == 2 || paint.finish == 3) flags |= 8;
    return flags;
}

View::View() : state_(std::make_unique<ViewState>()) {}

// The view's thread ends first (after the order it carries out); then the
// state's members go in reverse order: the device, its first member, last.
View::~View() {
    ViewState& s = *state_;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.quit = true;
    }
    s.wake.notify_all();
    if (s.worker.joinable()) s.worker.join();
}

void View::prepare() {
    ViewState& s = *state_;
    if (s.device_tried) return;
    s.device_tried = true;
    s.making.store(true, std::memory_order_release);
    try {
        s.worker = std::thread([&s] { work(s); });
    } catch (const std::system_error&) {
        // No thread to be had: the device is made here, as ready() would,
        // and orders are carried out as they come.
        make_device(s);
        s.making.store(false, std::memory_order_release);
    }
}

bool View::preparing() { return state_->making.load(std::memory_order_acquire); }

bool View::ready(std::string* error) {
    ViewState& s = *state_;
    if (s.worker.joinable()) {
        std::unique_lock<std::mutex> hold(s.lock);
        s.idle.wait(hold, [&s] { return !s.making.load(std::memory_order_acquire); });
    } else if (!s.device_tried) {
        s.device_tried = true;
        make_device(s);
    }
    if (!s.device && error) *error = s.device_error;
    return s.device != nullptr;
}

std::string View::driver() const {
    const ViewState& s = *state_;
    if (s.making.load(std::memory_order_acquire)) return "none";
    return s.device ? s.device->driver_name() : "none";
}
bool View::loaded() const { return outcome().loaded; }
int View::paints() const { return outcome().paints; }
int View::paint() const { return outcome().paint; }
bool View::custom_paint() const {
    const Outcome o = outcome();
    return o.loaded && o.custom;
}

bool View::set_paint(const Paint& paint) {
    settle(*state_);
    const bool reload = paint.custom != state_->paint_request.custom;
    state_->paint_request = paint;
    return reload;
}

size_t View::hd_indexed() const { return state_->hd->pack().index.size(); }
size_t View::hd_replaced() const { return state_->hd_replaced; }

bool View::set_hd(const std::vector<std::string>& folders, unsigned generation) {
    settle(*state_);
    return open_hd(*state_, folders, generation);
}

bool View::load(const std::string& game, const CarEntry& car, int paint, std::string* error) {
    ViewState& s = *state_;
    if (!ready(error)) {
        publish_load(s, s.device_error);
        return false;
    }
    settle(s);
    std::string reason;
    const bool ok = load_car(s, game, car, paint, &reason);
    publish_load(s, reason);
    if (!ok && error) *error = reason;
    return ok;
}

bool View::draw(const Turntable& turntable, int width, int height, std::vector<uint8_t>& rgba, bool with_car) {
    ViewState& s = *state_;
    if (preparing()) return false;
    settle(s);
    return draw_car(s, turntable, width, height, rgba, with_car);
}

void View::order(const Order& order) {
    ViewState& s = *state_;
    prepare();
    if (!s.worker.joinable()) {
        // No thread: carried out here.
        if (!s.making.load(std::memory_order_acquire)) carry_out(s, order);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.pending && s.next.load && !order.load) {
            s.next.colours = order.colours;
            s.next.turntable = order.turntable;
            s.next.width = order.width;
            s.next.height = order.height;
            s.next.moving = order.moving;
        } else {
            s.next = order;
        }
        s.pending = true;
    }
    s.wake.notify_all();
}

bool View::busy() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->pending || state_->working;
}

View::Outcome View::outcome() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->outcome;
}

bool View::take_picture(std::vector<uint8_t>& rgba, int& width, int& height, uint64_t& serial) {
    ViewState& s = *state_;
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.picture_new) return false;
    rgba.swap(s.picture);
    width = s.picture_w;
    height = s.picture_h;
    serial = s.picture_loads;
    s.picture_new = false;
    return true;
}

void View::on_news(std::function<void()> news) { state_->news = std::move(news); }

void View::let_go() {
    ViewState& s = *state_;
    if (!s.worker.joinable()) {
        s.letting_go = true;
        if (!s.gone.load(std::memory_order_acquire)) drop_device(s);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.quit = true;
        s.letting_go = true;
    }
    s.wake.notify_all();
}

bool View::letting_go() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->letting_go;
}

bool View::gone() const { return state_->gone.load(std::memory_order_acquire); }

}  // namespace q9launcher::showroom
