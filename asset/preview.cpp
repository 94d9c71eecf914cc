/*
 * Draws a model into an RGBA picture on the CPU, one triangle at a time. The renderer fills the
 * background, places a camera and projects each vertex once, then walks the draw ranges and tests
 * each covered pixel against a depth buffer before writing it. Blended ranges mix with what the
 * picture already holds and write depth as well, so the order of the draw ranges affects the
 * result. The working buffers live only for one call.
 */
#include "asset/preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace q9asset {

namespace {

struct V3 {
    float x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// A zero vector comes back unchanged instead of being divided by 0. With eye equal to target,
// forward is then zero, no vertex passes the near test and only the background remains.
V3 normalised(V3 a) {
    const float l = length(a);
    return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : a;
}
float dot(V3 a, V3 d) { return a.z * d.z + (a.x * d.x + a.y * d.y); }

struct Projected {
    float x = 0, y = 0, depth = 0;
    bool usable = false;
};

float channel(uint32_t rgba, int i) { return float(rgba >> (8 * i) & 0xFF) / 255.0f; }

}  // namespace

Image render_preview(const Model& model, int32_t width, int32_t height, const PreviewView& view) {
    Image image;
    if (width <= 0 || height <= 0 || width > kPreviewMaxSide || height > kPreviewMaxSide) return image;
    image.width = width;
    image.height = height;
    image.rgba.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = 40;
        image.rgba[i + 1] = 44;
        image.rgba[i + 2] = 52;
        image.rgba[i + 3] = 255;
    }
    // A model without vertices still gives a background picture of the requested size.
    if (model.vertices.empty()) return image;

    const V3 bmin{model.bounds_min[0], model.bounds_min[1], model.bounds_min[2]};
    const V3 bmax{model.bounds_max[0], model.bounds_max[1], model.bounds_max[2]};
    const float r = length(sub(bmax, bmin)) * 0.5f;
    const float half = view.fov * 3.1415927f / 180.0f * 0.5f;
    V3 eye, target;
    if (view.explicit_camera == 1) {
        eye = {view.eye[0], view.eye[1], view.eye[2]};
        target = {view.target[0], view.target[1], view.target[2]};
    } else {
        target = {(bmin.x + bmax.x) * 0.5f, (bmin.y + bmax.y) * 0.5f, (bmin.z + bmax.z) * 0.5f};
        const float yaw = view.yaw * 3.1415927f / 180.0f, pitch = view.pitch * 3.1415927f / 180.0f;
        // At r / sin(half) the bounding sphere just touches the edges of the vertical field of
        // view. For 45 degrees that is about 2.61 r, and the default distance of 1.5 makes it
        // about 3.92 r.
        const float D = r * view.distance / std::sin(half);
        eye = {target.x + std::sin(yaw) * D * std::cos(pitch), target.y + D * std::sin(pitch),
               target.z + std::cos(yaw) * D * std::cos(pitch)};
    }
    const V3 forward = normalised(sub(target, eye));
    // Forward crossed with the Y axis, so the horizon stays level; up is then right crossed with
    // forward.
    const V3 right = normalised(V3{-forward.z, 0, forward.x});
    const V3 up{right.y * forward.z - right.z * forward.y, right.z * forward.x - right.x * forward.z,
                right.x * forward.y - right.y * forward.x};
    const float cot = 1.0f / std::tan(half);
    // The near limit grows with the model, and its floor of 0.01 keeps the depths divided by in
    // the triangle loop above zero.
    const float near = std::max(r * 0.001f, 0.01f);
    const float aspect = float(width) / float(height);

