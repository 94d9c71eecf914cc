/*
 * Loads the fonts and front-end pictures of a game data folder into memory and measures text with
 * the fonts. load_game_art drives the work: find_ci locates the program, load_game_fonts follows
 * pointers inside it to definitions and texture dictionaries, and two dictionary files then supply
 * the named pictures. Both routes decode their pictures through txd_texture. Lower functions pass
 * a reason up through an optional error pointer, and load_game_art carries on after a failed part,
 * so its result may be partial.
 */
#include "ui/game_art.h"

#include "asset/ascii.h"
#include "asset/bytes.h"
#include "asset/disc.h"
#include "asset/gs_memory.h"
#include "asset/raster.h"
#include "mod/overlay.h"
#include "ui/text.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <system_error>

namespace q9launcher {

// Index:
//   [SECTION] game fonts
//   [SECTION] font definitions and texture dictionaries
//   [SECTION] finding and reading the game's files

namespace {

// A caller that does not want the reason passes null, and the text is dropped.
void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

// [SECTION] game fonts

bool GameFont::has(std::uint16_t code) const {
    return std::any_of(glyphs.begin(), glyphs.end(), [code](const GameGlyph& g) { return g.code == code; });
}

// The result is null only for a font without glyphs, so width can dereference it once it has ruled
// that case out.
const GameGlyph* GameFont::find(std::uint16_t code) const {
    if (glyphs.empty()) return nullptr;
    for (const GameGlyph& g : glyphs) {
        if (g.code == code) return &g;
    }
    return &glyphs.back();
}

float GameFont::line() const {
    float best = 0;
    for (const GameGlyph& g : glyphs) best = std::max(best, g.yoff + g.h);
    return best;
}

float GameFont::size_for(float pixels) const {
    const float l = line();
    // The comparisons are negated so that NaN is refused along with zero and negative values,
    // before the division. For 24 pixels, a line of 0.25 cells and a vertical scale of 48, the
    // result is 24 / 12 = 2.
    if (!(l > 0) || !(cell_scale_y > 0)) return 0;
    return pixels / (l * cell_scale_y);
}

float GameFont::width(std::u16string_view text, float scale) const {
    if (text.empty() || glyphs.empty()) return 0;
    const GameGlyph* first = find(text.front());
    const GameGlyph* last = find(text.back());
    float sum = 0;
    // The last character's advance stays out of the sum, because the text ends at that glyph's
    // right edge and not at the next pen position. With advances 10 and 8, offsets 1 and 2 and
    // widths 6 and 5, two glyphs measure 10 - 1 + 2 + 5 = 16 before scaling. For a single
    // character the offsets cancel and its w remains.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) sum += find(text[i])->advance;
    return scale * cell_scale_x * (sum - first->xoff + last->xoff + last->w);
}

// The pointer leads into the map, so it lasts no longer than this GameArt and the entry itself;
// adding other pictures does not move it.
const ArtImage* GameArt::image(const std::string& name) const {
    const auto it = images.find(name);
    return it == images.end() ? nullptr : &it->second;
}

std::u16string to_u16(std::string_view utf8) {
    // The text renderer's lenient decoding: one '?' per malformed sequence.
    std::u16string out;
    out.reserve(utf8.size());
    // The loop has no step of its own: decode_utf8 has to move p forward.
    for (std::size_t p = 0; p < utf8.size();) {
        const std::uint32_t cp = decode_utf8(utf8, p);
        // A character above 0xFFFF gives one '?' and not a surrogate pair, since a glyph's code is
        // a single 16-bit unit.
        out.push_back(cp <= 0xFFFF ? static_cast<char16_t>(cp) : u'?');
    }
    return out;
}

std::array<std::int32_t, 4> visible_box(const ArtImage& image, int margin, int threshold) {
    const std::int32_t w = std::max(image.width, 0);
    const std::int32_t h = std::max(image.height, 0);
    const std::array<std::int32_t, 4> whole{0, 0, w, h};
    // Counts the whole rows the pixel data holds, by dividing so that no product of large sizes
    // can overflow. A 4 x 4 picture with 60 bytes has 15 pixels, thus 3 rows, and is answered with
    // the whole box before any pixel is read.
    if (w < 1 || h < 1 || image.rgba.size() / 4 / static_cast<std::size_t>(w) < static_cast<std::size_t>(h)) {
        return whole;
    }
    // The box starts inside out, so the first visible pixel sets all four sides; max_x still at -1
    // afterwards means that none was found.
    std::int32_t min_x = w, min_y = h, max_x = -1, max_y = -1;
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
        for (std::int32_t x = 0; x < w; ++x) {
            if (row[static_cast<std::size_t>(x) * 4 + 3] <= threshold) continue;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    }
    if (max_x < 0) return whole;
    // 64-bit sums: the margin comes from the caller and may be large.
    const auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
        return static_cast<std::int32_t>(std::min(std::max(v, lo), hi));
    };
    // The + 1 makes the far sides exclusive. In a picture 64 wide with visible columns 10 to 20, a
    // margin of 2 gives 8 and 23, and a margin of 50 is cut to 0 and 64.
    return {clamp(std::int64_t{min_x} - margin, 0, w), clamp(std::int64_t{min_y} - margin, 0, h),
            clamp(std::int64_t{max_x} + margin + 1, 0, w), clamp(std::int64_t{max_y} + margin + 1, 0, h)};
}

// [SECTION] font definitions and texture dictionaries

namespace {

constexpr std::uint32_t kFontDefMagic = 0x76657233;  // "3rev"
constexpr std::size_t kFontDefHeader = 544;          // up to the end of the 128 offsets
constexpr std::size_t kGlyphRecord = 32;
// Measured from the start of the first record to the start of the last, so 4095 steps of 32 bytes
// make 4096 records.
constexpr std::uint64_t kMaxGlyphSpan = 131040;  // 4096 records

struct FontRow {
    const char* name;
    std::uint32_t def_pointer;   // where the pointer to the definition lies
    std::uint32_t dict_pointer;  // where the pointer to its texture dictionary lies
};
// The row order is the index into GameArt::fonts and has to agree with kGameFontRegular,
// kGameFontBold and kGameFontSmall. The name is also the picture looked up in the font's
// dictionary.
constexpr FontRow kFontTable[kGameFontCount] = {
    {"GlobalFont", 0x004E1584, 0x004E1588},
    {"HeadFont", 0x004E1594, 0x004E1598},
    {"SmallFont", 0x004E158C, 0x004E1590},
};

}  // namespace

bool parse_font_def(const std::uint8_t* data, std::size_t size, GameFont& font, std::string* error) {
    const q9asset::Bytes b(data, data ? size : 0);
    if (b.size < kFontDefHeader || b.u32(0) != kFontDefMagic) {
        set_error(error, "not a font definition");
        return false;
    }
    // Clears the picture as well, so a caller has to set the image after parsing, as
    // load_game_fonts does.
    font = GameFont{};
    font.cell_scale_x = b.f32(8);
    font.cell_scale_y = b.f32(12);
    font.spare = b.f32(16);
    const auto scale_ok = [](float v) { return v > 0 && v < 100; };  // NaN fails
    if (!scale_ok(font.cell_scale_x) || !scale_ok(font.cell_scale_y)) {
        set_error(error, "bad cell scale");
        return false;
    }
    // The glyph table has no start field of its own here: the lowest of the 128 offsets at bytes
    // 32 to 543 is taken as its start, and the word at 28 as the start of its last record.
    std::uint64_t first = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 0; i < 128; ++i) first = std::min<std::uint64_t>(first, b.u32(32 + 4 * i));
    const std::uint64_t last = b.u32(28);
    // The order matters: last < first is ruled out before the subtraction, which would wrap
    // otherwise. Offsets are held in 64 bits, so last + kGlyphRecord cannot wrap either. With
    // first 544 and last 608 the span is 64, which is 3 records, and the data must reach byte 640.
    if (first < kFontDefHeader || last < first || last - first > kMaxGlyphSpan || (last - first) % kGlyphRecord != 0 ||
        b.size < last + kGlyphRecord) {
        set_error(error, "bad glyph table");
        return false;
    }
    font.glyphs.reserve(static_cast<std::size_t>((last - first) / kGlyphRecord + 1));
    for (std::uint64_t at = first; at <= last; at += kGlyphRecord) {
        const std::size_t p = static_cast<std::size_t>(at);
        // The seven floats and the code are read in the order of GameGlyph's fields; the last two
        // bytes of the record are not read.
        font.glyphs.push_back(GameGlyph{b.f32(p), b.f32(p + 4), b.f32(p + 8), b.f32(p + 12), b.f32(p + 16),
                                        b.f32(p + 20), b.f32(p + 24), b.u16(p + 28)});
    }
    return true;
}

