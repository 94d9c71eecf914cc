/*
 * Pairs the textures of PS2 game files with those of their Xbox twins and writes the chosen ones
 * as DDS files. collect_file fills the match list of one file. choose_textures must wait for those
 * lists from the whole run, because one key can turn up in several files, and it leaves each pick
 * with the file that holds the winning twin. build_file then reads that file again and converts
 * its picks. The stages hand on offsets and sizes through MatchRun, not pixels, so build_file
 * checks them against the bytes it reads. sync_pack belongs after the last write.
 */
#include "hd/xbox_match.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "asset/disc.h"
#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "asset/host_file.h"
#include "asset/raster.h"
#include "hd/hd_prefetch.h"
#include "hd/xbox_disc.h"
#include "hd/xbox_image_ops.h"
#include "hd/xbox_texture.h"

namespace q9asset::xboximport {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and bytes above 127 pass
// through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The file's Xbox twin, read whole when it is there and not too large.
bool read_twin(const MatchRun& run, const GameFile& f, std::vector<uint8_t>& bytes) {
    const XdvdfsImage::Entry* e = run.image ? run.image->find(f.xbox_path) : nullptr;
    return e && e->size <= run.options.max_file_bytes && run.image->read(*e, bytes);
}

bool read_game_file(const MatchRun& run, const GameFile& f, std::vector<uint8_t>& bytes) {
    // A negative size counts as 0, so it passes this test and the read below decides the outcome.
    const int64_t size = disc::file_size(f.game_path);
    if (uint64_t(size < 0 ? 0 : size) > run.options.max_file_bytes) return false;
    return disc::read_file(f.game_path, bytes, run.options.max_file_bytes);
}

// The multiplication keeps equal texture and palette hashes from cancelling each other to 0 in the
// XOR. A collision costs only time, since the map still compares whole keys.
struct KeyHash {
    size_t operator()(const HdKey& k) const {
        return size_t(k.texture_hash ^ (k.palette_hash * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.word) << 17));
    }
};

}  // namespace

// run.matches must already have an entry for i. A file that cannot be read, or is over the cap,
// still returns true and just leaves its list empty; false is kept for the cancel flag.
bool collect_file(MatchRun& run, size_t i) {
    if (run.cancelled()) return false;
    const GameFile& f = run.files[i];
    std::vector<RasterMatch>& out = run.matches[i];
    std::vector<uint8_t> bytes;
    if (!read_game_file(run, f, bytes)) return true;
    std::vector<uint8_t> twin;
    const bool have_xbox = read_twin(run, f, twin);
    std::vector<xbox::Texture> textures;
    if (have_xbox) textures = xbox::scan(twin.data(), twin.size());
    std::unordered_multimap<std::string, size_t> by_name;
    for (size_t t = 0; t < textures.size(); ++t) by_name.emplace(lower(textures[t].name), t);

    GsMemory memory;
    hd_each_raster(
        Bytes(bytes.data(), bytes.size()), memory,
        [&](HdRasterVariant& v) {
            if (run.cancelled()) return false;
            if (v.candidates.empty() || v.decoded != 1 || v.raster.levels.empty()) return true;
            const HdCandidate& c = v.candidates.front();
            // One picture is paired and written per key, so a candidate that starts below level 0
            // or spans several levels is passed over.
            if (c.size_level != 0 || c.first_level != 0 || c.levels != 1) return true;
            RasterMatch m;
            m.key = c.key();
            m.file = int(i);
            m.position = v.offset;
            m.variant = v.variant;
            m.palette_offset = v.palette_offset;
            m.width = v.raster.levels[0].width;
            m.height = v.raster.levels[0].height;
            const Tex0 t0 = tex0_fields(v.raster.header.tex0);
            m.tex_width = 1 << t0.tw;
            m.tex_height = 1 << t0.th;
            m.name = v.raster.header.name;
            m.have_xbox = have_xbox;
            // Scan order is kept by walking the equal range in index order.
            const auto [a, b] = by_name.equal_range(lower(m.name));
            std::vector<size_t> same;
            for (auto it = a; it != b; ++it) same.push_back(it->second);
            std::sort(same.begin(), same.end());
            uint64_t best_score = 0;
            const xbox::Texture* best = nullptr;
            for (size_t t : same) {
                const xbox::Texture& x = textures[t];
                // A twin whose sides are not whole multiples of the raster's scores 0. For a 64x64
                // raster, 256x128 scores 32768 and 100x100 scores 0. Among equal scores the last
                // in scan order wins. If every score is 0 the last is still recorded, which lets
                // choose_textures tell a wrong size (reason 2) from no texture at all (reason 1).
                uint64_t score = 0;
                if (m.width >= 1 && m.height >= 1 && x.width % m.width == 0 && x.height % m.height == 0)
                    score = uint64_t(x.width) * uint64_t(x.height);
                if (!best || score >= best_score) {
                    best = &x;
                    best_score = score;
                }
            }
            if (best) {
                m.xbox_header = int64_t(best->header);
                m.xbox_width = best->width;
                m.xbox_height = best->height;
                m.xbox_format = best->format;
            }
            out.push_back(std::move(m));
            return true;
        },
        false);
    return true;
}

