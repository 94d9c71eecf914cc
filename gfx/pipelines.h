// Every graphics pipeline the device binds: one builder per pipeline, which
// returns the cached one or makes it (through make_pipeline) on first
// request; most are made at device creation (make_start_pipelines) so that a
// frame seldom waits for one. Which pass binds which, and with what
// uniforms, is the frame renderer's business.
//
// Terms: S is the device's MSAA sample count, F the scene format
// R16G16B16A16_FLOAT. A pipeline "with depth" has a depth target of the
// device's depth format and S samples; a "plain" one has one sample and no
// depth target. All draw filled triangle lists, counter-clockwise front
// faces. The mesh input is one vertex buffer of q9asset::Vertex (pitch 40):
// float3 position at 0, float3 normal at 12, float2 uv at 24, normalised
// ubyte4 colour at 32, ushort2 at 36 (locations 0..4).
//
// Each describe_* gives the builder's full description without making it;
// a description whose shader is missing has a null shader. Builders return
// null when the pipeline cannot be made: a failure is logged with SDL's
// error ("q9gfx: <what> pipeline: %s") and leaves the slot empty, so a later
// request tries again (the prop caster excepted); missing optional programs
// (night, light, beam, emissive, post_lean) give null without a log.
//
// All of it runs on the device's thread.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "gfx/scene_depth.h"
#include "gfx/shaders.h"

namespace q9gfx {

// The device's pipelines with what their builders read of it. The device
// fills the first group at creation, owns the record and, when it dies,
// calls release_pipelines and releases the shaders.
struct Pipelines {
    SDL_GPUDevice* gpu = nullptr;
    int samples = 1;  // S
    SDL_GPUTextureFormat depth_format = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
    bool has_window = false;
    SDL_GPUTextureFormat swapchain_format = SDL_GPU_TEXTUREFORMAT_INVALID;
    bool sun_shadows = false;        // make the sun-shadow pipelines at start
    bool ambient_occlusion = false;  // make the ambient-occlusion pipelines at start
    // The device's programs by ShaderId (null: missing). The availability
    // checks add the ones they create.
    std::array<SDL_GPUShader*, kShaderCount> shaders{};
    // The frame renderer's maker of its keyed 2D pipelines (the overlay's);
    // until it comes, warm_pipelines makes none.
    std::function<SDL_GPUGraphicsPipeline*(int key)> keyed_maker;

    // The caches.
    std::array<SDL_GPUGraphicsPipeline*, 10> mesh{};
    SDL_GPUGraphicsPipeline* car = nullptr;
    std::array<SDL_GPUGraphicsPipeline*, 6> shadow_mesh{};
    std::array<SDL_GPUGraphicsPipeline*, 3> effect{};
    SDL_GPUGraphicsPipeline* line = nullptr;
    SDL_GPUGraphicsPipeline* clamp = nullptr;
    std::array<SDL_GPUGraphicsPipeline*, 2> occlusion{};
    SDL_GPUGraphicsPipeline* sun = nullptr;
    std::array<SDL_GPUGraphicsPipeline*, 2> blur{};
    std::array<SDL_GPUGraphicsPipeline*, 4> bloom{};                      // plain, additive, screen, lean
    std::map<std::pair<int, bool>, SDL_GPUGraphicsPipeline*> fullscreen;  // (format, overlay)
    std::array<SDL_GPUGraphicsPipeline*, 2> night{};
    SDL_GPUGraphicsPipeline* headlight = nullptr;
    SDL_GPUGraphicsPipeline* beam = nullptr;
    SDL_GPUGraphicsPipeline* fixture = nullptr;
    std::array<SDL_GPUGraphicsPipeline*, 3> dof_prepass{};
    SDL_GPUGraphicsPipeline* sun_caster = nullptr;
    SDL_GPUGraphicsPipeline* prop_caster = nullptr;
    bool prop_caster_failed = false;  // never tried again
    std::array<SDL_GPUGraphicsPipeline*, 3> ao{};
    std::array<SDL_GPUGraphicsPipeline*, 2> dof{};  // its passes, its composite
    SDL_GPUGraphicsPipeline* sdfix = nullptr;
    std::array<SDL_GPUGraphicsPipeline*, 3> motion{};
    SDL_GPUGraphicsPipeline* drops = nullptr;
    std::map<int, SDL_GPUGraphicsPipeline*> keyed;

