/*
 * Imports prototype cars on a background thread and draws the panel that starts, reports and
 * removes them. A start function packs its inputs into a task, run_job executes it, and
 * poll_beta_import, which has to run every frame, shows the progress and later takes the result
 * over. The thread and the UI share only the BetaJob, under its mutex; everything else in the App
 * belongs to the UI side. Files whose car is unknown become beta_pending: ask_beta_donor and
 * ask_beta_slot go through them one at a time, collect the answers in beta_answers and start one
 * further import with them.
 */
#include "app/prototype_import.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/imports.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "core/paths.h"
#include "mod/install.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace fs = std::filesystem;
namespace beta = q9asset::beta;

namespace q9launcher {

namespace {

// The title also identifies the dialog: poll_beta_import compares it with the open dialog's title
// to know whether it may replace or close it. No other dialog may use the same text.
constexpr const char* kProgressTitle = "Importing prototype cars";
constexpr const char* kQuestionTitle = "Which car is it?";

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

std::string game_data(const App& app) { return utf8_of(app.game_dir); }

// The job's progress callback: the latest line, under the job's mutex.
void beta_status_callback(const std::string& text, void* user) {
    // `user` is the job pointer that run_job hands to the task together with this callback. This
    // runs on the import's thread, so it touches nothing of the App but the job.
    auto* job = static_cast<App::BetaJob*>(user);
    std::lock_guard<std::mutex> hold(job->mutex);
    job->progress = text;
}

// The thread's body. It holds the job by shared_ptr, so the job lives until the thread has
// finished with it, whatever happens to app.beta_job meanwhile.
void run_job(std::shared_ptr<App::BetaJob> job, BetaTask task) {
    beta::Result result;
    try {
        // An exception that left the thread's function would end the whole program, so it is
        // turned into an ordinary failed result.
        result = task(beta_status_callback, job.get());
    } catch (...) {
        result = beta::Result{};
        result.error = "the import stopped: an unknown error";
    }
    // The result and `done` change under one lock, so a poll that sees `done` also finds the
    // complete result. The import itself runs without the lock, which its progress callback has to
    // take.
    std::lock_guard<std::mutex> hold(job->mutex);
    job->result = std::move(result);
    job->done = true;
}

std::string joined(const std::vector<std::string>& lines, const char* separator) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += separator;
        out += line;
    }
    return out;
}

// The dialog of the running import, which is only ever replaced by itself.
bool progress_dialog_or_none(const App& app) { return !app.modal_open || app.modal.title == kProgressTitle; }

}  // namespace

// Lies inside the data folder, which is why data_folder_busy refuses to move that folder while
// app.beta_job is set.
fs::path beta_cars_folder(const App& app) { return app.data_dir / "cars" / "beta"; }

// Starts nothing while another import is still held in app.beta_job, even a finished one that the
// poll has not taken over yet. The poll joins the thread before it clears the job, so the
// assignment to beta_thread below never meets a joinable thread, which would end the program.
void start_beta_job(App& app, BetaTask task) {
    if (app.beta_job) return;
    auto job = std::make_shared<App::BetaJob>();
    app.beta_job = job;
    app.beta_note.clear();
    app.beta_thread = std::thread(run_job, job, std::move(task));
}

void start_beta_import(App& app, const fs::path& disc) {
    // Answers belong to the files they were given for; a new disc or folder starts without them.
    app.beta_answers.donors.clear();
    // The task owns copies of all its paths. It runs on the other thread, where reading
    // app.game_dir or app.data_dir could collide with a change on the UI side.
    start_beta_job(
        app, [disc = utf8_of(disc), game = game_data(app), cars = beta_cars_folder(app)](
                 beta::Progress progress, void* user) { return beta::import_cars(disc, game, cars, progress, user); });
}

void start_beta_folder(App& app, const fs::path& folder) {
    app.beta_answers.donors.clear();
    start_beta_job(app,
                   [folder, game = game_data(app), cars = beta_cars_folder(app)](beta::Progress progress, void* user) {
                       // The empty last argument is the place where start_beta_files passes the
                       // chosen donors; a folder import has none yet.
                       return beta::import_folder(folder, game, cars, progress, user, {});
                   });
}

