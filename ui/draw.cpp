#include "ui/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace q9launcher {

namespace palette {

namespace {

// The launcher's own palette, in the order of palette::Colours.
constexpr Colours kPlain = {
    draw::rgba(0x0D0F13, 1), draw::rgba(0x13161C, 1), draw::rgba(0x191D25, 1), draw::rgba(0x222834, 1),
    draw::rgba(0x2B3240, 1), draw::rgba(0x2A303B, 1), draw::rgba(0xEDEFF3, 1), draw::rgba(0xA0A8B6, 1),
    draw::rgba(0x6E7686, 1), draw::rgba(0xFF7A1A, 1), draw::rgba(0xFF9A4A, 1), draw::rgba(0x4CC38A, 1),
    draw::rgba(0xF2B544, 1), draw::rgba(0xF0605D, 1), draw::rgba(0x15110D, 1), draw::rgba(0x2A303B, 0),
};

}  // namespace

SDL_FColor background = kPlain[0];
SDL_FColor sidebar = kPlain[1];
SDL_FColor panel = kPlain[2];
SDL_FColor control = kPlain[3];
SDL_FColor control_hot = kPlain[4];
SDL_FColor divider = kPlain[5];
SDL_FColor text = kPlain[6];
SDL_FColor text_dim = kPlain[7];
SDL_FColor text_faint = kPlain[8];
SDL_FColor accent = kPlain[9];
SDL_FColor accent_hot = kPlain[10];
SDL_FColor good = kPlain[11];
SDL_FColor warning = kPlain[12];
SDL_FColor danger = kPlain[13];
SDL_FColor on_accent = kPlain[14];
SDL_FColor outline = kPlain[15];

namespace {

SDL_FColor* const kEntries[kCount] = {&background, &sidebar,  &panel,      &control, &control_hot, &divider,
                                      &text,       &text_dim, &text_faint, &accent,  &accent_hot,  &good,
                                      &warning,    &danger,   &on_accent,  &outline};

}  // namespace

Colours plain() { return kPlain; }

Colours current() {
    Colours out{};
    for (int i = 0; i < kCount; ++i) out[static_cast<std::size_t>(i)] = *kEntries[i];
    return out;
}

void set(const Colours& colours) {
    for (int i = 0; i < kCount; ++i) *kEntries[i] = colours[static_cast<std::size_t>(i)];
}

}  // namespace palette

namespace draw {

namespace {

SDL_Renderer* g_renderer = nullptr;
float g_pixel = 1.0f;
float g_round = 1.0f;
bool g_hiding = false;
bool g_keep = true;
SDL_FRect g_hidden{};

constexpr float kPi = 3.14159265358979323846f;

SDL_Vertex vertex(P p, SDL_FColor c) {
    SDL_Vertex v{};
    v.position = {p.x, p.y};
    v.color = c;
    v.tex_coord = {0, 0};
    return v;
}

bool opaque(const SDL_Vertex& v) { return v.color.a >= 1.0f; }

bool submit_kept(const Mesh& mesh);

// Whether the mesh lies wholly inside the hidden rectangle.
bool mesh_hidden(const Mesh& mesh) {
    if (!g_hiding || mesh.vertices.empty()) return false;
    const auto& v = mesh.vertices;
    float x0 = v.front().position.x, x1 = x0, y0 = v.front().position.y, y1 = y0;
    for (const SDL_Vertex& p : v) {
        x0 = std::min(x0, p.position.x), x1 = std::max(x1, p.position.x);
        y0 = std::min(y0, p.position.y), y1 = std::max(y1, p.position.y);
    }
    return hidden({x0, y0, x1 - x0, y1 - y0});
}

// Triangles whose three corners are opaque go without blending, which gives
// the same pixels: SDL's software renderer blends each blended triangle
// through a scratch surface the size of its bounding box, made and cleared
// anew for every triangle, and a shape's interior is most of its area. The
// faded edges (and translucent shapes) still blend.
void submit(const Mesh& mesh, bool may_keep = true) {
    if (!g_renderer || mesh.indices.empty()) return;
    const auto& v = mesh.vertices;
    if (mesh_hidden(mesh)) return;
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetRenderDrawBlendMode(g_renderer, &mode);
    if (mode != SDL_BLENDMODE_BLEND) {
        SDL_RenderGeometry(g_renderer, nullptr, v.data(), static_cast<int>(v.size()), mesh.indices.data(),
                           static_cast<int>(mesh.indices.size()));
        return;
    }
    if (may_keep && submit_kept(mesh)) return;
    // Kept between calls: a frame submits hundreds of meshes.
    static thread_local std::vector<int> solid, blended;
    solid.clear();
    blended.clear();
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const int a = mesh.indices[i];
        const int b = mesh.indices[i + 1];
        const int c = mesh.indices[i + 2];
        const bool whole = opaque(v[static_cast<std::size_t>(a)]) && opaque(v[static_cast<std::size_t>(b)]) &&
                           opaque(v[static_cast<std::size_t>(c)]);
        std::vector<int>& to = whole ? solid : blended;
        to.insert(to.end(), {a, b, c});
    }
    if (!solid.empty()) {
        SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
        SDL_RenderGeometry(g_renderer, nullptr, v.data(), static_cast<int>(v.size()), solid.data(),
                           static_cast<int>(solid.size()));
        SDL_SetRenderDrawBlendMode(g_renderer, mode);
    }
    if (!blended.empty()) {
        SDL_RenderGeometry(g_renderer, nullptr, v.data(), static_cast<int>(v.size()), blended.data(),
                           static_cast<int>(blended.size()));
    }
}

// The whole part of v, kept within lo..hi (also for NaN and huge values).
int clamp_count(float v, int lo, int hi) {
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

P edge_normal(P a, P b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len < 1e-6f) return {0, 0};
    return {dy / len, -dx / len};
}

// The triangles of a convex polygon of n points from index `base` on. They
// zigzag between the two chains that run from its first point round either
// side, so every triangle is a strip across the shape. A fan from one point
// would give thin slivers as wide as the shape, and a software rasteriser
// walks (and, when blending, blends) each triangle's whole bounding box: a
// rounded panel cost dozens of times its area.
void add_strip(std::vector<int>& indices, int base, int n) {
    for (int left = 0, right = n - 1, step = 0; right - left >= 2; ++step) {
        if (step % 2 == 0) {
            indices.insert(indices.end(), {base + left, base + left + 1, base + right});
            ++left;
        } else {
            indices.insert(indices.end(), {base + left, base + right - 1, base + right});
            --right;
        }
    }
}

// The part of a convex polygon where x (axis 0) or y (axis 1) is at most
// (`below`) or at least `value`.
std::vector<P> clip_half(const std::vector<P>& poly, int axis, float value, bool below) {
    const auto coord = [axis](P p) { return axis == 0 ? p.x : p.y; };
    const auto inside = [&](P p) { return below ? coord(p) <= value : coord(p) >= value; };
    std::vector<P> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const P a = poly[i];
        const P b = poly[(i + 1) % poly.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) {
            const float t = (value - coord(a)) / (coord(b) - coord(a));
            const P cut{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            out.push_back(axis == 0 ? P{value, cut.y} : P{cut.x, value});
        }
    }
    return out;
}

// The logical coordinate that the renderer cuts (toward zero) to the whole
// physical pixel p: a quarter pixel off it, on the side away from zero.
float pixel_edge(int p) { return (static_cast<float>(p) + (p >= 0 ? 0.25f : -0.25f)) * g_pixel; }

// The physical pixel the renderer cuts a logical coordinate to.
int pixel_of(float v) { return static_cast<int>(v / g_pixel); }

// [SECTION] translucent fills
//
// The software renderer blends a translucent rectangle pixel by pixel in
// plain C, but blends a texture with per-pixel alpha in vector instructions,
// several times as fast. A large translucent fill (a dialog's dimming, the
// game look's bands and panels) is therefore copied from a tile of its colour
// at the renderer's own pixel size. The tiles live in the renderer's
// properties, the last few colours each, and go with the renderer.

constexpr int kTile = 256;
constexpr std::size_t kTileColours = 8;
constexpr long kTileMinPixels = 128L * 128;
constexpr const char* kTilesProperty = "q9launcher.fill_tiles";

struct FillTiles {
    struct Tile {
        std::uint32_t argb = 0;
        SDL_Texture* texture = nullptr;  // owned by the renderer
    };
    std::vector<Tile> tiles;  // the colour used last at the back
};

void forget_tiles(void* /*userdata*/, void* value) { delete static_cast<FillTiles*>(value); }

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// The renderer's tile of the colour (as SDL quantises a fill's colour), made
// on first use; null when SDL cannot make one.
SDL_Texture* fill_tile(SDL_FColor c) {
    const SDL_PropertiesID props = SDL_GetRendererProperties(g_renderer);
    if (!props) return nullptr;
    auto* cache = static_cast<FillTiles*>(SDL_GetPointerProperty(props, kTilesProperty, nullptr));
    if (!cache) {
        cache = new FillTiles;
        if (!SDL_SetPointerPropertyWithCleanup(props, kTilesProperty, cache, forget_tiles, nullptr)) return nullptr;
    }
    const std::uint32_t argb = std::uint32_t{channel(c.a)} << 24 | std::uint32_t{channel(c.r)} << 16 |
                               std::uint32_t{channel(c.g)} << 8 | channel(c.b);
    auto& tiles = cache->tiles;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].argb != argb) continue;
        std::rotate(tiles.begin() + static_cast<std::ptrdiff_t>(i), tiles.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    tiles.end());
        return tiles.back().texture;
    }
    SDL_Texture* texture =
        SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kTile, kTile);
    if (!texture) return nullptr;
    const std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kTile) * kTile, argb);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), kTile * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
    if (tiles.size() >= kTileColours) {
        SDL_DestroyTexture(tiles.front().texture);
        tiles.erase(tiles.begin());
    }
    tiles.push_back({argb, texture});
    return texture;
}