// Groups stand in the order their keys first appear, so the outcome does not hang on the hash
// map's order. They hold pointers into run.matches, which must not change while this runs.
void choose_textures(MatchRun& run, Result& result) {
    std::unordered_map<HdKey, size_t, KeyHash> group_of;
    std::vector<std::vector<const RasterMatch*>> groups;
    for (const auto& list : run.matches)
        for (const RasterMatch& m : list) {
            const auto [it, fresh] = group_of.emplace(m.key, groups.size());
            if (fresh) groups.emplace_back();
            groups[it->second].push_back(&m);
        }
    result.keys = groups.size();
    run.jobs.assign(run.files.size(), {});
    for (const auto& group : groups) {
        const RasterMatch& r0 = *group.front();
        // The first match speaks for the whole group: its file's kind decides whether the key is a
        // car, and its name and size are the ones tested below.
        const bool car = run.files[size_t(r0.file)].kind == kCars;
        if (car && !run.options.cars) continue;
        if (!car) {
            bool palettes = false;
            for (const RasterMatch* m : group) palettes = palettes || m->variant >= 1;
            // This tests for a leading "water" in any letter case. Each test ends in continue, so
            // a key is counted under one reason only, the first that applies.
            if (lower(r0.name).rfind("water", 0) == 0) {
                ++result.skipped[4];
                continue;
            }
            if (palettes) {
                ++result.skipped[5];
                continue;
            }
            // Both sides must be small: 32x32 is skipped, 64x32 goes on.
            if (r0.width <= 32 && r0.height <= 32) {
                ++result.skipped[3];
                continue;
            }
        }
        const RasterMatch* best = nullptr;
        bool any_twin = false, any_texture = false;
        for (const RasterMatch* m : group) {
            any_twin = any_twin || m->have_xbox;
            if (m->xbox_header == -1) continue;
            any_texture = true;
            if (m->width < 1 || m->height < 1) continue;
            const uint64_t area = uint64_t(m->xbox_width) * uint64_t(m->xbox_height);
            // The twin has to be a whole multiple and strictly larger. For a 64x64 raster, 128x64
            // passes with 8192 against 4096 texels, while 64x64 has nothing to add.
            if (m->xbox_width % m->width != 0 || m->xbox_height % m->height != 0 ||
                area <= uint64_t(m->width) * uint64_t(m->height))
                continue;
            if (!best || area > uint64_t(best->xbox_width) * uint64_t(best->xbox_height)) best = m;
        }
        if (!best) {
            ++result.skipped[!any_twin ? 0 : !any_texture ? 1 : 2];
            continue;
        }
        // The format is tested on the winner alone. Cars need P8 because build_file maps them
        // through palette indices rather than colours.
        const int fmt = best->xbox_format;
        const bool handled =
            car ? fmt == xbox::kP8 : fmt == xbox::kP8 || fmt == xbox::kDxt1 || fmt == xbox::kDxt3 || fmt == xbox::kDxt5;
        if (!handled) {
            ++result.skipped[7];
            continue;
        }
        // The job goes to the file of the winning match, whose twin holds the texture, and that
        // need not be the file where the key was first seen.
        run.jobs[size_t(best->file)].push_back(WriteJob{best->key, *best, car});
    }
}

