// A CPU preview of a decoded model: a small software rasteriser with a depth
// buffer, perspective-correct interpolation, one texture level per draw
// range, alpha test and blend, and a fixed flat light. For a quick picture of
// a car or track where no GPU device is at hand.
#pragma once

#include <cstdint>

#include "asset/image.h"
#include "asset/model.h"

namespace q9asset {

struct PreviewView {
    float yaw = 0;                // orbit angle around the vertical axis, degrees
    float pitch = 0;              // orbit elevation, degrees
    float fov = 45;               // vertical field of view, degrees
    float distance = 1.5f;        // orbit distance in bounding-sphere radii
    uint8_t textured = 1;         // bit 0: draw ranges sample their texture
    uint8_t lit = 1;              // 1: flat lighting
    uint8_t explicit_camera = 0;  // 1: eye and target below
    float eye[3] = {};
    float target[3] = {};
};

// Pictures larger than this on a side are not drawn.
constexpr int32_t kPreviewMaxSide = 16384;

// The RGBA picture; an empty one for a side of 0 or below, or above 16,384.
// Indices and textures outside the model are skipped.
Image render_preview(const Model& model, int32_t width, int32_t height, const PreviewView& view);

}  // namespace q9asset
