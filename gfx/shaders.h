// The renderer's shader programs: GLSL sources in gfx/shaders/, compiled to
// SPIR-V for Vulkan 1.0 when the program is built and carried inside it as
// q9gfx::shaders::<name>_spv (size in bytes: <name>_spv_size). This build
// carries SPIR-V only; each program's entry point is "main".
//
// SDL's SPIR-V layout: vertex samplers in set 0 and uniforms in set 1;
// fragment samplers in set 2 and uniforms in set 3, binding 0. Each texture
// has its own sampler at the same binding; a uniform block is float4 and
// float4x4 fields in the order its mirror in gfx/shader_uniforms.h gives.
//
// kShaderTable lists all 27 programs the device knows, with what SDL needs to
// create each. A program whose `spirv` is null is not in this build yet (its
// pipelines are then absent, or its check fails, as the table's `needed`
// allows).
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace q9gfx {

namespace shaders {
#define Q9GFX_SHADER(name)              \
    extern const uint32_t name##_spv[]; \
    extern const size_t name##_spv_size;
Q9GFX_SHADER(mesh_vert)
Q9GFX_SHADER(mesh_frag)
Q9GFX_SHADER(fullscreen_vert)
Q9GFX_SHADER(specular_frag)
Q9GFX_SHADER(present_frag)
Q9GFX_SHADER(car_vert)
Q9GFX_SHADER(car_frag)
Q9GFX_SHADER(mesh_depth_frag)
Q9GFX_SHADER(car_depth_frag)
Q9GFX_SHADER(sun_vert)
Q9GFX_SHADER(sun_frag)
Q9GFX_SHADER(blur_frag)
Q9GFX_SHADER(post_frag)
Q9GFX_SHADER(post_lean_frag)
Q9GFX_SHADER(light_frag)
Q9GFX_SHADER(shadow_frag)
Q9GFX_SHADER(mesh_shadow_frag)
Q9GFX_SHADER(mesh_shadow_depth_frag)
Q9GFX_SHADER(shadow_mesh_frag)
Q9GFX_SHADER(sdfix_frag)
Q9GFX_SHADER(dof_frag)
Q9GFX_SHADER(ao_frag)
Q9GFX_SHADER(emissive_frag)
Q9GFX_SHADER(beam_frag)
Q9GFX_SHADER(night_frag)
Q9GFX_SHADER(motion_frag)
Q9GFX_SHADER(drops_frag)
#undef Q9GFX_SHADER
}  // namespace shaders

// The programs in the order the device creates them.
enum ShaderId : int {
    kMeshVert,
    kMeshFrag,
    kFullscreenVert,
    kSpecularFrag,
    kPresentFrag,
    kCarVert,
    kCarFrag,
    kMeshDepthFrag,
    kCarDepthFrag,
    kSunVert,
    kSunFrag,
    kBlurFrag,
    kPostFrag,
    kPostLeanFrag,
    kLightFrag,
    kEmissiveFrag,
    kBeamFrag,
    kNightFrag,
    kDofFrag,
    kShadowFrag,
    kMeshShadowFrag,
    kMeshShadowDepthFrag,
    kShadowMeshFrag,
    kAoFrag,
    kSdfixFrag,
    kMotionFrag,
    kDropsFrag,
    kShaderCount
};

// When a program is created: with the device, by a pipeline builder's
// availability check, or by the frame renderer when it needs it.
enum class ShaderMade { kAtCreation, kByPipelines, kByFrameRenderer };

struct ShaderInfo {
    const char* name;
    SDL_GPUShaderStage stage;
    uint32_t samplers;         // textures, each with its sampler, bindings 0..n-1
    uint32_t uniform_buffers;  // 0 or 1 (binding 0)
    bool needed;               // the device cannot start without it
    ShaderMade made;
    const uint32_t* spirv;  // null: not in this build
    size_t spirv_bytes;
};

extern const ShaderInfo kShaderTable[kShaderCount];

// The table's row of a program.
inline const ShaderInfo& shader_info(ShaderId id) { return kShaderTable[id]; }

// The two-target (scene depth) form of a fragment program, or kShaderCount
// when it has none: mesh_frag, car_frag and mesh_shadow_frag have one.
ShaderId two_target_shader(ShaderId id);

// Creates a program on the device from its SPIR-V with entry point "main".
// Null with a reason when the program is not in this build ("dof_frag is not
// in this build") or SDL refuses it ("SDL_CreateGPUShader: " and SDL's
// error).
SDL_GPUShader* make_shader(SDL_GPUDevice* gpu, ShaderId id, std::string* err = nullptr);

}  // namespace q9gfx
