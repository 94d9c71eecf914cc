// The Play page, page 0: the title header, START GAME and START IN SAFE MODE,
// a row of smaller buttons, why the launcher opened, and the run summary.
//
// [SECTION] Header
// [SECTION] Start buttons and the button row
// [SECTION] Notice lines and the summary box
#include <SDL3/SDL_rect.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/bug_report_dialog.h"
#include "app/chrome.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/pages.h"
#include "app/play_summary.h"
#include "app/refresh.h"
#include "app/start_game.h"
#include "app/ui.h"
#include "app/update_jobs.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/run_summary.h"
#include "core/version.h"
#include "settings/run_state.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"
#include "update/cache.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr float kX = kContentX;  // the page's left edge, whatever the frame passes
constexpr float kHeaderHeight = 104;
constexpr float kNoticeSize = 13.5f;
// One 13.5 px line at a line height of 1.32 plus an 8 px gap: 25.82 px for each notice.
constexpr float kNoticeStep = 13.5f * 1.32f + 8;

// Gives 0 without a text renderer, so the callers' minimum widths take over.
float text_width(App& app, const char* text, float size, bool bold) {
    return app.text ? app.text->width(text, size, bold) : 0;
}

// ---------------------------------------------------------------- [SECTION] Header

// The update banner, drawn in the header's place while the update check
// knows of a newer release: the release's status line and date or notes,
// the one-click install's button (or "Download" where one-click is not
// offered) and the install's progress or last result below.
bool newer_release_known(const App& app) {
    return update::state(app.config.update, q9port::version(), app.update_job != nullptr) == update::State::Available;
}

// The step texts of the one-click install, by the job's step.
const char* const kInstallSteps[] = {"Asking GitHub for the release...", "Checking the release's signature...",
                                     "Downloading the update...",        "Checking the download...",
                                     "Saving the download...",           "Installing..."};

// Draws a 64 px box with its buttons at the right end and, below it, the install's progress;
// returns the y where the start buttons go.
float play_update_banner(App& app, Ui& ui, float y, float w) {
    const update::Cache& cache = app.config.update;
    float bw = 150;
    // Each label counts, shown or not, so the buttons keep their width while an install moves from
    // one label to the next. The cap of 0.3 of the width then leaves the text its share of the
    // row, even beside two buttons.
    for (const char* label : {"Restart now", "Cancel", "Installing...", "Install update", "Release page", "Download"}) {
        bw = std::max(bw, text_width(app, label, 16, true) + 36);
    }
    bw = std::min(bw, 0.3f * w);
    draw::round_rect({kX, y, w, 64}, 12, palette::panel);
    draw::round_rect_outline({kX, y, w, 64}, 12, 1.5f, draw::alpha(palette::accent, 0.85f));
    draw::disc(kX + 22, y + 32, 6, palette::accent);

    const bool offered = one_click_offered(app);
    // The text begins 40 px in and ends 24 px short of the leftmost button: with w at 900 and two
    // buttons of 150 it gets 900 - 76 - 312 = 512 px.
    const float t = w - 76 - (offered ? 2 * bw + 12 : bw);
    if (app.text) {
        const std::string status = update::status_text(cache, update::State::Available);
        app.text->draw(app.text->elide(status, 16, t, true), kX + 40, y + 10, 16, palette::text, true);
        std::string line;
        const std::string date = update::published_date(cache.release.published);
        if (!date.empty()) line = q9settings::translate_format("Released {}", date, app.text->language);
        // The separator goes in only when something stands before it, so a release without a date
        // starts with its first note. With neither date nor notes, the general sentence below
        // fills the line.
        for (const std::string& note : cache.release.notes) {
            if (!line.empty()) line += "  \u00b7  ";
            line += note;
        }
        if (line.empty()) line = app.text->tr("A newer version of the port is out.");
        line = verbatim(line);
        app.text->draw(app.text->elide(line, 13.5f, t, false), kX + 40, y + 12 + 21.12f, 13.5f, palette::text_dim,
                       false);
    }

    // A copy, which the callbacks below take by value: a press opens the page its button was drawn
    // for, whatever has happened to the cached release since.
    const std::string page = cache.release.url;
    const std::string language = app.text ? app.text->language : std::string();
    const SDL_FRect first{kX + w - bw - 12, y + 12, bw, 40};
    bool job_done = false;
    int step = 0;
    // The lock covers just the copying of the job's fields and is not held while the buttons are
    // built. The clamp keeps step an index into the six entries of kInstallSteps; adding a step
    // means raising this limit and looking again at the cancel limit below.
    if (app.install_job) {
        std::lock_guard<std::mutex> hold(app.install_job->mutex);
        job_done = app.install_job->done;
        step = std::clamp(app.install_job->step, 0, 5);
    }
    if (offered) {
        // Tested before the job, so a finished install offers the restart even if its job object
        // is still there.
        if (app.update_installed) {
            ui_button(ui, first, "Restart now", kPrimaryButton, true,
                      "Starts the new version of the launcher. Your saves and settings stay as they are.",
                      [&app] { restart_launcher(app); });
        } else if (!app.install_job) {
            ui_button(ui, first, "Install update", kPrimaryButton, true,
                      "Downloads the new version, checks that it is the port's own signed release, and puts it in "
                      "place of this one. The previous version is kept: Settings > Launcher can undo the update.",
                      [&app] { start_install(app); });
        } else {
            // Step 5 is the installing itself and cannot be cancelled. The button also goes dead
            // once the job is done or a cancel has been asked for, but it keeps its place.
            const bool can_cancel = !job_done && step <= 4 && !app.install_job->cancel.load();
            ui_button(ui, first, can_cancel ? "Cancel" : "Installing...", kNormalButton, can_cancel,
                      "Stops the download. Nothing is installed; your current version stays as it is.",
                      [&app] { cancel_install(app); });
        }
        ui_button(
            ui, {kX + w - 2 * bw - 24, y + 12, bw, 40}, "Release page", kNormalButton, true,
            verbatim(q9settings::translate_format("Opens the release's page ({}) in your browser.", page, language)),
            [&app, page] { open_in_browser(app, page); });
    } else {
        ui_button(ui, first, "Download", kNormalButton, true,
                  verbatim(q9settings::translate_format("Opens the release's page ({}) in your browser, to download "
                                                        "the new version there. The launcher installs nothing itself.",
                                                        page, language)),
                  [&app, page] { open_in_browser(app, page); });
    }

    // The 64 px box and a 20 px gap, the same gap that title_header leaves.
    float n = y + 84;
    std::string progress;
    if (app.install_job) {
        progress = kInstallSteps[step];
    } else {
        progress = app.install_note;
    }
    if (!progress.empty()) {
        // The colour hangs on the note's opening words: a text that starts with "Update not" is
        // drawn as a warning, so rewording such a note means changing this test too.
        const bool failed = progress.rfind("Update not", 0) == 0;
        // The paragraph starts 8 px above n, which is 12 px under the box. Its height plus 8 then
        // moves n on, so a paragraph 18 px high makes the result y + 110.
        n += draw_paragraph(app, progress, false, kX + 4, n - 8, w - 8, 13.5f,
                            failed ? palette::warning : palette::text_dim) +
             8;
    }
    return n;
}

