// Shapes and colours of the launcher, drawn on SDL's 2D renderer.
//
// Apart from the plain rectangle every shape becomes coloured triangles in
// one SDL_RenderGeometry call (a cross two) and anti-aliases itself: a filled
// edge fades to transparent over one physical pixel, a stroke fades on both
// sides. Curves get as many segments as their physical size needs.
//
// Module state (renderer, pixel size, round factor) and the palette are
// unsynchronised globals: main thread only.
#pragma once

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>

#include <array>
#include <cstddef>
#include <vector>

namespace q9launcher {

namespace draw {

// One point of an outline, in the renderer's logical coordinates.
struct P {
    float x = 0;
    float y = 0;
};

// The triangles of one shape, as handed to SDL_RenderGeometry.
struct Mesh {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

// 0xRRGGBB and an alpha as a colour.
constexpr SDL_FColor rgba(unsigned rgb, float alpha) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}
// a + t * (b - a) on all four channels; t is not clamped.
SDL_FColor mix(SDL_FColor a, SDL_FColor b, float t);
// c with its alpha multiplied by f.
SDL_FColor alpha(SDL_FColor c, float f);
// c laid over the opaque colour `under`, as one opaque colour: what a
// translucent shape over an opaque one comes to, drawn in one pass (and
// without blending its middle). c itself when it is opaque.
SDL_FColor over(SDL_FColor under, SDL_FColor c);

// Sets the renderer (not owned) and the size of one physical pixel in
// logical units (1 / UI scale). Nothing may be drawn before this is called.
void set_renderer(SDL_Renderer* renderer, float pixel);
// While set (not null), shapes and texts that lie wholly inside r are not
// drawn: an opaque panel drawn over them later in the frame hides them (the
// page under the on-screen keyboard). Null: all is drawn, as at start.
void set_hidden(const SDL_FRect* r);
// Whether the box lies wholly inside the hidden rectangle.
bool hidden(const SDL_FRect& box);
// Whether small shapes, gradients and the rims of large rounded rectangles
// are copied from textures kept per renderer (on at start) rather than drawn
// as triangles each time: the same pixels, a fraction of the cost on the
// software renderer. At most 16 MiB of textures are kept per renderer.
void set_keep_shapes(bool on);
// The bytes of the textures kept for the renderer (0 for none).
std::size_t kept_shape_bytes(SDL_Renderer* renderer);
// Multiplies every rounded-rectangle radius from now on (1 at start).
void set_round(float factor);
float round_factor();

void rect(const SDL_FRect& r, SDL_FColor c);  // filled, not anti-aliased
// rect(r, c) for a fill that an opaque round_rect(cover, radius) is drawn
// over next (a dialog's dimming under its panel): the middle that the cover
// hides is left out, which gives the same pixels without blending it.
void rect_beside(const SDL_FRect& r, SDL_FColor c, const SDL_FRect& cover, float radius);
void gradient(const SDL_FRect& r, SDL_FColor top_left, SDL_FColor top_right, SDL_FColor bottom_left,
              SDL_FColor bottom_right);
void convex(const std::vector<P>& outline, SDL_FColor c);  // any winding; convex only
void stroke(const std::vector<P>& outline, float width, SDL_FColor c, bool closed);
void round_rect(const SDL_FRect& r, float radius, SDL_FColor c);
// A closed stroke that lies wholly inside r.
void round_rect_outline(const SDL_FRect& r, float radius, float width, SDL_FColor c);
void disc(float cx, float cy, float radius, SDL_FColor c);
// A ring whose outer edge lies at `radius`.
void ring(float cx, float cy, float radius, float width, SDL_FColor c);
void line(float x0, float y0, float x1, float y1, float width, SDL_FColor c);
void check(float cx, float cy, float size, float width, SDL_FColor c);
void cross(float cx, float cy, float size, float width, SDL_FColor c);
// direction: -2 up, 1 right, -1 left, anything else down.
void chevron(float cx, float cy, float size, int direction, float width, SDL_FColor c);
void triangle(float cx, float cy, float size, SDL_FColor c);  // outlined
void square(float cx, float cy, float size, SDL_FColor c);    // outlined

// The geometry behind the shapes, with the module's current pixel size and
// round factor; nothing here draws.
//
// Per point, the offset o such that p + d * o lies at distance d from both
// edges meeting at p, mitred and cut at twice the distance at sharp turns.
// For a clockwise outline (y down) the offsets point outwards.
std::vector<P> miter_offsets(const std::vector<P>& outline, bool closed);
// The clockwise outline of a rounded rectangle: 4 corners, or 4 arcs of
// k + 1 points (k = radius in pixels / 1.5, 3..16).
std::vector<P> round_rect_path(const SDL_FRect& r, float radius);
// The regular polygon of disc and ring: radius in pixels * 1.2 points, 12..96.
std::vector<P> circle_points(float cx, float cy, float radius);
std::vector<P> chevron_points(float cx, float cy, float size, int direction);
// Empty for fewer than three points.
Mesh convex_mesh(const std::vector<P>& outline, SDL_FColor c);
// Empty for fewer than two points.
Mesh stroke_mesh(const std::vector<P>& outline, float width, SDL_FColor c, bool closed);

}  // namespace draw

// The UI palette, by role. Filled before main; the game's look overwrites it.
namespace palette {
extern SDL_FColor background;   // window clear colour
extern SDL_FColor sidebar;      // side bar and footer bar
extern SDL_FColor panel;        // cards, setting rows, panels
extern SDL_FColor control;      // button fill; a row under the pointer
extern SDL_FColor control_hot;  // button fill when focused or hovered
extern SDL_FColor divider;      // one-pixel divider lines
extern SDL_FColor text;         // main text, titles
extern SDL_FColor text_dim;     // secondary text, help lines
extern SDL_FColor text_faint;   // disabled labels, faint text
extern SDL_FColor accent;       // primary buttons, focus rings, headings
extern SDL_FColor accent_hot;   // primary button when focused or hovered
extern SDL_FColor good;         // success and OK states
extern SDL_FColor warning;      // warning states
extern SDL_FColor danger;       // errors, danger buttons
extern SDL_FColor on_accent;    // text on an accent fill
extern SDL_FColor outline;      // button outline; transparent unless the game's look sets it

// All sixteen entries, in the order above.
constexpr int kCount = 16;
using Colours = std::array<SDL_FColor, kCount>;
// The launcher's own palette, as it is before main.
Colours plain();
// The entries as they are now.
Colours current();
// Writes all sixteen entries.
void set(const Colours& colours);
}  // namespace palette

}  // namespace q9launcher
