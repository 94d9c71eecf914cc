// Car paint maps: the rules on synthetic palette decodes, the atlas
// triangles and the whole path from a vehicle file, and the colour text.
#include "asset/car_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "asset/car.h"
#include "asset/gs_memory.h"
#include "asset/raster.h"
#include "tests/common/car_builder.h"
#include "tests/common/raster_builder.h"

namespace {

using q9asset::AtlasTriangle;
using q9asset::CarPaintMap;
using q9asset::Image;

// ---------------------------------------------------------------------------
// Synthetic palette decodes
// ---------------------------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
};

// The paint jobs of the tests: the main paint red, blue and green; a stripe
// that changes another way (yellow, white, cyan).
constexpr Rgb kPaint[3] = {{200, 30, 30}, {30, 30, 200}, {30, 200, 30}};
constexpr Rgb kStripe[3] = {{220, 220, 20}, {240, 240, 240}, {20, 220, 220}};
constexpr Rgb kLivery = {90, 90, 90};  // the same in every palette

// What a texel of a test texture is.
enum Cell { kPaintCell, kStripeCell, kLiveryCell };

// A texture of w x h cells, drawn as `paints` palette decodes. The paint is
// shaded by its column (0.4 at the left edge to 1.0 at the right).
struct Atlas {
    int w = 40, h = 40;
    std::vector<Cell> cells;

    Atlas(int width, int height, Cell fill) : w(width), h(height), cells(size_t(width) * size_t(height), fill) {}
    void rect(int x0, int y0, int x1, int y1, Cell c) {  // [x0, x1) x [y0, y1)
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) cells[size_t(y) * size_t(w) + size_t(x)] = c;
    }
    Cell at(int x, int y) const { return cells[size_t(y) * size_t(w) + size_t(x)]; }
    float shade(int x) const { return 0.4f + 0.6f * float(x) / float(std::max(1, w - 1)); }

    std::vector<Image> decodes(int paints) const {
        std::vector<Image> out;
        for (int k = 0; k < paints; ++k) {
            Image img;
            img.width = w;
            img.height = h;
            img.rgba.resize(cells.size() * 4);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    Rgb c = kLivery;
                    const Cell cell = at(x, y);
                    if (cell == kPaintCell) {
                        const Rgb p = kPaint[k % 3];
                        const float s = shade(x) * (k < 3 ? 1.0f : 0.9f);  // paints 4.. a little darker
                        c = {uint8_t(p.r * s), uint8_t(p.g * s), uint8_t(p.b * s)};
                    } else if (cell == kStripeCell) {
                        c = kStripe[k % 3];
                    }
                    uint8_t* px = &img.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
                    px[0] = c.r;
                    px[1] = c.g;
                    px[2] = c.b;
                    px[3] = 255;
                }
            }
            out.push_back(std::move(img));
        }
        return out;
    }
};

// The body of a car: the top quarter livery (touching three edges, too large
// to be enclosed), the rest main paint.
Atlas body() {
    Atlas a(40, 40, kPaintCell);
    a.rect(0, 0, 40, 10, kLiveryCell);
    return a;
}

// A triangle over the texel rectangle [x0, x1) x [y0, y1) of a w x h texture
// (its lower-left half plus the diagonal: two of them cover it).
std::vector<AtlasTriangle> cover(int w, int h, int x0, int y0, int x1, int y1, uint8_t kind) {
    const float u0 = float(x0) / float(w), u1 = float(x1) / float(w);
    const float v0 = float(y0) / float(h), v1 = float(y1) / float(h);
    return {AtlasTriangle{{{u0, v0}, {u1, v0}, {u0, v1}}, kind}, AtlasTriangle{{{u1, v0}, {u1, v1}, {u0, v1}}, kind}};
}

const uint8_t* texel(const CarPaintMap& m, int x, int y) { return &m.mask.rgba[(size_t(y) * m.width + size_t(x)) * 4]; }

uint32_t count_blue(const CarPaintMap& m) {
    uint32_t n = 0;
    for (size_t i = 0; i < size_t(m.width) * m.height; ++i) n += m.mask.rgba[4 * i + 2] == 255;
    return n;
}

