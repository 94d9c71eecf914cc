// The game-data file access layer: path keys, the process-wide image and
// error tables, path resolution into images, the overlay and the public
// operations of disc.h.
//
// [SECTION] Process-wide state
// [SECTION] Paths and keys
// [SECTION] Images: table, lookup and byte reads
// [SECTION] Overlay
// [SECTION] File
// [SECTION] Free operations
#include "asset/disc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>

#include "asset/ascii.h"
#include "asset/disc_image.h"
#include "asset/host_file.h"
#include "asset/lanes.h"

namespace q9asset::disc {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- [SECTION] Process-wide state

struct OverlayChild {
    std::string name;
    bool is_dir = false;
};

// Filled by set_overlay and left unchanged once published, which lets readers use it through a
// plain pointer without a lock. The keys below root_key are relative, separated by '/' and looked
// up in ASCII upper case.
struct DiscOverlay {
    std::string root_key;
    std::unordered_map<std::string, std::string> files;  // relative key -> host path
    // Relative keys of the folders that lead to a replacement; the empty key stands for the
    // overlay's root.
    std::set<std::string> folders;
    // Folder key -> its direct children, without duplicates, for list_dir.
    std::map<std::string, std::vector<OverlayChild>> children;
};

// Never destroyed: detached CHD workers and readers holding an old overlay
// may still use them while the process exits.
struct State {
    // Guards images and errors. open_image takes it itself and it is not recursive, so no caller
    // may hold it across that call.
    std::mutex image_mutex;
    // Keyed by normal_key. The table holds a share, so an image stays open between uses until
    // forget_image drops it.
    std::map<std::string, std::shared_ptr<Image>> images;
    // Why the last attempt to open a CHD failed, by the same key; image_error turns it into a
    // message.
    std::map<std::string, std::string> errors;

