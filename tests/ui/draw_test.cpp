#include "ui/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace q9launcher::draw {
namespace {

// Geometry depends on the module's pixel size and round factor; every test
// sets both and puts them back.
class DrawGeometry : public ::testing::Test {
protected:
    void TearDown() override {
        set_renderer(nullptr, 1.0f);
        set_round(1.0f);
    }
};

float length(P p) { return std::sqrt(p.x * p.x + p.y * p.y); }

TEST_F(DrawGeometry, RoundRectOutlines) {
    struct Case {
        SDL_FRect r;
        float radius, pixel, round;
        std::size_t points;
        float first_x;  // the first point starts the top-right arc, on the top edge
    } cases[] = {
        {{0, 0, 100, 40}, 8, 1, 1, 24, 92},        // 5 segments a corner
        {{0, 0, 100, 40}, 8, 0.25f, 1, 68, 92},    // 21 segments cut to 16
        {{10, 0, 100, 20}, 50, 1, 1, 28, 100},     // a pill: radius 10, 6 segments
        {{0, 0, 100, 40}, 8, 1, 0.3f, 16, 97.6f},  // radius 2.4, raised to 3 segments
        {{0, 0, 100, 40}, 0.01f, 1, 1, 4, 0},      // plain corners
        {{0, 0, 100, 40}, -5, 1, 1, 4, 0},
    };
    for (const Case& c : cases) {
        set_renderer(nullptr, c.pixel);
        set_round(c.round);
        const std::vector<P> path = round_rect_path(c.r, c.radius);
        ASSERT_EQ(path.size(), c.points) << c.radius << " at pixel " << c.pixel;
        EXPECT_NEAR(path[0].x, c.first_x, 1e-3f) << c.radius;
        EXPECT_NEAR(path[0].y, c.r.y, 1e-3f) << c.radius;
        for (const P& p : path) {
            EXPECT_GE(p.x, c.r.x - 1e-3f);
            EXPECT_LE(p.x, c.r.x + c.r.w + 1e-3f);
            EXPECT_GE(p.y, c.r.y - 1e-3f);
            EXPECT_LE(p.y, c.r.y + c.r.h + 1e-3f);
        }
    }
}

TEST_F(DrawGeometry, CirclePointCountFollowsPhysicalSize) {
    struct Case {
        float radius, pixel;
        std::size_t points;
    } cases[] = {{4, 1, 12}, {100, 1, 96}, {20, 1, 24}, {20, 0.5f, 48}, {0, 1, 12}};
    for (const Case& c : cases) {
        set_renderer(nullptr, c.pixel);
        const std::vector<P> pts = circle_points(50, 60, c.radius);
        ASSERT_EQ(pts.size(), c.points) << c.radius;
        // From the +x axis towards +y: clockwise on the screen.
        EXPECT_NEAR(pts[0].x, 50 + c.radius, 1e-4f);
        EXPECT_NEAR(pts[0].y, 60, 1e-4f);
        if (c.radius > 0) {
            EXPECT_GT(pts[1].y, 60);
        }
    }
}

TEST_F(DrawGeometry, ChevronDirections) {
    struct Case {
        int direction;
        std::vector<P> want;  // size 8 at (0, 0): a = 2, b = 4
    } cases[] = {
        {-2, {{-4, 2}, {0, -2}, {4, 2}}},  // up
        {1, {{-2, -4}, {2, 0}, {-2, 4}}},  // right
        {-1, {{2, -4}, {-2, 0}, {2, 4}}},  // left
        {2, {{-4, -2}, {0, 2}, {4, -2}}},  // down
        {7, {{-4, -2}, {0, 2}, {4, -2}}},  // any other: down
    };
    for (const Case& c : cases) {
        const std::vector<P> got = chevron_points(0, 0, 8, c.direction);
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.want[i].x) << c.direction << " point " << i;
            EXPECT_FLOAT_EQ(got[i].y, c.want[i].y) << c.direction << " point " << i;
        }
    }
}

