// The script of the self-check: 98 named steps in a fixed order. Most put the
// App into one state of one page or dialog for the step's shot; the steps of
// Add to Steam, the files pack, the Xbox import, portable mode, prototype
// cars, the car pack, DJ voices, the save folder and the verbatim check run
// the checks of selfcheck/checks.h, "showroom_hd" the showroom HD check
// (selfcheck/showroom_hd_check.h), the input steps those of
// selfcheck/input_checks.h, "walk" and "osk" theirs (selfcheck/walk.h,
// selfcheck/osk_checks.h), and "update", "skip" and "start" theirs
// (selfcheck/update_checks.h, selfcheck/skip_checks.h). step_pairs() names
// the steps that end what an earlier step began.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "app/app.h"
#include "app/bug_report_dialog.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/path_field.h"
#include "app/rebinding.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "app/showroom.h"
#include "input/defaults.h"
#include "input/port_actions.h"
#include "input/rebind.h"
#include "selfcheck/checks.h"
#include "selfcheck/input_checks.h"
#include "selfcheck/osk_checks.h"
#include "selfcheck/self_check.h"
#include "selfcheck/showroom_hd_check.h"
#include "selfcheck/skip_checks.h"
#include "selfcheck/update_checks.h"
#include "selfcheck/virtual_pad.h"
#include "selfcheck/walk.h"
#include "ui/game_data_panel.h"

namespace q9launcher::selfcheck {

namespace {

constexpr float kToTheEnd = 1000000;  // clamped to the page's end when drawn
// SDL scancodes number the letters from A = 4, so K is 4 + 10 = 14 and T is 4 + 19 = 23.
constexpr uint16_t kScancodeK = 14;
constexpr uint16_t kScancodeT = 23;
// Counted from 0 like the rows of controls_editor; a row added or removed before it in the list
// moves it, and this number has to follow.
constexpr int kPhotoMotionRow = 32;  // PHOTO: MOTION BLUR in the shortcuts list

namespace in = q9native::input;

// The pose the virtual controller holds from "controllers_pad" on: Cross and
// the right shoulder held, the left stick pushed, the right trigger pressed.
void hold_pose(SDL_Joystick* pad) {
    // Rest first, so that nothing from an earlier use of the pad mixes into the pose. The new
    // values reach SDL's readers at the next SDL_UpdateJoysticks, which the caller makes.
    rest_virtual_pad(pad);
    SDL_SetJoystickVirtualButton(pad, 0, true);
    SDL_SetJoystickVirtualButton(pad, 10, true);
    // Axes run from -32768 to 32767 and negative means left or up, so the stick is about half way
    // left and a quarter up.
    SDL_SetJoystickVirtualAxis(pad, 0, -16000);
    SDL_SetJoystickVirtualAxis(pad, 1, -9000);
    SDL_SetJoystickVirtualAxis(pad, 5, 26000);
}

// Holds what the step actions share: the Run, its App and small helpers that put the App into a
// state. The actions keep a plain pointer to this object, and the object plain references to the
// Run, so both must live until the last step has run.
class Script {
public:
    explicit Script(Run& run) : run_(run), app_(run.app) {}

