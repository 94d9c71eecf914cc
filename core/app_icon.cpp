#include "core/app_icon.h"

#include <algorithm>
#include <cmath>

namespace q9port {

namespace {

struct Colour {
    float r, g, b, a;
};

constexpr Colour kClear{0, 0, 0, 0};
constexpr Colour kPlate{0x1B / 255.0f, 0x1E / 255.0f, 0x24 / 255.0f, 1};   // the dark tile
constexpr Colour kOrange{0xFF / 255.0f, 0x7A / 255.0f, 0x1A / 255.0f, 1};  // the launcher's accent
constexpr Colour kTyre{0x4A / 255.0f, 0x50 / 255.0f, 0x5C / 255.0f, 1};    // the tyre
constexpr Colour kTread{0x33 / 255.0f, 0x37 / 255.0f, 0x40 / 255.0f, 1};   // grooves across the tyre

constexpr float kCentre = 64.0f;
constexpr float kTyreOuter = 54.0f;
constexpr float kTyreInner = 41.0f;
constexpr float kRimInner = 34.0f;
constexpr float kHub = 11.0f;
constexpr float kHubHole = 4.5f;
constexpr int kSpokes = 5;
constexpr float kSpokeHalfWidth = 4.0f;
constexpr float kPi = 3.14159265358979f;

// Inside the tile: a square with rounded corners, 2 px in from the edges.
bool in_plate(float x, float y) {
    constexpr float lo = 2, hi = 126, radius = 26;
    if (x < lo || x > hi || y < lo || y > hi) return false;
    const float cx = std::clamp(x, lo + radius, hi - radius);
    const float cy = std::clamp(y, lo + radius, hi - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// The distance of (x, y) from the segment from the centre outwards at `angle`.
float spoke_distance(float x, float y, float angle) {
    const float dx = std::cos(angle), dy = std::sin(angle);
    const float px = x - kCentre, py = y - kCentre;
    const float along = std::clamp(px * dx + py * dy, 0.0f, kTyreInner);
    const float ex = px - along * dx, ey = py - along * dy;
    return std::sqrt(ex * ex + ey * ey);
}

// The colour of one sample point.
Colour sample(float x, float y) {
    if (!in_plate(x, y)) return kClear;
    const float dx = x - kCentre, dy = y - kCentre;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r <= kTyreOuter && r >= kTyreInner) {
        // Eighteen grooves across the outer part of the tyre.
        const float turn = std::atan2(dy, dx) / (2 * kPi) * 18.0f;
        const float within = turn - std::floor(turn);
        return r > kTyreOuter - 7 && within < 0.3f ? kTread : kTyre;
    }
    if (r < kTyreInner && r >= kRimInner) return kOrange;
    if (r <= kHubHole) return kPlate;
    if (r <= kHub) return kOrange;
    for (int i = 0; i < kSpokes; ++i) {
        const float angle = -kPi / 2 + i * 2 * kPi / kSpokes;
        if (spoke_distance(x, y, angle) <= kSpokeHalfWidth) return kOrange;
    }
    return kPlate;
}

// 4 x 4 samples a pixel, averaged with premultiplied colour so that the edge
// of the tile fades into transparency without a dark fringe.
std::array<uint8_t, kAppIconBytes> draw_icon() {
    std::array<uint8_t, kAppIconBytes> out{};
    constexpr int kGrid = 4;
    for (int py = 0; py < kAppIconSide; ++py) {
        for (int px = 0; px < kAppIconSide; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kGrid; ++sy) {
                for (int sx = 0; sx < kGrid; ++sx) {
                    const Colour c = sample(px + (sx + 0.5f) / kGrid, py + (sy + 0.5f) / kGrid);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            uint8_t* p = &out[(size_t(py) * kAppIconSide + size_t(px)) * 4];
            if (a > 0) {
                p[0] = static_cast<uint8_t>(std::lround(r / a * 255));
                p[1] = static_cast<uint8_t>(std::lround(g / a * 255));
                p[2] = static_cast<uint8_t>(std::lround(b / a * 255));
            }
            p[3] = static_cast<uint8_t>(std::lround(a / (kGrid * kGrid) * 255));
        }
    }
    return out;
}

}  // namespace

const std::array<uint8_t, kAppIconBytes> kAppIconRgba = draw_icon();

}  // namespace q9port
