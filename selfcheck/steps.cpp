// The script of the self-check: 98 named steps in a fixed order. Most put the
// App into one state of one page or dialog for the step's shot; "update",
// "skip" and "start" run their checks (selfcheck/update_checks.h,
// selfcheck/skip_checks.h). The feature checks of the other steps come with
// the parts of the launcher they check: until then those steps show the page
// state their shot is of.
#include <SDL3/SDL.h>

#include <algorithm>

#include "app/app.h"
#include "app/bug_report.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/path_field.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "input/defaults.h"
#include "selfcheck/self_check.h"
#include "selfcheck/skip_checks.h"
#include "selfcheck/update_checks.h"
#include "selfcheck/virtual_pad.h"

namespace q9launcher::selfcheck {

namespace {

constexpr float kToTheEnd = 1000000;  // clamped to the page's end when drawn
constexpr int kLanguageRowId = 270;

// The pose the virtual controller holds from "controllers_pad" on: Cross and
// the right shoulder held, the left stick pushed, the right trigger pressed.
void hold_pose(SDL_Joystick* pad) {
    rest_virtual_pad(pad);
    SDL_SetJoystickVirtualButton(pad, 0, true);
    SDL_SetJoystickVirtualButton(pad, 10, true);
    SDL_SetJoystickVirtualAxis(pad, 0, -16000);
    SDL_SetJoystickVirtualAxis(pad, 1, -9000);
    SDL_SetJoystickVirtualAxis(pad, 5, 26000);
}

class Script {
public:
    explicit Script(Run& run) : run_(run), app_(run.app) {}

    std::vector<ScreenshotStep> steps();

private:
    void show(int page, bool inside, int focus) {
        set_page(app_, page);
        app_.page_focus = inside;
        app_.focus = focus;
    }
    void close_dialog() {
        if (app_.modal_open) close_modal(app_);
    }
    void stop_text() {
        if (app_.window) SDL_StopTextInput(app_.window);
    }
    void scroll(float to) { app_.page_scroll[static_cast<size_t>(app_.page)] = to; }
    size_t settings_tabs() const { return settings_page_content(app_).tabs.size(); }
    // The last content tab of that name, or one holding a row of that id.
    std::optional<size_t> settings_tab_named(const std::string& name, int row_id = -1) const {
        const q9settings::Content content = settings_page_content(app_);
        std::optional<size_t> found;
        for (size_t i = 0; i < content.tabs.size(); ++i) {
            if (!name.empty() && content.tabs[i].name == name) found = i;
            if (row_id >= 0 && std::any_of(content.tabs[i].rows.begin(), content.tabs[i].rows.end(),
                                           [&](const q9settings::Row& r) { return r.id == row_id; })) {
                found = i;
            }
        }
        return found;
    }
    // The Settings page's launcher section with the widget `pick` chooses
    // (from a drawn frame) focused, scrolled to it.
    void launcher_section(int focus) {
        close_dialog();
        set_page(app_, 3);
        app_.settings_tab = settings_tabs();
        app_.page_focus = true;
        draw_frame(app_);
        app_.focus = focus;
        app_.keep_focus_visible = true;
    }
    void steam_group() {
        launcher_section(0);
        if (app_.steam_button >= 0) app_.focus = app_.steam_button;
        scroll(kToTheEnd);
    }
    void portable_row() {
        launcher_section(0);
        if (app_.portable.row_index >= 0) app_.focus = app_.portable.row_index;
    }
    void language_rows(int focus) {
        close_dialog();
        set_page(app_, 3);
        if (const std::optional<size_t> tab = settings_tab_named("", kLanguageRowId)) app_.settings_tab = *tab;
        app_.page_focus = true;
        draw_frame(app_);
        app_.focus = app_.settings_lang_row >= 0 ? app_.settings_lang_row : focus;
        app_.keep_focus_visible = true;
    }
    void hd_end() {
        close_dialog();
        show(5, false, 0);
        scroll(kToTheEnd);
    }
    void game_end() {
        close_dialog();
        show(1, false, 0);
        scroll(kToTheEnd);
    }
    void showroom(bool inside) {
        close_dialog();
        show(9, inside, 0);
    }
    void credits(float to, bool follow) {
        show(11, true, 0);
        if (to > 0) scroll(to);
        app_.keep_focus_visible = follow;
    }
    void controls_editor(uint64_t whose, uint64_t device, uint64_t context) {
        close_dialog();
        set_page(app_, 4);
        app_.pads_tab = 1;
        app_.controls_whose = whose;
        app_.controls_device = device;
        app_.controls_context = context;
        app_.page_focus = true;
        draw_frame(app_);
        app_.focus = app_.controls_first_row >= 0 ? app_.controls_first_row : 0;
    }
    void reset_controls() {
        app_.rebind.cancel();
        app_.controls = q9native::input::default_controls();
    }

