// Internals of the disc layer shared by its path resolution (disc.cpp), the
// ISO 9660 reader (iso.cpp) and the CHD reader (chd.cpp). Not for callers
// outside the layer, except tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace q9asset::disc {

struct ChdReader;

// One run of a file's data: first 2048-byte logical sector and byte length.
struct Extent {
    uint32_t sector = 0;
    uint32_t length = 0;
};

// One file or folder of an image's ISO 9660 tree; entry 0 is the root.
struct ImageEntry {
    std::string name;  // UTF-8
    bool is_dir = false;
    uint64_t size = 0;  // 0 for folders; the sum of the extents for files
    std::vector<Extent> extents;
    std::vector<uint32_t> children;  // indices into the entry table, disc order
};

// One opened disc image, shared by the image table and every File in it.
struct Image {
    std::string key;
    int fd = -1;
    uint64_t file_size = 0;
    std::shared_ptr<ChdReader> chd;  // absent for raw images
    // Logical sector n's 2048 user bytes lie at base + n * sector_size + data_offset.
    uint64_t base = 0;
    uint32_t sector_size = 2048;
    uint32_t data_offset = 0;
    std::vector<ImageEntry> entries;

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    bool plain_layout() const { return sector_size == 2048 && base == 0 && data_offset == 0; }
};

struct Location {
    enum Kind { kNone, kHost, kImageEntry } kind = kNone;
    std::shared_ptr<Image> image;
    uint32_t entry = 0;
};

// The lexical normal form of a path: "." parts gone, "dir/.." collapsed,
// repeated separators joined, trailing "/" removed (but "/" stays "/").
std::string normal_key(const std::string& path);
// Parts separated by "/" or "\", empty parts dropped.
std::vector<std::string> split_path(const std::string& text);
// The entry reached from start by parts, or -1 ("." skipped, ".." fails,
// case-insensitive, ambiguous names fail).
int64_t walk_image_path(const Image& image, uint32_t start, const std::vector<std::string>& parts);

Location lookup(const std::string& path, bool open_images);
// The cached image for path, opening and caching it on first use; null when
// the file is no readable image.
std::shared_ptr<Image> open_image(const std::string& path);
// Drops path's image and CHD reason from the table, so that the next lookup
// opens the file again (for tests and fuzz targets that write new bytes under
// one path). Files already open keep their image.
void forget_image(const std::string& path);
// Opens path as an image without touching the image table; a CHD's reason
// for failing goes to *reason when given, and *was_chd tells whether the file
// began with the CHD magic. Used by open_image, tests and fuzz targets.
std::shared_ptr<Image> open_image_uncached(const std::string& path, std::string* reason = nullptr,
                                           bool* was_chd = nullptr);

// Reads n bytes at address of the image's byte space (the file for raw
// images, the logical bytes for CHDs): the count read, -1 on an error.
int64_t read_image_bytes(Image& image, uint64_t address, void* buffer, size_t n);
// Reads through the sector layout: the bytes of logical address L onwards,
// never crossing a 2048-byte logical sector per piece. Count read or -1.
int64_t read_logical(Image& image, uint64_t logical, void* buffer, size_t n);
// read_logical of a raw host image (sectors larger than their user bytes) in
// up to `lanes` threads at once, which take runs cut at sector boundaries in
// turn; the result is that of one read. read_logical picks the lanes by size
// and CPUs.
int64_t read_raw_split(Image& image, uint64_t logical, void* buffer, size_t n, size_t lanes);

// Positioned read of a host descriptor in chunks of at most 1 GiB, retrying
// interrupted reads, stopping at the end of the file; -1 on another error.
int64_t pread_full(int fd, void* buffer, size_t n, uint64_t offset);

// ISO 9660 (iso.cpp).
constexpr size_t kSectorBytes = 2048;
constexpr size_t kMaxDirectoryBytes = 64u << 20;
constexpr size_t kMaxEntries = 1u << 20;
bool probe_sector_format(Image& image, uint8_t* descriptor /* 2048 bytes */);
bool read_iso_directory(Image& image, const uint8_t* root_record /* 34 bytes */);
// Both steps in order: the layout, then the tree below the primary volume's root.
bool read_iso_volume(Image& image);

// CHD (chd.cpp). Opens the CHD part of image from path and reads its volume;
// a reason for failing goes to *reason (may stay empty).
bool open_chd_image(Image& image, const std::string& path, std::string* reason);
int64_t read_chd_bytes(ChdReader& chd, uint64_t address, void* buffer, size_t n);
// CD layout of a CHD, for probe_sector_format.
struct ChdLayout {
    bool is_cd = false;
    uint64_t first_frame = 0;
    uint32_t data_offset = 0;
    bool raw_track = false;
    uint64_t logical_size = 0;
};
ChdLayout chd_layout(const ChdReader& chd);

}  // namespace q9asset::disc
