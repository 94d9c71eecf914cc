/*
 * Builds a loadable car file from a prototype's data and a donor car's engine sound. The
 * conversion first tests both inputs without writing anything: one walker follows the prototype's
 * offsets and records how far they reach, and a separate check follows the donor's sound. Only
 * then is the result assembled, and its absolute offsets are patched using positions read from the
 * untouched prototype. Faults travel as text, where an empty string means success, and the first
 * one found ends the conversion with the output left empty.
 */
#include "asset/car_convert.h"

#include <algorithm>
#include <cstdio>

#include "asset/car.h"
#include "asset/raster.h"

namespace q9asset {

namespace {

constexpr size_t kProtoData = 0x16E0;    // where a prototype's data begins
// A multiple of 16, so data keeps its alignment within 16 bytes. The first LOD block lands at
// 0x16E0 + 0x100 = 0x17E0, above the 0x16F0 that the header rule demands.
constexpr size_t kMove = 0x100;          // how far it moves up
// 0x16E0 is 5856, plus 18 list offsets of 4 bytes each (72), makes 5928.
constexpr size_t kProtoMinBytes = 5928;  // a prototype header and its first LOD block
constexpr size_t kLodOffsets = 0x4C;
constexpr size_t kRaster = 0x60;
constexpr size_t kHeaderLists[2] = {0x64, 0x68};
constexpr size_t kLightGroups = 0x1664;
constexpr size_t kLightCounts = 0x16AC;
constexpr size_t kTable = 0x16C0;
constexpr size_t kTableOther = 0x16C4;
constexpr size_t kTableCount = 0x16C8;
constexpr size_t kSoundA = 0x16DC;
// In a prototype this place is already the first LOD block; it becomes a header field only in the
// gap that the move opens. Read it from the donor, never from the prototype.
constexpr size_t kSoundB = 0x16E0;
// Covers the fields read from a sound structure: the u32 at +60 and the byte at +64.
constexpr size_t kSoundBytes = 68;
constexpr int kLods = 5;
constexpr int kLists = 18;
constexpr int kGroups = 18;
constexpr size_t kLightBytes = 48;
constexpr size_t kTableEntry = 12;
constexpr size_t kGameBlock = 2048;

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32.
size_t round16(size_t n) { return (n + 15) / 16 * 16; }

// The walk over the prototype: how far the tested ranges reach, what was
// counted, and the first fault.
struct Scan {
    Bytes file;
    size_t furthest = kProtoData;
    uint32_t lists = 0;
    uint32_t packets = 0;
    std::string error;

    // Every range the walk accepts passes through here, so `furthest` is the end of the highest
    // one. A failed test leaves `furthest` alone and sets `error`, which the callers return as it
    // is.
    bool check(const char* what, size_t at, size_t length) {
        if (!file.has(at, length)) {
            error = std::string(what) + " at " + hex(at) + " outside the file";
            return false;
        }
        furthest = std::max(furthest, at + length);
        return true;
    }

    // The first 16 bytes are tested on their own because the tag in them gives the full length.
    // The tag's low half counts the 16-byte units that follow it: 0x60000005 means 5 * 16 + 16 =
    // 96 bytes.
    bool packet(size_t at) {
        if (!check("a mesh packet", at, 16)) return false;
        const uint32_t tag = file.u32(at);
        if (tag >> 16 != 0x6000) {
            error = "the mesh at " + hex(at) + " is not a DMA RET packet";
            return false;
        }
        ++packets;
        return check("a mesh packet", at, size_t(tag & 0xFFFF) * 16 + 16);
    }

