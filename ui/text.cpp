#include "ui/text.h"

#include "core/background_thread.h"
#include "core/read_file.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/game_art.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace q9launcher {

// Index:
//   [SECTION] fonts and atlases
//   [SECTION] measuring and drawing
//   [SECTION] translation, wrapping and eliding

namespace {

constexpr unsigned char kMarker = 0x01;
constexpr std::size_t kMinFontBytes = 1024;
// The largest font file read; real UI fonts are a few MiB, CJK ones ~30 MiB.
constexpr std::uint64_t kMaxFontBytes = 64u << 20;
constexpr int kFirstAtlasSize = 256;
constexpr int kLastAtlasSize = 4096;
constexpr float kLineBox = 1.32f;
constexpr float kSlant = 0.2f;
// Bold glyphs are leaned in advance for the pen at this many places within a
// pixel.
constexpr std::size_t kLeanPhases = 4;
// Larger bold glyphs (at a high UI scale) have leaned copies only for the
// printable ASCII characters, the first code points, which are most of what
// bold text draws; the others stay leaned quads: copies of all would take
// megabytes a size.
constexpr float kMostLeanedPixels = 32;
constexpr std::size_t kAsciiGlyphs = 0x7F - 0x20;

bool marked(std::string_view text) { return !text.empty() && static_cast<unsigned char>(text[0]) == kMarker; }

// The byte offset of pixel (x, y) in RGBA rows `width` pixels wide.
std::size_t pixel_at(int width, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
}

// Rounds to the nearest integer with halves away from zero.
float round_half_away(float v) { return std::round(v); }

// The whole font file; it counts only when it is larger than 1 KiB.
bool read_font_file(const std::string& path, std::vector<unsigned char>& out) {
    std::string bytes;
    if (path.empty() || !read_file_bytes(path, bytes, kMaxFontBytes) || bytes.size() <= kMinFontBytes) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

std::uint32_t be16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// stb_truetype takes a font without its length and trusts every offset in
// it. Before it sees one, check what loading reads: the table directory,
// every table inside the file, the TrueType tables it needs (glyf outlines:
// the CFF reader would trust 512 MiB past its table) at the sizes it reads,
// and the cmap's encoding records. Glyph outlines stay trusted: fonts come
// from the system's folders or the player's own setting.
bool font_tables_in_bounds(const std::vector<unsigned char>& b, std::size_t start) {
    const std::uint64_t size = b.size();
    if (start + 12 > size) return false;
    const std::uint64_t tables = be16(b, start + 4);
    if (start + 12 + 16 * tables > size) return false;
    struct Needed {
        const char* tag;
        std::uint64_t min_length;
        bool required;
        std::uint64_t offset = 0, length = 0;
        bool found = false;
    } needed[] = {{"cmap", 4, true}, {"head", 54, true}, {"hhea", 36, true}, {"hmtx", 0, true}, {"loca", 0, true},
                  {"glyf", 0, true}, {"maxp", 6, false}, {"kern", 0, false}, {"GPOS", 0, false}};
    for (std::uint64_t i = 0; i < tables; ++i) {
        const std::size_t record = static_cast<std::size_t>(start + 12 + 16 * i);
        const std::uint64_t offset = be32(b, record + 8), length = be32(b, record + 12);
        if (offset + length > size) return false;
        for (Needed& n : needed) {
            // The first record of a tag is the one stb_truetype takes.
            if (n.found || std::memcmp(&b[record], n.tag, 4) != 0) continue;
            n.found = true;
            n.offset = offset;
            n.length = length;
        }
    }
    for (const Needed& n : needed) {
        if (n.found ? n.length < n.min_length : n.required) return false;
    }
    const Needed& cmap = needed[0];
    const std::uint64_t records = be16(b, static_cast<std::size_t>(cmap.offset + 2));
    if (4 + 8 * records > cmap.length) return false;
    for (std::uint64_t r = 0; r < records; ++r) {
        const std::uint64_t subtable = be32(b, static_cast<std::size_t>(cmap.offset + 4 + 8 * r + 4));
        if (subtable + 4 > cmap.length) return false;
    }
    return true;
}

bool init_face(Text::Face& face, const std::vector<unsigned char>& bytes) {
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return false;
    if (!font_tables_in_bounds(bytes, static_cast<std::size_t>(offset))) return false;
    return stbtt_InitFont(&face.info, bytes.data(), offset) != 0;
}

// ascent and descent from the hhea table in em units.
void measure_face(Text::Face& face) {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
    const float units_per_em = 1.0f / stbtt_ScaleForMappingEmToPixels(&face.info, 1.0f);
    face.ascent = static_cast<float>(ascent) / units_per_em;
    face.descent = static_cast<float>(descent) / units_per_em;
}

// The packed glyph of a code point, or that of '?' when it is not baked.
const stbtt_packedchar& glyph_of(const Text::Atlas& atlas, std::uint32_t cp) {
    auto it = std::lower_bound(atlas.code_points.begin(), atlas.code_points.end(), static_cast<int>(cp));
    if (cp > 0x7FFFFFFF || it == atlas.code_points.end() || *it != static_cast<int>(cp)) {
        it = std::lower_bound(atlas.code_points.begin(), atlas.code_points.end(), '?');
    }
    return atlas.glyphs[static_cast<std::size_t>(it - atlas.code_points.begin())];
}

// Kerning between two code points in the atlas's physical pixels.
float kerning(const Text::Atlas& atlas, std::uint32_t prev, std::uint32_t cp) {
    // Typed text can bring any pairs: the cache starts again past a size
    // that the launcher's own texts never reach.
    constexpr std::size_t kKerningCacheMax = 1 << 16;
    auto& cache = atlas.face->kerning;
    const std::uint64_t key = (static_cast<std::uint64_t>(prev) << 32) | cp;
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() >= kKerningCacheMax) cache.clear();
        const int looked_up =
            stbtt_GetCodepointKernAdvance(&atlas.face->info, static_cast<int>(prev), static_cast<int>(cp));
        it = cache.emplace(key, looked_up).first;
    }
    const int units = it->second;
    return units == 0
               ? 0.0f
               : static_cast<float>(units) * stbtt_ScaleForMappingEmToPixels(&atlas.face->info, atlas.pixel_size);
}

bool has_lower_ascii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// [SECTION] fonts and atlases

std::vector<FontCandidate> font_candidates() {
    std::vector<FontCandidate> list;
    const char* user = std::getenv("Q9LAUNCHER_FONT");
    if (user && *user) {
        const char* bold = std::getenv("Q9LAUNCHER_FONT_BOLD");
        list.push_back({user, bold ? bold : ""});
    }
    list.push_back({"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"});
    list.push_back({"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"});
    list.push_back(
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"});
    return list;
}

const std::vector<int>& baked_code_points() {
    static const std::vector<int> points = [] {
        std::vector<int> cps;
        const std::pair<int, int> ranges[] = {{0x20, 0x7E}, {0xA0, 0x17F}, {0x391, 0x3C9}, {0x400, 0x45F}};
        for (const auto& [first, last] : ranges) {
            for (int c = first; c <= last; ++c) cps.push_back(c);
        }
        for (int c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x2190, 0x2191, 0x2192, 0x2193}) {
            cps.push_back(c);
        }
        cps.push_back(0xD7);  // the multiplication sign, named once more on purpose
        std::sort(cps.begin(), cps.end());
        cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
        return cps;
    }();
    return points;
}

BakeSize bake_size(float size, float scale) {
    if (std::isnan(scale)) scale = 1;
    const float rounded = round_half_away(size * scale);
    BakeSize b;
    b.oversample = rounded < 24 ? 2 : 1;
    // Written so that a NaN size also takes the minimum: a NaN never reaches the int conversion.
    b.pixels = !(rounded >= 6) ? 6 : rounded > 100000 ? 100000 : static_cast<int>(rounded);
    return b;
}

Text::Atlas::~Atlas() {
    if (pixels) SDL_DestroySurface(pixels);
    if (leaned_pixels) SDL_DestroySurface(leaned_pixels);
    if (texture) SDL_DestroyTexture(texture);
    if (leaned_texture) SDL_DestroyTexture(leaned_texture);
}

Text::Text(SDL_Renderer* renderer) : renderer_(renderer) {}

Text::~Text() {
    stop_baking_ahead();
    atlases.clear();
}

bool Text::load() { return load(font_candidates()); }

bool Text::load(const std::vector<FontCandidate>& candidates) {
    for (const FontCandidate& c : candidates) {
        std::vector<unsigned char> bytes;
        if (!read_font_file(c.regular, bytes)) continue;
        auto face = std::make_unique<Face>();
        if (!init_face(*face, bytes)) continue;
        stop_baking_ahead();  // it reads the bytes being replaced
        atlases.clear();      // they point into the faces being replaced
        regular_bytes_ = std::move(bytes);
        init_face(*face, regular_bytes_);
        regular_face_ = std::move(face);
        font_path_ = c.regular;
        std::vector<unsigned char> bold_bytes;
        auto bold = std::make_unique<Face>();
        if (read_font_file(c.bold, bold_bytes) && init_face(*bold, bold_bytes)) {
            bold_bytes_ = std::move(bold_bytes);
            init_face(*bold, bold_bytes_);
            bold_face_ = std::move(bold);
        }
        measure_face(*regular_face_);
        if (bold_face_) measure_face(*bold_face_);
        return true;
    }
    return false;
}