// The cases of the rules in one table: the decodes, the triangles, and
// either the reason of the failure or what the map must show.
struct Case {
    const char* name;
    std::function<std::vector<Image>()> decodes;
    std::vector<AtlasTriangle> triangles;
    std::string reason;  // empty: succeeds
    std::function<void(const CarPaintMap&)> check;
};

TEST(CarPaintMapFrom, Rules) {
    const std::vector<Case> cases = {
        {"one decode", [] { return body().decodes(1); }, {}, "one paint: no paint to tell from the livery", nullptr},
        {"no decodes", [] { return std::vector<Image>{}; }, {}, "one paint: no paint to tell from the livery", nullptr},
        {"an empty atlas", [] { return std::vector<Image>(2); }, {}, "empty atlas", nullptr},
        {"a second decode of another width",
         [] {
             auto d = body().decodes(2);
             d[1].width = 20;
             d[1].height = 80;
             return d;
         },
         {},
         "palette decodes differ in size",
         nullptr},
        {"a second decode whose bytes are short",
         [] {
             auto d = body().decodes(2);
             d[1].rgba.resize(d[1].rgba.size() - 4);
             return d;
         },
         {},
         "palette decodes differ in size",
         nullptr},
        {"a change of 8 in one channel of every texel",
         [] {
             auto d = body().decodes(2);
             d[1] = d[0];
             for (size_t i = 0; i < d[1].rgba.size(); i += 4) d[1].rgba[i + 1] += 8;
             return d;
         },
         {},
         "no texel changes with the paint",
         nullptr},
        {"paint that changes the same way everywhere",
         [] { return body().decodes(3); },
         {},
         "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.paints, 3);
             EXPECT_EQ(m.main_texels, 40u * 30);
             EXPECT_EQ(m.other_texels, 0u);
             EXPECT_EQ(m.marked_texels, 0u);
             EXPECT_EQ(m.holes_kept, 0u);
             // Paint 0 is red; the mean shade of the columns is 0.7.
             EXPECT_NEAR(m.colours[0][0], 200 * 0.7 / 255, 0.01);
             EXPECT_NEAR(m.colours[1][2], 200 * 0.7 / 255, 0.01);
             EXPECT_NEAR(m.colours[2][1], 200 * 0.7 / 255, 0.01);
             EXPECT_EQ(m.colours[3][0], 0.0f);
             EXPECT_NEAR(m.brightness, 200 * 0.7 / 255, 0.01);
             EXPECT_EQ(m.main, 0) << "three paints alike: the first";
             EXPECT_EQ(texel(m, 5, 5)[0], 0) << "the livery";
             EXPECT_EQ(texel(m, 5, 5)[3], 127) << "a shade of 1";
             EXPECT_EQ(texel(m, 5, 20)[0], 255);
         }},
        {"a logo inside the paint",
         [] {
             Atlas a = body();
             a.rect(4, 20, 8, 24, kLiveryCell);
             return a.decodes(3);
         },
         {},
         "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.holes_kept, 1u);
             EXPECT_EQ(m.holes_dropped, 0u);
             EXPECT_EQ(texel(m, 5, 21)[0], 0);
             EXPECT_EQ(texel(m, 5, 21)[2], 255) << "enclosed";
             // The logo and two rings of main paint around it (the mask
             // grows twice).
             EXPECT_EQ(m.marked_texels, 8u * 8);
             EXPECT_EQ(count_blue(m), 8u * 8);
             EXPECT_EQ(texel(m, 2, 18)[2], 255);
             EXPECT_EQ(texel(m, 1, 18)[2], 0);
             EXPECT_EQ(m.main_texels, 40u * 30 - 16);
             // The shade under the logo comes from the dark paint around it,
             // not the 1.0 of unchanged texels.
             uint8_t lo = 255, hi = 0;
             for (int y = 14; y < 30; ++y) {
                 for (int x = 0; x < 14; ++x) {
                     const uint8_t* p = texel(m, x, y);
                     if (p[0] == 255 && p[2] == 0) lo = std::min(lo, p[3]), hi = std::max(hi, p[3]);
                 }
             }
             for (int y = 20; y < 24; ++y) {
                 for (int x = 4; x < 8; ++x) {
                     EXPECT_GE(texel(m, x, y)[3], lo);
                     EXPECT_LE(texel(m, x, y)[3], hi);
                 }
             }
             EXPECT_LT(texel(m, 5, 21)[3], 110);
         }},
        {"the logo drawn by a part with flags of 0xFC",
         [] {
             Atlas a = body();
             a.rect(4, 20, 8, 24, kLiveryCell);
             return a.decodes(3);
         },
         cover(40, 40, 4, 20, 8, 24, 1), "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.holes_kept, 0u);
             EXPECT_EQ(m.holes_dropped, 1u);
             EXPECT_EQ(texel(m, 5, 21)[2], 0) << "stays unchanged";
             EXPECT_EQ(texel(m, 5, 21)[3], 127);
             EXPECT_EQ(m.marked_texels, 0u);
         }},
        {"the logo drawn by a plain part that lies on unchanged texels",
         [] {
             Atlas a = body();
             a.rect(4, 20, 8, 24, kLiveryCell);
             return a.decodes(3);
         },
         cover(40, 40, 4, 20, 8, 24, 0), "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.holes_kept, 0u);
             EXPECT_EQ(m.holes_dropped, 1u);
         }},
        {"the logo inside a plain part that lies on the paint",
         [] {
             Atlas a = body();
             a.rect(4, 20, 8, 24, kLiveryCell);
             return a.decodes(3);
         },
         cover(40, 40, 0, 12, 40, 40, 0), "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.holes_kept, 1u);
             EXPECT_EQ(m.holes_dropped, 0u);
         }},
        {"an area on the edge: the edge counts half",
         [] {
             Atlas a = body();
             a.rect(0, 20, 2, 24, kLiveryCell);  // 4 directions off the edge, 8 on paint
             return a.decodes(2);
         },
         {},
         "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.holes_kept, 1u);
             EXPECT_EQ(texel(m, 0, 20)[2], 255);
         }},
        {"an area in a corner",
         [] {
             Atlas a = body();
             a.rect(36, 36, 40, 40, kLiveryCell);  // 8 directions off the edge, 8 on paint
             return a.decodes(2);
         },
         {},
         "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.holes_kept, 0u);
             EXPECT_EQ(texel(m, 38, 38)[2], 0);
         }},
        {"a dot of paint inside a ring of livery",
         [] {
             Atlas a = body();
             a.rect(20, 20, 26, 26, kLiveryCell);
             a.rect(22, 22, 24, 24, kPaintCell);
             return a.decodes(2);
         },
         {},
         "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.holes_kept, 1u);
             EXPECT_EQ(m.islands, 1u);
             EXPECT_EQ(texel(m, 22, 22)[0], 255) << "still main paint";
             EXPECT_EQ(texel(m, 22, 22)[2], 255) << "masked";
         }},
        {"a stripe that changes another way",
         [] {
             Atlas a = body();
             a.rect(0, 30, 40, 33, kStripeCell);
             return a.decodes(3);
         },
         {},
         "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.other_texels, 40u * 3);
             EXPECT_EQ(m.main_texels, 40u * 27);
             EXPECT_EQ(texel(m, 10, 31)[1], 255);
             EXPECT_EQ(texel(m, 10, 31)[0], 0);
             EXPECT_EQ(texel(m, 10, 31)[2], 0) << "other paint is not marked";
             // Two rows of main paint on each side are masked by growth.
             EXPECT_EQ(m.marked_texels, 40u * 4);
             EXPECT_EQ(texel(m, 10, 28)[2], 255);
             EXPECT_EQ(texel(m, 10, 27)[2], 0);
             EXPECT_NE(texel(m, 1, 31)[3], texel(m, 38, 31)[3]) << "the shade follows the columns";
         }},
        {"nine decodes: the first eight are compared",
         [] {
             auto d = body().decodes(9);
             d[8].width = 1;  // never looked at
             return d;
         },
         {},
         "",
         [](const CarPaintMap& m) {
             EXPECT_EQ(m.paints, 8);
             EXPECT_EQ(m.main_texels, 40u * 30);
             // Paints 3..7 are the darker ones.
             EXPECT_LT(m.colours[3][0], m.colours[0][0]);
             EXPECT_EQ(m.main, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarPaintMap m;
        std::string err;
        const std::vector<Image> decodes = c.decodes();
        const bool ok = q9asset::car_paint_map_from(decodes, m, &err, c.triangles.empty() ? nullptr : &c.triangles);
        if (!c.reason.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, c.reason);
            continue;
        }
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(m.width, 40u);
        EXPECT_EQ(m.height, 40u);
        ASSERT_EQ(m.mask.rgba.size(), 40u * 40 * 4);
        EXPECT_EQ(m.mask.format, q9asset::kImageRgba);
        c.check(m);
    }
}

