// The HD texture hook: the process-wide replacer that the raster decoder
// offers every freshly decoded raster to, and the per-thread scopes and
// process-wide switches through which the rest of the system steers it.
//
//   HdHook                the replacer as the decoder sees it (the HD layer's replacer implements it)
//   set_hd_textures / hd_textures   the installed replacer
//   HdNoHookScope         this thread's decodes stay as the PS2 shows them
//   HdCompressScope       this thread's decodes want block-compressed chains
//   set_hd_compressed / hd_compressed, set_hd_encode / hd_encode   switches
//   hd_worker_count / set_hd_worker_count   threads one encoding may use here
#pragma once

#include <cstdint>

namespace q9asset {

struct GsMemory;
struct DecodedRaster;

// The replacer as the decoder sees it. `apply` is called once after each
// successful decode with the GS memory that still holds the raster's upload,
// the raster just decoded and the palette base offset the decoder used; it
// returns whether it replaced the raster's levels. It serialises itself.
class HdHook {
public:
    virtual ~HdHook() = default;
    virtual bool apply(GsMemory& gs, DecodedRaster& raster, uint32_t cbp_add) = 0;
};

// Installs the process-wide replacer; null uninstalls it. The caller keeps
// it alive until it is uninstalled and no decode uses it any more.
void set_hd_textures(HdHook* p);
// The installed replacer; null when none is installed or while this thread
// holds an HdNoHookScope.
HdHook* hd_textures();

// Sets this thread's no-hook flag for its lifetime; scopes nest.
class HdNoHookScope {
public:
    HdNoHookScope();
    ~HdNoHookScope();
    HdNoHookScope(const HdNoHookScope&) = delete;
    HdNoHookScope& operator=(const HdNoHookScope&) = delete;

private:
    bool saved_;
};

// Sets this thread's compress flag for its lifetime; scopes nest.
class HdCompressScope {
public:
    HdCompressScope();
    ~HdCompressScope();
    HdCompressScope(const HdCompressScope&) = delete;
    HdCompressScope& operator=(const HdCompressScope&) = delete;

private:
    bool saved_;
};

// Whether this thread holds an HdCompressScope.
bool hd_compress();

// The GPU takes BC1/BC2/BC3 textures (process-wide, initially false).
void set_hd_compressed(bool b);
bool hd_compressed();
// PNG and BC7 replacements are encoded to BC1/BC3 when loaded (process-wide,
// initially false).
void set_hd_encode(bool b);
bool hd_encode();

constexpr int kHdDefaultWorkers = 8;
// Threads that one BC encoding or replacement may use on this thread:
// initially kHdDefaultWorkers in every thread; values below 1 count as 1.
int hd_worker_count();
void set_hd_worker_count(int n);

}  // namespace q9asset
