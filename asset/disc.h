// q9asset::disc: the one file-access layer for game data.
//
// A game-data path names a host file or folder, a file or folder inside a disc
// image (an ISO 9660 image as .iso or raw .bin, or a CHD image), or a
// replacement file laid over the disc by the mods' overlay. A path inside an
// image is the host path of the image file, "/", and the path inside it:
//   /Games/disc.chd/DATA/GLOBALUS.BIN
// Names inside images match without regard to ASCII letter case; two names
// that differ only in case are both unreachable. The image file itself counts
// as a folder (its root) for is_dir and list_dir. Images, once opened, stay
// open and cached for the life of the process.
//
// Every operation may be called from any thread and none throws: failures are
// false, -1, an empty list or an empty path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace q9asset::disc {

// A copyable handle on one open game-data file; copies share the open file,
// which closes when the last copy goes. An empty handle is "not open".
class File {
public:
    struct Impl;

    // Closes what the handle held, then opens path: an overlay replacement,
    // a file inside an image, or a regular host file (an image file itself
    // opens as its own bytes). False for folders, missing or unreadable paths,
    // leaving the handle empty.
    bool open(const std::string& path);
    bool is_open() const { return impl_ != nullptr; }
    void close() { impl_.reset(); }

    // Size in bytes; 0 when not open.
    uint64_t size() const;
    // The replacement's host path for an overlay file, else the path given to
    // open; empty when not open.
    const std::string& name() const;
    // Reads up to n bytes at offset: the count read (fewer at the end of the
    // file), 0 at or past the end, -1 when not open or on a read error.
    int64_t read_at(uint64_t offset, void* buffer, size_t n) const;

private:
    std::shared_ptr<const Impl> impl_;
};

// One result of list_dir.
struct Entry {
    std::string name;
    std::string path;  // the listed folder's path joined with name
    bool is_dir = false;
    uint64_t size = 0;  // a file's size in bytes; 0 for a folder
};

// The path is a regular host file that opens as a disc image (opening and
// caching it).
bool is_image(const std::string& path);
// The path is a regular host file whose first 8 bytes are "MComprHD".
bool is_chd(const std::string& path);
// For a CHD that does not open: "The CHD image <path> cannot be read: <reason>."
// Empty for anything else (no CHD, it opens, or no reason is known).
std::string image_error(const std::string& path);

bool exists(const std::string& path);
bool is_dir(const std::string& path);
bool is_file(const std::string& path);
// Size in bytes; -1 when missing, a folder or unreadable.
int64_t file_size(const std::string& path);
// The whole file into bytes (resized to its size); true when every byte was
// read. A file larger than `cap` bytes is not read (false).
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, uint64_t cap = UINT64_MAX);
// Host entries in the host's order, image entries in disc order, then the
// overlay's children whose names the folder lacks. Empty when path is no folder.
std::vector<Entry> list_dir(const std::string& path);
// The existing path below dir whose "/"- or "\"-separated parts match
// relative without regard to ASCII case, spelled as on disc; empty when none
// (and always for a part "." or "..").
std::string resolve_ci(const std::string& dir, const std::string& relative);

// Publishes an overlay of replacement files over root: each pair is a relative
// key (upper case, "/"-separated, as the lookups build it) and the host path
// of its replacement. An empty list removes the overlay.
void set_overlay(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files);
bool has_overlay();

}  // namespace q9asset::disc