// Unlike the disc and folder imports, this keeps the donors already collected, since it is also
// the second pass that ask_beta_donor starts with the player's answers. They are copied into the
// task.
void start_beta_files(App& app, const std::vector<std::string>& texts) {
    std::vector<fs::path> paths;
    for (const std::string& t : texts) paths.push_back(path_from_utf8(t));
    start_beta_job(app, [paths, game = game_data(app), cars = beta_cars_folder(app), donors = app.beta_answers.donors](
                            beta::Progress progress, void* user) {
        return beta::import_files(paths, game, cars, progress, user, donors);
    });
}

// Turns a result into the panel's text, its kind and a console line. Kind 1 is shown as good, 2 as
// a problem and 0 as neutral. Nothing added with an error is 2; nothing added without one is 2 as
// well, unless files still wait for the player's choice, which gives 0; one added car is enough
// for 1.
BetaNote beta_note_of(const beta::Result& r) {
    BetaNote note;
    const std::string skipped = joined(r.messages, "; ");
    const std::string from = r.disc ? " from " + r.disc->label : std::string();
    const size_t added = r.added.size();
    const std::string& error = r.error;
    if (added == 0 && !error.empty()) {
        note.kind = 2;
        note.text = "Nothing was imported: " + error + ".";
    } else if (added == 0) {
        note.kind = r.unresolved.empty() ? 2 : 0;
        note.text = "No car was imported" + from + ": " + skipped + ".";
    } else {
        note.kind = 1;
        note.text = std::to_string(added) + (added == 1 ? " car" : " cars") + " imported" + from +
                    ". They are the BETA series on SELECT CAR (SINGLE EVENT) from the next start.";
        // A partial success keeps kind 1 and lists the files left out and the error behind the
        // good news. For example, two added cars and one message "M" give "2 cars imported", the
        // hint about the BETA series and " Not imported: M."
        if (!skipped.empty()) note.text += " Not imported: " + skipped + ".";
        if (!error.empty()) note.text += " " + error + ".";
    }
    if (r.skipped > 0) {
        note.text += " " + std::to_string(r.skipped) + " other files in the folder were not car files.";
    }
    if (r.limited) {
        note.text += " The folder holds more than the import looks through: choose the folder with the car files.";
    }
    char line[256];
    const std::string key = r.disc ? r.disc->key : "files";
    std::snprintf(line, sizeof line, "q9launcher: prototype cars: %s: %zu imported, %zu skipped, %zu to choose",
                  key.c_str(), added, r.messages.size(), r.unresolved.size());
    note.console = line;
    // The error is added outside the fixed buffer, so a long one is not cut off; snprintf would
    // shorten the line to 255 characters.
    if (!error.empty()) note.console += "; " + error;
    note.console += "\n";
    return note;
}

void poll_beta_import(App& app) {
    if (!app.beta_job) return;
    std::string progress;
    bool done = false;
    {
        // The lock is held just long enough to copy two values, so drawing the dialog does not
        // hold up the import's progress reports.
        std::lock_guard<std::mutex> hold(app.beta_job->mutex);
        progress = app.beta_job->progress;
        done = app.beta_job->done;
    }
    if (!done) {
        // Rebuilt every frame: it follows the progress, and a Back that
        // closed it only hides it until the next frame. Another dialog that
        // opened meanwhile is left alone.
        if (!progress_dialog_or_none(app)) return;
        Modal m;
        m.title = kProgressTitle;
        // The progress text is empty until the import's first report.
        m.body = progress.empty()
                     ? std::string("Reading...")
                     : verbatim(q9settings::translate_format("Converting the cars: {}.", progress, language_of(app)));
        open_modal(app, std::move(m));
        return;
    }
    // After the join nobody else uses the job, so the result can be moved out without the mutex.
    // Moving it before the join would race with the thread.
    if (app.beta_thread.joinable()) app.beta_thread.join();
    beta::Result result = std::move(app.beta_job->result);
    // Cleared before any question is asked, because start_beta_job refuses to start while a job is
    // set.
    app.beta_job.reset();
    if (app.modal_open && app.modal.title == kProgressTitle) close_modal(app);
    // New cars switch the setting on. The comparison avoids writing the settings again when it is
    // on already.
    if (!result.added.empty() && app.settings.extra_beta_cars != 1) {
        app.settings.extra_beta_cars = 1;
        save_settings(app, false);
    }
    // Runs after a failed import as well, so the panel's list does not depend on how the import
    // ended.
    refresh_beta_cars(app);
    const BetaNote note = beta_note_of(result);
    app.beta_note = note.text;
    app.beta_note_kind = note.kind;
    std::fputs(note.console.c_str(), stdout);
    std::fflush(stdout);
    // The answers were used up by the import that just ended. They are dropped before the new
    // questions, so that an old donor cannot slip into the next import.
    app.beta_answers = {};
    app.beta_pending = result.unresolved;
    if (!app.beta_pending.empty()) ask_beta_donor(app);
}

