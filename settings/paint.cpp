/*
 * Maps a player and a layer to the matching fields of Settings through one table of member
 * pointers, and builds the rows and the panel that show them. ColourPicker works on its own copy
 * of a colour: open() loads it, step() runs once per frame and reports what happened, and
 * for_drawing() gives the state that paint_panel_content places in the panel. The picker never
 * writes to Settings, so its caller has to store the colour, for example through the pointers from
 * paint_layer. Hue, saturation and value are the picker's working state, and the RGB colour is
 * derived from them.
 */
#include "settings/paint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace q9settings {
namespace {

constexpr const char* kPresetNames[kPaintPresets] = {"Red",    "Orange", "Yellow", "Green",  "Blue",
                                                     "Purple", "Pink",   "White",  "Silver", "Black"};
// Names and colours belong together by index. That index plus one is the entry's place in the
// choice row, where "Game" comes first.
constexpr int32_t kPresetRgb[kPaintPresets][3] = {{225, 30, 30},   {255, 120, 0},  {255, 210, 0},  {30, 165, 60},
                                                  {30, 90, 225},   {120, 45, 180}, {240, 90, 165}, {240, 240, 240},
                                                  {165, 165, 180}, {15, 15, 15}};

int32_t clamp_channel(int32_t v) { return std::clamp(v, 0, 255); }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

int clamp_layer(int layer) { return std::clamp(layer, 0, 3); }
int player_index(int player) { return player == 1 ? 1 : 0; }

// Fields of the four layers, indexed [player][layer].
struct LayerFields {
    int32_t Settings::*paint;
    int32_t Settings::*red;
    int32_t Settings::*green;
    int32_t Settings::*blue;
};
constexpr LayerFields kLayers[2][4] = {
    {{&Settings::car_paint, &Settings::paint_red, &Settings::paint_green, &Settings::paint_blue},
     {&Settings::decal_paint, &Settings::decal_red, &Settings::decal_green, &Settings::decal_blue},
     {&Settings::wheel_paint, &Settings::wheel_red, &Settings::wheel_green, &Settings::wheel_blue},
     {&Settings::flame_paint, &Settings::flame_red, &Settings::flame_green, &Settings::flame_blue}},
    {{&Settings::p2_car_paint, &Settings::p2_paint_red, &Settings::p2_paint_green, &Settings::p2_paint_blue},
     {&Settings::p2_decal_paint, &Settings::p2_decal_red, &Settings::p2_decal_green, &Settings::p2_decal_blue},
     {&Settings::p2_wheel_paint, &Settings::p2_wheel_red, &Settings::p2_wheel_green, &Settings::p2_wheel_blue},
     {&Settings::p2_flame_paint, &Settings::p2_flame_red, &Settings::p2_flame_green, &Settings::p2_flame_blue}},
};

// Both indices are brought into range here, so callers may pass any player or layer number without
// leaving the table.
const LayerFields& layer_fields(int player, int layer) { return kLayers[player_index(player)][clamp_layer(layer)]; }

bool in_box(float x, float y, float bx, float by, float bw, float bh) {
    return x >= bx && x <= bx + bw && y >= by && y <= by + bh;
}

}  // namespace

// Clamping comes before the shifts so that an oversized channel cannot spill into its neighbour's
// byte. The ready colour Red, 225, 30, 30, packs to 0xE11E1E.
int32_t pack_rgb(int32_t red, int32_t green, int32_t blue) {
    return clamp_channel(red) << 16 | clamp_channel(green) << 8 | clamp_channel(blue);
}

const std::array<int32_t, kPaintPresets>& paint_preset_colours() {
    static const std::array<int32_t, kPaintPresets> colours = [] {
        std::array<int32_t, kPaintPresets> out{};
        for (int i = 0; i < kPaintPresets; ++i) out[i] = pack_rgb(kPresetRgb[i][0], kPresetRgb[i][1], kPresetRgb[i][2]);
        return out;
    }();
    return colours;
}

// The channels are compared exactly and unclamped, so 226, 30, 30 already counts as custom.
int paint_preset_of(int32_t red, int32_t green, int32_t blue) {
    for (int i = 0; i < kPaintPresets; ++i)
        if (kPresetRgb[i][0] == red && kPresetRgb[i][1] == green && kPresetRgb[i][2] == blue) return i;
    return kCustomPaint;
}