TEST_F(DrawGeometry, MiterOffsets) {
    // A clockwise square: offsets point out along the diagonals, sqrt(2) long.
    const std::vector<P> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<P> o = miter_offsets(square, true);
    EXPECT_NEAR(o[0].x, -1, 1e-5f);
    EXPECT_NEAR(o[0].y, -1, 1e-5f);
    EXPECT_NEAR(o[2].x, 1, 1e-5f);
    EXPECT_NEAR(o[2].y, 1, 1e-5f);
    // Open ends are square to their one segment.
    const std::vector<P> open = miter_offsets({{0, 0}, {10, 0}}, false);
    EXPECT_NEAR(open[0].x, 0, 1e-6f);
    EXPECT_NEAR(std::fabs(open[0].y), 1, 1e-6f);
    // A very sharp turn is cut at twice the half-width, not a long spike.
    const std::vector<P> sharp = miter_offsets({{0, 0}, {100, 1}, {0, 2}}, false);
    EXPECT_LE(length(sharp[1]), 2.0f + 1e-4f);
    EXPECT_GT(length(sharp[1]), 1.9f);
    // Turning straight back and a zero-length edge give no NaN.
    for (const P& p : miter_offsets({{0, 0}, {10, 0}, {0, 0}, {0, 0}}, true)) {
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
    }
}

TEST_F(DrawGeometry, FillIsTheSameForEitherWinding) {
    const SDL_FColor c = rgba(0x4CC38A, 1);
    const std::vector<P> cw = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    const std::vector<P> ccw(cw.rbegin(), cw.rend());
    const Mesh a = convex_mesh(cw, c);
    const Mesh b = convex_mesh(ccw, c);
    ASSERT_EQ(a.vertices.size(), 8u);
    ASSERT_EQ(a.indices, b.indices);
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_FLOAT_EQ(a.vertices[i].position.x, b.vertices[i].position.x);
        EXPECT_FLOAT_EQ(a.vertices[i].position.y, b.vertices[i].position.y);
    }
    // The fringe fades outwards: inner vertices opaque and inside, outer ones
    // transparent and outside, half a pixel each way.
    EXPECT_FLOAT_EQ(a.vertices[0].position.x, 0.5f);
    EXPECT_FLOAT_EQ(a.vertices[0].color.a, 1);
    EXPECT_FLOAT_EQ(a.vertices[4].position.x, -0.5f);
    EXPECT_FLOAT_EQ(a.vertices[4].color.a, 0);
    EXPECT_EQ(a.indices.size(), 3u * 2 + 6u * 4);
    EXPECT_TRUE(convex_mesh({{0, 0}, {1, 1}}, c).indices.empty());
}

// Two XRGB8888 pictures of one size, each with a software renderer, to be
// drawn two ways and compared.
struct Canvases {
    Canvases(int width, int height) : w(width), h(height) {
        for (int k = 0; k < 2; ++k) {
            pixels[k] = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_XRGB8888);
            if (pixels[k]) renderer[k] = SDL_CreateSoftwareRenderer(pixels[k]);
        }
    }
    ~Canvases() {
        for (int k = 0; k < 2; ++k) {
            if (renderer[k]) SDL_DestroyRenderer(renderer[k]);
            if (pixels[k]) SDL_DestroySurface(pixels[k]);
        }
    }
    bool ok() const { return renderer[0] && renderer[1]; }
    // How many pixels' colours differ, and where the first does; empty when
    // none does. XRGB's unused byte is not compared.
    std::string differences() const {
        int count = 0, first = -1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t a = static_cast<const uint32_t*>(pixels[0]->pixels)[y * pixels[0]->pitch / 4 + x];
                const uint32_t b = static_cast<const uint32_t*>(pixels[1]->pixels)[y * pixels[1]->pitch / 4 + x];
                if ((a & 0xFFFFFF) == (b & 0xFFFFFF)) continue;
                if (first < 0) first = y * w + x;
                ++count;
            }
        }
        if (count == 0) return {};
        const auto at = [&](int k) {
            return static_cast<const uint32_t*>(pixels[k]->pixels)[(first / w) * pixels[k]->pitch / 4 + first % w] &
                   0xFFFFFF;
        };
        char hex[64];
        std::snprintf(hex, sizeof hex, ": %06x against %06x", at(0), at(1));
        return std::to_string(count) + " pixels, the first at " + std::to_string(first % w) + ", " +
               std::to_string(first / w) + hex;
    }
    // The largest difference of one channel between the pictures.
    int largest_difference() const {
        int most = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t a = static_cast<const uint32_t*>(pixels[0]->pixels)[y * pixels[0]->pitch / 4 + x];
                const uint32_t b = static_cast<const uint32_t*>(pixels[1]->pixels)[y * pixels[1]->pitch / 4 + x];
                for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
            }
        }
        return most;
    }
    int w, h;
    SDL_Surface* pixels[2]{};
    SDL_Renderer* renderer[2]{};
};