void Text::set_scale(float s) {
    if (std::fabs(s - scale) < 0.001f) return;
    stop_baking_ahead();  // it bakes for the old scale
    scale = s;
    atlases.clear();
}

// An atlas before any texture: the packed glyphs and their coverage and, for
// bold sizes that have them, the leaned glyphs laid out tightly with their
// pixels. Made from the font's bytes alone, on any thread.
struct AtlasPixels {
    BakeSize size;
    int dim = 0;  // square: dim x dim
    std::vector<stbtt_packedchar> glyphs;
    std::vector<unsigned char> coverage;
    bool has_leaned = false;
    std::vector<Text::Atlas::Leaned> leaned;
    int leaned_width = 0;
    int leaned_height = 0;
    std::vector<unsigned char> leaned_rgba;
};

namespace {

// Packs the baked code points at the size into the smallest square atlas of
// 256 to 4096 pixels that holds them; false when none does.
bool pack_glyphs(const std::vector<unsigned char>& bytes, BakeSize bs, AtlasPixels& out) {
    const std::vector<int>& points = baked_code_points();
    out.size = bs;
    out.glyphs.assign(points.size(), stbtt_packedchar{});
    for (int dim = kFirstAtlasSize; dim <= kLastAtlasSize; dim *= 2) {
        out.coverage.assign(static_cast<std::size_t>(dim) * static_cast<std::size_t>(dim), 0);
        stbtt_pack_context pc;
        if (!stbtt_PackBegin(&pc, out.coverage.data(), dim, dim, 0, 1, nullptr)) return false;
        stbtt_PackSetOversampling(&pc, static_cast<unsigned>(bs.oversample), 1);
        stbtt_pack_range range{};
        range.font_size = STBTT_POINT_SIZE(static_cast<float>(bs.pixels));
        range.array_of_unicode_codepoints = const_cast<int*>(points.data());
        range.num_chars = static_cast<int>(points.size());
        range.chardata_for_range = out.glyphs.data();
        const int packed = stbtt_PackFontRanges(&pc, bytes.data(), 0, &range, 1);
        stbtt_PackEnd(&pc);
        if (packed) {
            out.dim = dim;
            return true;
        }
    }
    return false;
}

// The atlas's coverage as white RGBA with the coverage as alpha.
std::vector<unsigned char> white_with_alpha(const std::vector<unsigned char>& coverage) {
    std::vector<unsigned char> rgba(coverage.size() * 4);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        rgba[4 * i + 0] = 255;
        rgba[4 * i + 1] = 255;
        rgba[4 * i + 2] = 255;
        rgba[4 * i + 3] = coverage[i];
    }
    return rgba;
}

// A corner of a triangle: destination corners in half pixels, source
// corners in texels.
struct Corner {
    std::int64_t x = 0, y = 0;
};

std::int64_t edge(const Corner& a, const Corner& b, std::int64_t x, std::int64_t y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// Whether pixels whose centre lies on the edge a-b belong to the triangle:
// those of its top edges and its left ones.
bool top_or_left(const Corner& a, const Corner& b, bool clockwise) {
    if (clockwise) return (a.y == b.y && a.x < b.x) || b.y < a.y;
    return (a.y == b.y && b.x < a.x) || a.y < b.y;
}

// Copies the texels of the atlas under one triangle into `rgba` (width x
// height), as SDL's software renderer copies a textured triangle without
// blending: the destination corners truncated to whole pixels, each pixel
// whose centre lies inside (edges by the top-left rule) taking the texel its
// centre maps to, the mapping rounded down, and the triangle's last texel
// row and column left out.
void copy_triangle(const SDL_FPoint (&at)[3], const Corner (&texels)[3], const std::vector<unsigned char>& coverage,
                   int atlas_width, std::vector<unsigned char>& rgba, int width, int height) {
    Corner d[3], s[3];
    std::int64_t min_x = INT64_MAX, max_x = INT64_MIN, min_y = INT64_MAX, max_y = INT64_MIN;
    std::int64_t s_min_x = INT64_MAX, s_max_x = INT64_MIN, s_min_y = INT64_MAX, s_max_y = INT64_MIN;
    for (int i = 0; i < 3; ++i) {
        d[i] = Corner{2 * static_cast<std::int64_t>(at[i].x), 2 * static_cast<std::int64_t>(at[i].y)};
        s[i] = texels[i];
        min_x = std::min(min_x, d[i].x), max_x = std::max(max_x, d[i].x);
        min_y = std::min(min_y, d[i].y), max_y = std::max(max_y, d[i].y);
        s_min_x = std::min(s_min_x, s[i].x), s_max_x = std::max(s_max_x, s[i].x);
        s_min_y = std::min(s_min_y, s[i].y), s_max_y = std::max(s_max_y, s[i].y);
    }
    for (Corner& c : s) {
        if (s_max_x > s_min_x && c.x == s_max_x) --c.x;
        if (s_max_y > s_min_y && c.y == s_max_y) --c.y;
    }
    std::int64_t area = edge(d[0], d[1], d[2].x, d[2].y);
    if (area == 0) return;
    const bool clockwise = area > 0;
    const std::int64_t sign = clockwise ? 1 : -1;
    area *= sign;
    const std::int64_t bias0 = top_or_left(d[1], d[2], clockwise) ? 0 : -1;
    const std::int64_t bias1 = top_or_left(d[2], d[0], clockwise) ? 0 : -1;
    const std::int64_t bias2 = top_or_left(d[0], d[1], clockwise) ? 0 : -1;
    const std::int64_t x_first = std::max<std::int64_t>(0, min_x / 2);
    const std::int64_t x_end = std::min<std::int64_t>(width, min_x / 2 + (max_x - min_x) / 2);
    const std::int64_t y_first = std::max<std::int64_t>(0, min_y / 2);
    const std::int64_t y_end = std::min<std::int64_t>(height, min_y / 2 + (max_y - min_y) / 2);
    for (std::int64_t y = y_first; y < y_end; ++y) {
        for (std::int64_t x = x_first; x < x_end; ++x) {
            const std::int64_t w0 = sign * edge(d[1], d[2], 2 * x + 1, 2 * y + 1);
            const std::int64_t w1 = sign * edge(d[2], d[0], 2 * x + 1, 2 * y + 1);
            const std::int64_t w2 = sign * edge(d[0], d[1], 2 * x + 1, 2 * y + 1);
            if (w0 + bias0 < 0 || w1 + bias1 < 0 || w2 + bias2 < 0) continue;
            const std::int64_t tx = (w0 * (s[0].x - s[2].x) + w1 * (s[1].x - s[2].x) + area * s[2].x) / area;
            const std::int64_t ty = (w0 * (s[0].y - s[2].y) + w1 * (s[1].y - s[2].y) + area * s[2].y) / area;
            const std::size_t to = pixel_at(width, static_cast<int>(x), static_cast<int>(y));
            rgba[to] = rgba[to + 1] = rgba[to + 2] = 255;
            rgba[to + 3] = coverage[static_cast<std::size_t>(ty) * static_cast<std::size_t>(atlas_width) +
                                    static_cast<std::size_t>(tx)];
        }
    }
}

// Draws one leaned glyph into its cell: the glyph's quad of the atlas,
// sheared by kSlant about the baseline, as two triangles (the picture a
// leaned quad of the software renderer gave).
void draw_leaned_quad(const stbtt_packedchar& g, const std::vector<unsigned char>& coverage, int atlas_width,
                      float pen, float base, std::vector<unsigned char>& rgba, int width, int height) {
    const float x0 = pen + g.xoff, y0 = base + g.yoff, x1 = pen + g.xoff2, y1 = base + g.yoff2;
    const float lean_top = kSlant * (base - y0), lean_bottom = kSlant * (base - y1);
    const SDL_FPoint pos[4] = {{x0 + lean_top, y0}, {x1 + lean_top, y0}, {x1 + lean_bottom, y1}, {x0 + lean_bottom, y1}};
    const Corner uv[4] = {{g.x0, g.y0}, {g.x1, g.y0}, {g.x1, g.y1}, {g.x0, g.y1}};
    copy_triangle({pos[0], pos[1], pos[2]}, {uv[0], uv[1], uv[2]}, coverage, atlas_width, rgba, width, height);
    copy_triangle({pos[0], pos[2], pos[3]}, {uv[0], uv[2], uv[3]}, coverage, atlas_width, rgba, width, height);
}

// The leaned glyphs of a packed atlas. Each glyph has a cell for each
// quarter of a pixel the pen may stand past a whole one, holding what its
// leaned quad draws there; each cell is then shrunk to its ink (every pixel
// of a copy costs a blend) and laid out again, tightly, in the texture the
// copies come from. Up to kMostLeanedPixels every glyph has its copies;
// above, the printable ASCII ones.
void lean_glyphs(AtlasPixels& p, float pixel_size) {
    constexpr int kRowWidth = 1024;
    constexpr int kGap = 1;
    const std::size_t leaned_glyphs =
        pixel_size <= kMostLeanedPixels ? p.glyphs.size() : std::min(kAsciiGlyphs, p.glyphs.size());
    const std::size_t n = leaned_glyphs * kLeanPhases;
    std::vector<Text::Atlas::Leaned> cells(n);
    int x = kGap, y = kGap, row_h = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const stbtt_packedchar& g = p.glyphs[i / kLeanPhases];
        const int h = g.y1 - g.y0;
        if (g.x1 <= g.x0 || h <= 0) continue;
        const float lean_top = kSlant * -g.yoff;
        const float lean_bottom = kSlant * -g.yoff2;
        Text::Atlas::Leaned& c = cells[i];
        c.xoff = static_cast<int>(std::floor(g.xoff + std::min(lean_top, lean_bottom))) - 1;
        c.w = static_cast<int>(std::ceil(g.xoff2 + std::max(lean_top, lean_bottom))) + 1 - c.xoff;
        c.yoff = static_cast<int>(std::floor(g.yoff));
        c.h = static_cast<int>(std::ceil(g.yoff2)) - c.yoff;
        if (x + c.w + kGap > kRowWidth) {
            x = kGap;
            y += row_h + kGap;
            row_h = 0;
        }
        c.x = x;
        c.y = y;
        x += c.w + kGap;
        row_h = std::max(row_h, c.h);
    }
    const int width = kRowWidth;
    const int height = y + row_h + kGap;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Text::Atlas::Leaned& c = cells[i];
        if (c.w == 0) continue;
        const float phase = static_cast<float>(i % kLeanPhases) / kLeanPhases;
        draw_leaned_quad(p.glyphs[i / kLeanPhases], p.coverage, p.dim, static_cast<float>(c.x - c.xoff) + phase,
                         static_cast<float>(c.y - c.yoff), rgba, width, height);
    }
    std::vector<unsigned char> tight;
    tight.reserve(rgba.size());
    int tx = kGap, ty = kGap, tight_row = 0;
    std::vector<Text::Atlas::Leaned> moved = cells;
    for (std::size_t i = 0; i < n; ++i) {
        const Text::Atlas::Leaned& c = cells[i];
        int left = c.w, right = -1, top = c.h, bottom = -1;
        for (int r = 0; r < c.h; ++r) {
            for (int col = 0; col < c.w; ++col) {
                if (rgba[pixel_at(width, c.x + col, c.y + r) + 3] == 0) continue;
                left = std::min(left, col), right = std::max(right, col);
                top = std::min(top, r), bottom = std::max(bottom, r);
            }
        }
        Text::Atlas::Leaned& m = moved[i];
        if (right < 0) {
            m = Text::Atlas::Leaned{};
            continue;
        }
        m.w = right - left + 1;
        m.h = bottom - top + 1;
        m.xoff = c.xoff + left;
        m.yoff = c.yoff + top;
        if (tx + m.w + kGap > kRowWidth) {
            tx = kGap;
            ty += tight_row + kGap;
            tight_row = 0;
        }
        m.x = tx;
        m.y = ty;
        tx += m.w + kGap;
        tight_row = std::max(tight_row, m.h);
        const std::size_t need = pixel_at(width, 0, ty + tight_row + kGap);
        if (tight.size() < need) tight.resize(need, 0);
        for (int r = 0; r < m.h; ++r) {
            std::memcpy(&tight[pixel_at(width, m.x, m.y + r)], &rgba[pixel_at(width, c.x + left, c.y + top + r)],
                        static_cast<std::size_t>(m.w) * 4);
        }
    }
    const int tight_height = ty + tight_row + kGap;
    tight.resize(pixel_at(width, 0, tight_height), 0);
    p.has_leaned = true;
    p.leaned = std::move(moved);
    p.leaned_width = width;
    p.leaned_height = tight_height;
    p.leaned_rgba = std::move(tight);
}

