// The device on SDL's GPU interface: its record and the steps its source
// files share (creation, resources, frames). Not a public header: clients
// hold a q9gfx::Device made by Device::create.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/pipelines.h"

namespace q9gfx {

// One set of render targets of one size (2D, one layer, one level each).
struct TargetSet {
    int width = 0, height = 0;
    SDL_GPUTextureFormat output_format = SDL_GPU_TEXTUREFORMAT_INVALID;
    SDL_GPUTexture* colour = nullptr;   // scene format, S samples (sampled when S is 1)
    SDL_GPUTexture* resolve = nullptr;  // scene format, one sample; only when S > 1
    SDL_GPUTexture* resolve_extra = nullptr;
    SDL_GPUTexture* depth = nullptr;   // the depth format, S samples
    SDL_GPUTexture* output = nullptr;  // the output format, one sample; only when asked
    // The frame renderer's post-effect textures.
    std::array<SDL_GPUTexture*, 5> post{};
    std::array<SDL_GPUTexture*, 7> row_a{};
    std::array<SDL_GPUTexture*, 10> row_b{};
    std::array<std::array<int, 2>, 7> row_a_size{};
    std::array<std::array<int, 2>, 10> row_b_size{};
    int history = 0;             // the bloom history target in use (0 or 1)
    bool history_valid = false;  // it holds the bloom of an earlier frame
    bool contents_valid = false;
    bool finished_frame = false;   // holds a complete picture (the no-frame fallback)
    bool failed_at_scale = false;  // scaled targets could not be made: drawn at 100 %
    uint64_t word = 0;             // the frame renderer's: the photo blur's frame hash
    // The photo blur's velocity, accumulation, tile and neighbour maxima,
    // and the sub-frames averaged so far.
    std::array<SDL_GPUTexture*, 4> blur{};
    std::array<std::array<int, 2>, 4> blur_size{};
    int blur_count = 0;
};

// One environment-capture slot: the 3 x 2 atlas of cube faces.
struct CaptureSlot {
    SDL_GPUTexture* colour = nullptr;   // scene format, S samples (sampled when S is 1)
    SDL_GPUTexture* resolve = nullptr;  // only with MSAA
    SDL_GPUTexture* depth = nullptr;
    int width = 0, height = 0;
    bool valid = false;
};

struct ReadBackTicket {
    SDL_GPUFence* fence = nullptr;
    SDL_GPUTransferBuffer* buffer = nullptr;
    uint32_t bytes = 0;
};

// One upload of the open batch, kept to replay it when the batch's submit
// fails.
struct PendingUpload {
    SDL_GPUTexture* texture = nullptr;  // or
    SDL_GPUBuffer* buffer = nullptr;
    uint32_t level = 0, width = 0, height = 0;
    uint32_t offset = 0, size = 0;
    bool build_chain = false;
};

inline constexpr uint32_t kBatchBytes = 0x4000000;  // 64 MiB of staging

class SdlDevice final : public Device {
public:
    SdlDevice() = default;
    ~SdlDevice() override;
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    const char* driver_name() const override { return driver_.c_str(); }
    SDL_GPUDevice* gpu_device() const override { return gpu_; }
    int msaa_samples() const override { return samples_; }
    const char* present_mode_name() const override { return present_mode_; }
    bool set_vsync(bool on) override;
    int frames_in_flight() const override { return window_ ? frames_in_flight_ : 0; }
    void wait_for_frame() override;
    int create_vertex_buffer(const q9asset::Vertex* vertices, size_t count) override;
    int create_index_buffer(const uint32_t* indices, size_t count) override;
    int create_texture(const std::vector<TextureLevel>& levels) override;
    bool supports_bc() const override { return bc_; }
    double local_memory_mb() override;
    int gpu_type() override;
    void update_texture(int& id, int width, int height, const uint8_t* rgba) override;
    void release_all() override;
    uint32_t resource_generation() const override { return generation_; }
    void update_vertex_buffer(int& id, const q9asset::Vertex* vertices, size_t count) override;
    void update_index_buffer(int& id, const uint32_t* indices, size_t count) override;
    bool draw_frame(const FrameParams& params, const std::vector<DrawItem>& draws, int* w, int* h) override;
    bool draw_to_pixels(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                        std::vector<uint8_t>& rgba) override;
    bool draw_final_to_pixels(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                              std::vector<uint8_t>& rgba) override;
    bool draw_to_pixels_one_sample(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                                   std::vector<uint8_t>& rgba) override;
    int begin_read_back(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws) override;
    int poll_read_back(int ticket, std::vector<uint8_t>& rgba, bool wait) override;
    void cancel_read_back(int ticket) override;
    void release_buffer(int id) override;
    void release_texture(int id) override;
    int capture_environment(int slot, const EnvCapture& request) override;
    bool draw_split_frame(const std::vector<SplitView>& views, const FrameParams& params,
                          const std::vector<DrawItem>& draws, int* w, int* h) override;
    bool draw_split_to_pixels(int w, int h, const std::vector<SplitView>& views, const FrameParams& params,
                              const std::vector<DrawItem>& draws, std::vector<uint8_t>& rgba) override;
    void reset_targets() override;
    void free_targets() override;
    bool draw_offscreen(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws) override;
    UploadStats take_upload_stats() override;
    void set_present_dither(float amount) override { dither_ = amount; }
    void set_render_scale(float scale) override;
    bool set_frames_in_flight(int n) override;
    uint64_t take_wait_ns() override;
    uint64_t take_acquire_ns() override;
    void set_gpu_timing(int every) override { gpu_timing_ = every < 0 ? 0 : every; }
    void set_bloom_lean(int mode) override { bloom_lean_ = mode < 0 ? -1 : mode > 0 ? 1 : 0; }
    double take_gpu_time_ms() override;
    std::vector<int> used_pipeline_keys() const override;
    void warm_pipelines(const std::vector<int>& keys) override;
    void prepare_night() override;
    void set_upload_batching(bool on) override;
    void set_texture_alias(int id, int replacement, uint64_t replacement_bytes, uint64_t original_bytes) override;
    void set_show_originals(bool on) override { show_originals_ = on; }
    bool show_originals() const override { return show_originals_; }
    ReplacementStats replacement_stats() const override { return replacement_; }