// The mask's alpha is the shade S as trunc(min(S / 2, 1) x 255), S being the
// brightest channel of the main paint over the mean of it; the texels under
// other paint take the mean of their known neighbours pass by pass. One row:
// main paint of level 100 (4 texels) and 200 (3 texels) on either side of
// three texels of other paint.
TEST(CarPaintMapFrom, ShadeAndFill) {
    const int levels[10] = {100, 100, 100, 100, -1, -1, -1, 200, 200, 200};
    std::vector<Image> d(2);
    for (int k = 0; k < 2; ++k) {
        d[size_t(k)].width = 10;
        d[size_t(k)].height = 1;
        for (int level : levels) {
            const uint8_t v = uint8_t(level / 10);
            std::vector<uint8_t> px;
            if (level < 0)
                px = k == 0 ? std::vector<uint8_t>{10, 100, 10, 255} : std::vector<uint8_t>{100, 100, 10, 255};
            else if (k == 0)
                px = {uint8_t(level), v, v, 255};
            else
                px = {v, v, uint8_t(level), 255};
            d[size_t(k)].rgba.insert(d[size_t(k)].rgba.end(), px.begin(), px.end());
        }
    }
    CarPaintMap m;
    std::string err;
    ASSERT_TRUE(q9asset::car_paint_map_from(d, m, &err)) << err;
    EXPECT_EQ(m.main_texels, 7u);
    EXPECT_EQ(m.other_texels, 3u);
    const float mean = (4 * 100 + 3 * 200) / 7.0f;
    EXPECT_NEAR(m.brightness, mean / 255, 1e-6);
    auto alpha = [](float s) { return uint8_t(std::min(s * 0.5f, 1.0f) * 255.0f); };
    const float s_left = 100 / mean, s_right = 200 / mean;
    // Texels 2, 3 and 7, 8 are masked (next to other paint, twice); 0, 1 and
    // 9 keep their own shade; the fill runs inward from them, and texel 5
    // takes the mean of 4 and 6 after both were filled.
    const float want[10] = {s_left,  s_left,  s_left,  s_left, s_left, (s_left + s_right) / 2,
                            s_right, s_right, s_right, s_right};
    for (int x = 0; x < 10; ++x) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(texel(m, x, 0)[3], alpha(want[x]), 1);
        EXPECT_EQ(texel(m, x, 0)[2], (x >= 2 && x <= 3) || (x >= 7 && x <= 8) ? 255 : 0);
    }
    EXPECT_EQ(texel(m, 5, 0)[3], alpha((s_left + s_right) / 2));
    EXPECT_EQ(texel(m, 0, 0)[3], alpha(s_left));
    EXPECT_EQ(texel(m, 9, 0)[3], alpha(s_right));
}

