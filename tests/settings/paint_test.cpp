/*
 * Checks the paint colour helpers, the colour picker and the panel rows built from them. The first
 * tests treat conversions and field lookup as pure functions with known numbers. The picker tests
 * drive one state machine through open and repeated step calls, where each step compares the
 * buttons with those of the step before, so the order of calls matters. The last two tests build
 * rows from a Settings object and check their ids, chosen values, swatches and locks.
 */
#include "settings/paint.h"

#include <gtest/gtest.h>

namespace q9settings {
namespace {

// A ready colour is recognised by an exact match only. There are ten, numbered 0 to 9, so the
// result 10 means "none of them". That is why (225, 30, 30) gives 0 while (226, 30, 30), one step
// away, gives 10.
TEST(Paint, ReadyColours) {
    EXPECT_EQ(paint_preset_colours()[0], 0xE11E1E);
    EXPECT_EQ(paint_preset_colours()[9], 0x0F0F0F);
    EXPECT_EQ(paint_preset_of(225, 30, 30), 0);
    EXPECT_EQ(paint_preset_of(226, 30, 30), 10);
    EXPECT_EQ(paint_preset_of(165, 165, 180), 8);
    EXPECT_EQ(paint_preset_names(225, 30, 30).size(), 10u);
    // A colour that is not ready gets an eleventh name at the end, so the index 10 from
    // paint_preset_of is also a valid index into this list.
    auto custom = paint_preset_names(195, 30, 30);
    ASSERT_EQ(custom.size(), 11u);
    EXPECT_EQ(custom.back(), "Custom");
    // Channels are clamped before packing: 300 becomes 255 (FF), -5 becomes 0 (00) and 16 stays
    // (10). Without the clamp, a value out of range would spill into its neighbour's bits.
    EXPECT_EQ(pack_rgb(300, -5, 16), 0xFF0010);
}

TEST(Paint, LayersAndFactoryColours) {
    Settings s;
    // The pointers lead into s itself, so the comparisons below check which field was chosen, not
    // what value it holds.
    struct Case {
        int player, layer;
        int32_t* paint;
        int32_t* blue;
    };
    // Out-of-range arguments still reach a real field. Players 2 and -1 both give player 1's
    // fields, layer 7 gives the last layer (flame) and layer -1 the first (car).
    const Case cases[] = {
        {0, 0, &s.car_paint, &s.paint_blue},        {1, 0, &s.p2_car_paint, &s.p2_paint_blue},
        {2, 1, &s.decal_paint, &s.decal_blue},      {-1, 7, &s.flame_paint, &s.flame_blue},
        {1, -1, &s.p2_car_paint, &s.p2_paint_blue}, {1, 2, &s.p2_wheel_paint, &s.p2_wheel_blue},
    };
    for (const Case& c : cases) {
        PaintLayer l = paint_layer(s, c.player, c.layer);
        EXPECT_EQ(l.paint, c.paint) << c.player << "/" << c.layer;
        EXPECT_EQ(l.blue, c.blue) << c.player << "/" << c.layer;
    }
    // Each switch starts away from its factory value, so a field the reset forgets shows up in the
    // sum or the flag below. The red channel is set to 7 because a reset turns the paint off but
    // must keep the mixed colour.
    s.p2_car_paint = s.p2_decal_paint = s.p2_wheel_paint = s.p2_flame_paint = 1;
    s.p2_car_decals = false;
    s.car_paint = 1;
    s.p2_paint_red = 7;
    paint_factory(s, 1);
    EXPECT_EQ(s.p2_car_paint + s.p2_decal_paint + s.p2_wheel_paint + s.p2_flame_paint, 0);
    EXPECT_TRUE(s.p2_car_decals);
    EXPECT_EQ(s.p2_paint_red, 7);
    EXPECT_EQ(s.car_paint, 1);  // player 1 untouched
}

TEST(Paint, HsvConversions) {
    struct Case {
        int rgb[3];
        float h, s, v;
    };
    // The last row shows clamping: (300, -4, 0) is read as (255, 0, 0) and so gives hue 0 at full
    // saturation. Black and the pure reds have hue 0, which keeps the result defined where no hue
    // can be derived.
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, 0},      {{255, 0, 0}, 0, 1, 1},     {{0, 0, 255}, 240, 1, 1}, {{0, 255, 0}, 120, 1, 1},
        {{255, 255, 0}, 60, 1, 1}, {{255, 0, 255}, 300, 1, 1}, {{300, -4, 0}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        float h, s, v;
        rgb_to_hsv(c.rgb, h, s, v);
        EXPECT_FLOAT_EQ(h, c.h) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(v, c.v);
    }
    int a[3], b[3];
    // Hue wraps round the circle, so -30 equals 330. At 330 blue lies halfway between magenta and
    // red: 0.5 * 255 = 127.5, which rounds up to 128.
    hsv_to_rgb(-30, 1, 1, a);
    hsv_to_rgb(330, 1, 1, b);
    EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(b, b + 3));
    EXPECT_EQ(std::vector<int>(b, b + 3), (std::vector<int>{255, 0, 128}));
    // Saturation is limited to 1, so 2 gives the same green as 1.
    hsv_to_rgb(120, 2, 1, a);
    hsv_to_rgb(120, 1, 1, b);
    EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(b, b + 3));
    // Every ready colour survives the round trip.
    for (int32_t c : paint_preset_colours()) {
        // The shifts bind tighter than the mask, so this takes bits 16-23, then 8-15, then 0-7.
        int rgb[3] = {c >> 16 & 255, c >> 8 & 255, c & 255}, back[3];
        float h, s, v;
        rgb_to_hsv(rgb, h, s, v);
        hsv_to_rgb(h, s, v, back);
        EXPECT_EQ(std::vector<int>(back, back + 3), std::vector<int>(rgb, rgb + 3)) << std::hex << c;
    }
}

