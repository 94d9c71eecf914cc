// The game's own look, read from the player's game data: its three bitmap
// fonts (definitions and texture dictionaries found through fixed addresses
// in the game program SLUS_582.91, a 32-bit little-endian ELF file) and a few
// named pictures of its front end from DATA/GLOBAL.TXD and DATA/FRONTEND.TXD,
// where an enabled mod's file stands in for the disc's.
//
//   ElfFile              the program's loadable segments (asset/elf.h)
//   parse_font_def       the game's font definition format
//   txd_texture          one named picture of a texture dictionary
//   load_game_fonts      the three fonts of the font table
//   find_ci              a relative path under a folder or disc image, any case
//   to_u16               UTF-8 to the game's 16-bit character codes
//   visible_box          the box of a picture's visible pixels
//   load_game_art        all of it, as one GameArt value
//
// Everything here is a pure function of its inputs (and the files it reads);
// failures are texts, never exceptions. Turning the pictures into textures is
// the caller's job.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset/elf.h"

namespace q9mod {
struct Overlay;
}

namespace q9launcher {

// One decoded picture. area_width and area_height are the raster's texture
// area (2^TW x 2^TH from TEX0), of which font glyph rectangles are fractions.
struct ArtImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t area_width = 0;
    std::int32_t area_height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, rows from the top, R G B A
};

// One glyph of a game font. u, v, w, h are fractions of the texture area; w
// and h are also the cell's size in cell units. xoff is the cell's offset from
// the pen, yoff from the line's top; both and advance are in cell units.
struct GameGlyph {
    float u = 0;
    float v = 0;
    float w = 0;
    float h = 0;
    float xoff = 0;
    float yoff = 0;
    float advance = 0;
    std::uint16_t code = 0;  // a UTF-16 unit
};

struct GameFont {
    float cell_scale_x = 0;         // cell units to font units, across
    float cell_scale_y = 0;         // and down
    float spare = 0;                // the definition's third header value; unused
    std::vector<GameGlyph> glyphs;  // in the definition's order
    ArtImage image;                 // the font's picture

    bool has(std::uint16_t code) const;
    // The first glyph with the code; the last glyph when none has it; null for
    // a font without glyphs.
    const GameGlyph* find(std::uint16_t code) const;
    // The largest yoff + h of the glyphs (0 when none, or all below 0).
    float line() const;
    // The scale at which one line is `pixels` high (0 when the font has no
    // usable line or vertical scale).
    float size_for(float pixels) const;
    // From the first glyph's left edge to the last glyph's right edge.
    float width(std::u16string_view text, float scale) const;
};

// The fonts in the order of the game's font table: the regular text font,
// the heading font, the small font.
constexpr int kGameFontCount = 3;
constexpr int kGameFontRegular = 0;
constexpr int kGameFontBold = 1;
constexpr int kGameFontSmall = 2;

struct GameArt {
    bool fonts_ok = false;  // all three fonts were read
    GameFont fonts[kGameFontCount];
    std::map<std::string, ArtImage> images;  // by picture name
    std::string error;                       // why something is missing; empty when all was found

    const ArtImage* image(const std::string& name) const;
};

// The program file's reader lives in asset (asset/elf.h).
using q9asset::ElfFile;
using q9asset::ElfSegment;

// Reads a font definition into `font`. Fails with "not a font definition"
// (the font is left as it was), "bad cell scale" or "bad glyph table".
bool parse_font_def(const std::uint8_t* data, std::size_t size, GameFont& font, std::string* error = nullptr);

// The picture named `name` (ASCII letter case ignored) of a texture
// dictionary, decoded to RGBA at its first level. Fails with "no texture "
// + name, or the dictionary reader's or decoder's reason.
std::optional<ArtImage> txd_texture(const std::uint8_t* data, std::size_t size, std::string_view name,
                                    std::string* error = nullptr);

// Reads the three fonts of the game program's font table into `fonts`. Fonts
// read before a failure keep what was read.
bool load_game_fonts(const ElfFile& file, GameFont (&fonts)[kGameFontCount], std::string* error = nullptr);

// The path of `relative` ("/" or "\" between parts) under `base`, found
// without regard to ASCII letter case; empty when not found. A base that is
// not a host folder is looked into as a disc image path.
std::filesystem::path find_ci(const std::filesystem::path& base, std::string_view relative);

// The game's character codes for a UTF-8 text: one unit per character; what
// does not fit 16 bits, and every malformed sequence, becomes '?'.
std::u16string to_u16(std::string_view utf8);

// The box (x0, y0, x1, y1; x1 and y1 exclusive) around the pixels whose alpha
// is above `threshold`, grown by `margin` within the picture; the whole
// picture when none is.
std::array<std::int32_t, 4> visible_box(const ArtImage& image, int margin, int threshold);

// The fonts and pictures of the game data at `game`, with the files of the
// overlay (may be null) in place of the disc's.
GameArt load_game_art(const std::filesystem::path& game, const q9mod::Overlay* overlay);

// The largest game program or texture dictionary read whole (the real files
// are a few MiB).
constexpr std::uint64_t kMaxGameArtFileBytes = 128u << 20;

}  // namespace q9launcher