// Maps made one after another on one thread, into the same record, with
// textures that grow, shrink and grow again (work buffers kept from a
// larger or smaller map before), equal each map made alone on a new thread.
TEST(CarPaintMapFrom, OneAfterAnotherEqualsAlone) {
    struct Input {
        std::vector<Image> decodes;
        std::vector<AtlasTriangle> triangles;
    };
    auto striped = [](int w, int h) {
        Atlas a(w, h, kPaintCell);
        a.rect(0, 0, w, h / 4, kLiveryCell);
        a.rect(0, h / 2, w, h / 2 + 3, kStripeCell);
        a.rect(w / 4, h / 4 + 4, w / 4 + 5, h / 4 + 9, kLiveryCell);  // a hole in the paint
        a.rect(w / 2, h - 8, w / 2 + 4, h - 4, kLiveryCell);          // one a marked part covers
        Input in{a.decodes(3), cover(w, h, w / 2, h - 8, w / 2 + 4, h - 4, 1)};
        return in;
    };
    const std::vector<Input> inputs = {striped(64, 48), striped(24, 20), Input{body().decodes(2), {}}, striped(96, 80),
                                       striped(24, 20)};
    std::vector<CarPaintMap> alone(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::thread([&] {
            std::string err;
            ASSERT_TRUE(q9asset::car_paint_map_from(inputs[i].decodes, alone[i], &err, &inputs[i].triangles)) << err;
        }).join();
    }
    CarPaintMap m;
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        std::string err;
        ASSERT_TRUE(q9asset::car_paint_map_from(inputs[i].decodes, m, &err, &inputs[i].triangles)) << err;
        EXPECT_EQ(m.width, alone[i].width);
        EXPECT_EQ(m.height, alone[i].height);
        EXPECT_TRUE(m.mask.rgba == alone[i].mask.rgba.bytes());
        EXPECT_EQ(m.main_texels, alone[i].main_texels);
        EXPECT_EQ(m.other_texels, alone[i].other_texels);
        EXPECT_EQ(m.marked_texels, alone[i].marked_texels);
        EXPECT_EQ(m.holes_kept, alone[i].holes_kept);
        EXPECT_EQ(m.holes_dropped, alone[i].holes_dropped);
        EXPECT_EQ(m.islands, alone[i].islands);
        EXPECT_EQ(m.brightness, alone[i].brightness);
    }
    EXPECT_GT(alone[0].holes_kept + alone[0].holes_dropped, 0u);  // the holes are in play
    EXPECT_GT(alone[0].other_texels, 0u);
}

