/*
 * Turns a shader id into an SDL shader object built from SPIR-V embedded in the program. A
 * constant table indexed by the id holds each shader's stage, resource counts, the step that makes
 * it and its bytecode, and make_shader copies the row into SDL's create info. Table order and the
 * ids must therefore agree: a row moved on its own would give an id another shader's code. Apart
 * from SDL's own error text no state is kept here, so each call creates a new object.
 */
#include "gfx/shaders.h"

#include <SDL3/SDL_error.h>

namespace q9gfx {

namespace {

constexpr SDL_GPUShaderStage kVert = SDL_GPU_SHADERSTAGE_VERTEX;
constexpr SDL_GPUShaderStage kFrag = SDL_GPU_SHADERSTAGE_FRAGMENT;
constexpr ShaderMade kCreation = ShaderMade::kAtCreation;
constexpr ShaderMade kPipelines = ShaderMade::kByPipelines;
constexpr ShaderMade kRenderer = ShaderMade::kByFrameRenderer;

// Callers may pass a null err when they only need the null result; the text is then dropped.
void fail(std::string* err, std::string text) {
    if (err) *err = std::move(text);
}

}  // namespace

// Fills the last two fields of a row from one name, so pointer and size cannot come from different
// shaders: mesh_vert gives shaders::mesh_vert_spv and shaders::mesh_vert_spv_size.
#define Q9_SPV(name) shaders::name##_spv, shaders::name##_spv_size
#define Q9_NONE nullptr, 0
// clang-format off
const ShaderInfo kShaderTable[kShaderCount] = {
    {"mesh_vert",              kVert, 0, 1, true,  kCreation,  Q9_SPV(mesh_vert)},
    {"mesh_frag",              kFrag, 1, 1, true,  kCreation,  Q9_SPV(mesh_frag)},
    {"fullscreen_vert",        kVert, 0, 0, true,  kCreation,  Q9_SPV(fullscreen_vert)},
    {"specular_frag",          kFrag, 0, 1, true,  kCreation,  Q9_SPV(specular_frag)},
    {"present_frag",           kFrag, 1, 1, true,  kCreation,  Q9_SPV(present_frag)},
    {"car_vert",               kVert, 0, 1, true,  kCreation,  Q9_SPV(car_vert)},
    {"car_frag",               kFrag, 4, 1, true,  kCreation,  Q9_SPV(car_frag)},
    {"mesh_depth_frag",        kFrag, 1, 1, false, kCreation,  Q9_SPV(mesh_depth_frag)},
    {"car_depth_frag",         kFrag, 4, 1, false, kCreation,  Q9_SPV(car_depth_frag)},
    {"sun_vert",               kVert, 0, 1, true,  kCreation,  Q9_SPV(sun_vert)},
    {"sun_frag",               kFrag, 2, 1, true,  kCreation,  Q9_SPV(sun_frag)},
    {"blur_frag",              kFrag, 2, 1, true,  kCreation,  Q9_SPV(blur_frag)},
    {"post_frag",              kFrag, 2, 1, true,  kCreation,  Q9_SPV(post_frag)},
    {"post_lean_frag",         kFrag, 2, 1, false, kCreation,  Q9_SPV(post_lean_frag)},
    {"light_frag",             kFrag, 1, 1, false, kCreation,  Q9_SPV(light_frag)},
    {"emissive_frag",          kFrag, 2, 1, false, kCreation,  Q9_SPV(emissive_frag)},
    {"beam_frag",              kFrag, 3, 1, false, kCreation,  Q9_SPV(beam_frag)},
    {"night_frag",             kFrag, 1, 1, false, kCreation,  Q9_SPV(night_frag)},
    {"dof_frag",               kFrag, 3, 1, false, kPipelines, Q9_SPV(dof_frag)},
    {"shadow_frag",            kFrag, 0, 1, false, kPipelines, Q9_SPV(shadow_frag)},
    {"mesh_shadow_frag",       kFrag, 2, 1, false, kPipelines, Q9_SPV(mesh_shadow_frag)},
    {"mesh_shadow_depth_frag", kFrag, 2, 1, false, kPipelines, Q9_SPV(mesh_shadow_depth_frag)},
    {"shadow_mesh_frag",       kFrag, 1, 1, false, kPipelines, Q9_SPV(shadow_mesh_frag)},
    {"ao_frag",                kFrag, 2, 1, false, kPipelines, Q9_SPV(ao_frag)},
    {"sdfix_frag",             kFrag, 1, 1, false, kRenderer,  Q9_SPV(sdfix_frag)},
    {"motion_frag",            kFrag, 3, 1, false, kRenderer,  Q9_SPV(motion_frag)},
    {"drops_frag",             kFrag, 1, 1, false, kRenderer,  Q9_SPV(drops_frag)},
};
// clang-format on
#undef Q9_SPV
#undef Q9_NONE

// Each pair has equal sampler and uniform buffer counts in the table, 4 and 1 for the car.
// kShaderCount means there is no such variant; make_shader refuses it as an id.
ShaderId two_target_shader(ShaderId id) {
    switch (id) {
        case kMeshFrag: return kMeshDepthFrag;
        case kCarFrag: return kCarDepthFrag;
        case kMeshShadowFrag: return kMeshShadowDepthFrag;
        default: return kShaderCount;
    }
}

// The caller owns the result and releases it on the same device. On success err is left untouched.
SDL_GPUShader* make_shader(SDL_GPUDevice* gpu, ShaderId id, std::string* err) {
    if (id < 0 || id >= kShaderCount) {
        fail(err, "no such shader (" + std::to_string(int(id)) + ")");
        return nullptr;
    }
    const ShaderInfo& info = kShaderTable[id];
    // A row may carry a null pointer for bytecode that was not embedded; this is reported by name
    // before SDL is called.
    if (!info.spirv) {
        fail(err, std::string(info.name) + " is not in this build");
        return nullptr;
    }
    SDL_GPUShaderCreateInfo ci{};
    // SDL wants the size in bytes, not in 32-bit SPIR-V words.
    ci.code_size = info.spirv_bytes;
    ci.code = reinterpret_cast<const Uint8*>(info.spirv);
    ci.entrypoint = "main";
    ci.format = SDL_GPU_SHADERFORMAT_SPIRV;
    ci.stage = info.stage;
    // These counts must match what the shader declares; storage textures and buffers stay at zero
    // from the initialiser.
    ci.num_samplers = info.samplers;
    ci.num_uniform_buffers = info.uniform_buffers;
    SDL_GPUShader* shader = SDL_CreateGPUShader(gpu, &ci);
    if (!shader) fail(err, std::string("SDL_CreateGPUShader: ") + SDL_GetError());
    return shader;
}

}  // namespace q9gfx
