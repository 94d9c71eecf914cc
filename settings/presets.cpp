/*
 * Turns named quality levels into concrete graphics settings, and derives other values from
 * Settings: the battery limits, the extras bit mask, percentages and the field-of-view scale.
 * with_preset is the base of the group: matching_preset recognises a preset by applying it and
 * looking for a difference, and safe_settings starts from LOW. Apart from resolve_extra_cars,
 * which edits its argument, the functions return their result and leave the caller's settings
 * alone.
 */
#include "settings/presets.h"

#include <cmath>
#include <cstdlib>

namespace q9settings {
namespace {

// Filter indices of filter_names().
constexpr uint8_t kBilinear = 1, kTrilinear = 2, kAniso4 = 4, kAniso16 = 6;

// kPresets fills these fields by position, so a field added or moved here needs the same change in
// each row of that table.
struct PresetValues {
    int32_t msaa, render_scale;
    uint8_t filter;
    bool car_detail_highest;
    int32_t car_reflections, reflect_distance, reflect_detail, reflect_update, reflect_resolution;
    bool specular, whole_track, motion_blur;
    int32_t radial_blur;
    bool bloom;
    int32_t bloom_level;
    bool post_pc;
    int32_t sparks_popcorn;
};

// PS2 ORIGINAL, LOW, MEDIUM, HIGH, ULTRA. HIGH equals the defaults.
constexpr PresetValues kPresets[5] = {
    {1, 100, kBilinear, false, 1, 0, 0, 0, 0, true, false, true, 50, true, 2, false, 3},
    {1, 75, kTrilinear, false, 1, 0, 0, 0, 0, false, true, false, 0, false, 1, false, 1},
    {2, 100, kAniso4, false, 2, 0, 0, 0, 0, true, true, true, 50, true, 1, false, 2},
    {4, 100, kAniso16, false, 2, 0, 0, 0, 0, true, true, true, 50, true, 1, true, 3},
    {8, 100, kAniso16, true, 2, 1, 2, 0, 1, true, true, true, 50, true, 1, true, 3},
};

}  // namespace

std::string preset_name(Preset preset) {
    switch (preset) {
        case Preset::Ps2Original: return "PS2 ORIGINAL";
        case Preset::Low: return "LOW";
        case Preset::Medium: return "MEDIUM";
        case Preset::High: return "HIGH";
        case Preset::Ultra: return "ULTRA";
        default: return "CUSTOM";
    }
}

// The enum's number picks the table row, so the enumerators must keep the table's order. Custom or
// any other number outside 0..4 returns the settings unchanged.
Settings with_preset(Settings s, Preset preset) {
    int index = static_cast<int>(preset);
    if (index < 0 || index > 4) return s;
    const PresetValues& p = kPresets[index];
    s.msaa = p.msaa;
    s.render_scale = p.render_scale;
    s.filter = p.filter;
    s.car_detail_highest = p.car_detail_highest;
    s.car_reflections = p.car_reflections;
    s.reflect_distance = p.reflect_distance;
    s.reflect_detail = p.reflect_detail;
    s.reflect_update = p.reflect_update;
    s.reflect_resolution = p.reflect_resolution;
    s.shadows = s.skid_marks = s.sun = s.coronas = s.scrapes = s.damage = s.glass_damage = true;
    s.specular = p.specular;
    s.whole_track = p.whole_track;
    s.motion_blur = p.motion_blur;
    s.radial_blur = p.radial_blur;
    s.bloom = p.bloom;
    s.bloom_level = p.bloom_level;
    s.post_pc = p.post_pc;
    s.sparks = s.popcorn = p.sparks_popcorn;
    // The higher presets leave sun_shadows as it is, so those presets match with it on or off. The
    // same holds for tunnel_lights in all presets but PS2 ORIGINAL.
    if (preset == Preset::Ps2Original || preset == Preset::Low) s.sun_shadows = false;
    if (preset == Preset::Ps2Original) s.tunnel_lights = 0;
    return s;
}

// A preset matches when applying it would change nothing, so settings that presets do not touch
// cannot prevent a match. No two rows share both msaa and render_scale, so at most one preset can
// match.
Preset matching_preset(const Settings& settings) {
    for (Preset p : {Preset::High, Preset::Ps2Original, Preset::Low, Preset::Medium, Preset::Ultra})
        if (with_preset(settings, p) == settings) return p;
    return Preset::Custom;
}

// The LOW preset has to come first, since it would overwrite the filter set after it. msaa and
// car_detail_highest repeat what LOW gives, which keeps them fixed here even if that row changes.
Settings safe_settings(Settings s) {
    s = with_preset(std::move(s), Preset::Low);
    s.filter = kBilinear;
    s.car_detail_highest = false;
    s.fullscreen = false;
    s.vsync = true;
    s.frame_cap = 0;
    s.latency = 0;
    s.lead = -1;
    s.frames_in_flight = -1;
    s.msaa = 1;
    s.dither = false;
    s.hd_textures = false;
    return s;
}

Settings on_battery(Settings s) {
    if (!s.battery_saver) return s;
    // Only ever lowers the load: a cap of 30 stays, while 144 becomes 60, and so does anything
    // below 1.
    if (s.frame_cap < 1 || s.frame_cap > 60) s.frame_cap = 60;
    if (s.sparks > 2) s.sparks = 2;
    if (s.popcorn > 2) s.popcorn = 2;
    return s;
}

std::string level_name(int level) {
    switch (level) {
        case 0: return "Off";
        case 1: return "Low";
        case 2: return "Medium";
        default: return "High";
    }
}

int level_percent(int level) {
    if (level < 1) return 0;
    if (level == 1) return 25;
    if (level == 2) return 50;
    return 100;
}

unsigned render_scale_index(int percent) {
    unsigned best = 0;
    // Widened to 64 bits so that the subtraction cannot overflow for an extreme percent. The
    // strict comparison below keeps the lower index when two scales are equally near.
    int64_t best_distance = std::llabs(static_cast<int64_t>(percent) - kRenderScales[0]);
    for (unsigned i = 1; i < 8; ++i) {
        int64_t d = std::llabs(static_cast<int64_t>(percent) - kRenderScales[i]);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

uint32_t extras_bits(const Settings& s) {
    auto bit = [](bool on, int n) { return on ? (1u << n) : 0u; };
    // Limits the value to 0..2 so that it fits its two-bit field, and gives 0 while the extra
    // itself is off. Night on with night_world_tour 2 sets bit 23 and puts 2 at bit 25, together
    // 0x04800000.
    auto tour = [](bool enabled, int32_t value) -> uint32_t {
        if (!enabled) return 0;
        return static_cast<uint32_t>(value < 0 ? 0 : value > 2 ? 2 : value);
    };
    return bit(s.extra_traffic, 0) | bit(s.extra_laps, 1) | bit(s.extra_road_rage_rivals, 2) |
           bit(s.extra_timed_elimination, 4) | bit(s.extra_transmission, 5) | bit(s.extra_start, 6) |
           bit(s.extra_rival_style, 7) | bit(s.extra_vantor_points, 8) | bit(s.extra_time_limit, 9) |
           bit(s.extra_traffic_pattern, 10) | bit(s.extra_rivals_cars, 11) | bit(s.extra_traffic_check, 12) |
           bit(s.extra_eliminator, 16) | bit(s.extra_more_rivals, 17) | bit(s.extra_heavyweights, 18) |
           bit(s.extra_traffic_series, 19) | bit(s.extra_custom_cars != 0, 20) | bit(s.extra_beta_cars != 0, 21) |
           bit(s.extra_car_viewer, 22) | bit(s.extra_night, 23) | bit(s.extra_rain, 24) |
           tour(s.extra_night, s.night_world_tour) << 25 | tour(s.extra_rain, s.rain_world_tour) << 27;
}

// A negative value means not yet decided; it becomes 1 or 0 by whether such cars were found. A
// value of 0 or more is left alone. extras_bits counts any nonzero value as on, so an undecided
// one would set its bit. The result tells whether the settings were changed.
bool resolve_extra_cars(Settings& s, bool custom_cars_found, bool beta_cars_found) {
    bool changed = false;
    if (s.extra_custom_cars < 0) {
        s.extra_custom_cars = custom_cars_found ? 1 : 0;
        changed = true;
    }
    if (s.extra_beta_cars < 0) {
        s.extra_beta_cars = beta_cars_found ? 1 : 0;
        changed = true;
    }
    return changed;
}

// The ratio of the half angle's tangent to that of 90 degrees: 60 gives about 0.577 and 120 about
// 1.732. 90 returns exactly 1 without rounding, and values below 1 also leave the scale at 1.
float fov_tangent_scale(int fov) {
    if (fov < 1 || fov == 90) return 1.0f;
    const double pi = 3.14159265358979323846;
    return static_cast<float>(std::tan(fov * pi / 360.0) / std::tan(pi / 4.0));
}

}  // namespace q9settings