// A shade above 2 is stored as 255.
TEST(CarPaintMapFrom, ShadeAboveTwoIsFull) {
    Atlas a(20, 20, kPaintCell);
    std::vector<Image> d = a.decodes(2);
    // One bright texel among dark paint: its shade is far above 2.
    for (Image& img : d)
        for (size_t i = 0; i < img.rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c) img.rgba[i + size_t(c)] = uint8_t(img.rgba[i + size_t(c)] / 4);
    d[0].rgba[0] = 250;
    d[1].rgba[2] = 250;
    CarPaintMap m;
    std::string err;
    ASSERT_TRUE(q9asset::car_paint_map_from(d, m, &err)) << err;
    EXPECT_EQ(texel(m, 0, 0)[3], 255);
}

// ---------------------------------------------------------------------------
// Atlas triangles and the whole path from a vehicle file
// ---------------------------------------------------------------------------

q9test::CarMeshEntry mesh(const std::vector<q9test::CarVertex>& strip, uint32_t flags = 0) {
    q9test::CarMeshEntry e;
    e.packet = q9test::dma_ret_packet(q9test::car_vif({strip}));
    e.flags = flags;
    return e;
}

// Three vertices at texture coordinates (u, v) x 4096.
std::vector<q9test::CarVertex> tri(uint16_t u0, uint16_t v0, uint16_t u1, uint16_t v1, uint16_t u2, uint16_t v2) {
    std::vector<q9test::CarVertex> s = q9test::car_strip(3, 1);
    s[0].u = u0, s[0].v = v0;
    s[1].u = u1, s[1].v = v1;
    s[2].u = u2, s[2].v = v2;
    return s;
}

