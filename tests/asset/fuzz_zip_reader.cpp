// Opens arbitrary bytes as a zip archive, checks that its entries lie apart,
// and reads every entry (up to 1 MiB each), checking what the reader
// promises: a read that succeeds yields exactly the header's size, a sink
// never sees more than that, and a piece is never larger than 64 KiB. The
// bytes live in a memory file, opened by its /proc path like any archive.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/zip_reader.h"

namespace {

struct Count {
    uint64_t bytes = 0;
    size_t largest = 0;
    static bool take(void* user, const uint8_t*, size_t size) {
        auto* c = static_cast<Count*>(user);
        c->bytes += size;
        if (size > c->largest) c->largest = size;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("q9-fuzz-zip", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

    constexpr uint64_t kLimit = uint64_t(1) << 20;
    q9asset::ZipReader z;
    std::string err;
    if (!z.open(path, &err)) {
        if (err.empty()) __builtin_trap();
        return 0;
    }
    if (z.size != size) __builtin_trap();
    err.clear();
    if (!z.check_apart(&err) && err.empty()) __builtin_trap();
    for (const q9asset::ZipEntry& e : z.entries) {
        (void)e.link();
        std::vector<uint8_t> bytes;
        if (z.read_all(e, kLimit, bytes, &err) && bytes.size() != e.size) __builtin_trap();
        if (bytes.size() > e.size || bytes.size() > kLimit) __builtin_trap();
        Count count;
        const bool ok = z.read_impl(e, kLimit, &Count::take, &count);
        if (count.bytes > e.size || count.largest > 65536 || (ok && count.bytes != e.size)) __builtin_trap();
    }
    return 0;
}