    // -- creation (device_create.cpp) ---------------------------------------
    // Steps 2..17 of one attempt; false with the reason.
    bool start(SDL_Window* window, const Options& options, const std::string& driver, std::string* reason);

    // -- shared steps --------------------------------------------------------
    // Closes the refill pass and, unless batching is on, submits the batch;
    // every operation that touches the GPU calls it first.
    void close_uploads();
    void flush_refills();
    void submit_upload_batch();
    // Room for n bytes in the batch's staging buffer (offset out), or null.
    uint8_t* batch_space(uint32_t n, uint32_t* offset);
    // Submits with profiling (zone 9 inside uploads, else 15; counter 2).
    bool submit(SDL_GPUCommandBuffer* cmd);
    SDL_GPUFence* submit_with_fence(SDL_GPUCommandBuffer* cmd);
    void wait_fence(SDL_GPUFence* fence);
    // A fence (and the transfer buffer its work fills) that nothing waits
    // for any more: released now when it has signalled, else kept until a
    // later call finds it signalled. SDL 3.2's Vulkan backend reuses a
    // released fence at once, and one released while pending crashes the
    // next submits in the driver.
    void retire_fence(SDL_GPUFence* fence, SDL_GPUTransferBuffer* buffer = nullptr);
    // Releases the retired fences that have signalled (all of them, after
    // waiting, with `wait`). Called once a frame and by the read-backs.
    void release_signalled(bool wait);

