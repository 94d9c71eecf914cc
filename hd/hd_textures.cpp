/*
 * Replaces decoded PS2 rasters with pictures from a pack of DDS and PNG files. For each raster,
 * apply looks up the pack, tries the disk cache, and otherwise loads the file into a Source and
 * has replace_or_prepare put in either a chain of BC levels or one RGBA level. Chains are built by
 * bc_chain from stored blocks; where the PS2 picture's alpha must be carried over, hd_alpha_rule
 * changes the pixels and bc_rule_chain puts the new alpha beside the old colours. The replacer's
 * recursive mutex guards its sources, chains and statistics, while each Source has a mutex for its
 * decoded picture. Decoded pictures are also kept in a process-wide list with a byte budget, whose
 * mutex is released before a Source's is taken.
 */
#include "hd/hd_textures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <new>
#include <thread>

#include "asset/bcn.h"
#include "asset/bytes.h"
#include "asset/file_read.h"
#include "asset/gs_memory.h"
#include "asset/png.h"
#include "asset/raster.h"

namespace q9asset {

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Shared helpers
// ---------------------------------------------------------------------------

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs fn(i) for i in 0..count-1: part 0 on the caller, the others on new
// threads, all joined before returning. A thread that cannot be started runs
// its part on the caller instead.
void run_parts(int count, const std::function<void(int)>& fn) {
    // `fn` must not throw: an exception leaving a thread's function ends the program, and one from
    // the caller's part would destroy threads not yet joined. A count below 1 still runs part 0.
    std::vector<std::thread> threads;
    threads.reserve(size_t(std::max(count - 1, 0)));
    std::vector<int> inline_parts;
    for (int i = 1; i < count; ++i) {
        try {
            threads.emplace_back(fn, i);
        } catch (...) {
            inline_parts.push_back(i);
        }
    }
    fn(0);
    for (int i : inline_parts) fn(i);
    for (std::thread& t : threads) t.join();
}

// Threads for a picture of `pixels`: one more for each `per_thread` pixels,
// at most `threads`. Starting and joining a thread costs more than a small
// level's whole work (and on a busy machine far more), so small levels stay
// on the calling thread. The split never changes a result.
int threads_for(int64_t pixels, int64_t per_thread, int threads) {
    // With 131072 pixels per thread, 512x512 (262144 pixels) gives 2, and 256x256 gives 0, which
    // is raised to 1. A `threads` of 0 or less also means 1.
    return int(std::clamp<int64_t>(pixels / per_thread, 1, std::max(threads, 1)));
}
constexpr int64_t kEncodePixelsPerThread = int64_t(1) << 17;  // BC encoding: ~5 ms of work
constexpr int64_t kRulePixelsPerThread = int64_t(1) << 19;    // the alpha rule's sampling

// Warnings printed at most 20 times each, the 20th saying so.
constexpr uint64_t kWarningLines = 20;
// `n` is the count after the increment, starting at 1. Callers print while it is at most 20, so
// the note appears once.
const char* last_line_note(uint64_t n) { return n == kWarningLines ? " (no more of these lines)" : ""; }

// These counters are for the whole process, over all replacers, and an open does not reset them,
// unlike stats_.
std::atomic<uint64_t> g_mips_rebuilt{0};
std::atomic<uint64_t> g_bc7_unused{0};
std::atomic<uint64_t> g_encoded{0};
std::atomic<uint64_t> g_encoded_bytes{0};

// At most 4 picture decodes at once, process-wide, and at most the budget
// of decoded bytes in flight among them (the prefetch runs up to 16 loads):
// a decode waits while the others hold too much, unless it is alone.
struct DecodeSlots {
    // Guards the fields below. `bytes` is what the running decodes have claimed, and `peak` the
    // highest claim since the budget was last set.
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    uint64_t bytes = 0;
    uint64_t peak = 0;
    uint64_t budget = kHdDecodeBudget;
};
DecodeSlots& decode_slots() {
    static DecodeSlots* s = new DecodeSlots;  // never destroyed: worker threads may outlive main's statics
    return *s;
}
class DecodeSlot {
public:
    // Claims the decoded size before the picture is made. A picture larger than the whole budget
    // gets in once nothing else runs, so it waits but is not locked out.
    explicit DecodeSlot(uint64_t bytes) : bytes_(bytes) {
        DecodeSlots& s = decode_slots();
        std::unique_lock<std::mutex> lock(s.mutex);
        s.cv.wait(lock, [&] { return s.running == 0 || (s.running < 4 && s.bytes + bytes <= s.budget); });
        ++s.running;
        s.bytes += bytes;
        s.peak = std::max(s.peak, s.bytes);
    }
    ~DecodeSlot() {
        DecodeSlots& s = decode_slots();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            --s.running;
            s.bytes -= bytes_;
        }
        // Wakes all waiters, because they ask for different sizes: a single one woken might still
        // not fit while another that fits sleeps on.
        s.cv.notify_all();
    }
    // A copy would give the same bytes back twice.
    DecodeSlot(const DecodeSlot&) = delete;
    DecodeSlot& operator=(const DecodeSlot&) = delete;

private:
    uint64_t bytes_;
};

// ---------------------------------------------------------------------------
// [SECTION] The decoded cache
// ---------------------------------------------------------------------------

struct DecodedCache {
    // `key` is compared and not followed: in ~Source the weak pointer can no longer be locked, and
    // the address is what finds the entry.
    struct Entry {
        HdTextures::Source* key;
        std::weak_ptr<HdTextures::Source> source;
        uint64_t bytes;
    };
    std::mutex mutex;
    std::list<Entry> entries;  // oldest first
    uint64_t total = 0;
    uint64_t evictions = 0;
    uint64_t budget = 0;
};

DecodedCache& decoded_cache() {
    // The environment variable is read once, at the first use. Text that does not start with a
    // number, or a number below 1, leaves 512 MB, which is 536870912 bytes.
    static DecodedCache* c = [] {
        auto* cache = new DecodedCache;  // never destroyed, like the slots
        uint64_t mb = 512;
        if (const char* v = std::getenv("Q9_HD_DECODED_MB")) {
            char* end = nullptr;
            const long long n = std::strtoll(v, &end, 10);
            if (end != v && n >= 1) mb = uint64_t(n);
        }
        cache->budget = mb << 20;
        return cache;
    }();
    return *c;
}

// The caller holds the list's mutex. A Source has at most one entry, because register_decoded
// removes the old one first, so the search stops at the first match.
void erase_entry(DecodedCache& c, HdTextures::Source* key) {
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
        if (it->key == key) {
            c.total -= it->bytes;
            c.entries.erase(it);
            return;
        }
    }
}

