/*
 * Turns one edit from a settings page, a row id with an unsigned value, into a write to the
 * Settings record. apply_edit looks the id up in a series of constant tables, one per storage
 * rule, and writes straight through the member pointer it finds. An id found in none of them goes
 * to special_edit, which works on a copy that replaces the record only when the edit is accepted.
 * language_edit stands apart because it needs the language list from Env, and extra_flag reads
 * through the same table that apply_edit writes through.
 */
#include "settings/row_edit.h"

#include <algorithm>
#include <array>

#include "settings/paint.h"
#include "settings/presets.h"

namespace q9settings {
namespace {

// The member pointer ties a row to its field without naming a particular record, so one constant
// table serves whichever Settings is passed in. find_id relies on the member being called id in
// every table's entry type.
struct FlagId {
    uint32_t id;
    bool Settings::*field;
};
struct NumberId {
    uint32_t id;
    int32_t Settings::*field;
};
// max has the same 64-bit type as the edit's value, so the clamp happens before the value is
// narrowed to int32_t.
struct LimitedId {
    uint32_t id;
    int32_t Settings::*field;
    uint64_t max;
};

constexpr FlagId kFlags[] = {
    {2, &Settings::fullscreen},
    {3, &Settings::vsync},
    {5, &Settings::interpolation},
    {6, &Settings::hud_wide},
    {8, &Settings::movie_fill},
    {12, &Settings::pause_unfocused},
    {13, &Settings::fast_loading},
    {22, &Settings::hd_textures},
    {23, &Settings::car_detail_highest},
    {24, &Settings::shadows},
    {25, &Settings::skid_marks},
    {26, &Settings::specular},
    {27, &Settings::sun},
    {28, &Settings::coronas},
    {29, &Settings::dither},
    {30, &Settings::whole_track},
    {40, &Settings::motion_blur},
    {42, &Settings::bloom},
    {43, &Settings::post_pc},
    {45, &Settings::scrapes},
    {47, &Settings::damage},
    {48, &Settings::glass_damage},
    {61, &Settings::fov_correction},
    {82, &Settings::skip_hint},
    {152, &Settings::rumble_triggers},
    {210, &Settings::launcher_at_start},
    {240, &Settings::photo_row},
    {245, &Settings::battery_saver},
    {272, &Settings::analog_pedals},
    {284, &Settings::car_decals},
    {290, &Settings::garage_camera},
    {291, &Settings::p2_car_decals},
    {371, &Settings::moon},
    {372, &Settings::surface_detail},
    {373, &Settings::ambient_occlusion},
    {383, &Settings::xbox_textures},
    {390, &Settings::sun_shadows},
    {430, &Settings::mirror_mode},
    {440, &Settings::orbit_camera},
    {450, &Settings::rpm_meter},
    {451, &Settings::boost_shake},
    {452, &Settings::ruckmar_pitch},
    {500, &Settings::crash_camera},
    {531, &Settings::party_tuk_tuks},
    {533, &Settings::party_crash_on_demand},
    {534, &Settings::party_ai_driver},
    {535, &Settings::party_kamikaze_traffic},
    {613, &Settings::prop_shadows},
    {660, &Settings::replay_camera_stay},
};

// Rows that show the switch inverted.
constexpr FlagId kInvertedFlags[] = {
    {230, &Settings::hide_save_screens},
    {241, &Settings::settings_back_keeps},
    {471, &Settings::idle_pause},
    {472, &Settings::long_event_end},
};

// The extras id table, shared with the EXTRAS tab.
constexpr FlagId kExtras[] = {
    {700, &Settings::extra_eliminator},
    {701, &Settings::extra_more_rivals},
    {702, &Settings::extra_traffic},
    {703, &Settings::extra_laps},
    {704, &Settings::extra_timed_elimination},
    {705, &Settings::extra_transmission},
    {706, &Settings::extra_start},
    {707, &Settings::extra_rival_style},
    {708, &Settings::extra_vantor_points},
    {709, &Settings::extra_time_limit},
    {710, &Settings::extra_traffic_pattern},
    {711, &Settings::extra_rivals_cars},
    {712, &Settings::extra_traffic_check},
    {713, &Settings::extra_heavyweights},
    {714, &Settings::extra_traffic_series},
    {717, &Settings::extra_car_viewer},
    {718, &Settings::extra_road_rage_rivals},
    {719, &Settings::extra_night},
    {720, &Settings::extra_rain},
};

// Numbers stored as 1 when "on", else 0.
constexpr NumberId kOnOffNumbers[] = {
    {85, &Settings::date_format},
    {91, &Settings::other_music_apps},
    {93, &Settings::sound_output},
    {94, &Settings::custom_music_loudness},
    {120, &Settings::screen_flashes},
    {122, &Settings::boost_mode},
    {130, &Settings::ghost},
    {141, &Settings::instant_restart},
    {150, &Settings::rumble},
    {160, &Settings::record_replays},
    {170, &Settings::developer_mods},
    {180, &Settings::split_layout},
    {190, &Settings::adaptive_triggers},
    {200, &Settings::series_shoulders},
    {220, &Settings::speed_units},
    {247, &Settings::upscaling},
    {280, &Settings::car_paint},
    {286, &Settings::p2_car_paint},
    {370, &Settings::time_of_day},
    {384, &Settings::voices},
    {441, &Settings::orbit_style},
    {461, &Settings::finish_camera},
    {490, &Settings::car_stats},
    {491, &Settings::turn_signals},
    {492, &Settings::road_rage_parts},
    {612, &Settings::reflect_update},
    {614, &Settings::reflect_resolution},
    {620, &Settings::replays},
    {650, &Settings::weather},
    {715, &Settings::extra_custom_cars},
    {716, &Settings::extra_beta_cars},
};

// Numbers stored as min(v, max).
constexpr LimitedId kLimited[] = {
    {7, &Settings::fe_layout, 2},
    {90, &Settings::playlist_mode, 2},
    {140, &Settings::speedrun_timer, 2},
    {235, &Settings::car_reflections, 2},
    {374, &Settings::tunnel_lights, 2},
    {389, &Settings::hd_texture_memory, 2},
    {433, &Settings::traffic_check, 2},
    {460, &Settings::camera_roll, 2},
    {610, &Settings::reflect_distance, 2},
    {611, &Settings::reflect_detail, 2},
    {721, &Settings::night_world_tour, 2},
    {722, &Settings::rain_world_tour, 2},
    {9, &Settings::latency, 3},
    {44, &Settings::sparks, 3},
    {46, &Settings::popcorn, 3},
    {121, &Settings::hud_colour_filter, 3},
    {123, &Settings::hud_size, 3},
    {255, &Settings::fps_view, 3},
    {256, &Settings::fps_corner, 3},
    {285, &Settings::paint_finish, 3},
    {432, &Settings::zezavazuradi_cars, 3},
    {501, &Settings::driver_labels, 3},
    {530, &Settings::party_crazy_ai, 3},
    {532, &Settings::party_moon_jump, 3},
    {470, &Settings::boot_to, 4},
};

// Numbers stored as base + step * min(v, max_step).
struct SteppedId {
    uint32_t id;
    int32_t Settings::*field;
    // The value 0 stores base. For camera_distance (base 90, step 10) value 1 stores 100 and
    // values from 6 up store 150.
    int32_t base, step;
    uint64_t max_step;
};
// The colour rows reach exactly 255 at their last step, 15 * 17, so the clamped step count also
// keeps a channel within a byte.
constexpr SteppedId kStepped[] = {
    {41, &Settings::radial_blur, 0, 10, 10},
    {62, &Settings::camera_distance, 90, 10, 6},
    {63, &Settings::camera_height, 0, 25, 4},
    {92, &Settings::custom_music_volume, 0, 10, 20},
    {651, &Settings::rain_volume, 0, 10, 20},
    {151, &Settings::rumble_strength, 10, 10, 9},
    {191, &Settings::adaptive_triggers_strength, 10, 10, 9},
    {281, &Settings::paint_red, 0, 15, 17},
    {282, &Settings::paint_green, 0, 15, 17},
    {283, &Settings::paint_blue, 0, 15, 17},
    {287, &Settings::p2_paint_red, 0, 15, 17},
    {288, &Settings::p2_paint_green, 0, 15, 17},
    {289, &Settings::p2_paint_blue, 0, 15, 17},
};

// Value index to stored value for the looked-up rows.
constexpr int32_t kMsaa[] = {1, 2, 4, 8};
// Position is the row's value and content is what gets stored, so the two orders differ: value 2
// stores 6 and value 3 stores 2. Reordering entries changes what a row writes.
constexpr int32_t kButtonPrompts[] = {0, 1, 6, 2, 3, 4, 5};
constexpr int32_t kDeformation[] = {1, 2, 0, 3, 4};

template <class Table>
auto find_id(const Table& table, uint32_t id) -> decltype(&table[0]) {
    // The loop variable has to be a reference: the returned pointer must point into the table, not
    // at a copy that ends with the loop.
    for (const auto& entry : table)
        if (entry.id == id) return &entry;
    return nullptr;
}

// N comes from the array itself, so the bound follows the table when entries are added. A value
// past the end leaves the field as it was.
template <size_t N>
void look_up(int32_t& field, const int32_t (&values)[N], uint64_t v) {
    if (v < N) field = values[v];
}

// Saturates instead of wrapping, so a huge value cannot turn negative. Callers here have already
// limited the value to the row's range.
int32_t as_number(uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); }

// Presets count from 0 here, unlike in layer_colour_edit. A value past the last preset changes
// nothing, yet the edit still counts as handled.
bool body_colour_edit(Settings& s, int player, uint64_t v) {
    if (v < kPaintPresets) {
        // A preset packs its channels as 0xRRGGBB: 0xC31E1E splits into 195, 30 and 30.
        const int32_t c = paint_preset_colours()[v];
        // PaintLayer holds pointers to the fields of s, so the writes below land in the record
        // itself.
        PaintLayer body = paint_layer(s, player, 0);
        *body.red = c >> 16 & 0xFF;
        *body.green = c >> 8 & 0xFF;
        *body.blue = c & 0xFF;
        *body.paint = 1;
    }
    return true;
}

// Value 0 turns the layer's paint off, 1 to kPaintPresets pick a preset, and a larger value turns
// paint on with the colour already stored.
bool layer_colour_edit(Settings& s, uint32_t id, uint64_t v) {
    const int index = static_cast<int>(id - 560);
    // Four ids per player: 566 gives index 6, which is player 1, layer 2.
    PaintLayer layer = paint_layer(s, index / 4, index % 4);
    // The channels stay untouched, so the colour is still there when paint is turned on again.
    if (v == 0) {
        *layer.paint = 0;
        return true;
    }
    if (v <= kPaintPresets) {
        // Value 0 is taken by "off", so the first preset is value 1 and the index is one less.
        const int32_t c = paint_preset_colours()[v - 1];
        *layer.red = c >> 16 & 0xFF;
        *layer.green = c >> 8 & 0xFF;
        *layer.blue = c & 0xFF;
    }
    *layer.paint = 1;
    return true;
}

// Sets one channel in steps of 15, so value 13 stores 195. The layer's paint switch is left alone.
bool channel_edit(Settings& s, uint32_t id, uint64_t v) {
    const int index = static_cast<int>(id - 570);
    // Twelve ids per player, three per layer: 588 gives index 18, which is player 1, layer 2,
    // channel 0 (red).
    const int player = index / 12, layer = index % 12 / 3, channel = index % 3;
    PaintLayer l = paint_layer(s, player, layer);
    int32_t* channels[3] = {l.red, l.green, l.blue};
    *channels[channel] = 15 * as_number(std::min<uint64_t>(v, 17));
    return true;
}

// The rows with a rule of their own; false when the id is none of them.
bool special_edit(Settings& s, const Edit& e, bool& handled) {
    const uint64_t v = e.value;
    const bool on = v != 0;
    // Set up front so that each case can simply return. Handled with a false result means the row
    // is known but the edit is refused.
    handled = true;
    switch (e.id) {
        case 1:
            // The bound keeps the cast within Preset's values; 5 is Custom, which changes nothing.
            if (v <= 5) s = with_preset(std::move(s), static_cast<Preset>(v));
            return true;
        case 4: {
            // The list depends on the cap in force, so the index has to be resolved against it
            // before frame_cap is overwritten.
            const std::vector<int32_t> caps = frame_cap_values(s.frame_cap);
            if (v < caps.size()) s.frame_cap = caps[v];
            return true;
        }
        // 0 stores -1; 1 to 5 store 0, 25, 50, 75 and 100.
        case 10: s.lead = v == 0 ? -1 : 25 * as_number(std::min<uint64_t>(v, 5)) - 25; return true;
        case 11: s.frames_in_flight = v == 0 ? -1 : as_number(std::min<uint64_t>(v, 3)); return true;
        case 20: look_up(s.msaa, kMsaa, v); return true;
        case 21:
            // The limit matches the seven entries of filter_names(), which this field indexes.
            if (v <= 6) s.filter = static_cast<uint8_t>(v);
            return true;
        // Value 6 would work out as 90, but stores 0, the game's own view. Its neighbours 5 and 7
        // store 85 and 95, and 12 or more stores 120.
        case 60: s.fov = v == 6 ? 0 : 60 + 5 * as_number(std::min<uint64_t>(v, 12)); return true;
        case 81: look_up(s.button_prompts, kButtonPrompts, v); return true;
        case 246:
            if (v < 8) s.render_scale = kRenderScales[v];
            return true;
        case 260:
            s.bloom = on;
            // Switching bloom off keeps the last level; switching it on stores 1 or 2.
            if (on) s.bloom_level = as_number(std::min<uint64_t>(v, 2));
            return true;
        case 292:
        case 293: return body_colour_edit(s, e.id == 293 ? 1 : 0, v);
        case 431:
            s.zezavazuradi_all_modes = on;
            // Compared exactly, not clamped: 1 turns on the first switch alone, 2 turns on both.
            s.zezavazuradi_full = v == 2;
            return true;
        case 502: look_up(s.deformation, kDeformation, v); return true;
        case 670:
            // An unknown value is refused here, where most rows clamp or ignore it, so the caller
            // sees false.
            if (v > 2) return false;
            s.graphics_api = as_number(v);
            return true;
        default: break;
    }
    // Colour rows take values and the factory rows below take actions; the wrong kind returns
    // false with handled still true.
    if (e.id >= 560 && e.id <= 567) return !e.is_action && layer_colour_edit(s, e.id, v);
    if (e.id >= 570 && e.id <= 593) return !e.is_action && channel_edit(s, e.id, v);
    if (e.id == 596 || e.id == 597) {
        if (!e.is_action) return false;
        paint_factory(s, e.id == 597 ? 1 : 0);
        return true;
    }
    handled = false;
    return false;
}

}  // namespace

