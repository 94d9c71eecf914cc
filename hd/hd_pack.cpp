#include "hd/hd_pack.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "asset/bcn.h"
#include "asset/bytes.h"
#include "asset/file_read.h"
#include "asset/png.h"

namespace q9asset {

namespace fs = std::filesystem;

namespace {

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool begins_with(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The index
// ---------------------------------------------------------------------------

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

bool HdPack::add(const std::string& dir, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(fs::path(dir), ec))) {
        set_error(error, "not a directory: " + dir);
        return false;
    }
    // Regular files (and links to them) of the whole tree; folders we may not
    // read are skipped and links to folders are not entered. An entry whose
    // type cannot be read (a dangling or looping link) is left out and
    // counted; the scan goes on past it.
    std::vector<std::string> paths;
    uint64_t unreadable = 0;
    std::string unreadable_example;
    std::error_code walk_error;
    fs::recursive_directory_iterator it(fs::path(dir), fs::directory_options::skip_permission_denied, walk_error);
    const fs::recursive_directory_iterator end;
    while (!walk_error && it != end) {
        std::error_code entry_error;
        const bool regular = it->is_regular_file(entry_error);
        if (entry_error) {
            if (unreadable++ == 0) unreadable_example = it->path().string() + ": " + entry_error.message();
        } else if (regular) {
            paths.push_back(it->path().string());
        }
        it.increment(walk_error);
    }
    left_out += unreadable;
    std::sort(paths.begin(), paths.end());

    uint64_t dup_count = 0;
    std::string example;
    for (const std::string& path : paths) {
        const fs::path p(path);
        const std::string ext = lower(p.extension().string());
        const bool is_png = ext == ".png", is_dds = ext == ".dds";
        HdKey key;
        if ((!is_png && !is_dds) || !parse_hd_name(p.filename().string(), key)) {
            ++other;
            continue;
        }
        auto [slot, inserted] = index.try_emplace(key, path);
        if (inserted) {
            ++(is_png ? png : dds);
            continue;
        }
        // Earlier folders win silently; a name twice in this folder is told.
        if (!begins_with(slot->second, dir)) continue;
        if (dup_count == 0) example = p.filename().string() + ": " + slot->second + " used, " + path + " not";
        ++dup_count;
    }
    duplicates += dup_count;
    std::string message;
    if (dup_count != 0) {
        message = std::to_string(dup_count) + " replacement name" + (dup_count == 1 ? "" : "s") +
                  " found more than once in " + dir + " (the first in path order is used; e.g. " + example + ")";
    }
    if (unreadable != 0) {
        if (!message.empty()) message += "; ";
        message += std::to_string(unreadable) + " entr" + (unreadable == 1 ? "y" : "ies") + " in " + dir +
                   " could not be read and " + (unreadable == 1 ? "was" : "were") + " left out (e.g. " +
                   unreadable_example + ")";
    }
    if (walk_error) {
        if (!message.empty()) message += "; ";
        message += "directory scan stopped: " + walk_error.message();
    }
    set_error(error, message);
    folders.push_back(dir);
    return true;
}

const std::string* HdPack::find(const HdKey& key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second;
}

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