    // The entries that pass, or -1 on a failure. In counting mode a failing
    // entry ends the walk and leaves no trace; the entries before it count.
    int list(size_t at, bool counting) {
        // A list header is 12 bytes: a signed count in its first byte and, at +4, the entries'
        // offset from the list's own start. A fault in the header or in the extent of the entries
        // returns -1 in counting mode too; only a bad packet is tolerated there.
        if (!check("a mesh list", at, 12)) return -1;
        ++lists;
        const int count = int8_t(file.u8(at));
        if (count < 0) {
            error = "the mesh list at " + hex(at) + " has a negative count";
            return -1;
        }
        const size_t entries = at + file.u32(at + 4);
        if (count > 0 && !check("a mesh list's entries", entries, 16 * size_t(count))) return -1;
        for (int j = 0; j < count; ++j) {
            const size_t e = entries + 16 * size_t(j);
            // Saved because the first packet of an entry may pass and raise both values before the
            // second one fails. Without the rollback, a cut-off entry would still be counted and
            // could keep trailing zeros from being trimmed.
            const size_t saved_end = furthest;
            const uint32_t saved_packets = packets;
            const uint32_t second = file.u32(e + 4);
            // Both offsets count from the entry itself, not from the list. A zero second offset
            // means there is no second packet, while the first is always followed.
            if (packet(e + file.u32(e)) && (second == 0 || packet(e + second))) continue;
            if (!counting) return -1;
            furthest = saved_end;
            packets = saved_packets;
            error.clear();
            return j;
        }
        return count;
    }

