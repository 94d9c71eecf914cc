/*
 * Turns folder choices into an ordered list, opens that list into one long-lived replacer and
 * hands the hook a plain pointer to it. The replacer is owned here, so a repeated hd_enable
 * reopens the same object instead of making a second one. The switch, trim and report calls ask
 * the hook what is installed rather than the owner, so after an hd_enable that returned null they
 * find no replacer and do nothing. The Xbox folder is separate state under its own mutex;
 * hd_enable does not read it and gets that folder from its caller.
 */
#include "hd/hd_folders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "asset/hd_hook.h"
#include "hd/hd_cache.h"
#include "hd/hd_textures.h"

namespace q9asset {

namespace {

std::mutex g_xbox_mutex;
// The string is allocated once and never freed, so it can still be read while other statics are
// destroyed at exit. Callers hold g_xbox_mutex.
std::string& xbox_folder_text() {
    static std::string* s = new std::string;
    return *s;
}

// The game program's replacer, made on the first hd_enable.
std::unique_ptr<HdTextures>& instance() {
    static std::unique_ptr<HdTextures> p;
    return p;
}

// Null when the hook holds nothing, and also when it holds another type of replacer.
HdTextures* installed() { return dynamic_cast<HdTextures*>(hd_textures()); }

constexpr double kMiB = 1048576.0;

}  // namespace

std::vector<std::string> hd_folders(std::string chosen, bool off, const std::vector<std::string>& mod_packs,
                                    const std::string& xbox_folder) {
    if (chosen.empty()) {
        if (const char* env = std::getenv("Q9_HD_PACK")) chosen = env;
    }
    // With mod packs A and B, chosen C and Xbox folder C the list is A, B, C; with `off` it is A,
    // B.
    std::vector<std::string> out = mod_packs;
    if (!off) {
        if (!chosen.empty()) out.push_back(chosen);
        if (!xbox_folder.empty() && xbox_folder != chosen) out.push_back(xbox_folder);
    }
    return out;
}

HdTextures* hd_enable(const std::string& chosen, bool off, const std::vector<std::string>& mod_packs,
                      const std::string& xbox_folder) {
    std::unique_ptr<HdTextures>& hd = instance();
    if (!hd) hd = std::make_unique<HdTextures>();
    // Comes before open, so the hook does not offer the replacer while its folders change, and
    // each early return below leaves HD textures off.
    set_hd_textures(nullptr);
    const std::vector<std::string> folders = hd_folders(chosen, off, mod_packs, xbox_folder);
    if (folders.empty()) return nullptr;
    std::string label;
    for (const std::string& f : folders) label += (label.empty() ? "" : " + ") + f;
    const auto t0 = std::chrono::steady_clock::now();
    std::string message;
    const bool ok = hd->open(folders, &message);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const HdPack& pack = hd->pack();
    // An open that succeeds but indexes nothing counts as a failure too; it may bring no message,
    // hence the fallback text.
    if (!ok || pack.index.empty()) {
        std::fprintf(stderr, "hd pack %s: %s\n", label.c_str(),
                     message.empty() ? "no replacement files" : message.c_str());
        return nullptr;
    }
    // A successful open can still leave a message, which is printed without giving up the pack.
    if (!message.empty()) std::fprintf(stderr, "hd pack: %s\n", message.c_str());
    const std::string left_out =
        pack.left_out == 0 ? std::string() : ", " + std::to_string(pack.left_out) + " left out unreadable";
    std::fprintf(stderr, "hd pack %s: %zu replacements indexed (%zu DDS, %zu PNG; %zu other files%s) in %.0f ms\n",
                 label.c_str(), pack.index.size(), size_t(pack.dds), size_t(pack.png), size_t(pack.other),
                 left_out.c_str(), ms);
    // Set before the install, so rasters arriving through the hook already meet this rule.
    hd->keep_originals_after(mod_packs);
    set_hd_textures(hd.get());
    return hd.get();
}

bool hd_switchable() {
    HdTextures* hd = installed();
    if (!hd) return false;
    return hd->switchable();
}

void hd_trim() {
    HdTextures* hd = installed();
    if (!hd) return;
    hd->trim();
}

std::string hd_cache_line(const HdCacheStats& s, bool flushed) {
    char line[512];
    // The casts make the 64-bit counters match %llu on every platform. Byte counts are divided by
    // 1048576, so 3145728 bytes print as 3.0 MB.
    std::snprintf(line, sizeof line,
                  "hd pack: disk cache %llu read (%.1f MB, %.0f ms), %llu converted, %llu written (%.1f MB)%s, "
                  "%llu damaged, %llu evicted, %llu not written; the folder %.1f MB\n",
                  (unsigned long long)s.read, double(s.read_bytes) / kMiB, s.read_ms, (unsigned long long)s.converted,
                  (unsigned long long)s.written, double(s.written_bytes) / kMiB, flushed ? "" : " (some still queued)",
                  (unsigned long long)s.damaged, (unsigned long long)s.evicted, (unsigned long long)s.not_written,
                  double(s.folder_bytes) / kMiB);
    return line;
}

void hd_report() {
    HdTextures* hd = installed();
    if (!hd) return;
    if (!hd_cache_dir().empty()) {
        // A statement of its own, because argument evaluation order is unspecified: the counters
        // must be read after the wait to include the files written during it.
        const bool flushed = hd_cache_flush(2000);
        std::fputs(hd_cache_line(hd_cache_stats(), flushed).c_str(), stderr);
    }
    const HdTextures::Stats s = hd->stats();
    std::fprintf(stderr,
                 "hd pack: %zu rasters looked up, %zu replaced (%zu files decoded, %zu failed, %zu with alpha held to "
                 "the original's coverage / maximum%s, %zu originals kept); keys %.0f ms, DDS %.0f ms\n",
                 size_t(s.looked_up), size_t(s.replaced), size_t(s.decoded), size_t(s.failed), size_t(s.alpha_held),
                 hd->raw_alpha() ? ", Q9_HD_RAW_ALPHA: off" : "", size_t(s.ps2_levels_kept), s.lookup_ms, s.load_ms);
    if (hd_encoded_at_load() != 0)
        std::fprintf(stderr, "hd pack: %zu PNG / BC7 files encoded to BC1 / BC3 at load (%.1f MB)\n",
                     size_t(hd_encoded_at_load()), double(hd_encoded_bytes()) / kMiB);
    // Replaced rasters not kept compressed are reported as RGBA8: 100 replaced with 60 compressed
    // gives 40.
    if (hd_compressed())
        std::fprintf(stderr,
                     "hd pack: %zu kept compressed (BC, %.1f MB with their mips; %zu re-encoded for the alpha rule), "
                     "%zu as RGBA8; hook %.0f ms (BC chains built there %.0f ms)\n",
                     size_t(s.kept_compressed), double(s.compressed_bytes) / kMiB, size_t(s.rule_reencoded),
                     size_t(s.replaced - s.kept_compressed), s.hook_ms, s.chain_ms);
    if (HdTextures::bc7_mips_unused() != 0)
        std::fprintf(stderr, "hd pack: %zu BC7 files' stored mip levels not used: their levels built from level 0\n",
                     size_t(HdTextures::bc7_mips_unused()));
    if (HdTextures::mips_rebuilt() != 0)
        std::fprintf(stderr,
                     "hd pack: %zu files' stored mip levels did not match their level 0 (black or empty mips): those "
                     "levels built from the file's picture\n",
                     size_t(HdTextures::mips_rebuilt()));
}

void set_hd_xbox_folder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_xbox_mutex);
    xbox_folder_text() = folder;
}

// Returns a copy made under the lock, so a later set cannot change the caller's string.
std::string hd_xbox_folder() {
    std::lock_guard<std::mutex> lock(g_xbox_mutex);
    return xbox_folder_text();
}

}  // namespace q9asset
