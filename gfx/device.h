// q9gfx::Device: the renderer's one interface. Everything that makes GPU
// resources or draws goes through its 51 virtual operations, in this order;
// its one implementation (on SDL's GPU interface) is made by Device::create,
// for a window (the game) or without one (the showroom: offscreen frames read
// back as RGBA8).
//
// Ids: a buffer or texture id is a position (from 0) in the device's buffer
// or texture table; -1 is "none" and every failure. An id is never given to
// another resource while the device lives, except that the update_*
// operations keep or set the id they are handed; release_all empties the
// tables, raises resource_generation, and ids count from 0 again. A texture
// id that names no live texture draws the device's white texture, which has
// no id of its own.
//
// Pixel vectors are RGBA8, rows from the top, 4 x width x height bytes.
// A device is used by one thread at a time: the showroom makes its device
// on a thread of its own, which hands it over whole when it ends. Nothing throws: creating
// operations return -1, drawing ones false, tickets 0.
#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asset/image.h"
#include "asset/model.h"
#include "gfx/draw_items.h"

namespace q9gfx {

// TextureLevel::format values.
inline constexpr int kRgba8 = 0;
inline constexpr int kBc1 = 1;
inline constexpr int kBc2 = 2;
inline constexpr int kBc3 = 3;

// One mip level handed to create_texture; levels are given largest first,
// all of one format. A single RGBA8 level asks the device to build the chain.
struct TextureLevel {
    int32_t width = 0;
    int32_t height = 0;
    const void* data = nullptr;  // not owned
    int32_t format = kRgba8;
    size_t size = 0;  // compressed bytes; 0 and ignored for RGBA8 (width x height x 4)
};

// The creation options of Device::create.
struct Options {
    int msaa = 1;                 // samples asked: the largest of 8, 4, 2, 1 not above it that the targets take
    bool vsync = false;           // else immediate, then mailbox, then vsync
    float anisotropy = 0;         // model samplers; on above 1
    bool nearest_filter = false;  // model samplers: point filtering and nearest mip
    bool nearest_mips = false;    // model samplers: nearest mip
    bool debug = false;           // SDL's GPU debug mode
    std::string driver;           // "vulkan", "metal", "direct3d12"; empty: SDL chooses ("default")
    int frames_in_flight = 0;     // 1..3 (larger: 3); 0 or less: 2
    bool single_frame = false;    // the device paces frames with its own fence, at most 2 in flight
    float present_scalar = 0;     // the first present dither (set_present_dither)
    float render_scale = 1;       // clamped to 0.25..2
    bool sun_shadows = false;     // the sun-shadow pipelines at start
    bool ambient_occlusion = false;
    int shadow_size = 0;           // sun shadow map texels, clamped to 0..4096
    bool upload_batching = false;  // route upload batching may be used
    int scene_depth = 0;           // 0 off, 1 on, other values night frames only
    bool night_at_start = false;   // night-only scene depth: its pipelines at start
    // The game's pipelines of start-up (some forty); off, only the scene's
    // opaque one, and every other at its first draw: for a device that draws
    // a few kinds of mesh, as the showroom's, which then comes in a fraction
    // of the time.
    bool start_pipelines = true;
};

struct UploadStats {
    uint32_t draws = 0;
    uint32_t uploads = 0;
    uint64_t upload_bytes = 0;
    uint32_t buffer_regrowths = 0;
};

struct ReplacementStats {
    uint64_t textures = 0;     // ids that got an alias
    uint64_t alias_bytes = 0;  // GPU bytes of the aliases
    uint64_t base_bytes = 0;   // GPU bytes of the textures they stand for
};

// One view of a split-screen frame: its rectangle in fractions of the output.
struct SplitView {
    FrameParams params;
    std::vector<DrawItem> draws;
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

// What capture_environment renders: the world around `eye` into the six
// faces of a cube (face_size pixels a side, at least 8), laid out 3 x 2 in
// one atlas. A draw is on face i when bit i of its mask is set; an empty
// mask list puts every draw on every face, and a draw beyond a non-empty
// list is on none. A fixture level above 0 adds the fixture pass lit by a
// solid fixture colour (its level, edges and tint go into the faces' frame
// parameters).
struct EnvCapture {
    std::array<float, 3> eye{};
    float near = 0.1f;
    float far = 1000;
    int face_size = 64;
    FrameParams params;
    std::vector<DrawItem> draws;
    std::vector<uint8_t> face_masks;
    float fixture_level = 0;
    std::array<float, 3> fixture_colour{};
    std::array<float, 2> fixture_edges{0.6f, 0.8f};
    std::array<float, 4> fixture_tint{1, 0.9f, 0.76f, 0};
};

// Texture ids of the two environment-capture slots.
inline constexpr int kCaptureSlot0 = -256;
inline constexpr int kCaptureSlot1 = -255;

class Device {
public:
    virtual ~Device();

