/*
 * Turns a car's scene, part and mesh settings into shaded, projected vertices, working on the
 * vertex data as it lies in vector unit memory. The mesh constants hold colour and alpha at two
 * ends, base and full, and the part constants hold the light matrix, view direction and reflection
 * basis in the part's own space. car_batch takes both and blends between the two ends for each
 * vertex, by light for colour and by viewing angle for alpha. Both sets must therefore be worked
 * out before a batch runs, and again when the scene or the part's placement changes.
 */
#include "asset/car_shading.h"

#include <cmath>

#include "asset/vif.h"

namespace q9asset {

// Truncates towards zero and clamps to the int32 range, since converting an out-of-range float is
// undefined in C++. The second test is negated so that a NaN also lands there and gives the lowest
// value.
int32_t saturated(float x) {
    if (x >= 2147483648.0f) return 2147483647;
    if (!(x > -2147483648.0f)) return int32_t(0x80000000u);
    return int32_t(x);
}

// Builds the symmetric matrix M of the spherical harmonics irradiance formula from nine
// coefficients, so that light for a unit normal n is v M v with v = (n, 1).
void car_irradiance_matrix(const float* s, float out[4][4]) {
    const float rows[4][4] = {
        {kShC1 * s[8], kShC1 * s[4], kShC1 * s[7], kShC2 * s[3]},
        {kShC1 * s[4], -kShC1 * s[8], kShC1 * s[5], kShC2 * s[1]},
        {kShC1 * s[7], kShC1 * s[5], kShC3 * s[6], kShC2 * s[2]},
        {kShC2 * s[3], kShC2 * s[1], kShC2 * s[2], kShC4 * s[0] - kShC5 * s[6]},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = rows[r][c];
}

// Uses only the 3 x 3 part of the matrix and measures against the z axis: direction (0, 0, 1)
// gives 0. A zero direction is not divided, and gives -m[2][2] / 2.
float car_irradiance_k(const float m[4][4], const float* dir) {
    float n[3] = {dir[0], dir[1], dir[2]};
    const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (len2 > 0) {
        const float len = std::sqrt(len2);
        for (float& c : n) c /= len;
    }
    float sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += (n[i] * m[i][j]) * n[j];
    return 0.5f * (sum - m[2][2]);
}

// Unpacks the flag word: 0x04300002 gives flags 0x0002, kind 0x30 and group 4. Alpha is bits 8 to
// 15 of the value.
CarMeshInput car_mesh_input(uint32_t flags, uint32_t value, uint16_t lamps) {
    CarMeshInput in;
    in.flags = uint16_t(flags & 0xFFFF);
    in.kind = uint8_t(flags >> 16);
    in.group = uint8_t(flags >> 24);
    in.alpha = uint8_t(value >> 8);
    in.lamps = lamps;
    return in;
}

CarMeshConstants car_mesh_constants(const CarScene& scene, const CarMeshInput& in) {
    const float A = scene.alpha_level, B = scene.colour_level, L = scene.level_scale;
    CarMeshConstants c;
    float d;
    // A lamp counts as lit only when its bit is set both in the mesh's flags and in the lamp
    // state. Equal base and full make the colour independent of light, and a mode other than 0
    // makes car_batch skip the reflection coordinates.
    if ((in.lamps & in.flags) & 0xFC) {
        // A lit lamp: a fixed bright colour, no reflection.
        for (int i = 0; i < 3; ++i) c.base[i] = c.full[i] = 192;
        c.mode = 2;
        d = 0;
    } else {
        const bool translucent = (in.flags & 0x300) != 0;
        for (int i = 0; i < 3; ++i) {
            c.base[i] = translucent ? 0.5f * (128.1f * B) : 0.0f;
            c.full[i] = 128.1f * B;
        }
        // These alphas last only for a kind with a 0x30 bit, outside group 4 and without flag 0x2;
        // the branches below overwrite them otherwise.
        c.base[3] = translucent ? A * 38.4f : A * 19.2f;
        c.full[3] = 128 * A;
        d = (128.1f * A) * L;
    }
    // Group 4 goes first and returns, so it overrides flag 0x2 and the kind. Equal alpha ends
    // remove the dependence on viewing angle.
    if (in.group == 4) {
        c.base[3] = c.full[3] = float(in.alpha);
        c.kind = 68;
        c.alpha_value = 0;
        c.blend = 88;
        c.values[0] = c.values[1] = c.values[2] = 20;
        c.values[3] = 0;
        return c;
    }
    c.kind = in.kind;
    c.alpha_value = saturated(L * float(in.alpha));
    if (in.flags & 0x2) {
        c.blend = 106;
        if (in.kind & 0x30) {
            c.base[3] = c.full[3] = 0;
            c.mode = 2;
        } else {
            c.base[3] = c.full[3] = 128;
        }
        c.values[0] = c.values[1] = c.values[2] = 128;
        c.values[3] = 0;
        return c;
    }
    if (in.kind & 0x30) {
        c.blend = 84;
        c.values[0] = c.values[1] = c.values[2] = 128;
    } else {
        c.base[3] = c.full[3] = 128;
        c.blend = 88;
        c.values[0] = c.values[1] = c.values[2] = 20;
    }
    c.values[3] = saturated(d);
    return c;
}

// Bit 0x10 is tested first, so a mesh with both bits takes the larger level. The -1 for a mesh
// with neither bit is clamped to 0 by car_mesh_constants_level.
float rear_lamp_level(uint16_t flags, float tail, float other) {
    if (flags & 0x10) return tail > other ? tail : other;
    if (flags & 0x8) return tail;
    return -1;
}

// Works out the mesh with its 0x18 lamps off and on, then mixes the two. At level 0.5 with colour
// level 1, an opaque mesh's base goes from 0 to 96 and its full from 128.1 to about 160.
CarMeshConstants car_mesh_constants_level(const CarScene& scene, const CarMeshInput& in, float level) {
    CarMeshInput unlit = in, lit = in;
    unlit.lamps = uint16_t(in.lamps & ~0x18u);
    lit.lamps = uint16_t(in.lamps | (in.flags & 0x18u));
    const CarMeshConstants off = car_mesh_constants(scene, unlit);
    const CarMeshConstants on = car_mesh_constants(scene, lit);
    const float x = level < 0 ? 0.0f : (level > 1 ? 1.0f : level);
    // 0xE4 is the lamp mask 0xFC without 0x18: if another lamp of this mesh is lit, it is already
    // fully bright and the level has no effect.
    if (x >= 1 || (in.lamps & in.flags & 0xE4)) return on;
    // Mode, kind, blend and alpha_value are not mixed, so below level 1 they stay those of the
    // unlit mesh.
    CarMeshConstants out = off;
    if (x > 0) {
        for (int i = 0; i < 4; ++i) {
            out.base[i] = off.base[i] + x * (on.base[i] - off.base[i]);
            out.full[i] = off.full[i] + x * (on.full[i] - off.full[i]);
            // Widened to 64 bits because the difference of two saturated int32 values can overflow
            // 32.
            const int64_t difference = int64_t(on.values[i]) - int64_t(off.values[i]);
            out.values[i] = saturated(x * float(difference) + float(off.values[i]));
        }
    }
    return out;
}

// -- the per-vertex program -------------------------------------------------

namespace {

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const float* a, const float* b, float* out) {
    // Held in a temporary so that `out` may be one of the inputs.
    const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}

// A zero vector stays zero instead of becoming NaN.
void normalise_if(float* v) {
    const float len = std::sqrt(dot3(v, v));
    if (len > 0)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

// Z p of a zone (3 x 3 by columns, then the translation), with or without
// the translation.
void zone_apply(const float* z, const float* p, bool translate, float* out) {
    // `out` must not be `p`, which is still read after the first component is written.
    for (int r = 0; r < 3; ++r)
        out[r] = z[r] * p[0] + z[3 + r] * p[1] + z[6 + r] * p[2] + (translate ? z[9 + r] : 0.0f);
}

// The zone a deformation word names, -1 for none.
int zone_of(uint32_t w) {
    // Low ten bits 0 to 49 stay as they are and 50 to 1023 become negative; of these, 0 to 31
    // select zones 0 to 7, four values each. For example 0x7C05 has low bits 5, so zone 1.
    const int k = int((w + 974) & 1023) - 974;
    return k >= 0 && k <= 31 ? k / 4 : -1;
}

struct Projected {
    float x = 0, y = 0, w = 0;
};

}  // namespace

CarPartConstants car_part_constants(const CarScene& scene, const CarPartInput& in) {
    CarPartConstants c;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) c.part[4 * r + k] = in.rows[r][k];
    for (int k = 0; k < 3; ++k) c.part[12 + k] = in.position[k];

    // Forms H M H^T, with H the part's rotation widened to 4 x 4. car_batch can then light
    // part-space normals directly, without rotating each one into the world.
    if (in.use_scene_light == 1) {
        float m[4][4];
        car_irradiance_matrix(scene.sh, m);
        float h[4][4] = {};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) h[r][k] = in.rows[r][k];
        h[3][3] = 1;
        float hm[4][4];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                float s = 0;
                for (int j = 0; j < 4; ++j) s += h[r][j] * m[j][k];
                hm[r][k] = s;
            }
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                float s = 0;
                for (int j = 0; j < 4; ++j) s += hm[r][j] * h[k][j];
                c.light[4 * r + k] = s;
            }
    } else {
        for (int i = 0; i < 16; ++i) c.light[i] = in.light[i];
    }

    // One direction, from the eye to the part's centre, serves all vertices of the part. The dot
    // products with the rows bring it into part space.
    const float d[3] = {in.centre[0] - scene.eye[0], in.centre[1] - scene.eye[1], in.centre[2] - scene.eye[2]};
    for (int k = 0; k < 3; ++k) c.view_dir[k] = dot3(d, in.rows[k]);
    normalise_if(c.view_dir);
    c.normal_bias = in.normal_bias;

    // The eye offset e keeps its length, as it becomes the eye's position in part space in every
    // fourth entry of the basis; only the copy f is normalised. The other entries are the
    // reflection map's two side axes and the axis towards the eye.
    const float e[3] = {scene.eye[0] - in.position[0], scene.eye[1] - in.position[1], scene.eye[2] - in.position[2]};
    float f[3] = {e[0], e[1], e[2]};
    normalise_if(f);
    float s[3], t[3];
    cross3(scene.up, f, s);
    normalise_if(s);
    cross3(f, s, t);
    for (int k = 0; k < 3; ++k) {
        c.basis[4 * k] = -dot3(s, in.rows[k]);
        c.basis[4 * k + 1] = -dot3(t, in.rows[k]);
        c.basis[4 * k + 2] = dot3(f, in.rows[k]);
        c.basis[4 * k + 3] = dot3(e, in.rows[k]);
    }
    return c;
}

