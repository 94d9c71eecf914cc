/*
 * Hashes messages by folding 64-byte blocks into eight 32-bit state words. Both compressors share
 * one signature and keep the state in the same plain a to h order between calls, so a context
 * picks one at construction and calls it through a pointer. update holds back an unfilled block
 * and sends whole ones straight on; finish pads what is held, writes the state out big-endian and
 * resets. The buffer and file helpers drive one context each.
 */
#include "core/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "asset/bytes.h"
#include "core/paths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Says only that the build targets x86, so the intrinsics compile; whether the processor has the
// instructions is asked at run time in cpu_has_sha.
#define Q9_SHA256_X86 1
#endif

namespace q9port {

namespace {

// [SECTION] Constants of FIPS 180-4

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// compress_x86 reads this table with _mm_load_si128, which faults on an address that is not a
// multiple of 16, hence the alignas.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// [SECTION] Portable compression

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The rotation counts here and below all lie between 1 and 31, which keeps both shifts in rotr
// below the width of the word.
inline uint32_t big_sigma0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline uint32_t big_sigma1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline uint32_t small_sigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline uint32_t small_sigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

// One round; the eight working variables rotate by renaming, not by moves.
#define Q9_SHA_ROUND(a, b, c, d, e, f, g, h, i)                                                                  \
    do {                                                                                                         \
        uint32_t w_ =                                                                                            \
            j == 0 ? w[i]                                                                                        \
                   : (w[i] += small_sigma1(w[(i + 14) & 15]) + w[(i + 9) & 15] + small_sigma0(w[(i + 1) & 15])); \
        uint32_t t1_ = h + big_sigma1(e) + (g ^ (e & (f ^ g))) + kRound[j + i] + w_;                             \
        d += t1_;                                                                                                \
        h = t1_ + big_sigma0(a) + ((a & b) | (c & (a | b)));                                                     \
    } while (0)

void compress_portable(uint32_t* state, const uint8_t* data, size_t count) {
    for (; count > 0; --count, data += 64) {
        // A ring of the last 16 schedule words. From the second pass on, each round replaces the
        // word 16 back with the new one: with j = 16 and i = 0, w[0] becomes w[0] +
        // small_sigma1(w[14]) + w[9] + small_sigma0(w[1]). The rounds must therefore run in order.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = q9asset::be32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        // The argument lists shift by one name a round and return to the start after eight, so
        // after each pass of 16 the names a to h again match the state words they are added to
        // below.
        for (int j = 0; j < 64; j += 16) {
            Q9_SHA_ROUND(a, b, c, d, e, f, g, h, 0);
            Q9_SHA_ROUND(h, a, b, c, d, e, f, g, 1);
            Q9_SHA_ROUND(g, h, a, b, c, d, e, f, 2);
            Q9_SHA_ROUND(f, g, h, a, b, c, d, e, 3);
            Q9_SHA_ROUND(e, f, g, h, a, b, c, d, 4);
            Q9_SHA_ROUND(d, e, f, g, h, a, b, c, 5);
            Q9_SHA_ROUND(c, d, e, f, g, h, a, b, 6);
            Q9_SHA_ROUND(b, c, d, e, f, g, h, a, 7);
            Q9_SHA_ROUND(a, b, c, d, e, f, g, h, 8);
            Q9_SHA_ROUND(h, a, b, c, d, e, f, g, 9);
            Q9_SHA_ROUND(g, h, a, b, c, d, e, f, 10);
            Q9_SHA_ROUND(f, g, h, a, b, c, d, e, 11);
            Q9_SHA_ROUND(e, f, g, h, a, b, c, d, 12);
            Q9_SHA_ROUND(d, e, f, g, h, a, b, c, 13);
            Q9_SHA_ROUND(c, d, e, f, g, h, a, b, 14);
            Q9_SHA_ROUND(b, c, d, e, f, g, h, a, 15);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef Q9_SHA_ROUND

// [SECTION] x86 SHA extensions

#ifdef Q9_SHA256_X86

// The instructions keep the state as two registers, ABEF and CDGH; each
// sha256rnds2 does two rounds, and msg1 / msg2 extend the message schedule
// four words at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_x86(uint32_t* state, const uint8_t* data, size_t count) {
    // Reverses the bytes within each 32-bit lane, since the message words are big-endian and x86
    // loads little-endian.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // Register names list lanes from highest to lowest. The shuffles turn dcba into cdab and hgfe
    // into efgh; joining their halves then gives abef and cdgh, the layout sha256rnds2 expects.
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, data += 64) {
        const __m128i abef_saved = abef;
        const __m128i cdgh_saved = cdgh;
        __m128i w[4];
        for (int g = 0; g < 16; ++g) {  // four rounds per step
            // Only the first four steps read the block; later steps find their words already
            // computed in the ring of four vectors.
            if (g < 4)
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byte_swap);
            __m128i msg = _mm_add_epi32(w[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
            // Two rounds turn the old a, b, e, f into the new c, d, g, h, so only the other half
            // is computed, into the variable that held cdgh. The second call below swaps the roles
            // back, so both names are right again after each step.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
            // Finishes the words for step g + 1, so it starts at 3, when the 16 loaded words are
            // in, and stops at 14, which prepares step 15. The slot already holds msg1's partial
            // sum; the alignr adds the words seven back, and msg2 the part that depends on the
            // words two back.
            if (g >= 3 && g <= 14) {  // the next four schedule words
                __m128i& next = w[(g + 1) & 3];
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[g & 3], w[(g + 3) & 3], 4));
                next = _mm_sha256msg2_epu32(next, w[g & 3]);
            }
            // sha256rnds2 takes its two inputs from the low lanes, so 0x0E moves the upper pair
            // down for the second two rounds.
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0E));
            // Starts the words for step g + 3 in the slot of step g - 1. It must follow the alignr
            // above, which still needs that slot's original words.
            if (g >= 1 && g <= 12) w[(g + 3) & 3] = _mm_sha256msg1_epu32(w[(g + 3) & 3], w[g & 3]);
        }
        abef = _mm_add_epi32(abef, abef_saved);
        cdgh = _mm_add_epi32(cdgh, cdgh_saved);
    }

