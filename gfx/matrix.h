// The renderer's matrix convention, in six free functions: every camera and
// cube-face matrix of the program is built here.
//
// A matrix is 16 floats in column-major order: element (row r, column c) lies
// at index c * 4 + r, so an affine matrix keeps its translation at 12, 13, 14.
// Vectors are columns (matrix x vector). Eye space is right-handed, looking
// down -z with y up. Clip depth is reverse Z: 1 at the near plane, falling to
// 0 at infinity (scene depth tests are greater-or-equal, depth clears to 0).
// No function allocates or fails loudly; all are safe on any thread.
#pragma once

namespace q9gfx {

// Writes the identity into m.
void mat4_identity(float m[16]);

// out = a x b. Both inputs are read whole before out is written, so out may be
// a or b.
void mat4_mul(const float a[16], const float b[16], float out[16]);

// The view matrix of a camera at eye looking along the direction forward (not
// at a target point), with up as the rough up direction. A zero forward is
// left unnormalised, and forward parallel to up gives a zero side axis: the
// matrix is then degenerate, but nothing is divided by zero.
void mat4_look(const float eye[3], const float forward[3], const float up[3], float out[16]);

// A reverse-Z projection with an infinite far plane for a vertical field of
// view fovy (radians), an aspect of width / height and a near distance: a
// point at z_eye = -near gets depth 1, one at -2 near depth 0.5.
void mat4_perspective_reverse_z(float fovy, float aspect, float near, float out[16]);

// The inverse of m, computed in double precision. False, with out untouched,
// when m is singular (a zero or not-a-number determinant).
bool mat4_invert(const float m[16], float out[16]);

// The basis of cube-map face 0..5 (+x, -x, +y, -y, +z, -z); face is clamped
// to that range. right = forward x up. A face's view matrix is
// mat4_look(eye, forward, up).
void env_face(int face, float forward[3], float right[3], float up[3]);

}  // namespace q9gfx