    // Serialises writers of the overlay; readers take no lock and load the pointer instead.
    std::mutex overlay_mutex;
    std::atomic<const DiscOverlay*> overlay{nullptr};
    // Published overlays are kept for the life of the process, because overlay_file hands out
    // pointers into them and a reader may still be using one when it is replaced.
    std::vector<const DiscOverlay*> kept_overlays;
};

State& state() {
    static State* s = new State;
    return *s;
}

constexpr char kChdMagic[] = "MComprHD";

int open_regular(const std::string& path, uint64_t* size) { return open_host_file(path, size); }

// The size is tested first, so a file shorter than the magic is turned down without a read. The
// array's terminating zero is not compared.
bool has_chd_magic(int fd, uint64_t size) {
    char magic[8];
    return size >= 8 && pread_full(fd, magic, 8, 0) == 8 && std::memcmp(magic, kChdMagic, 8) == 0;
}

// An empty dir gives the bare name, not "/name", which would turn a relative path into an absolute
// one.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Paths and keys

std::string normal_key(const std::string& path) {
    // The key is made from the text alone: links are not followed and the working directory is not
    // added, so a relative and an absolute path to one file give two keys. "a//b/./../c/" becomes
    // "a/c", "a/.." becomes "." and "../a" stays as it is.
    if (path.empty()) return {};
    const bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(i, slash - i);
        i = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." cancels a real name before it, but not another "..": "../../a" must keep both
            // steps, since the text does not say which folders they leave.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }  // "/.." is "/"
            continue;
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::string(1, absolute ? '/' : '.');
    std::string key;
    for (const std::string& part : parts) {
        if (absolute || !key.empty()) key += '/';
        key += part;
    }
    return key;
}

// Accepts both separators and drops empty parts, so "\DATA//a.bin" gives "DATA" and "a.bin". Case,
// "." and ".." are kept for the caller to judge.
std::vector<std::string> split_path(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            // A moved-from string has an unspecified value, so it is cleared before the next part
            // is collected.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// Gives the index of the entry reached from start, or -1; the 64-bit result has room for any index
// beside the -1. No parts gives start itself. Names match without regard to ASCII case, and ".."
// is refused rather than followed.
int64_t walk_image_path(const Image& image, uint32_t start, const std::vector<std::string>& parts) {
    if (start >= image.entries.size()) return -1;
    uint32_t current = start;
    for (const std::string& part : parts) {
        if (part == ".") continue;
        if (part == "..") return -1;
        const ImageEntry& dir = image.entries[current];
        if (!dir.is_dir || dir.children.empty()) return -1;
        int64_t found = -1;
        // The scan goes on after a match, since a second match has to turn the result into a
        // failure.
        for (uint32_t child : dir.children) {
            if (!ascii_equal_nocase(image.entries[child].name, part)) continue;
            if (found >= 0) return -1;  // names differing only in case are ambiguous
            found = child;
        }
        if (found < 0) return -1;
        current = uint32_t(found);
    }
    return current;
}

// ---------------------------------------------------------------- [SECTION] Images: table, lookup and byte reads

Image::~Image() {
    chd.reset();  // stops the CHD workers before the descriptor goes
    if (fd >= 0) ::close(fd);
}

// Reads until n bytes have arrived or the file ends, so a count below n means the end of the file.
// An error gives -1 even when earlier rounds delivered bytes. The position is passed with each
// call, so threads can share one descriptor.
int64_t pread_full(int fd, void* buffer, size_t n, uint64_t offset) {
    constexpr size_t kChunk = size_t(1) << 30;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        size_t want = n - done < kChunk ? n - done : kChunk;
        ssize_t got = ::pread(fd, out + done, want, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += size_t(got);
    }
    return int64_t(done);
}

// The address counts the bytes of the image as stored, sector headers included; read_logical is
// the one that translates user-data offsets. The CHD case comes first because the descriptor was
// opened on the compressed file, whose offsets mean something else.
int64_t read_image_bytes(Image& image, uint64_t address, void* buffer, size_t n) {
    if (image.chd) return read_chd_bytes(*image.chd, address, buffer, n);
    if (image.fd < 0) return -1;
    return pread_full(image.fd, buffer, n, address);
}

namespace {

// Raw CD sectors of a host file, read without a second copy: one scattered
// positioned read covers a run of whole sectors and puts each sector's user
// bytes straight into the caller's buffer. The bytes between two sectors'
// user data (EDC and ECC, then the next sync and header) are read along with
// the first sector's into the place of the second's, which overwrites them:
// readv fills each area completely before the next (POSIX), and one piece a
// sector is markedly faster than a separate piece for every gap.
int64_t read_raw_sectors(Image& image, uint64_t logical, uint8_t* out, size_t n) {
    // The kernel takes at most 1024 pieces a call: 2 MiB of user bytes.
    constexpr size_t kMaxPieces = 1024;
    // The caller has to ensure that sector_size is at least kSectorBytes + data_offset, as
    // read_logical does, or this would wrap. With 2352-byte sectors the gap is 304 bytes.
    const size_t gap = size_t(image.sector_size - kSectorBytes);
    // One buffer per thread, since the lanes of a split read run this function at the same time.
    // Its content is not used.
    thread_local std::vector<uint8_t> scratch;  // a gap with too little of the buffer after it
    if (scratch.size() < gap) scratch.resize(gap);
    iovec pieces[kMaxPieces];
    size_t user_bytes[kMaxPieces];  // the leading bytes of each piece that are user data
    size_t done = 0;
    while (done < n) {
        // With 2352-byte sectors, base 0 and data_offset 16, logical 5000 lies 904 bytes into
        // sector 2, so the read starts at 2 * 2352 + 16 + 904 = 5624.
        const uint64_t at = logical + done;
        const uint64_t in_sector = at % kSectorBytes;
        // The read starts at the first wanted byte and ends with the last one.
        const uint64_t start = image.base + (at / kSectorBytes) * image.sector_size + image.data_offset + in_sector;
        size_t count = 0, planned = 0;
        // Plans one call. Just the first piece can start inside a sector; the ones after it start
        // at a sector's first user byte. planned counts user bytes and leaves out the gaps.
        for (uint64_t from = in_sector; done + planned < n && count < kMaxPieces; from = 0) {
            const size_t piece = size_t(std::min<uint64_t>(kSectorBytes - from, n - done - planned));
            uint8_t* to = out + done + planned;
            planned += piece;
            const size_t after = n - done - planned;
            // Nothing follows this piece in the call, or there is no gap to skip, so the piece
            // ends with its user bytes.
            if (after == 0 || gap == 0 || count + 1 == kMaxPieces) {
                pieces[count] = {to, piece};
                user_bytes[count++] = piece;
            } else if (after >= gap) {
                // The gap spills into the place of the next sectors' user bytes. It stays inside
                // the caller's buffer because at least gap bytes are still to come after this
                // piece.
                pieces[count] = {to, piece + gap};
                user_bytes[count++] = piece;
            } else if (count + 3 <= kMaxPieces) {
                // Too little of the buffer is left to take the gap, so it goes to scratch. With a
                // gap of 304, a read of 2148 bytes from a sector's start becomes 2048 bytes, 304
                // to scratch, then the last 100. That takes three slots: this piece, the gap and
                // the piece after it.
                pieces[count] = {to, piece};
                user_bytes[count++] = piece;
                pieces[count] = {scratch.data(), gap};
                user_bytes[count++] = 0;
            } else {
                // Two slots are left, too few for the gap and what follows it. The call ends here
                // and the outer loop fetches the remaining bytes with another one.
                pieces[count] = {to, piece};
                user_bytes[count++] = piece;
                break;
            }
        }
        const ssize_t got = ::preadv(image.fd, pieces, int(count), off_t(start));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        // Counts the user bytes that arrived. After a short read (the end of
        // the file) the next round starts at the first missing user byte and
        // finds the end there.
        size_t left = size_t(got);
        // User bytes lead each piece, so the smaller of the two counts is what arrived of them. If
        // 2500 bytes came for pieces of 2352, the first gives 2048 and the second 148: done grows
        // by 2196. Bytes of the buffer past the returned count may have been overwritten by a gap.
        for (size_t k = 0; k < count && left > 0; ++k) {
            const size_t take = std::min(left, pieces[k].iov_len);
            done += std::min(take, user_bytes[k]);
            left -= take;
        }
    }
    return int64_t(done);
}

// Each lane of a split read gets at least this much: below it, handing a
// piece to a helper costs about as much as copying it.
constexpr size_t kLanePiece = size_t(256) << 10;
// A split read is cut into runs of this many user bytes, which the lanes
// take in turn: a helper that starts late (woken slowly, or its CPU busy
// with another program) leaves more runs to the others instead of holding
// the whole read up.
constexpr size_t kSplitRun = size_t(128) << 10;

}  // namespace

// Gives what one read_raw_sectors call over the same range would, with the work shared by up to
// lanes threads. Below two lanes it runs on the calling thread without cutting the range.
int64_t read_raw_split(Image& image, uint64_t logical, void* buffer, size_t n, size_t lanes) {
    auto* out = static_cast<uint8_t*>(buffer);
    if (lanes < 2) return read_raw_sectors(image, logical, out, n);
    // Runs end on sector boundaries, so that no sector is read twice.
    std::vector<size_t> bounds{0};
    // The bounds are offsets into the buffer, while the rounding is done on logical addresses.
    // From logical 100 the first run ends at logical 131072, which is bound 130972, and the next
    // at 262144. A run is many sectors long, so rounding down still moves forward.
    while (bounds.back() < n) {
        const uint64_t end = (logical + bounds.back() + kSplitRun) / kSectorBytes * kSectorBytes;
        bounds.push_back(size_t(std::min<uint64_t>(end - logical, n)));
    }
    const size_t runs = bounds.size() - 1;
    std::vector<int64_t> got(runs);
    // Hands out run indices, so that a run is read by one lane. Lanes write to separate parts of
    // the buffer and separate elements of got, which is why neither needs a lock.
    std::atomic<size_t> next{0};
    // The lambda refers to locals, and got is read straight afterwards: this relies on
    // run_in_lanes coming back only once its lanes have finished.
    run_in_lanes(std::min(lanes, runs), [&](size_t) {
        for (size_t i = next++; i < runs; i = next++)
            got[i] = read_raw_sectors(image, logical + bounds[i], out + bounds[i], bounds[i + 1] - bounds[i]);
    });
    // As one read would: up to the first error or the first short run (the
    // end of the file), whatever the runs after it did.
    int64_t total = 0;
    // If the second of three runs is short, the total ends with its bytes: the third run's bytes
    // would lie beyond a hole, and even an error there is not reported.
    for (size_t i = 0; i < runs; ++i) {
        if (got[i] < 0) return -1;
        total += got[i];
        if (size_t(got[i]) < bounds[i + 1] - bounds[i]) break;
    }
    return total;
}

// The logical address counts user bytes alone, kSectorBytes to a sector, as if headers and check
// bytes did not exist. Returns the bytes read, fewer than n where the image ends, or -1.
int64_t read_logical(Image& image, uint64_t logical, void* buffer, size_t n) {
    if (image.plain_layout()) return read_image_bytes(image, logical, buffer, n);
    auto* out = static_cast<uint8_t*>(buffer);
    // The size test guarantees that the user area lies inside its sector, which the gap arithmetic
    // of read_raw_sectors needs. Reads below 512 KiB use one lane; a read of 1 MiB uses at most
    // four, fewer when there are fewer helpers.
    if (!image.chd && image.fd >= 0 && image.sector_size >= kSectorBytes + image.data_offset) {
        // A large read runs in lanes: one core's copy from the page cache
        // falls well short of a plain read once every sector is scattered.
        const size_t lanes = n < 2 * kLanePiece ? 1 : std::min<size_t>(1 + lane_helpers(), n / kLanePiece);
        return read_raw_split(image, logical, out, n, lanes);
    }
    // The remaining layouts, such as a CHD with raw sectors, are read one sector's user bytes at a
    // time through read_image_bytes.
    size_t done = 0;
    while (done < n) {
        const uint64_t at = logical + done;
        const uint64_t in_sector = at % kSectorBytes;
        size_t piece = size_t(kSectorBytes - in_sector);
        if (piece > n - done) piece = n - done;
        const uint64_t address =
            image.base + in_sector + uint64_t(image.sector_size) * (at / kSectorBytes) + image.data_offset;
        int64_t got = read_image_bytes(image, address, out + done, piece);
        if (got < 0) return -1;
        done += size_t(got);
        if (size_t(got) < piece) break;
    }
    return int64_t(done);
}

// Returns null for a file that cannot be opened or is not an image. was_chd tells the caller
// whether the attempt got as far as a CHD, the one case in which reason is passed on to be filled.
std::shared_ptr<Image> open_image_uncached(const std::string& path, std::string* reason, bool* was_chd) {
    if (was_chd) *was_chd = false;
    auto image = std::make_shared<Image>();
    image->key = normal_key(path);
    // The descriptor belongs to the image from here on, so the early returns below close it
    // through the destructor.
    image->fd = open_regular(path, &image->file_size);
    if (image->fd < 0) return nullptr;
    if (has_chd_magic(image->fd, image->file_size)) {
        if (was_chd) *was_chd = true;
        if (!open_chd_image(*image, path, reason)) return nullptr;
        return image;
    }
    if (!read_iso_volume(*image)) return nullptr;
    return image;
}

// One shared image per key. The file is opened without holding the lock, so a slow open does not
// stop lookups of other images; the price is that two threads may open the same file at once. A
// failure is not cached: the next call tries again.
std::shared_ptr<Image> open_image(const std::string& path) {
    State& s = state();
    const std::string key = normal_key(path);
    {
        std::lock_guard lock(s.image_mutex);
        auto it = s.images.find(key);
        if (it != s.images.end()) return it->second;
    }
    std::string reason;
    bool was_chd = false;
    // Declared before the lock below, hence destroyed after it: an image that loses the race is
    // closed once the table is unlocked.
    std::shared_ptr<Image> image = open_image_uncached(path, &reason, &was_chd);
    std::lock_guard lock(s.image_mutex);
    // Only a CHD's outcome touches the error table. An empty reason clears what an earlier attempt
    // left there.
    if (was_chd) {
        if (reason.empty()) {
            s.errors.erase(key);
        } else {
            s.errors[key] = reason;
        }
    }
    if (!image) return nullptr;
    auto [it, inserted] = s.images.emplace(key, image);
    return it->second;  // another thread may have inserted first: its image wins
}

void forget_image(const std::string& path) {
    State& s = state();
    const std::string key = normal_key(path);
    std::shared_ptr<Image> gone;  // closed, if it was the last share, after the table's lock
    std::lock_guard lock(s.image_mutex);
    auto it = s.images.find(key);
    if (it != s.images.end()) {
        gone = std::move(it->second);
        s.images.erase(it);
    }
    s.errors.erase(key);
}

namespace {

// Entry 0 is the image's root, which an empty rest resolves to. A name that is not found gives the
// default Location.
Location resolve_in(const std::shared_ptr<Image>& image, const std::string& rest) {
    Location loc;
    int64_t entry = walk_image_path(*image, 0, split_path(rest));
    if (entry < 0) return loc;
    loc.kind = Location::kImageEntry;
    loc.image = image;
    loc.entry = uint32_t(entry);
    return loc;
}

}  // namespace

// Tries the open images first, then the host, then the path's prefixes. open_images decides what
// the path of an image file itself means: the image's root folder when true, the plain host file
// when false. Paths below an image are resolved, and the image opened if need be, in both cases.
Location lookup(const std::string& path, bool open_images) {
    if (path.empty()) return {};
    const std::string key = normal_key(path);
    State& s = state();
    {
        std::shared_ptr<Image> inside;
        std::string rest;
        {
            std::lock_guard lock(s.image_mutex);
            for (const auto& [k, image] : s.images) {
                // The '/' after the prefix keeps "disc.iso2/x" from matching an open "disc.iso".
                if (key.size() > k.size() && key.compare(0, k.size(), k) == 0 && key[k.size()] == '/') {
                    inside = image;
                    rest = key.substr(k.size() + 1);
                    break;
                }
                if (key == k && open_images) {
                    Location loc;
                    loc.kind = Location::kImageEntry;
                    loc.image = image;
                    return loc;
                }
            }
        }
        // The walk runs outside the lock; the copied share keeps the image alive even if
        // forget_image removes it meanwhile. The answer is final: a name missing in the image is
        // not looked for on the host.
        if (inside) return resolve_in(inside, rest);
    }

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // A regular file that does not open as an image falls through and is reported as a host
        // file.
        if (open_images && S_ISREG(st.st_mode)) {
            if (std::shared_ptr<Image> image = open_image(path)) {
                Location loc;
                loc.kind = Location::kImageEntry;
                loc.image = std::move(image);
                return loc;
            }
        }
        Location loc;
        loc.kind = Location::kHost;
        return loc;
    }

    // A path below a regular file: the first such prefix must be an image.
    // The whole key counts too, so that "disc.iso/" (which the host refuses
    // for a file) names the image's root as "disc.iso" does once opened.
    for (size_t i = 1; i <= key.size(); ++i) {
        // Prefixes are tried at component ends. For "a/disc.iso/DATA/x", "a" is a folder and is
        // passed over, then "a/disc.iso" is a regular file and "DATA/x" is looked up inside it.
        if (i < key.size() && key[i] != '/') continue;
        const std::string prefix = key.substr(0, i);
        struct stat ps {};
        if (::stat(prefix.c_str(), &ps) != 0 || S_ISDIR(ps.st_mode)) continue;
        if (!S_ISREG(ps.st_mode)) return {};
        std::shared_ptr<Image> image = open_image(prefix);
        if (!image) return {};
        return resolve_in(image, i < key.size() ? key.substr(i + 1) : std::string());
    }
    return {};
}

// ---------------------------------------------------------------- [SECTION] Overlay

namespace {

// A null overlay means that the path lies outside the overlay's root; an empty relative with an
// overlay means the root itself.
struct OverlayHit {
    const DiscOverlay* overlay = nullptr;
    std::string relative;
};

OverlayHit overlay_for(const std::string& path) {
    OverlayHit hit;
    // The acquire pairs with the store in set_overlay, so the maps are seen completely built.
    const DiscOverlay* overlay = state().overlay.load(std::memory_order_acquire);
    if (!overlay) return hit;
    const std::string key = normal_key(path);
    const std::string& root = overlay->root_key;
    if (key == root) {
        hit.overlay = overlay;
        return hit;
    }
    // At least a '/' and one more character must follow the root. The root is compared with its
    // case as it stands; the part below it is upper-cased for the lookup.
    if (key.size() < root.size() + 2 || key.compare(0, root.size(), root) != 0 || key[root.size()] != '/') {
        return hit;
    }
    hit.overlay = overlay;
    hit.relative = key.substr(root.size() + 1);
    for (char& c : hit.relative) {
        c = ascii_upper(c);
    }
    return hit;
}

// The replacement's host path, or null.
const std::string* overlay_file(const std::string& path) {
    // The result stays valid after a later set_overlay, since kept_overlays holds on to replaced
    // overlays.
    OverlayHit hit = overlay_for(path);
    if (!hit.overlay) return nullptr;
    auto it = hit.overlay->files.find(hit.relative);
    return it == hit.overlay->files.end() ? nullptr : &it->second;
}

bool overlay_has_folder(const std::string& path) {
    OverlayHit hit = overlay_for(path);
    return hit.overlay && hit.overlay->folders.count(hit.relative) != 0;
}

int64_t host_file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

}  // namespace

// Replaces the whole overlay, and an empty list removes it. The relative keys are stored as given,
// while lookups use upper case and '/', so a key in any other form is not found.
void set_overlay(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files) {
    State& s = state();
    std::lock_guard lock(s.overlay_mutex);
    if (files.empty()) {
        s.overlay.store(nullptr);
        return;
    }
    auto* overlay = new DiscOverlay;
    overlay->root_key = normal_key(root);
    overlay->folders.insert(std::string());
    std::set<std::pair<std::string, std::string>> added;
    for (const auto& [relative, host] : files) {
        overlay->files[relative] = host;
        std::string parent;
        size_t at = 0;
        // "DATA/SUB/A.BIN" adds DATA to the root's children, SUB to those of "DATA" and A.BIN to
        // those of "DATA/SUB", and records the two folders. The added set keeps a folder shared by
        // several files from being listed twice.
        while (at <= relative.size()) {
            size_t slash = relative.find('/', at);
            const bool dir = slash != std::string::npos;
            std::string component = relative.substr(at, dir ? slash - at : std::string::npos);
            if (added.emplace(parent, component).second) {
                overlay->children[parent].push_back({component, dir});
            }
            if (!dir) break;
            parent = relative.substr(0, slash);
            overlay->folders.insert(parent);
            at = slash + 1;
        }
    }
    // Published after the last change to it: from this line on readers may use it without a lock.
    s.overlay.store(overlay);
    s.kept_overlays.push_back(overlay);
}

bool has_overlay() { return state().overlay.load(std::memory_order_acquire) != nullptr; }

// ---------------------------------------------------------------- [SECTION] File

struct File::Impl {
    std::string name;
    // A host file has a descriptor and no image; a file inside an image has the image and its
    // extents, and fd stays -1.
    int fd = -1;
    // This share keeps the image open for reads even after forget_image.
    std::shared_ptr<Image> image;
    std::vector<Extent> extents;
    uint64_t size = 0;

