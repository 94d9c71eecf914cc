/*
 * Builds test inputs in memory or on disk: XDVDFS images, Xbox texture files and the pictures that
 * go into them. For a disc, write_xdvdfs turns a flat map of paths into a folder tree, and
 * XdvdfsWriter hands out sectors from one rising counter while data and tables are written
 * bottom-up, the descriptor last. For textures, generated texels pass through a palette, swizzle
 * or DXT step into xbox_texture, whose results xbox_file joins. Pixel values hold red in the
 * lowest byte, while stored palettes begin with blue.
 */
#include "tests/hd/xbox_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "asset/bcn.h"
#include "hd/xbox_texture.h"
#include "tests/common/raster_builder.h"

namespace q9test {

namespace fs = std::filesystem;

// Lays the entries out first and fills them in afterwards, because each one stores the position of
// the next. Links count 4-byte units in 16 bits, and 0 means no child, so the last entry's right
// link stays 0.
std::vector<uint8_t> xdvdfs_table(const std::vector<XdvdfsNode>& nodes, bool padding) {
    std::vector<size_t> at;
    size_t end = 0;
    for (const XdvdfsNode& n : nodes) {
        at.push_back(end);
        // An entry takes 14 bytes plus its name, rounded up to 4 so that a link can address it. A
        // 5-letter name needs 19 bytes, so the next entry starts at 20 and is linked as 5.
        end = (end + 14 + n.name.size() + 3) / 4 * 4;
    }
    const size_t pad = end;
    if (padding) end += 16;
    // With no entries and no padding the table is still 4 zero bytes, not empty.
    std::vector<uint8_t> t(std::max<size_t>(end, 4), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const XdvdfsNode& n = nodes[i];
        const size_t d = at[i];
        const uint16_t left = i == 0 && padding ? uint16_t(pad / 4) : 0;
        const uint16_t right = i + 1 < nodes.size() ? uint16_t(at[i + 1] / 4) : 0;
        set_u16(t, d, left);
        set_u16(t, d + 2, right);
        set_u32(t, d + 4, n.sector);
        set_u32(t, d + 8, n.size);
        t[d + 12] = n.directory ? 0x10 : 0x20;
        t[d + 13] = uint8_t(n.name.size());
        std::memcpy(&t[d + 14], n.name.data(), n.name.size());
    }
    if (padding) {
        // A padding node: both children 0xFFFF, and what it would name is never read.
        set_u16(t, pad, 0xFFFF);
        set_u16(t, pad + 2, 0xFFFF);
        set_u32(t, pad + 4, 0xDEAD);
        t[pad + 13] = 1;
        t[pad + 14] = 'Z';
    }
    return t;
}

XdvdfsWriter::XdvdfsWriter(const fs::path& image, uint64_t base) : base_(base) {
    fd_ = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Covers everything up to the end of the descriptor's sector, just where sector 33, the first
    // that reserve gives out, begins.
    size_at_least(base + 0x10000 + kXdvdfsSector);
}

XdvdfsWriter::~XdvdfsWriter() {
    if (fd_ >= 0) ::close(fd_);
}

// Only moves the counter; nothing is written. Sizes round up: 2048 bytes take one sector, 2049
// take two, and 0 still takes one, so no two items share a first sector.
uint32_t XdvdfsWriter::reserve(uint64_t bytes) {
    const uint32_t first = next_;
    next_ += uint32_t(std::max<uint64_t>(1, (bytes + kXdvdfsSector - 1) / kXdvdfsSector));
    return first;
}

// The offset counts from the start of the file, so the caller adds base_. pwrite may write less
// than asked, hence the loop; an error or a zero count ends it without a report.
void XdvdfsWriter::put_at(uint64_t offset, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n <= 0) return;
        done += size_t(n);
    }
}

void XdvdfsWriter::put(uint32_t sector, const std::vector<uint8_t>& bytes) {
    put_at(base_ + uint64_t(sector) * kXdvdfsSector, bytes);
}

uint32_t XdvdfsWriter::table(const std::vector<XdvdfsNode>& nodes, uint32_t* size, bool padding) {
    const std::vector<uint8_t> t = xdvdfs_table(nodes, padding);
    const uint32_t sector = reserve(t.size());
    put(sector, t);
    if (size) *size = uint32_t(t.size());
    // next_ already lies past this table, so the file now ends on a whole sector even though the
    // table, or file data put before it, stops short of one.
    size_at_least(base_ + uint64_t(next_) * kXdvdfsSector);
    return sector;
}