    // Render targets (device_frames.cpp).
    bool ensure_targets(TargetSet& set, SDL_GPUTextureFormat output_format, int w, int h, bool with_output);
    void free_target_set(TargetSet& set);
    // The frame into `set` and its presented picture into `output`
    // (render_with_scale).
    void render_frame(SDL_GPUCommandBuffer* cmd, TargetSet& set, SDL_GPUTexture* output,
                      SDL_GPUTextureFormat output_format, const FrameParams& params,
                      const std::vector<DrawItem>& draws);
    // Downloads w x h RGBA8 of `texture`, submits, waits and copies.
    bool read_back(SDL_GPUCommandBuffer* cmd, int w, int h, SDL_GPUTexture* texture, std::vector<uint8_t>& rgba);
    // -- the frame renderer (frame_renderer.cpp) ---------------------------
    // The scene of one view into the set's colour (resolved): its passes,
    // effects and, with with_overlays, the overlays.
    void render_scene(SDL_GPUCommandBuffer* cmd, TargetSet& set, const FrameParams& params,
                      const std::vector<DrawItem>& draws, bool with_overlays, bool scaled_overlays_only,
                      int line_height);
    // The present pass: the set's picture x colour scale into `output`.
    void present(SDL_GPUCommandBuffer* cmd, TargetSet& set, SDL_GPUTexture* output, SDL_GPUTextureFormat output_format,
                 const FrameParams& params);
    // One frame into `output` through the render scale (and mirror mode).
    void render_with_scale(SDL_GPUCommandBuffer* cmd, TargetSet& out, SDL_GPUTexture* output,
                           SDL_GPUTextureFormat output_format, const FrameParams& params,
                           const std::vector<DrawItem>& draws);
    // The scale an output set is drawn at (capped by the memory budget).
    float effective_scale(TargetSet& out, bool mirror);
    // The set's finished picture, flipped left-right into its copy with
    // mirror on.
    SDL_GPUTexture* mirror_source(SDL_GPUCommandBuffer* cmd, TargetSet& set, bool mirror);
    // The split-screen frame: each view into its own set, composed into
    // `out`, the overlays over it and the present pass into `output`; false
    // when a view's targets cannot be made at scale 1 or below.
    bool render_split(SDL_GPUCommandBuffer* cmd, TargetSet& out, SDL_GPUTexture* output,
                      SDL_GPUTextureFormat output_format, const std::vector<SplitView>& views,
                      const FrameParams& params, const std::vector<DrawItem>& draws);
    // Whether a set is one of the window's own (the photo blur spreads its
    // sub-frames over their frames).
    bool window_side_set(const TargetSet& set) const;
    // The captured atlas of a capture texture id, or null.
    SDL_GPUTexture* capture_texture(int id) const;
    double supersample_budget();
    SDL_GPUTexture* texture_for(int id) const;
    bool texture_valid(int id) const;

    bool offscreen_frame(TargetSet& set, int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                         std::vector<uint8_t>* rgba);

    // -- state ---------------------------------------------------------------
    // memory probe
    bool probed_ = false;
    double memory_mb_ = 0;
    int gpu_type_ = 0;

    SDL_GPUDevice* gpu_ = nullptr;
    SDL_Window* window_ = nullptr;
    bool window_claimed_ = false;
    bool registered_ = false;
    std::string driver_;
    const char* present_mode_ = "none";
    SDL_GPUPresentMode present_value_ = SDL_GPU_PRESENTMODE_VSYNC;
    int frames_in_flight_ = 0;
    bool single_frame_ = false;
    SDL_GPUFence* last_fence_ = nullptr;
    uint64_t acquire_ns_ = 0;
    uint64_t blocked_ns_ = 0;
    int gpu_timing_ = 0;
    uint64_t frame_counter_ = 0;
    double gpu_time_ms_ = -1;

    int bloom_lean_ = -1;
    float dither_ = 0;
    float render_scale_ = 1;
    bool sun_shadows_ = false;
    bool ambient_occlusion_ = false;
    int shadow_size_ = 0;
    bool dof_debug_ = false;
    bool motion_debug_ = false;

    SDL_GPUTextureFormat swapchain_format_ = SDL_GPU_TEXTUREFORMAT_INVALID;
    SDL_GPUTextureFormat depth_format_ = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
    int samples_ = 1;
    SDL_GPUSampleCount sample_count_ = SDL_GPU_SAMPLECOUNT_1;

    int scene_depth_mode_ = 0;  // 0 off, 1 on, 2 night frames only
    bool scene_depth_on_ = false;
    bool r32f_blends_ = false;
    bool night_due_ = false;

    Pipelines pipelines_;
    std::array<SDL_GPUSampler*, 10> samplers_{};

    // upload machinery
    SDL_GPUTransferBuffer* refill_buffer_ = nullptr;
    uint32_t refill_capacity_ = 0;
    uint8_t* refill_map_ = nullptr;
    uint32_t refill_fill_ = 0;
    SDL_GPUCommandBuffer* refill_cmd_ = nullptr;
    SDL_GPUCopyPass* refill_pass_ = nullptr;