// Registers a Source's new picture as the newest; drops the oldest pictures
// while over budget, keeping at least the newest.
void register_decoded(const std::shared_ptr<HdTextures::Source>& src, uint64_t bytes) {
    DecodedCache& c = decoded_cache();
    // Declared outside the locked block on purpose. One of these may turn out to be the last
    // reference, and ~Source takes the list's mutex, which would deadlock if it ran inside.
    std::vector<std::shared_ptr<HdTextures::Source>> dropped;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // A picture decoded again moves to the newest place and its bytes are not counted twice.
        erase_entry(c, src.get());
        c.entries.push_back({src.get(), src, bytes});
        c.total += bytes;
        // With a budget of 512 MB and entries of 300, 200 and 100 MB, oldest first, the 300 goes
        // and 300 MB remain. A single picture over the budget stays.
        while (c.total > c.budget && c.entries.size() >= 2) {
            DecodedCache::Entry e = c.entries.front();
            c.entries.pop_front();
            c.total -= e.bytes;
            ++c.evictions;
            if (auto alive = e.source.lock()) dropped.push_back(std::move(alive));
        }
    }
    // Pictures are dropped with the list's mutex released.
    for (auto& s : dropped) {
        std::lock_guard<std::mutex> lock(s->mutex);
        // Only the Source's own reference goes; whoever still holds the picture keeps it, and
        // source_picture can make it again.
        s->decoded.reset();
    }
}

// Widened before multiplying, so that large sides do not overflow 32 bits.
uint64_t picture_bytes(const Image& img) { return uint64_t(img.width) * uint64_t(img.height) * 4; }

}  // namespace

// The entry has to go with the object: a later Source may get the same address and would be taken
// for this one.
HdTextures::Source::~Source() {
    DecodedCache& c = decoded_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    erase_entry(c, this);
}

// Takes the two mutexes one after the other, not nested, as register_decoded does. The file's
// bytes stay, so the picture can be decoded again.
void hd_drop_picture(const std::shared_ptr<HdTextures::Source>& src) {
    if (!src) return;
    {
        DecodedCache& c = decoded_cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        erase_entry(c, src.get());
    }
    std::lock_guard<std::mutex> lock(src->mutex);
    src->decoded.reset();
}

HdDecodeFlight hd_decode_flight() {
    DecodeSlots& s = decode_slots();
    std::lock_guard<std::mutex> lock(s.mutex);
    return {s.bytes, s.peak, s.budget};
}

// The peak starts again from what is in flight now. Waiting decodes are woken because a larger
// budget may let them in.
void hd_set_decode_budget(uint64_t bytes) {
    DecodeSlots& s = decode_slots();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.budget = bytes;
        s.peak = s.bytes;
    }
    s.cv.notify_all();
}

HdDecodedStats hd_decoded_stats() {
    DecodedCache& c = decoded_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return {c.total, c.budget, c.evictions};
}

uint64_t hd_encoded_at_load() { return g_encoded.load(); }
uint64_t hd_encoded_bytes() { return g_encoded_bytes.load(); }
uint64_t HdTextures::mips_rebuilt() { return g_mips_rebuilt.load(); }
uint64_t HdTextures::bc7_mips_unused() { return g_bc7_unused.load(); }

// ---------------------------------------------------------------------------
// [SECTION] Loading replacement files
// ---------------------------------------------------------------------------

namespace {

// The decoded picture of a Source, made when it has none; running out of
// memory throws, so that each caller says so in its own way.
std::shared_ptr<const Image> source_picture(const std::shared_ptr<HdTextures::Source>& src) {
    if (!src) return nullptr;
    std::shared_ptr<const Image> made;
    {
        // Held through the decode, so two threads that want the same picture decode it once and
        // the second finds it ready.
        std::lock_guard<std::mutex> lock(src->mutex);
        if (src->decoded) return src->decoded;
        Image pic;
        bool ok = false;
        // The bytes have one of three forms: a PNG file, bare blocks made by load_source_, or a
        // whole DDS file.
        if (src->from_png) {
            ok = decode_replacement(src->bytes.data(), src->bytes.size(), pic);
        } else if (src->encoded) {
            const DdsInfo& i = src->info;
            // The blocks have no DDS header in front, so they are decoded from byte 0 once their
            // length is known to be enough.
            if (src->bytes.size() >= dds_level_bytes(i.format, i.width, i.height)) {
                pic.width = i.width;
                pic.height = i.height;
                pic.rgba.resize(picture_bytes(pic));
                bc_decode(int(i.format), src->bytes.data(), i.width, i.height, pic.rgba.data());
                // load_source_ encodes the blocks before it expands the alpha, so the expansion is
                // due after decoding them.
                hd_expand_alpha(pic.rgba.data(), size_t(i.width) * size_t(i.height));
                ok = true;
            }
        } else {
            ok = decode_dds(src->bytes.data(), src->bytes.size(), pic);
        }
        if (!ok) return nullptr;
        pic.rgba.share();  // handed to rasters without a copy
        made = std::make_shared<const Image>(std::move(pic));
        src->decoded = made;
    }
    // Called with src->mutex released, since it takes the mutexes of the Sources it drops. Two
    // threads that each held their own could otherwise wait for each other.
    register_decoded(src, picture_bytes(*made));
    return made;
}

}  // namespace

