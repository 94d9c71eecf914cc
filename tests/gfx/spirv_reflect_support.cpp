/*
 * Walks the instruction words of a SPIR-V module once, then joins what it found into entry points
 * and resources. Decorations, types and variables refer to each other by result id, and a
 * decoration stands before the type or variable it marks, so the walk only files facts under their
 * ids. The loop over the variables then goes from variable to pointer type to pointee to fill in
 * each resource. Results are appended to the caller's module: what it already holds stays, and
 * entries found before a failure stay too.
 */
#include "spirv_reflect_support.h"

#include <map>

namespace q9test {

namespace {

constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kOpEntryPoint = 15, kOpTypeImage = 25, kOpTypeSampledImage = 27, kOpTypeStruct = 30,
                   kOpTypePointer = 32, kOpVariable = 59, kOpDecorate = 71, kOpMemberDecorate = 72;
constexpr uint32_t kDecBlock = 2, kDecBinding = 33, kDecSet = 34, kDecOffset = 35;
constexpr uint32_t kUniformConstant = 0, kUniform = 2;

}  // namespace

bool reflect_spirv(const uint32_t* w, size_t bytes, SpirvModule& out, std::string* err) {
    auto fail = [&](const std::string& why) {
        if (err) *err = why;
        return false;
    };
    const size_t n = bytes / 4;
    if (bytes % 4 != 0 || n < 5 || w[0] != kMagic) return fail("not a SPIR-V module");
    std::map<uint32_t, uint32_t> set, binding;
    std::map<uint32_t, bool> block;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> member_offset;
    std::map<uint32_t, uint32_t> opcode_of;                     // result id -> defining opcode
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> pointer;  // id -> (storage, pointee)
    std::vector<std::pair<uint32_t, uint32_t>> variables;       // (pointer type, id)
    for (size_t i = 5; i < n;) {
        // The high half of the first word is the length in words, itself included, and the low
        // half the opcode: 0x0004003B is a four-word OpVariable (59).
        const uint32_t count = w[i] >> 16, op = w[i] & 0xFFFF;
        // A length of 0 would leave i where it is and loop forever. An instruction that ends
        // exactly at n is still whole.
        if (count == 0 || i + count > n) return fail("a cut instruction at word " + std::to_string(i));
        const uint32_t* a = w + i + 1;
        switch (op) {
            case kOpEntryPoint: {
                SpirvEntry e;
                e.model = a[0];
                e.name = reinterpret_cast<const char*>(a + 2);
                out.entries.push_back(e);
                break;
            }
            case kOpTypeImage:
            case kOpTypeSampledImage:
            case kOpTypeStruct: opcode_of[a[0]] = op; break;
            case kOpTypePointer: pointer[a[0]] = {a[1], a[2]}; break;
            case kOpVariable: variables.push_back({a[0], a[1]}); break;
            case kOpDecorate:
                if (a[1] == kDecSet) set[a[0]] = a[2];
                if (a[1] == kDecBinding) binding[a[0]] = a[2];
                if (a[1] == kDecBlock) block[a[0]] = true;
                break;
            case kOpMemberDecorate:
                if (a[2] == kDecOffset) member_offset[a[0]][a[1]] = a[3];
                break;
            default: break;
        }
        i += count;
    }
    for (auto [type, id] : variables) {
        if (!set.count(id) && !binding.count(id)) continue;
        SpirvResource r;
        r.set = set.count(id) ? set[id] : ~0u;
        r.binding = binding.count(id) ? binding[id] : ~0u;
        auto p = pointer.find(type);
        if (p != pointer.end()) {
            const uint32_t storage = p->second.first, pointee = p->second.second;
            // A pointee whose opcode was not recorded reads as 0 here and so is no sampler.
            r.sampler = storage == kUniformConstant && opcode_of[pointee] == kOpTypeSampledImage;
            r.uniform_block = storage == kUniform && block[pointee];
            // The map is sorted by member index, so the offsets come out in member order however
            // the decorations were ordered.
            if (r.uniform_block)
                for (auto [member, offset] : member_offset[pointee]) r.offsets.push_back(offset);
        }
        out.resources.push_back(r);
    }
    return true;
}

}  // namespace q9test