// The title header. The game's logo takes the title's place when the game's
// look has one; without it the title is text.
float title_header(App& app, float y, float w) {
    static const char* const kSentence =
        "The native PC port. Pick your settings here or in the game's own SETTINGS page.";
    draw::round_rect({kX, y, w, kHeaderHeight}, 14, palette::panel);
    draw::gradient({kX + 15, y, 0.62f * w - 14, kHeaderHeight}, draw::alpha(palette::accent, 0.26f),
                   draw::alpha(palette::accent, 0), draw::alpha(palette::accent, 0.12f),
                   draw::alpha(palette::accent, 0));
    draw::rect({kX, y + 14, 4, 76}, palette::accent);
    if (SDL_Texture* logo = art_texture(app, "titlescreen_logo")) {
        // The logo is 90 px high and as wide as its aspect makes it: 180 px at an aspect of 2. The
        // sentence gets w - lw - 70, which ends it 22 px before the logo.
        const float lw = 90 * app.logo_aspect;
        const auto& box = app.logo_box;
        draw_image(app, logo, {kX + w - lw - 18, y + 7, lw, 90}, draw::rgba(0xFFFFFF, 1), box[0], box[1], box[2],
                   box[3]);
        draw_paragraph(app, kSentence, true, kX + 30, y + 22, w - lw - 70, 17, palette::text_dim);
    } else if (app.text) {
        app.text->draw(verbatim("VANTOR 3: RUCKMAR"), kX + 30, y + 16, 30, palette::text, true);
        app.text->draw(kSentence, kX + 30, y + 62, 16, palette::text_dim, false);
    }
    return y + kHeaderHeight + 20;
}

// ---------------------------------------------------------------- [SECTION] Start buttons and the button row

std::string start_description(const App& app, bool can_start, const fs::path& program) {
    // The reasons are tried in the order install, game data, program. start_buttons makes
    // can_start from the same three conditions, so the last return is reached when the program is
    // absent; a new condition there needs its own text here.
    if (can_start) return "Starts the game with your settings. The launcher closes once it runs.";
    if (app.install_job) return "An update is being installed: wait for it to finish (or cancel it).";
    if (!app.game_check.ok) return "Set the game data (disc image or folder) first: Game Data page.";
    return "The game program (" + utf8_of(program.filename()) +
           ") is not beside the launcher: keep them in one folder.";
}