// Vertices come in groups of four over 12 quadwords, with position at 3i and normal at 3i + 2. The
// quadwords between hold texture coordinates and deformation words for the whole group. Vertex 6
// has its position in 18, normal in 20, deformation words in component 2 of 16 and 22, and texture
// coordinates in components 2 and 3 of 13.
void car_batch(const VuMemory& mem, uint32_t count, const CarScene& scene, const CarPartConstants& part,
               const CarMeshConstants& mesh, const CarPartInput& in, std::vector<CarVertexOut>& out) {
    out.assign(count, CarVertexOut{});
    const auto word = [&](uint32_t qw, int c) { return mem.q[qw % VuMemory::kQuadwords][c]; };
    for (uint32_t i = 0; i < count; ++i) {
        CarVertexOut& o = out[i];
        const uint32_t group = 12 * (i / 4), r = i % 4;
        float p[3], n[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = mem.f(3 * i, k);
            // The low byte is an offset value: 0 gives -1, 128 gives 0 and 255 just under 1,
            // before the bias.
            n[k] = (float(int(word(3 * i + 2, k) & 0xFF)) - 128) / 128 - part.normal_bias;
        }

        if (in.deform != 0) {
            // Each 16-bit word serves twice: as a whole it is the weight, and its low ten bits
            // name the zone. A zero word has weight 0 and so changes nothing.
            const uint32_t words[2] = {word(group + 4, int(r)) & 0xFFFF, word(group + 10, int(r)) & 0xFFFF};
            float rest = 1;
            float dp[3] = {}, dn[3] = {};
            for (uint32_t w : words) {
                const float weight = float(w) / 65535.0f;
                rest -= weight;
                const int z = zone_of(w);
                if (z < 0) continue;  // no zone: its share of the point is lost
                float zp[3], zn[3];
                zone_apply(in.zones[z], p, true, zp);
                zone_apply(in.zones[z], n, false, zn);
                for (int k = 0; k < 3; ++k) dp[k] += weight * zp[k], dn[k] += weight * zn[k];
            }
            // Applied after both words, so that each zone transforms the undeformed point.
            for (int k = 0; k < 3; ++k) {
                p[k] = rest * p[k] + dp[k];
                n[k] = rest * n[k] + dn[k];
            }
        }
        for (int k = 0; k < 3; ++k) o.position[k] = p[k], o.normal[k] = n[k];

        const float v4[4] = {n[0], n[1], n[2], 1};
        float e = 0;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) e += v4[a] * part.light[4 * a + b] * v4[b];
        o.light = e;

        // The light is not clamped: 0 gives base, 1 gives full, and stronger light goes beyond
        // full.
        for (int c = 0; c < 3; ++c) o.colour[c] = saturated(mesh.base[c] + e * (mesh.full[c] - mesh.base[c]));
        const float g = dot3(n, part.view_dir);
        // Alpha is full where the surface is edge-on and base where it faces the viewer. With full
        // 128 and base 19.2, g = 0.5 gives 128 - 0.75 x 108.8 = 46.4, stored as 46.
        o.colour[3] =
            saturated(std::fmax(mesh.full[3], 0.0f) - (2 * std::fabs(g) - g * g) * (mesh.full[3] - mesh.base[3]));

        float world[3];
        for (int k = 0; k < 3; ++k)
            world[k] = p[0] * part.part[k] + p[1] * part.part[4 + k] + p[2] * part.part[8 + k] + part.part[12 + k];
        Projected pr;
        pr.x = world[0] * scene.view[0] + world[1] * scene.view[3] + world[2] * scene.view[6] + scene.view[9];
        pr.y = world[0] * scene.view[1] + world[1] * scene.view[4] + world[2] * scene.view[7] + scene.view[10];
        pr.w = world[0] * scene.view[2] + world[1] * scene.view[5] + world[2] * scene.view[8] + scene.view[11];
        const float q = 1 / pr.w;
        o.q = q;
        const uint32_t uvq = group + (r & 1 ? 7 : 1);
        const int uc = int(r & 2);
        // Texture coordinates have 12 fraction bits, so 2048 is 0.5. They are multiplied by q for
        // perspective-correct interpolation.
        o.uv[0] = float(word(uvq, uc) & 0xFFFF) / 4096.0f * q;
        o.uv[1] = float(word(uvq, uc + 1) & 0xFFFF) / 4096.0f * q;
        o.screen[0] = scene.offset[0] + scene.scale[0] * (pr.x / pr.w - 0.5f);
        o.screen[1] = scene.offset[1] + scene.scale[1] * (pr.y / pr.w - 0.5f);
        o.screen[2] = scene.offset[2] + scene.scale[2] / pr.w;

        o.flags = (word(3 * i, 3) & 0x8000) ? 1 : 0;
        if (in.clip_flags & 2) {
            const auto outside = [&](const CarVertexOut& v) {
                // Recovers w from q, so q and the screen position must be stored before this test.
                const float W = 1 / v.q;
                const float gx = scene.guard[0], gz0 = scene.guard[1], gy = scene.guard[2], gz1 = scene.guard[3];
                return std::fabs(gx * (W * (v.screen[0] - scene.offset[0]))) > std::fabs(W) ||
                       std::fabs(gy * (W * (v.screen[1] - scene.offset[1]))) > std::fabs(W) ||
                       std::fabs(W) < std::fabs(gz0 + W * gz1);
            };
            // Tests this vertex and up to two before it, the three corners of a strip triangle, so
            // one corner outside marks the vertex that completes it. The second bound stops at the
            // batch's start.
            for (uint32_t back = 0; back <= 2 && back <= i; ++back)
                if (outside(out[i - back])) o.flags = 1;
        }

        if (mesh.mode == 0) {
            float rv[3];
            for (int k = 0; k < 3; ++k) rv[k] = p[k] - part.basis[4 * k + 3];
            const float nr = dot3(n, rv);
            float rr[3];
            for (int k = 0; k < 3; ++k) rr[k] = rv[k] - 2 * nr * n[k];
            // Sphere mapping: m starts as the ray's length and gains its component towards the
            // eye. A ray reflected straight back has a = b = 0 and lands at the map's centre,
            // (0.5, 0.5).
            float a = 0, b = 0, m = std::sqrt(dot3(rv, rv));
            for (int k = 0; k < 3; ++k) {
                a += rr[k] * part.basis[4 * k];
                b += rr[k] * part.basis[4 * k + 1];
                m += rr[k] * part.basis[4 * k + 2];
            }
            const float scale = 0.5f / std::sqrt(m * m + a * a + b * b);
            o.env_uv[0] = a * scale + 0.5f;
            o.env_uv[1] = b * scale + 0.5f;
        }
    }
}

}  // namespace q9asset