bool build_file(MatchRun& run, size_t i, FileCounts& counts) {
    if (run.cancelled()) return false;
    const GameFile& f = run.files[i];
    std::vector<uint8_t> bytes, twin;
    // The file was at most max_file_bytes in stage 0; the same cap holds here.
    if (!disc::read_file(f.game_path, bytes, run.options.max_file_bytes) || !read_twin(run, f, twin)) {
        // Failure is reported through counts; the return value speaks only of a cancel seen at the
        // start.
        counts.failed = true;
        return true;
    }
    GsMemory memory;
    HdNoHookScope no_hook;
    const Bytes game(bytes.data(), bytes.size());
    for (const WriteJob& job : run.jobs[i]) {
        // A cancel between jobs still returns true, so what was already written stays counted.
        if (run.cancelled()) break;
        const RasterMatch& m = job.match;
        DecodedRaster raster;
        xbox::Texture texture;
        // The raster must decode to the size stage 0 saw, or the scale worked out from the twin's
        // size would no longer hold.
        if (!decode_raster_clut(game, size_t(m.position), memory, raster, m.palette_offset) || raster.levels.empty() ||
            raster.levels[0].width != m.width || raster.levels[0].height != m.height ||
            !xbox::parse(twin.data(), twin.size(), uint64_t(m.xbox_header), texture)) {
            ++counts.skipped[7];
            continue;
        }
        const Image& ps2 = raster.levels[0];
        Image picture;
        if (job.car) {
            std::vector<uint8_t> index;
            if (!xbox::indices(twin.data(), twin.size(), texture, index)) {
                ++counts.skipped[7];
                continue;
            }
            CarCheck check;
            picture = car_map(ps2, index, texture.width, texture.height, check);
            if (!check.clean) {
                ++counts.skipped[8];
                continue;
            }
        } else {
            Image xbox_picture;
            xbox_picture.width = texture.width;
            xbox_picture.height = texture.height;
            if (!xbox::decode(twin.data(), twin.size(), texture, xbox_picture.rgba, 0)) {
                ++counts.skipped[7];
                continue;
            }
            const Check check = colour_check(ps2, xbox_picture);
            if (!check.ok) {
                ++counts.skipped[6];
                continue;
            }
            picture = detail_transfer(ps2, xbox_picture, check, f.kind == kTracks);
            if (!check.opaque && !check.alpha_close) ++counts.alpha_ps2;
        }
        // The GS texture the raster lies in, at the HD scale.
        picture = extend(picture, m.tex_width * (picture.width / m.width), m.tex_height * (picture.height / m.height));
        // The picture now covers the whole GS texture. A 64-wide raster in a 128-wide GS texture,
        // with a 256-wide picture, has become 128 * (256 / 64) = 512 wide.
        const std::vector<uint8_t> dds = encode_dds(picture);
        // choose_textures makes at most one job per key, so no two jobs aim at the same file name.
        const std::filesystem::path target = run.partial / (hd_key_name(job.key) + ".dds");
        // Not synced one by one: the run syncs the whole pack once before it
        // is published (sync_pack).
        if (!write_host_file_in_place(target, dds.data(), dds.size(), false)) {
            counts.failed = true;
            break;
        }
        ++counts.written;
        if (job.car) ++counts.cars;
        counts.bytes += dds.size();
    }
    return true;
}

bool sync_pack(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The result is kept before the close, so the descriptor is released on both outcomes.
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace q9asset::xboximport