void start_buttons(App& app, Ui& ui, float y0, float w, const fs::path& program, bool present) {
    const bool can_start = present && app.game_check.ok && !app.install_job;
    // Half the row up to 340 px, widened for a longer label, then capped so that both buttons and
    // the 16 px gap fit. At a width of 600, c is 288 and the cap 292, so a label that needs 310
    // gets 292.
    const float c = std::min((w - 24) * 0.5f, 340.0f);
    float b = std::max(
        {c, text_width(app, "START GAME", 19, true) + 36, text_width(app, "START IN SAFE MODE", 16, true) + 36});
    b = std::min(b, (w - 16) * 0.5f);
    ui_button(ui, {kX, y0, b, 64}, "START GAME", kPrimaryButton, can_start, start_description(app, can_start, program),
              [&app] { start_game(app, false, {}); });
    ui_button(ui, {kX + b + 16, y0, b, 64}, "START IN SAFE MODE", kNormalButton, can_start,
              "Starts this run with safe settings (low quality, no MSAA, no HD pack, a window, vsync). Your settings "
              "file stays as it is.",
              [&app] { start_game(app, true, {}); });
}

// Returns the y below the row, which may have wrapped.
float button_line(App& app, Ui& ui, float y, float w) {
    ButtonRow row{&ui, kX, y, w, 44, 16, kX};
    // The label words the setting the other way round: it names the skipping, so launcher_at_start
    // being true reads as OFF. A press flips the setting and saves it at once.
    button_row(
        row,
        std::string("Start the game directly next time (skip this launcher): ") +
            (app.settings.launcher_at_start ? "OFF" : "ON"),
        kQuietButton, true,
        "On: starting the launcher starts the game at once, with these settings, saves, mods and music. To see "
        "the launcher again, hold Shift (or Back / Select on a controller) while it starts, or turn OPEN THE "
        "LAUNCHER AT START back on in the game's SETTINGS > GAME > STARTING AND LOADING.",
        [&app] {
            app.settings.launcher_at_start = !app.settings.launcher_at_start;
            save_settings(app, false);
        },
        0);
    // Offered while the stored state says that a run is still going; it goes away once the refresh
    // finds the file cleared.
    if (app.run_state_present && app.run_state.running) {
        button_row(
            row, "Clear the crash count", kNormalButton, true,
            "The last run did not end cleanly. This marks it as ended, so the next start uses your own settings "
            "(safe mode is not chosen by itself).",
            [&app] {
                // A failed write is not reported: the refresh shows what the file holds.
                q9settings::save_run_state(utf8_of(run_state_file(app.data_dir)), q9settings::RunState{});
                refresh(app);
            },
            0);
    }
    button_row(
        row, "Bug report...", kNormalButton, true,
        "Puts the logs and controls of your last runs, your settings files, the version and a short system "
        "description in one zip on your Desktop (or in Documents) and opens its folder. No game data; your save "
        "only when you choose it. In the game, F10 makes one too.",
        [&app] { confirm_bug_report(app); }, 130);
    button_row(
        row, "Quit", kQuietButton, true, "Closes the launcher.", [&app] { app.quit = true; }, 110);
    // row.y is the top of the last line of buttons, which lies below y if the row has wrapped; 44
    // is the height of a button.
    return row.y + 44;
}

// ---------------------------------------------------------------- [SECTION] Notice lines and the summary box

float notice_lines(App& app, float n) {
    // Holds n by reference, so each call moves the next notice down, even when there is no text
    // renderer to draw with.
    const auto line = [&](const std::string& text, SDL_FColor colour) {
        if (app.text) app.text->draw(text, kX + 4, n + 8, kNoticeSize, colour, false);
        n += kNoticeStep;
    };
    // With the launcher set to be skipped, this tells why it opened all the same; an empty text
    // takes up no line.
    if (!app.settings.launcher_at_start) {
        const std::string why = skip_block_text(app.open_reason);
        if (!why.empty()) line(why, palette::warning);
    }
    if (!app.portable.data_writable) {
        line("Your data folder cannot be written (a write-protected drive?): settings and saves will not be kept.",
             palette::danger);
    }
    return n + 20;
}

}  // namespace

// Stacks the page from the top, each part starting from the y that the one before returned. The
// frame's x is left unnamed, as the parts use kX.
void page_play(App& app, Ui& ui, float, float y, float w) {
    const float y0 = newer_release_known(app) ? play_update_banner(app, ui, y, w) : title_header(app, y, w);

    const fs::path program = game_program(app.launcher_dir);
    // Looked up once, so that the start buttons and the summary go by the same answer.
    const bool present = game_program_there(program);
    start_buttons(app, ui, y0, w, program, present);

    float n = button_line(app, ui, y0 + 78, w);
    n = notice_lines(app, n);

    // Measured first, so that the box behind the rows fits them exactly.
    const float m = play_summary(app, kX + 24, n + 14, w - 48, program, present, false);
    draw::round_rect({kX, n, w, m - n + 6}, 12, palette::panel);
    // The same arguments as in the measuring call but for the last; a different position or width
    // here would let the rows leave the box.
    play_summary(app, kX + 24, n + 14, w - 48, program, present, true);
    // The page ends with the box, 6 px below the summary.
    app.page_height = m + 6;
}

}  // namespace q9launcher
