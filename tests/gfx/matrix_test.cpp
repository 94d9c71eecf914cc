// The matrix helpers: layout, the camera and projection conventions, the
// inverse, and the cube-face table.
#include "gfx/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using namespace q9gfx;

// out = m x (x, y, z, w).
void transform(const float m[16], const float v[4], float out[4]) {
    // Element (r, c) is at m[4 * c + r], so a row is read in steps of four.
    for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

TEST(Matrix, ColumnMajorWithTranslationAt12) {
    float m[16];
    mat4_identity(m);
    // Indices 0, 5, 10 and 15 are the diagonal, the multiples of 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    // A translation by (2, 3, 4) moves the origin there.
    m[12] = 2, m[13] = 3, m[14] = 4;
    // With w = 1 the fourth column is added in full; with w = 0 the translation would have no
    // effect.
    const float o[4] = {0, 0, 0, 1};
    float p[4];
    transform(m, o, p);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(p[2], 4);
    EXPECT_EQ(p[3], 1);
}

TEST(Matrix, ProductIntoEitherInputEqualsASeparateOutput) {
    float a[16], b[16];
    // Small whole numbers keep the products and sums exact in float, so EXPECT_EQ can be used.
    // Neither matrix is symmetric, so a transposed result would differ.
    for (int i = 0; i < 16; ++i) a[i] = float(i + 1), b[i] = float((i * 7) % 11) - 5.0f;
    float want[16];
    // The element checked next is row 2, column 1: 3 x 1 + 7 x -3 + 11 x 4 + 15 x 0 = 26.
    mat4_mul(a, b, want);
    // (r, c) = sum over k of a(r, k) b(k, c).
    EXPECT_EQ(want[1 * 4 + 2], a[0 * 4 + 2] * b[1 * 4 + 0] + a[1 * 4 + 2] * b[1 * 4 + 1] + a[2 * 4 + 2] * b[1 * 4 + 2] +
                                   a[3 * 4 + 2] * b[1 * 4 + 3]);
    float into_a[16], into_b[16];
    std::memcpy(into_a, a, sizeof a);
    std::memcpy(into_b, b, sizeof b);
    // A product that wrote its output while still reading the inputs would use overwritten
    // elements here.
    mat4_mul(into_a, b, into_a);
    mat4_mul(a, into_b, into_b);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(into_a[i], want[i]) << i;
        EXPECT_EQ(into_b[i], want[i]) << i;
    }
}

TEST(Matrix, LookWritesTheBasisRowsAndTheEyeTerms) {
    const float eye[3] = {1, 2, 3};
    const float forward[3] = {0, 0, -2};  // normalised to (0, 0, -1)
    const float up[3] = {0, 1, 0};
    float m[16];
    // The rows are s, u and -f, and the last column is -s . eye = -1, -u . eye = -2 and f . eye =
    // -3.
    mat4_look(eye, forward, up, m);
    // s = f x up = (1, 0, 0); u = s x f = (0, 1, 0).
    const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], want[i]) << i;

    // A general camera: the eye goes to the origin, a point ahead to -z.
    const float eye2[3] = {4, -1, 2};
    // Neither of unit length nor at right angles to `up`, so both the normalising and the
    // recomputed up axis count.
    const float fwd2[3] = {1, 1, 0};
    mat4_look(eye2, fwd2, up, m);
    const float e4[4] = {4, -1, 2, 1};
    float p[4];
    transform(m, e4, p);
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 0, 1e-6);
    EXPECT_NEAR(p[2], 0, 1e-6);
    // The eye plus 3 x (1, 1, 0), at a distance of sqrt(9 + 9) = sqrt(18).
    const float ahead[4] = {4 + 3, -1 + 3, 2, 1};
    transform(m, ahead, p);
    EXPECT_NEAR(p[0], 0, 1e-5);
    EXPECT_NEAR(p[1], 0, 1e-5);
    EXPECT_NEAR(p[2], -std::sqrt(18.0f), 1e-5);
    EXPECT_EQ(m[15], 1.0f);
    // The bottom row stays (0, 0, 0, 1), so a point's w is unchanged by the view.
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
}