// Asks about the first waiting file, and is called again after each answer or skip until none is
// left. With files A and B, choosing a donor for A and skipping B leaves only A in
// beta_answers.files, and one import runs for A. If all are skipped, no import starts.
void ask_beta_donor(App& app) {
    if (app.beta_pending.empty()) {
        if (!app.beta_answers.files.empty()) {
            const std::vector<std::string> files = app.beta_answers.files;
            start_beta_files(app, files);
            // Only the file list is emptied here; the task already has its own copies. The donors
            // stay until the poll takes the import over.
            app.beta_answers.files.clear();
        }
        return;
    }
    const std::string name = utf8_of(app.beta_pending.front().filename());
    Modal m;
    m.title = kQuestionTitle;
    m.body = verbatim(q9settings::translate_format(
        "{} is a prototype car file whose name does not say which car it is. Choose its class, then the game car "
        "whose engine sound and handling it takes.",
        name, language_of(app)));
    for (const beta::CarClass& c : beta::car_classes()) {
        const std::string dir = c.dir;
        m.buttons.push_back({dir, [&app, dir] { ask_beta_slot(app, dir); }});
    }
    m.buttons.push_back({"Skip", [&app] {
                             // The check matters because erasing at the beginning of an empty
                             // vector is undefined behaviour. A skipped file gets no answer and is
                             // therefore not in the next import.
                             if (!app.beta_pending.empty()) app.beta_pending.erase(app.beta_pending.begin());
                             ask_beta_donor(app);
                         }});
    open_modal(app, std::move(m));
}

// The second step for the same file: the game cars of the chosen class. The file leaves
// beta_pending only when a car is picked, so going back loses nothing.
void ask_beta_slot(App& app, const std::string& car_class) {
    if (app.beta_pending.empty()) return;
    // A copy, not a reference: the button's action erases this very entry from beta_pending.
    const fs::path file = app.beta_pending.front();
    Modal m;
    m.title = kQuestionTitle;
    m.body = verbatim(q9settings::translate_format("{}: the game car whose engine sound and handling it takes",
                                                   utf8_of(file.filename()), language_of(app)) +
                      " (" + car_class + ").");
    for (const std::string& choice : beta::donor_choices(game_data(app), car_class)) {
        // The label drops everything up to the first slash, so a choice "x/y" is shown as "y". One
        // without a slash is shown whole. The answer keeps the full choice, which is what the
        // import receives.
        const size_t slash = choice.find('/');
        const std::string label = slash == std::string::npos ? choice : choice.substr(slash + 1);
        m.buttons.push_back({label, [&app, file, choice] {
                                 // The donor and the file are stored together, so each file in the
                                 // next import has its donor in the list passed with it.
                                 app.beta_answers.donors.push_back({file, choice});
                                 app.beta_answers.files.push_back(utf8_of(file));
                                 if (!app.beta_pending.empty()) app.beta_pending.erase(app.beta_pending.begin());
                                 ask_beta_donor(app);
                             }});
    }
    m.buttons.push_back({"Back", [&app] { ask_beta_donor(app); }});
    open_modal(app, std::move(m));
}

void confirm_beta_remove(App& app) {
    Modal m;
    m.title = "Remove the prototype cars?";
    m.body = "The converted cars are deleted (your disc image is not touched). You can import them again at any time.";
    m.buttons.push_back({"Remove",
                         [&app] {
                             // The folder is worked out when the button is pressed, not when the
                             // dialog opens.
                             const fs::path folder = beta_cars_folder(app);
                             const bool removed = q9mod::remove_tree(folder);
                             // Refreshed whatever the outcome, since a removal that fails part-way
                             // can already have deleted some of the cars.
                             refresh_beta_cars(app);
                             if (removed) {
                                 app.beta_note = "The prototype cars were removed.";
                                 app.beta_note_kind = 0;
                             } else {
                                 app.beta_note = "The folder could not be removed: " + utf8_of(folder) + ".";
                                 app.beta_note_kind = 2;
                             }
                         },
                         true});
    m.buttons.push_back({"Cancel", nullptr});
    // Index 1 is Cancel, so confirming without choosing deletes nothing.
    m.focused = 1;
    open_modal(app, std::move(m));
}

