// The showroom view's state: not a public header. The view's own source and
// its tests include it (the tests read the device and the paint through
// ViewAccess); the page uses showroom_view.h alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "asset/car_paint.h"
#include "asset/model.h"
#include "gfx/car_model.h"
#include "gfx/device.h"
#include "gfx/scene.h"
#include "gfx/showroom_view.h"
#include "hd/hd_textures.h"

namespace q9launcher::showroom {

struct ViewState {
    // The device is destroyed last: its destructor frees every GPU resource
    // the members below name.
    std::unique_ptr<q9gfx::Device> device;
    bool device_tried = false;
    std::string device_error;
    // The view's thread and whether it still makes the device: while
    // `making` is set, that thread alone touches device and device_error.
    // Everything below `lock` is the caller's and the thread's meeting
    // point; every other member is used by one of them at a time: by the
    // thread while an order waits or runs, else by the caller.
    std::thread worker;
    std::atomic<bool> making{false};
    // Run by the view's thread before it makes the device: tests hold the
    // preparation here to look at the page meanwhile. Empty in the launcher.
    std::function<void()> before_making;
    std::function<void()> news;
    mutable std::mutex lock;
    std::condition_variable wake;  // the thread: an order or the end
    std::condition_variable idle;  // the caller: the device made, an order done
    bool quit = false;
    // let_go asked the thread to end and to destroy the device itself;
    // `gone` once it has.
    bool letting_go = false;
    std::atomic<bool> gone{false};
    bool pending = false;  // `next` waits to be begun
    bool working = false;  // the thread carries out an order
    View::Order next;
    View::Outcome outcome;
    // The newest picture for the caller, its size and the serial of the load
    // it shows, and whether the caller has taken it.
    std::vector<uint8_t> picture;
    int picture_w = 0, picture_h = 0;
    uint64_t picture_loads = 0;
    bool picture_new = false;
    // The thread's own: the picture being drawn, what the last one showed
    // and when it began.
    std::vector<uint8_t> drawing;
    View::Order drawn;
    uint64_t drawn_loads = 0;
    bool drawn_any = false;
    std::chrono::steady_clock::time_point drawn_at{};
    // The pictures' budget: the process's processor time (ms) the pictures
    // may still spend as of `budget_at`, when the process had spent
    // `budget_cpu` ms; never above 0 (time without pictures is not saved
    // up), negative while what was spent is paid back.
    double budget_ms = 0;
    std::chrono::steady_clock::time_point budget_at{};
    double budget_cpu = 0;

    bool loaded = false;
    q9view::CarModel car;
    q9view::CarGlobals globals;
    q9view::Scene environment;
    // The fit of the loaded car, from its model's bounds.
    float centre[3] = {0, 0, 0};
    float radius = 1;
    float floor_y = 0;
    float half_x = 1, half_y = 0.7f, half_z = 2;
    int paints = 1;
    int paint = 0;
    int floor_vertices = -1, floor_indices = -1;
    uint32_t floor_count = 0;
    int shadow_vertices = -1, shadow_indices = -1;
    uint32_t shadow_count = 0;
    std::unique_ptr<q9asset::HdTextures> hd = std::make_unique<q9asset::HdTextures>();
    std::vector<std::string> hd_folders;
    unsigned hd_generation = 0;
    bool hd_set = false;
    size_t hd_replaced = 0;
    View::Paint paint_request;
    bool custom_active = false;
    q9asset::CarPaintMap paint_map;
    int paint_texture = -1;
};

// The view's state, for its tests.
struct ViewAccess {
    static ViewState& state(View& view) { return *view.state_; }
};

// One ring of a disc: its radius fraction and its RGBA colour.
struct DiscRing {
    float fraction = 0;
    uint8_t colour[4] = {};
};

// Appends a flat disc at height y, centred at (cx, cz) with radii rx and rz,
// of `segments` vertices per ring (one ring of vertices per entry of
// `rings`, the first usually of fraction 0 at the centre) and the triangles
// between neighbouring rings. No triangles with fewer than two rings.
void build_disc(int segments, const std::vector<DiscRing>& rings, float cx, float cz, float y, float rx, float rz,
                std::vector<q9asset::Vertex>& vertices, std::vector<uint32_t>& indices);

// The paint flags of a custom paint: 1 recolour by the paint mask, 2 paint
// over the decals, 4 and 8 the finish.
int32_t paint_flags(const View::Paint& paint);

}  // namespace q9launcher::showroom
