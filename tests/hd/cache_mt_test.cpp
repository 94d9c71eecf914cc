// Large cache files read by several threads at once: each read copies its
// levels and runs its checksum in the process's shared lanes, and every
// thread gets every level whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hd/hd_cache.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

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
        file.entry.levels =
            q9test::mip_chain(f == 1 ? kImageBc3 : kImageRgba, f == 2 ? 1024 : 512 << f, uint32_t(f * 100));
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
                for (size_t i = 0; i < got.levels.size(); ++i)
                    if (!q9test::same_level(got.levels[i], file.entry.levels[i])) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
