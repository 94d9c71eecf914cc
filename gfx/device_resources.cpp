// The device's buffers and textures: the id tables, the three ways an upload
// goes (its own command buffer; the refill pass that gathers one frame's
// buffer refills; the route-upload batch that gathers a route load's
// creations into few submits), texture refusals and their logs, HD aliases,
// releasing, and the upload statistics.
//
// [SECTION] Formats, refusals and test switches
// [SECTION] Submits
// [SECTION] The refill pass and the route-upload batch
// [SECTION] Buffers
// [SECTION] Textures
// [SECTION] Releasing, HD aliases and upload statistics
#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

#include "gfx/perf.h"
#include "gfx/sdl_device.h"

namespace q9gfx {

// ---------------------------------------------------------------- [SECTION] Formats, refusals and test switches

namespace test_aids {
// Switches that force the rare paths: the first makes make_texture fail, the second stands in for
// the SDL version check in batch_gate, and the third makes submit_upload_batch cancel its command
// buffer and take the retry path.
extern bool g_refuse_textures;
extern bool g_batch_gate;
extern bool g_fail_batch_submit;
}  // namespace test_aids

namespace {

// Indexed by the `reason` that create_texture passes to refuse(), so the order is fixed. refuse()
// also gives each reason four bits of a 32-bit mask, which bounds how many reasons can be added.
const char* const kRefusals[4] = {
    "this GPU / driver does not take BC (DXT) textures (or Q9_HD_RGBA is set)",
    "its mip chain mixes formats or a level has no data",
    "a level's data is shorter than its size needs",
    "larger than the GPU takes",
};

// Whatever is not BC maps to RGBA8 here, so unknown formats have to be turned away earlier;
// create_texture does that before it asks.
SDL_GPUTextureFormat gpu_format(int format) {
    switch (format) {
        case kBc1: return SDL_GPU_TEXTUREFORMAT_BC1_RGBA_UNORM;
        case kBc2: return SDL_GPU_TEXTUREFORMAT_BC2_RGBA_UNORM;
        case kBc3: return SDL_GPU_TEXTUREFORMAT_BC3_RGBA_UNORM;
        default: return SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    }
}

// Relies on kBc1 to kBc3 being consecutive values.
bool is_bc(int format) { return format >= kBc1 && format <= kBc3; }

// The bytes a level holds on the GPU.
uint64_t level_bytes(const TextureLevel& l) {
    // BC data comes in 4 x 4 blocks, so partial blocks round up: a 10 x 6 kBc1 level is 3 * 2
    // blocks of 8 bytes, 48 in all, and a 1 x 1 kBc3 level still takes 16. The maths is 64-bit so
    // that a large level does not wrap.
    const uint64_t w = uint64_t(uint32_t(l.width)), h = uint64_t(uint32_t(l.height));
    if (!is_bc(l.format)) return w * h * 4;
    return ((w + 3) / 4) * ((h + 3) / 4) * (l.format == kBc1 ? 8 : 16);
}

// Rounds up to the next multiple of 256: 0 stays 0, 1 becomes 256, 300 becomes 512.
uint32_t align256(uint32_t n) { return (n + 255u) & ~255u; }

// Fills levels 1.. of a w x h texture from level 0, one linear blit a level.
// SDL 3.2.10's own mip generation leaves the smallest levels of a texture
// that is not square empty (a 256 x 128 texture's 1 x 1 level stays zero).
void build_chain(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* texture, uint32_t w, uint32_t h) {
    // Each blit reads the level the one before it wrote, so the order matters. A side that reaches
    // 1 stays there while the other keeps halving: 256 x 128 takes 8 blits, the last from 2 x 1 to
    // 1 x 1. Call it outside any copy pass, on a texture created with COLOR_TARGET usage, since a
    // blit renders into its destination.
    for (uint32_t level = 1; w > 1 || h > 1; ++level) {
        const uint32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        SDL_GPUBlitInfo blit{};
        blit.source = SDL_GPUBlitRegion{texture, level - 1, 0, 0, 0, w, h};
        blit.destination = SDL_GPUBlitRegion{texture, level, 0, 0, 0, nw, nh};
        // The blit covers the whole destination level, so its old contents need not be loaded.
        blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
        blit.filter = SDL_GPU_FILTER_LINEAR;
        SDL_BlitGPUTexture(cmd, &blit);
        w = nw;
        h = nh;
    }
}

// Both texture paths create through here, so one switch can fail them all. It sets an SDL error as
// a real failure would, which gives log_failure something to print.
SDL_GPUTexture* make_texture(SDL_GPUDevice* gpu, const SDL_GPUTextureCreateInfo& info) {
    if (test_aids::g_refuse_textures) {
        SDL_SetError("refused (test aid)");
        return nullptr;
    }
    return SDL_CreateGPUTexture(gpu, &info);
}

// Whether this SDL and driver can batch uploads: only SDL 3.4.2 with Vulkan
// does it soundly (decided once per process).
bool batch_gate(const std::string& driver) {
    // SDL packs its version as major * 1000000 + minor * 1000 + micro, so this is an exact match
    // and not a minimum. Only this comparison is cached; the test switch and the driver name are
    // looked at on each call, and the switch does not lift the Vulkan condition.
    static const bool version_ok = SDL_GetVersion() == 3004002;
    return (version_ok || test_aids::g_batch_gate) && driver == "vulkan";
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Submits

bool SdlDevice::submit(SDL_GPUCommandBuffer* cmd) {
    // The caller's zone is read before the new scope opens. Submits made under zone 8, which the
    // creation and texture update paths open, or under 9 are timed as 9, and the rest as 15.
    const int zone = q9perf::perf_slot();
    q9perf::Scope scope(zone == 8 || zone == 9 ? 9 : 15);
    q9perf::perf_count(2, 1);
    return SDL_SubmitGPUCommandBuffer(cmd);
}

// Times and counts like submit(). The caller owns the returned fence and has to release it; a null
// return means the submit failed.
SDL_GPUFence* SdlDevice::submit_with_fence(SDL_GPUCommandBuffer* cmd) {
    const int zone = q9perf::perf_slot();
    q9perf::Scope scope(zone == 8 || zone == 9 ? 9 : 15);
    q9perf::perf_count(2, 1);
    return SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
}

// Blocks until the GPU has passed the fence, and leaves releasing it to the caller.
void SdlDevice::wait_fence(SDL_GPUFence* fence) {
    q9perf::Scope scope(16);
    SDL_WaitForGPUFences(gpu_, true, &fence, 1);
}

// ---------------------------------------------------------------- [SECTION] The refill pass and the route-upload batch

void SdlDevice::close_uploads() {
    // While batching is on, the route-upload batch stays open here. A caller that needs that work
    // submitted too has to call submit_upload_batch() itself, as update_texture and release_all
    // do.
    flush_refills();
    if (!batching_) submit_upload_batch();
}

// Does nothing when no refill is open, so it can be called ahead of other work at no cost. The
// transfer buffer itself is kept for the next refills; only its mapping and the command buffer end
// here.
void SdlDevice::flush_refills() {
    if (refill_map_) {
        SDL_UnmapGPUTransferBuffer(gpu_, refill_buffer_);
        refill_map_ = nullptr;
    }
    // The next refill maps the buffer anew and so starts again at offset 0.
    refill_fill_ = 0;
    if (refill_cmd_) {
        SDL_EndGPUCopyPass(refill_pass_);
        submit(refill_cmd_);
        refill_cmd_ = nullptr;
        refill_pass_ = nullptr;
    }
}

// Closes the batch in a fixed order: unmap, end the copy pass, build mip chains, submit. The
// bookkeeping is reset before the result is looked at, so the device has no open batch either way.
// batch_pending_ is kept until the end because the retry reads it.
void SdlDevice::submit_upload_batch() {
    if (!batch_cmd_) return;
    SDL_UnmapGPUTransferBuffer(gpu_, batch_buffer_);
    batch_map_ = nullptr;
    SDL_EndGPUCopyPass(batch_pass_);
    // Blits cannot be recorded inside a copy pass, so the chains wait until it has ended. By then
    // each texture's level 0 copy is already recorded ahead of them in the same command buffer.
    for (const PendingUpload& u : batch_pending_)
        if (u.build_chain) build_chain(batch_cmd_, u.texture, u.width, u.height);
    bool ok;
    if (test_aids::g_fail_batch_submit) {
        SDL_CancelGPUCommandBuffer(batch_cmd_);
        SDL_SetError("submit refused (test aid)");
        ok = false;
    } else {
        ok = submit(batch_cmd_);
    }
    batch_cmd_ = nullptr;
    batch_pass_ = nullptr;
    batch_fill_ = 0;
    // batch_uploads_ counts a texture once, while batch_pending_ holds one entry per level, so the
    // two numbers can differ.
    batched_total_ += batch_uploads_;
    batch_uploads_ = 0;
    ++batch_submits_;
    if (!ok) {
        // Copied at once, because later SDL calls may overwrite the error text.
        const std::string why = SDL_GetError();
        SDL_Log("q9gfx: route upload batch not submitted (%s): %zu uploads again one by one, batching off", why.c_str(),
                batch_pending_.size());
        // From here on batch_space() gives no room, so creations fall back to a command buffer
        // each, and set_upload_batching() will not turn batching on again.
        batching_broken_ = true;
        int failed = 0;
        // The ids of these uploads have already been handed out, so their contents still have to
        // arrive. The bytes are still in batch_buffer_, and each entry kept its offset, so they
        // can be recorded again without the caller's data.
        for (const PendingUpload& u : batch_pending_) {
            SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu_);
            SDL_GPUCopyPass* pass = cmd ? SDL_BeginGPUCopyPass(cmd) : nullptr;
            if (!pass) {
                if (cmd) SDL_CancelGPUCommandBuffer(cmd);
                ++failed;
                continue;
            }
            // An entry names either a texture level or a buffer; a null texture marks the buffer
            // kind.
            if (u.texture) {
                SDL_GPUTextureTransferInfo src{batch_buffer_, u.offset, u.width, u.height};
                SDL_GPUTextureRegion dst{};
                dst.texture = u.texture;
                dst.mip_level = u.level;
                dst.w = u.width;
                dst.h = u.height;
                dst.d = 1;
                SDL_UploadToGPUTexture(pass, &src, &dst, false);
            } else {
                SDL_GPUTransferBufferLocation src{batch_buffer_, u.offset};
                SDL_GPUBufferRegion dst{u.buffer, 0, u.size};
                SDL_UploadToGPUBuffer(pass, &src, &dst, false);
            }
            SDL_EndGPUCopyPass(pass);
            // The flag is set only on level 0 of a texture that came with a single level, so this
            // entry's size is the full texture size.
            if (u.build_chain) build_chain(cmd, u.texture, u.width, u.height);
            if (!submit(cmd)) ++failed;
        }
        if (failed > 0) SDL_Log("q9gfx: %d uploads could not be submitted (%s)", failed, SDL_GetError());
    }
    batch_pending_.clear();
}

// Reserves n bytes in the mapped batch buffer and opens a batch if there is none. The caller must
// copy its data there, record the upload on batch_pass_ with the returned offset and add a pending
// entry. Null means no room can be had (too large, batching broken or an SDL failure); the caller
// then submits the open batch and uploads on its own.
uint8_t* SdlDevice::batch_space(uint32_t n, uint32_t* offset) {
    if (n > kBatchBytes || batching_broken_) return nullptr;
    // The space starts at a multiple of 256, so the padding counts too: after 300 bytes the next
    // piece begins at 512. If it would run past the end, the batch is submitted and a new one
    // starts at 0.
    if (batch_cmd_ && uint64_t(align256(batch_fill_)) + n > kBatchBytes) submit_upload_batch();
    if (!batch_buffer_) {
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, kBatchBytes, 0};
        batch_buffer_ = SDL_CreateGPUTransferBuffer(gpu_, &info);
        if (!batch_buffer_) return nullptr;
    }
    if (batch_cmd_) {
        *offset = align256(batch_fill_);
        batch_fill_ = *offset + n;
        return batch_map_ + *offset;
    }
    // Mapping with cycle set lets SDL hand out fresh memory when the GPU is still reading the
    // previous batch, so nothing in flight is overwritten and there is no wait.
    batch_map_ = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(gpu_, batch_buffer_, true));
    batch_cmd_ = batch_map_ ? SDL_AcquireGPUCommandBuffer(gpu_) : nullptr;
    batch_pass_ = batch_cmd_ ? SDL_BeginGPUCopyPass(batch_cmd_) : nullptr;
    // Opening takes three steps, and a failure in a later one undoes the earlier ones. batch_cmd_
    // must end up null, as that is how the other methods tell that no batch is open.
    if (!batch_pass_) {
        if (batch_cmd_) SDL_CancelGPUCommandBuffer(batch_cmd_);
        if (batch_map_) SDL_UnmapGPUTransferBuffer(gpu_, batch_buffer_);
        batch_cmd_ = nullptr;
        batch_map_ = nullptr;
        return nullptr;
    }
    *offset = 0;
    batch_fill_ = n;
    return batch_map_;
}