std::optional<ArtImage> txd_texture(const std::uint8_t* data, std::size_t size, std::string_view name,
                                    std::string* error) {
    const q9asset::Bytes b(data, data ? size : 0);
    std::vector<q9asset::TxdEntry> entries;
    if (!q9asset::read_txd(b, entries, error)) return std::nullopt;
    for (const q9asset::TxdEntry& e : entries) {
        if (e.offset > b.size) continue;
        const std::size_t pos = static_cast<std::size_t>(e.offset);
        q9asset::RasterHeader header;
        // An entry with an unreadable header is passed over like one with another name. Once a
        // name matches, though, a decoding failure ends the search.
        if (!q9asset::read_raster_header(b, pos, header) || !q9asset::ascii_equal_nocase(header.name, name)) continue;

        // 4 MiB: on the heap, and fresh for each picture.
        auto gs = std::make_unique<q9asset::GsMemory>();
        q9asset::DecodedRaster decoded;
        if (!q9asset::decode_raster(b, pos, *gs, decoded, 0, error)) return std::nullopt;
        if (decoded.levels.empty()) {
            set_error(error, "no texture " + std::string(name));
            return std::nullopt;
        }
        // An installed HD replacer may have swapped in compressed levels; the
        // launcher's look needs the game's own RGBA picture then.
        const q9asset::Image* level = &decoded.levels.front();
        if (level->format != q9asset::kImageRgba && !decoded.ps2_levels.empty()) level = &decoded.ps2_levels.front();
        // Callers index rgba by width and height, so a level whose byte count does not match its
        // size is refused.
        if (level->format != q9asset::kImageRgba || level->width < 0 || level->height < 0 ||
            level->rgba.size() !=
                static_cast<std::size_t>(level->width) * static_cast<std::size_t>(level->height) * 4) {
            set_error(error, "no texture " + std::string(name));
            return std::nullopt;
        }
        const q9asset::Tex0 tex0 = q9asset::tex0_fields(decoded.header.tex0);
        ArtImage image;
        image.width = level->width;
        image.height = level->height;
        // TW and TH are 4-bit fields; a declared 2^15 area still fits 32 bits.
        image.area_width = std::int32_t{1} << std::min<std::uint32_t>(tex0.tw, 30);
        image.area_height = std::int32_t{1} << std::min<std::uint32_t>(tex0.th, 30);
        image.rgba = level->rgba;
        return image;
    }
    set_error(error, "no texture " + std::string(name));
    return std::nullopt;
}

