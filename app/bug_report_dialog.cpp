/*
 * Asks for, writes and announces a bug report. The dialog's buttons set report_with_save and call
 * write_bug_report, which refreshes the App, lets bug_report_input turn its state into the
 * archive's input, and shows a notice of success or failure. report_with_save stays in the App
 * between calls, so it must be set before write_bug_report runs. The notice bodies are translated
 * piece by piece here and then shown verbatim.
 */
#include "app/bug_report_dialog.h"

#include <SDL3/SDL_filesystem.h>

#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/system_info.h"
#include "core/paths.h"
#include "save/profile.h"
#include "settings/translate.h"
#include "ui/folder_list.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// The number of newest runs whose logs go into a report.
constexpr int32_t kReportRuns = 5;

// The UI language, as the frame sets it: the notice's body is put together
// from translated pieces before it is drawn.
std::string ui_language(const App& app) {
    q9settings::Env env;
    env.languages = app.languages;
    return q9settings::ui_language(app.settings, env);
}

// The size test comes first: with a shorter s the unsigned subtraction would wrap and substr would
// throw.
bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// with_save says whether a save path really went into the report's input, not which button was
// pressed, so the text does not promise a save that was not found.
void report_written(App& app, const q9port::BugReportResult& result, bool with_save) {
    const std::string lang = ui_language(app);
    const char* holds = with_save ? "It holds {}, your settings files, the version and a short system description, "
                                    "your active save (no game data)."
                                  : "It holds {}, your settings files, the version and a short system description "
                                    "(no save, no game data).";
    // The phrase about the logs is translated by itself before it fills the {} of the translated
    // sentence.
    const std::string phrase = q9settings::translate_text(report_logs_phrase(result.entries), lang);
    std::string body = utf8_of(result.path) + "\n\n" + q9settings::translate_format(holds, phrase, lang) + " " +
                       q9settings::translate_text("Send it with a few words on what happened and when.", lang);
    // The folder opens beside the notice; when it cannot, the notice says why.
    std::string note;
    if (app.report_open_folder && !open_folder(result.path.parent_path(), note))
        body += "\n\n" + q9settings::translate_text(note, lang);
    show_notice(app, "Bug report saved", verbatim(body));
}

}  // namespace

// Only names ending in ".log" with something before the ending are counted. Entries "a.log",
// "a.txt" and "b.log" give 2, hence "the logs of the last 2 runs and their controls". The text is
// English; report_written translates it.
std::string report_logs_phrase(const std::vector<std::string>& entries) {
    size_t n = 0;
    for (const std::string& e : entries) {
        if (e.size() > 4 && ends_with(e, ".log")) ++n;
    }
    if (n == 0) return "no run logs yet";
    if (n == 1) return "the log of the last run and its controls";
    return "the logs of the last " + std::to_string(n) + " runs and their controls";
}

q9port::BugReportInput bug_report_input(const App& app) {
    q9port::BugReportInput in;
    in.data_folder = app.data_dir;
    // A report_dir that is set wins outright, and the standard folders are then not looked up.
    in.folder =
        !app.report_dir.empty()
            ? app.report_dir
            : q9port::report_folder({user_folder(SDL_FOLDER_DESKTOP), user_folder(SDL_FOLDER_DOCUMENTS), app.data_dir});
    in.max_runs = kReportRuns;
    if (app.report_with_save) {
        const fs::path saves = saves_folder(app.data_dir, app.config.saves_dir);
        // save_path stays unset when no active slot is a file, even with report_with_save on;
        // write_bug_report reads that as a report without a save.
        for (const SaveSlot& slot : app.save_slots) {
            if (slot.active && slot.is_file) in.save_path = q9native::save::profile_file(saves, slot.number);
        }
    }
    // The problem, if there is one, follows the summary after a space, so both end up inside the
    // brackets of the "game data:" line.
    std::string check = app.game_check.summary;
    if (!app.game_check.program_problem.empty()) check += " " + app.game_check.program_problem;
    in.system_description = system_info("", true) + "game data: " + utf8_of(app.game_dir) + " (" + check +
                            ")\n" + "launcher: " + utf8_of(app.launcher_dir) + "\n";
    in.made_by = "the launcher";
    in.time = 0;
    return in;
}

void confirm_bug_report(App& app) {
    Modal m;
    m.title = "Make a bug report?";
    m.body =
        "Puts the logs and controls of your last runs, your settings files, the version and a short system "
        "description in one zip on your Desktop (or in Documents) and opens its folder. No game data; your save only "
        "when you choose it. Whether the report also holds your active save file (profile-N.sav): useful when the "
        "problem is in your progress. In the game, F10 makes one too.";
    // The button actions run after this function has returned, so they hold a pointer to the App,
    // which must outlive the dialog.
    App* a = &app;
    m.buttons.push_back(ModalButton{"Make report",
                                    [a] {
                                        // Set to false explicitly, or an earlier "With my save"
                                        // would carry over into this report.
                                        a->report_with_save = false;
                                        write_bug_report(*a);
                                    },
                                    false});
    m.buttons.push_back(ModalButton{"With my save",
                                    [a] {
                                        a->report_with_save = true;
                                        write_bug_report(*a);
                                    },
                                    false});
    m.buttons.push_back(ModalButton{"Cancel", {}, false});
    // An index into the buttons in the order they were added: 0 is "Make report". Putting another
    // button first would move the focus to it.
    m.focused = 0;
    open_modal(app, std::move(m));
}

void write_bug_report(App& app) {
    // Comes before bug_report_input, which reads the save slots and the game check from the App.
    refresh(app);
    const q9port::BugReportInput in = bug_report_input(app);
    const q9port::BugReportResult result = q9port::make_bug_report(in);
    if (result.ok) {
        report_written(app, result, !in.save_path.empty());
        return;
    }
    // The reason is translated first and then placed in the translated sentence, as with the logs
    // phrase.
    const std::string lang = ui_language(app);
    show_notice(app, "No bug report",
                verbatim(q9settings::translate_format("The report could not be written: {}", q9settings::translate_text(result.error, lang), lang)));
}

}  // namespace q9launcher