// Q9_UPLOAD_BATCH, when set and not empty, overrides the setting: a value starting with 0 forbids
// batching, "offscreen" allows it even without a window, and any other value allows it only with
// one. Without the variable, a device with no window does not batch. Turning batching off submits
// what was gathered and logs the totals.
void SdlDevice::set_upload_batching(bool on) {
    const char* env = std::getenv("Q9_UPLOAD_BATCH");
    const bool env_set = env && *env;
    bool allowed = window_ ? batching_allowed_ : false;
    bool forced = false;
    if (env_set) {
        if (env[0] == '0')
            allowed = false;
        else if (std::strcmp(env, "offscreen") == 0)
            allowed = forced = true;
        else
            allowed = window_ != nullptr;
    }
    bool wanted = on;
    if (on && !allowed && !forced) {
        // Logged once per device, and only when there is a window.
        if (window_ && !batching_logged_) {
            batching_logged_ = true;
            SDL_Log("q9gfx: route upload batching off (%s): one submit per upload",
                    env_set ? "Q9_UPLOAD_BATCH" : "pc_settings upload_batch = false");
        }
        wanted = false;
    }
    // The environment variable cannot get past this: even "offscreen" needs a suitable SDL and
    // driver and a batch that has not failed before.
    if (wanted && (!batch_gate(driver_) || batching_broken_)) wanted = false;
    // Repeating the current state returns before anything is submitted or reset, so a second "on"
    // in the middle of a load keeps the running totals.
    if (wanted == batching_) return;
    // Gathered work goes out before the mode changes, so no upload recorded under one mode is left
    // open under the other.
    flush_refills();
    submit_upload_batch();
    batching_ = wanted;
    if (wanted) {
        batch_began_ns_ = device_now_ns();
        batched_total_ = 0;
        batch_submits_ = 0;
        return;
    }
    // The staging memory is held only while batching is on; batch_space() creates it again when
    // needed. SDL frees it once the GPU has finished with the batch just submitted.
    if (batch_buffer_) {
        SDL_ReleaseGPUTransferBuffer(gpu_, batch_buffer_);
        batch_buffer_ = nullptr;
    }
    if (batched_total_ > 0)
        SDL_Log("q9gfx: route uploads batched: %u uploads in %u submits, %.0f ms", batched_total_, batch_submits_,
                double(device_now_ns() - batch_began_ns_) / 1e6);
}