// Buttons act on the step where they go down, not while they stay down. Opening counts them as
// already held, so the press that opened the picker cannot also confirm or cancel it.
TEST(Paint, PickerButtonsActOnPress) {
    const int red[3] = {255, 0, 0};
    ColourPicker picker;
    PickerInput held;
    EXPECT_EQ(picker.step(held), ColourPicker::kNothing);  // closed
    picker.open(red);
    held.ok = 1;
    EXPECT_EQ(picker.step(held), ColourPicker::kNothing);  // still held from opening
    EXPECT_TRUE(picker.is_open);
    // A step with the button up is needed first; only then does the next step with it down count
    // as a new press.
    held.ok = 0;
    EXPECT_EQ(picker.step(held), ColourPicker::kNothing);
    held.ok = 1;
    EXPECT_EQ(picker.step(held), ColourPicker::kKept);
    EXPECT_FALSE(picker.is_open);

    picker.open(red);
    PickerInput move;
    move.left = 1;
    move.hue_up = 1;
    move.dt = 0.05f;
    // Ten steps of 0.05 s move the colour for half a second. They also show the picker cancel as
    // released, so the first cancel step below counts as a press at once.
    for (int i = 0; i < 10; ++i) picker.step(move);
    EXPECT_NE(picker.colour, picker.start_colour);
    PickerInput cancel;
    cancel.cancel = 1;
    EXPECT_EQ(picker.step(cancel), ColourPicker::kCancelled);
    // Cancelling puts the colour from open back, so a caller that reads colour afterwards gets the
    // starting red and not the moved one.
    EXPECT_EQ(picker.colour, (std::array<int32_t, 3>{255, 0, 0}));
    EXPECT_FALSE(picker.is_open);

    picker.open(red);
    EXPECT_EQ(picker.step(cancel), ColourPicker::kNothing);  // held since opening
    EXPECT_TRUE(picker.is_open);
    EXPECT_EQ(picker.step(PickerInput{}), ColourPicker::kNothing);
    EXPECT_EQ(picker.step(cancel), ColourPicker::kCancelled);
}

