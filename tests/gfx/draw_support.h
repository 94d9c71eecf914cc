// Drawing from test-made buffers on a device and reading the picture back:
// meshes uploaded from vertex lists, the draw item of a mesh, the pixel a
// world point lands on, and a read-back picture. Shared by the frame
// renderer's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "asset/model.h"
#include "gfx/device.h"
#include "gfx/draw_items.h"
#include "gfx/matrix.h"

namespace q9test {

using V3 = std::array<float, 3>;
using Rgba = std::array<uint8_t, 4>;

struct Mesh {
    int vb = -1, ib = -1;
    uint32_t count = 0;
};

inline q9asset::Vertex vertex(V3 p, V3 n, Rgba c, float u = 0, float v = 0) {
    q9asset::Vertex x;
    for (int i = 0; i < 3; ++i) x.pos[i] = p[size_t(i)], x.normal[i] = n[size_t(i)];
    for (int i = 0; i < 4; ++i) x.colour[i] = c[size_t(i)];
    x.u = u;
    x.v = v;
    return x;
}

inline Mesh upload(q9gfx::Device& d, const std::vector<q9asset::Vertex>& v, const std::vector<uint32_t>& i) {
    return Mesh{d.create_vertex_buffer(v.data(), v.size()), d.create_index_buffer(i.data(), i.size()),
                uint32_t(i.size())};
}

// A quad a, b, c, d (in order round it) with one normal and colour; uv
// (u0, v0) at a and (u1, v1) at c.
inline Mesh quad(q9gfx::Device& dev, V3 a, V3 b, V3 c, V3 d, V3 n, Rgba colour, float u0 = 0, float v0 = 0,
                 float u1 = 1, float v1 = 1) {
    return upload(dev,
                  {vertex(a, n, colour, u0, v0), vertex(b, n, colour, u1, v0), vertex(c, n, colour, u1, v1),
                   vertex(d, n, colour, u0, v1)},
                  {0, 1, 2, 0, 2, 3});
}

inline q9gfx::DrawItem item(const Mesh& m, int kind = 0) {
    q9gfx::DrawItem d;
    d.vertex_buffer = m.vb;
    d.index_buffer = m.ib;
    d.index_count = m.count;
    d.kind = uint8_t(kind);
    return d;
}

// The pixel a world point lands on.
inline std::array<int, 2> project(const q9gfx::Mat4& vp, V3 p, int w, int h) {
    float c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = vp[size_t(r)] * p[0] + vp[size_t(4 + r)] * p[1] + vp[size_t(8 + r)] * p[2] + vp[size_t(12 + r)];
    return {int(std::floor((c[0] / c[3] * 0.5f + 0.5f) * float(w))),
            int(std::floor((0.5f - c[1] / c[3] * 0.5f) * float(h)))};
}

// RGBA bytes read back, row by row.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    Rgba at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside " << w << " x " << h;
            return {0, 0, 0, 0};
        }
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }
    Rgba at(std::array<int, 2> p) const { return at(p[0], p[1]); }
    bool same_rgb(const Picture& o, int x, int y) const {
        const Rgba a = at(x, y), b = o.at(x, y);
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
};

// The largest difference of a colour channel between two pictures.
inline int largest_difference(const Picture& a, const Picture& b) {
    int most = 0;
    for (size_t i = 0; i < a.px.size() && i < b.px.size(); ++i)
        if (i % 4 != 3) most = std::max(most, std::abs(int(a.px[i]) - int(b.px[i])));
    return most;
}

}  // namespace q9test
