#include "app/main_loop.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/cleanup_jobs.h"
#include "app/direct_start.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/game_look.h"
#include "app/imports.h"
#include "app/live_view.h"
#include "app/mod_set.h"
#include "app/now_playing.h"
#include "music/now_playing_poller.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "app/update_jobs.h"
#include "app/xbox_job.h"
#include "input/pad_reader.h"

namespace q9launcher {

namespace {

constexpr int kControllersPage = 4;
constexpr int kMusicPage = 6;
constexpr int kBusyWaitMs = 16;
constexpr int kIdleWaitMs = 100;

bool window_has_focus(const App& app) {
    return app.window && (SDL_GetWindowFlags(app.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// What moves on the Controllers page without an event: the live view's
// keyboard ramps, the button test's exit ring while East is held, and the
// trigger test until its end clears its line. The controllers' own changes
// (buttons, axes, sensors, coming and going) arrive as events.
bool controllers_page_moves(const App& app) {
    return app.key_pad_moving || (app.button_test && app.button_test_exit_since >= 0) || app.trigger_test.pad != 0;
}

// The wait, cut short so that it ends when a frame asked for is due.
int wait_until_wanted(const App& app, int wait_ms) {
    const double left_ms = (std::min(app.frame_wanted_at, app.blink_wanted_at) - ui_seconds(app)) * 1000;
    if (!(left_ms < wait_ms)) return wait_ms;
    return left_ms <= 0 ? 0 : static_cast<int>(std::ceil(left_ms));
}

// A controller's buttons, sticks and triggers and its coming and going: the
// player's hands on it. A sensor's reading comes while it lies still.
bool controller_changed(const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_UP:
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
        case SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN:
        case SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION:
        case SDL_EVENT_GAMEPAD_TOUCHPAD_UP: return true;
        default: return false;
    }
}

// A controller's event that changes nothing a frame shows: a stick's or
// trigger's motion within the byte of the game's report already shown (a
// resting stick's jitter), SDL's joystick-level copies of the gamepad events
// (the launcher reads gamepads only), the end of a read that changed
// something (its changes come as events of their own) and a sensor's
// reading (checked as a whole once the events are taken). It still goes to
// the App: navigation and the rebinding read the controllers themselves.
bool shows_nothing(App& app, const SDL_Event& e) {
    if (e.type == SDL_EVENT_GAMEPAD_SENSOR_UPDATE || e.type == SDL_EVENT_GAMEPAD_UPDATE_COMPLETE) return true;
    if (e.type >= SDL_EVENT_JOYSTICK_AXIS_MOTION && e.type < SDL_EVENT_GAMEPAD_AXIS_MOTION) return true;
    if (e.type != SDL_EVENT_GAMEPAD_AXIS_MOTION || e.gaxis.axis >= SDL_GAMEPAD_AXIS_COUNT) return false;
    const auto [at, fresh] = app.pad_axes_shown.try_emplace(e.gaxis.which);
    if (fresh) at->second.fill(-1);
    int& shown = at->second[e.gaxis.axis];
    const int now = (e.gaxis.value + 32768) >> 8;
    if (shown == now) return true;
    shown = now;
    return false;
}

}  // namespace

int loop_wait_ms(const LoopWaitInput& in) {
    const bool moving = in.game_running || in.start_pending || in.controllers_moving || in.pads_polled;
    return moving ? kBusyWaitMs : kIdleWaitMs;
}

int loop_wait_ms(const App& app) {
    LoopWaitInput in;
    in.page = app.page;
    in.game_running = app.child.has_value();
    in.start_pending = app.auto_start_at > 0;
    in.controllers_moving = app.page == kControllersPage && controllers_page_moves(app);
    // What the iteration reads from the controllers by itself, not from
    // their events: a held direction's or delete's next repeat, a
    // rebinding's stick or trigger pushed far enough.
    in.pads_polled =
        !app.gamepads.empty() && (pad_repeating(app) || app.osk_delete_repeat.held || rebinding_active(app));
    return loop_wait_ms(in);
}

void take_install_result(App& app) {
    if (!app.install_job) return;
    bool ok = false;
    std::string error, version;
    {
        std::lock_guard<std::mutex> hold(app.install_job->mutex);
        if (!app.install_job->done) return;
        ok = app.install_job->ok;
        error = app.install_job->error;
        version = app.install_job->version;
        // The job's disk image path is for systems whose updates come as an
        // image to open; here updates install in place and it stays empty.
    }
    if (app.install_thread.joinable()) app.install_thread.join();
    app.install_job.reset();
    if (ok) {
        app.install_note = "Update " + version +
                           " installed. Restart the launcher to use it (your saves and settings stay as they are).";
        app.update_installed = true;
    } else if (error == "cancelled") {
        app.install_note = "Update cancelled.";
    } else {
        app.install_note = "Update not installed: " + error + ".";
    }
}

bool frame_moves(const App& app) {
    if (preparing(app)) return true;
    if (app.child || app.auto_start_at > 0) return true;  // the starting overlay
    if (rebinding_active(app)) return true;               // its countdown
    if (app.page == kControllersPage && controllers_page_moves(app)) return true;
    if (app.osk_delete_repeat.held) return true;
    if (app.update_job || app.install_job || app.dj_job || app.xbox_job || app.beta_job || app.portable.job ||
        app.mod_install_job || app.cleanup_job || app.old_copy_job || app.overlay_job)
        return true;
    if (app.page == kMusicPage && app.now_playing && app.now_playing->enabled()) return true;
    return pad_repeating(app);
}

void want_frame_at(App& app, double when) { app.frame_wanted_at = std::min(app.frame_wanted_at, when); }
void want_blink_at(App& app, double when) { app.blink_wanted_at = std::min(app.blink_wanted_at, when); }

namespace {

// What the iteration's steps may change without an event, apart from what
// moves: a controller's repeated direction, a system dialog's answer, the
// end of a pending start.
struct StepView {
    int page = 0;
    int focus = 0;
    bool page_focus = false;
    bool modal_open = false;
    bool browser_open = false;
    int pending_dialogs = 0;
    bool child = false;
    double auto_start_at = 0;
    bool quit = false;

    explicit StepView(const App& app)
        : page(app.page),
          focus(app.focus),
          page_focus(app.page_focus),
          modal_open(app.modal_open),
          browser_open(app.browser_open),
          pending_dialogs(app.pending_dialogs),
          child(app.child.has_value()),
          auto_start_at(app.auto_start_at),
          quit(app.quit) {}
    bool operator==(const StepView&) const = default;
};

}  // namespace

bool loop_iteration(App& app) {
    // The game's look waits for the window's first frame (see start_up),
    // and comes in a step of its own.
    if (app.look_after_first_frame && app.first_frame_shown) {
        app.look_after_first_frame = false;
        if (app.surface_prefault.joinable()) app.surface_prefault.join();
        load_game_look(app);
        app.redraw = true;
    }
    SDL_Event event;
    bool input = false;
    bool sensed = false;
    const auto take = [&app, &input, &sensed](const SDL_Event& e) {
        if (e.type == SDL_EVENT_RENDER_TARGETS_RESET || e.type == SDL_EVENT_RENDER_DEVICE_RESET) {
            forget_still_layer(app.renderer);
        }
        // A resting stick's jitter leaves the controllers resting.
        const bool quiet = shows_nothing(app, e);
        if (controller_changed(e) && !quiet) app.pad_reader.changed();
        if (e.type == SDL_EVENT_GAMEPAD_REMOVED) app.pad_axes_shown.erase(e.gdevice.which);
        sensed = sensed || e.type == SDL_EVENT_GAMEPAD_SENSOR_UPDATE;
        if (!quiet) input = true;
        handle_event(app, e);
    };
    // While the loop waits, the pad reader reads the open controllers: a
    // change ends the wait as its event, an untouched controller keeps the
    // wait as long as without one.
    const int wait_ms = wait_until_wanted(app, loop_wait_ms(app));
    const bool reader = !app.gamepads.empty() && wait_ms > app.pad_reader.interval().count();
    if (reader) app.pad_reader.begin();
    const bool woken = SDL_WaitEventTimeout(&event, wait_ms);
    if (reader) app.pad_reader.end();
    if (woken) take(event);
    // The controllers' changes since the last read become their events; the
    // wait took in the window system's, so what is queued is taken without
    // asking it again.
    SDL_UpdateJoysticks();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1) take(event);
    if (sensed) {
        // The sensors of the pad the gyro pick-up follows report while it
        // lies still; a frame is drawn when the live view's reading moves.
        std::string shown = gyro_shown(app);
        if (shown != app.gyro_shown) {
            app.gyro_shown = std::move(shown);
            input = true;
        }
    }
    // A job or an animation that ends in this iteration still shows its end.
    const bool moved = frame_moves(app);
    const StepView before(app);
    step_key_pad(app);
    rebinding_timeout(app);
    step_now_playing(app);
    if (!rebinding_active(app) && (app.check_run || window_has_focus(app))) {
        pad_navigation(app);
    } else {
        hold_pad_until_released(app);
    }
    take_dialog_result(app);
    auto_start_tick(app);
    watch_game(app);
    poll_update(app);
    take_install_result(app);
    poll_dj_import(app);
    poll_xbox(app);
    poll_beta_import(app);
    poll_portable(app);
    poll_mod_install(app);
    poll_mod_overlay(app);
    poll_startup_cleanup(app);
    poll_old_copy_removal(app);
    poll_refresh_jobs(app);
    gyro_pickup(app, false);
    release_idle_showroom(app);
    const double now = ui_seconds(app);
    const bool changed = app.redraw || input || moved || now >= app.frame_wanted_at || frame_moves(app) ||
                         !(StepView(app) == before);
    const bool blink = now >= app.blink_wanted_at;
    if (changed || blink) {
        app.redraw = false;
        bool whole = changed;
        if (!whole) {
            // A blink alone changes the field alone; it asks for the next one.
            app.blink_wanted_at = std::numeric_limits<double>::infinity();
            whole = !draw_blink(app);
        }
        if (whole) {
            app.frame_wanted_at = app.blink_wanted_at = std::numeric_limits<double>::infinity();
            draw_frame(app);
        }
        if (app.renderer) SDL_RenderPresent(app.renderer);
        app.first_frame_shown = true;
    }
    // After the present, so that the frame that showed the press is on
    // screen while the action works; its outcome shows in the next frame.
    if (app.steam_requested) {
        add_to_steam(app);
        app.redraw = true;
    }
    return changed || blink;
}

int run_main_loop(App& app) {
    while (!app.quit) loop_iteration(app);
    return 0;
}

}  // namespace q9launcher