// Everything of an atlas that needs no renderer; false when its glyphs fit
// no atlas.
bool make_atlas_pixels(const std::vector<unsigned char>& bytes, BakeSize bs, bool bold, AtlasPixels& out) {
    if (!pack_glyphs(bytes, bs, out)) return false;
    if (bold) lean_glyphs(out, static_cast<float>(bs.pixels));
    return true;
}

// The format of the glyph textures: white pixels with the coverage as alpha
// are the same bytes in ABGR8888 and ARGB8888, so the one the renderer keeps
// its textures in is taken when it is either (the software renderer on an
// X11 window keeps ARGB8888 and would convert every byte of the other).
SDL_PixelFormat glyph_format(SDL_Renderer* renderer) {
    const auto* formats = static_cast<const SDL_PixelFormat*>(
        SDL_GetPointerProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_TEXTURE_FORMATS_POINTER, nullptr));
    for (; formats && *formats != SDL_PIXELFORMAT_UNKNOWN; ++formats) {
        if (*formats == SDL_PIXELFORMAT_ARGB8888 || *formats == SDL_PIXELFORMAT_ABGR8888) return *formats;
    }
    return SDL_PIXELFORMAT_ABGR8888;
}

bool software_renderer(SDL_Renderer* renderer) {
    const char* name = renderer ? SDL_GetRendererName(renderer) : nullptr;
    return name && std::strcmp(name, SDL_SOFTWARE_RENDERER) == 0;
}

// A glyph texture: on the software renderer a streaming one, whose pixels
// are the renderer's own surface and can be read (see pixels_of).
SDL_Texture* glyph_texture(SDL_Renderer* renderer, int width, int height) {
    return SDL_CreateTexture(renderer, glyph_format(renderer),
                             software_renderer(renderer) ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC,
                             width, height);
}

// A surface over the software renderer's pixels of a glyph texture, which
// stay where they are while the texture lives (the renderer run-length
// encodes only textures without alpha, which would move them); null on
// other renderers.
SDL_Surface* pixels_of(SDL_Renderer* renderer, SDL_Texture* texture) {
    if (!texture || !software_renderer(renderer) || texture->format != SDL_PIXELFORMAT_ARGB8888) return nullptr;
    void* pixels = nullptr;
    int pitch = 0;
    if (!SDL_LockTexture(texture, nullptr, &pixels, &pitch)) return nullptr;
    SDL_UnlockTexture(texture);
    return SDL_CreateSurfaceFrom(texture->w, texture->h, texture->format, pixels, pitch);
}

// The leaned glyphs' texture; null when it cannot be made.
SDL_Texture* leaned_texture_of(SDL_Renderer* renderer, const AtlasPixels& p) {
    SDL_Texture* t = glyph_texture(renderer, p.leaned_width, p.leaned_height);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, p.leaned_rgba.data(), p.leaned_width * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST);
    return t;
}

}  // namespace

// The threads that bake atlases ahead of their first use: each takes the
// next wanted atlas and leaves what it made for the main thread, which makes
// their textures. They read only the font bytes, which stay as they are
// while they live. One thread alone kept the window at its preparing screen
// for the time of all the atlases one after another (the large bold sizes
// take tens of milliseconds each): a few bake side by side, the first wanted
// first.
constexpr size_t kMostBakingThreads = 4;

struct Text::Ahead {
    struct Wanted {
        std::pair<int, bool> key;
        BakeSize size;
    };
    std::mutex mutex;
    std::condition_variable made_one;
    std::vector<Wanted> wanted;                                 // not begun yet, in order
    std::vector<std::pair<int, bool>> making;                   // begun, not finished
    std::map<std::pair<int, bool>, std::unique_ptr<AtlasPixels>> made;  // null: the glyphs fit no atlas
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    bool pending(const std::pair<int, bool>& key) {
        return made.count(key) || std::find(making.begin(), making.end(), key) != making.end() ||
               std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.key == key; });
    }
};

