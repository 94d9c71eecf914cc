#include "app/start_game.h"

#include <SDL3/SDL_timer.h>

#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "app/code_trust.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/run_logs.h"
#include "portable_steam/portable_record.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr const char* kCannotStart = "Cannot start the game";

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

// Whether anything (a dangling link too) has taken the name.
bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// The mods that will load whose code the player has not allowed yet, in
// load order.
std::vector<const q9mod::Mod*> mods_to_ask(App& app) {
    std::vector<const q9mod::Mod*> ask;
    for (const q9mod::Mod* m : app.mod_selection.mods) {
        if (m && !code_trusted(app, *m)) ask.push_back(m);
    }
    return ask;
}

}  // namespace

bool game_program_there(const fs::path& program) {
    std::error_code ec;
    const fs::file_status st = fs::status(program, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool plain_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

void start_game(App& app, bool safe, const std::vector<std::string>& extra) {
    const std::string lang = language_of(app);
    const auto tr = [&](const char* text) { return q9settings::translate_text(text, lang); };

    if (app.install_job) {
        show_notice(app, kCannotStart, "An update is being installed: wait for it to finish (or cancel it).");
        return;
    }
    if (app.portable.job) {
        show_notice(app, kCannotStart, "Your data is being moved: wait for it to finish (or cancel it).");
        return;
    }
    // The mods the game would run with are still being prepared: it starts
    // once they are, through this function again.
    if (start_waits_for_overlay(app, safe, extra)) return;
    if (!safe) {
        const std::vector<const q9mod::Mod*> ask = mods_to_ask(app);
        if (!ask.empty()) {
            ask_code_trust(
                app, ask, "Allow and start", [&app, extra] { start_game(app, false, extra); }, kCannotStart);
            return;
        }
    }

    const fs::path program = game_program(app.launcher_dir);
    if (!game_program_there(program)) {
        show_notice(app, "The game is not here",
                    verbatim(q9settings::translate_format("The launcher starts {} from its own folder, and it is "
                                                          "not there:",
                                                          utf8_of(program.filename()), lang) +
                             "\n" + utf8_of(program)));
        return;
    }
    if (!app.game_check.ok) {
        show_notice(app, "No game data",
                    verbatim(tr("Choose your Vantor 3 disc image, or the folder with its files, on the Game Data "
                                "page first.") +
                             "\n" + q9settings::translate_text(app.game_check.summary, lang)));
        return;
    }

    std::error_code ec;
    fs::path game = fs::absolute(app.game_dir, ec);
    if (ec) game = app.game_dir;
    std::vector<std::string> arguments = game_arguments(utf8_of(game), safe);
    arguments.insert(arguments.end(), extra.begin(), extra.end());

    const fs::path logs = logs_folder(app.data_dir);
    fs::create_directories(logs, ec);  // without it the game names no log; the start goes on
    const auto [log, pads] = run_log_name(logs, std::time(nullptr));
    const std::string log_text = utf8_of(log);
    // The game is told of its log only by a name it can take as it is: a
    // plain ASCII path, and one that no earlier run of this second holds
    // (when all 99 are taken, writing into one would spoil that run's log).
    if (plain_ascii(log_text) && !taken(log) && !taken(pads)) {
        arguments.push_back("--log");
        arguments.push_back(log_text);
        app.run_log = log;
    } else {
        app.run_log.clear();
    }

    std::string err;
    auto [child, ok] = spawn(program, arguments, app.launcher_dir, null_device(), &err);
    if (!ok) {
        show_notice(app, kCannotStart, verbatim(err));
        return;
    }
    app.child = child;
    app.started_at = static_cast<double>(SDL_GetTicksNS()) / 1e9;
    // The game now runs on the moved data folder: the launcher may offer to
    // remove the old copy from its next start on.
    if (app.portable.record && !app.portable.record->started) {
        app.portable.record->started = true;
        portable::write_record(app.data_dir, *app.portable.record);
    }
}

}  // namespace q9launcher