void XdvdfsWriter::descriptor(uint32_t root_sector, uint32_t root_size) {
    std::vector<uint8_t> d(kXdvdfsSector, 0);
    std::memcpy(d.data(), "MICROSOFT*XBOX*MEDIA", 20);
    set_u32(d, 20, root_sector);
    set_u32(d, 24, root_size);
    // The signature appears a second time in the last 20 bytes of the sector: 0x7EC + 20 = 2048.
    std::memcpy(d.data() + 0x7EC, "MICROSOFT*XBOX*MEDIA", 20);
    put_at(base_ + 0x10000, d);
}

// Never shortens the file, so calls in any order are harmless to data already written.
void XdvdfsWriter::size_at_least(uint64_t bytes) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && uint64_t(st.st_size) < bytes) (void)::ftruncate(fd_, off_t(bytes));
}

void write_xdvdfs(const fs::path& image, const std::map<std::string, std::vector<uint8_t>>& files, uint64_t base) {
    XdvdfsWriter w(image, base);
    // Folder -> its children's names (files and folders).
    std::map<std::string, std::set<std::string>> children;
    // The root must exist even when there are no files, as its table is written regardless.
    children[""];
    // Each path registers all its parent folders. "a/b/c" puts "a" under "", "b" under "a" and "c"
    // under "a/b"; the sets merge folders shared by several paths and keep names sorted, which
    // fixes the order of table entries.
    for (const auto& [path, bytes] : files) {
        std::string parent;
        size_t from = 0;
        while (true) {
            const size_t slash = path.find('/', from);
            const std::string name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            children[parent].insert(name);
            if (slash == std::string::npos) break;
            parent = parent.empty() ? name : parent + "/" + name;
            children[parent];
            from = slash + 1;
        }
    }
    // Writes a folder's contents before its own table, since the table needs the sector and size
    // of each child. The recursion therefore ends with the root, whose position goes into the
    // descriptor.
    std::function<XdvdfsNode(const std::string&, const std::string&)> folder = [&](const std::string& path,
                                                                                   const std::string& name) {
        std::vector<XdvdfsNode> nodes;
        for (const std::string& child : children[path]) {
            const std::string full = path.empty() ? child : path + "/" + child;
            const auto file = files.find(full);
            if (file != files.end()) {
                const uint32_t sector = w.reserve(file->second.size());
                w.put(sector, file->second);
                nodes.push_back({child, sector, uint32_t(file->second.size()), false});
            } else {
                nodes.push_back(folder(full, child));
            }
        }
        uint32_t size = 0;
        const uint32_t sector = w.table(nodes, &size);
        return XdvdfsNode{name, sector, size, true};
    };
    const XdvdfsNode root = folder("", "");
    w.descriptor(root.sector, root.size);
}