Text::Atlas* Text::upload(const std::pair<int, bool>& key, AtlasPixels& p) {
    auto atlas = std::make_unique<Atlas>();
    atlas->code_points = baked_code_points();
    atlas->glyphs = std::move(p.glyphs);
    atlas->face = key.second ? bold_face_.get() : regular_face_.get();
    const std::vector<unsigned char> rgba = white_with_alpha(p.coverage);
    atlas->texture = glyph_texture(renderer_, p.dim, p.dim);
    if (!atlas->texture) return nullptr;
    SDL_UpdateTexture(atlas->texture, nullptr, rgba.data(), p.dim * 4);
    atlas->pixels = pixels_of(renderer_, atlas->texture);
    SDL_SetTextureBlendMode(atlas->texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(atlas->texture, SDL_SCALEMODE_LINEAR);
    atlas->width = p.dim;
    atlas->height = p.dim;
    atlas->pixel_size = static_cast<float>(p.size.pixels);
    atlas->oversample = p.size.oversample;
    if (p.has_leaned) {
        atlas->leaned_texture = leaned_texture_of(renderer_, p);
        atlas->leaned_pixels = pixels_of(renderer_, atlas->leaned_texture);
        if (atlas->leaned_texture) {
            atlas->leaned_width = p.leaned_width;
            atlas->leaned_height = p.leaned_height;
            atlas->leaned = std::move(p.leaned);
        }
    } else if (key.second || atlas->pixel_size <= kMostLeanedPixels) {
        // Kept for the leaned glyphs bold text makes from them on first use.
        atlas->coverage = std::move(p.coverage);
    }
    Atlas* result = atlas.get();
    atlases[key] = std::move(atlas);
    return result;
}

Text::Atlas* Text::baked(float size, bool bold) {
    if (regular_bytes_.empty() || !regular_face_) return nullptr;
    const bool use_bold = bold && bold_face_;
    const BakeSize bs = bake_size(size, scale);
    const auto key = std::make_pair(bs.pixels, use_bold);
    if (auto it = atlases.find(key); it != atlases.end()) return it->second.get();

    if (ahead_) {
        // Wanted ahead: the thread's atlas, once it is made.
        std::unique_lock<std::mutex> hold(ahead_->mutex);
        if (ahead_->pending(key)) {
            ahead_->made_one.wait(hold, [&] { return ahead_->made.count(key) != 0; });
            std::unique_ptr<AtlasPixels> p = std::move(ahead_->made[key]);
            ahead_->made.erase(key);
            hold.unlock();
            return p ? upload(key, *p) : nullptr;
        }
    }
    // Regular sizes are leaned here only if bold text asks for it (leaned).
    AtlasPixels p;
    if (!pack_glyphs(use_bold ? bold_bytes_ : regular_bytes_, bs, p)) return nullptr;
    return upload(key, p);
}

bool Text::leaned(Atlas& atlas) {
    if (atlas.leaned_texture) return true;
    if (!renderer_ || atlas.coverage.empty()) return false;
    AtlasPixels p;
    p.dim = atlas.width;
    p.glyphs = atlas.glyphs;
    p.coverage = std::move(atlas.coverage);
    lean_glyphs(p, atlas.pixel_size);
    SDL_Texture* t = leaned_texture_of(renderer_, p);
    if (!t) {
        atlas.coverage = std::move(p.coverage);
        return false;
    }
    atlas.leaned_texture = t;
    atlas.leaned_pixels = pixels_of(renderer_, t);
    atlas.leaned_width = p.leaned_width;
    atlas.leaned_height = p.leaned_height;
    atlas.leaned = std::move(p.leaned);
    // The packed pixels were kept for this alone.
    return true;
}

void Text::bake_ahead(const std::vector<std::pair<float, bool>>& sizes) {
    stop_baking_ahead();
    if (regular_bytes_.empty() || !regular_face_) return;
    ahead_ = std::make_unique<Ahead>();
    for (const auto& [size, bold] : sizes) {
        const bool use_bold = bold && bold_face_;
        const BakeSize bs = bake_size(size, scale);
        const auto key = std::make_pair(bs.pixels, use_bold);
        if (atlases.count(key) || ahead_->pending(key)) continue;
        ahead_->wanted.push_back(Ahead::Wanted{key, bs});
    }
    Ahead* a = ahead_.get();
    const auto bake = [a, regular = &regular_bytes_, bold = &bold_bytes_] {
        make_this_a_background_thread();
        for (;;) {
            Ahead::Wanted w;
            {
                std::lock_guard<std::mutex> hold(a->mutex);
                if (a->wanted.empty() || a->stop) return;
                w = a->wanted.front();
                a->wanted.erase(a->wanted.begin());
                a->making.push_back(w.key);
            }
            auto p = std::make_unique<AtlasPixels>();
            if (!make_atlas_pixels(w.key.second ? *bold : *regular, w.size, w.key.second, *p)) p.reset();
            {
                std::lock_guard<std::mutex> hold(a->mutex);
                a->making.erase(std::find(a->making.begin(), a->making.end(), w.key));
                a->made[w.key] = std::move(p);
            }
            a->made_one.notify_all();
        }
    };
    // Half the cores, at most four: the main thread goes on drawing meanwhile.
    const size_t cores = std::max(std::thread::hardware_concurrency(), 2u);
    const size_t count = std::min({std::max<size_t>(cores / 2, 1), kMostBakingThreads, ahead_->wanted.size()});
    for (size_t i = 0; i < count; ++i) ahead_->threads.emplace_back(bake);
}

bool Text::baking_ahead() const {
    if (!ahead_) return false;
    std::lock_guard<std::mutex> hold(ahead_->mutex);
    return !ahead_->wanted.empty() || !ahead_->making.empty() || !ahead_->made.empty();
}

bool Text::ready(float size, bool bold) const {
    if (regular_bytes_.empty() || !regular_face_) return false;
    const auto key = std::make_pair(bake_size(size, scale).pixels, bold && bold_face_ != nullptr);
    if (atlases.count(key)) return true;
    if (!ahead_) return false;
    std::lock_guard<std::mutex> hold(ahead_->mutex);
    return ahead_->made.count(key) != 0;
}

bool Text::take_baked(double budget_ms) {
    if (!ahead_) return true;
    const auto begun = std::chrono::steady_clock::now();
    for (;;) {
        std::unique_ptr<AtlasPixels> p;
        std::pair<int, bool> key;
        {
            std::lock_guard<std::mutex> hold(ahead_->mutex);
            if (ahead_->made.empty()) {
                if (!ahead_->wanted.empty() || !ahead_->making.empty()) return false;
                break;
            }
            key = ahead_->made.begin()->first;
            p = std::move(ahead_->made.begin()->second);
            ahead_->made.erase(ahead_->made.begin());
        }
        if (p) upload(key, *p);
        if (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count() >= budget_ms)
            return !baking_ahead();
    }
    // All made and taken: the thread has ended or is ending.
    stop_baking_ahead();
    return true;
}

void Text::stop_baking_ahead() {
    if (!ahead_) return;
    ahead_->stop = true;
    for (std::thread& t : ahead_->threads) {
        if (t.joinable()) t.join();
    }
    ahead_.reset();
}

void Text::set_game_fonts(const GameFont* regular, SDL_Texture* regular_texture, const GameFont* bold,
                          SDL_Texture* bold_texture) {
    game_regular_ = regular_texture ? regular : nullptr;
    game_regular_texture_ = regular && regular_texture ? regular_texture : nullptr;
    game_bold_ = bold_texture ? bold : nullptr;
    game_bold_texture_ = bold && bold_texture ? bold_texture : nullptr;
}

bool load_fonts(Text& text, const std::vector<FontCandidate>& candidates) {
    if (text.load(candidates)) return true;
    std::fputs(kNoFontLine, stderr);
    return false;
}

// [SECTION] measuring and drawing

namespace {

// The quads of one texture, as draw_plain hands them to the renderer.
struct GlyphBatch {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

// The drawn glyphs an atlas keeps are some hundreds of kilobytes for the
// texts of the launcher's pages; typed text or a new language brings more,
// and past this the atlas starts again.
constexpr std::size_t kMostDrawnBytes = 4u << 20;

// The division by 255 after a product of two channels in SDL's blitters
// (their MULT_DIV_255), bit for bit.
inline std::uint32_t mul_div_255(std::uint32_t a, std::uint32_t b) {
    std::uint32_t x = a * b + 1;
    x += x >> 8;
    return x >> 8;
}

// The same for red and blue at once: x holds each product plus one in its
// 16-bit lane (0x00RR00BB times a factor), and no lane carries into the
// next, each staying below 65281.
inline std::uint32_t lanes_div_255(std::uint32_t x) {
    x += (x >> 8) & 0x00FF00FFu;
    return (x >> 8) & 0x00FF00FFu;
}

// SDL's blend of an untinted copy (its 8888 pixel-alpha blitters, SIMD or
// not): one rounding of src * a + dst * (255 - a).
inline std::uint32_t blend_untinted(std::uint32_t s, std::uint32_t a, std::uint32_t d) {
    const std::uint32_t x = s * a + d * (255 - a) + 1;
    return (x + (x >> 8)) >> 8;
}

// One glyph's copy as the software renderer makes it: the source pixels
// (coverage of white, or ARGB8888) at their drawn size, the place in the
// target and the tint.
struct GlyphCopy {
    const std::uint8_t* alpha = nullptr;
    const std::uint32_t* argb = nullptr;
    std::size_t stride = 0;  // pixels
    SDL_Rect to{};
    SDL_Color tint{};
};

// What a tint makes of white at each coverage in SDL's modulate-then-blend
// loop: the alpha, and the colour already multiplied by it.
struct TintOfWhite {
    std::uint8_t alpha[256];
    std::uint32_t colour[256];  // 0x00RRGGBB
};

const TintOfWhite& tint_of_white(SDL_Color tint) {
    // A page uses a few dozen colours; typed colours do not exist, so the
    // bound only guards against a caller that animates one.
    static std::unordered_map<std::uint32_t, TintOfWhite> made;
    const std::uint32_t key = static_cast<std::uint32_t>(tint.r) << 24 | static_cast<std::uint32_t>(tint.g) << 16 |
                              static_cast<std::uint32_t>(tint.b) << 8 | tint.a;
    if (auto it = made.find(key); it != made.end()) return it->second;
    if (made.size() >= 1024) made.clear();
    TintOfWhite& t = made[key];
    for (std::uint32_t cov = 0; cov < 256; ++cov) {
        const std::uint32_t a = mul_div_255(cov, tint.a);
        std::uint32_t r = mul_div_255(255, tint.r), g = mul_div_255(255, tint.g), b = mul_div_255(255, tint.b);
        if (a < 255) r = mul_div_255(r, a), g = mul_div_255(g, a), b = mul_div_255(b, a);
        t.alpha[cov] = static_cast<std::uint8_t>(a);
        t.colour[cov] = r << 16 | g << 8 | b;
    }
    return t;
}

// Blends one copy into an XRGB8888 target with the arithmetic of the blitter
// SDL picks for it: a tinted copy (any tint below 255) goes through its
// generic modulate-then-blend loop, which leaves the unused byte 0; an
// untinted one through the pixel-alpha blitter, which sets it.
void blend_copy(const GlyphCopy& c, SDL_Surface* target) {
    auto* rows = static_cast<std::uint8_t*>(target->pixels);
    const bool tinted = (c.tint.r & c.tint.g & c.tint.b) != 0xFF || c.tint.a != 0xFF;
    const int w = c.to.w, h = c.to.h;
    const auto row_of = [&](int y) {
        return reinterpret_cast<std::uint32_t*>(rows + static_cast<std::size_t>(c.to.y + y) * target->pitch) + c.to.x;
    };
    if (c.alpha && tinted) {
        const TintOfWhite& t = tint_of_white(c.tint);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = c.alpha + static_cast<std::size_t>(y) * c.stride;
            std::uint32_t* d = row_of(y);
            for (int x = 0; x < w; ++x) {
                const std::uint32_t a = t.alpha[s[x]];
                if (a == 0) {
                    d[x] &= 0x00FFFFFFu;
                } else if (a == 255) {
                    d[x] = t.colour[s[x]];
                } else {
                    const std::uint32_t dp = d[x], rest = 255 - a;
                    const std::uint32_t rb = lanes_div_255((dp & 0x00FF00FFu) * rest + 0x00010001u);
                    const std::uint32_t g = mul_div_255((dp >> 8) & 0xFF, rest);
                    d[x] = t.colour[s[x]] + (rb | g << 8);
                }
            }
        }
    } else if (c.alpha) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = c.alpha + static_cast<std::size_t>(y) * c.stride;
            std::uint32_t* d = row_of(y);
            for (int x = 0; x < w; ++x) {
                const std::uint32_t a = s[x];
                if (a == 0) {
                    d[x] |= 0xFF000000u;
                } else if (a == 255) {
                    d[x] = 0xFFFFFFFFu;
                } else {
                    const std::uint32_t dp = d[x], rest = 255 - a, lit = 255 * a + 1;
                    const std::uint32_t rb = lanes_div_255((dp & 0x00FF00FFu) * rest + lit * 0x00010001u);
                    std::uint32_t g = ((dp >> 8) & 0xFF) * rest + lit;
                    g = (g + (g >> 8)) >> 8;
                    d[x] = 0xFF000000u | rb | g << 8;
                }
            }
        }
    } else {
        const std::uint32_t tr = c.tint.r, tg = c.tint.g, tb = c.tint.b, ta = c.tint.a;
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* s = c.argb + static_cast<std::size_t>(y) * c.stride;
            std::uint32_t* d = row_of(y);
            for (int x = 0; x < w; ++x) {
                const std::uint32_t sp = s[x];
                if (!tinted) {
                    const std::uint32_t a = sp >> 24;
                    if (a == 0) {
                        d[x] |= 0xFF000000u;
                    } else if (a == 255) {
                        d[x] = sp | 0xFF000000u;
                    } else {
                        const std::uint32_t dp = d[x];
                        d[x] = 0xFF000000u | blend_untinted((sp >> 16) & 0xFF, a, (dp >> 16) & 0xFF) << 16 |
                               blend_untinted((sp >> 8) & 0xFF, a, (dp >> 8) & 0xFF) << 8 |
                               blend_untinted(sp & 0xFF, a, dp & 0xFF);
                    }
                    continue;
                }
                const std::uint32_t a = mul_div_255(sp >> 24, ta);
                if (a == 0) {
                    d[x] &= 0x00FFFFFFu;
                    continue;
                }
                std::uint32_t r = mul_div_255((sp >> 16) & 0xFF, tr);
                std::uint32_t g = mul_div_255((sp >> 8) & 0xFF, tg);
                std::uint32_t b = mul_div_255(sp & 0xFF, tb);
                if (a < 255) {
                    const std::uint32_t dp = d[x], rest = 255 - a;
                    r = mul_div_255(r, a) + mul_div_255(rest, (dp >> 16) & 0xFF);
                    g = mul_div_255(g, a) + mul_div_255(rest, (dp >> 8) & 0xFF);
                    b = mul_div_255(b, a) + mul_div_255(rest, dp & 0xFF);
                }
                d[x] = r << 16 | g << 8 | b;
            }
        }
    }
}

