// The raw image opener and ISO 9660 directory reader on arbitrary bytes. The
// input is the image from sector 16 on (the system area before it is zeros),
// so small inputs reach the descriptors and the CD sync probe at 37,632.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "asset/disc_image.h"
#include "tests/common/temp_dir.h"

namespace disc = q9asset::disc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const q9test::TempDir dir;  // removed when the fuzzer exits
    static const std::string path = dir.file("input.iso");
    std::vector<uint8_t> image(16 * 2048, 0);
    image.insert(image.end(), data, data + size);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    } else {
        return 0;
    }
    std::shared_ptr<disc::Image> opened = disc::open_image_uncached(path);
    if (!opened) return 0;
    // Walk every entry by name and read a little of each file through the layout.
    std::vector<uint8_t> buf(4096);
    for (const disc::ImageEntry& e : opened->entries) {
        (void)disc::walk_image_path(*opened, 0, {e.name});
        if (e.is_dir || e.extents.empty()) continue;
        const disc::Extent& x = e.extents.front();
        (void)disc::read_logical(*opened, uint64_t(x.sector) * 2048, buf.data(),
                                 std::min<size_t>(x.length, buf.size()));
    }
    return 0;
}