// [SECTION] The panel

float page_game_beta(App& app, Ui& ui, float x, float y, float w) {
    // Each drawing call returns the height it used and y moves down by it, so the parts stack
    // whatever the length of their text. The function returns the bottom for whatever is drawn
    // below.
    y += section_heading(app, "Beta / Prototype cars", x + 4, y, w - 8);
    y += draw_paragraph(app,
                        "Cars that were cut from the game, from your own disc image of an early version (the June 8, "
                        "2004 PS2 prototype or the June 21, 2004 PS2 demo: .iso, .bin or .chd) or from its car files "
                        "(.VGV, .VTV). They are converted on this computer and race as the BETA series in SINGLE "
                        "EVENT, each with the engine sound and handling of a car of the game. Races with them keep "
                        "their results apart from your records. Nothing is downloaded or shared.",
                        false, x + 4, y, w - 8, 16, palette::text);
    y += 10;
    if (app.beta_cars.empty()) {
        y += bullet_row(app, "Status", "Not imported.", x + 4, y, w - 8, palette::text_faint, 10);
    }
    for (const beta::ImportedCar& car : app.beta_cars) {
        // The car's name (or folder) is shown as it is.
        const std::string label = verbatim(car.name.empty() ? car.folder : car.name);
        // A source of "file" names the car file, "jun08" the June 8 prototype, and any other value
        // is shown as the June 21 demo. With `from` "D" and "jun08" the row reads "D (June 8
        // prototype)".
        const std::string value =
            car.source == "file"
                ? "from the car file " + car.from
                : car.from + " (" + (car.source == "jun08" ? "June 8 prototype" : "June 21 demo") + ")";
        y += bullet_row(app, label, value, x + 4, y, w - 8, palette::good, 10);
    }
    if (!app.beta_note.empty()) {
        const SDL_FColor dot = app.beta_note_kind == 1   ? palette::good
                               : app.beta_note_kind == 2 ? palette::danger
                                                         : palette::text_faint;
        y += bullet_row(app, "Last change", app.beta_note, x + 4, y, w - 8, dot, 10);
    }
    y += 10;

    // True until the poll has taken the result over, so the buttons stay locked for the whole life
    // of the job and not just while the thread works.
    const bool running = static_cast<bool>(app.beta_job);
    const bool checked = app.game_check.ok;
    const bool can_import = checked && !running;
    const bool have_cars = !app.beta_cars.empty();
    const std::string start = utf8_of(app.game_dir.parent_path());
    // Without checked game data the three import buttons are disabled, and their descriptions give
    // the reason instead of what they do.
    const auto described = [&](const char* own) {
        return checked ? std::string(own)
                       : std::string(
                             "Choose the game's own data first (above): the prototype cars take their engine "
                             "sound from its cars.");
    };
    ButtonRow row{&ui, x, y, w, 48, 16, x};
    // The button only opens the file chooser, starting in the folder that holds the game folder;
    // the import does not begin here.
    button_row(
        row, "Import from disc...", 0, can_import,
        described("Your disc image of the June 8, 2004 prototype or the June 21, 2004 demo (.iso, .bin or "
                  ".chd). A few seconds."),
        [&app, start] { choose_path(app, DialogKind::PrototypeImage, start); }, 230);
    button_row(
        row, "Import from folder...", 1, can_import,
        described("A folder with prototype car files (.VGV, .VTV), e.g. a copy of the disc's VEHICLES "
                  "folder: its folders are searched too."),
        [&app, start] { choose_path(app, DialogKind::PrototypeFolder, start); }, 240);
    button_row(
        row, "Import files...", 1, can_import, described("One or more prototype car files (.VGV, .VTV)."),
        [&app, start] { choose_path(app, DialogKind::PrototypeCar, start); }, 190);
    button_row(
        row, "Open", 1, have_cars, "Opens the folder in the file manager.",
        [&app] {
            std::string note;
            // Only a failure replaces the last message; opening the folder successfully leaves it
            // in place.
            if (!open_folder(beta_cars_folder(app), note)) app.beta_note = note;
        },
        130);
    // Disabled during an import, which writes into the same folder that this would delete.
    button_row(
        row, "Remove", 2, have_cars && !running,
        "Deletes the converted cars (your disc image and files are not touched).", [&app] { confirm_beta_remove(app); },
        150);
    // The bottom comes from the row as it stands after the last button, not from the y it was
    // created with.
    return row.y + row.height;
}

}  // namespace q9launcher