// The surface the software renderer draws into, when glyphs may be blended
// into it directly, and the rectangle it clips to there.
struct DirectTarget {
    SDL_Surface* surface = nullptr;
    SDL_Rect clip{};
};

// The window's surface (or the one the renderer was made on) when it is
// XRGB8888 and the renderer draws into it with no render target, viewport,
// logical size or colour scale on the way; the clip rectangle in its pixels
// as the renderer makes it from the logical one. Null surface otherwise.
DirectTarget direct_target(SDL_Renderer* renderer, float sx, float sy) {
    DirectTarget t;
    if (SDL_GetRenderTarget(renderer) || SDL_RenderViewportSet(renderer)) return t;
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    if (!SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode) || mode != SDL_LOGICAL_PRESENTATION_DISABLED) {
        return t;
    }
    float colour_scale = 0;
    if (!SDL_GetRenderColorScale(renderer, &colour_scale) || colour_scale != 1.0f) return t;
    SDL_Surface* surface = nullptr;
    if (SDL_Window* window = SDL_GetRenderWindow(renderer)) {
        // The renderer draws nothing while its window is hidden.
        if (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return t;
        surface = SDL_GetWindowSurface(window);
    } else {
        surface = static_cast<SDL_Surface*>(
            SDL_GetPointerProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_SURFACE_POINTER, nullptr));
    }
    if (!surface || surface->format != SDL_PIXELFORMAT_XRGB8888 || SDL_MUSTLOCK(surface) || !surface->pixels) return t;
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    t.clip = whole;
    if (SDL_RenderClipEnabled(renderer)) {
        SDL_Rect logical{};
        SDL_GetRenderClipRect(renderer, &logical);
        const SDL_Rect pixels{static_cast<int>(std::floor(static_cast<float>(logical.x) * sx)),
                              static_cast<int>(std::floor(static_cast<float>(logical.y) * sy)),
                              static_cast<int>(std::ceil(static_cast<float>(logical.w) * sx)),
                              static_cast<int>(std::ceil(static_cast<float>(logical.h) * sy))};
        if (!SDL_GetRectIntersection(&whole, &pixels, &t.clip)) t.clip = SDL_Rect{0, 0, 0, 0};
    }
    t.surface = surface;
    return t;
}

