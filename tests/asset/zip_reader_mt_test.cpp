// Several threads reading entries of one opened reader at once: each read
// has its own descriptor and buffers, so ThreadSanitizer sees no shared
// state and every thread gets every entry whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "asset/zip_reader.h"
#include "core/zip_writer.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(ZipReaderThreads, SeveralThreadsReadOneReader) {
    q9test::TempDir dir;
    const auto path = dir / "many.zip";
    std::vector<std::vector<uint8_t>> contents;
    q9port::ZipWriter w;
    ASSERT_TRUE(w.open(path));
    for (int i = 0; i < 24; ++i) {
        // Noise is stored, repeated text deflated: both read paths run.
        std::vector<uint8_t> bytes = q9test::pattern(size_t(20000 + 7000 * i), uint32_t(i));
        if (i % 2) bytes.assign(bytes.size(), uint8_t('a' + i));
        ASSERT_TRUE(w.add("entry" + std::to_string(i), bytes.data(), bytes.size(), 1700000000));
        contents.push_back(std::move(bytes));
    }
    ASSERT_TRUE(w.close()) << w.error();

    q9asset::ZipReader reader;
    std::string err;
    ASSERT_TRUE(reader.open(path, &err)) << err;
    ASSERT_EQ(reader.entries.size(), contents.size());

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t k = 0; k < reader.entries.size(); ++k) {
                    const size_t i = (k + size_t(t) * 5) % reader.entries.size();
                    std::vector<uint8_t> got;
                    if (!reader.read_all(reader.entries[i], UINT64_MAX, got) || got != contents[i]) ++wrong;
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