// List numbers of the builder: 0 L0, 1..6 A0..A5, 7..9 B0..B2, 10.. C0..C7.
TEST(CarAtlasTriangles, KindsAndLists) {
    q9test::CarSpec s;
    s.lods.push_back({0,
                      {{0, -1, 127, {mesh(tri(0, 0, 4096, 0, 0, 4096), 0x1), mesh(tri(1, 2, 3, 4, 5, 6), 0x20)}},
                       {7, -1, 127, {mesh(tri(7, 8, 9, 10, 11, 12))}},
                       {10, -1, 127, {mesh(tri(13, 14, 15, 16, 17, 18))}},
                       {1, -1, 127, {mesh(tri(19, 20, 21, 22, 23, 24), 0x1000000)}}}});
    s.lods.push_back(
        {3, {{0, -1, 127, {mesh(tri(2048, 2048, 4096, 2048, 2048, 4096), 0x300)}}}});  // 0x300: no bit of 0xFC
    s.lods.push_back({4, {{0, -1, 127, {mesh(tri(100, 100, 200, 100, 100, 200))}}}});
    const auto car = q9test::build_car(s);
    const std::vector<AtlasTriangle> t = q9asset::car_atlas_triangles(car.bytes);
    ASSERT_EQ(t.size(), 4u) << "collision lists, flags above 0xFFFFFF and LOD block 4 add nothing";
    struct Want {
        float u0, v0;
        uint8_t kind;
    };
    const Want want[4] = {{0, 0, 0}, {1 / 4096.0f, 2 / 4096.0f, 1}, {7 / 4096.0f, 8 / 4096.0f, 2}, {0.5f, 0.5f, 0}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(t[i].corners[0][0], want[i].u0);
        EXPECT_FLOAT_EQ(t[i].corners[0][1], want[i].v0);
        EXPECT_EQ(t[i].kind, want[i].kind);
    }
    EXPECT_FLOAT_EQ(t[0].corners[1][0], 1.0f);
    EXPECT_FLOAT_EQ(t[0].corners[2][1], 1.0f);

    EXPECT_TRUE(q9asset::car_atlas_triangles(std::vector<uint8_t>(50)).empty());
}

// A 16 x 16 texture of 4-bit texels: index 0 the livery (the same in every
// palette), 1 and 2 the paint lit and shaded; a 2 x 2 logo of livery at
// (6, 6). `palettes` variants, each another paint colour.
std::vector<uint8_t> paint_raster(int palettes) {
    std::vector<uint32_t> texels(16 * 16, 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (y < 3)
                texels[size_t(y) * 16 + size_t(x)] = 0;
            else if (x >= 8)
                texels[size_t(y) * 16 + size_t(x)] = 2;
        }
    for (int y = 6; y < 8; ++y)
        for (int x = 6; x < 8; ++x) texels[size_t(y) * 16 + size_t(x)] = 0;
    auto palette = [](int k) {
        // GS colours: alpha in the top byte, then B, G, R.
        const uint32_t paint[3] = {0x001010C0, 0x00C01010, 0x0010C010};
        const uint32_t shaded[3] = {0x00080860, 0x00600808, 0x00086008};
        return std::vector<uint32_t>{0x80505050, 0x80000000 | paint[k % 3], 0x80000000 | shaded[k % 3]};
    };
    q9test::RasterSpec r = q9test::texture(q9asset::kPsmT4, 16, 16, texels, true, q9asset::kPsmCt32, palette(0));
    for (int k = 1; k < palettes; ++k) {
        r.uploads.push_back(q9test::palette_upload(q9asset::kPsmT4, q9asset::kPsmCt32,
                                                   q9test::kTestClutBase + 0x10 * uint32_t(k), palette(k), false));
        r.palette_offsets[k] = uint16_t(0x10 * k);
    }
    r.palette_count = uint8_t(palettes);
    return q9test::build_raster(r).bytes;
}

// A car with one part (list A0) whose triangle is given in texels of the
// 16 x 16 texture.
std::vector<uint8_t> paint_car(int palettes, uint32_t part_flags, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    q9test::CarSpec s;
    const uint16_t u0 = uint16_t(x0 * 256), v0 = uint16_t(y0 * 256), u1 = uint16_t(x1 * 256), v1 = uint16_t(y1 * 256);
    s.lods.push_back({0, {{1, -1, 127, {mesh(tri(u0, v0, u1, v0, u0, v1), part_flags)}}}});
    if (palettes > 0) s.raster = paint_raster(palettes);
    return q9test::build_car(s).bytes;
}