// Fills the physical pixels a FillRect of r covers from the colour's tile;
// false (nothing drawn) when the fill is below min_pixels or there is no tile.
bool tiled_fill(const SDL_FRect& r, SDL_FColor c, long min_pixels = kTileMinPixels) {
    // The pixels SDL's own fill covers: the corner and size cut toward zero.
    const float s = 1 / g_pixel;
    const int x0 = static_cast<int>(r.x * s), y0 = static_cast<int>(r.y * s);
    const int w = std::max(static_cast<int>(r.w * s), 1), h = std::max(static_cast<int>(r.h * s), 1);
    if (static_cast<long>(w) * h < min_pixels) return false;
    SDL_Texture* tile = fill_tile(c);
    if (!tile) return false;
    // Whole pixels in logical units: the copy lands on exactly these pixels,
    // unscaled.
    for (int ty = y0; ty < y0 + h; ty += kTile) {
        for (int tx = x0; tx < x0 + w; tx += kTile) {
            const int tw = std::min(kTile, x0 + w - tx), th = std::min(kTile, y0 + h - ty);
            const SDL_FRect src{0, 0, static_cast<float>(tw), static_cast<float>(th)};
            const SDL_FRect dst{pixel_edge(tx), pixel_edge(ty), (static_cast<float>(tw) + 0.25f) * g_pixel,
                                (static_cast<float>(th) + 0.25f) * g_pixel};
            SDL_RenderTexture(g_renderer, tile, &src, &dst);
        }
    }
    return true;
}

// The rectangle of whole physical pixels: columns x0 .. x1 - 1, rows
// y0 .. y1 - 1.
SDL_FRect pixels_of(int x0, int y0, int x1, int y1) {
    return {pixel_edge(x0), pixel_edge(y0), (static_cast<float>(x1 - x0) + 0.25f) * g_pixel,
            (static_cast<float>(y1 - y0) + 0.25f) * g_pixel};
}

void pixel_rect(int x0, int y0, int x1, int y1, SDL_FColor c) { rect(pixels_of(x0, y0, x1, y1), c); }

// [SECTION] shapes kept as textures
//
// The software renderer blends each blended triangle through a scratch
// surface of its own, made, cleared, rasterised and blitted anew: a rounded
// button is over a hundred of them, a dialog's keys thousands, and a gradient
// is coloured pixel by pixel. Yet the renderer cuts every vertex to a whole
// physical pixel, so what a shape draws depends only on its vertices' whole
// pixels relative to each other and on its colours. A small shape, or a
// piece of a large one, is therefore drawn once, unblended, into a texture
// that holds its colours and coverage, and then copied: the copy blends with
// the very function that blended the scratch surfaces (and copies opaque
// pixels as they are), so the pixels come out the same.
//
// The textures live in the renderer's properties and go with it; the least
// recently used goes first once they hold more than kKeptBytes or number
// more than kKeptCount.

constexpr std::size_t kKeptBytes = std::size_t{16} << 20;
constexpr std::size_t kKeptCount = 2048;
// A whole shape is kept up to this many pixels (its bounding box is copied,
// blended, every frame); a gradient up to the larger figure.
constexpr long kKeptShapePixels = 200L * 200;
constexpr long kKeptGradientPixels = 640L * 640;
// The length of the texture an edge piece is copied from, repeated.
constexpr int kRun = 256;
constexpr const char* kKeptProperty = "q9launcher.kept_shapes";

