/*
 * Keeps the hook and two switches in atomics shared by all threads, and the scope flags and worker
 * count per thread, so a new thread starts from the defaults, not its creator's values.
 */
#include "asset/hd_hook.h"

#include <atomic>

namespace q9asset {

namespace {

std::atomic<HdHook*> g_installed{nullptr};
std::atomic<bool> g_compressed{false};
std::atomic<bool> g_encode{false};

thread_local bool t_no_hook = false;
thread_local bool t_compress = false;
thread_local int t_workers = kHdDefaultWorkers;

}  // namespace

// Pairs with the acquire load in hd_textures: a thread that sees the pointer also sees the writes
// made before installing it.
void set_hd_textures(HdHook* p) { g_installed.store(p, std::memory_order_release); }

HdHook* hd_textures() {
    if (t_no_hook) return nullptr;
    return g_installed.load(std::memory_order_acquire);
}

HdNoHookScope::HdNoHookScope() : saved_(t_no_hook) { t_no_hook = true; }
// Restores the saved value, not false, so an inner scope's end leaves an outer one in force.
HdNoHookScope::~HdNoHookScope() { t_no_hook = saved_; }

HdCompressScope::HdCompressScope() : saved_(t_compress) { t_compress = true; }
HdCompressScope::~HdCompressScope() { t_compress = saved_; }

bool hd_compress() { return t_compress; }

void set_hd_compressed(bool b) { g_compressed.store(b, std::memory_order_release); }
bool hd_compressed() { return g_compressed.load(std::memory_order_acquire); }
void set_hd_encode(bool b) { g_encode.store(b, std::memory_order_release); }
bool hd_encode() { return g_encode.load(std::memory_order_acquire); }

int hd_worker_count() { return t_workers; }
// Clamped so that 0 or -3 gives 1.
void set_hd_worker_count(int n) { t_workers = n < 1 ? 1 : n; }

}  // namespace q9asset
