// VIF interpreter. Command codes, UNPACK formats and the write rules follow
// the PS2's VIF as documented in the EE User's Manual (VIF chapter).
#include "asset/vif.h"

#include <algorithm>
#include <cstdio>

namespace q9asset {

namespace {

void set_err(std::string* err, const char* text) {
    if (err) *err = text;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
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
        case 16: v = uint32_t(p[0] | p[1] << 8); break;
        case 8: v = p[0]; break;
        default: v = p[0] & 0x0F; break;  // a 4-bit element is the low nibble of the byte it starts in
    }
    if (!usn && (v >> (width - 1) & 1)) v |= ~0u << width;
    return v;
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
            // UNPACK
            const int vl = cmd & 3, vn = cmd >> 2 & 3;
            const bool masked = cmd & 0x10;
            const uint32_t addr = imm & 0x3FF;
            const bool usn = imm >> 14 & 1;
            const uint32_t count = num ? num : 256;
            const bool v45 = vn == 3 && vl == 3;
            const int width = v45 ? 16 : 32 >> vl;
            const int elements = v45 ? 1 : vn + 1;
            const bool skipping = wl <= cl;
            const uint64_t vectors = skipping ? count : (count / wl) * cl + std::min(cl, count % wl);
            uint64_t bytes = (vectors * uint64_t(elements) * width + 7) / 8;
            bytes = (bytes + 3) & ~uint64_t(3);
            if (bytes > n - pos) {
                set_err(err, "UNPACK data past the end of the packet");
                return false;
            }
            const int code = vn * 4 + vl;
            std::string name = kFormatNames[code];
            if (masked) name += " (mask)";
            ++unpack_counts[name];
            unpacked[addr] = code;

            const uint8_t* src = data + pos;
            size_t taken = 0;  // data vectors read so far
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t c = i % wl;
                uint32_t dst;
                bool has_data = true;
                if (skipping) {
                    dst = (addr + (i / wl) * cl + c) % VuMemory::kQuadwords;
                } else {
                    dst = (addr + i) % VuMemory::kQuadwords;
                    has_data = c < cl;
                }
                uint32_t value[4] = {};
                int words_with_data = 0;
                if (has_data) {
                    if (v45) {
                        uint32_t v = element(src, taken, 16, true);
                        value[0] = (v & 0x1F) << 3;
                        value[1] = (v >> 5 & 0x1F) << 3;
                        value[2] = (v >> 10 & 0x1F) << 3;
                        value[3] = (v & 0x8000) ? (usn ? 0x80u : 0x00FFFF80u) : 0;
                        words_with_data = 4;
                    } else if (vn == 0) {
                        value[0] = value[1] = value[2] = value[3] = element(src, taken, width, usn);
                        words_with_data = 4;
                    } else {
                        for (int k = 0; k < elements; ++k) value[k] = element(src, taken * elements + k, width, usn);
                        words_with_data = elements;
                    }
                    ++taken;
                }
                uint32_t* q = vu.q[dst];
                const uint32_t mask_shift = 8 * std::min<uint32_t>(c, 3);
                for (int k = 0; k < 4; ++k) {
                    uint32_t m = masked ? (mask >> (mask_shift + 2 * k) & 3) : (has_data ? 0 : 1);
                    switch (m) {
                        case 0:
                            if (k >= words_with_data) break;  // no data for this word: unchanged
                            if (mode == 1) {
                                q[k] = row[k] + value[k];
                            } else if (mode == 2) {
                                row[k] += value[k];
                                q[k] = row[k];
                            } else {
                                q[k] = value[k];
                            }
                            break;
                        case 1: q[k] = row[k]; break;
                        case 2: q[k] = col[k]; break;
                        default: break;  // write-protected
                    }
                }
            }
            pos += size_t(bytes);
            kick_pending = true;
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

void VifInterpreter::flush(const KickFn& on_kick) {
    if (!kick_pending) return;
    kick_pending = false;
    ++kicks;
    if (on_kick) on_kick(vu, itop, kFlushed, 0);
    unpacked.clear();
}

}  // namespace q9asset
