// SHA-256 (FIPS 180-4): over a buffer, in pieces through a context, and over
// a whole file read in pieces, so that no file is ever held in memory whole.
//
// On x86 processors with the SHA extensions the blocks are compressed by
// those instructions (chosen at run time); elsewhere by a portable version.
// Both give the same digests; a context may be asked for the portable one.
// Every function may run on any thread; a context belongs to one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace q9port {

using Sha256Digest = std::array<uint8_t, 32>;

// A running SHA-256: update with the bytes in any number of pieces, then
// finish once; finish leaves the context fresh for a new message.
struct Sha256 {
    enum class Engine { best, portable };
    explicit Sha256(Engine engine = Engine::best);

    void update(const void* data, size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    Sha256Digest finish();

private:
    void reset();
    void (*compress_)(uint32_t* state, const uint8_t* blocks, size_t count);
    uint32_t state_[8];
    uint64_t length_ = 0;  // bytes taken so far
    uint8_t pending_[64];  // a block begun but not full
    size_t pending_size_ = 0;
};

// The digest of the bytes in one call.
Sha256Digest sha256(const void* data, size_t size);
inline Sha256Digest sha256(std::string_view bytes) { return sha256(bytes.data(), bytes.size()); }

// The digest as 64 lower-case hex digits, two per byte in byte order.
std::string sha256_hex(const Sha256Digest& digest);

// The digest of a regular file's bytes, read in pieces. `bytes`, when given,
// receives how many bytes were hashed. False, with a reason, when the file
// cannot be opened, is not a regular file (a FIFO is never waited on) or a
// read fails:
//   "cannot open <path> (<system text>)", "<path> is not a regular file",
//   "cannot read <path> (<system text>)"
bool sha256_file(const std::filesystem::path& path, Sha256Digest& out, uint64_t* bytes = nullptr,
                 std::string* err = nullptr);

// Whether this processor's SHA extensions are in use.
bool sha256_hardware();

}  // namespace q9port