bool load_game_fonts(const ElfFile& file, GameFont (&fonts)[kGameFontCount], std::string* error) {
    const q9asset::Bytes b(file.bytes);
    for (int i = 0; i < kGameFontCount; ++i) {
        const FontRow& row = kFontTable[i];
        const auto def = file.u32(row.def_pointer);
        const auto dict = file.u32(row.dict_pointer);
        // Two steps lead to the data: the word at the fixed address is itself a program address,
        // which offset_of turns into a position in the file's bytes.
        const auto def_at = def ? file.offset_of(*def, kFontDefHeader) : std::nullopt;
        const auto dict_at = dict ? file.offset_of(*dict, 16) : std::nullopt;
        if (!def_at || !dict_at) {
            set_error(error, std::string(row.name) + ": not in this program (not the retail SLUS_582.91?)");
            return false;
        }
        // The definition's length is not known beforehand, so the parser gets the rest of the
        // file; the offsets inside count from the definition's start.
        if (!parse_font_def(b.data + *def_at, b.size - *def_at, fonts[i], error)) return false;
        if (b.u32(*dict_at) != q9asset::kTxdMagic0) {
            set_error(error, std::string(row.name) + ": no texture dictionary");
            return false;
        }
        auto picture = txd_texture(b.data + *dict_at, b.size - *dict_at, row.name, error);
        if (!picture) return false;
        fonts[i].image = std::move(*picture);
    }
    return true;
}

