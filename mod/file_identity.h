// What a file's status says about its content, for the caches that take a
// file's bytes to be unchanged while its status is (the trust digests, the
// patch checks): when the device, inode, size and both times are the same,
// the bytes are taken to be the same.
#pragma once

#include <cstdint>
#include <filesystem>

namespace q9mod {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The status of the regular file a path names (links followed); false when
// it cannot be read or is no regular file.
bool regular_identity(const std::filesystem::path& path, FileIdentity& out);

// The real-time clock in nanoseconds: the moment a file is looked at.
int64_t now_ns();

// Whether a file with these times, looked at from the moment `seen_ns` on,
// could change again without a new time: file times come from a clock that
// advances in steps of up to a few milliseconds, so a file changed within
// 100 ms of being looked at is looked at again next time.
bool racy(const FileIdentity& id, int64_t seen_ns);

}  // namespace q9mod