// The interior is strips across the shape, not a fan of slivers: a software
// rasteriser walks each triangle's whole bounding box. The triangles must
// still tile the outline exactly, and draw the very pixels a fan draws.
TEST_F(DrawGeometry, InteriorTrianglesAreStripsThatTileTheShape) {
    auto tri_area = [](P a, P b, P c) { return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2; };
    auto interior = [](const Mesh& m, std::size_t n) {
        return std::vector<int>(m.indices.begin(), m.indices.begin() + int64_t(3 * (n - 2)));
    };
    struct Case {
        std::vector<P> outline;
        float pixel;
    };
    std::vector<Case> cases;
    for (float pixel : {1.0f, 0.5f}) {
        set_renderer(nullptr, pixel);
        cases.push_back({round_rect_path({10.3f, 20.6f, 600, 60}, 12), pixel});
        cases.push_back({round_rect_path({5, 5, 40, 300}, 20), pixel});
        cases.push_back({round_rect_path({0, 0, 80, 80}, 0), pixel});
        cases.push_back({circle_points(50.5f, 40.25f, 30), pixel});
        cases.push_back({chevron_points(20, 20, 16, 1), pixel});
    }
    Canvases canvases(700, 400);
    ASSERT_TRUE(canvases.ok()) << SDL_GetError();
    SDL_Renderer* fan_r = canvases.renderer[0];
    SDL_Renderer* strip_r = canvases.renderer[1];
    for (const Case& c : cases) {
        set_renderer(nullptr, c.pixel);
        const std::size_t n = c.outline.size();
        const Mesh m = convex_mesh(c.outline, rgba(0x3366CC, 0.6f));
        ASSERT_EQ(m.indices.size(), 3 * (n - 2) + 6 * n);
        const std::vector<int> tris = interior(m, n);
        // n - 2 triangles that share their inner edges: each outline edge is
        // in one triangle, every other edge in two.
        std::map<std::pair<int, int>, int> edges;
        float shape = 0, boxes = 0;
        for (std::size_t t = 0; t < tris.size(); t += 3) {
            P p[3];
            for (int k = 0; k < 3; ++k) {
                const int a = tris[t + size_t(k)], b = tris[t + size_t(k + 1) % 3];
                ASSERT_LT(a, int(n));  // inner vertices only
                ++edges[{std::min(a, b), std::max(a, b)}];
                p[k] = {m.vertices[size_t(a)].position.x, m.vertices[size_t(a)].position.y};
            }
            shape += tri_area(p[0], p[1], p[2]);
            const float w = std::max({p[0].x, p[1].x, p[2].x}) - std::min({p[0].x, p[1].x, p[2].x});
            const float h = std::max({p[0].y, p[1].y, p[2].y}) - std::min({p[0].y, p[1].y, p[2].y});
            boxes += w * h;
        }
        for (const auto& [edge, count] : edges) {
            const bool outline = edge.second == edge.first + 1 || (edge.first == 0 && edge.second == int(n) - 1);
            EXPECT_EQ(count, outline ? 1 : 2) << n << " points, edge " << edge.first << "-" << edge.second;
        }
        EXPECT_LE(boxes, 2.5f * shape) << n << " points";

        // The same pixels as a fan, blended over a background.
        Mesh fan = m;
        for (std::size_t i = 2; i < n; ++i) {
            fan.indices[3 * (i - 2)] = 0;
            fan.indices[3 * (i - 2) + 1] = int(i - 1);
            fan.indices[3 * (i - 2) + 2] = int(i);
        }
        for (auto [r, mesh] : {std::pair<SDL_Renderer*, const Mesh*>{fan_r, &fan}, {strip_r, &m}}) {
            SDL_SetRenderDrawColor(r, 200, 120, 40, 255);
            SDL_RenderClear(r);
            ASSERT_TRUE(SDL_RenderGeometry(r, nullptr, mesh->vertices.data(), int(mesh->vertices.size()),
                                           mesh->indices.data(), int(mesh->indices.size())));
            SDL_FlushRenderer(r);
        }
        EXPECT_EQ(canvases.differences(), "")
            << n << " points";
    }
}