std::vector<std::string> paint_preset_names(int32_t red, int32_t green, int32_t blue) {
    std::vector<std::string> names(std::begin(kPresetNames), std::end(kPresetNames));
    if (paint_preset_of(red, green, blue) == kCustomPaint) names.push_back("Custom");
    return names;
}

// The pointers lead into `s` itself: writing through them changes the settings, and they are valid
// only as long as `s` is.
PaintLayer paint_layer(Settings& s, int player, int layer) {
    const LayerFields& f = layer_fields(player, layer);
    return {&(s.*f.paint), &(s.*f.red), &(s.*f.green), &(s.*f.blue)};
}

// Clears only each layer's switch. The channels keep their numbers, so a custom colour returns
// once the layer's paint is 1 again.
void paint_factory(Settings& s, int player) {
    for (int layer = 0; layer < 4; ++layer) *paint_layer(s, player, layer).paint = 0;
    (player_index(player) == 1 ? s.p2_car_decals : s.car_decals) = true;
}

// Hue comes out in degrees from 0 up to 360, saturation and value in 0..1. The largest channel
// picks the sixth of the colour circle to measure from, and adding 6 keeps a hue just below red
// positive. Pink, 240, 90, 165, has a delta of 150 steps, so -75 / 150 + 6 = 5.5 and the hue is
// 330. Greys have no hue and get 0; black also gets saturation 0, which avoids dividing by zero.
void rgb_to_hsv(const int rgb[3], float& hue, float& saturation, float& value) {
    float r = clamp_channel(rgb[0]) / 255.0f, g = clamp_channel(rgb[1]) / 255.0f, b = clamp_channel(rgb[2]) / 255.0f;
    float max = std::max({r, g, b});
    float delta = max - std::min({r, g, b});
    value = max;
    saturation = max > 0 ? delta / max : 0;
    if (delta <= 0)
        hue = 0;
    else if (r == max)
        hue = std::fmod((g - b) / delta + 6.0f, 6.0f) * 60.0f;
    else if (g == max)
        hue = ((b - r) / delta + 2.0f) * 60.0f;
    else
        hue = ((r - g) / delta + 4.0f) * 60.0f;
}

void hsv_to_rgb(float hue, float saturation, float value, int rgb[3]) {
    // fmod keeps the sign of its first argument, so 360 is added and the remainder taken again:
    // -30 becomes 330. An infinite hue turns into NaN here and is then set to 0.
    float h = std::fmod(std::fmod(hue, 360.0f) + 360.0f, 360.0f);
    if (!std::isfinite(h)) h = 0;
    float v = clamp01(value), s = clamp01(saturation);
    // c is the spread between the strongest and weakest channel, x the middle channel's share of
    // it, and m the amount added to all three. Hue 330, saturation 0.625 and value 0.941 give c
    // 0.588, x 0.294 and m 0.353, which is 240, 90, 165 again.
    float c = s * v;
    float x = c * (1 - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1));
    float m = v - c;
    float r, g, b;
    if (h < 60)
        r = c, g = x, b = 0;
    else if (h < 120)
        r = x, g = c, b = 0;
    else if (h < 180)
        r = 0, g = c, b = x;
    else if (h < 240)
        r = 0, g = x, b = c;
    else if (h < 300)
        r = x, g = 0, b = c;
    else
        r = c, g = 0, b = x;
    const float channels[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) rgb[i] = clamp_channel(static_cast<int32_t>(std::lround((m + channels[i]) * 255.0f)));
}

void ColourPicker::open(const int rgb[3]) {
    for (int i = 0; i < 3; ++i) colour[i] = start_colour[i] = clamp_channel(rgb[i]);
    const int clamped[3] = {colour[0], colour[1], colour[2]};
    rgb_to_hsv(clamped, hue, saturation, value);
    is_open = true;
    fine = false;
    // Pretending that the buttons were down in the frame before means step() sees no new press
    // until it has seen them up once.
    previous_fine = previous_ok = previous_cancel = true;
}

