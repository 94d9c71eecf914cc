/*
 * Finds the XDVDFS volume in an image file, flattens its folder tables into one listing and serves
 * file contents from it. open() probes the possible bases and gives the root table to walk(),
 * which appends to entries_ and recurses into subfolders. open() then sorts entries_ and index_
 * together, so find() can use a binary search. Disc bytes are fetched through read_at(), which
 * checks the range against image_size_ first. walked_ and cancel_ serve only while an open is
 * running.
 */
#include "hd/xbox_disc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

#include "asset/host_file.h"

namespace q9asset {

namespace {

constexpr uint64_t kSector = 2048;
constexpr uint64_t kDescriptorAt = 0x10000;  // sector 32 of the volume
// Tried in this order by open(); the first base with a matching descriptor becomes base_, from
// which the volume's sector numbers count.
constexpr uint64_t kBases[] = {0, 0x18300000, 0x0FD90000, 0x02080000};
constexpr char kSignature[] = "MICROSOFT*XBOX*MEDIA";
constexpr uint8_t kDirectory = 0x10;

uint16_t u16_at(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void set_error(std::string* error, const char* text) {
    if (error) *error = text;
}

// Offset and size lie wholly inside an image of `image` bytes.
bool inside(uint64_t offset, uint64_t size, uint64_t image) { return offset <= image && size <= image - offset; }

// The set is given with its length, 3, because a plain literal would end at the zero byte and
// leave it out.
bool usable_name(std::string_view name) {
    if (name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string XdvdfsImage::key(std::string_view path) {
    std::string k;
    k.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // A slash is kept only after another character, which drops leading and doubled ones, so
        // "\A//b/" becomes "a/b/" here and loses its last slash below.
        if (c == '/' && (k.empty() || k.back() == '/')) continue;
        k += c;
    }
    while (!k.empty() && k.back() == '/') k.pop_back();
    return k;
}

void XdvdfsImage::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    base_ = 0;
    image_size_ = 0;
    entries_.clear();
    index_.clear();
    walked_.clear();
    cancel_ = nullptr;
}

// Offsets count from the start of the image file, so base_ must already be in them, as it is in
// Entry::offset.
bool XdvdfsImage::read_at(uint64_t offset, void* buffer, size_t length) const {
    if (fd_ < 0 || !inside(offset, length, image_size_)) return false;
    return read_host_bytes_at(fd_, buffer, length, offset);
}

bool XdvdfsImage::open(const std::filesystem::path& image, std::string* error, const std::atomic<bool>* cancel) {
    close();
    uint64_t size = 0;
    fd_ = open_host_file(image, &size);
    if (fd_ < 0) {
        set_error(error, "cannot open the file");
        return false;
    }
    image_size_ = size;
    uint8_t sector[kSector];
    bool found = false;
    uint32_t root_sector = 0, root_size = 0;
    for (uint64_t base : kBases) {
        // The whole descriptor sector must fit: with base 0 the image needs at least 65536 + 2048
        // = 67584 bytes.
        if (base + kDescriptorAt + kSector > image_size_) continue;
        if (!read_at(base + kDescriptorAt, sector, kSector)) continue;
        if (std::memcmp(sector, kSignature, 20) != 0) continue;
        base_ = base;
        root_sector = u32_at(sector + 20);
        root_size = u32_at(sector + 24);
        found = true;
        break;
    }
    if (!found) {
        set_error(error, "not an Xbox disc image (no XDVDFS volume in it)");
        close();
        return false;
    }
    // The caller's flag is borrowed for the walk only; clearing it afterwards keeps no pointer to
    // an object that may be gone.
    cancel_ = cancel;
    const bool listed = walk(root_sector, root_size, "", 0, error);
    cancel_ = nullptr;
    if (!listed) {
        close();
        return false;
    }
    std::vector<std::pair<std::string, size_t>> keyed;
    keyed.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) keyed.emplace_back(key(entries_[i].path), i);
    // Stable, so of several entries with the same key the one walked first stays first, and that
    // is the one find() reaches.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> sorted;
    sorted.reserve(entries_.size());
    index_.reserve(keyed.size());
    for (auto& [k, i] : keyed) {
        // sorted.size() is taken before the push, so it is the position the entry is about to get.
        index_.emplace_back(std::move(k), sorted.size());
        sorted.push_back(std::move(entries_[i]));
    }
    entries_ = std::move(sorted);
    walked_.clear();
    return true;
}

// Lists one folder table, then its subfolders, depth first. A size of 0 is an empty folder and
// succeeds. A failure may leave entries_ half filled, so open() closes the reader after it.
bool XdvdfsImage::walk(uint32_t sector, uint32_t size, const std::string& prefix, int depth, std::string* error) {
    if (size == 0) return true;
    if (depth > kMaxDepth) {
        set_error(error, "the disc's folders nest too deep (a damaged image?)");
        return false;
    }
    if (size > kMaxTableBytes) {
        set_error(error, "a folder on the disc is too large (a damaged image?)");
        return false;
    }
    if (cancel_ && cancel_->load()) {
        set_error(error, "cancelled");
        return false;
    }
    // Widened before multiplying, since a 32-bit sector number times 2048 can need 43 bits.
    const uint64_t at = base_ + uint64_t(sector) * kSector;
    if (!inside(at, size, image_size_)) {
        set_error(error, "a folder on the disc lies outside the image (cut short?)");
        return false;
    }
    // A table named twice is listed once, under the path walked first. Any
    // other table that shares bytes with one already read is refused: on a
    // real disc folders never overlap, and overlapping windows of the same
    // bytes would let a small image ask for endless reading. So the tables
    // read add up to at most the image's size.
    auto next = walked_.lower_bound(at);
    if (next != walked_.end() && next->first == at) return true;
    // Stored ranges never overlap one another, so checking the two neighbours is enough. Ends are
    // exclusive: a table starting at 6144 may follow one covering 4096 to 6144.
    const bool overlaps_next = next != walked_.end() && next->first < at + size;
    const bool overlaps_previous = next != walked_.begin() && std::prev(next)->second > at;
    if (overlaps_next || overlaps_previous) {
        set_error(error, "folders on the disc overlap (a damaged image?)");
        return false;
    }
    // Recorded before the subfolders are walked, so a folder that points back to its own or a
    // parent's table stops at the equality test above instead of recursing without end.
    walked_.emplace_hint(next, at, at + size);
    std::vector<uint8_t> table(size);
    if (!read_at(at, table.data(), size)) {
        set_error(error, "a folder on the disc lies outside the image (cut short?)");
        return false;
    }
    // Nodes start at multiples of 4, so one flag per 4 bytes is enough. The flags stop links that
    // form a loop.
    std::vector<uint8_t> visited(size / 4 + 1, 0);
    std::vector<uint32_t> stack{0};
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> folders;
    while (!stack.empty()) {
        const uint32_t d = stack.back();
        stack.pop_back();
        // The 14 fixed bytes of a node must fit before anything is read; this test comes first so
        // that the index into visited is in range too.
        if (uint64_t(d) + 14 > size || visited[d / 4]) continue;
        visited[d / 4] = 1;
        const uint8_t* node = table.data() + d;
        const uint16_t left = u16_at(node), right = u16_at(node + 2);
        if (left == 0xFFFF && right == 0xFFFF) continue;  // padding
        // Links count 4-byte units, so 5 means byte 20. 0 means no child, as offset 0 is the root
        // node.
        if (left != 0) stack.push_back(uint32_t(left) * 4);
        if (right != 0) stack.push_back(uint32_t(right) * 4);
        const uint32_t first = u32_at(node + 4), bytes = u32_at(node + 8);
        const uint8_t attributes = node[12], n = node[13];
        // The children are already on the stack, so dropping a node for its name does not lose the
        // nodes below it.
        if (n == 0 || uint64_t(d) + 14 + n > size) continue;
        const std::string_view name(reinterpret_cast<const char*>(node + 14), n);
        if (!usable_name(name)) continue;
        // entries_ grows across the whole recursion, so the limit holds for the disc and not for
        // each folder.
        if (entries_.size() >= kMaxEntries) {
            set_error(error, "too many files on the disc (a damaged image?)");
            return false;
        }
        Entry e;
        e.path = prefix + std::string(name);
        e.offset = base_ + uint64_t(first) * kSector;
        e.size = bytes;
        // Folders wait until this table is done. Their range is checked by walk(), where a bad one
        // fails the open, while a file that is too large or outside the image is just left out.
        if (attributes & kDirectory) {
            e.directory = true;
            folders.emplace_back(e.path + "/", first, bytes);
            entries_.push_back(std::move(e));
        } else if (bytes <= kMaxFileBytes && inside(e.offset, bytes, image_size_)) {
            entries_.push_back(std::move(e));
        }
    }
    for (const auto& [path, first, bytes] : folders)
        if (!walk(first, bytes, path, depth + 1, error)) return false;
    return true;
}

const XdvdfsImage::Entry* XdvdfsImage::find(std::string_view name) const {
    const std::string k = key(name);
    const auto it =
        std::lower_bound(index_.begin(), index_.end(), k,
                         [](const std::pair<std::string, size_t>& a, const std::string& b) { return a.first < b; });
    if (it == index_.end() || it->first != k) return nullptr;
    const Entry& e = entries_[it->second];
    return e.directory ? nullptr : &e;
}

// `bytes` is resized before the read, so after a failed read its contents mean nothing; for a
// folder it is left untouched.
bool XdvdfsImage::read(const Entry& entry, std::vector<uint8_t>& bytes) const {
    if (entry.directory) return false;
    bytes.assign(entry.size, 0);
    if (entry.size == 0) return true;
    return read_at(entry.offset, bytes.data(), entry.size);
}

bool XdvdfsImage::read(std::string_view name, std::vector<uint8_t>& bytes) const {
    const Entry* e = find(name);
    return e && read(*e, bytes);
}

}  // namespace q9asset