// Opaque triangles go without blending (the software renderer blends each
// blended triangle through a scratch surface of its own): the pixels must be
// the very ones of one blended call, over a background that is not uniform,
// and the renderer's blend mode must come back as it was.
TEST_F(DrawGeometry, OpaqueTrianglesSkipBlendingWithTheSamePixels) {
    Canvases canvases(320, 200);
    ASSERT_TRUE(canvases.ok()) << SDL_GetError();
    SDL_Renderer* whole_r = canvases.renderer[0];
    SDL_Renderer* split_r = canvases.renderer[1];
    // Each shape as one mesh drawn in one blended call, and as draw:: draws it.
    struct Case {
        const char* what;
        Mesh mesh;
        std::function<void()> draw;
    };
    set_renderer(nullptr, 1.0f);
    const SDL_FRect panel{10.5f, 12.25f, 280, 150};
    const std::vector<P> zigzag = {{20, 20}, {300, 170}, {40, 180}};
    const std::vector<P> diagonal = {{10, 190}, {310, 10}};
    const std::vector<Case> cases = {
        {"opaque rounded panel", convex_mesh(round_rect_path(panel, 14), rgba(0x3366CC, 1)),
         [&] { round_rect(panel, 14, rgba(0x3366CC, 1)); }},
        {"translucent disc", convex_mesh(circle_points(160, 100, 60), rgba(0xFF7A1A, 0.5f)),
         [&] { disc(160, 100, 60, rgba(0xFF7A1A, 0.5f)); }},
        {"opaque closed stroke", stroke_mesh(zigzag, 6, rgba(0x4CC38A, 1), true),
         [&] { stroke(zigzag, 6, rgba(0x4CC38A, 1), true); }},
        {"stroke thinner than a pixel", stroke_mesh(diagonal, 0.5f, rgba(0xEDEFF3, 1), false),
         [&] { stroke(diagonal, 0.5f, rgba(0xEDEFF3, 1), false); }},
    };
    for (const Case& c : cases) {
        for (SDL_Renderer* r : {whole_r, split_r}) {
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
            for (int y = 0; y < 200; y += 8) {  // stripes under the shape
                SDL_SetRenderDrawColor(r, Uint8(y), Uint8(255 - y), 90, 255);
                const SDL_FRect band{0, float(y), 320, 8};
                SDL_RenderFillRect(r, &band);
            }
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        }
        ASSERT_TRUE(SDL_RenderGeometry(whole_r, nullptr, c.mesh.vertices.data(), int(c.mesh.vertices.size()),
                                       c.mesh.indices.data(), int(c.mesh.indices.size())));
        set_renderer(split_r, 1.0f);
        c.draw();
        SDL_BlendMode mode = SDL_BLENDMODE_NONE;
        SDL_GetRenderDrawBlendMode(split_r, &mode);
        EXPECT_EQ(mode, SDL_BLENDMODE_BLEND) << c.what;
        SDL_FlushRenderer(whole_r);
        SDL_FlushRenderer(split_r);
        EXPECT_EQ(canvases.differences(), "") << c.what;
    }
}