// Entries go by the hash of their key; a made entry keeps the whole key, and
// a shape whose key only shares its hash draws its triangles.
struct KeptShapes {
    struct Entry {
        SDL_Texture* texture = nullptr;  // owned by the renderer
        std::size_t bytes = 0;
        bool seen_once = true;  // drawn as triangles once; made when next seen
        std::string key;        // once made
        std::list<std::size_t>::iterator use;
    };
    std::unordered_map<std::size_t, Entry> entries;
    std::list<std::size_t> uses;  // the most recently used first
    std::size_t bytes = 0;
};

void forget_kept(void* /*userdata*/, void* value) { delete static_cast<KeptShapes*>(value); }

KeptShapes* kept_shapes() {
    const SDL_PropertiesID props = SDL_GetRendererProperties(g_renderer);
    if (!props) return nullptr;
    if (auto* kept = static_cast<KeptShapes*>(SDL_GetPointerProperty(props, kKeptProperty, nullptr))) return kept;
    auto* kept = new KeptShapes;
    if (!SDL_SetPointerPropertyWithCleanup(props, kKeptProperty, kept, forget_kept, nullptr)) return nullptr;
    return kept;
}

// A rectangle of whole physical pixels: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct Pixels {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};

// A mesh's vertices at the whole physical pixels the renderer cuts them to,
// and the pixels its triangles can touch.
struct PixelMesh {
    std::vector<SDL_Point> at;
    Pixels box;
};

PixelMesh pixel_mesh(const Mesh& mesh) {
    float sx = 1, sy = 1;
    SDL_GetRenderScale(g_renderer, &sx, &sy);
    PixelMesh pm;
    pm.at.reserve(mesh.vertices.size());
    for (const SDL_Vertex& v : mesh.vertices) {
        // As the renderer queues a vertex.
        pm.at.push_back({static_cast<int>(v.position.x * sx), static_cast<int>(v.position.y * sy)});
    }
    if (pm.at.empty()) return pm;
    pm.box = {pm.at[0].x, pm.at[0].y, pm.at[0].x, pm.at[0].y};
    for (const SDL_Point& p : pm.at) {
        pm.box.x0 = std::min(pm.box.x0, p.x), pm.box.x1 = std::max(pm.box.x1, p.x);
        pm.box.y0 = std::min(pm.box.y0, p.y), pm.box.y1 = std::max(pm.box.y1, p.y);
    }
    return pm;
}

// One triangle of a mesh: its three vertices.
struct Draw {
    int corner[3] = {0, 0, 0};
};

// The triangles of a mesh in the order submit hands them to SDL: the
// opaque ones, then the others. (SDL's software path turns two triangles
// into one rectangle fill only for textured geometry.)
struct Draws {
    std::vector<Draw> list;
};

Draws mesh_triangles(const Mesh& mesh) {
    Draws out;
    out.list.reserve(mesh.indices.size() / 3);
    for (const bool solid : {true, false}) {
        for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const Draw d{{mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]}};
            const bool whole = opaque(mesh.vertices[static_cast<std::size_t>(d.corner[0])]) &&
                               opaque(mesh.vertices[static_cast<std::size_t>(d.corner[1])]) &&
                               opaque(mesh.vertices[static_cast<std::size_t>(d.corner[2])]);
            if (whole == solid) out.list.push_back(d);
        }
    }
    return out;
}

// The pixels a triangle can touch: its vertices' box, which the renderer
// walks without its right and bottom edges.
Pixels draw_box(const Draw& d, const PixelMesh& pm) {
    const SDL_Point& a = pm.at[static_cast<std::size_t>(d.corner[0])];
    const SDL_Point& b = pm.at[static_cast<std::size_t>(d.corner[1])];
    const SDL_Point& c = pm.at[static_cast<std::size_t>(d.corner[2])];
    return {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y})};
}

// The triangles whose pixels can fall inside `piece`, and the key of what
// they draw there: their corners relative to the piece and their colours,
// with the piece's size and kind.
std::vector<const Draw*> piece_draws(const Mesh& mesh, const PixelMesh& pm, const Draws& draws, const Pixels& piece,
                                     int kind, std::string& key) {
    std::vector<const Draw*> out;
    const auto add = [&key](const auto& value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const auto add_colour = [&add](const SDL_FColor& col) {
        const std::uint8_t rgba[4] = {channel(col.r), channel(col.g), channel(col.b),
                                      channel(col.a)};
        add(rgba);
    };
    key.clear();
    add(kind);
    add(piece.w());
    add(piece.h());
    for (const Draw& d : draws.list) {
        const Pixels box = draw_box(d, pm);
        if (box.x1 <= piece.x0 || box.x0 >= piece.x1 || box.y1 <= piece.y0 || box.y0 >= piece.y1) continue;
        out.push_back(&d);
        for (const int index : d.corner) {
            add(pm.at[static_cast<std::size_t>(index)].x - piece.x0);
            add(pm.at[static_cast<std::size_t>(index)].y - piece.y0);
            add_colour(mesh.vertices[static_cast<std::size_t>(index)].color);
        }
    }
    return out;
}

// A texture holds one colour a pixel, but where a sharp turn or a cut
// vertex folds a rim over, two triangles cover a pixel (by the renderer's
// own rule: its centre inside, or on a top or left edge) and the renderer
// blends it twice. So the triangles go into layers, each in the first one
// above every earlier triangle that shares a pixel with it, and the layers
// are copied in order: each pixel is blended as often and in the order the
// triangles did. The layer (from 0) of each triangle; empty when more than
// kLayers would be needed.
constexpr int kLayers = 3;

std::vector<int> layers_of(const PixelMesh& pm, const std::vector<const Draw*>& draws, const Pixels& piece) {
    // The number of layers in use at each pixel.
    std::vector<std::uint8_t> used(static_cast<std::size_t>(piece.w()) * static_cast<std::size_t>(piece.h()));
    std::vector<int> layers;
    layers.reserve(draws.size());
    std::vector<std::size_t> mine;
    using Wide = long long;
    // In the renderer's fixed point: half pixels.
    const auto cross = [](SDL_Point a, SDL_Point b, Wide cx, Wide cy) {
        return Wide{b.x - a.x} * (cy - a.y) - Wide{b.y - a.y} * (cx - a.x);
    };
    const auto top_left = [](SDL_Point a, SDL_Point b, bool clockwise) {
        if (clockwise) return (a.y == b.y && a.x < b.x) || b.y < a.y;
        return (a.y == b.y && b.x < a.x) || a.y < b.y;
    };
    for (const Draw* draw : draws) {
        mine.clear();
        SDL_Point d[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const SDL_Point& p = pm.at[static_cast<std::size_t>(draw->corner[k])];
            d[k] = {2 * p.x, 2 * p.y};
        }
        const Wide area = cross(d[0], d[1], d[2].x, d[2].y);
        if (area == 0) {  // draws nothing
            layers.push_back(0);
            continue;
        }
        const bool clockwise = area > 0;
        const Wide sign = clockwise ? 1 : -1;
        const Wide bias[3] = {top_left(d[1], d[2], clockwise) ? 0 : -1, top_left(d[2], d[0], clockwise) ? 0 : -1,
                              top_left(d[0], d[1], clockwise) ? 0 : -1};
        const int x0 = std::max(std::min({d[0].x, d[1].x, d[2].x}) / 2, piece.x0);
        const int x1 = std::min(std::max({d[0].x, d[1].x, d[2].x}) / 2, piece.x1);
        const int y0 = std::max(std::min({d[0].y, d[1].y, d[2].y}) / 2, piece.y0);
        const int y1 = std::min(std::max({d[0].y, d[1].y, d[2].y}) / 2, piece.y1);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const Wide px = 2 * Wide{x} + 1, py = 2 * Wide{y} + 1;
                if (sign * cross(d[1], d[2], px, py) + bias[0] < 0 || sign * cross(d[2], d[0], px, py) + bias[1] < 0 ||
                    sign * cross(d[0], d[1], px, py) + bias[2] < 0) {
                    continue;
                }
                mine.push_back(static_cast<std::size_t>(y - piece.y0) * static_cast<std::size_t>(piece.w()) +
                               static_cast<std::size_t>(x - piece.x0));
            }
        }
        int layer = 0;
        for (const std::size_t i : mine) layer = std::max(layer, int{used[i]});
        if (layer >= kLayers) return {};
        for (const std::size_t i : mine) used[i] = static_cast<std::uint8_t>(layer + 1);
        layers.push_back(layer);
    }
    return layers;
}

