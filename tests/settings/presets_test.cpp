/*
 * Checks how quality presets are applied to and recognised in a Settings object, and the values
 * derived from settings. with_preset returns a changed copy, and matching_preset finds the preset
 * again from the fields alone, since no chosen preset is stored where the two could disagree. Safe
 * mode and battery mode are further copies with limits on top, and the remaining tests pin down
 * small conversions, the packed extras bits and the undecided car extras.
 */
#include "settings/presets.h"

#include <gtest/gtest.h>

namespace q9settings {
namespace {

// The defaults are the High preset, and a single touched field (msaa 4 to 2) is enough for Custom.
// Applying each preset to the defaults must lead back to that same preset, so no two of them may
// look alike.
TEST(Presets, MatchingFollowsTheAppliedPreset) {
    const Settings defaults;
    EXPECT_EQ(matching_preset(defaults), Preset::High);
    Settings s = defaults;
    s.msaa = 2;
    EXPECT_EQ(matching_preset(s), Preset::Custom);
    for (Preset p : {Preset::Ps2Original, Preset::Low, Preset::Medium, Preset::High, Preset::Ultra})
        EXPECT_EQ(matching_preset(with_preset(defaults, p)), p) << preset_name(p);
    // A value no preset touches does not break the match.
    s = with_preset(defaults, Preset::Medium);
    // Neither field belongs to a preset, so comparing whole Settings objects would wrongly report
    // Custom here.
    s.fullscreen = true;
    s.hd_pack_dir = "/p";
    EXPECT_EQ(matching_preset(s), Preset::Medium);
}

// A preset may leave some fields as they are, and matching has to skip those same fields. Here the
// first preset sets tunnel_lights to 0, High keeps that 0 although the default is 1, and the
// result still counts as High.
TEST(Presets, ValuesSomePresetsLeaveAlone) {
    Settings s = with_preset(Settings{}, Preset::Ps2Original);
    EXPECT_FALSE(s.sun_shadows);
    EXPECT_EQ(s.tunnel_lights, 0);
    EXPECT_EQ(s.filter, 1);
    EXPECT_EQ(s.bloom_level, 2);
    s = with_preset(s, Preset::High);
    EXPECT_EQ(s.tunnel_lights, 0);
    EXPECT_EQ(matching_preset(s), Preset::High);

    // sun_shadows shows both kinds of rule: Medium keeps the player's choice, Low switches it off.
    Settings shadows;
    shadows.sun_shadows = true;
    EXPECT_TRUE(with_preset(shadows, Preset::Medium).sun_shadows);
    EXPECT_FALSE(with_preset(shadows, Preset::Low).sun_shadows);

    Settings ultra = with_preset(Settings{}, Preset::Ultra);
    EXPECT_EQ(ultra.msaa, 8);
    EXPECT_TRUE(ultra.car_detail_highest);
    EXPECT_EQ(ultra.reflect_detail, 2);
    Settings low = with_preset(Settings{}, Preset::Low);
    EXPECT_EQ(low.render_scale, 75);
    EXPECT_EQ(low.radial_blur, 0);
    EXPECT_EQ(low.sparks, 1);
    EXPECT_EQ(low.popcorn, 1);
}

// Custom has no values of its own to apply, and numbers outside the enum (7 and -1) are handled
// like it, both when applied and when named.
TEST(Presets, CustomAndUnknownChangeNothing) {
    Settings s;
    s.msaa = 2;
    EXPECT_EQ(with_preset(s, Preset::Custom), s);
    EXPECT_EQ(with_preset(s, static_cast<Preset>(7)), s);
    EXPECT_EQ(with_preset(s, static_cast<Preset>(-1)), s);
    EXPECT_EQ(preset_name(static_cast<Preset>(7)), "CUSTOM");
    EXPECT_EQ(preset_name(Preset::Ps2Original), "PS2 ORIGINAL");
}

// Safe settings are the Low preset plus a fixed set of overrides. Each overridden field starts at
// another value, so an override that is missing shows up, while the language FR must come through
// unchanged.
TEST(Presets, SafeSettings) {
    Settings s;
    s.fullscreen = true;
    s.frame_cap = 144;
    s.lead = 40;
    s.hd_textures = true;
    s.dither = true;
    s.language = "FR";
    Settings safe = safe_settings(s);
    Settings expected = with_preset(s, Preset::Low);
    expected.filter = 1;
    expected.fullscreen = false;
    expected.vsync = true;
    expected.frame_cap = 0;
    expected.lead = -1;
    expected.msaa = 1;
    expected.dither = false;
    expected.hd_textures = false;
    EXPECT_EQ(safe, expected);
}

TEST(Presets, OnBattery) {
    struct Case {
        int32_t cap, want_cap;
        int32_t sparks, want_sparks;
    };
    // A cap that is 0, negative or above 60 becomes 60, while a lower one such as 30 stays. Sparks
    // and popcorn are limited to 2 but never raised: 3 becomes 2, and 0 stays 0.
    const Case cases[] = {{144, 60, 3, 2}, {30, 30, 1, 1}, {-1, 60, 2, 2}, {0, 60, 0, 0}, {60, 60, 3, 2}};
    for (const Case& c : cases) {
        Settings s;
        s.battery_saver = true;
        s.frame_cap = c.cap;
        s.sparks = s.popcorn = c.sparks;
        Settings b = on_battery(s);
        EXPECT_EQ(b.frame_cap, c.want_cap) << c.cap;
        EXPECT_EQ(b.sparks, c.want_sparks) << c.sparks;
        EXPECT_EQ(b.popcorn, c.want_sparks) << c.sparks;
    }
    // With battery_saver left at its default nothing is limited, so even a cap of 144 passes
    // through.
    Settings off;
    off.frame_cap = 144;
    EXPECT_EQ(on_battery(off), off);
}

TEST(Presets, DerivedValues) {
    // The list runs from the largest scale to the smallest. Values beyond either end take the end
    // entry (100000 gives 0, 10 gives 7), and a value between entries such as 112 still gets an
    // index.
    EXPECT_EQ(render_scale_index(112), 3u);
    EXPECT_EQ(render_scale_index(175), 0u);
    EXPECT_EQ(render_scale_index(10), 7u);
    EXPECT_EQ(render_scale_index(100000), 0u);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(render_scale_index(kRenderScales[i]), i);

    // The two functions treat -1 differently: the name falls back to "High", the percentage to 0.
    // Above the range the percentage stops at 100.
    EXPECT_EQ(level_name(-1), "High");
    EXPECT_EQ(level_name(0), "Off");
    EXPECT_EQ(level_name(2), "Medium");
    EXPECT_EQ(level_percent(-1), 0);
    EXPECT_EQ(level_percent(1), 25);
    EXPECT_EQ(level_percent(2), 50);
    EXPECT_EQ(level_percent(9), 100);

    // The scale is tan(fov / 2) relative to 90 degrees, whose half-angle tangent is 1. For 120
    // that is tan 60 = 1.732, for 60 it is tan 30 = 0.577. A fov of 0 means the game's own view
    // and leaves the scale at 1.
    EXPECT_FLOAT_EQ(fov_tangent_scale(0), 1.0f);
    EXPECT_FLOAT_EQ(fov_tangent_scale(90), 1.0f);
    EXPECT_NEAR(fov_tangent_scale(120), 1.7320508f, 1e-5);
    EXPECT_NEAR(fov_tangent_scale(60), 0.5773503f, 1e-5);
}

TEST(Presets, ExtrasBits) {
    Settings s;
    // Bit 16 is the eliminator extra, which is on by default. An undecided custom cars value of -1
    // counts as on and adds bit 20.
    EXPECT_EQ(extras_bits(s), 0x10000u);
    s.extra_custom_cars = -1;
    EXPECT_EQ(extras_bits(s), 0x110000u);
    s = Settings{};
    s.night_world_tour = 2;
    s.rain_world_tour = 1;
    EXPECT_EQ(extras_bits(s), 0x10000u);  // the tours count only with their extra on
    s.extra_night = true;
    s.extra_rain = true;
    // The night tour takes two bits from bit 25, so its value 2 sets bit 26. The rain tour starts
    // at bit 27.
    EXPECT_EQ(extras_bits(s), 0x10000u | 1u << 23 | 1u << 24 | 2u << 25 | 1u << 27);
    s.extra_eliminator = false;
    s.extra_traffic = s.extra_traffic_check = s.extra_car_viewer = true;
    s.extra_beta_cars = 1;
    s.night_world_tour = 0;
    s.rain_world_tour = 0;
    EXPECT_EQ(extras_bits(s), 1u | 1u << 12 | 1u << 21 | 1u << 22 | 1u << 23 | 1u << 24);
}

// -1 means undecided. Only such values are replaced, by 1 or 0 from the two flags, and the return
// value tells whether anything changed; the default 0 is a decision and stays.
TEST(Presets, ResolveExtraCars) {
    Settings s;
    EXPECT_FALSE(resolve_extra_cars(s, true, true));
    EXPECT_EQ(s, Settings{});
    s.extra_custom_cars = -1;
    s.extra_beta_cars = -1;
    EXPECT_TRUE(resolve_extra_cars(s, true, false));
    EXPECT_EQ(s.extra_custom_cars, 1);
    EXPECT_EQ(s.extra_beta_cars, 0);
}

}  // namespace
}  // namespace q9settings