bool extra_flag(const Settings& s, int32_t id) {
    // A negative id becomes a very large unsigned one, which matches no entry and so gives false.
    const FlagId* entry = find_id(kExtras, static_cast<uint32_t>(id));
    return entry && s.*entry->field;
}

bool language_edit(Settings& s, const Env& env, const Edit& e) {
    if (e.id != 270 || e.is_action) return false;
    // The lower bound also protects the subtraction below, since 0 - 1 would wrap to a huge index.
    if (e.value >= 1 && e.value <= env.languages.size())
        s.language = env.languages[e.value - 1].first;
    else
        s.language.clear();
    return true;
}

bool apply_edit(Settings& s, const Edit& e) {
    const uint64_t v = e.value;
    const bool on = v != 0;
    if (const FlagId* f = find_id(kFlags, e.id)) return s.*f->field = on, true;
    // The stored switch is the opposite of the row's: value 0 stores true.
    if (const FlagId* f = find_id(kInvertedFlags, e.id)) return s.*f->field = !on, true;
    if (const FlagId* f = find_id(kExtras, e.id)) return s.*f->field = on, true;
    if (const NumberId* n = find_id(kOnOffNumbers, e.id)) return s.*n->field = on ? 1 : 0, true;
    if (const LimitedId* n = find_id(kLimited, e.id)) return s.*n->field = as_number(std::min(v, n->max)), true;
    if (const SteppedId* n = find_id(kStepped, e.id)) {
        // The step count is limited before the multiplication, so a huge value cannot overflow it.
        s.*n->field = n->base + n->step * as_number(std::min(v, n->max_step));
        return true;
    }
    bool handled = false;
    // Working on a copy means a refused edit leaves the record unchanged, whatever a case wrote
    // before returning false. Rows found in a table never pay for the copy.
    Settings changed = s;
    const bool result = special_edit(changed, e, handled);
    if (handled && result) s = std::move(changed);
    return handled && result;
}

}  // namespace q9settings