// A target texture of w x h ARGB pixels with the renderer pointed at it
// (scale 1, no clip); null when SDL cannot make or target one. `was` gets the
// target to go back to.
SDL_Texture* begin_texture(int w, int h, SDL_Texture*& was) {
    SDL_Texture* t = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return nullptr;
    was = SDL_GetRenderTarget(g_renderer);
    if (!SDL_SetRenderTarget(g_renderer, t)) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    // Scale and clip belong to each target: the window's come back with it.
    SDL_SetRenderScale(g_renderer, 1, 1);
    SDL_SetRenderClipRect(g_renderer, nullptr);
    return t;
}

void end_texture(SDL_Texture* t, SDL_Texture* was) {
    SDL_SetRenderTarget(g_renderer, was);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST);
}

// The triangles drawn unblended over transparent pixels, shifted by whole
// pixels so that the piece's corner is the texture's, each layer in a piece
// of its own below the last (across: beside it). Within a layer no two
// triangles share a pixel, so each pixel holds what its one triangle there
// would have blended.
SDL_Texture* draw_piece(const Mesh& mesh, const PixelMesh& pm, const std::vector<const Draw*>& draws,
                        const std::vector<int>& layers, const Pixels& piece, bool across) {
    const int count = layers.empty() ? 1 : *std::max_element(layers.begin(), layers.end()) + 1;
    SDL_Texture* was = nullptr;
    SDL_Texture* t = begin_texture(across ? piece.w() * count : piece.w(), across ? piece.h() : piece.h() * count, was);
    if (!t) return nullptr;
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetRenderDrawBlendMode(g_renderer, &mode);
    float r = 0, g = 0, b = 0, a = 0;
    SDL_GetRenderDrawColorFloat(g_renderer, &r, &g, &b, &a);
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 0);
    SDL_RenderClear(g_renderer);
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
    std::vector<SDL_Vertex> v;
    std::vector<int> order;
    for (int layer = 0; layer < count; ++layer) {
        const int dx = across ? layer * piece.w() : 0, dy = across ? 0 : layer * piece.h();
        v.clear();
        for (std::size_t i = 0; i < draws.size(); ++i) {
            if (layers[i] != layer) continue;
            for (const int index : draws[i]->corner) {
                SDL_Vertex vertex = mesh.vertices[static_cast<std::size_t>(index)];
                vertex.position = {static_cast<float>(pm.at[static_cast<std::size_t>(index)].x - piece.x0 + dx),
                                   static_cast<float>(pm.at[static_cast<std::size_t>(index)].y - piece.y0 + dy)};
                v.push_back(vertex);
            }
        }
        if (v.empty()) continue;
        order.resize(v.size());
        std::iota(order.begin(), order.end(), 0);
        const SDL_Rect clip{dx, dy, piece.w(), piece.h()};
        SDL_SetRenderClipRect(g_renderer, &clip);
        SDL_RenderGeometry(g_renderer, nullptr, v.data(), static_cast<int>(v.size()), order.data(),
                           static_cast<int>(order.size()));
    }
    SDL_SetRenderClipRect(g_renderer, nullptr);
    SDL_SetRenderDrawBlendMode(g_renderer, mode);
    SDL_SetRenderDrawColorFloat(g_renderer, r, g, b, a);
    end_texture(t, was);
    return t;
}