// Movement is scaled by dt, and a step counts as 0.1 s at most, so a long frame cannot make the
// colour jump. The coarse rate is 0.8 per second: 0.1 s adds 0.08 to 128/255, giving about 0.582.
TEST(Paint, PickerRatesAndFineSteps) {
    const int grey[3] = {128, 128, 128};
    ColourPicker a, b;
    a.open(grey);
    b.open(grey);
    PickerInput slow;
    slow.up = 1;
    slow.dt = 0.5f;  // counts as 0.1 s
    PickerInput tenth = slow;
    tenth.dt = 0.1f;
    a.step(slow);
    b.step(tenth);
    EXPECT_FLOAT_EQ(a.value, b.value);
    EXPECT_NEAR(a.value, 128 / 255.0f + 0.08f, 1e-5);

    ColourPicker fine;
    fine.open(grey);
    PickerInput release;
    // This empty step releases the buttons that opening marked as held. Without it the press of
    // fine below would be ignored.
    fine.step(release);
    PickerInput press;
    press.fine = 1;
    fine.step(press);
    EXPECT_TRUE(fine.fine);
    // The copy has fine at 0, so the slower rate must come from the switched state kept in the
    // picker. One step of 0.1 s then moves 0.02 instead of 0.08, a quarter of the coarse rate.
    PickerInput down = tenth;
    down.up = 0;
    down.down = 1;
    float before = fine.value;
    fine.step(down);
    EXPECT_NEAR(before - fine.value, 0.02f, 1e-5);
    EXPECT_EQ(fine.for_drawing().fine, true);
}

TEST(Paint, PickerPointer) {
    const int red[3] = {255, 0, 0};
    PickerInput in;
    in.pointer_active = 1;
    in.pointer_held = 1;
    in.square_x = 10, in.square_y = 10, in.square_w = 100, in.square_h = 100;
    in.bar_x = 120, in.bar_y = 10, in.bar_w = 10, in.bar_h = 100;

    ColourPicker p;
    p.open(red);
    // The square spans 10 to 110 both ways. Saturation grows to the right, (60 - 10) / 100 = 0.5,
    // and value falls downwards, 1 - (35 - 10) / 100 = 0.75. Unlike the buttons, a held pointer
    // works on the first step after opening.
    in.pointer_x = 60, in.pointer_y = 35;
    EXPECT_EQ(p.step(in), ColourPicker::kChanged);
    EXPECT_FLOAT_EQ(p.saturation, 0.5f);
    EXPECT_FLOAT_EQ(p.value, 0.75f);

    in.pointer_x = 125, in.pointer_y = 110;  // the bar's bottom edge
    p.step(in);
    // The bottom edge still belongs to the bar, but the fraction 1 is limited to 0.9999. The hue
    // therefore ends at 359.964 and does not reach 360, which is the same red as 0.
    EXPECT_FLOAT_EQ(p.hue, 0.9999f * 360);
    in.pointer_y = 111;  // below it: outside
    const float hue = p.hue;
    EXPECT_EQ(p.step(in), ColourPicker::kNothing);
    EXPECT_EQ(p.hue, hue);

    // The pointer sits on the bar's top edge, where (10 - 10) / 0 has no result, so a box without
    // height has to be left out before any division.
    in.bar_h = 0;  // a degenerate box takes no input
    in.pointer_y = 10;
    EXPECT_EQ(p.step(in), ColourPicker::kNothing);
    EXPECT_EQ(p.hue, hue);
}

