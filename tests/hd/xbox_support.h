// Fixtures of the Xbox import tests: XDVDFS disc images written into sparse
// files (no Debian tool writes that file system), Xbox texture files, and a
// small PS2 game with its Xbox twin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace q9test {

// ---------------------------------------------------------------- XDVDFS

constexpr uint64_t kXdvdfsSector = 2048;

// One entry of a folder table.
struct XdvdfsNode {
    std::string name;
    uint32_t sector = 0;  // first sector of the data or of the sub-folder's table
    uint32_t size = 0;
    bool directory = false;
};

// A folder table: node i's right child is node i + 1 (a chain); with
// `padding` the root's left child is a padding node at the end.
std::vector<uint8_t> xdvdfs_table(const std::vector<XdvdfsNode>& nodes, bool padding = true);

// Writes an image piece by piece at sector positions counted from `base`.
class XdvdfsWriter {
public:
    explicit XdvdfsWriter(const std::filesystem::path& image, uint64_t base = 0);
    ~XdvdfsWriter();
    XdvdfsWriter(const XdvdfsWriter&) = delete;
    XdvdfsWriter& operator=(const XdvdfsWriter&) = delete;

    // The first of the sectors that `bytes` bytes need (at least one), from
    // sector 33 on.
    uint32_t reserve(uint64_t bytes);
    void put(uint32_t sector, const std::vector<uint8_t>& bytes);
    void put_at(uint64_t offset, const std::vector<uint8_t>& bytes);
    // A table reserved and written; its size in `size`.
    uint32_t table(const std::vector<XdvdfsNode>& nodes, uint32_t* size, bool padding = true);
    // The volume descriptor (sector 32) naming the root table.
    void descriptor(uint32_t root_sector, uint32_t root_size);
    // The file grows (sparse) to at least `bytes`.
    void size_at_least(uint64_t bytes);
    uint64_t base() const { return base_; }

private:
    int fd_ = -1;
    uint64_t base_ = 0;
    uint32_t next_ = 33;
};

// A whole disc of the files (paths with "/"), folders made as needed.
void write_xdvdfs(const std::filesystem::path& image, const std::map<std::string, std::vector<uint8_t>>& files,
                  uint64_t base = 0);

// ---------------------------------------------------------------- Xbox textures

struct XboxTextureSpec {
    int format = 0x0C;
    int width = 0, height = 0;
    std::string name;
    std::vector<uint8_t> data;                   // the top level's texel data as stored
    std::vector<std::vector<uint8_t>> palettes;  // 1024 bytes each, B G R A
    uint32_t size_word = 0;
    int palette_count = -1;  // the header's count byte; -1: the number of palettes
    int levels = 1;
};
// Header (128 bytes), palettes, then the data.
std::vector<uint8_t> xbox_texture(const XboxTextureSpec& spec);
// Textures one after another (16-aligned); with `table` behind a container
// table that lists them.
std::vector<uint8_t> xbox_file(const std::vector<std::vector<uint8_t>>& textures, bool table);
// DXT data of an RGBA picture (format 0x0C, 0x0E or 0x0F) through bc_encode.
std::vector<uint8_t> xbox_dxt(int format, const std::vector<uint8_t>& rgba, int w, int h);
// Row-ordered indices in the Xbox's swizzled order.
std::vector<uint8_t> xbox_swizzled(const std::vector<uint8_t>& indices, int w, int h);
// A 256-entry palette (B G R A) from RGBA entries (R in the lowest byte).
std::vector<uint8_t> xbox_palette(const std::vector<uint32_t>& rgba);

// ---------------------------------------------------------------- pictures

// A smooth w x h picture (R in the lowest byte of each value, alpha 0x80),
// the same picture at any size: a function of x / w and y / h.
std::vector<uint32_t> smooth_texels(int w, int h, uint32_t seed);
// GS texel values (alpha 0x80 opaque) as RGBA bytes (alpha 255).
std::vector<uint8_t> texels_rgba(const std::vector<uint32_t>& texels);
// A picture enlarged f times by repeating texels.
std::vector<uint8_t> enlarged(const std::vector<uint8_t>& rgba, int w, int h, int f);

}  // namespace q9test