// ---------------------------------------------------------------- [SECTION] Buffers

namespace {

// Uploads `bytes` into `buffer` with a command buffer of its own.
bool upload_direct(SdlDevice& d, SDL_GPUBuffer* buffer, const void* data, uint32_t bytes) {
    // The transfer buffer is made for this one upload and released on every path; after a submit
    // SDL keeps it alive until the GPU is done. On false the destination buffer is still the
    // caller's to release.
    SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, bytes, 0};
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(d.gpu_, &info);
    if (!tb) return false;
    void* map = SDL_MapGPUTransferBuffer(d.gpu_, tb, false);
    if (!map) {
        SDL_ReleaseGPUTransferBuffer(d.gpu_, tb);
        return false;
    }
    std::memcpy(map, data, bytes);
    SDL_UnmapGPUTransferBuffer(d.gpu_, tb);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(d.gpu_);
    SDL_GPUCopyPass* pass = cmd ? SDL_BeginGPUCopyPass(cmd) : nullptr;
    if (!pass) {
        if (cmd) SDL_CancelGPUCommandBuffer(cmd);
        SDL_ReleaseGPUTransferBuffer(d.gpu_, tb);
        return false;
    }
    SDL_GPUTransferBufferLocation src{tb, 0};
    SDL_GPUBufferRegion dst{buffer, 0, bytes};
    SDL_UploadToGPUBuffer(pass, &src, &dst, false);
    SDL_EndGPUCopyPass(pass);
    const bool ok = d.submit(cmd);
    SDL_ReleaseGPUTransferBuffer(d.gpu_, tb);
    return ok;
}