    std::vector<Projected> projected(model.vertices.size());
    for (size_t i = 0; i < model.vertices.size(); ++i) {
        const Vertex& v = model.vertices[i];
        const V3 d = sub(V3{v.pos[0], v.pos[1], v.pos[2]}, eye);
        Projected& p = projected[i];
        // Depth is measured along the view direction, not as the straight distance to the eye.
        p.depth = dot(forward, d);
        p.x = (cot * dot(right, d) / aspect / p.depth * 0.5f + 0.5f) * float(width);
        // Y is flipped because row 0 is the top of the picture. Coordinates of a vertex at or
        // before the near limit mean nothing, so usable must be checked before they are read.
        p.y = (0.5f - cot * dot(up, d) / p.depth * 0.5f) * float(height);
        p.usable = p.depth > near;
    }

    std::vector<float> depth_buffer(size_t(width) * size_t(height), 1e30f);
    const bool sample = (view.textured & 1) != 0;
    for (const DrawRange& range : model.draws) {
        const Image* texture = nullptr;
        // A range whose texture index or level 0 pixels do not hold up is drawn untextured; the
        // size check keeps the texel lookup below inside the buffer.
        if (sample && range.texture >= 0 && size_t(range.texture) < model.textures.size()) {
            const auto& levels = model.textures[size_t(range.texture)].levels;
            if (!levels.empty() && levels[0].width > 0 && levels[0].height > 0 &&
                levels[0].rgba.size() >= size_t(levels[0].width) * size_t(levels[0].height) * 4)
                texture = &levels[0];
        }
        const bool instance = range.matrix >= 0 && size_t(range.matrix) < model.instance_colours.size();
        // The 64-bit sum cannot wrap, and one or two indices left over at the end are ignored.
        const uint64_t end = std::min<uint64_t>(uint64_t(range.first) + range.count, model.indices.size());
        for (uint64_t t = range.first; t + 3 <= end; t += 3) {
            const uint32_t idx[3] = {model.indices[t], model.indices[t + 1], model.indices[t + 2]};
            if (idx[0] >= projected.size() || idx[1] >= projected.size() || idx[2] >= projected.size()) continue;
            const Projected &p0 = projected[idx[0]], &p1 = projected[idx[1]], &p2 = projected[idx[2]];
            // Triangles are not clipped: one vertex too near the eye drops the whole triangle.
            if (!p0.usable || !p1.usable || !p2.usable) continue;
            // Twice the signed area. Dividing by it makes the weights positive inside for either
            // winding, so both faces are drawn; the negated test also drops NaN.
            const float A = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
            if (!(std::fabs(A) >= 1e-12f)) continue;
            const Vertex &v0 = model.vertices[idx[0]], &v1 = model.vertices[idx[1]], &v2 = model.vertices[idx[2]];
            float shade = 1.0f;
            if (view.lit == 1) {
                const V3 n = normalised(V3{v0.normal[0] + v1.normal[0] + v2.normal[0],
                                           v0.normal[1] + v1.normal[1] + v2.normal[1],
                                           v0.normal[2] + v1.normal[2] + v2.normal[2]});
                // The light direction has unit length and the absolute value lights both sides
                // alike, so shade runs from 0.45 to 1.
                shade = std::fabs(n.z * 0.31799936f + (n.x * 0.42399913f + n.y * 0.84799826f)) * 0.55f + 0.45f;
            }
            const float min_x = std::min({p0.x, p1.x, p2.x}), max_x = std::max({p0.x, p1.x, p2.x});
            const float min_y = std::min({p0.y, p1.y, p2.y}), max_y = std::max({p0.y, p1.y, p2.y});
            const int x_from = int(std::max(0.0f, std::floor(min_x)));
            const int x_to = int(std::min(float(width - 1), std::ceil(max_x)));
            const int y_from = int(std::max(0.0f, std::floor(min_y)));
            const int y_to = int(std::min(float(height - 1), std::ceil(max_y)));
            for (int py_i = y_from; py_i <= y_to; ++py_i) {
                for (int px_i = x_from; px_i <= x_to; ++px_i) {
                    const float px = float(px_i) + 0.5f, py = float(py_i) + 0.5f;
                    // Weights are taken at the pixel centre. A weight of exactly 0 counts as
                    // inside, so neighbouring triangles leave no gap along a shared edge.
                    const float l0 = ((p1.x - px) * (p2.y - py) - (p1.y - py) * (p2.x - px)) / A;
                    const float l1 = ((p2.x - px) * (p0.y - py) - (p2.y - py) * (p0.x - px)) / A;
                    const float l2 = 1.0f - l0 - l1;
                    if (l0 < 0 || l1 < 0 || l2 < 0) continue;
                    // One over depth is linear across the screen, depth is not. Halfway between
                    // depths 1 and 3, z is 1.5 and the weights below become 0.75 and 0.25.
                    const float z = 1.0f / (l0 / p0.depth + l1 / p1.depth + l2 / p2.depth);
                    const size_t at = size_t(py_i) * size_t(width) + size_t(px_i);
                    // At equal depth the pixel drawn first stays.
                    if (depth_buffer[at] <= z) continue;
                    const float w0 = l0 / p0.depth * z, w1 = l1 / p1.depth * z, w2 = l2 / p2.depth * z;
                    float c[4];
                    for (int k = 0; k < 4; ++k)
                        c[k] = channel(range.tint, k) *
                               (w0 * (float(v0.colour[k]) / 255.0f) + w1 * (float(v1.colour[k]) / 255.0f) +
                                w2 * (float(v2.colour[k]) / 255.0f));
                    // The instance colour replaces both tint and vertex colour in R, G and B;
                    // alpha still comes from those two.
                    if (instance) {
                        const auto& ic = model.instance_colours[size_t(range.matrix)];
                        for (int k = 0; k < 3; ++k) c[k] = ic[size_t(k)] * 128.5f / 255.0f;
                    }
                    const float s = model.colour_scale;
                    // A colour scale of 2 doubles the colour but leaves alpha as it was.
                    float alpha = s > 1 ? s * 0.5f * c[3] : c[3];
                    for (int k = 0; k < 3; ++k) c[k] *= s;
                    if (texture) {
                        const float u = w0 * v0.u + w1 * v1.u + w2 * v2.u;
                        const float v = w0 * v0.v + w1 * v1.v + w2 * v2.v;
                        // Coordinates repeat: u = -0.25 wraps to 0.75, column 192 of 256. A tiny
                        // negative u can round to exactly 1, which the upper limit catches.
                        const int col = std::min(int((u - std::floor(u)) * float(texture->width)), texture->width - 1);
                        const int row =
                            std::min(int((v - std::floor(v)) * float(texture->height)), texture->height - 1);
                        const uint8_t* texel =
                            &texture
                                 ->rgba[(size_t(std::max(row, 0)) * size_t(texture->width) + size_t(std::max(col, 0))) *
                                        4];
                        // This test must precede the depth write, or cut-out texels would hide
                        // surfaces drawn later behind them.
                        if (range.blend == 1 && texel[3] < 128) continue;
                        alpha = range.blend == 2 ? alpha * float(texel[3]) / 255.0f : 1.0f;
                        for (int k = 0; k < 3; ++k) c[k] *= float(texel[k]) / 255.0f;
                    }
                    depth_buffer[at] = z;
                    uint8_t* pixel = &image.rgba[at * 4];
                    for (int k = 0; k < 3; ++k) {
                        // The colour is cut at 1 before blending. For example, 200 at alpha 0.25
                        // over 40 gives 50 + 30 = 80.
                        float value = std::min(shade * c[k], 1.0f) * 255.0f;
                        if (range.blend == 2) value = value * alpha + (1.0f - alpha) * float(pixel[k]);
                        pixel[k] = uint8_t(std::clamp(value, 0.0f, 255.0f));
                    }
                    pixel[3] = 255;
                }
            }
        }
    }
    return image;
}

}  // namespace q9asset