    std::vector<ScreenshotStep> steps();

private:
    void show(int page, bool inside, int focus) {
        set_page(app_, page);
        // Written after set_page, so that the step's values stand whatever opening the page does
        // to them.
        app_.page_focus = inside;
        app_.focus = focus;
    }
    void close_dialog() {
        if (app_.modal_open) close_modal(app_);
    }
    void stop_text() {
        if (app_.window) SDL_StopTextInput(app_.window);
    }
    // Sets the offset of the page now shown, so it belongs after show or set_page.
    void scroll(float to) { app_.page_scroll[static_cast<size_t>(app_.page)] = to; }
    // The last content tab of that name.
    std::optional<size_t> settings_tab_named(const std::string& name) const {
        const q9settings::Content content = settings_page_content(app_);
        std::optional<size_t> found;
        for (size_t i = 0; i < content.tabs.size(); ++i) {
            // No break, so a later tab of the same name replaces an earlier find; without a match
            // the result is empty.
            if (content.tabs[i].name == name) found = i;
        }
        return found;
    }
    // A check's failure counts once.
    void count(bool failed) {
        if (failed) ++run_.check_failures;
    }
    // Steps 8 to 10 need the made-up Steam of step 7.
    bool steam_fixture_made() const {
        // steam_add_check sets the root before anything else, so an empty one means that step did
        // not run. A missing fixture is reported as skipped, not as a failure.
        if (!run_.steam.root.empty()) return true;
        print_skipped("steam", "the made-up Steam folder of step settings_steam_added is not there: it did not run");
        return false;
    }
    // Adds whatever number the check returns, unlike count, which adds one at most.
    void xbox(int stage) { run_.check_failures += xbox_textures_check(run_, stage); }
    void portable(int stage) { run_.check_failures += portable_check(run_, stage); }
    void game_end() {
        close_dialog();
        // Focus stays outside the page, as the shot is about its lower end and not about a widget.
        show(1, false, 0);
        scroll(kToTheEnd);
    }
    void showroom(bool inside) {
        close_dialog();
        show(9, inside, 0);
    }
    // The Showroom page without opening it anew when it is already shown
    // (opening forgets the car list and with it the chosen car); the list
    // rebuilt when the game data changed.
    void on_showroom() {
        close_dialog();
        // Opening is skipped when the page is already shown, which lets a run of showroom steps
        // build on the car and pose of the one before.
        if (app_.page != 9) set_page(app_, 9);
        data_fingerprint(app_);
    }
    void first_widget() {
        app_.page_focus = true;
        app_.focus = 0;
    }
    // The turntable still, at a pose of its own for the shot.
    void turntable(float yaw, float pitch, float zoom) {
        app_.turntable.yaw = yaw;
        app_.turntable.pitch = pitch;
        app_.turntable.zoom = zoom;
    }
    void stop_turning() {
        app_.turntable.auto_turn = false;
        app_.turntable.pause = 0;
    }
    // The first (or last) car of the list that `match` accepts, with its
    // series and paint `paint`; a list without one keeps the chosen car.
    template <typename Match>
    void select_car(Match match, int paint, bool last = false) {
        const std::vector<showroom::CarEntry>& cars = app_.showroom_cars;
        std::optional<size_t> found;
        for (size_t i = 0; i < cars.size(); ++i) {
            if (!match(cars[i])) continue;
            found = i;
            // With matches at 4, 5 and 6 the loop stops at 4, or goes on to the end and keeps 6
            // when `last` is set.
            if (!last) break;
        }
        if (found) showroom_select_car(app_, *found);
        // Written after the selection so that it stands, and also when no car matched.
        app_.paint = paint;
    }
    // A call with a class code and two numbers picks this overload over the template, whose third
    // parameter would need the number turned into a bool.
    void select_car(const char* class_code, int number, int paint) {
        select_car([&](const showroom::CarEntry& c) { return c.class_code == class_code && c.number == number; },
                   paint);
    }
    void select_in_group(const char* group, int paint, bool last) {
        select_car([&](const showroom::CarEntry& c) { return c.class_label == group; }, paint, last);
    }
    // The previous or next series with its first car, remembered in
    // launcher.ini; nothing with fewer than two series.
    void step_series(int step) {
        // The page comes first, so that the step is made from an up-to-date car list.
        on_showroom();
        step_showroom_series(app_, step);
        first_widget();
    }
    void credits(float to, bool follow) {
        show(11, true, 0);
        // With `to` at 0 the page keeps the offset it has. For the other offsets the callers pass
        // follow as false, or the focused first widget would pull the page back to the top.
        if (to > 0) scroll(to);
        app_.keep_focus_visible = follow;
    }
    // The controls editor of a player (0, 1) or the shortcuts (2) on a device
    // (0 keyboard, 1 controller) and context (0 driving, 1 menus), the row
    // `row` of its list focused (-1: the layout choice above it).
    void controls_editor(uint64_t whose, uint64_t device, uint64_t context, int row) {
        close_dialog();
        app_.button_test = false;
        set_page(app_, 4);
        app_.pads_tab = 1;
        app_.controls_whose = whose;
        app_.controls_device = device;
        app_.controls_context = context;
        app_.page_focus = true;
        app_.keep_focus_visible = true;
        // A frame is drawn first because controls_first_row is only known for the list as drawn.
        draw_frame(app_);
        // With the first row at widget 7, row 11 focuses widget 18 and row -1 focuses widget 6.
        // max keeps the index from going below 0, and a page without rows focuses its first
        // widget.
        app_.focus = app_.controls_first_row >= 0 ? std::max(0, app_.controls_first_row + row) : 0;
    }
    void reset_controls() {
        // Cancelled before the bindings are replaced, so that no half-made rebinding carries on
        // against the defaults.
        app_.rebind.cancel();
        app_.controls = q9native::input::default_controls();
    }

