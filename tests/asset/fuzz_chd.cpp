// Opening a CHD image and reading its files from arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "asset/chd_image.h"
#include "asset/disc_image.h"
#include "tests/common/temp_dir.h"

namespace disc = q9asset::disc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const q9test::TempDir dir;  // removed when the fuzzer exits
    static const std::string path = [] {
        disc::chd_set_hardware_threads(1);  // no worker threads: one input, one thread
        return dir.file("input.chd");
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    std::string reason;
    std::shared_ptr<disc::Image> opened = disc::open_image_uncached(path, &reason);
    if (!opened) return 0;
    std::vector<uint8_t> buf(1 << 16);
    for (const disc::ImageEntry& e : opened->entries) {
        for (const disc::Extent& x : e.extents) {
            if (e.is_dir) break;
            (void)disc::read_logical(*opened, uint64_t(x.sector) * 2048, buf.data(),
                                     std::min<size_t>(x.length, buf.size()));
        }
    }
    return 0;
}