// The texture of a piece one pixel across, repeated kRun times along its
// run (rows for a top or bottom edge, columns for a side): an edge's
// straight part draws the same line of pixels all along.
SDL_Texture* repeat_piece(SDL_Texture* line, bool along_x) {
    float w = 0, h = 0;
    SDL_GetTextureSize(line, &w, &h);
    SDL_Texture* was = nullptr;
    SDL_Texture* t = begin_texture(along_x ? kRun : static_cast<int>(w), along_x ? static_cast<int>(h) : kRun, was);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(line, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(line, SDL_SCALEMODE_NEAREST);
    SDL_RenderTexture(g_renderer, line, nullptr, nullptr);
    end_texture(t, was);
    return t;
}

// Making textures is left out of the frame that first shows a shape (its
// triangles cost no more than before) and kept within this much time a
// frame after it, so that no frame becomes slower by more than that; what
// is left waits for the next frame.
constexpr Uint64 kMakeBudgetNs = 1'000'000;
Uint64 g_made_ns = 0;  // time spent making textures since the frame began

// Forgets the least recently used entries until `bytes` more fit.
void make_room(KeptShapes& kept, std::size_t bytes) {
    while (!kept.uses.empty() && (kept.bytes + bytes > kKeptBytes || kept.entries.size() + 1 > kKeptCount)) {
        const auto old = kept.entries.find(kept.uses.back());
        kept.bytes -= old->second.bytes;
        if (old->second.texture) SDL_DestroyTexture(old->second.texture);
        kept.entries.erase(old);
        kept.uses.pop_back();
    }
}

// The kept texture of the key; null when the shape is seen for the first
// time, when this frame has no time left to make it, when it is not to be
// kept or SDL could not make it (which is kept too, so that later frames
// go straight to the triangles). `make` makes it.
template <typename Make>
SDL_Texture* kept_texture(std::string& key, Make make) {
    KeptShapes* kept = kept_shapes();
    if (!kept) return nullptr;
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const auto found = kept->entries.find(hash);
    if (found == kept->entries.end()) {
        constexpr std::size_t kEntryBytes = sizeof(KeptShapes::Entry) + 4 * sizeof(void*);
        make_room(*kept, kEntryBytes);
        kept->uses.push_front(hash);
        kept->entries[hash] = {nullptr, kEntryBytes, true, {}, kept->uses.begin()};
        kept->bytes += kEntryBytes;
        return nullptr;
    }
    KeptShapes::Entry& entry = found->second;
    kept->uses.splice(kept->uses.begin(), kept->uses, entry.use);
    if (!entry.seen_once) return entry.key == key ? entry.texture : nullptr;
    if (g_made_ns >= kMakeBudgetNs) return nullptr;
    // Pointing the renderer at a texture first draws what the frame queued
    // so far, which is no part of making it.
    SDL_FlushRenderer(g_renderer);
    const Uint64 start = SDL_GetTicksNS();
    SDL_Texture* t = make();
    g_made_ns += SDL_GetTicksNS() - start;
    entry.seen_once = false;
    entry.key = key;
    kept->bytes += key.size();
    entry.bytes += key.size();
    if (!t) return nullptr;
    float w = 0, h = 0;
    SDL_GetTextureSize(t, &w, &h);
    const auto bytes = static_cast<std::size_t>(4 * w * h);
    make_room(*kept, bytes);
    // Making room lets the entry itself go only when nothing else is left.
    const auto again = kept->entries.find(hash);
    if (again == kept->entries.end()) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    again->second.texture = t;
    again->second.bytes += bytes;
    kept->bytes += bytes;
    return t;
}

// A copy of w x h pixels of a texture from (sx, sy) onto the physical
// pixels from (x, y), unscaled.
struct PieceCopy {
    SDL_Texture* texture = nullptr;
    int sx = 0, sy = 0, w = 0, h = 0, x = 0, y = 0;
};

void copy_pixels(const PieceCopy& c) {
    const SDL_FRect src{static_cast<float>(c.sx), static_cast<float>(c.sy), static_cast<float>(c.w),
                        static_cast<float>(c.h)};
    const SDL_FRect dst = pixels_of(c.x, c.y, c.x + c.w, c.y + c.h);
    SDL_RenderTexture(g_renderer, c.texture, &src, &dst);
}

// Adds the copy that draws what the mesh draws within `piece`, from a kept
// texture; false when there is no texture.
bool kept_piece(const Mesh& mesh, const PixelMesh& pm, const Draws& all, const Pixels& piece, std::string& key,
                std::vector<PieceCopy>& copies) {
    if (piece.w() <= 0 || piece.h() <= 0) return true;
    const std::vector<const Draw*> triangles = piece_draws(mesh, pm, all, piece, 0, key);
    if (triangles.empty()) return true;
    SDL_Texture* t = kept_texture(key, [&]() -> SDL_Texture* {
        const std::vector<int> layers = layers_of(pm, triangles, piece);
        if (layers.empty()) return nullptr;
        return draw_piece(mesh, pm, triangles, layers, piece, false);
    });
    if (!t) return false;
    float tw = 0, th = 0;
    SDL_GetTextureSize(t, &tw, &th);
    for (int layer = 0; layer < static_cast<int>(th) / piece.h(); ++layer) {
        copies.push_back({t, 0, layer * piece.h(), piece.w(), piece.h(), piece.x0, piece.y0});
    }
    return true;
}

// Adds the copies that draw `run`, a straight stretch of an edge whose every
// column (along_x) or row is the one the mesh draws at `line`, from a kept
// texture of that line repeated; false when there is no texture.
bool kept_run(const Mesh& mesh, const PixelMesh& pm, const Draws& all, const Pixels& run, const Pixels& line,
              bool along_x, std::string& key, std::vector<PieceCopy>& copies) {
    if (run.w() <= 0 || run.h() <= 0) return true;
    const std::vector<const Draw*> triangles = piece_draws(mesh, pm, all, line, along_x ? 1 : 2, key);
    if (triangles.empty()) return true;
    SDL_Texture* t = kept_texture(key, [&]() -> SDL_Texture* {
        const std::vector<int> layers = layers_of(pm, triangles, line);
        if (layers.empty()) return nullptr;
        // The layers of a row (a side's line) lie side by side: the row is
        // repeated downwards.
        SDL_Texture* one = draw_piece(mesh, pm, triangles, layers, line, !along_x);
        if (!one) return nullptr;
        SDL_Texture* repeated = repeat_piece(one, along_x);
        SDL_DestroyTexture(one);
        return repeated;
    });
    if (!t) return false;
    float tw = 0, th = 0;
    SDL_GetTextureSize(t, &tw, &th);
    if (along_x) {
        for (int x = run.x0; x < run.x1; x += kRun) {
            for (int layer = 0; layer < static_cast<int>(th) / line.h(); ++layer) {
                copies.push_back({t, 0, layer * line.h(), std::min(kRun, run.x1 - x), run.h(), x, run.y0});
            }
        }
    } else {
        for (int y = run.y0; y < run.y1; y += kRun) {
            for (int layer = 0; layer < static_cast<int>(tw) / line.w(); ++layer) {
                copies.push_back({t, layer * line.w(), 0, run.w(), std::min(kRun, run.y1 - y), run.x0, y});
            }
        }
    }
    return true;
}

bool uniform(const Mesh& mesh) {
    const SDL_FColor& c = mesh.vertices.front().color;
    return std::all_of(mesh.vertices.begin(), mesh.vertices.end(), [&c](const SDL_Vertex& v) {
        return v.color.r == c.r && v.color.g == c.g && v.color.b == c.b && v.color.a == c.a;
    });
}

// A small blended shape, or a gradient, drawn whole from a kept texture;
// false when it is neither, or there is no texture.
bool submit_kept(const Mesh& mesh) {
    if (!g_keep || mesh.vertices.empty() || uniform(mesh)) return false;
    if (std::all_of(mesh.vertices.begin(), mesh.vertices.end(), opaque)) return false;  // no blending to save
    const PixelMesh pm = pixel_mesh(mesh);
    const long area = static_cast<long>(pm.box.w()) * pm.box.h();
    const bool quad = mesh.indices.size() == 6;
    if (area > (quad ? kKeptGradientPixels : kKeptShapePixels)) return false;
    const Draws draws = mesh_triangles(mesh);
    static thread_local std::string key;
    static thread_local std::vector<PieceCopy> copies;
    copies.clear();
    if (!kept_piece(mesh, pm, draws, pm.box, key, copies)) return false;
    for (const PieceCopy& c : copies) copy_pixels(c);
    return true;
}

// The rim and the bands of a large rounded rectangle whose middle, the
// pixels `middle`, is drawn as a rectangle: the four corners from kept
// textures, the straight stretches between them from kept lines. False
// (nothing drawn) when the shape is too small for that, or there is no
// texture.
bool round_rect_kept(const Mesh& mesh, const Pixels& middle) {
    if (!g_renderer || mesh.indices.empty()) return true;
    if (mesh_hidden(mesh)) return true;  // as submit leaves it out
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetRenderDrawBlendMode(g_renderer, &mode);
    if (mode != SDL_BLENDMODE_BLEND || !g_keep) return false;
    const PixelMesh pm = pixel_mesh(mesh);
    const Draws draws = mesh_triangles(mesh);
    const Pixels b = pm.box;
    if (middle.x0 <= b.x0 || middle.x1 >= b.x1 || middle.y0 <= b.y0 || middle.y1 >= b.y1) return false;
    // The corners reach two pixels past the bands' depth, beyond where the
    // arcs and their mitred ends meet the straight edges.
    const int k = std::max(middle.y0 - b.y0, b.y1 - middle.y1) + 2;
    if (b.w() < 2 * k + 2 || middle.x0 - b.x0 > k || b.x1 - middle.x1 > k) return false;
    static thread_local std::string key;
    static thread_local std::vector<PieceCopy> copies;
    copies.clear();
    const int mid_x = (b.x0 + b.x1) / 2, mid_y = (middle.y0 + middle.y1) / 2;
    const Pixels corners[4] = {{b.x0, b.y0, b.x0 + k, middle.y0},
                               {b.x1 - k, b.y0, b.x1, middle.y0},
                               {b.x0, middle.y1, b.x0 + k, b.y1},
                               {b.x1 - k, middle.y1, b.x1, b.y1}};
    // Every piece is looked up, so that a shape seen anew has all its
    // pieces made in the same later frame.
    bool made = true;
    for (const Pixels& corner : corners) made = kept_piece(mesh, pm, draws, corner, key, copies) && made;
    made = kept_run(mesh, pm, draws, {b.x0 + k, b.y0, b.x1 - k, middle.y0}, {mid_x, b.y0, mid_x + 1, middle.y0}, true,
                    key, copies) &&
           made;
    made = kept_run(mesh, pm, draws, {b.x0 + k, middle.y1, b.x1 - k, b.y1}, {mid_x, middle.y1, mid_x + 1, b.y1}, true,
                    key, copies) &&
           made;
    made = kept_run(mesh, pm, draws, {b.x0, middle.y0, middle.x0, middle.y1}, {b.x0, mid_y, middle.x0, mid_y + 1},
                    false, key, copies) &&
           made;
    made = kept_run(mesh, pm, draws, {middle.x1, middle.y0, b.x1, middle.y1}, {middle.x1, mid_y, b.x1, mid_y + 1},
                    false, key, copies) &&
           made;
    if (!made) return false;
    // Every texture is there before anything is drawn: a failure leaves the
    // shape to the triangles whole.
    for (const PieceCopy& c : copies) copy_pixels(c);
    return true;
}

}  // namespace