// Value 0 is the game's own paint, so a ready colour sits at its preset index plus one. "Custom"
// is listed last, and only while the stored channels match no ready colour: 1 + 10 + 1 = 12
// entries, or 11 once red becomes 225 and the colour is ready colour 0.
TEST(Paint, PresetRow) {
    Settings s;
    Row game = paint_preset_row(s, 0, 0, 560, "COLOUR", "h");
    EXPECT_EQ(game.values.size(), 12u);  // (195, 30, 30) is no ready colour
    EXPECT_EQ(game.value, 0u);
    EXPECT_EQ(game.swatch, kNoColour);
    s.car_paint = 1;
    // Turning the paint on with the default channels selects the last entry, whose swatch shows
    // the stored colour: 195, 30, 30 is C3, 1E, 1E.
    Row own = paint_preset_row(s, 0, 0, 560, "COLOUR", "h");
    EXPECT_EQ(own.value, 11u);
    EXPECT_EQ(own.swatch, 0xC31E1E);
    EXPECT_EQ(own.swatches.back(), 0xC31E1E);
    s.paint_red = 225;
    Row ready = paint_preset_row(s, 0, 0, 560, "COLOUR", "h");
    EXPECT_EQ(ready.values.size(), 11u);
    EXPECT_EQ(ready.value, 1u);
    EXPECT_EQ(ready.values[1], "Red");
}

TEST(Paint, PanelContent) {
    Settings s;
    s.p2_wheel_paint = 1;
    s.p2_wheel_red = 10, s.p2_wheel_green = 171, s.p2_wheel_blue = 255;
    Content::Picker picker{true, 12, 0.5f, 0.25f, false};
    Content c = paint_panel_content(s, 1, 2, picker);
    EXPECT_EQ(c.title, "PLAYER 2 CAR PAINT");
    EXPECT_EQ(c.picker, picker);
    ASSERT_EQ(c.tabs.size(), 1u);
    const auto& rows = c.tabs[0].rows;
    std::vector<int32_t> ids;
    for (const Row& r : rows) ids.push_back(r.id);
    // The ids carry player and layer. For player 1 and layer 2 the colour row is 560 + 4 + 2 =
    // 566, and the channels start at 570 + 12 + 6 = 588.
    EXPECT_EQ(ids, (std::vector<int32_t>{594, 566, 595, 588, 589, 590, 285, 291, 597}));
    EXPECT_EQ(rows[0].value, 2u);
    EXPECT_EQ(rows[2].values, std::vector<std::string>{"#0AABFF"});
    EXPECT_EQ(rows[2].flags, 0);
    EXPECT_EQ(rows[2].swatch, 0x0AABFF);
    // The text shows the exact channel while value is the nearest step of 15: 10 goes to step 1,
    // and 171 / 15 = 11.4 goes to step 11.
    EXPECT_EQ(rows[3].value_text, "10");
    EXPECT_EQ(rows[3].value, 1u);  // 10 is nearer to 15 than to 0
    EXPECT_EQ(rows[4].value, 11u);
    EXPECT_EQ(rows[3].flags, 0);
    EXPECT_EQ(rows[7].label, "DECALS");
    EXPECT_EQ(rows[6].label, "FINISH");
    EXPECT_EQ(rows[8].values, std::vector<std::string>{"Reset"});
    EXPECT_EQ(rows[8].flags, 0);

    // Without a layer and a picker the panel shows the first layer with the picker closed, hence
    // ids 560 and 570.
    Content p1 = paint_panel_content(Settings{}, 0);
    EXPECT_EQ(p1.title, "CAR PAINT");
    EXPECT_FALSE(p1.picker.open);
    const auto& r1 = p1.tabs[0].rows;
    EXPECT_EQ(r1[1].id, 560);
    EXPECT_EQ(r1[3].id, 570);
    EXPECT_EQ(r1[3].flags, kLocked);  // paint 0 greys out the channels
    EXPECT_EQ(r1[2].values, std::vector<std::string>{"#C31E1E"});
    EXPECT_EQ(r1[7].id, 284);
    EXPECT_EQ(r1[8].id, 596);
}

}  // namespace
}  // namespace q9settings