// Returns the new buffer's index in buffers_ as its id, or -1. Open refills are submitted first,
// and refill_buffer does the same with the batch, so the two are not left open together and work
// reaches the GPU in call order.
int create_buffer(SdlDevice& d, SDL_GPUBufferUsageFlags usage, const void* data, uint64_t bytes) {
    q9perf::Scope scope(8);
    d.flush_refills();
    if (!d.batching_) d.submit_upload_batch();
    // SDL takes 32-bit sizes, so an empty buffer or one of 4 GiB and more gets no id.
    if (bytes == 0 || bytes > 0xFFFFFFFFull) return -1;
    const uint32_t size = uint32_t(bytes);
    d.stats_.uploads += 1;
    d.stats_.upload_bytes += size;
    q9perf::perf_count(3, 1);
    q9perf::perf_count(4, size);
    SDL_GPUBufferCreateInfo info{usage, size, 0};
    SDL_GPUBuffer* buffer = SDL_CreateGPUBuffer(d.gpu_, &info);
    if (!buffer) return -1;
    if (d.batching_) {
        uint32_t offset = 0;
        // The id is returned before the data is on the GPU; it gets there when the batch is
        // submitted. Work that reads the buffer must therefore be submitted after the batch.
        if (uint8_t* room = d.batch_space(size, &offset)) {
            std::memcpy(room, data, size);
            SDL_GPUTransferBufferLocation src{d.batch_buffer_, offset};
            SDL_GPUBufferRegion dst{buffer, 0, size};
            SDL_UploadToGPUBuffer(d.batch_pass_, &src, &dst, false);
            d.batch_pending_.push_back(PendingUpload{nullptr, buffer, 0, 0, 0, offset, size, false});
            ++d.batch_uploads_;
            d.buffers_.push_back(buffer);
            return int(d.buffers_.size() - 1);
        }
        // No room in the batch: what is already gathered goes out first, so this upload does not
        // overtake it.
        d.submit_upload_batch();
    }
    if (!upload_direct(d, buffer, data, size)) {
        SDL_ReleaseGPUBuffer(d.gpu_, buffer);
        return -1;
    }
    d.buffers_.push_back(buffer);
    return int(d.buffers_.size() - 1);
}