// A rounded rectangle large enough fills its middle as one rectangle of
// whole pixels and only the rest as triangles. It must draw the very pixels
// the whole shape as triangles draws, blended over a background, at whole and
// fractional positions, at the UI scales 1, 1.5 and 2 and at the game look's
// tighter corners: the parts meet on pixel edges without a seam or overlap.
TEST_F(DrawGeometry, RoundRectMiddleDrawsThePixelsOfTheTriangles) {
    Canvases canvases(700, 400);
    ASSERT_TRUE(canvases.ok()) << SDL_GetError();
    SDL_Renderer* mesh_r = canvases.renderer[0];
    SDL_Renderer* rect_r = canvases.renderer[1];
    const SDL_FRect rects[] = {{10, 20, 600, 240}, {10.3f, 20.6f, 333.7f, 61.2f}, {5.5f, 5.25f, 40, 300},
                               {100.75f, 40.4f, 120, 90}};
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        for (const float round : {1.0f, 0.3f}) {
            for (const SDL_FColor c : {rgba(0x3366CC, 0.6f), rgba(0x191D25, 1)}) {
                for (const SDL_FRect& r : rects) {
                    const SDL_FRect small{r.x / scale, r.y / scale, r.w / scale, r.h / scale};
                    set_round(round);
                    for (SDL_Renderer* target : {mesh_r, rect_r}) {
                        SDL_SetRenderScale(target, scale, scale);
                        SDL_SetRenderDrawBlendMode(target, SDL_BLENDMODE_BLEND);
                        SDL_SetRenderDrawColor(target, 200, 120, 40, 255);
                        SDL_RenderClear(target);
                        set_renderer(target, 1 / scale);
                        if (target == mesh_r) {
                            convex(round_rect_path(small, 16 / scale), c);
                        } else {
                            round_rect(small, 16 / scale, c);
                        }
                        SDL_FlushRenderer(target);
                    }
                    EXPECT_EQ(canvases.differences(), "")
                        << "scale " << scale << ", round " << round << ", alpha " << c.a << ", at " << r.x << ", "
                        << r.y << " size " << r.w << " x " << r.h;
                }
            }
        }
    }
    set_renderer(nullptr, 1);
}