int32_t ColourPicker::step(const PickerInput& in) {
    if (!is_open) return kNothing;
    const bool fine_pressed = in.fine && !previous_fine;
    const bool ok_pressed = in.ok && !previous_ok;
    const bool cancel_was_held = previous_cancel;
    // Stored before any return below, so that each press counts once however the frame ends.
    previous_fine = in.fine != 0;
    previous_ok = in.ok != 0;
    previous_cancel = in.cancel != 0;
    // Cancel is tested before OK and wins when both are pressed in one frame. Only the RGB colour
    // is put back; the next open() computes hue, saturation and value anew.
    if (in.cancel && !cancel_was_held) {
        is_open = false;
        colour = start_colour;
        return kCancelled;
    }
    if (ok_pressed) {
        is_open = false;
        return kKept;
    }
    if (fine_pressed) fine = !fine;

    const float old_hue = hue, old_saturation = saturation, old_value = value;
    const float rate = fine ? 0.25f : 1.0f;
    // A long frame counts as at most 0.1 s, so a stall cannot make the colour jump: saturation and
    // value then move by 0.08 at the normal rate. A dt that is not finite moves nothing.
    const float t = std::isfinite(in.dt) ? std::clamp(in.dt, 0.0f, 0.1f) : 0.0f;
    saturation = clamp01(saturation + rate * t * 0.8f * (static_cast<float>(in.right) - in.left));
    value = clamp01(value + rate * t * 0.8f * (static_cast<float>(in.up) - in.down));
    // The hue goes round instead of stopping at an end. One frame turns it by at most 18 degrees,
    // so adding 360 is enough to keep the sum positive before the remainder is taken.
    hue = std::fmod(hue + rate * t * 180.0f * (static_cast<float>(in.hue_up) - in.hue_down) + 360.0f, 360.0f);

    // A box of no height would divide by zero; it takes no pointer input.
    if (in.pointer_active == 1 && (in.pointer_held & 1)) {
        const float x = in.pointer_x, y = in.pointer_y;
        if (in.square_w > 0 && in.square_h > 0 && in_box(x, y, in.square_x, in.square_y, in.square_w, in.square_h)) {
            // Saturation grows to the right and value grows upwards, while canvas y grows
            // downwards, hence the 1 minus. The pointer replaces what the buttons did to these two
            // in this frame.
            saturation = clamp01((x - in.square_x) / in.square_w);
            value = clamp01(1 - (y - in.square_y) / in.square_h);
        } else if (in.bar_w > 0 && in.bar_h > 0 && in_box(x, y, in.bar_x, in.bar_y, in.bar_w, in.bar_h)) {
            // Stops short of 360, which the wrap above would turn into 0 on the next step, moving
            // the hue from the bar's bottom to its top.
            hue = std::min(std::max((y - in.bar_y) / in.bar_h, 0.0f), 0.9999f) * 360.0f;
        }
    }

    if (hue == old_hue && saturation == old_saturation && value == old_value) return kNothing;
    int rgb[3];
    hsv_to_rgb(hue, saturation, value, rgb);
    // A small move may round to the same RGB colour. A fine step of 1/60 s changes value by about
    // 0.0033, less than one channel level, so the floats gather such moves and kChanged is
    // reported only once a channel differs.
    const bool changed = rgb[0] != colour[0] || rgb[1] != colour[1] || rgb[2] != colour[2];
    colour = {rgb[0], rgb[1], rgb[2]};
    return changed ? kChanged : kNothing;
}

Content::Picker ColourPicker::for_drawing() const { return {is_open, hue, saturation, value, fine}; }

Row paint_preset_row(const Settings& settings, int player, int layer, int32_t id, const char* label, const char* help) {
    const LayerFields& f = layer_fields(player, layer);
    const int32_t paint = settings.*f.paint, r = settings.*f.red, g = settings.*f.green, b = settings.*f.blue;
    std::vector<std::string> values{"Game"};
    for (std::string& name : paint_preset_names(r, g, b)) values.push_back(std::move(name));
    int64_t index = 0;
    if (paint == 1) index = paint_preset_of(r, g, b) + 1;  // "Custom" sits at 11

    Row row = choice_row(id, label, std::move(values), index, help);
    const int32_t own = pack_rgb(r, g, b);
    row.swatch = paint == 1 ? own : kNoColour;
    row.swatches.push_back(kGameColour);
    for (int32_t c : paint_preset_colours()) row.swatches.push_back(c);
    // Swatches run parallel to the value names, so the own colour is added only when "Custom" is
    // in the list.
    if (row.values.size() > 1 + kPaintPresets) row.swatches.push_back(own);
    return row;
}