    SDL_GPUTransferBuffer* batch_buffer_ = nullptr;
    uint8_t* batch_map_ = nullptr;
    uint32_t batch_fill_ = 0;
    SDL_GPUCommandBuffer* batch_cmd_ = nullptr;
    SDL_GPUCopyPass* batch_pass_ = nullptr;
    std::vector<PendingUpload> batch_pending_;  // its chains are built at the submit
    uint32_t batch_uploads_ = 0;
    uint32_t batched_total_ = 0;
    uint32_t batch_submits_ = 0;
    uint64_t batch_began_ns_ = 0;
    bool batching_ = false;
    bool batching_allowed_ = false;
    bool batching_broken_ = false;
    bool batching_logged_ = false;

    // statistics
    UploadStats stats_;
    uint32_t refused_ = 0;
    uint32_t refusals_logged_ = 0;  // bit reason x 4 + format
    uint32_t texture_failures_ = 0;

    // targets
    TargetSet window_set_, offscreen_set_, final_set_, window_scaled_, offscreen_scaled_;
    // draw_to_pixels_one_sample's targets, and its pipelines: swapped with
    // pipelines_ for its frames (made on first use, the shaders shared).
    TargetSet one_sample_set_;
    Pipelines one_sample_pipelines_;
    bool one_sample_made_ = false;
    std::vector<TargetSet> window_views_, offscreen_views_, window_scaled_views_, offscreen_scaled_views_;
    bool offscreen_reset_ = false;
    bool scaled_asked_ = false;  // the last frame asked for the scaled path

    // resources
    std::vector<SDL_GPUBuffer*> buffers_;
    std::map<int, uint32_t> capacities_;
    std::vector<SDL_GPUTexture*> textures_;
    std::map<int, std::array<int, 2>> sizes_;
    std::vector<int> versions_;
    std::vector<int> aliases_;
    ReplacementStats replacement_;
    uint32_t generation_ = 0;
    bool show_originals_ = false;
    bool bc_ = false;
    SDL_GPUTexture* white_ = nullptr;

    std::map<int, ReadBackTicket> tickets_;
    std::vector<ReadBackTicket> retired_;  // fences to release once signalled

    // the frame renderer's state
    float min_line_scale_ = 1;
    double budget_mb_ = -1;  // the supersampling budget, decided once
    std::array<int, 2> scale_logged_{};
    bool mirror_seen_ = false;
    bool mirror_logged_ = false;
    bool scene_depth_failed_ = false;
    bool photo_blur_failed_ = false;
    bool surface_logged_ = false;
    uint64_t draws_issued_ = 0;
    uint64_t binds_issued_ = 0;  // pipelines and buffers bound by draw_item

    // sun shadows, occlusion and flares
    SDL_GPUTexture* shadow_colour_ = nullptr;  // R32 float, shadow_n_ a side
    SDL_GPUTexture* shadow_depth_ = nullptr;
    int shadow_n_ = 0;
    bool shadow_failed_logged_ = false;
    bool shadow_first_logged_ = false;
    SDL_GPUTexture* occlusion_ = nullptr;  // 32 x 32 RGBA8, six levels
    uint64_t occlusion_frames_ = 0;
    uint64_t occlusion_draws_ = 0;
    uint64_t occlusion_left_out_ = 0;
    bool blur_buffers_logged_ = false;

    // environment capture
    std::array<CaptureSlot, 2> captures_{};
    SDL_GPUTexture* fixture_colour_ = nullptr;  // outside the texture table
    int fixture_colour_w_ = 0, fixture_colour_h_ = 0;
    bool capturing_ = false;
};

// Test aids, for the device's own tests only.
namespace test_aids {
// The clock of the device's time measures (null: SDL's nanosecond clock).
void set_clock(uint64_t (*now_ns)());
// While on, every texture the device asks SDL for counts as refused.
void set_refuse_textures(bool on);
// Opens the upload batching gate that only SDL 3.4.2 with Vulkan opens.
void set_batch_gate(bool open);
// While on, a batch's submit counts as refused (its command buffer is
// cancelled).
void set_fail_batch_submit(bool on);
// While on, the frame renderer's own textures (scene depth, effect
// targets) count as refused.
void set_refuse_frame_textures(bool on);
}  // namespace test_aids

// The clock the device measures with.
uint64_t device_now_ns();

}  // namespace q9gfx