// The copies the software renderer makes of a batch of glyph quads, worked
// out as it works them out (SDL_RenderGeometry's quads become texture copies
// whose rectangles are scaled and truncated; a copy of another size is
// scaled first), the glyphs' pixels from the atlas's store. False when a quad
// would take another road (a flipped or empty source, a copy outside the
// target, a nearest-neighbour scaling): the text then goes the renderer's way.
bool plan_copies(const GlyphBatch& batch, int which, SDL_Texture* texture, SDL_Surface* pixels, Text::Atlas& atlas,
                 float sx, float sy, const DirectTarget& target, std::vector<GlyphCopy>& out) {
    if (batch.vertices.empty()) return true;
    if (!texture || !pixels || pixels->format != SDL_PIXELFORMAT_ARGB8888) return false;
    float texw = 0, texh = 0;
    SDL_GetTextureSize(texture, &texw, &texh);
    SDL_ScaleMode scale_mode = SDL_SCALEMODE_LINEAR;
    SDL_GetTextureScaleMode(texture, &scale_mode);
    for (const SDL_Vertex& v : batch.vertices) {
        if (v.tex_coord.x < 0 || v.tex_coord.y < 0 || v.tex_coord.x > 1 || v.tex_coord.y > 1) return false;
    }
    const SDL_FRect whole{0, 0, texw, texh};
    for (std::size_t q = 0; q + 3 < batch.vertices.size(); q += 4) {
        const SDL_Vertex& a = batch.vertices[q];      // top left
        const SDL_Vertex& b = batch.vertices[q + 2];  // bottom right
        const SDL_Vertex& ab = batch.vertices[q + 1];  // top right
        const SDL_Vertex& ba = batch.vertices[q + 3];  // bottom left
        // A leaned quad is drawn as triangles.
        if (ab.position.y != a.position.y || ab.position.x != b.position.x || ba.position.y != b.position.y ||
            ba.position.x != a.position.x || a.position.x > b.position.x || a.position.y > b.position.y) {
            return false;
        }
        SDL_FRect s{a.tex_coord.x * texw, a.tex_coord.y * texh, 0, 0};
        s.w = b.tex_coord.x * texw - s.x;
        s.h = b.tex_coord.y * texh - s.y;
        const SDL_FRect d{a.position.x, a.position.y, b.position.x - a.position.x, b.position.y - a.position.y};
        if (s.w == 0 || s.h == 0) {
            if (d.w != 0 && d.h != 0) return false;  // the renderer would fill it
            continue;
        }
        if (s.w < 0 || s.h < 0 || d.w < 0 || d.h < 0) return false;
        SDL_FRect real{};
        if (!SDL_GetRectIntersectionFloat(&s, &whole, &real) || real.w == 0 || real.h == 0) continue;
        const SDL_FRect scaled{d.x * sx, d.y * sy, d.w * sx, d.h * sy};
        const SDL_Rect from{static_cast<int>(real.x), static_cast<int>(real.y), static_cast<int>(real.w),
                            static_cast<int>(real.h)};
        const SDL_Rect to{static_cast<int>(scaled.x), static_cast<int>(scaled.y), static_cast<int>(scaled.w),
                          static_cast<int>(scaled.h)};
        if (to.w <= 0 || to.h <= 0) {
            if (from.w == to.w && from.h == to.h) continue;  // an empty copy
            if (to.w == 0 || to.h == 0) continue;            // an empty scaled copy
            return false;
        }
        SDL_Rect shown{};
        if (!SDL_GetRectIntersection(&to, &target.clip, &shown)) continue;  // clipped away
        const bool whole = shown.x == to.x && shown.y == to.y && shown.w == to.w && shown.h == to.h;
        const bool same_size = from.w == to.w && from.h == to.h;
        // A scaled copy that the clip rectangle cuts inside the surface is
        // cut in proportion in floating point: left to the renderer. One that
        // leaves the surface is scaled whole first and then cut as any copy.
        const bool inside = to.x >= 0 && to.y >= 0 && to.x + to.w <= target.surface->w &&
                            to.y + to.h <= target.surface->h;
        if (!whole && !same_size && inside) return false;
        if (from.x < 0 || from.y < 0 || from.w <= 0 || from.h <= 0 || from.x + from.w > pixels->w ||
            from.y + from.h > pixels->h) {
            return false;
        }
        GlyphCopy c;
        c.to = shown;
        c.tint = SDL_Color{static_cast<Uint8>(std::round(std::clamp(a.color.r, 0.0f, 1.0f) * 255.0f)),
                           static_cast<Uint8>(std::round(std::clamp(a.color.g, 0.0f, 1.0f) * 255.0f)),
                           static_cast<Uint8>(std::round(std::clamp(a.color.b, 0.0f, 1.0f) * 255.0f)),
                           static_cast<Uint8>(std::round(std::clamp(a.color.a, 0.0f, 1.0f) * 255.0f))};
        const std::size_t dx = static_cast<std::size_t>(shown.x - to.x), dy = static_cast<std::size_t>(shown.y - to.y);
        if (!same_size && scale_mode != SDL_SCALEMODE_LINEAR) return false;
        const std::array<int, 7> key{which, from.x, from.y, from.w, from.h, to.w, to.h};
        auto it = atlas.drawn.find(key);
        if (it == atlas.drawn.end()) {
            const std::size_t n = static_cast<std::size_t>(to.w) * static_cast<std::size_t>(to.h);
            std::vector<std::uint32_t> argb(n);
            if (same_size) {
                for (int y = 0; y < to.h; ++y) {
                    std::memcpy(&argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(to.w)],
                                static_cast<const std::uint8_t*>(pixels->pixels) +
                                    static_cast<std::size_t>(from.y + y) * pixels->pitch +
                                    static_cast<std::size_t>(from.x) * 4,
                                static_cast<std::size_t>(to.w) * 4);
                }
            } else {
                // As the renderer scales it: the source rectangle stretched
                // into a surface of the drawn size, then blended from there.
                SDL_Surface* tmp = SDL_CreateSurface(to.w, to.h, pixels->format);
                if (!tmp) return false;
                const bool stretched = SDL_StretchSurface(pixels, &from, tmp, nullptr, SDL_SCALEMODE_LINEAR);
                for (int y = 0; stretched && y < to.h; ++y) {
                    std::memcpy(&argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(to.w)],
                                static_cast<const std::uint8_t*>(tmp->pixels) + static_cast<std::size_t>(y) * tmp->pitch,
                                static_cast<std::size_t>(to.w) * 4);
                }
                SDL_DestroySurface(tmp);
                if (!stretched) return false;
            }
            Text::Atlas::Drawn glyph;
            if (std::all_of(argb.begin(), argb.end(), [](std::uint32_t p) { return (p & 0xFFFFFFu) == 0xFFFFFFu; })) {
                glyph.alpha.resize(n);
                for (std::size_t i = 0; i < n; ++i) glyph.alpha[i] = static_cast<std::uint8_t>(argb[i] >> 24);
                atlas.drawn_bytes += n;
            } else {
                glyph.argb = std::move(argb);
                atlas.drawn_bytes += 4 * n;
            }
            it = atlas.drawn.emplace(key, std::move(glyph)).first;
        }
        c.stride = static_cast<std::size_t>(to.w);
        if (!it->second.alpha.empty()) {
            c.alpha = it->second.alpha.data() + dy * c.stride + dx;
        } else {
            c.argb = it->second.argb.data() + dy * c.stride + dx;
        }
        out.push_back(c);
    }
    return true;
}

// Draws the batches of a text (shadows first, then glyphs; the atlas's, then
// the leaned ones) by blending each glyph's copy into the renderer's target
// with the renderer's own arithmetic, after what is queued before it. False,
// having drawn nothing, when the renderer would take another road for any of
// them.
bool draw_direct(SDL_Renderer* renderer, Text::Atlas& atlas, const GlyphBatch (&shadows)[2],
                 const GlyphBatch (&glyphs)[2], std::uint64_t& drawn) {
    // What is queued is drawn first, into the surface it finds (a resize
    // gives the window a new one).
    if (SDL_GetRenderTarget(renderer) || !SDL_FlushRenderer(renderer)) return false;
    float sx = 1, sy = 1;
    SDL_GetRenderScale(renderer, &sx, &sy);
    const DirectTarget target = direct_target(renderer, sx, sy);
    if (!target.surface) return false;
    if (atlas.drawn_bytes > kMostDrawnBytes) {
        atlas.drawn.clear();
        atlas.drawn_bytes = 0;
    }
    thread_local std::vector<GlyphCopy> copies;
    copies.clear();
    SDL_Texture* const textures[2] = {atlas.texture, atlas.leaned_texture};
    SDL_Surface* const pixels[2] = {atlas.pixels, atlas.leaned_pixels};
    for (const GlyphBatch* set : {shadows, glyphs}) {
        for (int k = 0; k < 2; ++k) {
            if (!plan_copies(set[k], k, textures[k], pixels[k], atlas, sx, sy, target, copies)) return false;
        }
    }
    for (const GlyphCopy& c : copies) blend_copy(c, target.surface);
    drawn += copies.size();
    return true;
}

}  // namespace