namespace {

// BC1, BC2 and BC3 files keep their stored blocks, and plain RGBA files are decoded at once. PNG
// and BC7 are decoded and, with compression and encoding on, turned into BC1 or BC3 blocks. Null
// means the file cannot be used.
std::shared_ptr<HdTextures::Source> load_source_(const std::string& path, bool want_picture) {
    auto src = std::make_shared<HdTextures::Source>();
    if (!read_file(path, src->bytes, kHdMaxFileBytes)) return nullptr;
    const std::vector<uint8_t>& b = src->bytes;
    // Whatever does not begin like a PNG is read as a DDS file, and parse_dds gives the reason
    // when it is not one.
    const bool png = b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
    if (!png) {
        std::string why;
        if (!parse_dds(b.data(), b.size(), src->info, &why) ||
            !hd_usable_size(src->info.width, src->info.height, &why)) {
            std::fprintf(stderr, "hd pack: %s: %s\n", path.c_str(), why.c_str());
            return nullptr;
        }
        if (src->info.format != kDdsBc7) {
            // The two uncompressed formats cannot feed a BC chain, so their picture will be needed
            // and is made now. BC files are decoded here only on request.
            if (want_picture || src->info.format == kDdsRgba8 || src->info.format == kDdsBgra8) {
                if (!source_picture(src)) return nullptr;
            }
            return src;
        }
        if (src->info.levels >= 2) {
            // The atomic increment gives each warning its own number, even with several loads at
            // once.
            const uint64_t n = ++g_bc7_unused;
            if (n <= kWarningLines)
                std::fprintf(stderr,
                             "hd pack: %s: %d stored mip levels in a BC7 file are not used: levels 1 and below "
                             "built from level 0 instead%s\n",
                             path.c_str(), src->info.levels - 1, last_line_note(n));
            // From here on the file counts as having a single level.
            src->info.levels = 1;
        }
    }
    // PNG and BC7 pictures: decoded now, a few at a time and within the
    // budget of bytes in flight, held until the picture or its blocks are
    // handed on. A picture the game cannot use is refused before that.
    int width = src->info.width, height = src->info.height;
    if (png && !png_size(b.data(), b.size(), width, height)) width = height = 0;  // decode_png says why
    std::string why;
    if (!hd_usable_size(width, height, &why)) {
        std::fprintf(stderr, "hd pack: %s: %s\n", path.c_str(), why.c_str());
        return nullptr;
    }
    // Lives to the end of the function, so the claim covers encoding too and is given back on
    // every return or exception. A 2048x2048 picture claims 16777216 bytes.
    const DecodeSlot slot(uint64_t(std::max(width, 1)) * uint64_t(std::max(height, 1)) * 4);
    Image pic;
    if (png) {
        bool has_alpha = false;
        if (!decode_png(b.data(), b.size(), pic.width, pic.height, pic.rgba, &why, &has_alpha, kHdMaxSide)) {
            std::fprintf(stderr, "hd pack: %s: %s\n", path.c_str(), why.c_str());
            return nullptr;
        }
        // Only a PNG sets this. The alpha rule then takes the alpha from the PS2 picture, because
        // the file has none to offer.
        src->opaque = !has_alpha;
    } else {
        pic.width = src->info.width;
        pic.height = src->info.height;
        pic.rgba.resize(picture_bytes(pic));
        bc_decode(kImageBc7, b.data() + src->info.offset, pic.width, pic.height, pic.rgba.data());
    }
    const size_t pixels = size_t(pic.width) * size_t(pic.height);
    if (hd_compressed() && hd_encode()) {
        bool all_opaque = true;
        // Ends at the first pixel that is not fully opaque. One such pixel makes the whole picture
        // BC3, which takes 16 bytes a block against 8 for BC1.
        for (size_t i = 0; i < pixels && all_opaque; ++i) all_opaque = pic.rgba[i * 4 + 3] == 255;
        const int format = all_opaque ? kImageBc1 : kImageBc3;
        std::vector<uint8_t> blocks;
        bc_encode(format, pic.rgba.data(), pic.width, pic.height, blocks,
                  threads_for(int64_t(pic.width) * pic.height, kEncodePixelsPerThread, hd_worker_count()));
        // The file's own bytes are given up here. `b` refers to the same vector, so from now on it
        // names the blocks: one level, starting at offset 0.
        src->bytes = std::move(blocks);
        src->info = {uint32_t(format), pic.width, pic.height, 1, 0};
        src->encoded = true;
        // source_picture asks this first; left true, it would hand the blocks to the PNG decoder.
        src->from_png = false;
        ++g_encoded;
        g_encoded_bytes += src->bytes.size();
        // The decoded pixels are thrown away; the blocks are enough for a chain, and
        // source_picture can decode them later.
        if (!want_picture) return src;
    } else if (png) {
        // The PNG's bytes stay in the Source, so a picture dropped for the budget can be made
        // again.
        src->from_png = true;
        src->info = {kDdsRgba8, pic.width, pic.height, 1, 0};
    }
    // Comes after the encoding: the blocks hold the file's alpha as it was, and carry_block
    // expands it when a chain is built. Expanding first would apply it twice.
    hd_expand_alpha(pic.rgba.data(), pixels);
    pic.rgba.share();  // handed to rasters without a copy
    const uint64_t bytes = picture_bytes(pic);
    {
        std::lock_guard<std::mutex> lock(src->mutex);
        src->decoded = std::make_shared<const Image>(std::move(pic));
    }
    register_decoded(src, bytes);
    return src;
}

}  // namespace