    // Follows the texture from its header to the upload records and then to each record's pixels.
    // Upload and pixel offsets both count from the raster header.
    bool raster(size_t at) {
        RasterHeader h;
        std::string reason;
        if (!read_raster_header(file, at, h, &reason)) {
            error = "the texture at " + hex(at) + ": " + reason;
            return false;
        }
        if (!check("the texture", at, kRasterHeaderSize)) return false;
        const size_t upload = at + h.upload_offset;
        // The records start 64 bytes in, yet this length covers what is read of them. With 2
        // transfers it is 144 bytes; the last record begins at +128 and its two u32 values end at
        // +136.
        if (!check("the texture's upload", upload, size_t(h.transfer_count) * 64 + 16)) return false;
        for (size_t t = 0; t < h.transfer_count; ++t) {
            const size_t record = upload + 64 + 64 * t;
            if (!check("the texture's pixels", at + file.u32(record + 4), size_t(file.u32(record) & 0xFFFF) * 16))
                return false;
        }
        return true;
    }
};

uint32_t first_lod(Bytes file) {
    // Zero doubles as "none found yet" and "block absent", so the result is 0 only when all five
    // offsets are 0.
    uint32_t first = 0;
    for (int k = 0; k < kLods; ++k) {
        const uint32_t at = file.u32(kLodOffsets + 4 * size_t(k));
        if (at != 0 && (first == 0 || at < first)) first = at;
    }
    return first;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Writes little-endian whatever the host's byte order. The four bytes must already exist in
    // the buffer.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return Bytes(b).u32(at); }

// Adds the move to a non-zero offset of the result.
void move_offset(std::vector<uint8_t>& b, size_t at) {
    // Zero means absent and has to stay zero. The move is added in place, so each field may be
    // passed only once.
    const uint32_t v = get32(b, at);
    if (v != 0) put32(b, at, uint32_t(v + kMove));
}

// The donor's engine sound: every structure, entry, sub-entry and data place
// must lie in the tail from Q on, which moves as one block.
std::string check_sound(Bytes donor, size_t q, uint32_t s) {
    // The order matters: `s` is known to be below the size before the unsigned subtraction, which
    // would otherwise wrap.
    if (s < q || s >= donor.size || donor.size - s < kSoundBytes)
        return "the donor's engine sound structure at " + hex(s) + " is outside its data";
    const uint32_t table_rel = donor.u32(s + 60);
    if (table_rel == 0) return {};
    const size_t table = size_t(s) + table_rel;
    const size_t entries = donor.u8(s + 64);
    if (table < q || !donor.has(table, 16 * entries)) return "the donor's engine sound entries are outside its data";
    for (size_t i = 0; i < entries; ++i) {
        const size_t e = table + 16 * i;
        // Offsets are signed from here down and each counts from the record that holds it, so a
        // target may lie before its record. The sums use 64-bit signed values so that a negative
        // result fails the comparison with `q` instead of wrapping.
        const int32_t sub_rel = int32_t(donor.u32(e + 8));
        if (sub_rel == 0) continue;
        const int64_t sub = int64_t(e) + sub_rel;
        const size_t subs = donor.u8(e + 12);
        if (sub < int64_t(q) || !donor.has(size_t(sub), 8 * subs))
            return "the donor's engine sound sub-entries are outside its data";
        for (size_t k = 0; k < subs; ++k) {
            const int64_t at = sub + int64_t(8 * k);
            const int32_t data_rel = int32_t(donor.u32(size_t(at)));
            if (data_rel == 0) continue;
            const int64_t data = at + data_rel;
            if (data < int64_t(q) || data >= int64_t(donor.size)) return "the donor's engine sound data is outside it";
        }
    }
    return {};
}

std::string fail(std::vector<uint8_t>& out, std::string reason) {
    out.clear();
    return reason;
}

}  // namespace

bool car_is_prototype(Bytes file) {
    // The five LOD offsets end at 0x60, so 100 bytes are enough for the fields read here. Passing
    // is no promise of conversion, which needs at least 5928 bytes and walks the contents.
    if (file.size < kCarHeaderBytes) return false;
    const uint32_t version = file.u32(0);
    return (version == 0x14 || version == 0x15) && first_lod(file) == kProtoData;
}

std::string convert_prototype_car(Bytes proto, Bytes donor, std::vector<uint8_t>& out, CarConvertInfo* info) {
    // `proto` and `donor` must not view the memory of `out`, which is cleared here and refilled
    // while both are still being read.
    out.clear();
    if (proto.size < kProtoMinBytes) return "too short for a prototype vehicle file";
    const uint32_t version = proto.u32(0);
    if (version != 0x14 && version != 0x15)
        return "not a prototype vehicle file (version " + hex(version) + "; 0x14 / 0x15 are converted)";
    const uint32_t lod0 = first_lod(proto);
    if (lod0 != kProtoData) return "not the prototype layout (its first LOD block at " + hex(lod0) + ", not 0x16E0)";

    // The donor and its engine sound.
    std::string reason = car_file_error(donor);
    if (!reason.empty()) return "the donor: " + reason;
    if (donor.u32(0) != 0x17) return "the donor is not a game car file (version " + hex(donor.u32(0)) + ")";
    const uint32_t sound_a = donor.u32(kSoundA), sound_b = donor.u32(kSoundB);
    if (sound_a == 0 && sound_b == 0)
        return "the donor has no engine sound (+0x16DC / +0x16E0 are 0: a traffic vehicle's file?)";
    // The lower of the non-zero offsets starts the tail, and everything from there to the donor's
    // end is copied.
    const size_t q = sound_a == 0 ? sound_b : sound_b == 0 ? sound_a : std::min(sound_a, sound_b);
    if (q < kCarFirstLod || q >= donor.size) return "the donor's engine sound at " + hex(q) + " is outside its data";
    for (uint32_t s : {sound_a, sound_b}) {
        if (s == 0) continue;
        reason = check_sound(donor, q, s);
        if (!reason.empty()) return reason;
    }
    // The tail is to hold sound only, so no other donor structure may begin in it. Absent ones
    // have offset 0 and pass.
    for (int k = 0; k < kLods; ++k)
        if (donor.u32(kLodOffsets + 4 * size_t(k)) >= q) return "the donor's LOD block lies in its engine sound's tail";
    for (size_t field : {kRaster, kHeaderLists[0], kHeaderLists[1], kTable, kTableOther})
        if (donor.u32(field) >= q) return "the donor's data at +" + hex(field) + " lies in its engine sound's tail";
    for (int k = 0; k < kGroups; ++k)
        if (donor.u32(kLightGroups + 4 * size_t(k)) >= q) return "the donor's lights lie in its engine sound's tail";

    // Every structure of the prototype.
    Scan scan;
    scan.file = proto;
    uint32_t lod_blocks = 0;
    for (int k = 0; k < kLods; ++k) {
        const size_t p = proto.u32(kLodOffsets + 4 * size_t(k));
        if (p == 0) continue;
        if (p < kProtoData) return "a LOD block at " + hex(p) + " inside the header";
        if (!scan.check("a LOD block", p, 72)) return scan.error;
        ++lod_blocks;
        for (int i = 0; i < kLists; ++i) {
            const size_t u = proto.u32(p + 4 * size_t(i));
            if (u == 0) continue;
            size_t list = p + u;
            if (version == 0x14) {
                if (u < p) return "the LOD block at " + hex(p) + " has a list before it (" + hex(u) + ")";
                list = u;
            }
            // A damaged entry in a LOD block's list refuses the whole file; only the two header
            // lists below are shortened instead.
            if (scan.list(list, false) < 0) return scan.error;
        }
    }
    const size_t raster = proto.u32(kRaster);
    if (raster != 0) {
        if (raster < kProtoData) return "the texture at " + hex(raster) + " inside the header";
        if (!scan.raster(raster)) return scan.error;
    }
    // -1 rather than 0 marks an intact list, because a list whose very first entry fails has 0
    // good entries.
    int good[2] = {-1, -1};  // the header lists' passing entries, when fewer than their count
    int32_t dropped = 0;
    for (int h = 0; h < 2; ++h) {
        const size_t at = proto.u32(kHeaderLists[h]);
        if (at == 0) continue;
        if (at < kProtoData) return "the mesh list at +" + hex(kHeaderLists[h]) + " inside the header";
        const int n = scan.list(at, true);
        if (n < 0) return scan.error;
        const int count = int8_t(proto.u8(at));
        // With a count of 10 and a fault in the entry at index 7, the walk returns 7: `good`
        // becomes 7 and `dropped` grows by 3. Entries after the faulty one go as well, since
        // shortening the count can only cut the end.
        if (n != count) {
            good[h] = n;
            dropped += count - n;
        }
    }
    for (int k = 0; k < kGroups; ++k) {
        const size_t g = proto.u32(kLightGroups + 4 * size_t(k));
        if (g == 0) continue;
        if (g < kProtoData) return "a light group inside the header";
        if (!scan.check("a light group", g, kLightBytes * proto.u8(kLightCounts + size_t(k)))) return scan.error;
    }
    const size_t table = proto.u32(kTable), table_other = proto.u32(kTableOther);
    const int table_count = int8_t(proto.u8(kTableCount));
    if (table != 0 || table_other != 0) {
        if ((table != 0 && table < kProtoData) || (table_other != 0 && table_other < kProtoData) || table_count < 0)
            return "the +0x16C0 table inside the header";
        if (table != 0) {
            if (!scan.check("the +0x16C0 table", table, kTableEntry * size_t(table_count))) return scan.error;
            for (int i = 0; i < table_count; ++i) {
                // A zero offset is refused here too, so every entry of an accepted table is a real
                // offset that must be moved later.
                const size_t at = proto.u32(table + kTableEntry * size_t(i) + 8);
                if (at < kProtoData || at >= proto.size) return "a +0x16C0 table entry outside the file";
            }
        }
    }

    // The data kept: with no 0x16C0 table the zero bytes past everything
    // walked are dropped; with one, whatever it points into may lie there.
    size_t end = proto.size;
    if (table == 0 && table_other == 0) {
        while (end > scan.furthest && proto.data[end - 1] == 0) --end;
        end = std::max(end, scan.furthest);
    }
    // Rounding can pass the end of the prototype by up to 15 bytes, so the copy below stops at the
    // real size and the resize after it supplies zeros.
    const size_t kept = round16(end);

    // Every byte of data moves 256 bytes up.
    out.assign(proto.data, proto.data + kProtoData);
    out.resize(kProtoData + kMove, 0);
    out.insert(out.end(), proto.data + kProtoData, proto.data + std::min(kept, proto.size));
    out.resize(kept + kMove, 0);

    put32(out, 0, 0x17);
    for (int k = 0; k < kLods; ++k) {
        // The block's old position comes from the prototype, as the field in `out` is about to
        // change. Offsets relative to their own structure need no patch, because both ends move
        // together.
        const size_t p = proto.u32(kLodOffsets + 4 * size_t(k));
        if (p == 0) continue;
        move_offset(out, kLodOffsets + 4 * size_t(k));
        if (version != 0x14) continue;
        // Version 0x14 lists are absolute; the game's are relative to their block.
        for (int i = 0; i < kLists; ++i) {
            const uint32_t u = proto.u32(p + 4 * size_t(i));
            // A block at 0x16E0 with a list at 0x1800 stores 0x120. The block then sits at 0x17E0,
            // and 0x17E0 + 0x120 = 0x1900 is where the list was moved.
            if (u != 0) put32(out, p + kMove + 4 * size_t(i), uint32_t(u - p));
        }
    }
    for (size_t field : {kRaster, kHeaderLists[0], kHeaderLists[1], kTable, kTableOther}) move_offset(out, field);
    for (int k = 0; k < kGroups; ++k) move_offset(out, kLightGroups + 4 * size_t(k));
    for (int h = 0; h < 2; ++h)
        if (good[h] >= 0) out[proto.u32(kHeaderLists[h]) + kMove] = uint8_t(good[h]);
    if (table != 0)
        for (int i = 0; i < table_count; ++i) move_offset(out, table + kMove + kTableEntry * size_t(i) + 8);

    // The donor's engine sound at the end, its two offsets pointing at it.
    out.resize(round16(out.size()), 0);
    const size_t sound_at = out.size();
    out.insert(out.end(), donor.data + q, donor.data + donor.size);
    // Each offset keeps its distance from the start of the tail. With `q` 0x20000, a structure at
    // 0x20100 and the tail placed at 0x18000, the new offset is 0x18100. An absent one is written
    // as 0, replacing whatever the prototype's header held there.
    put32(out, kSoundA, sound_a == 0 ? 0 : uint32_t(sound_a - q + sound_at));
    put32(out, kSoundB, sound_b == 0 ? 0 : uint32_t(sound_b - q + sound_at));

    // Testing before the padding is enough: 466944 is 228 * 2048, so a size within the limit
    // cannot be padded beyond it.
    if (out.size() > kCarMemoryBytes)
        return fail(out, "too big for the game's car memory (" + std::to_string(round16(out.size())) +
                             " bytes, at most " + std::to_string(kCarMemoryBytes) + ")");
    out.resize((out.size() + kGameBlock - 1) / kGameBlock * kGameBlock, 0);
    // The header's u32 at 8 takes the padded size, so this must follow the last resize.
    put32(out, 8, uint32_t(out.size()));

    reason = car_file_error(out);
    if (!reason.empty()) return fail(out, "the converted file is not taken: " + reason);
    // Filled only on success; after a failure the caller's `info` is as it was.
    if (info) {
        info->version = version;
        // Counted in the prototype's own positions; in the result this data ends 0x100 later.
        info->data_end = kept;
        info->sound_offset = sound_at;
        info->sound_size = donor.size - q;
        info->size = out.size();
        info->lod_blocks = lod_blocks;
        info->mesh_lists = scan.lists;
        info->mesh_packets = scan.packets;
        info->dropped_entries = dropped;
    }
    return {};
}

}  // namespace q9asset
