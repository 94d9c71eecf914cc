/*
 * Converts one save directory between CardSaveDirectory and two export formats. write_psu lays out
 * card entries through put_dir_entry, and read_psu reads the same offsets back. read_max checks
 * the header, has lzari_decode unpack the rest and gives the result to read_max_files, which
 * splits it into files. The readers stop at the first bad field, set err and return nothing, so a
 * caller never gets a partly filled directory. Directory and file names must pass
 * is_safe_card_name before they are accepted.
 */
#include "save/psu_max.h"
#include "save/fs_util.h"

#include <cstring>

#include "asset/bytes.h"

namespace q9native::save {

using detail::set_err;

namespace {

constexpr size_t kEntryBytes = 512;
// The fixed part read by read_max: the last field it uses is the word at 88, and the compressed
// data begins right after it.
constexpr size_t kMaxHeaderBytes = 92;

// A NUL-ended name field of at most 32 bytes.
std::string field_name(q9asset::Bytes b, size_t pos, size_t width = 32) {
    // Also stops where the data ends, so a field cut short gives a shorter name and no read past
    // the end.
    std::string s;
    for (size_t i = 0; i < width && b.has(pos + i, 1); ++i) {
        const char c = char(b.u8(pos + i));
        if (c == '\0') break;
        s.push_back(c);
    }
    return s;
}

}  // namespace

void put_dir_entry(std::vector<uint8_t>& out, uint16_t mode, uint32_t length, const CardTimestamp& created,
                   const CardTimestamp& modified, std::string_view name) {
    const size_t at = out.size();
    // Zero-filling the whole entry first is what makes the gaps, and the end of a short name, come
    // out as 0.
    out.resize(at + kEntryBytes, 0);
    std::vector<uint8_t> head;
    put_le16(head, mode);
    put_le16(head, 0);
    put_le32(head, length);
    put_card_timestamp(head, created);
    std::memcpy(out.data() + at, head.data(), head.size());
    head.clear();
    put_card_timestamp(head, modified);
    std::memcpy(out.data() + at + 0x18, head.data(), 8);
    // At most 31 bytes are copied, so the last byte of the 32-byte field stays 0 and field_name
    // finds an end.
    std::memcpy(out.data() + at + 0x40, name.data(), name.size() < 31 ? name.size() : 31);
}

std::vector<uint8_t> write_psu(const CardSaveDirectory& d) {
    std::vector<uint8_t> out;
    const uint16_t dir_mode = d.mode | 0x8020;
    // The count includes the "." and ".." entries: three files are written as 5, and read_psu
    // takes the two off again.
    put_dir_entry(out, dir_mode, uint32_t(d.files.size() + 2), d.created, d.modified, d.name);
    put_dir_entry(out, dir_mode, 0, d.created, d.modified, ".");
    put_dir_entry(out, dir_mode, 0, d.created, d.modified, "..");
    for (const CardSaveFile& f : d.files) {
        put_dir_entry(out, f.mode | 0x8010, uint32_t(f.bytes.size()), f.created, f.modified, f.name);
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        // Pads the contents to a multiple of 1024: 1500 bytes leave 476 over and get 548 zeros.
        // The outer remainder turns 1024 into 0, so a file that already fits gets no extra block.
        out.resize(out.size() + (1024 - f.bytes.size() % 1024) % 1024, 0);
    }
    return out;
}

std::optional<CardSaveDirectory> read_psu(const uint8_t* data, size_t size, std::string* err) {
    const q9asset::Bytes b(data, size);
    if (size < 3 * kEntryBytes) {
        set_err(err, "not a .psu (too short)");
        return std::nullopt;
    }
    for (size_t k = 0; k < 3; ++k) {
        // Bit 0x20 marks a directory and 0x10 a file; write_psu sets them, and the three leading
        // entries must be directories.
        if (!(b.u8(k * kEntryBytes) & 0x20)) {
            set_err(err, "not a .psu (no directory header)");
            return std::nullopt;
        }
    }
    if (field_name(b, kEntryBytes + 0x40) != "." || field_name(b, 2 * kEntryBytes + 0x40) != "..") {
        set_err(err, "not a .psu (no directory header)");
        return std::nullopt;
    }
    const uint32_t count = b.u32(0x04);
    if (count < 2 || count > 4096) {
        set_err(err, ".psu: a directory of " + std::to_string(count) + " entries");
        return std::nullopt;
    }
    CardSaveDirectory dir;
    dir.name = field_name(b, 0x40);
    if (!is_safe_card_name(dir.name)) {
        set_err(err, ".psu: a bad directory name");
        return std::nullopt;
    }
    dir.mode = b.u16(0);
    dir.created = get_card_timestamp(data, size, 0x08);
    dir.modified = get_card_timestamp(data, size, 0x18);
    size_t pos = 3 * kEntryBytes;
    // Written as i + 2 < count so that nothing is subtracted from an unsigned count.
    for (uint32_t i = 0; i + 2 < count; ++i) {
        const size_t left = pos <= size ? size - pos : 0;
        if (left < kEntryBytes) {
            set_err(err, ".psu truncated");
            return std::nullopt;
        }
        if (!(b.u8(pos) & 0x10)) {
            set_err(err, ".psu: a subdirectory (not supported)");
            return std::nullopt;
        }
        const uint64_t length = b.u32(pos + 0x04);
        // left is at least one entry here, so the subtraction cannot wrap. The test must precede
        // the assign below, which copies straight from data.
        if (length > left - kEntryBytes) {
            set_err(err, ".psu truncated");
            return std::nullopt;
        }
        CardSaveFile f;
        f.name = field_name(b, pos + 0x40);
        if (!is_safe_card_name(f.name)) {
            set_err(err, ".psu: a bad file name");
            return std::nullopt;
        }
        f.mode = b.u16(pos);
        f.created = get_card_timestamp(data, size, pos + 0x08);
        f.modified = get_card_timestamp(data, size, pos + 0x18);
        f.bytes.assign(data + pos + kEntryBytes, data + pos + kEntryBytes + length);
        dir.files.push_back(std::move(f));
        // Steps over the padding but never past the end, so a last file without its padding is
        // accepted: 1500 bytes with 1600 left would need 2048, and pos moves by 1600 to the end.
        const uint64_t padded = (length + 1023) / 1024 * 1024;
        const uint64_t room = left - kEntryBytes;
        pos += kEntryBytes + size_t(padded < room ? padded : room);
    }
    return dir;
}

std::optional<CardSaveDirectory> read_max(const uint8_t* data, size_t size, std::string* err) {
    const q9asset::Bytes b(data, size);
    if (size <= 91 || std::memcmp(data, "Ps2PowerSave", 12) != 0) {
        set_err(err, "not a .max");
        return std::nullopt;
    }
    const uint32_t c = b.u32(80);
    const uint32_t files = b.u32(84);
    const uint32_t unpacked = b.u32(88);
    if (files > kMaxMaxFiles || unpacked > kMaxUnpackedBytes) {
        set_err(err, ".max: implausible header");
        return std::nullopt;
    }
    const size_t after = size - kMaxHeaderBytes;
    size_t packed = after;
    // c counts four bytes more than the stream: 1004 means 1000 compressed bytes, and what follows
    // them is ignored. If c equals the unpacked size or does not fit the data, everything after
    // the header is decoded.
    if (c != unpacked && c >= 4 && size_t(c) - 4 <= after) packed = size_t(c) - 4;
    auto out = lzari_decode(data + kMaxHeaderBytes, packed, unpacked);
    if (!out) {
        set_err(err, ".max: the compressed data ends early");
        return std::nullopt;
    }
    return read_max_files(out->data(), out->size(), files, field_name(b, 16), err);
}

std::optional<CardSaveDirectory> read_max_files(const uint8_t* data, size_t size, uint32_t file_count,
                                                const std::string& directory_name, std::string* err) {
    // Works on unpacked data where an entry is a 4-byte length, a 32-byte name and the contents.
    // There are no times or modes to read, so the modes are constants.
    if (!is_safe_card_name(directory_name)) {
        set_err(err, ".max: a bad directory name");
        return std::nullopt;
    }
    const q9asset::Bytes b(data, size);
    CardSaveDirectory dir;
    dir.name = directory_name;
    dir.mode = kDefaultDirMode;
    const char* kEnds = ".max: the unpacked data ends early";
    size_t pos = 0;
    for (uint32_t i = 0; i < file_count; ++i) {
        if (!b.has(pos, 36)) {
            set_err(err, kEnds);
            return std::nullopt;
        }
        const uint32_t length = b.u32(pos);
        if (!b.has(pos + 36, length)) {
            set_err(err, kEnds);
            return std::nullopt;
        }
        CardSaveFile f;
        f.name = field_name(b, pos + 4);
        if (!is_safe_card_name(f.name)) {
            set_err(err, ".max: a bad file name");
            return std::nullopt;
        }
        f.mode = kMaxFileMode;
        f.bytes.assign(data + pos + 36, data + pos + 36 + length);
        dir.files.push_back(std::move(f));
        // The next entry begins at the first p at or after the contents' end
        // with p + 8 a multiple of 16.
        const size_t end = pos + 36 + length;
        // For contents ending at 86, 94 % 16 is 14, so the next entry starts at 88. An end at 136
        // already fits, since 144 is a multiple of 16, and the outer remainder keeps the step at
        // 0.
        pos = end + (16 - (end + 8) % 16) % 16;
    }
    return dir;
}

}  // namespace q9native::save
