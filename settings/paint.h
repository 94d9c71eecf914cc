// Car paint: the four paint layers per player, the ten ready colours, the
// rows that choose a layer's colour, the game's CAR PAINT panel, RGB / HSV
// conversions and the colour picker's state machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/content.h"
#include "settings/settings.h"

namespace q9settings {

inline constexpr int kPaintPresets = 10;
inline constexpr int kCustomPaint = 10;  // paint_preset_of: no ready colour matches

// 0xRRGGBB, each channel clamped to 0..255 first.
int32_t pack_rgb(int32_t red, int32_t green, int32_t blue);

// The ten ready colours as 0xRRGGBB: Red, Orange, ..., Black.
const std::array<int32_t, kPaintPresets>& paint_preset_colours();
// 0..9 for the first ready colour equal in all three channels, else 10.
int paint_preset_of(int32_t red, int32_t green, int32_t blue);
// The ten names, plus "Custom" when the colour is no ready colour.
std::vector<std::string> paint_preset_names(int32_t red, int32_t green, int32_t blue);

// Pointers to one layer's paint (0 the game's colour, 1 its own) and
// channels. Player 1 means player 2, anything else player 1; the layer (0
// body, 1 decals, 2 wheels, 3 boost glow) is clamped to 0..3.
struct PaintLayer {
    int32_t* paint;
    int32_t* red;
    int32_t* green;
    int32_t* blue;
};
PaintLayer paint_layer(Settings& settings, int player, int layer);
// Every layer of the player back to the game's colours, and the decals on.
void paint_factory(Settings& settings, int player);

void rgb_to_hsv(const int rgb[3], float& hue, float& saturation, float& value);
void hsv_to_rgb(float hue, float saturation, float value, int rgb[3]);

// One frame's input of the picker (buttons are 1 while held).
struct PickerInput {
    uint8_t left = 0, right = 0, up = 0, down = 0, hue_down = 0, hue_up = 0, fine = 0, ok = 0, cancel = 0;
    float pointer_x = 0, pointer_y = 0;
    uint8_t pointer_active = 0, pointer_held = 0;  // pointer_held bit 0: button held
    float square_x = 0, square_y = 0, square_w = 0, square_h = 0;
    float bar_x = 0, bar_y = 0, bar_w = 0, bar_h = 0;
    float dt = 0;
};

struct ColourPicker {
    bool is_open = false;
    bool fine = false;
    bool previous_fine = false, previous_ok = false, previous_cancel = false;
    float hue = 0, saturation = 0, value = 0;
    std::array<int32_t, 3> colour{};
    std::array<int32_t, 3> start_colour{};

    enum Step : int32_t { kNothing = 0, kChanged = 1, kKept = 2, kCancelled = 3 };

    // Opens on a colour. Buttons held from the press that opened it act only
    // after they have been released.
    void open(const int rgb[3]);
    // Once per frame: kNothing (also while closed), kChanged, kKept (OK) or
    // kCancelled (the start colour restored).
    int32_t step(const PickerInput& input);
    Content::Picker for_drawing() const;
};

// The choice among "Game", the ready colours and "Custom" for one layer.
Row paint_preset_row(const Settings& settings, int player, int layer, int32_t id, const char* label, const char* help);

// The game's CAR PAINT panel as a one-tab Content.
Content paint_panel_content(const Settings& settings, int player, int layer, const Content::Picker& picker);
Content paint_panel_content(const Settings& settings, int player);

}  // namespace q9settings