    Run& run_;
    App& app_;
};

std::vector<ScreenshotStep> Script::steps() {
    App& a = app_;
    return {
        {"play", [this] { show(0, true, 0); }},
        {"settings_display",
         [this, &a] {
             set_page(a, 3);
             a.settings_tab = 0;
             a.page_focus = true;
             a.focus = 3;
         }},
        {"settings_graphics",
         [&a] {
             a.settings_tab = 1;
             a.focus = 2;
         }},
        {"settings_effects",
         [this, &a] {
             a.settings_tab = 2;
             a.focus = 2;
             scroll(0);
         }},
        {"settings_extras",
         [this, &a] {
             const std::optional<size_t> extras = settings_tab_named("EXTRAS");
             show(3, true, 0);
             if (extras) a.settings_tab = *extras;
             scroll(0);
         }},
        {"settings_reset_confirm", [&a] { confirm_reset(a); }},
        {"settings_steam", [this] { steam_group(); }},
        {"settings_steam_added", [this] { steam_group(); }},
        {"settings_steam_own", [this] { steam_group(); }},
        {"settings_steam_running", [this] { steam_group(); }},
        {"settings_steam_none", [this] { steam_group(); }},
        {"settings_steam_reset", [this] { steam_group(); }},
        {"mods_files_pack",
         [this] {
             close_dialog();
             show(7, true, 2);
         }},
        {"hd",
         [this] {
             close_dialog();
             show(5, true, 0);
         }},
        {"hd_xbox", [this] { hd_end(); }},
        {"hd_xbox_progress", [this] { hd_end(); }},
        {"hd_xbox_failed", [this] { hd_end(); }},
        {"hd_xbox_imported", [this] { hd_end(); }},
        {"hd_xbox_remove", [this] { hd_end(); }},
        {"hd_xbox_removed", [this] { hd_end(); }},
        {"settings_portable", [this] { portable_row(); }},
        {"settings_portable_confirm", [this] { portable_row(); }},
        {"settings_portable_progress", [this] { portable_row(); }},
        {"settings_portable_on", [this] { portable_row(); }},
        {"play_portable_readonly",
         [this] {
             close_dialog();
             show(0, true, 0);
         }},
        {"settings_portable_remove", [this] { portable_row(); }},
        {"settings_portable_off", [this] { portable_row(); }},
        {"settings_portable_keep", [this] { portable_row(); }},
        {"settings_portable_disabled", [this] { portable_row(); }},
        {"settings_portable_end", [this] { portable_row(); }},
        {"music", [this] { show(6, true, 0); }},
        {"music_playlist", [this] { show(6, true, 4); }},
        {"mods", [this] { show(7, true, 2); }},
        {"mods_last", [this] { show(7, true, 14); }},
        {"game", [this] { show(1, false, 0); }},
        {"game_beta", [this] { game_end(); }},
        {"game_beta_donor", [this] { game_end(); }},
        {"saves",
         [this] {
             close_dialog();
             show(2, true, 4);
         }},
        {"settings_dj_offer", [this] { language_rows(0); }},
        {"settings_dj_importing", [this] { language_rows(0); }},
        {"settings_dj_imported", [this] { language_rows(0); }},
        {"settings_dj_cancelled", [this] { language_rows(0); }},
        {"settings_dj_remove_confirm", [this] { language_rows(0); }},
        {"settings_dj_removed", [this] { language_rows(0); }},
        {"settings_dj_end",
         [this, &a] {
             language_rows(0);
             a.focus = 0;
         }},
        {"saves_folder",
         [this] {
             close_dialog();
             show(2, true, 1);
         }},
        {"stats",
         [this] {
             show(8, false, 0);
             scroll(0);
         }},
        {"stats_achievements", [this, &a] { show(8, true, static_cast<int>(a.profiles.size()) + 6); }},
        {"replays", [this, &a] { show(10, true, a.replays.empty() ? 1 : 2); }},
        {"stats_new",
         [this, &a] {
             const int row = a.profiles.size() >= 2 ? 1 : 0;
             show(8, true, row);
             a.stats_row = static_cast<size_t>(row);
         }},
        {"controllers_none",
         [this, &a] {
             show(4, false, 0);
             a.pads_tab = 0;
         }},
        {"showroom", [this] { showroom(true); }},
        {"showroom_super", [this] { showroom(true); }},
        {"showroom_heavy", [this] { showroom(true); }},
        {"showroom_series_step", [this] { showroom(true); }},
        {"showroom_traffic", [this] { showroom(true); }},
        {"showroom_custom", [this] { showroom(true); }},
        {"showroom_custom_page", [this] { showroom(true); }},
        {"showroom_custom_last", [this] { showroom(true); }},
        {"showroom_left_out",
         [this] {
             showroom(false);
             scroll(kToTheEnd);
         }},
        {"showroom_beta", [this] { showroom(true); }},
        {"game_custom", [this] { game_end(); }},
        {"game_carpack", [this] { game_end(); }},
        {"game_carpack_done", [this] { game_end(); }},
        {"showroom_hd", [this] { showroom(true); }},
        {"showroom_hd_off", [this] { showroom(true); }},
        {"showroom_paint",
         [this, &a] {
             a.spare_settings = a.settings;  // put back by "settings_paint_end"
             a.settings.car_paint = 1;
             a.settings.paint_red = 30;
             a.settings.paint_green = 120;
             a.settings.paint_blue = 225;
             a.settings.paint_finish = 1;
             showroom(true);
         }},
        {"showroom_paint_pearl",
         [this, &a] {
             a.settings.paint_red = 225;
             a.settings.paint_green = 45;
             a.settings.paint_blue = 90;
             a.settings.paint_finish = 2;
             showroom(true);
         }},
        {"settings_paint",
         [this, &a] {
             a.settings.p2_car_paint = 1;
             set_page(a, 3);
             a.settings_tab = 1;
             a.page_focus = true;
             scroll(0);
             draw_frame(a);
             for (size_t i = 0; i < a.widgets.size(); ++i) {
                 if (a.widgets[i].description.rfind("Custom: your car in your own colour", 0) == 0) {
                     a.focus = static_cast<int>(i);
                     scroll(std::max(0.0f, a.widgets[i].rect.y - 150));
                     break;
                 }
             }
             a.keep_focus_visible = false;
         }},
        {"settings_paint_end",
         [this, &a] {
             a.settings = a.spare_settings;
             a.focus = 2;
             scroll(0);
         }},
        {"credits", [this] { credits(0, true); }},
        {"credits_mid", [this] { credits(520, false); }},
        {"credits_mods", [this] { credits(860, false); }},
        {"credits_end", [this] { credits(kToTheEnd, false); }},
        {"controllers_pad",
         [this, &a] {
             close_dialog();
             if (SDL_Joystick* pad = virtual_pad(run_.virtual_pad)) {
                 hold_pose(pad);
                 SDL_UpdateJoysticks();
                 take_events(a);  // the App opens it as a gamepad
             }
             show(4, true, 0);
             a.pads_tab = 0;
             a.button_test = true;
             a.pad_mode = true;
         }},
        {"controls_keyboard",
         [this] {
             reset_controls();
             controls_editor(0, 0, 0);
         }},
        {"controls_gamepad", [this] { controls_editor(0, 1, 0); }},
        {"controls_layout", [this] { controls_editor(0, 1, 0); }},
        {"controls_layout_xbox", [this] { controls_editor(0, 1, 0); }},
        {"controls_layout_xbox_menus", [this] { controls_editor(0, 1, 1); }},
        {"controls_gyro", [this] { controls_editor(0, 1, 0); }},
        {"controls_conflict", [this] { controls_editor(0, 1, 0); }},
        {"controls_shortcuts_photo",
         [this] {
             reset_controls();
             controls_editor(2, 0, 0);
         }},
        {"controls_shortcuts_photo_rebound", [this] { controls_editor(2, 0, 0); }},
        {"controls_shortcuts_photo_pad",
         [this] {
             reset_controls();
             controls_editor(2, 1, 0);
         }},
        {"controls_shortcuts_race_time",
         [this] {
             reset_controls();
             controls_editor(2, 1, 0);
         }},
        {"controls_race_time_refused", [] {}},
        {"type_path",
         [this, &a] {
             reset_controls();
             close_dialog();
             show(1, true, 0);
             a.pad_mode = false;
             ask_path(a, DialogKind::GameFolder, "Game data folder", "/home/me/Games/Vantor 3/game");
         }},
        {"keys",
         [this] {
             close_dialog();
             stop_text();
             show(3, true, 0);
         }},
        {"wheel",
         [this, &a] {
             show(3, true, 0);
             a.settings_tab = 1;
         }},
        {"showroom_pad", [this] { showroom(true); }},
        {"verbatim",
         [this] {
             close_dialog();
             show(5, true, 0);
         }},
        {"walk",
         [this] {
             close_dialog();
             stop_text();
             show(0, true, 0);
         }},
        {"osk",
         [this] {
             close_dialog();
             stop_text();
             show(0, true, 0);
         }},
        {"report",
         [this, &a] {
             close_dialog();
             show(0, true, 0);
             // The report goes into the shot folder, never among the player's files.
             a.report_dir = run_.dir;
             a.report_open_folder = false;
             write_bug_report(a);
         }},
        {"update", [this] { update_step(run_); }},
        {"skip", [this] { skip_step(run_); }},
        {"start", [this] { start_step(run_); }},
    };
}

}  // namespace

std::vector<ScreenshotStep> build_steps(Run& run) {
    // The script object lives as long as the steps that hold it.
    auto script = std::make_shared<Script>(run);
    std::vector<ScreenshotStep> steps = script->steps();
    for (ScreenshotStep& s : steps) s.action = [script, action = std::move(s.action)] { action(); };
    return steps;
}

}  // namespace q9launcher::selfcheck
