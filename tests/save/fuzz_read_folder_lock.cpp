// read_folder_lock over any game.lock, judged on a computer of the fuzzer's
// making (no signal is ever sent): what is read writes back to the same
// record, and the holder texts agree with the liveness.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "save/folder_lock.h"

namespace {

using namespace q9native::save;

bool same_lock(const FolderLock& a, const FolderLock& b) {
    return a.pid == b.pid && a.host == b.host && a.boot == b.boot && a.start == b.start && a.slot == b.slot &&
           a.since == b.since;
}

// pid 4242 runs, started 5000 ticks after a boot at 1700000000; this is pid 1.
const LockProbe& fake_probe() {
    static const LockProbe probe{
        [] { return std::string("box"); },
        [] { return std::string("6f1c2d0e-aaaa-4bbb-8ccc-123456789abc"); },
        [] { return int64_t(1700000000); },
        [](int64_t pid) { return pid == 4242 ? uint64_t(5000) : uint64_t(0); },
        [] { return int64_t(100); },
        [] { return int64_t(1); },
        [](int64_t pid) { return pid == 4242; },
    };
    return probe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("q9save-fuzz-lock-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string file = (folder / "game.lock").string();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;  // the folder could not be made
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    auto lock = read_folder_lock(folder);
    if (!lock) std::abort();  // any regular file reads, at worst as an empty record
    // A value that ends in a carriage return loses it when read again.
    const bool cr_end =
        (!lock->host.empty() && lock->host.back() == '\r') || (!lock->boot.empty() && lock->boot.back() == '\r');
    if (!cr_end) {
        f = std::fopen(file.c_str(), "wb");
        if (!f) return 0;
        const std::string text = format_folder_lock(*lock);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        auto again = read_folder_lock(folder);
        if (!again || !same_lock(*again, *lock)) std::abort();
    }

    const LockProbe& probe = fake_probe();
    const bool live = folder_lock_live(*lock, probe);
    if (live && (lock->pid != 4242 || lock->host != "box")) std::abort();
    if (folder_lock_holder(folder, probe).empty() == live) std::abort();
    if (!slot_lock_holder(folder, lock->slot, probe).empty() != live) std::abort();
    if (same_boot(lock->boot, probe.boot()) != same_boot(probe.boot(), lock->boot)) std::abort();
    std::filesystem::remove_all(folder, ec);
    return 0;
}
