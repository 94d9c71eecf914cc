/*
 * Plays out the launcher's choice between showing itself and starting the game, and checks each
 * outcome against the one expected. skip_step copies the App state it is about to change, runs its
 * decision cases through skip_case, then tries a key press and a held pad button on a start that
 * is pending, and last writes and reads the settings file. Verdicts go through Lines, and however
 * many lines fail, the run's failure count rises by one. What was copied is then put back, and a
 * pending start far in the future is left for start_step to drop, so start_step belongs after
 * skip_step.
 */
#include "selfcheck/skip_checks.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/direct_start.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/start_game.h"
#include "core/paths.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/self_check.h"
#include "selfcheck/virtual_pad.h"
#include "settings/settings_file.h"

namespace q9launcher::selfcheck {

namespace {

// 400 polls with a 10 ms wait after each give 4000 ms; time spent inside watch_game comes on top.
constexpr int kWatchPolls = 400;
constexpr int kWatchPollMs = 10;
// The number SDL gives the gamepad's Back button. It is pressed as a raw joystick button, so the
// virtual pad must keep its buttons in SDL's gamepad order.
constexpr int kBackButton = 4;

double now_seconds() { return static_cast<double>(SDL_GetTicksNS()) / 1e9; }

// Looks at the first character only: "1" and "10" both allow a real start, while an unset or empty
// variable does not.
bool really_start() {
    const char* v = std::getenv("Q9LAUNCHER_SHOT_START");
    return v && v[0] == '1';
}

// Watches a started game as the main loop would, at most 4 s; a game still
// watched then is let go.
void watch_started(App& app, bool let_go) {
    for (int i = 0; i < kWatchPolls && app.child; ++i) {
        watch_game(app);
        // watch_game may have emptied app.child, so it is tested again and no wait follows a game
        // that has ended.
        if (app.child) SDL_Delay(kWatchPollMs);
    }
    if (app.child && let_go) {
        // release needs the child object, so it comes before the reset that destroys it. With
        // let_go false a game still running stays in app.child.
        release(*app.child);
        app.child.reset();
    }
}

// A blocked decision returns before a start is armed, which is why the callers can expect
// auto_starts to be 0. Otherwise the result is open_reason read again after the start was tried.
SkipBlock skip_case(App& app, bool launcher_option, bool held) {
    app.auto_start_at = 0;
    app.auto_starts = 0;
    app.open_reason = skip_launcher(skip_launcher_decision(app, launcher_option, held));
    if (app.open_reason != SkipBlock::None) return app.open_reason;
    app.page = 0;
    app.page_focus = true;
    app.focus = 0;
    // One millisecond in the past, so that the tick below finds the start due at once.
    app.auto_start_at = now_seconds() - 0.001;
    auto_start_tick(app);
    watch_started(app, true);
    // Closes a dialog the start left and clears its flags, so that the check run goes on and the
    // next case begins alike.
    if (app.modal_open) close_modal(app);
    app.quit = false;
    app.auto_started = false;
    return app.open_reason;
}

// Due one second ahead, which leaves the start pending while input is delivered.
void schedule_start(App& app) {
    app.page = 0;
    app.page_focus = true;
    app.focus = 0;
    app.auto_start_at = now_seconds() + 1.0;
}

void take_and_draw(App& app) {
    take_events(app);
    for (int i = 0; i < 3; ++i) draw_frame(app);
}

struct Lines {
    int failed = 0;
    void put(const char* verdict, const std::string& text) {
        std::printf("q9launcher: skip check %s: %s\n", verdict, text.c_str());
        std::fflush(stdout);
        // Only the exact text FAIL counts; SKIPPED is printed and changes nothing.
        if (std::string(verdict) == "FAIL") ++failed;
    }
    // A string literal still picks the overload above, since a conversion to const char* ranks
    // better than one to bool.
    void put(bool pass, const std::string& text) { put(pass ? "PASS" : "FAIL", text); }
};

}  // namespace

const char* skip_block_name(SkipBlock block) {
    switch (block) {
        case SkipBlock::None: return "start";
        case SkipBlock::LauncherAtStart: return "setting";
        case SkipBlock::LauncherOption: return "--launcher";
        case SkipBlock::KeyHeld: return "held";
        case SkipBlock::GameDataMissing: return "no game data";
        case SkipBlock::GameDataWontRun: return "bad game data";
        case SkipBlock::ProgramMissing: return "no game program";
        case SkipBlock::UncleanRun: return "last run";
        case SkipBlock::PortableAnswer: return "portable mode";
        case SkipBlock::UnreadFile: return "unread file";
    }
    return "?";
}

// Uses the same input as the real decision, but looks at three facts in a fixed order: missing
// data hides data that will not run, and that hides a missing program.
SkipBlock expected_clean_start(App& app) {
    SkipInput in = skip_launcher_decision(app, false, false);
    if (!in.game_data_ok) return SkipBlock::GameDataMissing;
    if (in.game_data_wont_run) return SkipBlock::GameDataWontRun;
    return in.program_present ? SkipBlock::None : SkipBlock::ProgramMissing;
}

void skip_step(Run& run) {
    App& app = run.app;
    if (app.modal_open) close_modal(app);
    if (app.window) SDL_StopTextInput(app.window);
    set_page(app, 0);

    const q9settings::Settings kept_settings = app.settings;
    const q9settings::Settings kept_saved = app.saved_settings;
    const q9settings::RunState kept_run = app.run_state;
    const bool kept_run_present = app.run_state_present;
    const GameCheck kept_check = app.game_check;
    const SkipBlock kept_block = app.open_reason;
    const KeptFile kept_file = keep_file(settings_file(app.data_dir));

    app.start_suppressed = !really_start();
    // Worked out before game_check is replaced below, so it describes this machine's own game
    // data.
    const SkipBlock e = expected_clean_start(app);
    Lines lines;

    app.run_state_present = true;
    app.run_state = {};
    app.settings.launcher_at_start = true;
    SkipBlock b = skip_case(app, false, false);
    lines.put(b == SkipBlock::LauncherAtStart && app.auto_starts == 0 && app.auto_start_at == 0,
              std::string("setting on: the launcher shows (") + skip_block_name(b) + ")");

    app.settings.launcher_at_start = false;
    b = skip_case(app, false, false);
    const int starts = app.auto_starts;
    // One start is expected only when nothing blocks; on a machine without game data the right
    // answer is GameDataMissing with 0 starts.
    lines.put(b == e && starts == (e == SkipBlock::None ? 1 : 0),
              std::string("setting off, a clean last run: ") + skip_block_name(b) + " (expected " + skip_block_name(e) +
                  "; started " + std::to_string(starts) + (app.start_suppressed ? ", counted" : ", made") + ")");

    b = skip_case(app, true, false);
    // The option has to win whatever the machine holds, so e plays no part here.
    lines.put(b == SkipBlock::LauncherOption && app.auto_starts == 0,
              std::string("--launcher: the launcher shows (") + skip_block_name(b) + ")");

    b = skip_case(app, false, true);
    lines.put(b == SkipBlock::KeyHeld && app.auto_starts == 0,
              std::string("Shift / Back held at the start: the launcher shows (") + skip_block_name(b) + ")");

    app.run_state.running = true;
    b = skip_case(app, false, false);
    // A machine that cannot start the game may give its own reason first, so e is accepted too
    // when it is a block.
    lines.put(b == SkipBlock::UncleanRun || (e != SkipBlock::None && b == e),
              std::string("a bad last run: the launcher shows (") + skip_block_name(b) + ")");

    // The running flag goes first, or the case before could answer for this one.
    app.run_state = {};
    app.game_check = GameCheck{};
    b = skip_case(app, false, false);
    lines.put(b == SkipBlock::GameDataMissing && app.auto_starts == 0,
              std::string("no game data: the launcher shows (") + skip_block_name(b) + ")");

    // Shift pressed on the Starting screen: a key event, as a player's.
    app.game_check = kept_check;
    schedule_start(app);
    {
        // The braces keep this event apart from the expected decision, which is also called e.
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.timestamp = SDL_GetTicksNS();
        e.key.windowID = app.window ? SDL_GetWindowID(app.window) : 0;
        e.key.scancode = SDL_SCANCODE_LSHIFT;
        e.key.key = SDLK_LSHIFT;
        e.key.mod = SDL_KMOD_NONE;
        e.key.down = true;
        SDL_PushEvent(&e);
    }
    take_and_draw(app);
    auto_start_tick(app);
    lines.put(app.auto_start_at == 0 && app.open_reason == SkipBlock::KeyHeld,
              "Shift pressed on the Starting screen: the launcher opens");
    // A key-up, so that nothing thinks Shift is still held.
    {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_UP;
        e.key.timestamp = SDL_GetTicksNS();
        e.key.windowID = app.window ? SDL_GetWindowID(app.window) : 0;
        e.key.scancode = SDL_SCANCODE_LSHIFT;
        e.key.key = SDLK_LSHIFT;
        SDL_PushEvent(&e);
    }
    take_and_draw(app);

    // Back held on a controller: seen only by polling the pads, the button
    // event itself is dropped.
    std::string why;
    SDL_Joystick* pad = virtual_pad(run.virtual_pad, &why);
    if (!pad) {
        lines.put("SKIPPED", "Back held on a controller on the Starting screen (no virtual pad: " + why + ")");
    } else {
        take_and_draw(app);  // the App opens it as a gamepad
        schedule_start(app);
        app.auto_starts = 0;
        SDL_SetJoystickVirtualButton(pad, kBackButton, true);
        // A virtual button takes effect at the next joystick update, so the update has to come
        // before the tick that polls the pads.
        SDL_UpdateJoysticks();
        SDL_FlushEvent(SDL_EVENT_GAMEPAD_BUTTON_DOWN);
        auto_start_tick(app);
        lines.put(app.auto_start_at == 0 && app.open_reason == SkipBlock::KeyHeld && app.auto_starts == 0,
                  "Back held on a controller on the Starting screen: the launcher opens");
        SDL_SetJoystickVirtualButton(pad, kBackButton, false);
        SDL_UpdateJoysticks();
        take_and_draw(app);
    }

    // The Play page's switch, through pc_settings.ini.
    app.settings = kept_settings;
    // Off is written and read back, then on: whatever the file held before, at least one of the
    // two writes has to change it.
    app.settings.launcher_at_start = false;
    save_settings(app, false);
    q9settings::Settings first;
    std::string err1;
    const bool read1 = q9settings::load_file(utf8_of(settings_file(app.data_dir)), first, &err1);
    app.settings.launcher_at_start = true;
    save_settings(app, false);
    q9settings::Settings second;
    const bool read2 = q9settings::load_file(utf8_of(settings_file(app.data_dir)), second);
    lines.put(read1 && !first.launcher_at_start && read2 && second.launcher_at_start,
              std::string("the Play page's switch: pc_settings.ini launcher_at_start") +
                  (read1 ? "" : " (" + (err1.empty() ? app.settings_note : err1) + ")"));

    // Everything back: pc_settings.ini as it was, byte for byte.
    app.settings = kept_settings;
    app.saved_settings = kept_saved;
    std::string err;
    // A failure here is counted like a failed check, since the player's file would otherwise stay
    // changed.
    if (!put_back(kept_file, &err)) {
        lines.put("FAIL", "pc_settings.ini put back (" + err + ")");
    }
    app.run_state = kept_run;
    app.run_state_present = kept_run_present;
    app.game_check = kept_check;
    app.auto_starts = 0;
    app.start_suppressed = false;
    if (lines.failed) ++run.check_failures;

    app.open_reason = kept_block;
    schedule_start(app);
    // Replaces the one second schedule_start has just set; a million seconds are more than eleven
    // days.
    app.auto_start_at = now_seconds() + 1000000.0;  // the Starting screen, never due in this run
}

void start_step(Run& run) {
    App& app = run.app;
    // Drops the start skip_step left pending, before anything else can act on it.
    app.auto_start_at = 0;
    if (app.modal_open) close_modal(app);
    if (app.window) SDL_StopTextInput(app.window);
    set_page(app, 0);
    if (really_start()) {
        start_game(app, true, {});
        // watch_game lets the game go after 2.5 s, as in normal use.
        watch_started(app, false);
    } else {
        show_notice(app, "Start skipped",
                    "A screenshot check does not start the game (Q9LAUNCHER_SHOT_START=1 with a stand-in does).");
    }
}

}  // namespace q9launcher::selfcheck
