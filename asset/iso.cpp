// ISO 9660 (ECMA-119) volumes inside raw and CHD images: where the 2048-byte
// logical sectors lie in the image's bytes, and the whole directory tree.
//
// [SECTION] Sector layout
// [SECTION] Directory tree
#include <array>
#include <cstring>
#include <unordered_set>

#include "asset/bytes.h"
#include "asset/disc_image.h"

namespace q9asset::disc {

namespace {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint64_t kRawProbeMinSize = 17 * uint64_t(kRawSectorBytes);  // sync test needs sector 16 whole
constexpr uint32_t kFirstDescriptor = 16;
constexpr uint32_t kLastDescriptor = 63;  // at most 48 volume descriptors are looked at

// ECMA-119 volume descriptor fields.
constexpr size_t kDescType = 0;
constexpr size_t kDescIdentifier = 1;
constexpr size_t kDescBlockSize = 128;
constexpr size_t kDescRootRecord = 156;
constexpr uint8_t kTypePrimary = 1;
constexpr uint8_t kTypeTerminator = 255;

// ECMA-119 directory record fields.
constexpr size_t kRecMinBytes = 34;
constexpr size_t kRecExtent = 2;
constexpr size_t kRecLength = 10;
constexpr size_t kRecFlags = 25;
constexpr size_t kRecNameLength = 32;
constexpr size_t kRecName = 33;
constexpr uint8_t kFlagDirectory = 2;
constexpr uint8_t kFlagMultiExtent = 128;

uint64_t byte_space_size(const Image& image) {
    return image.chd ? chd_layout(*image.chd).logical_size : image.file_size;
}

// The CD sync pattern (00, ten FF, 00) at address; gives the mode byte (1 or
// 2), or 0 when there is no sync.
int cd_sync_mode(Image& image, uint64_t address) {
    static constexpr uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    uint8_t head[16];
    if (read_image_bytes(image, address, head, sizeof head) != int64_t(sizeof head)) return 0;
    if (std::memcmp(head, kSync, sizeof kSync) != 0) return 0;
    return head[15] == 1 || head[15] == 2 ? head[15] : 0;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Sector layout

bool probe_sector_format(Image& image, uint8_t* descriptor) {
    image.base = 0;
    image.sector_size = kSectorBytes;
    image.data_offset = 0;
    const ChdLayout chd = image.chd ? chd_layout(*image.chd) : ChdLayout{};
    if (chd.is_cd) {
        constexpr uint32_t kFrameBytes = 2448;  // 2352 of sector and 96 of subcode
        image.base = chd.first_frame * kFrameBytes;
        image.sector_size = kFrameBytes;
        image.data_offset = chd.data_offset;
        if (chd.raw_track) {
            int mode = cd_sync_mode(image, image.base + 16 * uint64_t(kFrameBytes));
            if (mode) image.data_offset = mode == 1 ? 16 : 24;
        }
    } else if (byte_space_size(image) >= kRawProbeMinSize) {
        int mode = cd_sync_mode(image, 16 * uint64_t(kRawSectorBytes));
        if (mode) {
            image.sector_size = kRawSectorBytes;
            image.data_offset = mode == 1 ? 16 : 24;
        }
    }
    for (uint32_t n = kFirstDescriptor; n <= kLastDescriptor; ++n) {
        if (read_logical(image, uint64_t(n) * kSectorBytes, descriptor, kSectorBytes) != int64_t(kSectorBytes)) {
            return false;
        }
        if (std::memcmp(descriptor + kDescIdentifier, "CD001", 5) != 0) return false;
        const uint8_t type = descriptor[kDescType];
        if (type == kTypeTerminator) return false;
        if (type == kTypePrimary) return Bytes(descriptor, kSectorBytes).u16(kDescBlockSize) == kSectorBytes;
    }
    return false;
}

// ---------------------------------------------------------------- [SECTION] Directory tree

namespace {

// The entry name of a record's identifier, or false when the record names
// nothing that can stand in a path.
bool record_name(Bytes name_bytes, bool is_dir, std::string* out) {
    std::string name(reinterpret_cast<const char*>(name_bytes.data), name_bytes.size);
    if (size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
    if (!is_dir && !name.empty() && name.back() == '.') name.pop_back();
    if (name.empty()) return false;
    // A name "." or ".." would climb out of its folder once joined to a path.
    if (name == "." || name == "..") return false;
    std::string utf8;
    utf8.reserve(name.size());
    for (unsigned char b : name) {
        if (b == 0 || b == '/' || b == '\\') return false;
        if (b < 0x80) {
            utf8 += char(b);
        } else {
            utf8 += char(0xC0 | (b >> 6));
            utf8 += char(0x80 | (b & 0x3F));
        }
    }
    *out = std::move(utf8);
    return true;
}

// The bytes of a directory's sectors; false on a read error, a short read,
// or sectors that lie past the end of the image.
bool read_directory_data(Image& image, uint32_t sector, uint32_t length, std::vector<uint8_t>* data) {
    data->clear();
    const uint64_t sectors = (uint64_t(length) + kSectorBytes - 1) / kSectorBytes;
    const uint64_t last_end =
        image.base + uint64_t(image.sector_size) * (uint64_t(sector) + sectors - 1) + image.data_offset + kSectorBytes;
    if (sectors == 0 || last_end > byte_space_size(image)) return sectors == 0;
    data->assign(size_t(sectors * kSectorBytes), 0);
    return read_logical(image, uint64_t(sector) * kSectorBytes, data->data(), data->size()) == int64_t(data->size());
}

}  // namespace

bool read_iso_directory(Image& image, const uint8_t* root_record) {
    const Bytes root(root_record, kRecMinBytes);
    image.entries.clear();
    ImageEntry top;
    top.is_dir = true;
    top.extents.push_back({root.u32(kRecExtent), root.u32(kRecLength)});
    image.entries.push_back(std::move(top));

    std::vector<uint32_t> stack{0};
    std::unordered_set<uint32_t> read_sectors;
    std::vector<uint8_t> data;
    while (!stack.empty()) {
        const uint32_t dir_index = stack.back();
        stack.pop_back();
        const Extent dir_extent = image.entries[dir_index].extents.front();
        // A directory met twice is a loop (or a crafted tree): refuse the image.
        if (!read_sectors.insert(dir_extent.sector).second) return false;
        if (dir_extent.length > kMaxDirectoryBytes) return false;
        if (!read_directory_data(image, dir_extent.sector, dir_extent.length, &data)) return false;
        const Bytes dir(data);

        int64_t continued = -1;  // the entry a multi-extent record continues
        size_t off = 0;
        while (off < dir_extent.length) {
            const size_t rec_len = dir.u8(off);
            if (rec_len == 0) {  // the rest of this sector is padding
                off = (off / kSectorBytes + 1) * kSectorBytes;
                continue;
            }
            if (rec_len < kRecMinBytes || off % kSectorBytes + rec_len > kSectorBytes) return false;
            const size_t name_len = dir.u8(off + kRecNameLength);
            if (rec_len < kRecName + name_len) return false;
            const Bytes rec = dir.sub(off, rec_len);
            off += rec_len;

            const Bytes name_bytes = rec.sub(kRecName, name_len);
            if (name_len == 1 && (name_bytes.u8(0) == 0 || name_bytes.u8(0) == 1)) continue;  // self, parent
            const uint8_t flags = rec.u8(kRecFlags);
            const bool is_dir = flags & kFlagDirectory;
            std::string name;
            if (!record_name(name_bytes, is_dir, &name)) continue;

            const Extent extent{rec.u32(kRecExtent), rec.u32(kRecLength)};
            int64_t made = -1;
            if (continued >= 0 && !is_dir && image.entries[size_t(continued)].name == name) {
                ImageEntry& e = image.entries[size_t(continued)];
                e.extents.push_back(extent);
                e.size += extent.length;
                made = continued;
            } else {
                if (image.entries.size() >= kMaxEntries) return false;
                ImageEntry e;
                e.name = std::move(name);
                e.is_dir = is_dir;
                e.size = is_dir ? 0 : extent.length;
                e.extents.push_back(extent);
                made = int64_t(image.entries.size());
                image.entries.push_back(std::move(e));
                image.entries[dir_index].children.push_back(uint32_t(made));
                if (is_dir) stack.push_back(uint32_t(made));
            }
            continued = (flags & kFlagMultiExtent) && !is_dir ? made : -1;
        }
    }
    return true;
}

bool read_iso_volume(Image& image) {
    std::array<uint8_t, kSectorBytes> descriptor{};
    if (!probe_sector_format(image, descriptor.data())) return false;
    return read_iso_directory(image, descriptor.data() + kDescRootRecord);
}

}  // namespace q9asset::disc
