// Opens arbitrary bytes as an Xbox disc image (a memory file behind 64 KiB
// of zeros, so that the input begins at the volume descriptor), then finds
// and reads every entry it lists.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hd/xbox_disc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("xdvdfs", MFD_CLOEXEC);
    if (fd < 0) return 0;
    const std::vector<uint8_t> zeros(0x10000, 0);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, zeros.data(), zeros.size(), 0) != ssize_t(zeros.size())) return 0;
    if (size > 0 && ::pwrite(fd, data, size, off_t(zeros.size())) != ssize_t(size)) return 0;
    q9asset::XdvdfsImage image;
    if (!image.open("/proc/self/fd/" + std::to_string(fd))) return 0;
    std::vector<uint8_t> bytes;
    for (const q9asset::XdvdfsImage::Entry& e : image.entries()) {
        const q9asset::XdvdfsImage::Entry* found = image.find(e.path);
        if (!found) continue;  // a folder, or a file under a key a folder shares
        if (found->directory) __builtin_trap();
        if (image.read(*found, bytes) && bytes.size() != found->size) __builtin_trap();
        if (found->offset + found->size > image.image_size()) __builtin_trap();
    }
    return 0;
}