    virtual const char* driver_name() const = 0;
    virtual SDL_GPUDevice* gpu_device() const { return nullptr; }
    virtual int msaa_samples() const = 0;
    // "none" without a window, else "vsync", "immediate" or "mailbox".
    virtual const char* present_mode_name() const = 0;
    // On: vsync; off: immediate, else mailbox, else vsync. False without a
    // window or when SDL refuses (the mode stays).
    virtual bool set_vsync(bool on);
    virtual int frames_in_flight() const = 0;  // 0 without a window
    // Before building a window frame: paces and waits for the swapchain.
    virtual void wait_for_frame() = 0;
    virtual int create_vertex_buffer(const q9asset::Vertex* vertices, size_t count) = 0;
    virtual int create_index_buffer(const uint32_t* indices, size_t count) = 0;
    // -1 when refused (logged once per reason and format) or failed.
    virtual int create_texture(const std::vector<TextureLevel>& levels) = 0;
    virtual bool supports_bc() const;
    // The GPU's largest device-local heap in MB (0 unknown) and its Vulkan
    // device type (0 other, 1 integrated, 2 discrete, 3 virtual, 4 CPU),
    // probed once.
    virtual double local_memory_mb();
    virtual int gpu_type();
    // Creates or refills a one-level RGBA8 texture; id keeps or receives it.
    virtual void update_texture(int& id, int width, int height, const uint8_t* rgba) = 0;
    virtual void release_all() = 0;
    virtual uint32_t resource_generation() const;
    // Replace a refillable buffer's contents (made on the first call).
    virtual void update_vertex_buffer(int& id, const q9asset::Vertex* vertices, size_t count) = 0;
    virtual void update_index_buffer(int& id, const uint32_t* indices, size_t count) = 0;
    // A window frame, presented; the swapchain image's size to w and h.
    virtual bool draw_frame(const FrameParams& params, const std::vector<DrawItem>& draws, int* w, int* h) = 0;
    // An offscreen frame of w x h read back at once.
    virtual bool draw_to_pixels(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                                std::vector<uint8_t>& rgba) = 0;
    virtual bool draw_final_to_pixels(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                                      std::vector<uint8_t>& rgba);
    // As draw_to_pixels, with one sample a pixel whatever the device's MSAA:
    // for pictures that the next replaces at once (a car in motion). A
    // software driver's multisampled frame costs its triangles eight times
    // over, whatever the size. Without a device of its own, draw_to_pixels.
    virtual bool draw_to_pixels_one_sample(int w, int h, const FrameParams& params,
                                           const std::vector<DrawItem>& draws, std::vector<uint8_t>& rgba);
    // w and h in 1..4096; a ticket 1, 2, ... or 0 on failure.
    virtual int begin_read_back(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws);
    // 1 the pixels are in rgba (the ticket is forgotten); 0 not yet (without
    // wait); -1 unknown ticket or not mapped (forgotten).
    virtual int poll_read_back(int ticket, std::vector<uint8_t>& rgba, bool wait);
    virtual void cancel_read_back(int ticket);
    virtual void release_buffer(int id);
    virtual void release_texture(int id);
    virtual bool draw_split_frame(const std::vector<SplitView>& views, const FrameParams& params,
                                  const std::vector<DrawItem>& draws, int* w, int* h) = 0;
    virtual bool draw_split_to_pixels(int w, int h, const std::vector<SplitView>& views, const FrameParams& params,
                                      const std::vector<DrawItem>& draws, std::vector<uint8_t>& rgba) = 0;
    virtual void reset_targets();
    virtual void free_targets();
    virtual bool draw_offscreen(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws);
    virtual UploadStats take_upload_stats();
    // The slot's texture id (kCaptureSlot0 / 1) on success, else -1.
    virtual int capture_environment(int slot, const EnvCapture& request);
    virtual void set_present_dither(float amount);
    virtual void set_render_scale(float scale);
    virtual bool set_frames_in_flight(int n);
    virtual uint64_t take_wait_ns();
    virtual uint64_t take_acquire_ns();
    virtual void set_gpu_timing(int every);
    virtual void set_bloom_lean(int mode);
    virtual double take_gpu_time_ms();
    virtual std::vector<int> used_pipeline_keys() const;
    virtual void warm_pipelines(const std::vector<int>& keys);
    virtual void prepare_night();
    virtual void set_upload_batching(bool on);
    // Draws of id sample `replacement` instead (unless show_originals).
    virtual void set_texture_alias(int id, int replacement, uint64_t replacement_bytes, uint64_t original_bytes);
    virtual void set_show_originals(bool on);
    virtual bool show_originals() const;
    virtual ReplacementStats replacement_stats() const;

    // A device on SDL's GPU interface for `window` (null: offscreen only);
    // null with the reasons of every driver tried in err.
    static std::unique_ptr<Device> create(SDL_Window* window, const Options& options, std::string* err = nullptr);

protected:
    // The base's synchronous read-back: pixels kept under their ticket.
    std::map<int, std::vector<uint8_t>> kept_pixels_;
    int last_ticket_ = 0;
};

// A device for a process without a window of its own: SDL's offscreen video
// driver, else the platform's without a window, else a hidden 64 x 64
// window (handed to the caller in `window`, destroyed by the caller after
// the device). `how` names the way that worked; err joins the three reasons
// by "; ".
std::unique_ptr<Device> create_headless(const Options& options, std::string* err, SDL_Window** window,
                                        std::string* how = nullptr);

// The Vulkan device type (as Device::gpu_type) of the one Vulkan device the
// system offers, asked before a device is made; 0 when it cannot be told
// (no Vulkan, or several devices, of which SDL's choice is not known).
int vulkan_device_type();

// GPU bytes of a texture made from `levels`: the compressed sizes, or
// width x height x 4 per RGBA8 level, plus a third when it is one RGBA8
// level whose chain the device builds.
uint64_t texture_gpu_bytes(const std::vector<TextureLevel>& levels);

// The game's texture and, when given and accepted, its HD replacement as the
// texture's alias. The game's id; the HD texture alone when the game's is
// refused; -1 when both fail.
int create_texture_with_hd(Device& device, const std::vector<TextureLevel>& levels,
                           const std::vector<TextureLevel>& hd_levels);
// The same from decoded pictures (compressed ones keep their blocks); the
// HD texture alone without the game's levels; -1 without either.
int upload_texture(Device& device, const std::vector<q9asset::Image>& levels,
                   const std::vector<q9asset::Image>& hd_levels);

}  // namespace q9gfx