// A size too large for a vector throws length_error, not bad_alloc, so both are caught. The caller
// gets null, the same as for a broken file.
std::shared_ptr<HdTextures::Source> load_source(const std::string& path, bool want_picture) {
    try {
        return load_source_(path, want_picture);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
    std::fprintf(stderr, "hd pack: %s: out of memory reading it: skipped\n", path.c_str());
    return nullptr;
}

// The quiet form: no message is printed, and replace_or_prepare treats null as a failed
// replacement.
std::shared_ptr<const Image> hd_source_picture(const std::shared_ptr<HdTextures::Source>& src) {
    try {
        return source_picture(src);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
    return nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] BC chains
// ---------------------------------------------------------------------------

bool HdTextures::crop(const Job& job, int32_t w, int32_t h, int32_t min_w, int32_t min_h, int32_t& out_w,
                      int32_t& out_h) {
    // The raster covers width / 2^tw of its texture, and the same share of the replacement is
    // used, rounded to the nearest pixel. A raster 48 wide with tw 6 and a replacement 256 wide
    // gives (48 * 256 + 32) >> 6 = 192. The cap of 62 keeps the shifts within 64 bits.
    const uint32_t tw = std::min<uint32_t>(job.tw, 62), th = std::min<uint32_t>(job.th, 62);
    const uint64_t hx = tw == 0 ? 0 : (uint64_t(1) << tw) / 2, hy = th == 0 ? 0 : (uint64_t(1) << th) / 2;
    const int64_t cw = int64_t((uint64_t(std::max(job.width, 0)) * uint64_t(std::max(w, 0)) + hx) >> tw);
    const int64_t ch = int64_t((uint64_t(std::max(job.height, 0)) * uint64_t(std::max(h, 0)) + hy) >> th);
    // At least one pixel and no more than the picture has, even when the raster is wider than its
    // texture.
    out_w = int32_t(std::clamp<int64_t>(cw, 1, std::max(w, 1)));
    out_h = int32_t(std::clamp<int64_t>(ch, 1, std::max(h, 1)));
    // Both sizes are set in either case; false says that the result is smaller than asked for.
    return out_w >= min_w && out_h >= min_h;
}

namespace {

// A BC1 block in three-colour mode that uses index 3 (transparent).
bool bc1_punch_through(const uint8_t* block) {
    // BC1 uses three colours and a transparent index when the first end colour is not above the
    // second. Otherwise index 3 is an ordinary colour.
    if (le16(block) > le16(block + 2)) return false;
    // Two bits per texel, four texels to a byte: texel 5 is in byte 5, shifted down by 2.
    for (int i = 0; i < 16; ++i)
        if (((block[4 + i / 4] >> (2 * (i % 4))) & 3) == 3) return true;
    return false;
}

constexpr uint8_t kOpaqueBc3Alpha[8] = {255, 255, 0, 0, 0, 0, 0, 0};

// One source block into one output block (the alpha expansion done on the
// compressed data).
void carry_block(int in, int out, bool alpha, const uint8_t* s, uint8_t* d) {
    // Copies the compressed data wherever its meaning stays the same and decodes only where it
    // would not, because each new encoding can lose quality. `d` gets 8 bytes for BC1 output and
    // 16 otherwise.
    uint8_t texels[16][4];
    if (in == kImageBc1 && out == kImageBc1) {
        // The raster ignores alpha, so transparent texels have to become solid; the block is
        // encoded again with every texel opaque.
        if (!alpha && bc1_punch_through(s)) {
            bc_decode_block(kImageBc1, s, texels);
            for (auto& t : texels) t[3] = 255;
            bc_encode_color(texels, d, false);
        } else {
            std::memcpy(d, s, 8);
        }
    } else if (in == kImageBc1) {  // to BC3
        // The colour half of a BC3 block is read in four-colour mode. A BC1 block already in that
        // mode can be copied behind an opaque alpha block.
        if (le16(s) > le16(s + 2)) {
            std::memcpy(d, kOpaqueBc3Alpha, 8);
            std::memcpy(d + 8, s, 8);
        } else {
            // A three-colour block would show other colours inside BC3, so its texels are decoded
            // and both halves are encoded anew.
            bc_decode_block(kImageBc1, s, texels);
            uint8_t a[16];
            for (int i = 0; i < 16; ++i) a[i] = texels[i][3];
            bc_encode_alpha(a, d);
            bc_encode_color(texels, d + 8, false);
        }
    } else if (!alpha) {
        // The colour half stays and the alpha half is overwritten, so the file's own alpha has no
        // effect.
        std::memcpy(d + 8, s + 8, 8);
        if (in == kImageBc2)
            std::memset(d, 0xFF, 8);
        else
            std::memcpy(d, kOpaqueBc3Alpha, 8);
    } else if (in == kImageBc2) {
        std::memcpy(d + 8, s + 8, 8);
        for (int i = 0; i < 8; ++i) {
            // Two 4-bit alphas per byte, each doubled and held at 15: 5 becomes 10, and 8 or more
            // becomes 15.
            uint8_t lo = s[i] & 15, hi = s[i] >> 4;
            lo = lo >= 8 ? 15 : uint8_t(2 * lo);
            hi = hi >= 8 ? 15 : uint8_t(2 * hi);
            d[i] = uint8_t(lo | hi << 4);
        }
    } else if (s[0] <= 128 && s[1] <= 128) {  // BC3: the endpoints double
        // Doubling the endpoints doubles what is interpolated between them, so the indices can
        // stay. 100 becomes 200, 127 becomes 254 and 128 becomes 255. The order of the two is
        // kept, and that order selects how BC3 reads the indices.
        std::memcpy(d, s, 16);
        d[0] = uint8_t(std::min(2 * s[0], 255));
        d[1] = uint8_t(std::min(2 * s[1], 255));
    } else {
        // An endpoint above 128 would be cut off at 255 and bend the values in between, so the
        // texels are expanded one by one and encoded again. The colours are still copied.
        bc_decode_block(kImageBc3, s, texels);
        uint8_t a[16];
        for (int i = 0; i < 16; ++i) a[i] = hd_expand_alpha(texels[i][3]);
        bc_encode_alpha(a, d);
        std::memcpy(d + 8, s + 8, 8);
    }
}

// The level has blocks and no RGBA bytes. They sit behind a shared pointer to const data, so the
// rasters that are given the level share them and none can change them.
Image block_level(int format, int32_t w, int32_t h, BlockBytes&& blocks) {
    Image img;
    img.width = w;
    img.height = h;
    img.format = format;
    img.blocks = std::make_shared<const BlockBytes>(std::move(blocks));
    return img;
}

}  // namespace

// Builds a full chain down to 1x1 from the stored blocks of the used part of the picture. Null
// when the format is not BC1, BC2 or BC3, when the part does not end on a block border, or when
// the bytes are too short. `name` serves the warning alone.
HdTextures::Chain HdTextures::bc_chain(const Source& src, const Job& job, int threads, const char* name) {
    const int in = int(src.info.format);
    if (in != kImageBc1 && in != kImageBc2 && in != kImageBc3) return nullptr;
    const int32_t W = src.info.width, H = src.info.height;
    int32_t cw = 0, ch = 0;
    crop(job, W, H, 0, 0, cw, ch);
    // Whole blocks are copied, so a part 190 pixels wide, which would cut through a block, is
    // refused, while 192 is fine.
    if (cw % 4 != 0 || ch % 4 != 0) return nullptr;
    const size_t in_block = in == kImageBc1 ? 8 : 16;
    const uint8_t* base = src.bytes.data() + src.info.offset;
    if (src.info.offset + dds_level_bytes(uint32_t(in), W, H) > src.bytes.size()) return nullptr;

    int out = in;
    if (in == kImageBc1 && job.alpha) {
        // Rows are stepped by the width of the whole picture while only the blocks of the part are
        // looked at: 256 wide cut to 192 steps 64 blocks and tests 48. Transparent blocks outside
        // the part do not matter.
        const int32_t row_blocks = (W + 3) / 4;
        for (int32_t by = 0; by < ch / 4 && out == in; ++by)
            for (int32_t bx = 0; bx < cw / 4; ++bx)
                if (bc1_punch_through(base + (size_t(by) * row_blocks + bx) * 8)) {
                    // All levels share one output format, so a single such block in level 0 turns
                    // the whole chain into BC3.
                    out = kImageBc3;
                    break;
                }
    }
    const size_t out_block = out == kImageBc1 ? 8 : 16;

    const bool whole = cw == W && ch == H;
    // Stored mips show the whole picture, so for a cut part only level 0 is taken and the rest is
    // built below.
    const int stored = whole ? std::max(src.info.levels, 1) : 1;
    auto chain = std::make_shared<std::vector<Image>>();
    uint64_t at = src.info.offset;
    for (int k = 0; k < stored; ++k) {
        const int32_t fw = std::max(W >> k, 1), fh = std::max(H >> k, 1);
        const int32_t lw = k == 0 ? cw : fw, lh = k == 0 ? ch : fh;
        const uint64_t level_bytes = dds_level_bytes(uint32_t(in), fw, fh);
        // A file cut short keeps the levels that are complete; the missing ones are encoded later.
        if (at + level_bytes > src.bytes.size()) break;
        // Sizes in blocks, rounded up: a level 2 pixels wide still takes one block. The source row
        // can be longer than the output row, at level 0 of a cut part.
        const int32_t src_row = (fw + 3) / 4, bw = (lw + 3) / 4, bh = (lh + 3) / 4;
        BlockBytes blocks(size_t(bw) * bh * out_block, 0);
        for (int32_t by = 0; by < bh; ++by)
            for (int32_t bx = 0; bx < bw; ++bx)
                carry_block(in, out, job.alpha, src.bytes.data() + at + (size_t(by) * src_row + bx) * in_block,
                            blocks.data() + (size_t(by) * bw + bx) * out_block);
        chain->push_back(block_level(out, lw, lh, std::move(blocks)));
        at += level_bytes;
    }
    if (chain->empty()) return nullptr;

    if (chain->size() >= 2) {
        // Level 0 is kept whatever the check says. The first level that does not follow from the
        // one above it is dropped together with all below it.
        const size_t n = std::max<size_t>(bc_consistent_levels(*chain, job.alpha), 1);
        if (n < chain->size()) {
            const uint64_t count = ++g_mips_rebuilt;
            if (count <= kWarningLines)
                std::fprintf(stderr,
                             "hd pack: %s: stored mip level %zu of %zu (%dx%d) is not the level above made smaller "
                             "(black or empty mips?): levels %zu and below built from level %zu instead%s\n",
                             name ? name : "a DDS file", n, chain->size(), (*chain)[n].width, (*chain)[n].height, n,
                             n - 1, last_line_note(count));
            chain->resize(n);
        }
    }
    // The levels below the last one kept, encoded from it.
    const Image& last = chain->back();
    // Decoded once, then made smaller as RGBA, so encoding losses do not add up from level to
    // level. A 64x32 picture ends up with 7 levels, from 64x32 to 1x1.
    if (last.width > 1 || last.height > 1) {
        Image level;
        level.width = last.width;
        level.height = last.height;
        level.rgba.resize(size_t(last.width) * size_t(last.height) * 4);
        bc_decode(out, last.blocks->data(), last.width, last.height, level.rgba.data());
        while (level.width > 1 || level.height > 1) {
            Image next;
            mip_down(level, next);
            BlockBytes blocks;
            bc_encode(out, next.rgba.data(), next.width, next.height, blocks,
                      threads_for(int64_t(next.width) * next.height, kEncodePixelsPerThread, threads));
            chain->push_back(block_level(out, next.width, next.height, std::move(blocks)));
            level = std::move(next);
        }
    }
    return chain;
}

// Makes a BC3 chain whose alpha comes from `picture`, which has been through the alpha rule, and
// whose colours come from the plain chain where they can be copied. Null when the sizes or byte
// counts of the two do not match.
HdTextures::Chain HdTextures::bc_rule_chain(const std::vector<Image>& chain, const Image& picture, int threads) {
    if (chain.empty() || chain[0].width != picture.width || chain[0].height != picture.height) return nullptr;
    if (picture.rgba.size() != size_t(picture.width) * size_t(picture.height) * 4) return nullptr;
    auto out = std::make_shared<std::vector<Image>>();
    Image pic = picture;
    for (size_t i = 0; i < chain.size(); ++i) {
        // The picture is made smaller in step with the chain, so each level's alpha derives from
        // the changed level 0 and not from the old mips.
        if (i > 0) {
            Image next;
            mip_down(pic, next);
            pic = std::move(next);
        }
        const Image& lvl = chain[i];
        if (!lvl.blocks || lvl.width != pic.width || lvl.height != pic.height) return nullptr;
        const int in = lvl.format;
        const size_t in_block = in == kImageBc1 ? 8 : 16;
        const int32_t bw = (pic.width + 3) / 4, bh = (pic.height + 3) / 4;
        if (lvl.blocks->size() < size_t(bw) * bh * in_block) return nullptr;
        BlockBytes blocks(size_t(bw) * bh * 16, 0);
        // Each part gets at least 8 rows of blocks: a level 61 high has 16 block rows and may be
        // split in 2, and anything lower stays on the caller.
        const int parts = pic.height < 61
                              ? 1
                              : std::min(threads_for(int64_t(pic.width) * pic.height, kEncodePixelsPerThread, threads),
                                         (pic.height + 3) / 32);
        run_parts(parts, [&](int part) {
            // The end of one part is the start of the next, so no row is missed or written twice.
            // 17 rows in 2 parts give 0 to 8 and 8 to 17.
            const int32_t r0 = int32_t(int64_t(part) * bh / parts), r1 = int32_t(int64_t(part + 1) * bh / parts);
            uint8_t texels[16][4];
            uint8_t alpha[16];
            for (int32_t by = r0; by < r1; ++by) {
                for (int32_t bx = 0; bx < bw; ++bx) {
                    for (int i = 0; i < 16; ++i) {
                        // Blocks that reach over the edge repeat the last column and row: a level
                        // 2 pixels wide reads columns 0, 1, 1, 1.
                        const int32_t x = std::min(bx * 4 + i % 4, pic.width - 1);
                        const int32_t y = std::min(by * 4 + i / 4, pic.height - 1);
                        std::memcpy(texels[i], pic.rgba.data() + (size_t(y) * pic.width + x) * 4, 4);
                        alpha[i] = texels[i][3];
                    }
                    uint8_t* d = blocks.data() + (size_t(by) * bw + bx) * 16;
                    const uint8_t* s = lvl.blocks->data() + (size_t(by) * bw + bx) * in_block;
                    bc_encode_alpha(alpha, d);
                    bool copy = in != kImageBc1;
                    if (!copy) {
                        // A BC1 colour block is copied only if BC3, which reads it with four
                        // colours, shows the same. That holds when c0 is above c1, and when both
                        // are equal with just indices 0 and 1 in use. Otherwise the colours are
                        // encoded from the picture's texels.
                        const uint16_t c0 = le16(s), c1 = le16(s + 2);
                        bool high_index = false;
                        for (int k = 0; k < 16; ++k)
                            if (((s[4 + k / 4] >> (2 * (k % 4))) & 3) >= 2) high_index = true;
                        copy = c0 > c1 || (c0 == c1 && !high_index);
                    }
                    if (copy)
                        std::memcpy(d + 8, in == kImageBc1 ? s : s + 8, 8);
                    else
                        bc_encode_color(texels, d + 8, false);
                }
            }
        });
        out->push_back(block_level(kImageBc3, pic.width, pic.height, std::move(blocks)));
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] The alpha rule
// ---------------------------------------------------------------------------

namespace {

// Whether any of the first `pixels` pixels of RGBA bytes has an alpha below
// `limit`.
bool any_alpha_below(const uint8_t* rgba, size_t pixels, int limit) {
    // The inner loop has no exit, so the search can stop only between runs, at most 1024 pixels
    // after the first hit. A limit of 1 asks for fully transparent pixels.
    constexpr size_t kRun = 1024;
    for (size_t at = 0; at < pixels; at += kRun) {
        const uint8_t* a = rgba + at * 4 + 3;
        const size_t n = std::min(kRun, pixels - at);
        size_t below = 0;  // counted without a branch, so that the loop vectorises
        for (size_t i = 0; i < n; ++i) below += a[i * 4] < limit;
        if (below != 0) return true;
    }
    return false;
}

// The largest alpha the rule lets through for the PS2 level's largest GS
// alpha.
int rule_max(uint8_t max_gs_alpha) { return max_gs_alpha >= 128 ? 255 : 2 * max_gs_alpha; }

// An original that holds only blocks has no RGBA bytes and fails this test.
bool original_usable(const Image& original) {
    return original.width >= 1 && original.height >= 1 &&
           original.rgba.size() >= size_t(original.width) * size_t(original.height) * 4;
}

// Whether hd_alpha_rule, given a level of at least 1 x 1, would leave every
// one of its pixels as it is, known without looking at the level: the
// original has no transparent pixel, the maximum is 255 and the picture
// keeps its own alpha.
bool alpha_rule_keeps(const Image& original, uint8_t max_gs_alpha, bool opaque) {
    // hd_alpha_rule refuses such an original and leaves the level alone, so the answer is that it
    // keeps it.
    if (!original_usable(original)) return true;
    // Has to match the early return in hd_alpha_rule. If this said yes where the rule would change
    // a pixel, the picture would be handed out without the change.
    return !opaque && rule_max(max_gs_alpha) == 255 &&
           !any_alpha_below(original.rgba.data(), size_t(original.width) * size_t(original.height), 1);
}

}  // namespace

// Changes alpha bytes and no colours, and returns whether any alpha became different. The caller
// needs that to decide between the plain chain and a new one.
bool hd_alpha_rule(Image& level, const Image& original, uint8_t max_gs_alpha, bool opaque, int threads) {
    const int32_t cw = level.width, ch = level.height, ow = original.width, oh = original.height;
    if (cw < 1 || ch < 1 || !original_usable(original)) return false;
    // The PS2 alpha runs to 128 for full, so a largest alpha of 100 allows 200, and 128 or more
    // allows 255.
    const int m = rule_max(max_gs_alpha);
    const uint8_t* src = original.rgba.data();
    // A pixel only turns transparent where the nearest original pixel is.
    // When the original has none, a picture with alpha of its own is only
    // held to the maximum, and with the maximum at 255 nothing changes.
    const bool any_zero = any_alpha_below(src, size_t(ow) * size_t(oh), 1);
    if (!opaque && !any_zero && m == 255) return false;
    // Each part covers at least 64 rows. A 512x512 level has 262144 pixels, below the 524288 for
    // one thread, and stays on the caller; 1024x1024 may use 2.
    const int parts = ch < 64 ? 1 : std::min(threads_for(int64_t(cw) * ch, kRulePixelsPerThread, threads), ch / 64);
    // One char per part and not vector<bool>, whose packed bits could not be written by several
    // threads at once.
    std::vector<char> changed(size_t(parts), 0);
    // No pixel can turn transparent and the picture keeps its own alpha, so holding it to the
    // maximum is all that is left and the original is not sampled.
    if (!opaque && !any_zero) {
        run_parts(parts, [&](int part) {
            const int32_t y0r = int32_t(int64_t(part) * ch / parts), y1r = int32_t(int64_t(part + 1) * ch / parts);
            bool any = false;
            // Points at the alpha of the part's first pixel and moves on by whole pixels; the end
            // is offset by the same 3 bytes.
            uint8_t* a = level.rgba.data() + size_t(y0r) * size_t(cw) * 4 + 3;
            uint8_t* const end = level.rgba.data() + size_t(y1r) * size_t(cw) * 4 + 3;
            for (; a < end; a += 4) {
                if (*a > m) {
                    *a = uint8_t(m);
                    any = true;
                }
            }
            changed[size_t(part)] = any;
        });
        return std::find(changed.begin(), changed.end(), 1) != changed.end();
    }
    // The original is sampled with wrap-around at the same places for every
    // row: each column's two source columns and weight are worked out once.
    auto wrap = [](int32_t i, int32_t n) {
        // The remainder keeps the sign in C++: -1 % 8 is -1, and adding 8 gives column 7.
        i %= n;
        return i < 0 ? i + n : i;
    };
    struct Column {
        int32_t x0, x1;  // wrapped source columns of x0 and x0 + 1
        int32_t near;    // the nearer of the two
        float fx;
    };
    std::vector<Column> columns(static_cast<size_t>(cw));
    for (int32_t x = 0; x < cw; ++x) {
        // Maps pixel centres onto pixel centres. With an original 4 wide and a level 16 wide, x =
        // 0 gives -0.375: the floor is -1, which wraps to column 3, fx is 0.625, and the nearer
        // column is 0.
        const float sx = (float(x) + 0.5f) * float(ow) / float(cw) - 0.5f;
        const float fx0 = std::floor(sx);
        const int32_t x0 = int32_t(fx0);
        const float fx = sx - fx0;
        const int32_t w0 = wrap(x0, ow), w1 = wrap(x0 + 1, ow);
        columns[size_t(x)] = {w0, w1, fx >= 0.5f ? w1 : w0, fx};
    }
    run_parts(parts, [&](int part) {
        const int32_t y0r = int32_t(int64_t(part) * ch / parts), y1r = int32_t(int64_t(part + 1) * ch / parts);
        bool any = false;
        for (int32_t y = y0r; y < y1r; ++y) {
            const float sy = (float(y) + 0.5f) * float(oh) / float(ch) - 0.5f;
            const float fy0 = std::floor(sy);
            const int32_t y0 = int32_t(fy0);
            const float fy = sy - fy0;
            // The same for rows. Both pointers start at the first alpha byte, so column c is found
            // at c * 4.
            const uint8_t* row0 = src + size_t(wrap(y0, oh)) * size_t(ow) * 4 + 3;
            const uint8_t* row1 = src + size_t(wrap(y0 + 1, oh)) * size_t(ow) * 4 + 3;
            const uint8_t* near_row = fy >= 0.5f ? row1 : row0;
            uint8_t* out = level.rgba.data() + size_t(y) * size_t(cw) * 4 + 3;
            for (int32_t x = 0; x < cw; ++x) {
                uint8_t& a = out[size_t(x) * 4];
                // A pixel the replacement already shows as transparent stays so, even where the
                // PS2 picture is solid.
                if (a == 0) continue;
                const Column& c = columns[size_t(x)];
                // The sample is needed where the nearest pixel is transparent
                // (the pixel may turn transparent) and for a picture without
                // alpha of its own (it takes the sample as its alpha).
                const bool near_clear = near_row[size_t(c.near) * 4] == 0;
                int na;
                // `o` is the bilinear blend of the four alphas around the point. A pixel is
                // cleared when the nearest one is 0 and the blend is below 64. With a nearest of 0
                // and a blend of 70 it stays visible: an opaque picture takes 70, another keeps
                // its own alpha, both held to `m`.
                if (near_clear || opaque) {
                    const float fx = c.fx;
                    const float a00 = float(row0[size_t(c.x0) * 4]), a01 = float(row0[size_t(c.x1) * 4]);
                    const float a10 = float(row1[size_t(c.x0) * 4]), a11 = float(row1[size_t(c.x1) * 4]);
                    const float o = (1 - fy) * ((1 - fx) * a00 + fx * a01) + fy * ((1 - fx) * a10 + fx * a11);
                    if (o < 64.0f && near_clear)
                        na = 0;
                    else if (opaque)
                        na = std::min(int(std::floor(o + 0.5f)), m);
                    else
                        na = std::min(int(a), m);
                } else {
                    na = std::min(int(a), m);
                }
                // Written only on a real difference, so `changed` does not report a level that
                // came out the same.
                if (na != a) {
                    a = uint8_t(na);
                    any = true;
                }
            }
        }
        changed[size_t(part)] = any;
    });
    return std::find(changed.begin(), changed.end(), 1) != changed.end();
}

// ---------------------------------------------------------------------------
// [SECTION] The replacer
// ---------------------------------------------------------------------------

bool HdTextures::open(const std::vector<std::string>& folders, std::string* error) {
    // Held for the whole open, so the hook sees either the old pack or the new one with its maps
    // emptied.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sources_.clear();
    // What counts is whether the variable exists, so even a value of 0 switches raw alpha on.
    raw_alpha_ = std::getenv("Q9_HD_RAW_ALPHA") != nullptr;
    chains_.clear();
    // A prefetch still running holds the old number, and by comparing it knows not to store its
    // results here.
    ++opened_;
    stats_ = {};
    switch_from_ = -1;
    // The disk cache's per-instance maps are kept across opens.
    return pack_.open(folders, error);
}

bool HdTextures::open(const std::string& folder, std::string* error) {
    return open(std::vector<std::string>{folder}, error);
}

bool hd_keeps_original(const std::vector<std::string>& folders, int64_t switch_from, const std::string& path) {
    if (switch_from < 0 || uint64_t(switch_from) >= folders.size()) return false;
    int64_t best = -1;
    size_t best_len = 0;
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& f = folders[i];
        if (f.empty() || f.size() >= path.size() || path.compare(0, f.size(), f) != 0) continue;
        // A matching prefix has to end at a separator, or the folder packs/hd would also claim
        // packs/hd2/x.png.
        const bool separated = f.back() == '/' || f.back() == '\\' || path[f.size()] == '/' || path[f.size()] == '\\';
        // The longest match wins, so a folder inside another one is told apart from it; of two
        // equal ones the later counts.
        if (separated && f.size() >= best_len) {
            best = int64_t(i);
            best_len = f.size();
        }
    }
    return best >= 0 && best >= switch_from;
}

bool HdTextures::keeps_original(const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return hd_keeps_original(pack_.folders, switch_from_, path);
}

// The switch point is the first open folder that is not a mod pack. With a, b and base open and a
// and b given, it is 2; with all of them given it stays -1. Call it after open, which sets the
// value back and fills the folders it is compared with.
void HdTextures::keep_originals_after(const std::vector<std::string>& mod_packs) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    switch_from_ = -1;
    for (size_t i = 0; i < pack_.folders.size(); ++i) {
        if (std::find(mod_packs.begin(), mod_packs.end(), pack_.folders[i]) == mod_packs.end()) {
            switch_from_ = int64_t(i);
            break;
        }
    }
}

int64_t HdTextures::switch_from() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return switch_from_;
}