// `id` is read and written. Only slots made here have an entry in capacities_, so a negative id,
// an unknown one or one from create_buffer gets a new slot, and the caller's id changes to it.
// Empty input leaves both the id and the old contents alone. The size limit of 0x7FFFFFFF keeps
// the doubling below within 32 bits.
void refill_buffer(SdlDevice& d, SDL_GPUBufferUsageFlags usage, int& id, const void* data, uint64_t bytes64) {
    if (bytes64 == 0 || bytes64 > 0x7FFFFFFFull) return;
    const uint32_t bytes = uint32_t(bytes64);
    d.stats_.uploads += 1;
    d.stats_.upload_bytes += bytes;
    q9perf::perf_count(3, 1);
    q9perf::perf_count(4, bytes);
    if (id < 0 || size_t(id) >= d.buffers_.size() || !d.capacities_.count(id)) {
        id = int(d.buffers_.size());
        d.buffers_.push_back(nullptr);
        d.capacities_[id] = 0;
    }
    uint32_t& capacity = d.capacities_[id];
    // Growing allocates twice the need and at least 4096 bytes, so a buffer that grows a little
    // each frame is not recreated each time: 1000 bytes get 4096, 3000 get 6000. A new slot starts
    // at capacity 0, so its first fill comes through here and counts as a regrowth too.
    if (capacity < bytes) {
        ++d.stats_.buffer_regrowths;
        if (d.buffers_[size_t(id)]) SDL_ReleaseGPUBuffer(d.gpu_, d.buffers_[size_t(id)]);
        d.buffers_[size_t(id)] = nullptr;
        const uint64_t room = uint64_t(bytes) * 2 <= 4096 ? 4096 : uint64_t(bytes) * 2;
        SDL_GPUBufferCreateInfo info{usage, uint32_t(SDL_min(room, uint64_t(0xFFFFFFFFu))), 0};
        SDL_GPUBuffer* buffer = SDL_CreateGPUBuffer(d.gpu_, &info);
        if (!buffer) {
            // With the capacity at 0, the next call for this id tries to create the buffer again.
            capacity = 0;
            return;
        }
        d.buffers_[size_t(id)] = buffer;
        capacity = info.size;
    }
    // Done even while batching is on: creations recorded earlier have to reach the GPU before the
    // refills recorded now.
    d.submit_upload_batch();
    // When the aligned piece does not fit behind the earlier ones, those are submitted and the
    // buffer is used again from the start. It is replaced only if this one refill is larger than
    // the whole buffer.
    if (d.refill_buffer_ && uint64_t(align256(d.refill_fill_)) + bytes > d.refill_capacity_) {
        d.flush_refills();
        if (bytes > d.refill_capacity_) {
            SDL_ReleaseGPUTransferBuffer(d.gpu_, d.refill_buffer_);
            d.refill_buffer_ = nullptr;
        }
    }
    if (!d.refill_buffer_) {
        // refill_capacity_ still holds the old size here, so the new buffer at least doubles it,
        // with 1 MiB as the floor. From 1 MiB, a refill of 3 MiB gives 3 MiB + 255, as that is
        // more than the doubled 2 MiB.
        uint64_t size = SDL_max(uint64_t(d.refill_capacity_) * 2, uint64_t(bytes) + 255);
        size = SDL_max(size, uint64_t(1048576));
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD,
                                             uint32_t(SDL_min(size, uint64_t(0xFFFFFFFFu))), 0};
        d.refill_buffer_ = SDL_CreateGPUTransferBuffer(d.gpu_, &info);
        if (!d.refill_buffer_) {
            d.refill_capacity_ = 0;
            return;
        }
        d.refill_capacity_ = info.size;
    }
    if (!d.refill_map_) {
        // Cycling gives fresh memory if the GPU still reads the last pass's bytes, so the fill can
        // start again at 0.
        d.refill_map_ = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(d.gpu_, d.refill_buffer_, true));
        d.refill_fill_ = 0;
        if (!d.refill_map_) return;
    }
    // Opened by the first refill and shared by those that follow, until flush_refills() submits
    // it. If it cannot be opened, the mapping is undone as well, so the next call starts from a
    // closed state.
    if (!d.refill_cmd_) {
        d.refill_cmd_ = SDL_AcquireGPUCommandBuffer(d.gpu_);
        d.refill_pass_ = d.refill_cmd_ ? SDL_BeginGPUCopyPass(d.refill_cmd_) : nullptr;
        if (!d.refill_pass_) {
            if (d.refill_cmd_) SDL_CancelGPUCommandBuffer(d.refill_cmd_);
            d.refill_cmd_ = nullptr;
            SDL_UnmapGPUTransferBuffer(d.gpu_, d.refill_buffer_);
            d.refill_map_ = nullptr;
            return;
        }
    }
    const uint32_t offset = align256(d.refill_fill_);
    d.refill_fill_ = offset + bytes;
    std::memcpy(d.refill_map_ + offset, data, bytes);
    SDL_GPUTransferBufferLocation src{d.refill_buffer_, offset};
    SDL_GPUBufferRegion dst{d.buffers_[size_t(id)], 0, bytes};
    // Cycle is true, so draws already submitted keep the old contents while this refill goes to
    // fresh memory. Only the first `bytes` bytes are defined afterwards; nothing beyond them is
    // carried over.
    SDL_UploadToGPUBuffer(d.refill_pass_, &src, &dst, true);
}

}  // namespace

int SdlDevice::create_vertex_buffer(const q9asset::Vertex* vertices, size_t count) {
    // A null pointer becomes an empty buffer, which create_buffer answers with -1.
    if (!vertices) count = 0;
    return create_buffer(*this, SDL_GPU_BUFFERUSAGE_VERTEX, vertices, uint64_t(count) * sizeof(q9asset::Vertex));
}

int SdlDevice::create_index_buffer(const uint32_t* indices, size_t count) {
    if (!indices) count = 0;
    return create_buffer(*this, SDL_GPU_BUFFERUSAGE_INDEX, indices, uint64_t(count) * 4);
}