    Impl() = default;
    // A copy would close the same descriptor twice.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

std::shared_ptr<File::Impl> open_host(const std::string& host_path, const std::string& name) {
    auto impl = std::make_shared<File::Impl>();
    impl->fd = open_regular(host_path, &impl->size);
    if (impl->fd < 0) return nullptr;
    impl->name = name;
    return impl;
}

}  // namespace

// A replacement wins over both the host and the images, and if it cannot be opened the original is
// not tried. An image file itself is opened as the plain host file. The previous file is let go
// first, so a failed open leaves the File closed.
bool File::open(const std::string& path) {
    impl_.reset();
    if (const std::string* replacement = overlay_file(path)) {
        impl_ = open_host(*replacement, *replacement);
        return impl_ != nullptr;
    }
    Location loc = lookup(path, false);
    if (loc.kind == Location::kHost) {
        impl_ = open_host(path, path);
    } else if (loc.kind == Location::kImageEntry) {
        const ImageEntry& entry = loc.image->entries[loc.entry];
        if (entry.is_dir) return false;
        auto impl = std::make_shared<Impl>();
        impl->name = path;
        impl->image = loc.image;
        impl->extents = entry.extents;
        impl->size = entry.size;
        impl_ = std::move(impl);
    }
    return impl_ != nullptr;
}

uint64_t File::size() const { return impl_ ? impl_->size : 0; }

const std::string& File::name() const {
    static const std::string kEmpty;
    return impl_ ? impl_->name : kEmpty;
}

// Returns the bytes read, 0 at or past the end, and -1 when nothing is open or a read fails, even
// if part of the data had arrived. No read position is kept between calls.
int64_t File::read_at(uint64_t offset, void* buffer, size_t n) const {
    if (!impl_) return -1;
    const Impl& f = *impl_;
    if (offset >= f.size) return 0;
    const uint64_t want = std::min<uint64_t>(f.size - offset, n);
    if (!f.image) {
        int64_t got = pread_full(f.fd, buffer, size_t(want), offset);
        return got;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    uint64_t extent_start = 0;
    // Extents follow each other in the file but may lie anywhere in the image. With 4096 bytes at
    // sector 100 and 1000 at sector 500, a read of 200 at offset 4000 takes 96 bytes from logical
    // 208800, then 104 from logical 1024000.
    for (const Extent& e : f.extents) {
        if (done >= want) break;
        const uint64_t extent_end = extent_start + e.length;
        const uint64_t pos = offset + done;
        if (extent_end <= pos) {
            extent_start = extent_end;
            continue;
        }
        const uint64_t run = std::min<uint64_t>(extent_end - pos, want - done);
        const uint64_t logical = uint64_t(e.sector) * kSectorBytes + (pos - extent_start);
        int64_t got = read_logical(*f.image, logical, out + done, size_t(run));
        if (got < 0) return -1;
        done += uint64_t(got);
        // Going on with the next extent would leave a hole in the buffer, so the count so far is
        // returned.
        if (uint64_t(got) < run) return int64_t(done);
        extent_start = extent_end;
    }
    return int64_t(done);
}

// ---------------------------------------------------------------- [SECTION] Free operations

bool is_chd(const std::string& path) {
    // Looks at the magic alone: a damaged CHD still counts as one, which lets image_error explain
    // it.
    uint64_t size = 0;
    int fd = open_regular(path, &size);
    if (fd < 0) return false;
    bool chd = has_chd_magic(fd, size);
    ::close(fd);
    return chd;
}

bool is_image(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A successful test leaves the image in the table, so the lookups that follow find it already
    // open.
    return open_image(path) != nullptr;
}

std::string image_error(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Opening comes before the table is read because it is open_image that records the reason. It
    // also has to happen before the lock below, which it takes itself.
    if (!is_chd(path) || open_image(path)) return {};
    State& s = state();
    std::lock_guard lock(s.image_mutex);
    auto it = s.errors.find(normal_key(path));
    if (it == s.errors.end()) return {};
    return "The CHD image " + path + " cannot be read: " + it->second + ".";
}

bool exists(const std::string& path) {
    if (overlay_file(path) || overlay_has_folder(path)) return true;
    return lookup(path, false).kind != Location::kNone;
}

// Images count as folders here, and is_file accepts the same path as a file, so both are true for
// an image on the host.
bool is_dir(const std::string& path) {
    if (overlay_file(path)) return false;
    if (overlay_has_folder(path)) return true;
    Location loc = lookup(path, true);
    if (loc.kind == Location::kImageEntry) return loc.image->entries[loc.entry].is_dir;
    if (loc.kind == Location::kHost) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

bool is_file(const std::string& path) {
    if (overlay_file(path)) return true;
    Location loc = lookup(path, false);
    if (loc.kind == Location::kImageEntry) return !loc.image->entries[loc.entry].is_dir;
    if (loc.kind == Location::kHost) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    return false;
}

// -1 for a folder or a missing path. A replacement that is missing on the host also gives -1, not
// the original's size.
int64_t file_size(const std::string& path) {
    if (const std::string* replacement = overlay_file(path)) return host_file_size(*replacement);
    Location loc = lookup(path, false);
    if (loc.kind == Location::kImageEntry) {
        const ImageEntry& e = loc.image->entries[loc.entry];
        return e.is_dir ? -1 : int64_t(e.size);
    }
    if (loc.kind == Location::kHost) return host_file_size(path);
    return -1;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, uint64_t cap) {
    // Host files go through the one whole-file reader.
    if (const std::string* replacement = overlay_file(path)) return read_host_file(*replacement, bytes, cap);
    if (lookup(path, false).kind == Location::kHost) return read_host_file(path, bytes, cap);
    File file;
    if (!file.open(path)) return false;
    const uint64_t size = file.size();
    if (size > cap) return false;
    // The size comes from the image's own directory data and may exceed what can be allocated,
    // which is reported as a failed read.
    try {
        bytes.resize(size_t(size));
    } catch (const std::exception&) {
        bytes.clear();
        return false;
    }
    if (size == 0) return true;
    // A short read counts as failure, and bytes then holds incomplete data, so the result must be
    // checked before using it.
    return file.read_at(0, bytes.data(), bytes.size()) == int64_t(size);
}

// Lists the host folder or image folder first, then adds what only the overlay has. A path that
// cannot be listed gives an empty result, as an empty folder does.
std::vector<Entry> list_dir(const std::string& path) {
    std::vector<Entry> out;
    Location loc = lookup(path, true);
    if (loc.kind == Location::kHost) {
        std::error_code ec;
        fs::directory_iterator it(path, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            Entry e;
            e.name = it->path().filename().string();
            e.path = it->path().string();
            // The per-entry queries have error codes of their own, so one unreadable entry does
            // not end the listing as an error in ec would.
            std::error_code sec;
            e.is_dir = it->is_directory(sec);
            if (sec) e.is_dir = false;
            std::error_code rec;
            if (it->is_regular_file(rec) && !rec) {
                std::error_code zec;
                uintmax_t size = it->file_size(zec);
                e.size = zec ? 0 : uint64_t(size);
            }
            out.push_back(std::move(e));
        }
    } else if (loc.kind == Location::kImageEntry) {
        const Image& image = *loc.image;
        for (uint32_t child : image.entries[loc.entry].children) {
            const ImageEntry& c = image.entries[child];
            out.push_back({c.name, join(path, c.name), c.is_dir, c.is_dir ? 0 : c.size});
        }
    }
    // Done whatever lookup found, so a folder that exists in the overlay alone is listed too.
    OverlayHit hit = overlay_for(path);
    if (hit.overlay) {
        auto it = hit.overlay->children.find(hit.relative);
        if (it != hit.overlay->children.end()) {
            for (const OverlayChild& child : it->second) {
                bool known = false;
                for (const Entry& e : out) known = known || ascii_equal_nocase(e.name, child.name);
                if (known) continue;
                Entry e{child.name, join(path, child.name), child.is_dir, 0};
                if (!child.is_dir) {
                    std::string rel = hit.relative.empty() ? child.name : hit.relative + "/" + child.name;
                    auto f = hit.overlay->files.find(rel);
                    int64_t size = f == hit.overlay->files.end() ? -1 : host_file_size(f->second);
                    e.size = size < 0 ? 0 : uint64_t(size);
                }
                out.push_back(std::move(e));
            }
        }
    }
    return out;
}

// Finds relative below dir without regard to ASCII case and returns the path in its stored
// spelling, or an empty string when a part is missing or ambiguous. It can cross from host folders
// into an image on the way.
std::string resolve_ci(const std::string& dir, const std::string& relative) {
    const std::vector<std::string> parts = split_path(relative);
    for (const std::string& p : parts) {
        if (p == "." || p == "..") return {};
    }
    // A lambda, so that its many failure exits still reach the overlay fallback below.
    auto resolve = [&]() -> std::string {
        Location loc = lookup(dir, true);
        if (loc.kind == Location::kNone) return {};
        std::string current = dir;
        size_t next = 0;
        std::shared_ptr<Image> image;
        uint32_t entry = 0;
        if (loc.kind == Location::kImageEntry) {
            image = loc.image;
            entry = loc.entry;
        }
        while (!image && next < parts.size()) {
            std::error_code ec;
            fs::directory_iterator it(current.empty() ? "." : current, ec);
            if (ec) return {};
            std::string match;
            bool match_is_file = false;
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) return {};
                std::string name = it->path().filename().string();
                if (!ascii_equal_nocase(name, parts[next])) continue;
                // Two names differing only in case are ambiguous, as in walk_image_path; the loop
                // therefore reads the folder to its end.
                if (!match.empty()) return {};
                match = it->path().string();
                std::error_code rec;
                match_is_file = it->is_regular_file(rec) && !rec;
            }
            if (ec || match.empty()) return {};
            current = match;
            ++next;
            // A file with parts still to come can only be an image. When the file is the last part
            // it is not opened, and its path is returned.
            if (next < parts.size() && match_is_file) {
                image = open_image(match);
                if (!image) return {};
                entry = 0;
            }
        }
        if (image && next < parts.size()) {
            std::vector<std::string> rest(parts.begin() + long(next), parts.end());
            // Checks the whole rest first; the loop then repeats the walk a part at a time to
            // collect the stored names. "data/a.bin" below disc.iso can so become
            // "disc.iso/DATA/A.BIN".
            if (walk_image_path(*image, entry, rest) < 0) return {};
            for (const std::string& part : rest) {
                int64_t reached = walk_image_path(*image, entry, {part});
                if (reached < 0) return {};
                entry = uint32_t(reached);
                current = join(current, image->entries[entry].name);
            }
        }
        return current;
    };
    std::string found = resolve();
    if (!found.empty() || !has_overlay()) return found;
    // Overlay lookups ignore case below the root, so the caller's spelling is enough to find the
    // entry, and it is returned unchanged.
    std::string candidate = dir;
    for (const std::string& p : parts) candidate = join(candidate, p);
    if (overlay_file(candidate) || overlay_has_folder(candidate)) return candidate;
    return {};
}

}  // namespace q9asset::disc