std::vector<uint8_t> xbox_texture(const XboxTextureSpec& s) {
    std::vector<uint8_t> b(128, 0);
    const uint32_t data_at = uint32_t(128 + 1024 * s.palettes.size());
    // Rounds up to the next power of two's exponent: 256 gives 8, 100 gives 7, and 1 gives 0.
    auto log2 = [](int v) {
        uint32_t l = 0;
        while ((1 << l) < v) ++l;
        return l;
    };
    set_u32(b, 0, 0x00040001);
    set_u32(b, 4, data_at);
    // Packs format, level count and size exponents into one word. Format 0x0C with one level at
    // 256 x 128 gives 0x07810C20.
    set_u32(b, 12,
            2u << 4 | uint32_t(s.format & 0xFF) << 8 | uint32_t(s.levels & 0xF) << 16 | (log2(s.width) & 0xF) << 20 |
                (log2(s.height) & 0xF) << 24);
    set_u32(b, 16, s.size_word);
    // The header has room for eight palette offsets. They assume 1024 bytes per palette, as
    // data_at does, so a palette of another length would shift what follows.
    for (size_t i = 0; i < s.palettes.size() && i < 8; ++i) set_u32(b, 20 + 4 * i, uint32_t(128 + 1024 * i));
    std::memcpy(&b[72], s.name.data(), std::min<size_t>(32, s.name.size()));
    // A palette_count of 0 or more overrides the real number, so a test can make the header
    // disagree with the palettes present.
    b[105] = uint8_t(s.palette_count >= 0 ? s.palette_count : int(s.palettes.size()));
    for (const auto& p : s.palettes) b.insert(b.end(), p.begin(), p.end());
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

std::vector<uint8_t> xbox_file(const std::vector<std::vector<uint8_t>>& textures, bool table) {
    ByteWriter w;
    if (table) {
        w.u64(q9asset::xbox::kContainerSignature);
        w.u32(uint32_t(textures.size()));
        w.u32(0);
        for (size_t i = 0; i < textures.size(); ++i) w.put(std::vector<uint8_t>(16, 0));
        w.align(16);
    }
    for (size_t i = 0; i < textures.size(); ++i) {
        // The offset is taken before the texture is appended, so it marks its first byte. With two
        // textures the table fills 16 + 32 bytes, and the first entry records 48.
        if (table) set_u32(w.bytes, 16 + 16 * i + 8, uint32_t(w.size()));
        w.put(textures[i]);
        w.align(16);
    }
    return w.bytes;
}

// Any format other than kDxt1 and kDxt3 is encoded as kind 3.
std::vector<uint8_t> xbox_dxt(int format, const std::vector<uint8_t>& rgba, int w, int h) {
    std::vector<uint8_t> out;
    const int kind = format == q9asset::xbox::kDxt1 ? 1 : format == q9asset::xbox::kDxt3 ? 2 : 3;
    q9asset::bc_encode(kind, rgba.data(), w, h, out, 1);
    return out;
}

// One byte per texel; the output is as long as the input, so indices must hold w * h entries and
// swizzle must map within that range.
std::vector<uint8_t> xbox_swizzled(const std::vector<uint8_t>& indices, int w, int h) {
    std::vector<uint8_t> out(indices.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[q9asset::xbox::swizzle(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h))] =
                indices[size_t(y) * w + x];
    return out;
}

// Swaps red and blue and keeps alpha as it is: 0x80332211 becomes 33 22 11 80. Entries not
// supplied stay zero, and those past 256 are dropped.
std::vector<uint8_t> xbox_palette(const std::vector<uint32_t>& rgba) {
    std::vector<uint8_t> p(1024, 0);
    for (size_t i = 0; i < rgba.size() && i < 256; ++i) {
        p[i * 4 + 0] = uint8_t(rgba[i] >> 16);
        p[i * 4 + 1] = uint8_t(rgba[i] >> 8);
        p[i * 4 + 2] = uint8_t(rgba[i]);
        p[i * 4 + 3] = uint8_t(rgba[i] >> 24);
    }
    return p;
}

std::vector<uint32_t> smooth_texels(int w, int h, uint32_t seed) {
    std::vector<uint32_t> t(size_t(w) * size_t(h));
    const double phase = seed * 0.7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sampling at texel centres keeps sizes comparable: at width 4 the first red is 60,
            // and at width 8 the first two are 50 and 70, which average 60.
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            const uint32_t r = uint32_t(40 + 160 * u);
            const uint32_t g = uint32_t(40 + 160 * v);
            // Blue stays between 20 and 220, so it fits its byte and cannot spill into alpha when
            // shifted.
            const uint32_t b = uint32_t(120 + 100 * std::sin(6.28 * (u + v) + phase));
            t[size_t(y) * w + x] = r | g << 8 | b << 16 | 0x80u << 24;
        }
    return t;
}

std::vector<uint8_t> texels_rgba(const std::vector<uint32_t>& texels) {
    std::vector<uint8_t> out(texels.size() * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint32_t a = texels[i] >> 24;
        out[i * 4 + 0] = uint8_t(texels[i]);
        out[i * 4 + 1] = uint8_t(texels[i] >> 8);
        out[i * 4 + 2] = uint8_t(texels[i] >> 16);
        // Alpha doubles below 128 (64 becomes 128) and is capped at 255 from there on, where
        // doubling would overflow the byte.
        out[i * 4 + 3] = uint8_t(a >= 128 ? 255 : a * 2);
    }
    return out;
}

// Each output texel copies the source texel found by integer division: with f = 2, output (3, 1)
// reads source (1, 0).
std::vector<uint8_t> enlarged(const std::vector<uint8_t>& rgba, int w, int h, int f) {
    std::vector<uint8_t> out(size_t(w) * f * size_t(h) * f * 4);
    for (int y = 0; y < h * f; ++y)
        for (int x = 0; x < w * f; ++x)
            std::memcpy(&out[(size_t(y) * w * f + x) * 4], &rgba[(size_t(y / f) * w + x / f) * 4], 4);
    return out;
}

}  // namespace q9test