void SdlDevice::update_vertex_buffer(int& id, const q9asset::Vertex* vertices, size_t count) {
    // Null leaves the id and the buffer's present contents as they were, as a count of 0 does
    // inside refill_buffer.
    if (!vertices) return;
    refill_buffer(*this, SDL_GPU_BUFFERUSAGE_VERTEX, id, vertices, uint64_t(count) * sizeof(q9asset::Vertex));
}

void SdlDevice::update_index_buffer(int& id, const uint32_t* indices, size_t count) {
    if (!indices) return;
    refill_buffer(*this, SDL_GPU_BUFFERUSAGE_INDEX, id, indices, uint64_t(count) * 4);
}

// ---------------------------------------------------------------- [SECTION] Textures

namespace {

// Counts each failure but logs only the first four; the fourth line says that no more will follow.
void log_failure(SdlDevice& d, const char* what, const TextureLevel& first) {
    ++d.texture_failures_;
    if (d.texture_failures_ > 4) return;
    SDL_Log("q9gfx: no %s (%ux%u): %s%s", what, unsigned(first.width), unsigned(first.height), SDL_GetError(),
            d.texture_failures_ == 4 ? " (further failures not logged)" : "");
}

// Returns -1 so that create_texture can return its result directly. Each reason owns four bits of
// refusals_logged_, and the format's low two bits choose among them: reason 2 with low bits 3 is
// bit 2 * 4 + 3 = 11. A later refusal with the same bit is counted but not logged.
int refuse(SdlDevice& d, int reason, const TextureLevel& first) {
    ++d.refused_;
    const uint32_t bit = 1u << (uint32_t(reason) * 4 + uint32_t(first.format & 3));
    if (!(d.refusals_logged_ & bit)) {
        d.refusals_logged_ |= bit;
        const std::string kind = is_bc(first.format) ? "BC" + std::to_string(first.format) : "RGBA8";
        SDL_Log(
            "q9gfx: a %dx%d %s texture refused: %s; it falls back to its original (%u refused so far; logged "
            "once per reason and format)",
            first.width, first.height, kind.c_str(), kRefusals[reason], d.refused_);
    }
    return -1;
}

}  // namespace

