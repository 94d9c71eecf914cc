/*
 * Serialises fonts, pictures and dictionaries to byte vectors and nests them: rasters go into
 * dictionaries, and dictionaries and font definitions go into one program blob. That blob refers
 * to its parts by load address, so it must be linked at kGameProgramBase. make_look_disc first
 * lays out the plain disc, then replaces its program and adds the two art files.
 */
#include "tests/common/game_art_fixture.h"

#include <bit>

#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/raster_builder.h"

namespace q9test {

namespace fs = std::filesystem;
using q9launcher::GameGlyph;

namespace {

void put_f32(ByteWriter& w, float v) { w.u32(std::bit_cast<uint32_t>(v)); }

}  // namespace

// Needs at least one glyph, because the offset table takes its index modulo the glyph count.
std::vector<uint8_t> font_def(const std::vector<GameGlyph>& glyphs, float scale_x, float scale_y) {
    ByteWriter w;
    w.u32(0x76657233);
    w.u32(0);
    put_f32(w, scale_x);
    put_f32(w, scale_y);
    put_f32(w, 0.5f);
    w.u32(0);
    w.u32(0);
    // The records start after 8 header words and 128 offsets: 32 + 512 = 544 bytes. Each record is
    // 32 bytes: seven floats and two 16-bit values.
    const uint32_t first = 544;
    // The offset of the last record; three glyphs give 544 + 64 = 608.
    w.u32(first + 32 * static_cast<uint32_t>(glyphs.size() - 1));
    for (uint32_t i = 0; i < 128; ++i) w.u32(first + 32 * (i % static_cast<uint32_t>(glyphs.size())));
    for (const GameGlyph& g : glyphs) {
        for (float v : {g.u, g.v, g.w, g.h, g.xoff, g.yoff, g.advance}) put_f32(w, v);
        w.u16(g.code);
        w.u16(0);
    }
    return w.bytes;
}

const std::vector<GameGlyph>& sample_glyphs() {
    static const std::vector<GameGlyph> glyphs = {
        {0.0f, 0.0f, 0.25f, 0.5f, 0.0f, 0.1f, 0.3f, u'A'},
        {0.25f, 0.0f, 0.2f, 0.5f, 0.05f, 0.0f, 0.25f, u'b'},
        {0.5f, 0.0f, 0.25f, 0.6f, 0.0f, 0.0f, 0.3f, u'?'},
    };
    return glyphs;
}

std::vector<uint8_t> art_raster(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
    RasterSpec s = texture(q9asset::kPsmCt32, w, h, pixels);
    s.name = name;
    return build_raster(s).bytes;
}

std::vector<uint8_t> art_raster(const std::string& name, uint32_t w, uint32_t h, uint32_t colour) {
    return art_raster(name, w, h, std::vector<uint32_t>(w * h, colour));
}

std::vector<uint8_t> art_txd(const std::vector<std::vector<uint8_t>>& rasters) {
    std::vector<TxdItem> items;
    uint32_t key = 0x100;
    for (const std::vector<uint8_t>& raster : rasters) items.push_back({key++, raster});
    return build_txd(items);
}

std::vector<uint8_t> art_txd(const std::vector<std::pair<std::string, uint32_t>>& pictures) {
    std::vector<std::vector<uint8_t>> rasters;
    for (const auto& [name, colour] : pictures) rasters.push_back(art_raster(name, 12, 10, colour));
    return art_txd(rasters);
}

std::vector<uint8_t> game_program_blob(const char* broken_dict_font) {
    const char* names[] = {"GlobalFont", "HeadFont", "SmallFont"};
    // For each name, where the blob keeps the address of its definition and then of its
    // dictionary. The slots are not in the order of the names.
    const uint32_t table[][2] = {{0x1584, 0x1588}, {0x1594, 0x1598}, {0x158C, 0x1590}};
    std::vector<uint8_t> blob(0x1600, 0);
    for (int i = 0; i < 3; ++i) {
        std::vector<GameGlyph> glyphs = sample_glyphs();
        glyphs.front().advance = 0.3f + 0.1f * static_cast<float>(i);  // tells the fonts apart
        const std::vector<uint8_t> def = font_def(glyphs);
        // The wanted picture comes second, after one with an "x" before its name and another
        // colour, so a reader that just takes the first picture gets the wrong one.
        std::vector<uint8_t> dict = art_txd({{std::string("x") + names[i], 0x80000001}, {names[i], 0x800000FF}});
        if (broken_dict_font && std::string(broken_dict_font) == names[i]) dict[0] ^= 0xFF;
        // Pad before taking the size, since the size becomes the address. The first definition
        // lands at 0x1600, so its slot holds 0x004E1600.
        blob.resize((blob.size() + 15) & ~size_t{15});
        set_u32(blob, table[i][0], kGameProgramBase + static_cast<uint32_t>(blob.size()));
        blob.insert(blob.end(), def.begin(), def.end());
        blob.resize((blob.size() + 15) & ~size_t{15});
        set_u32(blob, table[i][1], kGameProgramBase + static_cast<uint32_t>(blob.size()));
        blob.insert(blob.end(), dict.begin(), dict.end());
    }
    return blob;
}

bool make_look_disc(const fs::path& root, const LookDisc& art) {
    make_game_disc(root);
    // The work folder lies beside root, so the linker's intermediate files never appear on the
    // disc.
    const fs::path work = root.parent_path() / (root.filename().string() + ".work");
    fs::create_directories(work);
    const bool linked = link_program(work, game_program_blob(), kGameProgramBase, root / "SLUS_582.91");
    std::error_code ec;
    fs::remove_all(work, ec);
    if (!art.global.empty()) write_bytes(root / "DATA" / "GLOBAL.TXD", art.global);
    if (!art.frontend.empty()) write_bytes(root / "DATA" / "FRONTEND.TXD", art.frontend);
    return linked;
}

q9launcher::ProgramTest program_test_of(const fs::path& program) {
    const std::vector<uint8_t> bytes = read_bytes(program);
    const uint64_t digest = q9launcher::fnv1a64(bytes.data(), bytes.size());
    return {bytes.size(), digest, digest};
}

}  // namespace q9test