bool HdTextures::switchable() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return switch_from_ >= 0 && uint64_t(switch_from_) < pack_.folders.size();
}

HdTextures::Stats HdTextures::stats() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return stats_;
}

bool HdTextures::raw_alpha() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return raw_alpha_;
}

size_t HdTextures::source_count() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return sources_.size();
}

// True also for a file that was tried and failed, since source() stores its null result.
bool HdTextures::has_source(const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return sources_.count(path) != 0;
}

// A copy that holds references of its own, so the Sources stay alive for the caller after a trim
// or an open.
std::vector<std::pair<std::string, std::shared_ptr<HdTextures::Source>>> HdTextures::loaded_sources() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return {sources_.begin(), sources_.end()};
}

size_t HdTextures::chain_count() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return chains_.size();
}

// Returned by value: the levels are held by a shared pointer and outlive their entry in the map.
HdTextures::StoredChain HdTextures::chain(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = chains_.find(key);
    return it == chains_.end() ? StoredChain{} : it->second;
}

// Rasters already replaced keep their blocks through their own references. Failed files are
// forgotten too and will be tried again. opened_ stays the same, so a prefetch under way may still
// store its results.
void HdTextures::trim() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sources_.clear();
    chains_.clear();
}

// The mutex is held for the whole call and is recursive, because the functions called from here
// lock it again.
bool HdTextures::apply(GsMemory& memory, DecodedRaster& raster, uint32_t palette_offset) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto t0 = std::chrono::steady_clock::now();
    bool result = false;
    try {
        result = apply_locked(memory, raster, palette_offset);
    } catch (const std::bad_alloc&) {
        // The raster keeps what it had; a replacement that does not fit in
        // memory is no replacement.
        ++stats_.failed;
        result = false;
    }
    stats_.hook_ms += ms_since(t0);
    return result;
}