// Checks the levels, creates the texture, then uploads through the batch or with a command buffer
// of its own. Returns the index in textures_ as the id, or -1. An empty list or a first level
// without a positive size is turned down silently; the other unfit inputs go through refuse().
int SdlDevice::create_texture(const std::vector<TextureLevel>& levels) {
    flush_refills();
    if (!batching_) submit_upload_batch();
    q9perf::Scope scope(8);
    if (levels.empty() || levels[0].width <= 0 || levels[0].height <= 0) return -1;
    const TextureLevel& first = levels[0];
    if (first.width > 16384 || first.height > 16384) return refuse(*this, 3, first);
    const int f = first.format;
    for (size_t i = 0; i < levels.size(); ++i) {
        const TextureLevel& l = levels[i];
        // Checked before the level's own data, so on a GPU without BC the first level decides:
        // reason 0 if it has data, otherwise 1.
        if (is_bc(f) && !bc_) return refuse(*this, l.data ? 0 : 1, first);
        if (!l.data || l.format != f || l.width <= 0 || l.height <= 0) return refuse(*this, 1, first);
    }
    if (f != kRgba8 && !is_bc(f)) return refuse(*this, 1, first);
    // Only a lone RGBA8 level larger than 1 x 1 gets its mip chain made here; a chain that comes
    // with the data is uploaded as it is. The longer side sets the count: 256 x 128 gives 9
    // levels, matching the 8 blits of build_chain.
    const bool build = f == kRgba8 && levels.size() == 1 && (first.width > 1 || first.height > 1);
    uint32_t level_count = uint32_t(levels.size());
    if (build) {
        level_count = 1;
        for (int side = SDL_max(first.width, first.height); side > 1; side /= 2) ++level_count;
    }
    uint64_t total = 0;
    for (const TextureLevel& l : levels) {
        const uint64_t need = level_bytes(l);
        if (is_bc(f) && l.size < need) return refuse(*this, 2, first);
        total += need;
    }
    // Transfer sizes and offsets are 32-bit, so all levels together must stay below 4 GiB.
    if (total >= (uint64_t(1) << 32)) return refuse(*this, 3, first);

    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = gpu_format(f);
    // build_chain renders into the lower levels, hence the extra usage; other textures are only
    // sampled.
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | (build ? SDL_GPU_TEXTUREUSAGE_COLOR_TARGET : 0);
    info.width = Uint32(first.width);
    info.height = Uint32(first.height);
    info.layer_count_or_depth = 1;
    info.num_levels = level_count;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    SDL_GPUTexture* texture = make_texture(gpu_, info);
    if (!texture) {
        log_failure(*this, "texture", first);
        return -1;
    }

    // Records one copy per level, reading them packed one after another from `base`. It must step
    // by level_bytes exactly as copy_levels does, or the levels would read each other's bytes.
    auto record = [&](SDL_GPUCopyPass* pass, SDL_GPUTransferBuffer* from, uint32_t base) {
        uint32_t offset = base;
        for (size_t i = 0; i < levels.size(); ++i) {
            SDL_GPUTextureTransferInfo src{from, offset, Uint32(levels[i].width), Uint32(levels[i].height)};
            SDL_GPUTextureRegion dst{};
            dst.texture = texture;
            dst.mip_level = Uint32(i);
            dst.w = Uint32(levels[i].width);
            dst.h = Uint32(levels[i].height);
            dst.d = 1;
            SDL_UploadToGPUTexture(pass, &src, &dst, false);
            offset += uint32_t(level_bytes(levels[i]));
        }
    };
    auto copy_levels = [&](uint8_t* to) {
        for (const TextureLevel& l : levels) {
            // Copies what the GPU needs and not l.size, so surplus bytes at the end of a level do
            // not shift the next one.
            const uint64_t n = level_bytes(l);
            std::memcpy(to, l.data, size_t(n));
            to += n;
        }
    };
    // Called once the data is in a transfer buffer, and counts one upload per texture however many
    // levels it has.
    auto count_upload = [&] {
        stats_.uploads += 1;
        stats_.upload_bytes += total;
        q9perf::perf_count(3, 1);
        q9perf::perf_count(4, total);
    };

    if (batching_) {
        uint32_t offset = 0;
        if (uint8_t* room = batch_space(uint32_t(total), &offset)) {
            copy_levels(room);
            count_upload();
            record(batch_pass_, batch_buffer_, offset);
            uint32_t at = offset;
            // One pending entry per level, so that a failed batch can be recorded again piece by
            // piece. Only level 0 may carry the chain flag; otherwise the chain would be built
            // more than once.
            for (size_t i = 0; i < levels.size(); ++i) {
                const uint32_t n = uint32_t(level_bytes(levels[i]));
                batch_pending_.push_back(PendingUpload{texture, nullptr, uint32_t(i), Uint32(levels[i].width),
                                                       Uint32(levels[i].height), at, n, build && i == 0});
                at += n;
            }
            ++batch_uploads_;
            textures_.push_back(texture);
            return int(textures_.size() - 1);
        }
        submit_upload_batch();
    }

    SDL_GPUTransferBufferCreateInfo tinfo{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, uint32_t(total), 0};
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(gpu_, &tinfo);
    uint8_t* map = tb ? static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(gpu_, tb, false)) : nullptr;
    // The texture has no id yet, so each failure from here on has to release it along with the
    // transfer buffer.
    if (!map) {
        if (tb) SDL_ReleaseGPUTransferBuffer(gpu_, tb);
        SDL_ReleaseGPUTexture(gpu_, texture);
        log_failure(*this, "upload buffer for a texture", first);
        return -1;
    }
    copy_levels(map);
    SDL_UnmapGPUTransferBuffer(gpu_, tb);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu_);
    SDL_GPUCopyPass* pass = cmd ? SDL_BeginGPUCopyPass(cmd) : nullptr;
    if (!pass) {
        if (cmd) SDL_CancelGPUCommandBuffer(cmd);
        SDL_ReleaseGPUTransferBuffer(gpu_, tb);
        SDL_ReleaseGPUTexture(gpu_, texture);
        log_failure(*this, "command buffer for a texture", first);
        return -1;
    }
    count_upload();
    record(pass, tb, 0);
    SDL_EndGPUCopyPass(pass);
    // Recorded after the copy pass has ended and before the submit, so level 0 is filled when the
    // first blit reads it.
    if (build) build_chain(cmd, texture, Uint32(first.width), Uint32(first.height));
    submit(cmd);
    SDL_ReleaseGPUTransferBuffer(gpu_, tb);
    textures_.push_back(texture);
    return int(textures_.size() - 1);
}