TEST(Matrix, LookWithDegenerateDirectionsDividesByNothing) {
    const float eye[3] = {1, 2, 3};
    const float up[3] = {0, 1, 0};
    float m[16];
    const float zero[3] = {0, 0, 0};
    // Normalising a zero vector by its length would be 0 / 0 and spread NaN through the matrix.
    mat4_look(eye, zero, up, m);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m[i])) << i;
    EXPECT_EQ(m[15], 1.0f);
    // Forward along up: the side axis s is zero and stays zero.
    const float along[3] = {0, 5, 0};
    mat4_look(eye, along, up, m);
    for (int i : {0, 4, 8, 12}) EXPECT_EQ(m[i], 0.0f) << i;
    for (int i : {1, 5, 9, 13}) EXPECT_EQ(m[i], 0.0f) << i;  // u = s x f = 0
    // Row 2 still holds -f with f normalised from (0, 5, 0) to (0, 1, 0), so one bad axis doesn't
    // spoil the others.
    EXPECT_EQ(m[6], -1.0f);
    EXPECT_EQ(m[14], 2.0f);  // f . eye
}

TEST(Matrix, ReverseZPerspectiveHasNoFarPlane) {
    const float fovy = 1.0f, aspect = 1.5f, near = 0.25f;
    float m[16];
    mat4_perspective_reverse_z(fovy, aspect, near, m);
    const float g = 1.0f / std::tan(fovy / 2);
    for (int i = 0; i < 16; ++i) {
        float want = 0;
        if (i == 0) want = g / aspect;
        if (i == 5) want = g;
        if (i == 11) want = -1;
        if (i == 14) want = near;
        EXPECT_FLOAT_EQ(m[i], want) << i;
    }
    // Clip z is the constant `near` and clip w is -z_eye, so depth is near / distance: 0.25 / 0.25
    // = 1, 0.25 / 0.5 = 0.5, and 2.5e-7 at a million units. It nears 0 without reaching it.
    auto depth = [&](float z_eye) {
        const float v[4] = {0, 0, z_eye, 1};
        float c[4];
        transform(m, v, c);
        return c[2] / c[3];
    };
    EXPECT_FLOAT_EQ(depth(-near), 1.0f);
    EXPECT_FLOAT_EQ(depth(-2 * near), 0.5f);
    EXPECT_LT(depth(-1e6f), 1e-6f);
}

TEST(Matrix, InvertTimesMatrixIsIdentityOnRandomMatrices) {
    // A fixed seed, so a failure comes back on the next run.
    std::mt19937 rng(46);
    std::uniform_real_distribution<float> d(-10, 10);
    for (int n = 0; n < 200; ++n) {
        float m[16], inv[16], p[16];
        for (float& x : m) x = d(rng);
        ASSERT_TRUE(mat4_invert(m, inv));
        mat4_mul(m, inv, p);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5) << n << " " << i;
    }
    float id[16], out[16];
    mat4_identity(id);
    ASSERT_TRUE(mat4_invert(id, out));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], id[i]);
}

TEST(Matrix, InvertOfASingularMatrixLeavesTheOutputAlone) {
    float m[16];
    mat4_identity(m);
    m[13] = 5;  // a translation is fine...
    float out[16];
    // 42 marks elements that the call has not written.
    for (float& x : out) x = 42;
    ASSERT_TRUE(mat4_invert(m, out));
    EXPECT_FLOAT_EQ(out[13], -5);
    // ...a zero row is not.
    m[2] = m[6] = m[10] = m[14] = 0;
    for (float& x : out) x = 42;
    // A row of zeros makes the determinant 0, so no inverse exists.
    EXPECT_FALSE(mat4_invert(m, out));
    for (float x : out) EXPECT_EQ(x, 42);
    float bad[16];
    mat4_identity(bad);
    // NaN does not compare equal to 0, so a check for a zero determinant alone would let this
    // matrix through.
    bad[0] = std::nanf("");
    EXPECT_FALSE(mat4_invert(bad, out));
    for (float x : out) EXPECT_EQ(x, 42);
}

TEST(Matrix, EnvFacesAreTheTableClampedToItsRange) {
    struct Row {
        int face;
        float f[3], r[3], u[3];
    };
    // The last two rows are out of range: -3 must give face 0 and 9 must give face 5.
    const Row rows[] = {
        {0, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {1, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {2, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {3, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {4, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {5, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {-3, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {9, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Row& row : rows) {
        float f[3], r[3], u[3];
        env_face(row.face, f, r, u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f[i], row.f[i]) << row.face;
            EXPECT_EQ(r[i], row.r[i]) << row.face;
            EXPECT_EQ(u[i], row.u[i]) << row.face;
        }
        // right = forward x up.
        EXPECT_EQ(r[0], f[1] * u[2] - f[2] * u[1]) << row.face;
        EXPECT_EQ(r[1], f[2] * u[0] - f[0] * u[2]) << row.face;
        EXPECT_EQ(r[2], f[0] * u[1] - f[1] * u[0]) << row.face;
    }
}

}  // namespace
