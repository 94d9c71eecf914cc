// Large cache files read by several threads at once: each read fills its
// levels and sums its checksum in the process's shared lanes, and every
// thread gets every level whole. A file that another process cuts short
// while it is read is refused, never the end of the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hd/hd_cache.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;
namespace fs = std::filesystem;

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
        ASSERT_GE(bytes.size(), size_t(1) << 20) << "a file read in the lanes";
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

// A cache file that another program cuts short and writes back in place
// while it is read (a sync or backup tool, a clean-up script): every read is
// a whole entry or a refusal. The writer is a real shell whose `>` truncates
// the file before cat writes it again; a file of a megabyte and more is read
// in the lanes, a smaller one in the calling thread alone.
TEST(HdCacheThreads, AFileCutShortWhileItIsReadIsRefused) {
    for (const int32_t side : {1024, 256}) {
        SCOPED_TRACE("a " + std::to_string(side) + " x " + std::to_string(side) + " RGBA8 chain");
        q9test::TempDir dir;
        hdcache::Entry e;
        e.levels = q9test::mip_chain(kImageRgba, side, 5);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(hdcache::encode(e, 11, 22, bytes));
        const fs::path source = dir / "whole.q9hc", file = dir / "entry.q9hc";
        q9test::write_bytes(source, bytes);
        q9test::write_bytes(file, bytes);
        // The loop ends by itself when the test's process is gone.
        const char* loop = "while kill -0 $PPID 2>/dev/null; do cat \"$1\" > \"$2\"; sleep 0.004; done";
        const char* argv[] = {"sh", "-c", loop, "sh", source.c_str(), file.c_str(), nullptr};
        // In a process group of its own, so that its cat goes with it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        pid_t writer = 0;
        const int spawned = posix_spawnp(&writer, "sh", nullptr, &attr, const_cast<char**>(argv), environ);
        posix_spawnattr_destroy(&attr);
        ASSERT_EQ(spawned, 0);
        struct Stop {
            pid_t pid;
            ~Stop() {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        } stop{writer};
        // Until 20 reads were refused that began on the whole file: each
        // overlapped the file's truncation.
        int cut = 0, whole = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (cut < 20 && std::chrono::steady_clock::now() < give_up) {
            hdcache::Entry read;
            uint64_t size = 0;
            const hdcache::ReadResult got = hdcache::read_entry(file.string(), 11, 22, read, size);
            ASSERT_NE(got, hdcache::ReadResult::missing);
            if (got == hdcache::ReadResult::refused) {
                EXPECT_TRUE(read.levels.empty());
                if (size == bytes.size()) ++cut;
                continue;
            }
            ++whole;
            ASSERT_EQ(read.levels.size(), e.levels.size());
            for (size_t i = 0; i < read.levels.size(); ++i)
                ASSERT_TRUE(q9test::same_level(read.levels[i], e.levels[i])) << "level " << i;
        }
        EXPECT_EQ(cut, 20) << "reads of the whole file refused in 60 s (" << whole << " read whole)";
    }
}

}  // namespace