bool HdTextures::apply_locked(GsMemory& memory, DecodedRaster& raster, uint32_t palette_offset) {
    if (raster.levels.empty() || pack_.index.empty()) return false;
    ++stats_.looked_up;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string* found = hd_lookup(pack_, memory, raster.header, palette_offset);
    stats_.lookup_ms += ms_since(t0);
    if (!found) return false;
    // Copied, because `found` points into the pack.
    const std::string path = *found;
    const bool compress = hd_compress();
    uint64_t key_a = 0, key_b = 0;
    // Made while the raster still has its PS2 levels, and kept for disk_store, which runs after
    // they have been replaced.
    const bool keyed = disk_key(path, raster, compress, key_a, key_b);
    if (keyed && disk_hit(path, key_a, key_b, raster)) return true;
    std::shared_ptr<Source> src = source(path);
    if (!src) {
        ++stats_.failed;
        return false;
    }
    // The counter is compared before and after to learn whether the alpha rule changed this
    // raster; replace_or_prepare does not return that.
    const uint64_t before = stats_.alpha_held;
    const bool replaced_now = replace_or_prepare(path, src, raster, compress);
    if (keyed && replaced_now) disk_store(key_a, key_b, raster, stats_.alpha_held != before);
    return replaced_now;
}

std::shared_ptr<HdTextures::Source> HdTextures::source(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = sources_.find(path);
    if (it != sources_.end()) return it->second;
    const auto t0 = std::chrono::steady_clock::now();
    // With compression on, chains are made from blocks, so the picture is not asked for until
    // something needs it.
    std::shared_ptr<Source> src = load_source(path, !hd_compressed());
    stats_.load_ms += ms_since(t0);
    if (src) ++stats_.decoded;
    // A null result is stored as well, so a broken file is read once and not again for each raster
    // that names it.
    sources_[path] = src;
    return src;
}

