// The PC settings record shared by the launcher and the game program, and the
// key table that names every value as pc_settings.ini writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace q9settings {

// One record of the port's PC settings: 179 values described by key_table(),
// the texture filter and three texts. Default construction gives the defaults.
struct Settings {
    bool fullscreen = false;
    bool vsync = false;
    int32_t frame_cap = -1;
    bool interpolation = true;
    bool hud_wide = true;
    int32_t fe_layout = 2;
    bool movie_fill = true;
    int32_t split_layout = 0;
    bool pause_unfocused = true;
    bool fast_loading = true;
    bool hide_save_screens = true;
    int32_t latency = 0;
    int32_t lead = -1;
    int32_t frames_in_flight = -1;
    int32_t msaa = 4;
    uint8_t filter = 6;  // index into filter_names()
    int32_t upscaling = 1;
    int32_t render_scale = 100;
    bool dither = false;
    bool hd_textures = true;
    std::string hd_pack_dir;
    bool xbox_textures = false;
    int32_t hd_texture_memory = 0;
    int32_t car_reflections = 2;
    int32_t reflect_distance = 0;
    int32_t reflect_detail = 0;
    int32_t reflect_update = 0;
    int32_t reflect_resolution = 0;
    bool car_detail_highest = false;
    bool shadows = true;
    bool skid_marks = true;
    bool specular = true;
    bool sun = true;
    bool coronas = true;
    bool whole_track = true;
    bool motion_blur = true;
    int32_t radial_blur = 50;
    bool bloom = true;
    int32_t bloom_level = 1;
    bool post_pc = true;
    bool scrapes = true;
    int32_t sparks = 3;
    int32_t popcorn = 3;
    bool damage = true;
    bool glass_damage = true;
    int32_t fov = 0;
    bool fov_correction = true;
    int32_t camera_distance = 100;
    int32_t camera_height = 0;
    int32_t car_paint = 0;
    int32_t paint_red = 195;
    int32_t paint_green = 30;
    int32_t paint_blue = 30;
    bool car_decals = true;
    int32_t p2_car_paint = 0;
    int32_t p2_paint_red = 30;
    int32_t p2_paint_green = 90;
    int32_t p2_paint_blue = 210;
    bool p2_car_decals = true;
    int32_t paint_finish = 0;
    int32_t decal_paint = 0;
    int32_t decal_red = 240;
    int32_t decal_green = 240;
    int32_t decal_blue = 240;
    int32_t wheel_paint = 0;
    int32_t wheel_red = 165;
    int32_t wheel_green = 165;
    int32_t wheel_blue = 180;
    int32_t flame_paint = 0;
    int32_t flame_red = 255;
    int32_t flame_green = 120;
    int32_t flame_blue = 0;
    int32_t p2_decal_paint = 0;
    int32_t p2_decal_red = 240;
    int32_t p2_decal_green = 240;
    int32_t p2_decal_blue = 240;
    int32_t p2_wheel_paint = 0;
    int32_t p2_wheel_red = 165;
    int32_t p2_wheel_green = 165;
    int32_t p2_wheel_blue = 180;
    int32_t p2_flame_paint = 0;
    int32_t p2_flame_red = 255;
    int32_t p2_flame_green = 120;
    int32_t p2_flame_blue = 0;
    int32_t time_of_day = 0;
    bool moon = true;
    bool surface_detail = false;
    bool ambient_occlusion = false;
    bool sun_shadows = false;
    bool prop_shadows = false;
    int32_t tunnel_lights = 1;
    int32_t weather = 0;
    int32_t rain_volume = 100;
    int32_t fps_view = 0;
    int32_t fps_corner = 0;
    bool skip_hint = true;
    int32_t button_prompts = 0;
    int32_t speed_units = 0;
    int32_t date_format = 0;
    bool photo_row = true;
    bool settings_back_keeps = true;
    bool battery_saver = false;
    bool launcher_at_start = true;
    std::string music_folder;
    int32_t playlist_mode = 0;
    int32_t sound_output = 0;
    int32_t custom_music_volume = 100;
    int32_t custom_music_loudness = 1;
    int32_t other_music_apps = 0;
    std::string language;
    int32_t voices = 0;
    int32_t screen_flashes = 0;
    int32_t hud_colour_filter = 0;
    int32_t hud_size = 0;
    int32_t boost_mode = 0;
    int32_t ghost = 0;
    int32_t speedrun_timer = 0;
    int32_t instant_restart = 0;
    int32_t replays = 0;
    bool mirror_mode = false;
    bool zezavazuradi_all_modes = false;
    bool zezavazuradi_full = false;
    int32_t zezavazuradi_cars = 1;
    int32_t party_crazy_ai = 0;
    int32_t party_moon_jump = 0;
    bool party_crash_on_demand = false;
    bool party_ai_driver = false;
    bool party_kamikaze_traffic = false;
    bool party_tuk_tuks = false;
    int32_t traffic_check = 0;
    int32_t rumble = 0;
    int32_t rumble_strength = 100;
    bool analog_pedals = true;
    bool rumble_triggers = false;
    int32_t adaptive_triggers = 0;
    int32_t adaptive_triggers_strength = 100;
    int32_t series_shoulders = 1;
    int32_t car_stats = 1;
    int32_t turn_signals = 0;
    int32_t road_rage_parts = 0;
    bool garage_camera = true;
    bool orbit_camera = true;
    int32_t boot_to = 0;
    bool idle_pause = true;
    bool long_event_end = true;
    bool extra_traffic = false;
    bool extra_laps = false;
    bool extra_road_rage_rivals = false;
    bool extra_timed_elimination = false;
    bool extra_transmission = false;
    bool extra_start = false;
    bool extra_rival_style = false;
    bool extra_vantor_points = false;
    bool extra_time_limit = false;
    bool extra_traffic_pattern = false;
    bool extra_rivals_cars = false;
    bool extra_traffic_check = false;
    bool extra_eliminator = true;
    bool extra_more_rivals = false;
    bool extra_heavyweights = false;
    bool extra_traffic_series = false;
    bool extra_car_viewer = false;
    int32_t extra_custom_cars = 0;
    int32_t extra_beta_cars = 0;
    bool extra_night = false;
    bool extra_rain = false;
    int32_t night_world_tour = 0;
    int32_t rain_world_tour = 0;
    bool rpm_meter = false;
    bool boost_shake = false;
    bool ruckmar_pitch = false;
    int32_t orbit_style = 0;
    int32_t camera_roll = 0;
    int32_t finish_camera = 0;
    int32_t driver_labels = 0;
    bool crash_camera = true;
    bool replay_camera_stay = false;
    int32_t deformation = 0;
    int32_t record_replays = 0;
    int32_t developer_mods = 0;
    bool upload_batch = true;
    int32_t graphics_api = 0;
    int32_t scene_depth = -1;

