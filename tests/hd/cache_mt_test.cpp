// Large cache files read by several threads at once: each read copies its
// levels and runs its checksum in the process's shared lanes, and every
// thread gets every level whole.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hd/hd_cache.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace q9asset;

TEST(HdCacheThreads, LargeFilesReadAtOnceArriveWhole) {
    q9test::TempDir dir;
    struct File {
        std::string path;
        hdcache::Entry entry;
    };
    std::vector<File> files;
    for (int f = 0; f < 3; ++f) {
        File file;
        for (int32_t w = f == 2 ? 1024 : 512 << f; w >= 1; w /= 2) {
            Image img;
            img.width = img.height = w;
            img.format = f == 1 ? kImageBc3 : kImageRgba;
            const size_t blocks = size_t((w + 3) / 4) * size_t((w + 3) / 4);
            if (img.format == kImageRgba)
                img.rgba = q9test::pattern(size_t(w) * size_t(w) * 4, uint32_t(f * 100 + w));
            else
                img.blocks = std::make_shared<const std::vector<uint8_t>>(q9test::pattern(blocks * 16, uint32_t(w)));
            file.entry.levels.push_back(std::move(img));
        }
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(hdcache::encode(file.entry, uint64_t(f), 7, bytes));
        ASSERT_GE(bytes.size(), size_t(1) << 20) << "a file read through its mapping";
        file.path = dir.str("f" + std::to_string(f) + ".q9hc");
        q9test::write_bytes(file.path, bytes);
        files.push_back(std::move(file));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                const File& file = files[size_t(t + round) % files.size()];
                hdcache::Entry got;
                uint64_t size = 0;
                const uint64_t key = uint64_t((t + round) % int(files.size()));
                if (hdcache::read_entry(file.path, key, 7, got, size) != hdcache::ReadResult::ok ||
                    got.levels.size() != file.entry.levels.size()) {
                    ++wrong;
                    continue;
                }
                for (size_t i = 0; i < got.levels.size(); ++i) {
                    const Image& a = got.levels[i];
                    const Image& b = file.entry.levels[i];
                    const bool same =
                        a.format == kImageRgba ? a.rgba == b.rgba : a.blocks && b.blocks && *a.blocks == *b.blocks;
                    if (!same) ++wrong;
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
