#include "hd/hd_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "asset/bcn.h"
#include "asset/bytes.h"
#include "asset/file_read.h"
#include "asset/folder_list.h"
#include "asset/png.h"

namespace q9asset {

namespace {

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

bool begins_with(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The index
// ---------------------------------------------------------------------------

namespace {

// The keys' hashes are spread already, but hand-made names ("1f-00002a14")
// are not: every bit of the key is mixed into the low bits the table uses.
uint64_t key_hash(const HdKey& k) {
    uint64_t h = (k.texture_hash ^ (k.palette_hash << 32 | k.palette_hash >> 32) ^ (uint64_t(k.word) << 17)) *
                 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

constexpr uint64_t kTagMask = ~uint64_t(0) << 32;

}  // namespace

void HdIndex::clear() {
    blocks_.clear();
    slots_.clear();
    size_ = 0;
}

const std::string* HdIndex::find(const HdKey& key) const {
    if (slots_.empty()) return nullptr;
    const uint64_t h = key_hash(key), mask = slots_.size() - 1;
    for (uint64_t i = h & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0) return nullptr;
        if ((slot & kTagMask) != (h & kTagMask)) continue;
        const size_t n = size_t(slot & ~kTagMask) - 1;
        const Entry& e = blocks_[n / kBlock][n % kBlock];
        if (e.key == key) return &e.path;
    }
}

std::string& HdIndex::operator[](const HdKey& key) { return path(try_emplace(key, {}).first); }

// Doubles the table (at most half full) and places every entry again.
void HdIndex::grow() {
    std::vector<uint64_t> slots(std::max<size_t>(64, slots_.size() * 2), 0);
    const uint64_t mask = slots.size() - 1;
    for (size_t n = 0; n < size_; ++n) {
        const uint64_t h = key_hash(blocks_[n / kBlock][n % kBlock].key);
        uint64_t i = h & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = (h & kTagMask) | uint64_t(n + 1);
    }
    slots_ = std::move(slots);
}

std::pair<size_t, bool> HdIndex::try_emplace(const HdKey& key, std::string_view path) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const uint64_t h = key_hash(key), mask = slots_.size() - 1;
    uint64_t i = h & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
        if ((slots_[i] & kTagMask) != (h & kTagMask)) continue;
        const size_t n = size_t(slots_[i] & ~kTagMask) - 1;
        if (blocks_[n / kBlock][n % kBlock].key == key) return {n, false};
    }
    if (size_ % kBlock == 0) blocks_.emplace_back().reserve(kBlock);
    blocks_.back().push_back({key, std::string(path)});
    slots_[i] = (h & kTagMask) | uint64_t(size_ + 1);
    return {size_++, true};
}

bool HdPack::open(const std::vector<std::string>& list, std::string* error) {
    folder = list.empty() ? std::string() : list.front();
    folders.clear();
    index.clear();
    other = dds = png = duplicates = left_out = 0;
    std::string collected;
    bool any = false;
    for (const std::string& f : list) {
        std::string message;
        if (add(f, &message)) any = true;
        if (!message.empty()) {
            if (!collected.empty()) collected += "; ";
            collected += message;
        }
    }
    set_error(error, collected);
    return any;
}

bool HdPack::open(const std::string& one, std::string* error) { return open(std::vector<std::string>{one}, error); }

namespace {

// A second file of one folder on a key: `path` is not used.
struct Loser {
    HdKey key;
    std::string path;
};

// One folder's walk: the files it takes go straight into the index (no list
// of paths first: a pack of 100,000 files would fill one with 7 MB).
struct Walk {
    std::string path;  // the folder's path and '/', then the folder being listed
    HdIndex* index = nullptr;
    size_t first_entry = 0;  // the index's entries from here on are this folder's
    std::vector<Loser> losers;
    uint64_t png = 0, dds = 0, other = 0;
    uint64_t unreadable = 0;
    std::string unreadable_example;
    std::string stopped;  // why the walk stopped early, empty when it did not
};

bool ends_nocase(std::string_view name, std::string_view ext) {
    if (name.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        char c = name[name.size() - ext.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

bool is_png(std::string_view path) { return ends_nocase(path, ".png"); }

// A regular file of the tree (or a link to one), named `name` in the folder
// at walk.path. Of two files on one key the first in path order is kept,
// whatever order the folders list them in.
void take_file(Walk& walk, std::string_view name) {
    // The extension is what follows the last dot; a name that begins with its
    // only dot has none.
    const size_t dot = name.rfind('.');
    const bool has_ext = dot != std::string_view::npos && dot != 0 && name.size() - dot == 4;
    const bool png = has_ext && is_png(name), dds = has_ext && ends_nocase(name, ".dds");
    HdKey key;
    if ((!png && !dds) || !parse_hd_name(name, key)) {
        ++walk.other;
        return;
    }
    const size_t folder_size = walk.path.size();
    walk.path += name;
    const auto [entry, added] = walk.index->try_emplace(key, walk.path);
    std::string& held = walk.index->path(entry);
    if (added) {
        ++(png ? walk.png : walk.dds);
    } else if (entry >= walk.first_entry && walk.path < held) {
        --(is_png(held) ? walk.png : walk.dds);
        ++(png ? walk.png : walk.dds);
        walk.losers.push_back({key, std::move(held)});
        held = walk.path;
    } else {
        // The file this folder found first in path order, or an earlier folder's.
        walk.losers.push_back({key, walk.path});
    }
    walk.path.resize(folder_size);
}

void note_unreadable(Walk& walk, std::string_view name, int error_number) {
    if (walk.unreadable++ != 0) return;
    walk.unreadable_example = walk.path;
    walk.unreadable_example += name;
    walk.unreadable_example += ": " + std::generic_category().message(error_number);
}

// One folder being listed: its descriptor, where its path ends in
// walk.path, and the folders it holds (names, one after another).
struct Level {
    int fd = -1;
    size_t path_size = 0;
    std::string folders;  // each name followed by a NUL
    size_t next = 0;      // the next name in `folders` to enter
};

// Lists an open folder (the types come with the names on most file
// systems, so files need no stat): files are taken, folders kept to be
// entered. False when the listing fails (the walk stops there).
bool list_level(Walk& walk, Level& level, std::vector<char>& buffer) {
    const int failed = list_folder(level.fd, buffer, [&](const char* name, unsigned type) {
        struct stat st {};
        if (type == DT_UNKNOWN) {  // file systems that do not tell the type in the listing
            if (::fstatat(level.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                note_unreadable(walk, name, errno);
                return true;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : 0;
        }
        if (type == DT_REG) {
            take_file(walk, name);
        } else if (type == DT_DIR) {
            level.folders.append(name).push_back('\0');
        } else if (type == DT_LNK) {
            // A link counts by what it leads to: a file is taken, a folder
            // is not entered, and a dangling or looping link is left out and
            // counted.
            if (::fstatat(level.fd, name, &st, 0) != 0)
                note_unreadable(walk, name, errno);
            else if (S_ISREG(st.st_mode))
                take_file(walk, name);
        }
        return true;
    });
    if (failed == 0) return true;
    walk.stopped = std::generic_category().message(failed);
    return false;
}

// The whole tree below the open folder `fd` (closed here), folder by folder
// through their descriptors; folders that may not be read are skipped, links
// to folders not entered.
void walk_tree(Walk& walk, int fd) {
    std::vector<char> buffer;
    std::vector<Level> levels;
    auto enter = [&](int folder_fd) {
        Level& level = levels.emplace_back();
        level.fd = folder_fd;
        level.path_size = walk.path.size();
        return list_level(walk, level, buffer);
    };
    bool go_on = enter(fd);
    while (!levels.empty()) {
        Level& top = levels.back();
        if (!go_on || top.next == top.folders.size()) {
            ::close(top.fd);
            levels.pop_back();
            continue;
        }
        const char* name = top.folders.c_str() + top.next;
        const size_t name_size = std::strlen(name);
        top.next += name_size + 1;
        walk.path.resize(top.path_size);
        walk.path.append(name, name_size).push_back('/');
        const int sub = ::openat(top.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            if (errno != EACCES) {
                walk.stopped = std::generic_category().message(errno);
                go_on = false;
            }
            continue;
        }
        go_on = enter(sub);
    }
}

}  // namespace

bool HdPack::add(const std::string& dir, std::string* error) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        set_error(error, "not a directory: " + dir);
        return false;
    }
    // Regular files (and links to them) of the whole tree. An entry whose
    // type cannot be read (a dangling or looping link) is left out and
    // counted; the scan goes on past it.
    Walk walk;
    walk.index = &index;
    walk.first_entry = index.size();
    walk.path = dir;
    if (walk.path.back() != '/') walk.path.push_back('/');
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        walk_tree(walk, fd);
    else if (errno != EACCES)  // a folder we may not read is as good as empty
        walk.stopped = std::generic_category().message(errno);
    left_out += walk.unreadable;
    other += walk.other;
    png += walk.png;
    dds += walk.dds;

    // Of the files not used, those whose key is held by a path that begins
    // with this folder's are told (a name twice in this folder, the first in
    // path order used); an earlier folder's file wins silently.
    uint64_t dup_count = 0;
    const Loser* first = nullptr;
    const std::string* first_used = nullptr;
    for (const Loser& l : walk.losers) {
        const std::string& used = *index.find(l.key);
        if (!begins_with(used, dir)) continue;
        ++dup_count;
        if (!first || l.path < first->path) {
            first = &l;
            first_used = &used;
        }
    }
    duplicates += dup_count;
    std::string message;
    if (dup_count != 0) {
        const std::string& path = first->path;
        message = std::to_string(dup_count) + " replacement name" + (dup_count == 1 ? "" : "s") +
                  " found more than once in " + dir + " (the first in path order is used; e.g. " +
                  path.substr(path.rfind('/') + 1) + ": " + *first_used + " used, " + path + " not)";
    }
    if (walk.unreadable != 0) {
        if (!message.empty()) message += "; ";
        message += std::to_string(walk.unreadable) + " entr" + (walk.unreadable == 1 ? "y" : "ies") + " in " + dir +
                   " could not be read and " + (walk.unreadable == 1 ? "was" : "were") + " left out (e.g. " +
                   walk.unreadable_example + ")";
    }
    if (!walk.stopped.empty()) {
        if (!message.empty()) message += "; ";
        message += "directory scan stopped: " + walk.stopped;
    }
    set_error(error, message);
    folders.push_back(dir);
    return true;
}

const std::string* HdPack::find(const HdKey& key) const { return index.find(key); }

// ---------------------------------------------------------------------------
// [SECTION] DDS files
// ---------------------------------------------------------------------------

uint64_t dds_level_bytes(uint32_t format, int32_t w, int32_t h) {
    if (format == kDdsRgba8 || format == kDdsBgra8) return uint64_t(w) * uint64_t(h) * 4;
    const uint64_t blocks = uint64_t((w + 3) / 4) * uint64_t((h + 3) / 4);
    return blocks * (format == kDdsBc1 ? 8 : 16);
}

namespace {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr const char* kBc45 = "BC4 / BC5 DDS (one- / two-channel: not read; PCSX2 does not either)";

// The format of a DX10 header's DXGI number, or 0 with the reason.
uint32_t dxgi_format(uint32_t dxgi, std::string* error) {
    switch (dxgi) {
        case 71:
        case 72: return kDdsBc1;
        case 74:
        case 75: return kDdsBc2;
        case 77:
        case 78: return kDdsBc3;
        case 28:
        case 29: return kDdsRgba8;
        case 87:
        case 91: return kDdsBgra8;
        case 98:
        case 99: return kDdsBc7;
        default: break;
    }
    if (dxgi >= 79 && dxgi <= 84)
        set_error(error, kBc45);
    else if (dxgi >= 94 && dxgi <= 96)
        set_error(error, "BC6H DDS (HDR: not read)");
    else
        set_error(error, "unsupported DX10 format " + std::to_string(dxgi));
    return 0;
}

}  // namespace

bool parse_dds(const uint8_t* data, size_t size, DdsInfo& info, std::string* error) {
    const Bytes b(data, size);
    if (size < 128 || b.u32(0) != fourcc("DDS ") || b.u32(4) != 124) {
        set_error(error, "not a DDS file");
        return false;
    }
    const uint32_t height = b.u32(12), width = b.u32(16);
    if (width < 1 || width > 16384 || height < 1 || height > 16384) {
        set_error(error, "bad DDS size");
        return false;
    }
    const uint32_t flags = b.u32(8), pf_flags = b.u32(80);
    uint32_t format = 0;
    uint64_t offset = 128;
    if (pf_flags & 0x4) {
        const uint32_t cc = b.u32(84);
        if (cc == fourcc("DXT1"))
            format = kDdsBc1;
        else if (cc == fourcc("DXT2") || cc == fourcc("DXT3"))
            format = kDdsBc2;
        else if (cc == fourcc("DXT4") || cc == fourcc("DXT5"))
            format = kDdsBc3;
        else if (cc == fourcc("ATI1") || cc == fourcc("ATI2") || cc == fourcc("BC4U") || cc == fourcc("BC4S") ||
                 cc == fourcc("BC5U") || cc == fourcc("BC5S")) {
            set_error(error, kBc45);
            return false;
        } else if (cc == fourcc("DX10")) {
            if (size <= 147) {
                set_error(error, "truncated DX10 header");
                return false;
            }
            format = dxgi_format(b.u32(128), error);
            if (format == 0) return false;
            offset = 148;
        } else {
            set_error(error, "unsupported DDS FourCC");
            return false;
        }
    } else {
        if (!(pf_flags & 0x40) || b.u32(88) != 32) {
            set_error(error, "unsupported DDS pixel format");
            return false;
        }
        const uint32_t red = b.u32(92);
        if (red == 0x000000FF)
            format = kDdsRgba8;
        else if (red == 0x00FF0000)
            format = kDdsBgra8;
        else {
            set_error(error, "unsupported DDS RGB mask");
            return false;
        }
        if (b.u32(104) != 0xFF000000u || !(pf_flags & 0x1)) {
            set_error(error, "DDS RGB without alpha not handled");
            return false;
        }
    }
    int32_t w = int32_t(width), h = int32_t(height);
    uint64_t end = offset + dds_level_bytes(format, w, h);
    if (end > size) {
        set_error(error, "DDS data truncated");
        return false;
    }
    info = {format, w, h, 1, offset};
    const uint32_t count = b.u32(28);
    if ((flags & 0x20000) && count > 1) {
        const uint32_t more = std::min<uint32_t>(count - 1, 14);
        for (uint32_t i = 0; i < more && !(w == 1 && h == 1); ++i) {
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
            end += dds_level_bytes(format, w, h);
            if (end > size) break;
            ++info.levels;
        }
    }
    return true;
}

void hd_expand_alpha(uint8_t* rgba, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = hd_expand_alpha(rgba[i * 4 + 3]);
}

bool decode_dds(const uint8_t* data, size_t size, Image& image, std::string* error) {
    DdsInfo info;
    if (!parse_dds(data, size, info, error)) return false;
    Image out;
    out.width = info.width;
    out.height = info.height;
    const size_t pixels = size_t(info.width) * size_t(info.height);
    out.rgba.resize(pixels * 4);
    const uint8_t* src = data + info.offset;
    if (info.format == kDdsRgba8 || info.format == kDdsBgra8) {
        const bool bgra = info.format == kDdsBgra8;
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* s = src + i * 4;
            uint8_t* d = out.rgba.data() + i * 4;
            d[0] = bgra ? s[2] : s[0];
            d[1] = s[1];
            d[2] = bgra ? s[0] : s[2];
            d[3] = s[3];
        }
    } else {
        bc_decode(int(info.format), src, info.width, info.height, out.rgba.data());
    }
    hd_expand_alpha(out.rgba.data(), pixels);
    image = std::move(out);
    return true;
}

bool hd_usable_size(int64_t width, int64_t height, std::string* error) {
    if (width <= kHdMaxSide && height <= kHdMaxSide) return true;
    set_error(error, std::to_string(width) + " x " + std::to_string(height) +
                         " pixels: larger than the game can use (at most " + std::to_string(kHdMaxSide) + " x " +
                         std::to_string(kHdMaxSide) + ")");
    return false;
}

bool decode_replacement(const uint8_t* data, size_t size, Image& image, std::string* error, bool* opaque) {
    if (size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') {
        Image out;
        bool has_alpha = false;
        int w = 0, h = 0;
        if (png_size(data, size, w, h) && !hd_usable_size(w, h, error)) return false;
        if (!decode_png(data, size, out.width, out.height, out.rgba, error, &has_alpha, kHdMaxSide)) return false;
        hd_expand_alpha(out.rgba.data(), out.rgba.size() / 4);
        if (opaque) *opaque = !has_alpha;
        image = std::move(out);
        return true;
    }
    if (opaque) *opaque = false;
    DdsInfo info;
    if (!parse_dds(data, size, info, error) || !hd_usable_size(info.width, info.height, error)) return false;
    return decode_dds(data, size, image, error);
}

bool load_replacement(const std::string& path, Image& image, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, kHdMaxFileBytes)) {
        set_error(error, "cannot read the replacement file");
        return false;
    }
    return decode_replacement(bytes.data(), bytes.size(), image, error);
}

bool load_dds(const std::string& path, Image& image, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, kHdMaxFileBytes)) {
        set_error(error, "cannot read DDS file");
        return false;
    }
    return decode_dds(bytes.data(), bytes.size(), image, error);
}

}  // namespace q9asset
