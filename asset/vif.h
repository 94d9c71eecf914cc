// VIF interpreter: runs the PS2's VIF1 code stream into an emulated VU1 data
// memory, performing every UNPACK as the VIF does (STCYCL skipping and
// filling writes, STMASK, STROW, STCOL and STMOD). Microprograms are not run:
// where the PS2 would start one, the caller's kick callback is called and
// picks the unpacked data out of VU memory itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace q9asset {

// VU1 data memory: 1024 quadwords of four 32-bit words (x, y, z, w), holding
// whatever UNPACK wrote (integers or float bit patterns).
struct VuMemory {
    static constexpr uint32_t kQuadwords = 1024;
    uint32_t q[kQuadwords][4] = {};

    // Word c (0..3) of quadword addr (taken modulo 1024) read as a float.
    float f(uint32_t addr, int c) const {
        float v;
        std::memcpy(&v, &q[addr % kQuadwords][c & 3], 4);
        return v;
    }
};

struct VifInterpreter {
    // How a kick came: the command that starts a microprogram, or a pending
    // kick delivered by flush.
    enum KickKind : int { kMscal = 0, kMscalf = 1, kMscnt = 2, kFlushed = 3 };

    // Called at every microprogram start with the memory, ITOP, the kind and
    // the program address (the command's immediate; 0 from flush).
    using KickFn = std::function<void(const VuMemory& vu, uint32_t itop, KickKind kind, uint32_t address)>;

    VuMemory vu;  // first, so that the callbacks receive it

    // UNPACK commands per format name ("V4-32", "S-16 (mask)", ...), over the
    // interpreter's life.
    std::map<std::string, uint64_t> unpack_counts;
    uint64_t kicks = 0;          // microprogram starts, flushed ones included
    uint64_t direct_qwords = 0;  // quadwords announced by DIRECT and DIRECTHL
    uint64_t mpg_count = 0;      // MPG commands
    uint64_t unknown_commands = 0;

    // Optional: a microprogram upload (load address, code, count of 64-bit
    // instructions), and GIF data sent directly (data, quadwords). Called
    // only when the data lies inside the run's bytes.
    std::function<void(uint32_t address, const uint8_t* code, uint32_t instructions)> on_mpg;
    std::function<void(const uint8_t* data, uint32_t qwords)> on_direct;

    // The VIF registers.
    uint32_t row[4] = {};
    uint32_t col[4] = {};
    uint32_t mask = 0;
    uint32_t cl = 1, wl = 1;  // STCYCL cycle and write lengths (1..256)
    uint32_t mode = 0;        // STMOD: 0 normal, 1 offset, 2 difference
    uint32_t itop = 0;        // 10 bits

    bool kick_pending = false;  // an UNPACK happened since the last kick
    // Start address of each UNPACK since the last kick, with its format code
    // (vn x 4 + vl) of the last UNPACK there.
    std::map<uint32_t, int> unpacked;

    // The quadwords [written_lo, written_hi) hold every VU memory quadword an
    // UNPACK wrote since the interpreter was made or reset.
    uint32_t written_lo = VuMemory::kQuadwords;
    uint32_t written_hi = 0;

    // Back to the state of a new interpreter: registers, counts, callbacks
    // and maps as made, and VU memory zero again (only the quadwords written
    // since are cleared, so a reset costs what the last packets wrote).
    void reset();

    // Interprets n bytes of VIF codes. `base` is the position of `data`
    // relative to a 16-byte boundary of the packet (used only to align
    // DIRECT data). False with a reason on a malformed packet; what was done
    // before the faulty command stays done. MPG or DIRECT data reaching past
    // the end ends the run successfully.
    bool run(const uint8_t* data, size_t n, const KickFn& on_kick, std::string* err = nullptr, size_t base = 0);

    // Delivers a pending kick, if any, as kind kFlushed.
    void flush(const KickFn& on_kick);
};

}  // namespace q9asset