// The job carries everything that decides a plain chain besides the file: the raster's size, its
// texture's size as powers of two, and whether alpha is used.
HdTextures::Job hd_job(const DecodedRaster& raster) {
    const Tex0 t = tex0_fields(raster.header.tex0);
    return {int32_t(raster.header.width), int32_t(raster.header.height), t.tw, t.th, t.tcc};
}

// A 48x64 raster in a 64x64 texture with alpha adds |48x64/6x6/1 to the path, so rasters that use
// different parts of one file get separate chains.
std::string hd_chain_key(const std::string& path, const HdTextures::Job& job) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "|%dx%d/%dx%d/%d", job.width, job.height, int(job.tw), int(job.th), int(job.alpha));
    return path + buf;
}

// The rule's result depends on the PS2 picture, so its largest alpha, its size and a hash of its
// pixels join the key. Two rasters alike in size but not in pixels do not share a chain.
std::string hd_rule_key(const std::string& plain_key, const DecodedRaster& raster) {
    if (raster.levels.empty()) return plain_key + "|rule";
    const Image& level0 = raster.levels[0];
    char buf[96];
    std::snprintf(buf, sizeof buf, "|rule %d %dx%d %016llx", int(raster.max_alpha), level0.width, level0.height,
                  (unsigned long long)xxh3_64(level0.rgba.data(), level0.rgba.size()));
    return plain_key + buf;
}