SDL_FColor mix(SDL_FColor a, SDL_FColor b, float t) {
    return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a)};
}

SDL_FColor alpha(SDL_FColor c, float f) {
    c.a *= f;
    return c;
}

SDL_FColor over(SDL_FColor under, SDL_FColor c) {
    if (c.a >= 1) return c;
    SDL_FColor out = mix(under, c, std::clamp(c.a, 0.0f, 1.0f));
    out.a = 1;
    return out;
}

void set_renderer(SDL_Renderer* renderer, float pixel) {
    g_made_ns = 0;  // a new frame
    g_renderer = renderer;
    g_pixel = pixel;
}

void set_round(float factor) { g_round = factor; }

void set_keep_shapes(bool on) { g_keep = on; }

std::size_t kept_shape_bytes(SDL_Renderer* renderer) {
    const SDL_PropertiesID props = renderer ? SDL_GetRendererProperties(renderer) : 0;
    const auto* kept = props ? static_cast<const KeptShapes*>(SDL_GetPointerProperty(props, kKeptProperty, nullptr))
                             : nullptr;
    return kept ? kept->bytes : 0;
}

void set_hidden(const SDL_FRect* r) {
    g_hiding = r != nullptr;
    if (r) g_hidden = *r;
}

bool hidden(const SDL_FRect& box) {
    return g_hiding && box.x >= g_hidden.x && box.y >= g_hidden.y && box.x + box.w <= g_hidden.x + g_hidden.w &&
           box.y + box.h <= g_hidden.y + g_hidden.h;
}

float round_factor() { return g_round; }

// [SECTION] geometry

std::vector<P> miter_offsets(const std::vector<P>& outline, bool closed) {
    const std::size_t n = outline.size();
    std::vector<P> offsets(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool has_in = i > 0 || closed;
        const bool has_out = i + 1 < n || closed;
        P n_in{0, 0};
        P n_out{0, 0};
        if (has_in) n_in = edge_normal(outline[i == 0 ? n - 1 : i - 1], outline[i]);
        if (has_out) n_out = edge_normal(outline[i], outline[(i + 1) % n]);
        if (!has_in) n_in = n_out;  // the ends of an open line are square to it
        if (!has_out) n_out = n_in;
        const P s{n_in.x + n_out.x, n_in.y + n_out.y};
        const float len = std::sqrt(s.x * s.x + s.y * s.y);
        if (len < 1e-6f) {  // the outline turns back on itself
            offsets[i] = n_in;
            continue;
        }
        const P u{s.x / len, s.y / len};
        const float k = std::max(n_in.x * u.x + n_in.y * u.y, 0.5f);
        offsets[i] = {u.x / k, u.y / k};
    }
    return offsets;
}

std::vector<P> round_rect_path(const SDL_FRect& r, float radius) {
    float rad = radius * g_round;
    rad = std::min(rad, std::min(r.w, r.h) / 2);
    rad = std::max(rad, 0.0f);
    if (rad <= 0.01f) return {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
    const int k = clamp_count(rad / g_pixel / 1.5f, 3, 16);
    struct Arc {
        float cx, cy, start;
    };
    const Arc arcs[4] = {{r.x + r.w - rad, r.y + rad, -90},
                         {r.x + r.w - rad, r.y + r.h - rad, 0},
                         {r.x + rad, r.y + r.h - rad, 90},
                         {r.x + rad, r.y + rad, 180}};
    std::vector<P> points;
    points.reserve(4 * static_cast<std::size_t>(k + 1));
    for (const Arc& arc : arcs) {
        for (int j = 0; j <= k; ++j) {
            const float theta = (arc.start + static_cast<float>(j) * 90.0f / static_cast<float>(k)) * kPi / 180.0f;
            points.push_back({arc.cx + rad * std::cos(theta), arc.cy + rad * std::sin(theta)});
        }
    }
    return points;
}

std::vector<P> circle_points(float cx, float cy, float radius) {
    const int n = clamp_count(radius / g_pixel * 1.2f, 12, 96);
    std::vector<P> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(n);
        points[static_cast<std::size_t>(i)] = {cx + radius * std::cos(a), cy + radius * std::sin(a)};
    }
    return points;
}