    // Undoes the shuffling done on entry, so the state goes back to memory as a to h.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool cpu_has_sha() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Taken before the next query, which overwrites all four registers' variables.
    const bool ssse3 = c & (1u << 9);
    const bool sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}

#endif

using Compress = void (*)(uint32_t*, const uint8_t*, size_t);

Compress best_compress() {
#ifdef Q9_SHA256_X86
    // A function-local static is initialised once, even with several threads calling, so the
    // processor is queried a single time.
    static const Compress chosen = cpu_has_sha() ? compress_x86 : compress_portable;
    return chosen;
#else
    return compress_portable;
#endif
}

}  // namespace

// [SECTION] The context

Sha256::Sha256(Engine engine) : compress_(engine == Engine::portable ? compress_portable : best_compress()) { reset(); }

void Sha256::reset() {
    std::memcpy(state_, kInitial, sizeof state_);
    length_ = 0;
    pending_size_ = 0;
}

void Sha256::update(const void* data, size_t size) {
    // An empty piece may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size == 0) return;
    auto p = static_cast<const uint8_t*>(data);
    length_ += size;
    // Bytes held from earlier calls go first. With two updates of 100 bytes, the first compresses
    // 64 and holds 36; the second takes 28 to fill that block, compresses 64 more in place and
    // holds 8.
    if (pending_size_ > 0) {
        size_t take = std::min(size, sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        size -= take;
        // The piece ran out before the block was full, so there is nothing to compress yet.
        if (pending_size_ < sizeof pending_) return;
        compress_(state_, pending_, 1);
        pending_size_ = 0;
    }
    if (size >= 64) {
        compress_(state_, p, size / 64);
        p += size / 64 * 64;
        size %= 64;
    }
    // Nothing is pending at this point, so the remainder, at most 63 bytes, goes to the start of
    // the buffer.
    if (size > 0) {
        std::memcpy(pending_, p, size);
        pending_size_ = size;
    }
}

Sha256Digest Sha256::finish() {
    // The rest, then 0x80, zeros, and the length in bits as a big-endian
    // 64-bit number at the end of the first block when at most 55 bytes
    // remained, else at the end of the second.
    uint8_t tail[128] = {};
    std::memcpy(tail, pending_, pending_size_);
    tail[pending_size_] = 0x80;
    // The 0x80 byte and the 8 length bytes need nine places: 55 + 9 = 64 just fits, while 56
    // spills into a second block. update never leaves a full block pending, so two are always
    // enough.
    const size_t blocks = pending_size_ <= 55 ? 1 : 2;
    const uint64_t bits = length_ * 8;
    // Runs from the last byte backwards: for a 3-byte message, bits is 24, so tail[63] is 0x18 and
    // the seven bytes before it are zero.
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    compress_(state_, tail, blocks);

    Sha256Digest out;
    for (int i = 0; i < 8; ++i) {
        out[size_t(4 * i)] = uint8_t(state_[i] >> 24);
        out[size_t(4 * i + 1)] = uint8_t(state_[i] >> 16);
        out[size_t(4 * i + 2)] = uint8_t(state_[i] >> 8);
        out[size_t(4 * i + 3)] = uint8_t(state_[i]);
    }
    reset();
    return out;
}

// [SECTION] Whole buffers and files

Sha256Digest sha256(const void* data, size_t size) {
    Sha256 ctx;
    ctx.update(data, size);
    return ctx.finish();
}

std::string sha256_hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool sha256_file(const std::filesystem::path& path, Sha256Digest& out, uint64_t* bytes, std::string* err) {
    // Returns false so that callers can return its result directly. The error number comes in as
    // an argument because building the message could change errno.
    auto fail = [&](const char* what, int error_number) {
        if (err) *err = std::string(what) + q9launcher::utf8_of(path) + " (" + std::strerror(error_number) + ")";
        return false;
    };
    // O_NONBLOCK so that a FIFO in the file's place does not wait for a
    // writer; it changes nothing for a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail("cannot open ", errno);
    struct stat st {};
    // Opening a directory for reading succeeds, so the type is checked here, on the descriptor and
    // not the path: what was checked is what gets read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (err) *err = q9launcher::utf8_of(path) + " is not a regular file";
        return false;
    }
    // A piece that stays in the processor's cache between the read and the
    // hashing.
    constexpr size_t kPiece = size_t(256) << 10;
    // Plain new[] leaves the bytes unset, where make_unique would zero 256 KiB that read is about
    // to overwrite.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPiece]);
    Sha256 ctx;
    uint64_t total = 0;
    for (;;) {
        // A read may return fewer bytes than asked for; that is no sign of the end, and update
        // accepts any length.
        ssize_t n = ::read(fd, buffer.get(), kPiece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so the read's own error is kept first.
            const int saved = errno;
            ::close(fd);
            return fail("cannot read ", saved);
        }
        if (n == 0) break;
        ctx.update(buffer.get(), size_t(n));
        total += uint64_t(n);
    }
    ::close(fd);
    // The caller's digest and count are written only here, so a failure leaves both as they were.
    out = ctx.finish();
    if (bytes) *bytes = total;
    return true;
}

bool sha256_hardware() {
#ifdef Q9_SHA256_X86
    // Reports the choice for Engine::best; a context built with Engine::portable does not affect
    // it.
    return best_compress() == compress_x86;
#else
    return false;
#endif
}

}  // namespace q9port