TEST(CarPaintMap, VehicleFiles) {
    // The logo (2 x 2 at 6, 6) lies under a part that covers half the
    // texture, mostly paint: it stays enclosed.
    CarPaintMap m;
    std::string err;
    ASSERT_TRUE(q9asset::car_paint_map(paint_car(3, 0x100, 0, 0, 16, 16), m, &err)) << err;
    EXPECT_EQ(m.paints, 3);
    EXPECT_EQ(m.width, 16u);
    EXPECT_EQ(m.height, 16u);
    EXPECT_EQ(m.main_texels, 16u * 13 - 4);
    EXPECT_EQ(m.other_texels, 0u);
    EXPECT_EQ(m.main, 0) << "the three paints are equally bright";
    const double red = (100 * 0xC0 + 104 * 0x60) / 204.0 / 255;
    EXPECT_NEAR(m.colours[0][0], red, 1e-5);
    EXPECT_NEAR(m.colours[1][2], red, 1e-5);
    EXPECT_NEAR(m.colours[2][1], red, 1e-5);
    EXPECT_NEAR(m.colours[0][1], 0x10 / 255.0 * 100 / 204 + 0x08 / 255.0 * 104 / 204, 1e-5);
    EXPECT_NEAR(m.brightness, red, 1e-5);
    EXPECT_EQ(m.holes_kept, 1u);
    EXPECT_EQ(m.holes_dropped, 0u);
    EXPECT_EQ(texel(m, 6, 6)[2], 255);
    // Lit paint at 1.0 / brightness, shaded paint half of it.
    EXPECT_EQ(texel(m, 0, 12)[3], uint8_t(std::min(0xC0 / (float(red) * 255) * 0.5f, 1.0f) * 255));
    EXPECT_EQ(texel(m, 15, 12)[3], uint8_t(0x60 / (float(red) * 255) * 0.5f * 255));

    // The same logo drawn by a part whose flags have a bit of 0xFC.
    ASSERT_TRUE(q9asset::car_paint_map(paint_car(3, 0x04, 6, 6, 8, 8), m, &err)) << err;
    EXPECT_EQ(m.holes_kept, 0u);
    EXPECT_EQ(m.holes_dropped, 1u);
    EXPECT_EQ(texel(m, 6, 6)[2], 0);

    struct Failure {
        const char* name;
        std::vector<uint8_t> file;
        std::string reason;
    };
    std::vector<uint8_t> old = paint_car(3, 0, 0, 0, 16, 16);
    q9test::set_u32(old, 0, 0x10);
    std::vector<uint8_t> cut = paint_car(3, 0, 0, 0, 16, 16);
    q9test::set_u32(cut, 0x60, uint32_t(cut.size() - 199));
    std::vector<uint8_t> spoilt = paint_car(3, 0, 0, 0, 16, 16);
    spoilt[q9asset::Bytes(spoilt).u32(0x60) + 0x10] ^= 0xFF;  // the raster header's check fails
    const Failure failures[] = {
        {"one palette", paint_car(1, 0, 0, 0, 16, 16), "one paint: no paint to tell from the livery"},
        {"no raster", paint_car(0, 0, 0, 0, 16, 16), "no texture"},
        {"a raster 199 bytes before the end", cut, "no texture"},
        {"a bad header", old, "not a vehicle file (version 0x10; 0x15 .. 0x17 are read)"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        err.clear();
        EXPECT_FALSE(q9asset::car_paint_map(f.file, m, &err));
        EXPECT_EQ(err, f.reason);
    }
    err.clear();
    EXPECT_FALSE(q9asset::car_paint_map(spoilt, m, &err));
    std::string decoder_reason;
    q9asset::GsMemory gs;
    q9asset::DecodedRaster d;
    EXPECT_FALSE(q9asset::decode_raster_ps2(spoilt, q9asset::Bytes(spoilt).u32(0x60), gs, d, 0, &decoder_reason));
    EXPECT_EQ(err, decoder_reason) << "the decoder's reason, unchanged";
}

// ---------------------------------------------------------------------------
// Colour text
// ---------------------------------------------------------------------------

TEST(ParseRgb, Texts) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"#ff8000", true, 0xFF8000},
        {"ff8000", true, 0xFF8000},
        {"#FFaa09", true, 0xFFAA09},
        {"#000000", true, 0},
        {"#fff", false, 0},
        {"##ff8000", false, 0},
        {"", false, 0},
        {"#", false, 0},
        {"#ff80001", false, 0},
        {"#ff80g0", false, 0},
        {" ff8000", false, 0},
        {"#ff 800", false, 0},
        {"0xff80", false, 0},
        {"ff8000#", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t out = 0x12345678;
        EXPECT_EQ(q9asset::parse_rgb(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 0x12345678u) << c.text;
    }
}

}  // namespace
