// Reads arbitrary bytes as a job (the first 6 bytes) and a DDS file, then
// builds the BC chain a raster would get and the chain that takes another
// picture's alpha, checking the chains' shapes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asset/image.h"
#include "hd/hd_textures.h"

namespace {

// Partial blocks count as whole ones: a 5x3 level has 2 * 1 blocks, which is 16 bytes in BC1 and
// 32 in the other formats.
size_t block_bytes(const q9asset::Image& l) {
    return size_t((l.width + 3) / 4) * size_t((l.height + 3) / 4) * (l.format == q9asset::kImageBc1 ? 8 : 16);
}

// Traps unless the chain has at least one level, every level holds exactly its blocks, all share
// the first level's format and the last is 1x1.
void check_chain(const std::vector<q9asset::Image>& c) {
    if (c.empty()) __builtin_trap();
    for (size_t i = 0; i < c.size(); ++i) {
        const q9asset::Image& l = c[i];
        if (!l.blocks || l.blocks->size() != block_bytes(l)) __builtin_trap();
        if (i > 0 && l.format != c[0].format) __builtin_trap();
    }
    if (c.back().width != 1 || c.back().height != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    q9asset::HdTextures::Job job;
    // The remainders keep the job small: sides run from 1 to 64, tw and th from 0 to 10, and
    // threads from 1 to 3. A first byte of 64 gives width 1.
    job.width = 1 + data[0] % 64;
    job.height = 1 + data[1] % 64;
    job.tw = data[2] % 11;
    job.th = data[3] % 11;
    job.alpha = data[4] & 1;
    const int threads = 1 + data[5] % 3;
    q9asset::HdTextures::Source src;
    src.bytes.assign(data + 6, data + size);
    if (!q9asset::parse_dds(src.bytes.data(), src.bytes.size(), src.info)) return 0;
    q9asset::HdTextures::Chain chain = q9asset::HdTextures::bc_chain(src, job, threads);
    if (!chain) return 0;
    check_chain(*chain);
    const q9asset::Image& top = (*chain)[0];
    q9asset::Image pic;
    pic.width = top.width;
    pic.height = top.height;
    pic.rgba.resize(size_t(pic.width) * size_t(pic.height) * 4);
    // The picture repeats the DDS bytes, so its alpha varies with the input without using up
    // further bytes.
    for (size_t i = 0; i < pic.rgba.size(); ++i) pic.rgba[i] = data[6 + i % (size - 6)];
    q9asset::HdTextures::Chain rule = q9asset::HdTextures::bc_rule_chain(*chain, pic, threads);
    if (!rule || rule->size() != chain->size()) __builtin_trap();
    check_chain(*rule);
    // The rule chain has to be BC3 whatever format the source chain had, since it carries the
    // alpha of another picture.
    if ((*rule)[0].format != q9asset::kImageBc3) __builtin_trap();
    return 0;
}
