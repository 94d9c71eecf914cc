// VIF interpreter. Command codes, UNPACK formats and the write rules follow
// the PS2's VIF as documented in the EE User's Manual (VIF chapter).
#include "asset/vif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "asset/bytes.h"

namespace q9asset {

namespace {

void set_err(std::string* err, const char* text) {
    if (err) *err = text;
}

const char* const kFormatNames[16] = {"S-32",  "S-16",  "S-8",  "S-?",  "V2-32", "V2-16", "V2-8", "V2-?",
                                      "V3-32", "V3-16", "V3-8", "V3-?", "V4-32", "V4-16", "V4-8", "V4-5"};

// Element `index` of the data: bit-packed little-endian, `width` bits each,
// sign-extended below 32 bits unless unsigned.
uint32_t element(const uint8_t* data, size_t index, int width, bool usn) {
    size_t bit = index * size_t(width);
    const uint8_t* p = data + bit / 8;
    uint32_t v;
    switch (width) {
        case 32: return le32(p);
        case 16: v = le16(p); break;
        case 8: v = p[0]; break;
        default: v = p[0] & 0x0F; break;  // a 4-bit element is the low nibble of the byte it starts in
    }
    if (!usn && (v >> (width - 1) & 1)) v |= ~0u << width;
    return v;
}

// The layout of an UNPACK's data, from its command and immediate.
struct UnpackFormat {
    explicit UnpackFormat(uint32_t cmd, uint32_t imm)
        : code(int(cmd & 0xF)),
          masked(cmd & 0x10),
          usn(imm >> 14 & 1),
          v45(code == 15),
          width(v45 ? 16 : 32 >> (cmd & 3)),
          elements(v45 ? 1 : int(cmd >> 2 & 3) + 1) {}
    int code;      // vn x 4 + vl
    bool masked;   // STMASK applies
    bool usn;      // unsigned: no sign extension
    bool v45;      // V4-5: one 16-bit element of 5:5:5:1
    int width;     // bits of one element
    int elements;  // elements of one vector
};

// Data vector `index` of an UNPACK: its words in `value`; the count of words
// that carry data (an S format fills all four with its one element).
int read_vector(const UnpackFormat& f, const uint8_t* src, size_t index, uint32_t value[4]) {
    if (f.v45) {
        const uint32_t v = element(src, index, 16, true);
        value[0] = (v & 0x1F) << 3;
        value[1] = (v >> 5 & 0x1F) << 3;
        value[2] = (v >> 10 & 0x1F) << 3;
        value[3] = (v & 0x8000) ? (f.usn ? 0x80u : 0x00FFFF80u) : 0;
        return 4;
    }
    if (f.elements == 1) {
        value[0] = value[1] = value[2] = value[3] = element(src, index, f.width, f.usn);
        return 4;
    }
    for (int k = 0; k < f.elements; ++k) value[k] = element(src, index * f.elements + k, f.width, f.usn);
    return f.elements;
}

// Writes one quadword of an UNPACK. Each word goes by its 2 bits of the mask
// for this cycle when masked (unmasked: data, or the row where a filling
// write has no data): data through STMOD's offset or difference, the row,
// the column, or nothing (write-protected).
void write_quadword(VifInterpreter& v, uint32_t* q, const uint32_t value[4], int words_with_data, bool has_data,
                    bool masked, uint32_t cycle) {
    const uint32_t mask_shift = 8 * std::min<uint32_t>(cycle, 3);
    for (int k = 0; k < 4; ++k) {
        const uint32_t m = masked ? (v.mask >> (mask_shift + 2 * k) & 3) : (has_data ? 0 : 1);
        switch (m) {
            case 0:
                if (k >= words_with_data) break;  // no data for this word: unchanged
                if (v.mode == 1) {
                    q[k] = v.row[k] + value[k];
                } else if (v.mode == 2) {
                    v.row[k] += value[k];
                    q[k] = v.row[k];
                } else {
                    q[k] = value[k];
                }
                break;
            case 1: q[k] = v.row[k]; break;
            case 2: q[k] = v.col[k]; break;
            default: break;  // write-protected
        }
    }
}

// One UNPACK (command `cmd` with its immediate and NUM) whose data start at
// src, with `avail` bytes of the packet left: the bytes its data take
// (rounded up to whole words), or -1 when they run past the end. STCYCL
// decides where each vector goes: with WL <= CL, WL vectors are written and
// CL - WL quadwords skipped each cycle; with WL > CL, the last WL - CL
// quadwords of each cycle are filling writes without data.
int64_t unpack(VifInterpreter& v, uint32_t cmd, uint32_t imm, uint32_t num, const uint8_t* src, size_t avail) {
    const UnpackFormat f(cmd, imm);
    const uint32_t addr = imm & 0x3FF;
    const uint32_t count = num ? num : 256;
    const uint32_t cl = v.cl, wl = v.wl;
    const bool skipping = wl <= cl;
    const uint64_t vectors = skipping ? count : (count / wl) * cl + std::min(cl, count % wl);
    uint64_t bytes = (vectors * uint64_t(f.elements) * f.width + 7) / 8;
    bytes = (bytes + 3) & ~uint64_t(3);
    if (bytes > avail) return -1;

    // The quadwords this UNPACK may write: its destinations only grow from
    // addr, up to that of the last vector; past the end they wrap.
    const uint32_t last = skipping ? (count - 1) / wl * cl + (count - 1) % wl : count - 1;
    if (addr + last >= VuMemory::kQuadwords) {
        v.written_lo = 0;
        v.written_hi = VuMemory::kQuadwords;
    } else {
        v.written_lo = std::min(v.written_lo, addr);
        v.written_hi = std::max(v.written_hi, addr + last + 1);
    }

    std::string name = kFormatNames[f.code];
    if (f.masked) name += " (mask)";
    ++v.unpack_counts[name];
    v.unpacked[addr] = f.code;

    size_t taken = 0;  // data vectors read so far
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = i % wl;
        const bool has_data = skipping || c < cl;
        const uint32_t dst = (skipping ? addr + (i / wl) * cl + c : addr + i) % VuMemory::kQuadwords;
        uint32_t value[4] = {};
        int words_with_data = 0;
        if (has_data) words_with_data = read_vector(f, src, taken++, value);
        write_quadword(v, v.vu.q[dst], value, words_with_data, has_data, f.masked, c);
    }
    v.kick_pending = true;
    return int64_t(bytes);
}

}  // namespace

