// The one maker of graphics pipelines, and the process-wide registry of each
// GPU device's scene-depth state that it consults.
//
// With scene depth on, the scene pass keeps its depth in a second colour
// target (R32_FLOAT) beside the scene colour. To that end every scene
// pipeline made while scene depth is on (exactly one colour target, of the
// scene format R16G16B16A16_FLOAT) has its description remembered, and a
// two-target form of it can be made: at start, at a night race's load, or at
// a draw. Forms come in three variants:
//   keep   the second target's writes are off (the only variant of a program
//          without a two-target form);
//   write  the second target receives the depth (red), no blending;
//   max    only the second target is written, blended ONE / ONE, MAX (only
//          where R32F blends); depth test and write are off.
//
// A device registers at creation and unregisters in its destructor; the
// registry is one hash map under one mutex, held while a description is
// remembered and while forms are made from inside make_pipeline. Everything
// else here runs on the device's thread. Log lines go through SDL's log.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <vector>

namespace q9gfx {

// The scene's colour format (F).
inline constexpr SDL_GPUTextureFormat kSceneFormat = SDL_GPU_TEXTUREFORMAT_R16G16B16A16_FLOAT;

// A pipeline's full description, owning its arrays.
struct PipelineDesc {
    SDL_GPUShader* vertex_shader = nullptr;
    SDL_GPUShader* fragment_shader = nullptr;
    std::vector<SDL_GPUVertexBufferDescription> buffers;
    std::vector<SDL_GPUVertexAttribute> attributes;
    SDL_GPUPrimitiveType primitive = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    SDL_GPURasterizerState rasterizer{};
    SDL_GPUMultisampleState multisample{};
    SDL_GPUDepthStencilState depth_stencil{};
    std::vector<SDL_GPUColorTargetDescription> targets;
    bool has_depth_target = false;
    SDL_GPUTextureFormat depth_format = SDL_GPU_TEXTUREFORMAT_INVALID;

    static PipelineDesc from(const SDL_GPUGraphicsPipelineCreateInfo& info);
    // The create info SDL takes; it points into this record.
    SDL_GPUGraphicsPipelineCreateInfo info() const;
};

// What the device settles at creation (its scene depth mode, R32F blending,
// whether the night forms are due at start) and its MSAA sample count.
struct SceneDepthSetup {
    bool on = false;
    bool r32f_blends = false;
    bool night_due = false;
    int samples = 1;
};

// Adds the device's entry (replacing any left for the same handle).
void register_scene_depth(SDL_GPUDevice* gpu, const SceneDepthSetup& setup);
// Removes it and releases the two-target pipelines made for it.
void unregister_scene_depth(SDL_GPUDevice* gpu);
// Records `two_target` as the two-target form of the fragment program
// `shader` (mesh_frag -> mesh_depth_frag and so on).
void set_two_target_shader(SDL_GPUDevice* gpu, SDL_GPUShader* shader, SDL_GPUShader* two_target);
// The variant two_target_form makes and returns: max, else write, else keep.
void set_scene_depth_variant(SDL_GPUDevice* gpu, bool write, bool max);

struct SceneDepthFlags {
    bool registered = false;
    bool on = false;
    bool r32f_blends = false;
    bool night_due = false;
    bool failed = false;  // a form could not be made: the depth pre-pass from now on
    int remembered = 0;   // descriptions kept
};
SceneDepthFlags scene_depth_flags(SDL_GPUDevice* gpu);

// The only way pipelines are made. Times the attempt; remembers a scene
// pipeline's description while scene depth is on (and makes its forms at
// once when the night forms are due and its sample count is the device's);
// while the process-wide start-up flag is set, counts the attempt as a
// pipeline made at its first draw and logs the first 64 of those. Null when
// SDL refuses (the caller logs).
SDL_GPUGraphicsPipeline* make_pipeline(SDL_GPUDevice* gpu, const SDL_GPUGraphicsPipelineCreateInfo& info);
// Releases a pipeline and forgets its description and forms; for pipelines
// whose owner drops them before the device dies (fragment overrides).
void release_pipeline(SDL_GPUDevice* gpu, SDL_GPUGraphicsPipeline* pipeline);

// The two-target form of `pipeline` in the variant the flags ask for, made
// and cached on first request; null for a null pipeline and when no form can
// be had (then the failure flag is set and the first 4 failures are logged).
SDL_GPUGraphicsPipeline* two_target_form(SDL_GPUDevice* gpu, SDL_GPUGraphicsPipeline* pipeline);
// Makes every variant the pipeline has now (keep; write and, where R32F
// blends, max when its program has a two-target form); the number of its
// forms made or found (0 when its description is not remembered).
int make_two_target_forms(SDL_GPUDevice* gpu, SDL_GPUGraphicsPipeline* pipeline);
// Makes the forms of every remembered description of the device's sample
// count and logs the batch with the occasion ("at start", "at a night race's
// load").
void make_night_pipelines(SDL_GPUDevice* gpu, const char* occasion);
// At a night race's load: when scene depth is on, the night forms are not
// yet due and nothing failed, marks them due and makes them.
void prepare_night(SDL_GPUDevice* gpu);

// The process-wide start-up flag: set, a pipeline made now counts as made at
// its first draw. A device's successful creation sets it; warming the keyed
// pipelines clears it for the while.
void set_pipeline_startup_flag(bool on);
bool pipeline_startup_flag();
// Pipelines counted as made at their first draw in this process.
int pipelines_made_at_first_draw();

// Test aids, for the renderer's own tests only.
namespace test_aids {
// Starts the count of pipelines made at their first draw (and its time, and
// with them the log's first 64 lines) again from 0.
void reset_first_draw_count();
}  // namespace test_aids

}  // namespace q9gfx
