// The embedded SPIR-V against the shader table and SDL's SPIR-V layout: the
// entry point, the stage, every DescriptorSet / Binding decoration, and the
// uniform blocks' member offsets against their C++ records.
#include "gfx/shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gfx/shader_uniforms.h"
#include "spirv_reflect_support.h"

namespace {

using namespace q9gfx;

constexpr uint32_t V = 16, M = 64;  // a float4, a float4x4

// What one shader's uniform block must look like. Offsets are not stored but follow from adding up
// the sizes, so the members must lie without gaps.
struct Block {
    ShaderId id;
    std::vector<uint32_t> fields;  // byte size of each member, in order
    size_t record_size;            // sizeof the C++ record
};

std::vector<uint32_t> repeat(uint32_t size, int n) { return std::vector<uint32_t>(size_t(n), size); }

// Joins runs of sizes in order, so a block can be written as groups of equal members.
std::vector<uint32_t> cat(std::vector<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One row for each program with a uniform block, built on the first call and kept. An array counts
// as one member with its full size, such as 8 * M = 512 bytes. For kMeshVert, two matrices and
// seven vectors make 2 * 64 + 7 * 16 = 240 bytes, which must equal sizeof(VertexUniforms). A
// program that has a block but no row here fails the layout test.
const std::vector<Block>& blocks() {
    static const std::vector<Block> kBlocks = {
        {kMeshVert, cat({repeat(M, 2), repeat(V, 7)}), sizeof(VertexUniforms)},
        {kMeshFrag, repeat(V, 10), sizeof(FragmentUniforms)},
        {kMeshDepthFrag, repeat(V, 10), sizeof(FragmentUniforms)},
        {kMeshShadowFrag, cat({repeat(V, 10), {M}, repeat(V, 2)}), sizeof(ShadowFragmentUniforms)},
        {kMeshShadowDepthFrag, cat({repeat(V, 10), {M}, repeat(V, 2)}), sizeof(ShadowFragmentUniforms)},
        {kCarVert, cat({repeat(M, 4), repeat(V, 4), {8 * M}, {V}}), sizeof(CarVertexUniforms)},
        {kCarFrag, repeat(V, 17), sizeof(CarFragmentUniforms)},
        {kCarDepthFrag, repeat(V, 17), sizeof(CarFragmentUniforms)},
        {kSpecularFrag, {V}, sizeof(SpecularUniforms)},
        {kPresentFrag, {V}, sizeof(PresentUniforms)},
        {kSunVert, repeat(13 * V, 3), sizeof(SunVertexUniforms)},
        {kSunFrag, {V}, sizeof(SunFragmentUniforms)},
        {kBlurFrag, repeat(V, 3), sizeof(BlurUniforms)},
        {kPostFrag, repeat(V, 3), sizeof(PostUniforms)},
        {kPostLeanFrag, repeat(V, 3), sizeof(PostUniforms)},
        {kLightFrag, {V}, sizeof(LightUniforms)},
        {kShadowFrag, {V}, sizeof(ShadowCasterUniforms)},
        {kShadowMeshFrag, {V}, sizeof(ShadowCasterUniforms)},
        {kSdfixFrag, {V}, sizeof(FixUniforms)},
        {kDofFrag, repeat(V, 5), sizeof(DofUniforms)},
        {kAoFrag, cat({repeat(M, 2), repeat(V, 4)}), sizeof(AoUniforms)},
        {kNightFrag, cat({{M}, repeat(V, 8)}), sizeof(NightUniforms)},
        {kEmissiveFrag, repeat(V, 4), sizeof(EmissiveUniforms)},
        {kBeamFrag, cat({{M}, repeat(V, 6), {8 * V, 8 * V, M}, repeat(V, 3), {32 * V, 32 * V, V, 16 * V, 16 * V}}),
         sizeof(BeamUniforms)},
        {kMotionFrag, cat({{M, M, 3 * V, 3 * V}, repeat(V, 5), {48 * V}}), sizeof(MotionUniforms)},
        {kDropsFrag, cat({repeat(V, 3), {24 * V}}), sizeof(DropUniforms)},
    };
    return kBlocks;
}

TEST(Shaders, TheTableNamesEveryProgramOnce) {
    std::set<std::string> names;
    int embedded = 0;
    for (int i = 0; i < kShaderCount; ++i) {
        const ShaderInfo& s = kShaderTable[i];
        // insert reports false for a name already in the set, which is how a duplicate table row
        // is caught.
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        // The expected stage is taken from the name, so a vertex program needs "_vert" in its name
        // to pass.
        const bool vertex = std::strstr(s.name, "_vert") != nullptr;
        EXPECT_EQ(s.stage, vertex ? SDL_GPU_SHADERSTAGE_VERTEX : SDL_GPU_SHADERSTAGE_FRAGMENT) << s.name;
        EXPECT_EQ(s.uniform_buffers, std::string(s.name) == "fullscreen_vert" ? 0u : 1u) << s.name;
        // Every program the device cannot start without is in this build.
        if (s.needed) {
            EXPECT_NE(s.spirv, nullptr) << s.name;
        }
        if (s.spirv) ++embedded;
    }
    // Adding a program means raising this count, the embedded count and the one at the end of the
    // next test.
    EXPECT_EQ(names.size(), 27u);
    EXPECT_EQ(embedded, 27);
    EXPECT_EQ(std::string(shader_info(kAoFrag).name), "ao_frag");
    EXPECT_EQ(two_target_shader(kMeshFrag), kMeshDepthFrag);
    EXPECT_EQ(two_target_shader(kCarFrag), kCarDepthFrag);
    EXPECT_EQ(two_target_shader(kMeshShadowFrag), kMeshShadowDepthFrag);
    // kShaderCount is the answer for a program with no two-target partner, so callers must check
    // for it before using the result as a table index.
    EXPECT_EQ(two_target_shader(kSunFrag), kShaderCount);
}

TEST(Shaders, EmbeddedSpirvKeepsSdlsLayoutAndTheTable) {
    int checked = 0;
    for (int i = 0; i < kShaderCount; ++i) {
        const ShaderInfo& s = kShaderTable[i];
        if (!s.spirv) continue;
        SCOPED_TRACE(s.name);
        q9test::SpirvModule m;
        std::string err;
        // Stops the whole test at the first module that cannot be read, since the checks after it
        // would look at an empty or partial result.
        ASSERT_TRUE(q9test::reflect_spirv(s.spirv, s.spirv_bytes, m, &err)) << err;
        ASSERT_EQ(m.entries.size(), 1u);
        EXPECT_EQ(m.entries[0].name, "main");
        const bool vertex = s.stage == SDL_GPU_SHADERSTAGE_VERTEX;
        // SPIR-V numbers its execution models: 0 is Vertex and 4 is Fragment.
        EXPECT_EQ(m.entries[0].model, vertex ? 0u : 4u);
        // SDL fixes the descriptor sets by stage: vertex samplers in set 0 and uniforms in set 1,
        // fragment samplers in set 2 and uniforms in set 3.
        const uint32_t sampler_set = vertex ? 0 : 2, uniform_set = vertex ? 1 : 3;
        std::set<uint32_t> sampler_bindings;
        int uniforms = 0;
        for (const auto& r : m.resources) {
            if (r.sampler) {
                EXPECT_EQ(r.set, sampler_set);
                EXPECT_TRUE(sampler_bindings.insert(r.binding).second) << "binding " << r.binding << " twice";
            } else if (r.uniform_block) {
                EXPECT_EQ(r.set, uniform_set);
                EXPECT_EQ(r.binding, 0u);
                ++uniforms;
                bool found = false;
                for (const Block& b : blocks()) {
                    if (b.id != ShaderId(i)) continue;
                    found = true;
                    std::vector<uint32_t> want;
                    uint32_t at = 0;
                    // The offset is stored before the size is added: sizes 64, 64, 16 give offsets
                    // 0, 64, 128 and leave at = 144.
                    for (uint32_t size : b.fields) want.push_back(at), at += size;
                    EXPECT_EQ(r.offsets, want);
                    // The running total is now the block's full size, so padding at the end of the
                    // C++ record would show up here.
                    EXPECT_EQ(size_t(at), b.record_size);
                }
                EXPECT_TRUE(found) << "no expected block";
            } else {
                ADD_FAILURE() << "a resource that is neither a sampler nor a uniform block, set " << r.set;
            }
        }
        EXPECT_EQ(sampler_bindings.size(), size_t(s.samplers));
        if (!sampler_bindings.empty()) {
            // Bindings are distinct, so having as many as the table says with the highest one less
            // than that count means they run from 0 without a gap. Three samplers must be 0, 1 and
            // 2. The check for an empty set comes first because rbegin has nothing to point at
            // there.
            EXPECT_EQ(*sampler_bindings.rbegin(), s.samplers - 1);
        }
        EXPECT_EQ(uniforms, int(s.uniform_buffers));
        ++checked;
    }
    // Programs without embedded code are skipped above, so this count keeps the test from passing
    // with some of them unchecked.
    EXPECT_EQ(checked, 27);
}

}  // namespace