// Shapes drawn from kept textures (small shapes and gradients whole, large
// rounded rectangles as corners, edges and a middle) must draw the very
// pixels they draw as triangles: over a background that
// differs from pixel to pixel, in opaque and translucent colours, at whole
// and fractional positions and UI scales 1, 1.5 and 2, each shape drawn
// at three places: its first sighting draws triangles, the second makes
// its textures, the third copies them elsewhere.
TEST_F(DrawGeometry, KeptShapesDrawThePixelsOfTheirTriangles) {
    Canvases canvases(640, 420);
    ASSERT_TRUE(canvases.ok()) << SDL_GetError();
    SDL_Renderer* drawn_r = canvases.renderer[0];
    SDL_Renderer* kept_r = canvases.renderer[1];
    const auto background = [](SDL_Renderer* r) {
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        for (int y = 0; y < 420; y += 6) {
            for (int x = 0; x < 640; x += 10) {
                SDL_SetRenderDrawColor(r, Uint8(x * 7 + y), Uint8(255 - y / 2), Uint8((x + 3 * y) % 256), 255);
                const SDL_FRect cell{float(x), float(y), 10, 6};
                SDL_RenderFillRect(r, &cell);
            }
        }
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    };
    struct Shape {
        const char* what;
        std::function<void(float dx, float dy, SDL_FColor c)> draw;
    };
    const auto panel = [](float dx, float dy, float w, float h, float radius) {
        return Shape{"rounded rectangle",
                     [=](float x, float y, SDL_FColor c) { round_rect({dx + x, dy + y, w, h}, radius, c); }};
    };
    const std::vector<P> zigzag = {{10, 10}, {60, 40}, {20, 70}};
    const std::vector<Shape> shapes = {
        panel(0, 0, 260, 120, 16),         // a dialog's panel: corners, edges and a middle
        panel(0.3f, 0.6f, 171.7f, 46, 8),  // a button at a fractional place
        panel(0.5f, 0.25f, 60, 44, 7),     // a key
        panel(0.75f, 0.4f, 52, 26, 13),    // a pill, whole
        panel(0, 0, 240, 200, 30),         // deep corners
        panel(0, 0, 90, 300, 45),          // nearly round ends
        {"disc", [](float x, float y, SDL_FColor c) { disc(x + 30, y + 30, 24.3f, c); }},
        {"ring", [](float x, float y, SDL_FColor c) { ring(x + 20, y + 20, 18, 2, c); }},
        {"outline", [](float x, float y, SDL_FColor c) { round_rect_outline({x, y, 100, 42}, 11, 2, c); }},
        {"open stroke",
         [&](float x, float y, SDL_FColor c) {
             std::vector<P> z = zigzag;
             for (P& p : z) p = {p.x + x, p.y + y};
             stroke(z, 3, c, false);
         }},
        {"chevron", [](float x, float y, SDL_FColor c) { chevron(x + 10, y + 10, 14, 1, 2, c); }},
        {"gradient", [](float x, float y, SDL_FColor c) { gradient({x, y, 230, 90}, c, alpha(c, 0), c, alpha(c, 0)); }},
        {"fade", [](float x, float y, SDL_FColor c) { gradient({x, y, 290, 18}, c, c, alpha(c, 0), alpha(c, 0)); }},
    };
    const SDL_FColor colours[] = {rgba(0x191D25, 1), rgba(0xFF7A1A, 0.6f), rgba(0xEDEFF3, 0.35f),
                                  rgba(0x2C6CC8, 0.18f)};
    // Three places in logical units at scale 1: the first draws triangles
    // (a shape's first sighting), the second makes the textures, the third
    // copies them again elsewhere.
    const P places[][3] = {{{12, 9}, {330, 200}, {170, 310}},
                           {{20.4f, 14.7f}, {341.4f, 207.7f}, {150.4f, 300.7f}},
                           {{8.5f, 30.25f}, {300.75f, 190.5f}, {190.25f, 290.25f}}};
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        for (const Shape& shape : shapes) {
            for (const SDL_FColor& c : colours) {
                for (const auto& place : places) {
                    for (SDL_Renderer* r : {drawn_r, kept_r}) {
                        SDL_SetRenderScale(r, 1, 1);
                        background(r);
                        SDL_SetRenderScale(r, scale, scale);
                        set_renderer(r, 1 / scale);
                        set_keep_shapes(r == kept_r);
                        for (const P& at : place) shape.draw(at.x / scale, at.y / scale, c);
                        SDL_FlushRenderer(r);
                    }
                    EXPECT_EQ(canvases.differences(), "")
                        << "(a channel off by up to " << canvases.largest_difference() << ") " << shape.what << " at scale " << scale << ", colour "
                                                          << c.r << " " << c.g << " " << c.b << " alpha " << c.a
                                                          << ", at " << place[0].x << ", " << place[0].y;
                }
            }
        }
    }
    set_keep_shapes(true);
    EXPECT_EQ(kept_shape_bytes(drawn_r), 0u);
    EXPECT_GT(kept_shape_bytes(kept_r), 0u);
    set_renderer(nullptr, 1);
}