std::vector<P> chevron_points(float cx, float cy, float size, int direction) {
    const float a = size / 4;
    const float b = size / 2;
    switch (direction) {
        case -2: return {{cx - b, cy + a}, {cx, cy - a}, {cx + b, cy + a}};
        case 1: return {{cx - a, cy - b}, {cx + a, cy}, {cx - a, cy + b}};
        case -1: return {{cx + a, cy - b}, {cx - a, cy}, {cx + a, cy + b}};
        default: return {{cx - b, cy - a}, {cx, cy + a}, {cx + b, cy - a}};
    }
}

Mesh convex_mesh(const std::vector<P>& outline, SDL_FColor c) {
    Mesh mesh;
    if (outline.size() < 3) return mesh;
    std::vector<P> pts = outline;
    const std::size_t n = pts.size();
    float area2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const P& a = pts[i];
        const P& b = pts[(i + 1) % n];
        area2 += a.x * b.y - b.x * a.y;
    }
    if (area2 / 2 < 0) std::reverse(pts.begin(), pts.end());  // make it clockwise on screen
    const std::vector<P> o = miter_offsets(pts, true);
    const float h = g_pixel / 2;
    mesh.vertices.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i)
        mesh.vertices.push_back(vertex({pts[i].x - h * o[i].x, pts[i].y - h * o[i].y}, c));
    for (std::size_t i = 0; i < n; ++i) {
        mesh.vertices.push_back(vertex({pts[i].x + h * o[i].x, pts[i].y + h * o[i].y}, alpha(c, 0)));
    }
    const int ni = static_cast<int>(n);
    mesh.indices.reserve(3 * (n - 2) + 6 * n);
    add_strip(mesh.indices, 0, ni);
    for (int k = 0; k < ni; ++k) {
        const int m = (k + 1) % ni;
        mesh.indices.insert(mesh.indices.end(), {k, m, ni + m, k, ni + m, ni + k});
    }
    return mesh;
}

Mesh stroke_mesh(const std::vector<P>& outline, float width, SDL_FColor c, bool closed) {
    Mesh mesh;
    const std::size_t n = outline.size();
    if (n < 2) return mesh;
    const std::vector<P> o = miter_offsets(outline, closed);
    if (width < g_pixel) {  // too thin to show: one pixel at a fainter alpha
        c.a *= width / g_pixel;
        width = g_pixel;
    }
    const float f = width / 2;
    const float e = g_pixel / 2;
    const float t[4] = {-(f + e), -(f - e), f - e, f + e};
    const SDL_FColor col[4] = {alpha(c, 0), c, c, alpha(c, 0)};
    mesh.vertices.reserve(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (int j = 0; j < 4; ++j) {
            mesh.vertices.push_back(vertex({outline[i].x + t[j] * o[i].x, outline[i].y + t[j] * o[i].y}, col[j]));
        }
    }
    const int ni = static_cast<int>(n);
    const int segments = closed ? ni : ni - 1;
    mesh.indices.reserve(18 * static_cast<std::size_t>(segments));
    for (int s = 0; s < segments; ++s) {
        const int a = 4 * s;
        const int b = 4 * ((s + 1) % ni);
        for (int k = 0; k < 3; ++k) {
            mesh.indices.insert(mesh.indices.end(), {a + k, b + k, b + k + 1, a + k, b + k + 1, a + k + 1});
        }
    }
    return mesh;
}

// [SECTION] shapes

void rect(const SDL_FRect& r, SDL_FColor c) {
    if (!g_renderer || hidden(r)) return;
    if (!(c.a >= 1)) {
        if (c.a > 0 && tiled_fill(r, c)) return;
        SDL_SetRenderDrawColorFloat(g_renderer, c.r, c.g, c.b, c.a);
        SDL_RenderFillRect(g_renderer, &r);
        return;
    }
    SDL_SetRenderDrawColorFloat(g_renderer, c.r, c.g, c.b, c.a);
    // An opaque fill blended gives the same pixels, but the software
    // renderer blends a rectangle pixel by pixel where it copies an unblended
    // one a row at a time: a panel or side bar cost many times as much.
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetRenderDrawBlendMode(g_renderer, &mode);
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
    SDL_RenderFillRect(g_renderer, &r);
    SDL_SetRenderDrawBlendMode(g_renderer, mode);
}

void rect_beside(const SDL_FRect& r, SDL_FColor c, const SDL_FRect& cover, float radius) {
    // In physical pixels: the whole fill as SDL covers it (corner and size
    // cut toward zero), and the cover's middle, two pixels in from its edges
    // (its edge fades over the pixel at the outline) and without the squares
    // of its rounded corners.
    const float s = 1 / g_pixel;
    const int x0 = static_cast<int>(r.x * s), y0 = static_cast<int>(r.y * s);
    const int x1 = x0 + static_cast<int>(r.w * s), y1 = y0 + static_cast<int>(r.h * s);
    constexpr int kIn = 2;
    const int hx0 = std::max(static_cast<int>(std::ceil(cover.x * s)) + kIn, x0);
    const int hy0 = std::max(static_cast<int>(std::ceil(cover.y * s)) + kIn, y0);
    const int hx1 = std::min(static_cast<int>(std::floor((cover.x + cover.w) * s)) - kIn, x1);
    const int hy1 = std::min(static_cast<int>(std::floor((cover.y + cover.h) * s)) - kIn, y1);
    const float rad = std::max(std::min(radius * g_round, std::min(cover.w, cover.h) / 2), 0.0f);
    const int k = static_cast<int>(std::ceil(rad * s)) + 1;
    // The whole fill would blend its pixels from a tile, which rounds a
    // little otherwise than SDL's own blending: so does every piece.
    const bool tiled = static_cast<long>(x1 - x0) * (y1 - y0) >= kTileMinPixels;
    if (!(c.a < 1) || !(c.a > 0) || !tiled || hx1 - hx0 <= 2 * k || hy1 - hy0 <= 2 * k) {
        rect(r, c);
        return;
    }
    const auto fill = [&](int ax, int ay, int bx, int by) {
        if (bx <= ax || by <= ay) return;
        const SDL_FRect piece = pixels_of(ax, ay, bx, by);
        if (!tiled_fill(piece, c, 1)) rect(piece, c);
    };
    fill(x0, y0, x1, hy0);
    fill(x0, hy1, x1, y1);
    fill(x0, hy0, hx0, hy1);
    fill(hx1, hy0, x1, hy1);
    for (const int cx : {hx0, hx1 - k}) {
        for (const int cy : {hy0, hy1 - k}) fill(cx, cy, cx + k, cy + k);
    }
}

