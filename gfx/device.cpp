// The interface's defaults (a reduced device implements only the core) and
// the texture helpers the scene builders call.
#include "gfx/device.h"

#include <utility>

namespace q9gfx {

// Virtual, so deleting through the unique_ptr<Device> that create returns runs the
// implementation's destructor.
Device::~Device() = default;

bool Device::set_vsync(bool) { return false; }
bool Device::supports_bc() const { return false; }
double Device::local_memory_mb() { return 0; }
int Device::gpu_type() { return 0; }
uint32_t Device::resource_generation() const { return 0; }

bool Device::draw_final_to_pixels(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                                  std::vector<uint8_t>& rgba) {
    return draw_to_pixels(w, h, params, draws, rgba);
}

bool Device::draw_to_pixels_one_sample(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                                       std::vector<uint8_t>& rgba) {
    return draw_to_pixels(w, h, params, draws, rgba);
}

// Draws at once and keeps the pixels, so nothing is pending after the return. The counter rises
// only on success and starts from 1, which leaves 0 free to mean failure.
int Device::begin_read_back(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws) {
    std::vector<uint8_t> pixels;
    if (!draw_final_to_pixels(w, h, params, draws, pixels)) return 0;
    const int ticket = ++last_ticket_;
    kept_pixels_[ticket] = std::move(pixels);
    return ticket;
}

// The wait flag has no effect and 0 is never returned, because the pixels were ready when the
// ticket was given. They are moved out, so a second poll of the same ticket gives -1.
int Device::poll_read_back(int ticket, std::vector<uint8_t>& rgba, bool) {
    auto it = kept_pixels_.find(ticket);
    if (it == kept_pixels_.end()) return -1;
    rgba = std::move(it->second);
    kept_pixels_.erase(it);
    return 1;
}

// Kept pixels stay in memory until polled or cancelled; an unknown ticket is ignored.
void Device::cancel_read_back(int ticket) { kept_pixels_.erase(ticket); }
void Device::release_buffer(int) {}
void Device::release_texture(int) {}
void Device::reset_targets() {}
void Device::free_targets() {}

bool Device::draw_offscreen(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws) {
    // The pixels are dropped; only the success of the drawing counts.
    std::vector<uint8_t> scratch;
    return draw_to_pixels(w, h, params, draws, scratch);
}

UploadStats Device::take_upload_stats() { return {}; }
int Device::capture_environment(int, const EnvCapture&) { return -1; }
void Device::set_present_dither(float) {}
void Device::set_render_scale(float) {}
bool Device::set_frames_in_flight(int) { return false; }
uint64_t Device::take_wait_ns() { return 0; }
uint64_t Device::take_acquire_ns() { return 0; }
void Device::set_gpu_timing(int) {}
void Device::set_bloom_lean(int) {}
double Device::take_gpu_time_ms() { return -1.0; }
std::vector<int> Device::used_pipeline_keys() const { return {}; }
void Device::warm_pipelines(const std::vector<int>&) {}
void Device::prepare_night() {}
void Device::set_upload_batching(bool) {}
void Device::set_texture_alias(int, int, uint64_t, uint64_t) {}
void Device::set_show_originals(bool) {}
// The base ignores texture aliases, so the originals are what it shows.
bool Device::show_originals() const { return true; }
ReplacementStats Device::replacement_stats() const { return {}; }

uint64_t texture_gpu_bytes(const std::vector<TextureLevel>& levels) {
    // Width and height are widened to 64 bits before multiplying, so a large level cannot
    // overflow.
    uint64_t sum = 0;
    for (const TextureLevel& l : levels)
        sum += l.format == kRgba8 ? uint64_t(uint32_t(l.width)) * uint32_t(l.height) * 4 : uint64_t(l.size);
    // Each mip level has a quarter of the pixels of the one above, and 1/4 + 1/16 + ... comes to
    // 1/3. One 256 x 256 level counts 262144 + 87381 = 349525 bytes.
    if (levels.size() == 1 && levels[0].format == kRgba8) sum += sum / 3;
    return sum;
}

int create_texture_with_hd(Device& device, const std::vector<TextureLevel>& levels,
                           const std::vector<TextureLevel>& hd_levels) {
    const int id = device.create_texture(levels);
    // With the game's texture refused there is no id to hang an alias on, so the HD texture's own
    // id is returned.
    if (id < 0) return hd_levels.empty() ? -1 : device.create_texture(hd_levels);
    if (hd_levels.empty()) return id;
    const int hd = device.create_texture(hd_levels);
    if (hd < 0) return id;
    // The replacement's bytes come before the original's. The caller gets only the game's id.
    device.set_texture_alias(id, hd, texture_gpu_bytes(hd_levels), texture_gpu_bytes(levels));
    return id;
}

namespace {

// The levels point into the images' own data, so the images must outlive their use.
std::vector<TextureLevel> levels_of(const std::vector<q9asset::Image>& images) {
    std::vector<TextureLevel> out;
    out.reserve(images.size());
    for (const q9asset::Image& image : images) {
        // The range test relies on kBc1 to kBc3 being consecutive. A compressed format without
        // blocks falls back to the RGBA pixels.
        if (image.format >= kBc1 && image.format <= kBc3 && image.blocks)
            out.push_back({image.width, image.height, image.blocks->data(), image.format, image.blocks->size()});
        else
            out.push_back({image.width, image.height, image.rgba.data(), kRgba8, 0});
    }
    return out;
}

}  // namespace

int upload_texture(Device& device, const std::vector<q9asset::Image>& levels,
                   const std::vector<q9asset::Image>& hd_levels) {
    // A replacement whose pack keeps no PS2 levels beside it comes without
    // the game's levels: it stands alone.
    if (levels.empty()) return hd_levels.empty() ? -1 : device.create_texture(levels_of(hd_levels));
    // Both temporary lists live until the call returns, and the pixels they point to belong to the
    // caller's images.
    return create_texture_with_hd(device, levels_of(levels), levels_of(hd_levels));
}

}  // namespace q9gfx