    // Availability checks: 0 not tried yet, 1 available, -1 failed for good.
    int dof_state = 0;
    int sun_shadows_state = 0;
    int ao_state = 0;
    int motion_state = 0;
    int drops_state = 0;
    SDL_GPUTextureFormat sampled_depth_format = SDL_GPU_TEXTUREFORMAT_INVALID;

    double start_ms = 0;  // what make_start_pipelines took
};

// Bloom slots.
enum BloomKind { kBloomPlain, kBloomAdditive, kBloomScreen, kBloomLean };

// -- descriptions ------------------------------------------------------------
PipelineDesc describe_mesh(const Pipelines& p, int kind, bool cull, bool car, bool depth_write,
                           SDL_GPUShader* fragment_override, bool keep_alpha);
PipelineDesc describe_shadow_mesh(const Pipelines& p, int kind, bool cull);
PipelineDesc describe_effect(const Pipelines& p, int mode);
PipelineDesc describe_line(const Pipelines& p);
PipelineDesc describe_clamp(const Pipelines& p);
PipelineDesc describe_occlusion(const Pipelines& p, int cull);
PipelineDesc describe_sun(const Pipelines& p);
PipelineDesc describe_blur(const Pipelines& p, int mode);
PipelineDesc describe_bloom(const Pipelines& p, BloomKind kind);
PipelineDesc describe_fullscreen(const Pipelines& p, SDL_GPUTextureFormat format, bool overlay);
PipelineDesc describe_night(const Pipelines& p, int mode);
PipelineDesc describe_headlight(const Pipelines& p);
PipelineDesc describe_beam(const Pipelines& p);
PipelineDesc describe_fixture(const Pipelines& p);
PipelineDesc describe_dof_prepass(const Pipelines& p, int mode);
PipelineDesc describe_sun_caster(const Pipelines& p);
PipelineDesc describe_prop_caster(const Pipelines& p);
PipelineDesc describe_ao(const Pipelines& p, int mode);
PipelineDesc describe_dof(const Pipelines& p, bool composite);
PipelineDesc describe_sdfix(const Pipelines& p);
PipelineDesc describe_motion(const Pipelines& p, int index);
PipelineDesc describe_drops(const Pipelines& p);
PipelineDesc describe_overlay(const Pipelines& p, int key);

// -- builders ----------------------------------------------------------------
// The scene mesh (kind 0 opaque, 1 alpha-tested, 2 blended) or, with car,
// the car pipeline. A fragment override is made afresh, not cached: the
// caller releases it with release_pipeline.
SDL_GPUGraphicsPipeline* mesh_pipeline(Pipelines& p, int kind, bool cull, bool car = false, bool depth_write = false,
                                       SDL_GPUShader* fragment_override = nullptr, bool keep_alpha = false);
// The mesh cache slot of a request without override: kind (no cull) or
// kind + 3 (cull); kind 2 with depth write 6 / 7; kind 2 keeping alpha 8 / 9.
int mesh_slot(int kind, bool cull, bool depth_write, bool keep_alpha);
SDL_GPUGraphicsPipeline* shadow_mesh_pipeline(Pipelines& p, int kind, bool cull);
SDL_GPUGraphicsPipeline* effect_pipeline(Pipelines& p, int mode);
SDL_GPUGraphicsPipeline* line_pipeline(Pipelines& p);
SDL_GPUGraphicsPipeline* clamp_pipeline(Pipelines& p);
SDL_GPUGraphicsPipeline* occlusion_pipeline(Pipelines& p, int cull);
SDL_GPUGraphicsPipeline* sun_pipeline(Pipelines& p);
SDL_GPUGraphicsPipeline* blur_pipeline(Pipelines& p, int mode);
SDL_GPUGraphicsPipeline* bloom_pipeline(Pipelines& p, BloomKind kind);
SDL_GPUGraphicsPipeline* fullscreen_pipeline(Pipelines& p, SDL_GPUTextureFormat format, bool overlay);
SDL_GPUGraphicsPipeline* night_pipeline(Pipelines& p, int mode);
SDL_GPUGraphicsPipeline* headlight_pipeline(Pipelines& p);
SDL_GPUGraphicsPipeline* beam_pipeline(Pipelines& p);
SDL_GPUGraphicsPipeline* fixture_pipeline(Pipelines& p);
SDL_GPUGraphicsPipeline* dof_prepass_pipeline(Pipelines& p, int mode);
SDL_GPUGraphicsPipeline* sun_caster_pipeline(Pipelines& p);
// Makes shadow_mesh_frag with it; when either cannot be made, logs
// "... (props cast nothing)" and is never tried again.
SDL_GPUGraphicsPipeline* prop_caster_pipeline(Pipelines& p);
SDL_GPUGraphicsPipeline* ao_pipeline(Pipelines& p, int mode);
// The depth of field's half-size passes (plain F) or its composite into the
// scene (blended by source alpha, alpha kept); needs dof_available.
SDL_GPUGraphicsPipeline* dof_pipeline(Pipelines& p, bool composite);
// The scene-depth repair into a plain R32_FLOAT target; makes sdfix_frag.
SDL_GPUGraphicsPipeline* sdfix_pipeline(Pipelines& p);

// The photo blur's pipelines (needs motion_available): 0 one plain F
// target, no blending; 1 the same blended by source alpha (alpha written
// as the source's); 2 scene-compatible, no blending, no depth test, red,
// green and blue written.
SDL_GPUGraphicsPipeline* motion_pipeline(Pipelines& p, int index);
// The lens drops over the scene (needs drops_available): blended by source
// alpha, alpha kept, no depth test.
SDL_GPUGraphicsPipeline* drops_pipeline(Pipelines& p);
// The overlay pipeline of a key (gs_alpha | depth always << 8 | no blend
// << 9 | depth test << 10 | depth write << 11): the mesh programs into the
// scene's targets with the game's blend of the key, alpha from the source;
// kept in the keyed map.
SDL_GPUGraphicsPipeline* overlay_pipeline(Pipelines& p, int key);

// -- availability checks: tried until one fails, then false for good --------
// The sampled depth format (D32_FLOAT, else D16_UNORM) and dof_frag.
bool dof_available(Pipelines& p);
// R32_FLOAT as a sampled colour target, shadow_frag and mesh_shadow_frag
// (mesh_shadow_depth_frag, when it can be made, becomes the latter's
// two-target form).
bool sun_shadows_available(Pipelines& p);
// ao_frag.
bool ao_available(Pipelines& p);
// motion_frag ("q9gfx: motion blur unavailable: %s" once).
bool motion_available(Pipelines& p);
// drops_frag ("q9gfx: lens drops unavailable: %s" once).
bool drops_available(Pipelines& p);

// The pipelines of start-up; nothing when Q9_PIPELINE_WARM begins with "0".
// Logs "q9gfx: pipelines made at start: %.0f ms".
void make_start_pipelines(Pipelines& p);

// The keys of the keyed pipelines that exist, ascending.
std::vector<int> used_pipeline_keys(const Pipelines& p);
// Makes the keyed pipeline of every key 0..4095 not made yet (nothing when
// Q9_PIPELINE_WARM begins with "0"), with the start-up flag cleared meanwhile.
void warm_pipelines(Pipelines& p, const std::vector<int>& keys);

// Releases every pipeline of the record (the caches, the keyed ones).
void release_pipelines(Pipelines& p);

}  // namespace q9gfx
