// HD texture packs: folder trees of PNG and DDS pictures named by key
// (hd/hd_keys.h), indexed into one table; the DDS header check; and the
// decoding of a replacement to RGBA with the PS2's alpha range expanded.
//
//   HdIndex              key to file path
//   HdPack               the index of one or more pack folders
//   DdsInfo / parse_dds  what a DDS file holds, and its refusals
//   decode_dds / decode_replacement / load_replacement / load_dds   to RGBA
//   hd_expand_alpha      2a below 128, 255 from 128 on
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset/image.h"
#include "hd/hd_keys.h"

namespace q9asset {

// Replacement files are read whole up to this size (above the largest DDS
// that parse_dds accepts: 16384 x 16384 RGBA8 with its mips).
constexpr uint64_t kHdMaxFileBytes = uint64_t(3) << 29;  // 1.5 GiB

// The largest replacement the game can use: the GS's largest texture, 1024
// x 1024 (TW and TH stop at 10), at the largest scale a pack is made at. A
// larger picture is refused before it is decoded ("W x H pixels: larger than
// the game can use (at most 8192 x 8192)"): a small PNG of zeros can
// announce 16384 x 16384 and would decode to a gigabyte.
constexpr int32_t kHdLargestGsSide = 1024;
constexpr int32_t kHdMaxScale = 8;
constexpr int32_t kHdMaxSide = kHdLargestGsSide * kHdMaxScale;

// The size check above: true when a w x h replacement is usable, else false
// with the reason in `error` (may be null).
bool hd_usable_size(int64_t width, int64_t height, std::string* error = nullptr);

// Key -> file path for a pack of any size: the entries in the order they
// were added, in blocks that never move, and one flat table of entry numbers
// probed in line (a pack of 100,000 files costs no allocation per key and no
// rehash of linked nodes).
class HdIndex {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();
    // The path of `key`, or null.
    const std::string* find(const HdKey& key) const;
    // The path of `key`, added empty when absent.
    std::string& operator[](const HdKey& key);
    // The entry of `key`, added with `path` when absent: its number (entries
    // are numbered 0, 1, ... in the order they were added) and whether it was
    // added now.
    std::pair<size_t, bool> try_emplace(const HdKey& key, std::string_view path);
    std::string& path(size_t entry) { return blocks_[entry / kBlock][entry % kBlock].path; }

private:
    struct Entry {
        HdKey key;
        std::string path;
    };
    static constexpr size_t kBlock = 1024;

    void grow();

    std::vector<std::vector<Entry>> blocks_;  // each reserved to kBlock at its start
    std::vector<uint64_t> slots_;             // 0 empty, else the hash's high half and the entry number + 1
    size_t size_ = 0;
};

struct HdPack {
    std::string folder;                // the first folder of the last open
    HdIndex index;                     // key -> file path
    uint64_t other = 0;                // files not indexed: wrong extension or no key
    uint64_t dds = 0;                  // DDS files indexed
    uint64_t png = 0;                  // PNG files indexed
    uint64_t duplicates = 0;           // names already indexed from the same folder
    uint64_t left_out = 0;             // entries whose type could not be read (dangling links)
    std::vector<std::string> folders;  // the folders scanned, in order

    // Empties the index and scans `folders` in order (an earlier folder's
    // file wins). True when at least one was a directory; `error` receives
    // the folders' messages joined by "; ", empty when all went well.
    bool open(const std::vector<std::string>& folders, std::string* error = nullptr);
    bool open(const std::string& folder, std::string* error = nullptr);
    // Scans one more folder. False with "not a directory: <folder>" when it is
    // not one; otherwise true, with the duplicates, the entries left out and
    // a stopped scan in `error`.
    bool add(const std::string& folder, std::string* error = nullptr);
    // The file of `key`, or null.
    const std::string* find(const HdKey& key) const;
};

// DdsInfo::format values (the Image formats, and the two byte orders).
constexpr uint32_t kDdsBc1 = 1;
constexpr uint32_t kDdsBc2 = 2;
constexpr uint32_t kDdsBc3 = 3;
constexpr uint32_t kDdsRgba8 = 4;
constexpr uint32_t kDdsBgra8 = 5;
constexpr uint32_t kDdsBc7 = 7;

struct DdsInfo {
    uint32_t format = 0;
    int32_t width = 0, height = 0;  // level 0, 1..16384
    int32_t levels = 0;             // levels wholly in the file, 1..15
    uint64_t offset = 0;            // level 0's data: 128, or 148 after a DX10 header
};

// The bytes of one level of `format` and size w x h.
uint64_t dds_level_bytes(uint32_t format, int32_t w, int32_t h);

// Checks a DDS header and counts the levels the file holds; false with the
// reason ("not a DDS file", "DDS data truncated", ...) otherwise.
bool parse_dds(const uint8_t* data, size_t size, DdsInfo& info, std::string* error = nullptr);

// Level 0 of a DDS as RGBA, alpha expanded.
bool decode_dds(const uint8_t* data, size_t size, Image& image, std::string* error = nullptr);

// A PNG (by its signature) or DDS replacement as RGBA, alpha expanded;
// `opaque` receives whether a PNG carries no alpha (false for DDS). A
// picture larger than kHdMaxSide is refused before it is decoded.
bool decode_replacement(const uint8_t* data, size_t size, Image& image, std::string* error = nullptr,
                        bool* opaque = nullptr);

// The same from a file (read up to kHdMaxFileBytes): "cannot read the
// replacement file" / "cannot read DDS file" when it cannot be read.
bool load_replacement(const std::string& path, Image& image, std::string* error = nullptr);
bool load_dds(const std::string& path, Image& image, std::string* error = nullptr);

// Pack alpha (128 opaque) to 0..255, in place over RGBA bytes.
void hd_expand_alpha(uint8_t* rgba, size_t pixels);
inline uint8_t hd_expand_alpha(uint8_t a) { return a >= 128 ? 255 : uint8_t(2 * a); }

}  // namespace q9asset