std::uint32_t decode_utf8(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int len = 0;
    std::uint32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        len = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4;
        cp = lead & 0x07;
    } else {
        ++pos;
        return '?';
    }
    for (int k = 1; k < len; ++k) {
        const std::size_t i = pos + static_cast<std::size_t>(k);
        if (i >= s.size()) {
            pos = s.size();
            return '?';
        }
        if ((byte(i) & 0xC0) != 0x80) {
            pos = i;
            return '?';
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    pos += static_cast<std::size_t>(len);
    return cp;
}

float Text::width(std::string_view text, float size, bool bold) {
    const bool saved = verbatim_;
    float w = 0;
    if (marked(text)) {
        verbatim_ = true;
        w = width(text.substr(1), size, bold);
    } else if (!verbatim_ && !language.empty()) {
        const std::string translated = tr(text);
        verbatim_ = true;
        w = width(translated, size, bold);
    } else {
        w = measure_plain(text, size, bold);
    }
    verbatim_ = saved;
    return w;
}

float Text::measure_plain(std::string_view text, float size, bool bold) {
    measured_bytes += text.size();
    const Atlas* atlas = baked(size, bold);
    if (!atlas) return size / 10 * 8 * static_cast<float>(text.size());
    float sum = 0;
    std::uint32_t prev = 0;
    for (std::size_t p = 0; p < text.size();) {
        const bool first = p == 0;
        const std::uint32_t cp = decode_utf8(text, p);
        if (!first) sum += kerning(*atlas, prev, cp);
        sum += glyph_of(*atlas, cp).xadvance;
        prev = cp;
    }
    return sum / scale;
}

float Text::draw(std::string_view text, float x, float y, float size, SDL_FColor colour, bool bold) {
    const bool saved = verbatim_;
    float w = 0;
    if (marked(text)) {
        verbatim_ = true;
        w = draw(text.substr(1), x, y, size, colour, bold);
    } else if (!verbatim_ && !language.empty()) {
        const std::string translated = tr(text);
        verbatim_ = true;
        w = draw(translated, x, y, size, colour, bold);
    } else {
        w = draw_plain(text, x, y, size, colour, bold);
    }
    verbatim_ = saved;
    return w;
}

float Text::draw_plain(std::string_view text, float x, float y, float size, SDL_FColor colour, bool bold) {
    if (capture) capture->emplace_back(text);
    Atlas* atlas = baked(size, bold);
    const float h = kLineBox * size;
    if (!atlas) {
        // The debug font: 8-pixel ASCII glyphs scaled by size / 10, centred in
        // the line box.
        std::string ascii;
        for (std::size_t p = 0; p < text.size();) {
            const std::uint32_t cp = decode_utf8(text, p);
            ascii += cp < 127 ? static_cast<char>(cp) : '?';
        }
        const float f = size / 10;
        if (renderer_ && !ascii.empty()) {
            float sx = 1, sy = 1;
            SDL_GetRenderScale(renderer_, &sx, &sy);
            SDL_SetRenderScale(renderer_, sx * f, sy * f);
            SDL_SetRenderDrawColorFloat(renderer_, colour.r, colour.g, colour.b, colour.a);
            SDL_RenderDebugText(renderer_, x / f, (y + (h - 8 * f) / 2) / f, ascii.c_str());
            SDL_SetRenderScale(renderer_, sx, sy);
        }
        return f * 8 * static_cast<float>(ascii.size());
    }

    const float px = atlas->pixel_size;
    const float s = scale;
    const Face& face = *atlas->face;
    const float start = round_half_away(x * s);
    float pen = start;
    const float baseline = round_half_away(y * s + (h * s - px * (face.ascent - face.descent)) / 2 + px * face.ascent);
    const bool shadow = bold && 0.2126f * colour.r + 0.7152f * colour.g + 0.0722f * colour.b > 0.35f;
    const float d = std::max(round_half_away(px / 22), 1.0f);
    const SDL_FColor shadow_colour{0, 0.02f, 0.06f, 0.75f * colour.a};

    // The quads of the atlas's glyphs [0] and of the leaned copies [1], each
    // with its shadows.
    using Batch = GlyphBatch;
    Batch glyphs[2], shadows[2];
    const float tw = static_cast<float>(atlas->width);
    const float th = static_cast<float>(atlas->height);
    const auto add_quad = [](Batch& b, const SDL_FPoint(&pos)[4], const SDL_FPoint(&uv)[4], SDL_FColor c) {
        const int n = static_cast<int>(b.vertices.size());
        for (int k = 0; k < 4; ++k) b.vertices.push_back(SDL_Vertex{pos[k], c, uv[k]});
        b.indices.insert(b.indices.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
    };
    // A glyph's quad, and for a shadowed text the same quad moved down and
    // right by d in the shadow's colour.
    const auto add_glyph = [&](int from, const SDL_FPoint(&pos)[4], const SDL_FPoint(&uv)[4]) {
        if (glyphs[from].vertices.empty()) {
            glyphs[from].vertices.reserve(4 * text.size());
            glyphs[from].indices.reserve(6 * text.size());
        }
        add_quad(glyphs[from], pos, uv, colour);
        if (!shadow) return;
        SDL_FPoint moved[4];
        for (int k = 0; k < 4; ++k) moved[k] = {pos[k].x + d / s, pos[k].y + d / s};
        add_quad(shadows[from], moved, uv, shadow_colour);
    };

    // Bold glyphs are copied leaned from their own texture, each an upright
    // quad on whole pixels, from the cell made for the pen's nearest quarter
    // pixel. The quarter pixels added keep the renderer's truncation of a
    // copy's rectangle from losing a pixel through rounding. Glyphs without
    // a copy are leaned quads of the atlas.
    const bool lean = bold && leaned(*atlas);
    const std::size_t copies = lean ? atlas->leaned.size() / kLeanPhases : 0;
    const float lw = lean ? static_cast<float>(atlas->leaned_width) : 1;
    const float lh = lean ? static_cast<float>(atlas->leaned_height) : 1;

    std::uint32_t prev = 0;
    for (std::size_t p = 0; p < text.size();) {
        const bool first = p == 0;
        const std::uint32_t cp = decode_utf8(text, p);
        if (!first) pen += kerning(*atlas, prev, cp);
        prev = cp;
        const stbtt_packedchar& g = glyph_of(*atlas, cp);
        const std::size_t glyph = static_cast<std::size_t>(&g - atlas->glyphs.data());
        if (glyph < copies && cp != ' ') {
            const float quarters = std::floor(pen * kLeanPhases + 0.5f);
            const float whole = std::floor(quarters / kLeanPhases);
            const std::size_t phase = static_cast<std::size_t>(quarters - whole * kLeanPhases);
            const Atlas::Leaned& c = atlas->leaned[glyph * kLeanPhases + phase];
            if (c.w > 0) {
                const float x0 = whole + static_cast<float>(c.xoff) + 0.25f;
                const float y0 = baseline + static_cast<float>(c.yoff) + 0.25f;
                const float x1 = x0 + static_cast<float>(c.w) + 0.25f, y1 = y0 + static_cast<float>(c.h) + 0.25f;
                const SDL_FPoint pos[4] = {{x0 / s, y0 / s}, {x1 / s, y0 / s}, {x1 / s, y1 / s}, {x0 / s, y1 / s}};
                const float u0 = (static_cast<float>(c.x) + 0.25f) / lw, v0 = (static_cast<float>(c.y) + 0.25f) / lh;
                const float u1 = (static_cast<float>(c.x + c.w) + 0.5f) / lw;
                const float v1 = (static_cast<float>(c.y + c.h) + 0.5f) / lh;
                const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
                add_glyph(1, pos, uv);
            }
        } else if (cp != ' ') {
            const float x0 = pen + g.xoff, y0 = baseline + g.yoff;
            const float x1 = pen + g.xoff2, y1 = baseline + g.yoff2;
            const float lean_top = bold ? kSlant * (baseline - y0) : 0;
            const float lean_bottom = bold ? kSlant * (baseline - y1) : 0;
            const SDL_FPoint pos[4] = {{(x0 + lean_top) / s, y0 / s},
                                       {(x1 + lean_top) / s, y0 / s},
                                       {(x1 + lean_bottom) / s, y1 / s},
                                       {(x0 + lean_bottom) / s, y1 / s}};
            const float u0 = g.x0 / tw, v0 = g.y0 / th, u1 = g.x1 / tw, v1 = g.y1 / th;
            const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
            add_glyph(0, pos, uv);
        }
        pen += g.xadvance;
    }
    // Under an opaque panel still to come (with room for the lean and the
    // shadow) nothing is drawn.
    if (draw::hidden({start / s - size, y - size / 2, (pen - start) / s + 2 * size, h + size})) return (pen - start) / s;
    SDL_Texture* const textures[2] = {atlas->texture, atlas->leaned_texture};
    if (renderer_ && direct_glyphs && atlas->pixels && draw_direct(renderer_, *atlas, shadows, glyphs, direct_copies)) {
        return (pen - start) / s;
    }
    for (const Batch* set : {shadows, glyphs}) {
        for (int k = 0; k < 2; ++k) {
            const Batch& b = set[k];
            if (!renderer_ || b.vertices.empty()) continue;
            SDL_RenderGeometry(renderer_, textures[k], b.vertices.data(), static_cast<int>(b.vertices.size()),
                               b.indices.data(), static_cast<int>(b.indices.size()));
        }
    }
    return (pen - start) / s;
}

float Text::head(std::string_view text, float x, float y, float size, SDL_FColor colour, bool measure) {
    return measure ? width(text, size, true) : draw(text, x, y, size, colour, true);
}

bool Text::game_usable(const GameFont* font, std::string_view text) {
    if (!font) return false;
    for (const char16_t code : to_u16(text)) {
        if (!font->has(code)) return false;
    }
    return true;
}

float Text::game_text(const GameFont& font, SDL_Texture* texture, std::string_view text, float x, float y, float size,
                      SDL_FColor colour, bool bold, bool measure) {
    constexpr float kGameCell = 1.28f;
    constexpr float kGameStretch = 1.15f;
    constexpr float kGameSlant = 0.25f;
    const std::u16string codes = to_u16(text);
    const float g = kGameCell * size;
    const float m = font.size_for(g);
    const float w = font.width(codes, m);
    const float stretch = bold ? kGameStretch : 1.0f;
    const float result = stretch * w;
    if (measure || !texture || !renderer_ || codes.empty() || font.glyphs.empty() || font.image.width <= 0 ||
        font.image.height <= 0) {
        return result;
    }

    const float top_y = y + (kLineBox * size - g) / 2;
    const float base = top_y + g;
    const float sx = stretch * m * font.cell_scale_x;
    const float sy = m * font.cell_scale_y;
    const float ax = static_cast<float>(font.image.area_width) / static_cast<float>(font.image.width);
    const float ay = static_cast<float>(font.image.area_height) / static_cast<float>(font.image.height);
    const bool outline = 0.2126f * colour.r + 0.7152f * colour.g + 0.0722f * colour.b > 0.35f;
    const SDL_FColor outline_colour{0, 0.02f, 0.06f, 0.9f * colour.a};
    const float d = std::max(size * scale / 18, 1.0f) / scale;  // at least one physical pixel

    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    const std::size_t copies = outline ? 5 : 1;
    vertices.reserve(4 * codes.size() * copies);
    indices.reserve(6 * codes.size() * copies);
    const float first_xoff = font.find(codes.front())->xoff;
    const auto copy = [&](float dx, float dy, SDL_FColor c) {
        float pen = x + dx - first_xoff * sx;
        for (const char16_t code : codes) {
            const GameGlyph& gl = *font.find(code);
            if (gl.u >= 0 && gl.w > 0 && gl.h > 0) {
                const float left = pen + gl.xoff * sx, right = left + gl.w * sx;
                const float top = top_y + dy + gl.yoff * sy, bottom = top + gl.h * sy;
                const float lean_top = bold ? kGameSlant * (base - top) : 0;
                const float lean_bottom = bold ? kGameSlant * (base - bottom) : 0;
                const float u0 = gl.u * ax, v0 = gl.v * ay, u1 = (gl.u + gl.w) * ax, v1 = (gl.v + gl.h) * ay;
                const int n = static_cast<int>(vertices.size());
                vertices.push_back(SDL_Vertex{{left + lean_top, top}, c, {u0, v0}});
                vertices.push_back(SDL_Vertex{{right + lean_top, top}, c, {u1, v0}});
                vertices.push_back(SDL_Vertex{{right + lean_bottom, bottom}, c, {u1, v1}});
                vertices.push_back(SDL_Vertex{{left + lean_bottom, bottom}, c, {u0, v1}});
                indices.insert(indices.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
            }
            pen += gl.advance * sx;
        }
    };
    if (outline) {
        copy(d, d, outline_colour);
        copy(-d, -d, outline_colour);
        copy(-d, d, outline_colour);
        copy(d, -d, outline_colour);
    }
    copy(0, 0, colour);
    if (!vertices.empty()) {
        SDL_RenderGeometry(renderer_, texture, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()));
    }
    return result;
}

// [SECTION] translation, wrapping and eliding

std::string verbatim(std::string_view text) {
    std::string out(1, static_cast<char>(kMarker));
    out += text;
    return out;
}

std::string Text::tr(std::string_view text) const {
    const q9settings::LanguageForm* form = language.empty() ? nullptr : q9settings::language_tables(language);
    if (!form) return std::string(text);
    // The lookup names the sentences it could not translate: a text that is
    // already translated, or translated in part, is not reported whole.
    std::vector<std::string> lacking;
    const bool wanted = untranslated || q9settings::untranslated_wanted();
    std::string out = q9settings::lookup_translation(*form, text, wanted ? &lacking : nullptr);
    if (untranslated) {
        for (const std::string& piece : lacking) {
            if (has_lower_ascii(piece)) untranslated->push_back(piece);
        }
    }
    q9settings::report_untranslated(language, lacking);
    return out;
}

std::string tr_text(const Text& text, std::string_view message) {
    if (marked(message)) return std::string(message.substr(1));
    if (!text.language.empty()) return text.tr(message);
    return std::string(message);
}

bool Text::fits(std::string_view text, float size, float max_width, bool bold) {
    return width(text, size, bold) <= max_width;
}

std::vector<std::string> Text::wrap(std::string_view text, float size, float max_width, bool bold) {
    const bool saved = verbatim_;
    std::vector<std::string> lines;
    if (marked(text) || (!verbatim_ && !language.empty())) {
        const std::string inner = marked(text) ? std::string(text.substr(1)) : tr(text);
        verbatim_ = true;
        lines = wrap(inner, size, max_width, bold);
        for (std::string& line : lines) line = verbatim(line);
    } else {
        lines = wrap_plain(text, size, max_width, bold);
    }
    verbatim_ = saved;
    return lines;
}

// The running width of a line grown piece by piece, summed in the order
// measure_plain sums a whole text, so that it matches to the last bit and a
// growing line is never measured again from its start. Pieces must meet at
// an ASCII byte (wrap joins words with a space): there the lenient decoding
// of the whole text and of its pieces agree.
struct Text::LineWidth {
    float sum = 0;           // physical pixels, as measure_plain sums them
    std::uint32_t prev = 0;  // the last code point measured
    bool started = false;    // a byte other than a leading marker was seen
    std::size_t bytes = 0;   // without the leading markers: the width without a font
};

void Text::extend(LineWidth& w, std::string_view piece, float size, bool bold) {
    measured_bytes += piece.size();
    std::size_t p = 0;
    if (!w.started) {
        // width drops every marker at a text's start: so does the running sum.
        while (p < piece.size() && static_cast<unsigned char>(piece[p]) == kMarker) ++p;
    }
    w.bytes += piece.size() - p;
    const Atlas* atlas = baked(size, bold);
    while (p < piece.size()) {
        const bool first = !w.started;
        w.started = true;
        const std::uint32_t cp = decode_utf8(piece, p);
        if (!atlas) continue;
        if (!first) w.sum += kerning(*atlas, w.prev, cp);
        w.sum += glyph_of(*atlas, cp).xadvance;
        w.prev = cp;
    }
}

float Text::line_width(const LineWidth& w, float size, bool bold) {
    const Atlas* atlas = baked(size, bold);
    if (!atlas) return size / 10 * 8 * static_cast<float>(w.bytes);
    return w.sum / scale;
}

std::vector<std::string> Text::wrap_plain(std::string_view text, float size, float max_width, bool bold) {
    std::vector<std::string> result;
    std::string line;
    LineWidth line_width_so_far;
    constexpr std::size_t kNone = std::string_view::npos;

    // Places a word on an empty line, cutting off pieces while it is too wide.
    // The longest prefix that fits is found by doubling, then halving, a count
    // of code points: each probe measures one prefix, so a long word costs
    // about n log n measured bytes, not n squared.
    const auto place = [&](std::string_view word) {
        std::vector<std::size_t> ends;  // byte ends of the word's first code points, decoded as needed
        while (!word.empty()) {
            ends.clear();
            std::size_t decoded = 0;
            const auto end_of = [&](std::size_t count) {  // count >= 1; kNone past the word's end
                while (ends.size() < count && decoded < word.size()) {
                    decode_utf8(word, decoded);
                    ends.push_back(decoded);
                }
                return count <= ends.size() ? ends[count - 1] : kNone;
            };
            const auto prefix_fits = [&](std::size_t count) {
                return fits(word.substr(0, end_of(count)), size, max_width, bold);
            };
            std::size_t good = 0;  // code points known to fit
            std::size_t bad = 0;   // code points known not to fit; 0: the whole word fits
            for (std::size_t count = 1;; count *= 2) {
                if (end_of(count) == kNone) {
                    count = ends.size();  // the whole word
                    if (prefix_fits(count)) {
                        good = count;
                    } else {
                        bad = count;
                    }
                    break;
                }
                if (!prefix_fits(count)) {
                    bad = count;
                    break;
                }
                good = count;
            }
            if (bad == 0) {
                line = std::string(word);
                line_width_so_far = {};
                extend(line_width_so_far, word, size, bold);
                return;
            }
            while (bad - good > 1) {
                const std::size_t mid = good + (bad - good) / 2;
                if (prefix_fits(mid)) {
                    good = mid;
                } else {
                    bad = mid;
                }
            }
            const std::size_t fit = good == 0 ? 0 : end_of(good);  // bytes of the longest prefix that fits
            const std::size_t slash = word.substr(0, fit).find_last_of("/\\");
            const std::size_t after_slash = slash == kNone ? 0 : slash + 1;
            std::size_t cut = after_slash > fit / 2 ? after_slash : fit;
            if (cut == 0) cut = end_of(1);  // not even one fits: one whole code point a line
            result.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
        }
    };

    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        line.clear();
        line_width_so_far = {};
        std::size_t w = 0;
        while (true) {
            const std::size_t space = std::min(paragraph.find(' ', w), paragraph.size());
            const std::string_view word = paragraph.substr(w, space - w);
            if (line.empty()) {
                place(word);
            } else {
                LineWidth candidate = line_width_so_far;
                extend(candidate, " ", size, bold);
                extend(candidate, word, size, bold);
                if (line_width(candidate, size, bold) <= max_width) {
                    line += ' ';
                    line += word;
                    line_width_so_far = candidate;
                } else {
                    result.push_back(std::move(line));
                    line.clear();
                    line_width_so_far = {};
                    place(word);
                }
            }
            if (space >= paragraph.size()) break;
            w = space + 1;
        }
        result.push_back(std::move(line));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return result;
}

std::string Text::elide(std::string_view text, float size, float max_width, bool bold) {
    return elide_as(text, size, max_width, bold, Cut::by_kind);
}

std::string Text::elide_end(std::string_view text, float size, float max_width, bool bold) {
    return elide_as(text, size, max_width, bold, Cut::at_end);
}

std::string Text::elide_as(std::string_view text, float size, float max_width, bool bold, Cut cut) {
    const bool saved = verbatim_;
    std::string out;
    if (marked(text)) {
        verbatim_ = true;
        out = verbatim(elide_as(text.substr(1), size, max_width, bold, cut));
    } else if (!verbatim_ && !language.empty()) {
        const std::string translated = tr(text);
        verbatim_ = true;
        // Marked, so that drawing or measuring it does not look it up again.
        out = verbatim(elide_as(translated, size, max_width, bold, cut));
    } else {
        out = elide_plain(text, size, max_width, bold, cut);
    }
    verbatim_ = saved;
    return out;
}

std::string Text::elide_plain(std::string_view text, float size, float max_width, bool bold, Cut cut) {
    if (fits(text, size, max_width, bold)) return std::string(text);
    const bool path = cut == Cut::by_kind && text.find_first_of("/\\") != std::string_view::npos;
    // A text is cut where a code point starts (a byte that is not 10xxxxxx): a
    // path keeps the shortest tail that fits after "...", a label the longest
    // head that fits before it. Shorter kept parts are narrower, so the cut is
    // found by bisection: "bad" holds cuts too long to fit, "good" the others.
    const std::size_t n = text.size();
    const auto starts_code_point = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80; };
    const auto kept_fits = [&](std::size_t cut) {
        const std::string candidate =
            path ? "..." + std::string(text.substr(cut)) : std::string(text.substr(0, cut)) + "...";
        return fits(candidate, size, max_width, bold);
    };
    // For a path, cuts below lo keep too much and hi is the first known to fit
    // (n: none, "..." alone); for a label, lo is the longest head known to fit
    // (0: none) and heads from hi on are too wide.
    std::size_t lo = 0, hi = n;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        std::size_t cut = mid;
        while (cut < hi && !starts_code_point(cut)) ++cut;
        if (cut >= hi) {  // no code point starts in [mid, hi): take the last one before mid
            cut = mid - 1;
            while (cut > lo && !starts_code_point(cut)) --cut;
            if (cut <= lo) break;
        }
        if (kept_fits(cut) == path) {
            hi = cut;
        } else {
            lo = cut;
        }
    }
    if (path) return hi >= n ? "..." : "..." + std::string(text.substr(hi));
    return lo == 0 ? "..." : std::string(text.substr(0, lo)) + "...";
}

}  // namespace q9launcher
