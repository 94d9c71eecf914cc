/*
 * Builds and combines the 4 x 4 matrices by hand, writing results into arrays the caller owns.
 * mat4_look makes an orthonormal camera basis from the small vector helpers, and env_face supplies
 * the directions to feed it for a cube face. A projection goes on the left of a view in mat4_mul,
 * and mat4_invert takes such a product back. Nothing is kept between calls.
 */
#include "gfx/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace q9gfx {

namespace {

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const float a[3], const float b[3], float out[3]) {
    // The three results wait in locals, so out may be the same array as a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Divides v by its length when it has one; a zero vector stays as it is.
void normalise3(float v[3]) {
    // The squared length is tested before the root is taken, which keeps the division away from
    // zero.
    const float len2 = dot3(v, v);
    if (len2 > 0.0f) {
        const float inv = 1.0f / std::sqrt(len2);
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
}

}  // namespace

void mat4_identity(float m[16]) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void mat4_mul(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0.0f;
            // Column c of the result is a applied to column c of b, so the product applies b first
            // and a second.
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    std::memcpy(out, r, sizeof r);
}

void mat4_look(const float eye[3], const float forward[3], const float up[3], float out[16]) {
    float f[3] = {forward[0], forward[1], forward[2]};
    normalise3(f);
    float s[3];
    cross3(f, up, s);
    normalise3(s);
    float u[3];
    // s and f are perpendicular unit vectors by now, so u has length 1 without another normalise.
    // This replaces the caller's rough up by the exact one.
    cross3(s, f, u);
    std::fill(out, out + 16, 0.0f);
    out[0] = s[0];
    out[4] = s[1];
    out[8] = s[2];
    // The basis vectors fill the rows, which is the inverse of a rotation, so the translation is
    // the eye seen in that basis and negated. With the eye at (0, 0, 5) looking along (0, 0, -1),
    // out[14] is -5 and the world origin lands 5 units ahead, at z = -5.
    out[12] = -dot3(s, eye);
    out[1] = u[0];
    out[5] = u[1];
    out[9] = u[2];
    out[13] = -dot3(u, eye);
    out[2] = -f[0];
    out[6] = -f[1];
    out[10] = -f[2];
    out[14] = dot3(f, eye);
    out[15] = 1.0f;
}

void mat4_perspective_reverse_z(float fovy, float aspect, float near, float out[16]) {
    const float g = 1.0f / std::tan(fovy / 2.0f);
    std::fill(out, out + 16, 0.0f);
    out[0] = g / aspect;
    out[5] = g;
    // Clip w becomes -z_eye and clip z is the constant near, so depth is near / -z_eye. With near
    // 0.5, a point at z_eye = -2 gets 0.25. Element 10 has to stay 0 for this.
    out[11] = -1.0f;
    out[14] = near;
}

bool mat4_invert(const float m[16], float out[16]) {
    // The input is copied whole before anything is written, so out may be m itself.
    double a[16];
    for (int i = 0; i < 16; ++i) a[i] = m[i];
    // The adjugate by cofactors (the classical expansion), in column-major
    // indices.
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
    // The first column of m times the first row of the adjugate gives the determinant, so the
    // cofactors above are used twice.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only an exact zero or a NaN is refused. An almost singular matrix passes and can give very
    // large elements.
    if (det == 0.0 || std::isnan(det)) return false;
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(inv[i] / det);
    return true;
}

void env_face(int face, float forward[3], float right[3], float up[3]) {
    // Each row holds forward, right and up. The two y faces take z as up, because y would be
    // parallel to their forward and leave mat4_look without a side axis.
    static const float kFaces[6][3][3] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    const auto& f = kFaces[std::clamp(face, 0, 5)];
    for (int i = 0; i < 3; ++i) {
        forward[i] = f[0][i];
        right[i] = f[1][i];
        up[i] = f[2][i];
    }
}

}  // namespace q9gfx
