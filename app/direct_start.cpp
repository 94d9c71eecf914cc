#include "app/direct_start.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/start_game.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/run_logs.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

double now_seconds() { return static_cast<double>(SDL_GetTicksNS()) / 1e9; }

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

}  // namespace

SkipInput skip_launcher_decision(App& app, bool launcher_option, bool held) {
    SkipInput in;
    in.launcher_at_start = app.settings.launcher_at_start;
    in.launcher_option = launcher_option;
    in.key_held = held;
    in.game_data_ok = app.game_check.ok;
    in.game_data_wont_run = !app.game_check.program_problem.empty();
    in.program_present = game_program_there(game_program(app.launcher_dir));
    in.last_run = summarize_run(app.run_state, app.run_state_present).kind;
    return in;
}

bool shift_or_back_held(const App& app) {
    // SDL's keyboard state is there only while its video is up.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && (SDL_GetModState() & SDL_KMOD_SHIFT) != 0) return true;
    // Asked in the order the controllers were opened; the first that holds
    // Back ends the asking.
    for (SDL_Gamepad* pad : app.gamepads) {
        if (pad && SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK)) return true;
    }
    return false;
}

void decide_direct_start(App& app, bool launcher_option) {
    app.open_reason = skip_launcher(skip_launcher_decision(app, launcher_option, shift_or_back_held(app)));
    if (app.open_reason != SkipBlock::None) return;
    // The notice that names a file which cannot be read must be seen.
    if (!unread_files(app).empty()) {
        app.open_reason = SkipBlock::UnreadFile;
        return;
    }
    // The portable-mode question asked at start waits for its answer; one
    // that waits for the start-up clean-up may still come.
    if ((app.modal_open && app.portable.asked_at_start) || app.portable.request_waits) {
        app.open_reason = SkipBlock::PortableAnswer;
        return;
    }
    say("q9launcher: OPEN THE LAUNCHER AT START is off: starting the game (hold Shift or Back / Select for the "
        "launcher)\n");
    app.page = 0;
    app.page_focus = true;
    app.focus = 0;
    app.auto_start_at = now_seconds() + kDirectStartDelay;
}

void auto_start_tick(App& app) {
    if (!(app.auto_start_at > 0)) return;
    if (shift_or_back_held(app)) {
        app.auto_start_at = 0;
        app.open_reason = SkipBlock::KeyHeld;
        say("q9launcher: Shift / Back held: the launcher opens\n");
        return;
    }
    if (now_seconds() < app.auto_start_at) return;
    app.auto_start_at = 0;
    ++app.auto_starts;
    if (app.start_suppressed) return;
    start_game(app, false, {});
    app.auto_started = app.child.has_value();
}

std::string game_ended_body(int code, const std::string& log, const std::string& lines, const std::string& language) {
    return q9settings::translate_format("dadezo_zovi ended with code {}.", std::to_string(code), language) + " " +
           q9settings::translate_format("The end of its log ({}):", log, language) + "\n\n" + lines;
}

void watch_game(App& app) {
    if (!app.child) return;
    const std::optional<int> code = poll_exit(*app.child);
    if (!code) {
        if (now_seconds() - app.started_at > kWatchSeconds) {
            // The game runs on by itself: the launcher no longer waits for it.
            release(*app.child);
            app.child.reset();
            app.quit = true;
        }
        return;
    }
    app.child.reset();
    refresh(app);  // shows the run state the game wrote
    if (app.run_log.empty()) {
        // The game named its log itself: the newest run in the logs folder.
        const fs::path logs = logs_folder(app.data_dir);
        const std::vector<std::string> runs = list_run_logs(logs);
        if (!runs.empty()) app.run_log = logs / (runs.front() + ".log");
    }
    const std::string lines = app.run_log.empty() ? std::string() : run_log_tail(app.run_log, kLogTailLines);
    const std::string language = app.text ? app.text->language : std::string();
    show_notice(app, "The game ended at once", verbatim(game_ended_body(*code, utf8_of(app.run_log), lines, language)));
}

}  // namespace q9launcher