    Run& run_;
    App& app_;
};

// Only builds the list; the actions run later, one for each step. Many of them change just what
// differs from the step before, so moving a step can alter the shots of those after it.
std::vector<ScreenshotStep> Script::steps() {
    // Capturing this by reference binds to the App itself and not to the local name, so the
    // actions stay valid after steps() has returned.
    App& a = app_;
    // Shared by the showroom HD check and the step that puts things back.
    const auto hd = std::make_shared<HdCheckState>();
    return {
        {"play", [this] { show(0, true, 0); }},
        {"settings_display",
         [&a] {
             set_page(a, 3);
             a.settings_tab = 0;
             a.page_focus = true;
             a.focus = 3;
         }},
        {"settings_graphics",
         [&a] {
             // Only the tab and the focus change: the Settings page and the focus inside it come
             // from "settings_display".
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
             // Without an EXTRAS tab the tab chosen before stays, and the step still gives a shot.
             if (extras) a.settings_tab = *extras;
             scroll(0);
         }},
        {"settings_reset_confirm", [&a] { confirm_reset(a); }},
        {"settings_steam", [&a] { show_steam_group(a); }},
        {"settings_steam_added",
         [this, &a] {
             // The check comes before the page is shown, so that the shot has the note it left.
             count(steam_add_check(run_));
             show_steam_group(a);
         }},
        {"settings_steam_own",
         [this, &a] {
             // A skipped check still shows the group, so the step has its shot either way.
             if (steam_fixture_made()) count(steam_again_check(run_));
             show_steam_group(a);
         }},
        {"settings_steam_running",
         [this, &a] {
             if (steam_fixture_made()) count(steam_running_check(run_, true));
             show_steam_group(a);
         }},
        {"settings_steam_none",
         [this, &a] {
             if (steam_fixture_made()) count(steam_running_check(run_, false));
             show_steam_group(a);
         }},
        {"settings_steam_reset",
         [this, &a] {
             steam_reset(run_);
             show_steam_group(a);
         }},
        {"mods_files_pack", [this] { files_pack_check(run_); }},
        {"hd",
         [this] {
             close_dialog();
             show(5, true, 0);
         }},
        {"hd_xbox", [this] { xbox(0); }},
        {"hd_xbox_progress", [this] { xbox(1); }},
        {"hd_xbox_failed", [this] { xbox(2); }},
        {"hd_xbox_imported", [this] { xbox(3); }},
        {"hd_xbox_remove", [this] { xbox(4); }},
        {"hd_xbox_removed", [this] { xbox(5); }},
        {"settings_portable", [this] { portable(0); }},
        {"settings_portable_confirm", [this] { portable(1); }},
        {"settings_portable_progress", [this] { portable(2); }},
        {"settings_portable_on", [this] { portable(3); }},
        {"play_portable_readonly", [this] { portable(9); }},
        {"settings_portable_remove", [this] { portable(4); }},
        {"settings_portable_off", [this] { portable(5); }},
        {"settings_portable_keep", [this] { portable(6); }},
        {"settings_portable_disabled", [this] { portable(7); }},
        {"settings_portable_end", [this] { portable(8); }},
        {"music", [this] { show(6, true, 0); }},
        {"music_playlist", [this] { show(6, true, 4); }},
        {"mods", [this] { show(7, true, 2); }},
        {"mods_last", [this] { show(7, true, 14); }},
        {"game", [this] { show(1, false, 0); }},
        {"game_beta", [this] { beta_cars_check(run_); }},
        {"game_beta_donor", [this] { beta_donor_check(run_); }},
        {"saves",
         [this] {
             // Ends what "game_beta" began, which is why step_pairs() names this step as its
             // closing one.
             beta_cleanup(run_);
             show(2, true, 4);
         }},
        {"settings_dj_offer", [this] { dj_offer_check(run_); }},
        {"settings_dj_importing", [this] { dj_importing(run_); }},
        {"settings_dj_imported", [this] { dj_import_check(run_); }},
        {"settings_dj_cancelled", [this] { dj_cancel_check(run_); }},
        {"settings_dj_remove_confirm", [this] { dj_remove_confirm(run_); }},
        {"settings_dj_removed", [this] { dj_remove_check(run_); }},
        {"settings_dj_end", [this] { dj_end(run_); }},
        {"saves_folder",
         [this, &a] {
             // The check returns a number, and however high it is, the step counts as one failure.
             count(save_folder_check(a, run_.dir) != 0);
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
             // The second profile when there are two or more, else the first row; stats_row
             // follows the focus so that both name the same row.
             show(8, true, row);
             a.stats_row = static_cast<size_t>(row);
         }},
        {"controllers_none",
         [this, &a] {
             show(4, false, 0);
             a.pads_tab = 0;
         }},
        {"showroom",
         [this] {
             showroom(true);
             turntable(0.75f, 0.22f, 1.0f);
             // Turned off here for the showroom steps that follow, which set a new pose but do not
             // stop the turning themselves.
             stop_turning();
         }},
        {"showroom_super",
         [this] {
             on_showroom();
             select_car("SUPR", 10, 1);
             // Passing the current zoom back keeps the one of the step before.
             turntable(2.4f, 0.12f, app_.turntable.zoom);
         }},
        {"showroom_heavy",
         [this] {
             on_showroom();
             select_car("HEVY", 9, 0);
             turntable(-0.6f, 0.35f, 1.1f);
         }},
        {"showroom_series_step", [this] { step_series(-1); }},
        {"showroom_traffic",
         [this] {
             on_showroom();
             select_car(
                 [](const showroom::CarEntry& c) {
                     // The label is tested along with code and number, which the plain overload
                     // does not do, so a car of another group with the same two does not match.
                     return c.class_code == "COMP" && c.class_label == "Traffic" && c.number == 18;
                 },
                 0);
             turntable(0.8f, 0.2f, 1.0f);
         }},
        {"showroom_custom",
         [this] {
             on_showroom();
             select_in_group("Custom", 0, false);
             turntable(2.2f, 0.15f, app_.turntable.zoom);
         }},
        {"showroom_custom_page",
         [this] {
             // Steps on from the series of the car "showroom_custom" chose, and changes only the
             // angle.
             step_series(1);
             app_.turntable.yaw = 2.2f;
         }},
        {"showroom_custom_last",
         [this] {
             on_showroom();
             select_in_group("Custom", 0, true);
             app_.turntable.yaw = 1.4f;
             first_widget();
         }},
        {"showroom_left_out",
         [this] {
             on_showroom();
             // With focus off the page, no widget holds the view back from the end of the list.
             app_.page_focus = false;
             scroll(kToTheEnd);
         }},
        {"showroom_beta",
         [this] {
             on_showroom();
             select_in_group("Beta", 0, false);
             app_.turntable.yaw = 0.6f;
             first_widget();
         }},
        {"game_custom", [this] { game_end(); }},
        {"game_carpack",
         [this] {
             // Runs before game_end, which closes any dialog and scrolls to the part of the page
             // the shot is for.
             carpack_open(run_);
             game_end();
         }},
        {"game_carpack_done",
         [this] {
             carpack_import(run_);
             game_end();
         }},
        {"showroom_hd",
         [this, hd] {
             // A dialog left open is closed first; the state in hd outlives this action, as
             // "showroom_hd_off" needs it to put things back.
             close_dialog();
             showroom_hd_check(run_, *hd);
         }},
        {"showroom_hd_off", [this, hd] { showroom_hd_off(app_, *hd); }},
        {"showroom_paint",
         [this, &a] {
             // The whole Settings object is kept, so the paint changes of the next two steps are
             // undone by the same copy.
             a.spare_settings = a.settings;  // put back by "settings_paint_end"
             a.settings.car_paint = 1;
             a.settings.paint_red = 30;
             a.settings.paint_green = 120;
             a.settings.paint_blue = 225;
             a.settings.paint_finish = 1;
             showroom(true);
             // The car list is brought up to date before its entry 0 is chosen.
             data_fingerprint(a);
             showroom_select_car(a, 0);
             turntable(0.7f, 0.22f, 1.0f);
             stop_turning();
         }},
        {"showroom_paint_pearl",
         [this, &a] {
             a.settings.paint_red = 225;
             a.settings.paint_green = 45;
             a.settings.paint_blue = 90;
             a.settings.paint_finish = 2;
             on_showroom();
             // Passes the current paint back, so only the car changes, not the paint number chosen
             // before.
             select_car("MSCL", 1, a.paint);
             turntable(2.4f, 0.12f, a.turntable.zoom);
         }},
        {"settings_paint",
         [this, &a] {
             a.settings.p2_car_paint = 1;
             set_page(a, 3);
             // The paint rows are on the CAR tab; its CAR PAINT row focused.
             a.settings_tab = settings_tab_named("CAR").value_or(0);
             a.page_focus = true;
             // Scrolled to the top before drawing, so that the y positions read below are measured
             // on an unscrolled page.
             scroll(0);
             // Drawing fills a.widgets for the tab just chosen; before it the list would still be
             // that of the page shown earlier.
             draw_frame(a);
             bool found = false;
             for (size_t i = 0; i < a.widgets.size() && !found; ++i) {
                 // The row is known by the start of its description, so rewording that text makes
                 // this step fail.
                 if (a.widgets[i].description.rfind("Custom: your car in your own colour", 0) == 0) {
                     a.focus = static_cast<int>(i);
                     // Leaves 150 units above the row: one at y 400 scrolls to 250, while one at y
                     // 90 would give -60 and is held at 0.
                     scroll(std::max(0.0f, a.widgets[i].rect.y - 150));
                     found = true;
                 }
             }
             // A shot of another tab would pass for this one.
             if (!found) {
                 std::printf("q9launcher: step settings_paint FAIL (no CAR PAINT row on the Settings page)\n");
                 std::fflush(stdout);
                 ++run_.check_failures;
             }
             // Off, so that the offset chosen above is the one drawn.
             a.keep_focus_visible = false;
         }},
        {"settings_paint_end",
         [this, &a] {
             // Needs the copy "showroom_paint" made, so this step is meaningful only after that
             // one has run.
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
             show(4, true, 0);
             a.pads_tab = 0;
             a.button_test = true;
             std::string why;
             SDL_Joystick* pad = virtual_pad(run_.virtual_pad, &why);
             // Several rounds, as opening a device can queue further events; the pose comes after
             // them, once the pad is known.
             for (int i = 0; i < 4; ++i) take_events(a);  // the App opens it as a gamepad
             if (!pad) {
                 // The shot shows the page without a controller.
                 print_skipped("controllers pad", "no virtual pad: " + why);
             } else {
                 hold_pose(pad);
                 // The update applies the pose and queues events for it. The flush that follows
                 // takes a whole range of event types, so that later steps do not read the pose as
                 // a player's input.
                 SDL_UpdateJoysticks();
                 // Taking the pose is no input.
                 SDL_FlushEvents(SDL_EVENT_JOYSTICK_AXIS_MOTION, SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED);
                 // The pose leaves the left trigger released: the picture
                 // shows the pose, not a half-pressed trigger.
                 SDL_Gamepad* g = SDL_GetGamepadFromID(run_.virtual_pad);
                 // Reads 0 when SDL has no open gamepad for the pad, so this test speaks only
                 // about a pad that was opened.
                 const int l2 = g ? SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) : 0;
                 if (l2 != 0) {
                     std::printf("q9launcher: step controllers_pad FAIL (the left trigger reads %d at rest)\n", l2);
                     std::fflush(stdout);
                     ++run_.check_failures;
                 }
             }
             // Set again after the event rounds, so that nothing handled in them changes what the
             // shot shows.
             a.button_test = true;
             a.pad_mode = true;
             a.focus = 0;
         }},
        {"controls_keyboard",
         [this, &a] {
             // From the defaults, so that Cross on K is the one change. keep_both lets K keep
             // another action it may already have.
             reset_controls();
             in::rebind(a.controls, 0, in::Device::keyboard, in::Ds2::cross, in::key_input(kScancodeK),
                        in::KeyCtx::driving, in::Resolve::keep_both, true);
             controls_editor(0, 0, 0, 11);
         }},
        {"controls_gamepad", [this] { controls_editor(0, 1, 0, 11); }},
        {"controls_layout", [this] { controls_editor(0, 1, 0, -1); }},
        {"controls_layout_xbox",
         [this, &a] {
             // The layout stays for "controls_layout_xbox_menus" as well; "controls_gyro" puts it
             // back to automatic.
             in::set_layout(a.controls, 0, in::PadLayout::xbox);
             controls_editor(0, 1, 0, 5);
         }},
        {"controls_layout_xbox_menus", [this] { controls_editor(0, 1, 1, 0); }},
        {"controls_gyro",
         [this, &a] {
             in::set_layout(a.controls, 0, in::PadLayout::automatic);
             a.controls.players[0].gyro.mode = in::GyroMode::mix;
             controls_editor(0, 1, 0, 27);
         }},
        {"controls_conflict",
         [this, &a] {
             // The editor is opened first, because the rebinding and its dialog go on top of the
             // row being changed.
             controls_editor(0, 1, 0, 11);
             a.rebind.begin(0, in::Device::gamepad, in::Ds2::cross, in::KeyCtx::driving, false);
             // Set to now, so that time is counted from the start of this rebinding and not from
             // an earlier tick.
             a.rebind_tick = ui_seconds();
             // Handed straight to the rebinding, not sent as an SDL event, so no controller is
             // needed. flow_modal then shows the dialog for the state this leads to.
             a.rebind.input(a.controls, in::pad_input(in::PadInput::east));
             flow_modal(a);
         }},
        {"controls_shortcuts_photo",
         [this] {
             reset_controls();
             controls_editor(2, 0, 0, kPhotoMotionRow);
         }},
        {"controls_shortcuts_photo_rebound",
         [this, &a] {
             a.rebind.begin_port(in::PortAction::photo_motion, in::Device::keyboard, false);
             // The outcome is only printed: "not done" appears in the log and does not add to the
             // failures.
             const in::FlowState state = a.rebind.input(a.controls, in::key_input(kScancodeT));
             std::printf("[q9launcher] screenshot: PHOTO: MOTION BLUR rebound: %s (%s)\n",
                         in::bound_port_text(a.controls, in::PortAction::photo_motion, in::Device::keyboard,
                                             in::PadStyle::playstation)
                             .c_str(),
                         state == in::FlowState::done ? "done" : "not done");
             std::fflush(stdout);
             // Ends the rebinding before the editor is opened again on the same row, so the shot
             // shows the list and not a running capture.
             a.rebind.cancel();
             controls_editor(2, 0, 0, kPhotoMotionRow);
         }},
        {"controls_shortcuts_photo_pad",
         [this] {
             reset_controls();
             int row = 0;  // the rows before the photo controls that a controller can bind
             // Goes through the 34 actions from 0 to 33 and counts those a controller can have. If
             // five of them cannot, the count is 29, and row 29 is the first one after them.
             for (int i = 0; i <= 33; ++i) row += in::port_has_pad(static_cast<in::PortAction>(i)) ? 1 : 0;
             controls_editor(2, 1, 0, row);
         }},
        {"controls_shortcuts_race_time",
         [this, &a] {
             reset_controls();
             controls_editor(2, 0, 0, 0);
             // Comes last, so that what the check leaves on screen is in the shot; the next step
             // does nothing and shows the same state.
             count(race_time_hidden_check(a));
         }},
        {"controls_race_time_refused", [] {}},
        {"type_path",
         [this, &a] {
             // Drops the bindings of the controls steps, so that the keyboard and controller
             // checks below start from the defaults.
             reset_controls();
             close_dialog();
             show(1, true, 0);
             // Off, so that the path is asked for as from a player at the keyboard and not one
             // with a controller.
             a.pad_mode = false;
             ask_path(a, DialogKind::GameFolder, kGameDataTypeTitle, "/home/me/Games/Vantor 3/game");
         }},
        {"keys", [this, &a] { count(keys_check(a)); }},
        {"wheel", [this, &a] { count(wheel_check(a)); }},
        {"showroom_pad", [this, &a] { count(showroom_pad_check(a)); }},
        {"verbatim", [this, &a] { count(verbatim_check(a) != 0); }},
        {"walk",
         [this, &a] {
             // Dialog and text input are ended first, since either would take the input the walk
             // sends. The Play page is opened afterwards for the shot.
             close_dialog();
             stop_text();
             count(walk_checks(a, run_.virtual_pad) != 0);
             show(0, true, 0);
         }},
        {"osk",
         [this, &a] {
             close_dialog();
             // The checks begin with no text input active, so one they see was started by them.
             stop_text();
             count(osk_browse_checks(a, run_.virtual_pad, run_.dir) != 0);
         }},
        {"report",
         [this, &a] {
             close_dialog();
             show(0, true, 0);
             // The report goes into the shot folder, never among the player's files.
             a.report_dir = run_.dir;
             // No folder window is opened over the launcher during an unattended run.
             a.report_open_folder = false;
             write_bug_report(a);
         }},
        {"update", [this] { update_step(run_); }},
        {"skip", [this] { skip_step(run_); }},
        {"start", [this] { start_step(run_); }},
    };
}

}  // namespace