bool VifInterpreter::run(const uint8_t* data, size_t n, const KickFn& on_kick, std::string* err, size_t base) {
    size_t pos = 0;
    while (n - pos >= 4) {
        const size_t at = pos;
        const uint32_t word = le32(data + pos);
        pos += 4;
        const uint32_t imm = word & 0xFFFF;
        const uint32_t num = word >> 16 & 0xFF;
        const uint32_t cmd = word >> 24 & 0x7F;  // bit 31 (interrupt) is ignored

        if (cmd >= 0x60) {
            const int64_t used = unpack(*this, cmd, imm, num, data + pos, n - pos);
            if (used < 0) {
                set_err(err, "UNPACK data past the end of the packet");
                return false;
            }
            pos += size_t(used);
            continue;
        }

        switch (cmd) {
            case 0x00:  // NOP
            case 0x02:  // OFFSET
            case 0x03:  // BASE
            case 0x06:  // MSKPATH3
            case 0x07:  // MARK
            case 0x10:  // FLUSHE
            case 0x11:  // FLUSH
            case 0x13:  // FLUSHA: waits on the PS2, delivers no kick here
                break;
            case 0x01: {  // STCYCL; 0 stands for 256
                uint32_t c = imm & 0xFF, w = imm >> 8 & 0xFF;
                cl = c ? c : 256;
                wl = w ? w : 256;
                break;
            }
            case 0x04: itop = imm & 0x3FF; break;
            case 0x05: mode = imm & 3; break;
            case 0x14:
            case 0x15:
            case 0x17: {
                KickKind kind = cmd == 0x14 ? kMscal : cmd == 0x15 ? kMscalf : kMscnt;
                ++kicks;
                kick_pending = false;
                if (on_kick) on_kick(vu, itop, kind, imm);
                unpacked.clear();
                break;
            }
            case 0x20:
                if (n - pos < 4) {
                    set_err(err, "STMASK past the end");
                    return false;
                }
                mask = le32(data + pos);
                pos += 4;
                break;
            case 0x30:
            case 0x31: {
                if (n - pos < 16) {
                    set_err(err, "STROW/STCOL past the end");
                    return false;
                }
                uint32_t* reg = cmd == 0x30 ? row : col;
                for (int k = 0; k < 4; ++k) reg[k] = le32(data + pos + 4 * k);
                pos += 16;
                break;
            }
            case 0x4A: {  // MPG
                uint32_t count = num ? num : 256;
                size_t size = size_t(count) * 8;
                ++mpg_count;
                if (size > n - pos) return true;  // the upload runs past the packet
                if (on_mpg) on_mpg(imm, data + pos, count);
                pos += size;
                break;
            }
            case 0x50:
            case 0x51: {  // DIRECT, DIRECTHL: GIF data from the next 16-byte boundary
                uint32_t qwords = imm ? imm : 65536;
                direct_qwords += qwords;
                size_t start = pos + (16 - (base + pos) % 16) % 16;
                size_t size = size_t(qwords) * 16;
                if (start > n || size > n - start) return true;
                if (on_direct) on_direct(data + start, qwords);
                pos = start + size;
                break;
            }
            default: {
                ++unknown_commands;
                if (err) {
                    char text[64];
                    std::snprintf(text, sizeof text, "unknown VIF command %08X at byte %zu", unsigned(word), at);
                    *err = text;
                }
                return false;
            }
        }
    }
    return true;
}

void VifInterpreter::reset() {
    if (written_hi > written_lo) std::memset(vu.q[written_lo], 0, (written_hi - written_lo) * sizeof vu.q[0]);
    written_lo = VuMemory::kQuadwords;
    written_hi = 0;
    unpack_counts.clear();
    kicks = 0;
    direct_qwords = 0;
    mpg_count = 0;
    unknown_commands = 0;
    on_mpg = nullptr;
    on_direct = nullptr;
    std::memset(row, 0, sizeof row);
    std::memset(col, 0, sizeof col);
    mask = 0;
    cl = wl = 1;
    mode = 0;
    itop = 0;
    kick_pending = false;
    unpacked.clear();
}

void VifInterpreter::flush(const KickFn& on_kick) {
    if (!kick_pending) return;
    kick_pending = false;
    ++kicks;
    if (on_kick) on_kick(vu, itop, kFlushed, 0);
    unpacked.clear();
}

}  // namespace q9asset