// The kept textures stay within their bound (16 MiB a renderer): more
// large gradients than fit, each seen often enough to be kept, leave the
// least recently used out, and what is drawn stays what triangles draw.
TEST_F(DrawGeometry, KeptShapesStayWithinTheirBound) {
    Canvases canvases(640, 640);
    ASSERT_TRUE(canvases.ok()) << SDL_GetError();
    constexpr std::size_t kBound = std::size_t{16} << 20;
    std::size_t most = 0;
    for (int i = 0; i < 24; ++i) {
        // 600 x 600 pixels at scale 2: 1.4 MB a texture.
        const SDL_FColor c = rgba(0x102030 + 0x0A0503 * unsigned(i), 0.5f);
        for (int k = 0; k < 2; ++k) {
            for (SDL_Renderer* r : canvases.renderer) {
                SDL_SetRenderScale(r, 1, 1);
                SDL_SetRenderDrawColor(r, 200, 120, 40, 255);
                SDL_RenderClear(r);
                SDL_SetRenderScale(r, 2, 2);
                SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
                set_renderer(r, 0.5f);
                set_keep_shapes(r == canvases.renderer[1]);
                gradient({10, 10, 300, 300}, c, alpha(c, 0), c, alpha(c, 0));
                SDL_FlushRenderer(r);
            }
            EXPECT_EQ(canvases.differences(), "") << "gradient " << i;
            most = std::max(most, kept_shape_bytes(canvases.renderer[1]));
        }
    }
    set_keep_shapes(true);
    EXPECT_LE(most, kBound);
    EXPECT_GT(most, kBound - (std::size_t{2} << 20));  // it did fill up
    set_renderer(nullptr, 1);
}

TEST_F(DrawGeometry, StrokeProfile) {
    const SDL_FColor c = rgba(0xFFFFFF, 1);
    // Exactly one pixel wide: the two inner vertices sit on the centre line.
    Mesh m = stroke_mesh({{0, 5}, {10, 5}}, 1.0f, c, false);
    ASSERT_EQ(m.vertices.size(), 8u);
    EXPECT_EQ(m.indices.size(), 18u);
    EXPECT_FLOAT_EQ(m.vertices[1].position.y, 5);
    EXPECT_FLOAT_EQ(m.vertices[2].position.y, 5);
    EXPECT_FLOAT_EQ(std::fabs(m.vertices[0].position.y - 5), 1);
    EXPECT_FLOAT_EQ(m.vertices[0].color.a, 0);
    // Half a pixel wide: drawn one pixel wide at half the alpha.
    m = stroke_mesh({{0, 5}, {10, 5}}, 0.5f, c, false);
    EXPECT_FLOAT_EQ(m.vertices[1].color.a, 0.5f);
    EXPECT_FLOAT_EQ(std::fabs(m.vertices[3].position.y - 5), 1);
    // Closed: one more segment joins the last point to the first.
    m = stroke_mesh({{0, 0}, {10, 0}, {10, 10}}, 2, c, true);
    EXPECT_EQ(m.indices.size(), 3u * 18);
    EXPECT_TRUE(stroke_mesh({{0, 0}}, 2, c, false).indices.empty());
}

TEST(DrawColour, RgbaMixAlpha) {
    const SDL_FColor a = rgba(0xFF7A1A, 0.5f);
    EXPECT_FLOAT_EQ(a.r, 1);
    EXPECT_FLOAT_EQ(a.g, 122 / 255.0f);
    EXPECT_FLOAT_EQ(a.b, 26 / 255.0f);
    EXPECT_FLOAT_EQ(a.a, 0.5f);
    const SDL_FColor m = mix(rgba(0, 0), rgba(0xFFFFFF, 1), 2);  // t is not clamped
    EXPECT_FLOAT_EQ(m.r, 2);
    EXPECT_FLOAT_EQ(m.a, 2);
    EXPECT_FLOAT_EQ(alpha(a, 0.5f).a, 0.25f);
    EXPECT_FLOAT_EQ(palette::outline.a, 0);
    EXPECT_FLOAT_EQ(palette::accent.g, 122 / 255.0f);
}

}  // namespace
}  // namespace q9launcher::draw