// Pairs a step that leaves something changed with the one that puts it back, so a run of chosen
// steps can tell what it still has to close. The names must match those in steps() exactly. The
// list is built at the first call and shared by reference after that.
const std::vector<StepPair>& step_pairs() {
    // The car pack's import needs no pair: the run's end removes its cars.
    static const std::vector<StepPair> kPairs = {
        {"settings_steam_added", "settings_steam_reset"},
        {"hd_xbox_imported", "hd_xbox_removed"},
        {"settings_portable", "settings_portable_end"},
        {"game_beta", "saves"},
        {"settings_dj_offer", "settings_dj_end"},
        {"showroom_hd", "showroom_hd_off"},
        {"showroom_paint", "settings_paint_end"},
    };
    return kPairs;
}

// Gives the closing steps still to run, in the order of the pairs and not of the run. With
// "settings_portable", "showroom_hd" and "showroom_hd_off" run, the result is
// "settings_portable_end" alone.
std::vector<std::string> owed_closings(const std::vector<std::string>& ran) {
    const auto did = [&ran](const char* name) { return std::find(ran.begin(), ran.end(), name) != ran.end(); };
    std::vector<std::string> owed;
    for (const StepPair& pair : step_pairs()) {
        const bool already = std::find(owed.begin(), owed.end(), pair.closes) != owed.end();
        // The last test keeps a closing step from being listed twice, should two opening steps
        // ever share it.
        if (did(pair.opens) && !did(pair.closes) && !already) owed.emplace_back(pair.closes);
    }
    return owed;
}

// Builds the list anew for each call, so the answer changes as soon as the closing step is added
// to `ran`.
bool closing_owed(const std::vector<std::string>& ran, std::string_view name) {
    const std::vector<std::string> owed = owed_closings(ran);
    return std::find(owed.begin(), owed.end(), name) != owed.end();
}

std::vector<ScreenshotStep> build_steps(Run& run) {
    // The script object lives as long as the steps that hold it.
    auto script = std::make_shared<Script>(run);
    std::vector<ScreenshotStep> steps = script->steps();
    // The action made by steps() holds only a bare pointer to the script, so it is wrapped in one
    // that also holds the shared pointer. It is moved into the wrapper before the wrapper takes
    // its place in s.action. The Run is not kept alive this way and must outlast the steps.
    for (ScreenshotStep& s : steps) s.action = [script, action = std::move(s.action)] { action(); };
    return steps;
}

}  // namespace q9launcher::selfcheck