// [SECTION] finding and reading the game's files

std::filesystem::path find_ci(const std::filesystem::path& base, std::string_view relative) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::status(base, ec))) {
        return fs::path(q9asset::disc::resolve_ci(base.string(), std::string(relative)));
    }
    fs::path current = base;
    std::size_t p = 0;
    // p may equal the length after a trailing separator; the part is then empty and skipped, as
    // are those from leading or doubled separators. The last part leaves p at length + 1, which
    // ends the loop.
    while (p <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", p);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(p, end - p);
        p = end + 1;
        if (part.empty()) continue;
        // The exact spelling is tried first: it saves reading the folder and wins where two names
        // differ only in case.
        const fs::path exact = current / fs::path(std::string(part));
        if (fs::exists(fs::status(exact, ec))) {
            current = exact;
            continue;
        }
        fs::path found;
        fs::directory_iterator it(current, ec);
        // The error_code forms keep file system failures from throwing. A folder that cannot be
        // opened, or a file in the middle of the path, ends as not found.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (q9asset::ascii_equal_nocase(it->path().filename().string(), part)) {
                found = it->path();
                break;
            }
        }
        if (found.empty()) return {};
        current = found;
    }
    return current;
}

namespace {

// A whole game-data file (host, inside an image, or a mod's), refused above
// the cap so a stray huge file cannot exhaust memory.
bool read_capped(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    return q9asset::disc::read_file(path.string(), bytes, kMaxGameArtFileBytes);
}

void add_error(std::string& error, const std::string& text) {
    if (!error.empty()) error += "; ";
    error += text;
}

// The picture names also become the keys of GameArt::images. The dictionary lookup ignores case
// but the map does not, so callers of image must use the spelling given here.
struct Dictionary {
    const char* path;
    std::vector<const char*> pictures;
};

}  // namespace

GameArt load_game_art(const std::filesystem::path& game, const q9mod::Overlay* overlay) {
    GameArt art;
    if (game.empty()) {
        art.error = "no game data folder";
        return art;
    }

    ElfFile program;
    const std::filesystem::path program_path = find_ci(game, "SLUS_582.91");
    if (!program_path.empty() && read_capped(program_path, program.bytes)) {
        std::string reason;
        if (program.parse(&reason) && load_game_fonts(program, art.fonts, &reason)) {
            art.fonts_ok = true;
        } else {
            art.error = "fonts: " + reason;
        }
    } else {
        art.error = "no SLUS_582.91";
    }
    program = ElfFile{};  // a few MiB, not needed past here

    static const Dictionary kDictionaries[] = {
        {"DATA/GLOBAL.TXD", {"Q9Logo", "grid", "big_curve", "FE_Element01"}},
        {"DATA/FRONTEND.TXD", {"titlescreen_logo", "Halo"}},
    };
    for (const Dictionary& dict : kDictionaries) {
        std::filesystem::path path;
        // The overlay is asked first; without an entry, or with one whose source is empty, the
        // game's own file is looked up.
        if (overlay) {
            const q9mod::OverlayFile* file = overlay->find(dict.path);
            if (file && !file->source.empty()) path = file->source;
        }
        if (path.empty()) path = find_ci(game, dict.path);
        std::vector<std::uint8_t> bytes;
        if (path.empty() || !read_capped(path, bytes)) {
            // Reasons are joined, as in "no SLUS_582.91; no DATA/GLOBAL.TXD", and the next
            // dictionary is still tried.
            add_error(art.error, std::string("no ") + dict.path);
            continue;
        }
        for (const char* name : dict.pictures) {
            auto picture = txd_texture(bytes.data(), bytes.size(), name);
            if (picture) art.images[name] = std::move(*picture);
        }
    }
    return art;
}

}  // namespace q9launcher
