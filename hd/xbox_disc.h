// The Xbox disc image reader: one image file holding an Xbox DVD file system
// (XDVDFS), opened read-only and listed once, then searched by
// case-insensitive path and read file by file from any number of threads.
//
//   XdvdfsImage::open / close    the volume and the listing of every entry
//   XdvdfsImage::key             the lookup key of a path
//   XdvdfsImage::find / read     one file by path; a whole file
//
// The volume descriptor is sector 32 of the volume (2048-byte sectors), at
// one of four bases in the image; folders are binary trees of 4-aligned
// nodes. Names read from the disc never become host paths here: "." and
// "..", and names holding "/", "\" or a zero byte, are dropped at open.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q9asset {

class XdvdfsImage {
public:
    struct Entry {
        std::string path;     // names from the root down, joined with "/", as stored
        uint64_t offset = 0;  // absolute byte offset of the data or folder table
        uint32_t size = 0;    // bytes
        bool directory = false;
    };

    // Bounds on what a damaged image may make the reader do.
    static constexpr uint64_t kMaxFileBytes = 0x40000000;  // larger files are left out
    static constexpr uint32_t kMaxTableBytes = 0x1000000;  // a larger folder table fails the open
    static constexpr int kMaxDepth = 32;                   // folder levels below the root
    static constexpr size_t kMaxEntries = 200000;

    XdvdfsImage() = default;
    ~XdvdfsImage() { close(); }
    XdvdfsImage(const XdvdfsImage&) = delete;
    XdvdfsImage& operator=(const XdvdfsImage&) = delete;

    // Opens and lists the image; on failure the reader is closed. Reasons:
    //   "cannot open the file"
    //   "not an Xbox disc image (no XDVDFS volume in it)"
    //   "the disc's folders nest too deep (a damaged image?)"
    //   "a folder on the disc is too large (a damaged image?)"
    //   "a folder on the disc lies outside the image (cut short?)"
    //   "too many files on the disc (a damaged image?)"
    //   "folders on the disc overlap (a damaged image?)"
    //   "cancelled" (the flag was set; checked before each folder is read)
    // Every folder table is read once and no two may share bytes, so the
    // tables read add up to at most the image's size.
    bool open(const std::filesystem::path& image, std::string* error = nullptr,
              const std::atomic<bool>* cancel = nullptr);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // "\" becomes "/", A-Z lower case, empty and trailing parts dropped:
    // "/DATA//global.TXD/" and "Data\Global.txd" are both "data/global.txd".
    static std::string key(std::string_view path);

    // The file entry of that key; null for none, for a folder and when closed.
    // Valid until close or the next open.
    const Entry* find(std::string_view name) const;
    // A whole file into `bytes` (resized to its size); false for a folder,
    // a closed reader or a short read.
    bool read(const Entry& entry, std::vector<uint8_t>& bytes) const;
    bool read(std::string_view name, std::vector<uint8_t>& bytes) const;
    // `length` bytes at an absolute offset of the image file.
    bool read_at(uint64_t offset, void* buffer, size_t length) const;

    uint64_t base() const { return base_; }
    uint64_t image_size() const { return image_size_; }
    // Sorted by key.
    const std::vector<Entry>& entries() const { return entries_; }

private:
    bool walk(uint32_t sector, uint32_t size, const std::string& prefix, int depth, std::string* error);

    // Reads go through pread, which keeps no shared file position, so
    // readers on many threads need no lock around them.
    int fd_ = -1;
    uint64_t base_ = 0;
    uint64_t image_size_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, size_t>> index_;  // key, position in entries_
    // The byte ranges of the tables listed during an open: first byte to end.
    std::map<uint64_t, uint64_t> walked_;
    const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace q9asset