// Works in two modes. With no `generation` it serves the hook: it replaces the raster's levels and
// updates the statistics. With one it serves the prefetch: it builds and stores chains, leaves the
// raster alone, and returns whether there is a chain.
bool HdTextures::replace_or_prepare(const std::string& path, const std::shared_ptr<Source>& src,
                                    DecodedRaster& raster, bool compress, const uint64_t* generation) {
    const bool main = generation == nullptr;
    const Job job = hd_job(raster);
    if (raster.levels.empty() || !src) return false;
    const Image& level0 = raster.levels[0];
    int32_t cw = 0, ch = 0;
    // A replacement whose used part is smaller than the PS2 level in either direction is refused.
    if (!crop(job, src->info.width, src->info.height, level0.width, level0.height, cw, ch)) {
        if (main) {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            ++stats_.failed;
        }
        return false;
    }
    bool raw = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        raw = raw_alpha_;
    }
    // A prefetch begun before the last open stores nothing.
    auto may_store = [&] { return !generation || *generation == opened_; };
    const uint32_t fmt = src->info.format;
    // Blocks can be used only when the format is one bc_chain reads and the part ends on block
    // borders; everything else goes out as RGBA.
    const bool compressed_route = compress && hd_compressed() && cw % 4 == 0 && ch % 4 == 0 &&
                                  (fmt == kDdsBc1 || fmt == kDdsBc2 || fmt == kDdsBc3);
    const std::string plain_key = hd_chain_key(path, job);
    const int workers = hd_worker_count();

    // The plain chain: stored, or built with the lock released.
    auto plain_chain = [&]() -> Chain {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            auto it = chains_.find(plain_key);
            if (it != chains_.end()) return it->second.levels;
        }
        const auto t0 = std::chrono::steady_clock::now();
        // Two threads may build the same chain at once. Both get the same result from the same
        // Source and job, so it does not matter whose is stored last.
        Chain c = bc_chain(*src, job, workers, path.c_str());
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (main) stats_.chain_ms += ms_since(t0);
        // A null chain is stored too and found by the next call, which then does not repeat the
        // attempt. may_store reads opened_, so it is asked under the mutex.
        if (may_store()) chains_[plain_key] = {c, false};
        return c;
    };

    Chain chain;
    bool alpha_changed = false;
    bool rule = false;
    std::string rule_key;
    if (compressed_route) {
        const bool level0_high = !any_alpha_below(level0.rgba.data(), level0.rgba.size() / 4, 64);
        // The plain chain serves when alpha is unused or raw, or when the PS2 level has no alpha
        // below 64 and reaches 128. An opaque file is excluded from that last case because it has
        // to take its alpha from the PS2 level.
        const bool plain = !job.alpha || raw || (raster.max_alpha >= 128 && level0_high && !src->opaque);
        if (plain) {
            chain = plain_chain();
        } else {
            rule = true;
            rule_key = hd_rule_key(plain_key, raster);
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            auto it = chains_.find(rule_key);
            // Holds also when the rule changed nothing: the plain chain is then stored under the
            // rule key, and its alpha_changed is false.
            if (it != chains_.end() && it->second.levels) {
                chain = it->second.levels;
                alpha_changed = it->second.alpha_changed;
            }
        }
    }

    Image fresh;
    bool have_fresh = false;
    if (!chain) {
        // Reached on the RGBA route, when no plain chain could be built, and the first time a rule
        // chain is wanted.
        std::shared_ptr<const Image> pic = hd_source_picture(src);
        if (!pic || pic->width < cw || pic->height < ch ||
            pic->rgba.size() < size_t(pic->width) * size_t(pic->height) * 4) {
            if (main) {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                ++stats_.failed;
            }
            return false;
        }
        fresh.width = cw;
        fresh.height = ch;
        have_fresh = true;
        // The whole picture, with nothing for the alpha step to change, is
        // handed out as it is: the level shares the picture's bytes.
        bool alpha_kept = raw;  // the replacement's own alpha is used
        if (!job.alpha)
            alpha_kept = src->opaque && src->from_png;  // a PNG without alpha decodes to 255
        else if (!raw)
            alpha_kept = alpha_rule_keeps(level0, raster.max_alpha, src->opaque);
        if (alpha_kept && cw == pic->width && ch == pic->height && pic->rgba.size() == size_t(cw) * size_t(ch) * 4) {
            // Shares the bytes, which are not changed on this path; anything that edits alpha goes
            // through the copy below.
            fresh.rgba = pic->rgba;
        } else {
            // Copied row by row into reserved room: no zero-fill first.
            fresh.rgba.reserve(size_t(cw) * size_t(ch) * 4);
            for (int32_t y = 0; y < ch; ++y) {
                // Rows are as long as the whole picture, but only the first `cw` pixels of each
                // are taken.
                const uint8_t* row = pic->rgba.data() + size_t(y) * size_t(pic->width) * 4;
                fresh.rgba.insert(fresh.rgba.end(), row, row + size_t(cw) * 4);
            }
            if (job.alpha && !raw) {
                alpha_changed = hd_alpha_rule(fresh, level0, raster.max_alpha, src->opaque, workers);
            } else if (!job.alpha) {
                for (size_t i = 3; i < fresh.rgba.size(); i += 4) fresh.rgba[i] = 255;
            }
        }
        if (rule) {
            Chain plain = plain_chain();
            const auto t0 = std::chrono::steady_clock::now();
            // An unchanged alpha makes the plain chain right as it is. Without a plain chain the
            // result is null, and the hook falls back to the RGBA level in `fresh`.
            chain = alpha_changed && plain ? bc_rule_chain(*plain, fresh, workers) : plain;
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (main) stats_.chain_ms += ms_since(t0);
            // Storing it under the rule key spares the next raster with the same pixels the decode
            // and the sampling.
            if (chain && may_store()) chains_[rule_key] = {chain, alpha_changed};
        }
    }
    // The prefetch ends here, before anything is written to the raster.
    if (!main) return chain != nullptr;

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stats_.alpha_held += alpha_changed ? 1 : 0;
    if (hd_keeps_original(pack_.folders, switch_from_, path)) {
        // Moved out before the new levels go in. level0 refers into raster.levels and must not be
        // used from here on.
        raster.ps2_levels = std::move(raster.levels);  // replaced below
        ++stats_.ps2_levels_kept;
    }
    if (chain) {
        // Copies the list of levels, not the blocks, which all rasters with this chain share.
        raster.levels = *chain;
        ++stats_.kept_compressed;
        if (!chain->empty() && (*chain)[0].format == kImageBc3 && alpha_changed) ++stats_.rule_reencoded;
        for (const Image& l : *chain)
            if (l.blocks) stats_.compressed_bytes += l.blocks->size();
    } else if (have_fresh) {
        raster.levels.clear();
        // The RGBA route gives a single level; the raster's PS2 mips are removed because they show
        // the old picture.
        raster.levels.push_back(std::move(fresh));
    }
    raster.hd_applied = true;
    ++stats_.replaced;
    return true;
}

}  // namespace q9asset