    // All 183 fields equal, texts compared byte for byte.
    bool operator==(const Settings&) const = default;
};

// One row of the key table: the key as written in the file and the field it
// names. A switch row has `flag` set and `number` null; a number row the other
// way round, with the range the file may give.
struct Key {
    const char* key;
    bool Settings::*flag;
    int32_t Settings::*number;
    int32_t min;
    int32_t max;

    bool is_switch() const { return flag != nullptr; }
    // The value as a number (a switch gives 0 or 1).
    int32_t get(const Settings& s) const { return flag ? (s.*flag ? 1 : 0) : s.*number; }
    // Stores a value; a switch takes any non-zero value as true.
    void set(Settings& s, int32_t value) const {
        if (flag)
            s.*flag = value != 0;
        else
            s.*number = value;
    }
    // The field of `a` equals the field of `b`.
    bool same(const Settings& a, const Settings& b) const { return get(a) == get(b); }
};

inline constexpr size_t kKeyCount = 179;
inline constexpr size_t kFilterCount = 7;

// The 179 rows in file order; every walk over the values follows this order.
std::span<const Key, kKeyCount> key_table();
// The row for a key (exact, case included), or null.
const Key* find_key(std::string_view key);
// "point", "bilinear", "trilinear", "aniso2", "aniso4", "aniso8", "aniso16".
std::span<const char* const, kFilterCount> filter_names();
// The filter index of a name (exact, lower case), or -1.
int filter_index(std::string_view name);

}  // namespace q9settings