Content paint_panel_content(const Settings& settings, int player, int layer, const Content::Picker& picker) {
    const int p = player_index(player);
    const int l = clamp_layer(layer);
    const LayerFields& f = layer_fields(player, layer);
    const int32_t paint = settings.*f.paint;
    const int32_t rgb[3] = {settings.*f.red, settings.*f.green, settings.*f.blue};
    const int32_t own = pack_rgb(rgb[0], rgb[1], rgb[2]);

    Content content;
    content.title = p == 1 ? "PLAYER 2 CAR PAINT" : "CAR PAINT";
    content.picker = picker;
    Tab tab{"CAR", {}};

    tab.rows.push_back(choice_row(594, "LAYER", {"Body", "Decals", "Wheels", "Boost glow"}, l,
                                  "Which part of the car the rows below colour: the body, its decals (logos, "
                                  "numbers and stripes), the wheels' rims or the boost glow. One colour of each "
                                  "for all your cars."));
    // The id encodes player and layer: player 2's wheels get 560 + 4 + 2 = 566. The channel rows
    // below use 570 to 593 in the same way, so neither range meets the fixed ids from 594 on.
    tab.rows.push_back(paint_preset_row(settings, player, layer, 560 + 4 * p + l, "COLOUR",
                                        "Game: the game's own colour. A ready colour, or Custom: the colour of "
                                        "the rows below."));

    char hex[16];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", clamp_channel(rgb[0]), clamp_channel(rgb[1]),
                  clamp_channel(rgb[2]));
    Row picker_row = action_row(595, "COLOUR PICKER", hex,
                                "Any colour: the square sets how strong and how bright it is, the bar its hue "
                                "(L1 / R1). CONFIRM keeps it, BACK puts the colour before back.");
    picker_row.flags = 0;
    picker_row.swatch = own;
    tab.rows.push_back(std::move(picker_row));

    const char* labels[3] = {"PAINT RED", "PAINT GREEN", "PAINT BLUE"};
    for (int c = 0; c < 3; ++c) {
        const int32_t v = clamp_channel(rgb[c]);
        // The bar has 18 positions, 15 channel steps apart, and the division rounds to the nearest
        // one. A channel of 100 sits at position 7, which stands for 105, while the text still
        // shows 100; 255 reaches position 17.
        Row row =
            counted_row(570 + 3 * (4 * p + l) + c, labels[c], 18, static_cast<uint64_t>((v + 7) / 15),
                        std::to_string(v), "The custom paint's colour, 0 to 255 for each of red, green and blue.");
        // The channels have no effect while the layer shows the game's colour, so their rows are
        // locked until its paint is 1.
        row.flags = paint == 1 ? 0 : kLocked;
        row.swatch = own;
        tab.rows.push_back(std::move(row));
    }

    // FINISH and DECALS are the full content's own rows.
    const Content full = build_content(settings, Env{});
    // The outer loop runs over the wanted ids, so the panel's order does not depend on where the
    // full content places these rows.
    for (int32_t wanted : {285, p == 1 ? 291 : 284}) {
        for (const Tab& t : full.tabs)
            for (const Row& row : t.rows) {
                if (row.id != wanted || row.kind == kHeading) continue;
                Row copy = row;
                // The panel's title already names player 2, so the prefix is dropped from the
                // copied label.
                if (p == 1 && copy.label.rfind("P2 ", 0) == 0) copy.label.erase(0, 3);
                tab.rows.push_back(std::move(copy));
            }
    }

    Row reset =
        action_row(596 + p, "FACTORY COLOURS", "Reset", "Every layer back to the game's colours, and the decals on.");
    reset.flags = 0;
    tab.rows.push_back(std::move(reset));
    content.tabs.push_back(std::move(tab));
    return content;
}

Content paint_panel_content(const Settings& settings, int player) {
    return paint_panel_content(settings, player, 0, Content::Picker{});
}

}  // namespace q9settings