void gradient(const SDL_FRect& r, SDL_FColor top_left, SDL_FColor top_right, SDL_FColor bottom_left,
              SDL_FColor bottom_right) {
    Mesh mesh;
    mesh.vertices = {vertex({r.x, r.y}, top_left), vertex({r.x + r.w, r.y}, top_right),
                     vertex({r.x + r.w, r.y + r.h}, bottom_right), vertex({r.x, r.y + r.h}, bottom_left)};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    submit(mesh);
}

void convex(const std::vector<P>& outline, SDL_FColor c) { submit(convex_mesh(outline, c)); }

void stroke(const std::vector<P>& outline, float width, SDL_FColor c, bool closed) {
    submit(stroke_mesh(outline, width, c, closed));
}

void round_rect(const SDL_FRect& r, float radius, SDL_FColor c) {
    const std::vector<P> outline = round_rect_path(r, radius);
    Mesh mesh = convex_mesh(outline, c);
    const float rad = std::max(std::min(radius * g_round, std::min(r.w, r.h) / 2), 0.0f);
    // The middle of a panel is a plain rectangle, which the software renderer
    // fills row by row; as triangles it would walk each one's bounding box,
    // twice the panel. The renderer cuts every vertex to whole pixels, so the
    // rectangle takes whole rows between the corners and the columns between
    // the straight sides as the triangles would, and the triangles above and
    // below it end on its whole-pixel edge: the same pixels either way.
    // Small or nearly round shapes stay triangles.
    // The cuts lie a quarter pixel below whole rows (pixel_edge) and within
    // the straight sides, which the corners' inset points end up to half a
    // pixel short of.
    const float h = g_pixel / 2;
    const int top = static_cast<int>(std::ceil((r.y + rad + h) / g_pixel - 0.25f));
    const int bottom = static_cast<int>(std::floor((r.y + r.h - rad - h) / g_pixel - 0.25f));
    if (!g_renderer || mesh.indices.empty() || rad < 2 * g_pixel || bottom - top < 8) {
        submit(mesh);
        return;
    }
    const int n = static_cast<int>(outline.size());
    std::vector<P> inner(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const SDL_FPoint p = mesh.vertices[static_cast<std::size_t>(i)].position;
        inner[static_cast<std::size_t>(i)] = {p.x, p.y};
    }
    const float cut_top = pixel_edge(top), cut_bottom = pixel_edge(bottom);
    // The straight sides between the cuts, as the renderer will place them:
    // each must land on one column, else the shape stays triangles.
    const std::vector<P> middle = clip_half(clip_half(inner, 1, cut_top, false), 1, cut_bottom, true);
    const float mid_x = r.x + r.w / 2;
    int left = 0, right = 0, left_seen = 0, right_seen = 0;
    bool straight = true;
    for (const P& p : middle) {
        const int column = pixel_of(p.x);
        int& side = p.x < mid_x ? left : right;
        int& seen = p.x < mid_x ? left_seen : right_seen;
        if (seen++ > 0 && column != side) straight = false;
        side = column;
    }
    if (!straight || left_seen != 2 || right_seen != 2 || right - left < 8) {
        submit(mesh);
        return;
    }
    // The rim as before; the interior above and below the rectangle as strips.
    mesh.indices.erase(mesh.indices.begin(), mesh.indices.end() - 6 * n);
    for (const std::vector<P>& piece : {clip_half(inner, 1, cut_top, true), clip_half(inner, 1, cut_bottom, false)}) {
        if (piece.size() < 3) continue;
        const int base = static_cast<int>(mesh.vertices.size());
        for (const P& p : piece) mesh.vertices.push_back(vertex(p, c));
        add_strip(mesh.indices, base, static_cast<int>(piece.size()));
    }
    // Not kept whole either: its pieces are, from a later frame on.
    if (!round_rect_kept(mesh, {left, top, right, bottom})) submit(mesh, false);
    // A pixel is the triangles' when its centre is inside: the columns from
    // the left side's to the one before the right side's.
    pixel_rect(left, top, right, bottom, c);
}

void round_rect_outline(const SDL_FRect& r, float radius, float width, SDL_FColor c) {
    const SDL_FRect inner{r.x + width / 2, r.y + width / 2, r.w - width, r.h - width};
    stroke(round_rect_path(inner, std::max(radius - width / 2, 0.0f)), width, c, true);
}

void disc(float cx, float cy, float radius, SDL_FColor c) { convex(circle_points(cx, cy, radius), c); }

void ring(float cx, float cy, float radius, float width, SDL_FColor c) {
    stroke(circle_points(cx, cy, radius - width / 2), width, c, true);
}

void line(float x0, float y0, float x1, float y1, float width, SDL_FColor c) {
    stroke({{x0, y0}, {x1, y1}}, width, c, false);
}

void check(float cx, float cy, float size, float width, SDL_FColor c) {
    stroke({{cx - 0.42f * size, cy + 0.02f * size},
            {cx - 0.12f * size, cy + 0.32f * size},
            {cx + 0.44f * size, cy - 0.30f * size}},
           width, c, false);
}

void cross(float cx, float cy, float size, float width, SDL_FColor c) {
    const float d = 0.34f * size;
    stroke({{cx - d, cy - d}, {cx + d, cy + d}}, width, c, false);
    stroke({{cx - d, cy + d}, {cx + d, cy - d}}, width, c, false);
}

void chevron(float cx, float cy, float size, int direction, float width, SDL_FColor c) {
    stroke(chevron_points(cx, cy, size, direction), width, c, false);
}

void triangle(float cx, float cy, float size, SDL_FColor c) {
    const float g = 0.42f * size;
    stroke({{cx, cy - g}, {cx + 1.05f * g, cy + 0.75f * g}, {cx - 1.05f * g, cy + 0.75f * g}}, 0.11f * size, c, true);
}

void square(float cx, float cy, float size, SDL_FColor c) {
    const float g = 0.32f * size;
    stroke({{cx - g, cy - g}, {cx + g, cy - g}, {cx + g, cy + g}, {cx - g, cy + g}}, 0.11f * size, c, true);
}

}  // namespace draw

}  // namespace q9launcher