// Replaces a single-level RGBA8 texture's pixels, recreating the texture when the size changes.
// `id` is read and written: one outside the table gets a new slot. Both kinds of gathered work are
// submitted first, even while batching, so that earlier uploads to the same texture do not land
// after this one.
void SdlDevice::update_texture(int& id, int width, int height, const uint8_t* rgba) {
    close_uploads();
    submit_upload_batch();
    if (width <= 0 || height <= 0 || !rgba) return;
    q9perf::Scope scope(8);
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (width > 16384 || height > 16384) return;
    // A texture is reused only if it is live and its recorded size matches. create_texture records
    // no size, so the first update of a texture from there replaces it with a single-level one.
    const bool live = id >= 0 && size_t(id) < textures_.size() && textures_[size_t(id)];
    auto size = sizes_.find(id);
    if (!(live && size != sizes_.end() && size->second == std::array<int, 2>{width, height})) {
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
        info.width = Uint32(width);
        info.height = Uint32(height);
        info.layer_count_or_depth = 1;
        info.num_levels = 1;
        SDL_GPUTexture* texture = make_texture(gpu_, info);
        if (!texture) return;
        // A known id keeps its slot and only the texture behind it changes, so other holders of
        // the id see the new one. The old texture is released only after the new one exists, so a
        // failed creation leaves it in place.
        if (id < 0 || size_t(id) >= textures_.size()) {
            textures_.push_back(texture);
            id = int(textures_.size() - 1);
        } else {
            if (textures_[size_t(id)]) SDL_ReleaseGPUTexture(gpu_, textures_[size_t(id)]);
            textures_[size_t(id)] = texture;
        }
        sizes_[id] = {width, height};
    }
    // The table grows with zeros up to this id, and the count rises whether the texture was reused
    // or recreated.
    if (versions_.size() <= size_t(id)) versions_.resize(size_t(id) + 1, 0);
    ++versions_[size_t(id)];
    stats_.uploads += 1;
    stats_.upload_bytes += bytes;
    q9perf::perf_count(3, 1);
    q9perf::perf_count(4, bytes);
    SDL_GPUTransferBufferCreateInfo tinfo{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, uint32_t(bytes), 0};
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(gpu_, &tinfo);
    void* map = tb ? SDL_MapGPUTransferBuffer(gpu_, tb, false) : nullptr;
    if (!map) {
        if (tb) SDL_ReleaseGPUTransferBuffer(gpu_, tb);
        return;
    }
    std::memcpy(map, rgba, size_t(bytes));
    SDL_UnmapGPUTransferBuffer(gpu_, tb);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu_);
    SDL_GPUCopyPass* pass = cmd ? SDL_BeginGPUCopyPass(cmd) : nullptr;
    if (pass) {
        SDL_GPUTextureTransferInfo src{tb, 0, Uint32(width), Uint32(height)};
        SDL_GPUTextureRegion dst{};
        dst.texture = textures_[size_t(id)];
        dst.w = Uint32(width);
        dst.h = Uint32(height);
        dst.d = 1;
        SDL_UploadToGPUTexture(pass, &src, &dst, false);
        SDL_EndGPUCopyPass(pass);
        submit(cmd);
    } else if (cmd) {
        SDL_CancelGPUCommandBuffer(cmd);
    }
    SDL_ReleaseGPUTransferBuffer(gpu_, tb);
}

// ---------------------------------------------------------------- [SECTION] Releasing, HD aliases and upload statistics

void SdlDevice::release_buffer(int id) {
    // Open refills may name this buffer, so they are submitted before it is released. The slot is
    // set to null and not erased, because ids are indices and erasing would shift the later ones.
    if (id < 0 || size_t(id) >= buffers_.size() || !buffers_[size_t(id)]) return;
    close_uploads();
    SDL_ReleaseGPUBuffer(gpu_, buffers_[size_t(id)]);
    buffers_[size_t(id)] = nullptr;
}

void SdlDevice::release_texture(int id) {
    if (id < 0 || size_t(id) >= textures_.size()) return;
    close_uploads();
    // white_ may sit in a slot but is not owned by it, so it is not released; the slot is cleared
    // all the same.
    auto drop = [&](int slot) {
        if (slot < 0 || size_t(slot) >= textures_.size()) return;
        SDL_GPUTexture*& t = textures_[size_t(slot)];
        if (t && t != white_) SDL_ReleaseGPUTexture(gpu_, t);
        t = nullptr;
    };
    // A texture owns its alias, so both go. The link is cut before the alias slot is dropped,
    // leaving no entry that points at an empty slot.
    if (size_t(id) < aliases_.size() && aliases_[size_t(id)] >= 0) {
        const int alias = aliases_[size_t(id)];
        aliases_[size_t(id)] = -1;
        drop(alias);
    }
    drop(id);
}

// Empties the tables, so ids start again from 0 and all earlier ones are void; generation_ changes
// with each such reset. Both kinds of gathered work are submitted and the GPU is idle before
// anything is released. white_ is spared, and the batching mode stays as it was.
void SdlDevice::release_all() {
    ++generation_;
    close_uploads();
    submit_upload_batch();
    SDL_WaitForGPUIdle(gpu_);
    for (SDL_GPUBuffer* b : buffers_)
        if (b) SDL_ReleaseGPUBuffer(gpu_, b);
    for (SDL_GPUTexture* t : textures_)
        if (t && t != white_) SDL_ReleaseGPUTexture(gpu_, t);
    capacities_.clear();
    buffers_.clear();
    textures_.clear();
    versions_.clear();
    sizes_.clear();
    aliases_.clear();
    replacement_ = ReplacementStats{};
}

// Links `id` to a replacement texture; both must be ids inside the table, and -1 in aliases_ means
// no link. The totals grow only when an id has no alias yet, so pointing it at another replacement
// later changes the link but not the numbers. release_texture(id) releases the replacement too, so
// one replacement should not serve two ids.
void SdlDevice::set_texture_alias(int id, int replacement, uint64_t replacement_bytes, uint64_t original_bytes) {
    if (id < 0 || replacement < 0 || size_t(id) >= textures_.size() || size_t(replacement) >= textures_.size()) return;
    if (aliases_.size() <= size_t(id)) aliases_.resize(size_t(id) + 1, -1);
    if (aliases_[size_t(id)] < 0) {
        ++replacement_.textures;
        replacement_.alias_bytes += replacement_bytes;
        replacement_.base_bytes += original_bytes;
    }
    aliases_[size_t(id)] = replacement;
}

// Hands over the counts and zeroes them, so each call covers the uploads since the one before.
UploadStats SdlDevice::take_upload_stats() {
    const UploadStats out = stats_;
    stats_ = UploadStats{};
    return out;
}

}  // namespace q9gfx
