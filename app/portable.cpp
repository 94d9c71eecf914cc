// Portable mode in the launcher: start-up, the request the game leaves, the
// PORTABLE MODE row's questions and refusals, and the removal of an old copy.
// Every refusal is one notice and changes nothing on disk; a move starts only
// from a confirmation dialog's button (app/portable_job.cpp).
#include "app/portable.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "app/cleanup_jobs.h"
#include "app/modal.h"
#include "core/folder_writable.h"
#include "core/paths.h"
#include "portable_steam/portable_plan.h"
#include "portable_steam/portable_record.h"
#include "save/folder_lock.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// app.text is tested first because it may be unset; reading its language without the test would go
// through a null pointer.
std::string language(const App& app) { return app.text ? app.text->language : std::string(); }

std::string tr(const App& app, std::string_view text) { return q9settings::translate_text(text, language(app)); }

std::string tr_one(const App& app, std::string_view format, const std::string& value) {
    return q9settings::translate_format(format, value, language(app));
}

// Sentences already translated, joined by single blanks.
std::string joined(const std::vector<std::string>& sentences) {
    std::string out;
    for (const std::string& s : sentences) {
        // An empty sentence adds neither text nor a blank, so {"A.", "", "B."} becomes "A. B."
        // with one blank between the two.
        if (s.empty()) continue;
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

// Builds the status from what the App holds at this moment. It uses the stored install_writable
// and does not test the folder itself, so a caller that needs a current answer runs
// folder_writable first, as portable_toggle does.
portable::Status status_now(const App& app) {
    return portable::status(app.portable.launcher_dir, false, false, false, app.portable.data_source,
                            app.portable.install_writable, app.child.has_value());
}

// The confirmation of a switch the Plan describes.
void confirm_switch(App& app, const portable::Plan& plan) {
    // Each sentence is translated by itself and the joined text is then marked verbatim, since the
    // whole body with its numbers filled in has no translation of its own.
    std::vector<std::string> body;
    body.push_back(plan.on ? tr(app,
                                "Your settings, saves and everything else the port keeps for you are copied into the "
                                "appdata folder beside the launcher, checked file by file, and used from then on.")
                           : tr(app,
                                "Your data is copied from the appdata folder into this computer's user folder, "
                                "checked file by file, and used from then on."));
    body.push_back(tr_one(app, "Size: {} MB.", std::to_string(mb_up(plan.bytes))));
    body.push_back(plan.on ? tr(app,
                                "The old folder is kept under a dated name until the game has started from the new "
                                "one.")
                           : tr(app,
                                "The appdata folder is kept beside the launcher under a dated name until the game has "
                                "started from the new one."));
    // If rebasing from the source to the target leaves the setting unchanged, the move does not
    // carry that folder along, and the player is told. An empty setting names no chosen folder, so
    // it is skipped.
    const std::string& setting = app.config.saves_dir;
    if (!setting.empty() && portable::rebase_saves_dir(setting, plan.source, plan.target) == setting) {
        body.push_back(tr(app, "Your save folder is one you chose elsewhere (the Saves page): it is not moved."));
    }
    // Only turning off asks which data to keep. In the other cases the single move button passes
    // Keep::portable.
    const bool choose = !plan.on && plan.target_has_data;
    if (choose) {
        body.push_back(tr(app,
                          "This computer's user folder already holds data from an earlier time. Choose which to "
                          "keep: the other is set aside under a dated name, never mixed."));
    }

    Modal m;
    m.title = plan.on ? "Turn portable mode on?" : "Turn portable mode off?";
    m.body = verbatim(joined(body));
    if (choose) {
        // The button's action runs long after this function has returned, so it holds its own copy
        // of the Plan. The App is held by reference and must outlive the dialog.
        m.buttons.push_back(
            {"Portable data", [&app, plan] { start_portable_job(app, plan, portable::Keep::portable); }, false});
        m.buttons.push_back({"This computer's data",
                             [&app, plan] { start_portable_job(app, plan, portable::Keep::this_computer); }, false});
    } else {
        m.buttons.push_back({plan.on ? "Move my data" : "Move it back",
                             [&app, plan] { start_portable_job(app, plan, portable::Keep::portable); }, false});
    }
    m.buttons.push_back({"Cancel", {}, false});
    // Cancel is the last button in both layouts (index 2 with the choice, 1 without) and gets the
    // focus, so confirming without choosing starts no move. A button added after it would take the
    // focus instead.
    m.focused = m.buttons.size() - 1;
    open_modal(app, std::move(m));
}

// Stores the answer "keep it" in the data folder's record, where the declined flag stops
// take_portable_request from asking at later starts. The record is read back afterwards, so the
// App holds what is really on disk even when the write failed.
void keep_old_copy(App& app, portable::Record record) {
    record.declined = true;
    portable::write_record(app.data_dir, record);
    app.portable.record = portable::read_record(app.data_dir);
}

}  // namespace

// Only the presence of a variable counts; one that is set to an empty text also makes this false.
bool portable_offered() { return !std::getenv("APPIMAGE") && !std::getenv("FLATPAK_ID"); }

// Examples: 0 gives 0, 1 gives 1, 1048576 gives 1 and 1048577 gives 2. Dividing first and adding
// the remainder's one afterwards cannot overflow, unlike adding kMiB - 1 to a size near the top of
// the range.
uint64_t mb_up(uint64_t bytes) { return bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0); }

std::string earlier_copy_text(const App& app, const fs::path& copy) {
    return tr_one(app, "An older copy, left by an earlier move, is in {}.", utf8_of(copy));
}

void portable_start_up(App& app) {
    App::PortableState& p = app.portable;
    if (p.not_offered) return;
    p.install_writable = folder_writable(p.launcher_dir);
    p.record = portable::read_record(app.data_dir);
}

// The first reason that applies is returned. It is asked twice for one move, in portable_toggle
// before the question and in start_portable_job after it, because a job can begin while the dialog
// is open.
std::string data_folder_busy(const App& app) {
    if (app.install_job || app.xbox_job || app.dj_job || app.beta_job || app.mod_install_job) {
        return "An import or an update writes into your data folder now: wait for it to finish (or cancel it), then "
               "try again.";
    }
    // The clean-up removes the .partial folders a move writes into; a
    // removal of the old copy may be working beside the target.
    if (app.old_copy_job) return "The old copy is being removed: wait for it to finish (or cancel it), then try again.";
    return cleanup_busy(app);
}

void take_portable_request(App& app, std::optional<bool> command_line) {
    App::PortableState& p = app.portable;
    if (p.not_offered) return;
    if (command_line) {
        // Asked on the command line: the same question as the game's request
        // (or the refusal that says why not); a request file is consumed too.
        if (p.data_source == portable::kByLauncher) clear_portable_request(app.data_dir);
        // Asking for the state already in force opens nothing and falls through to the question
        // about an old copy.
        if (*command_line != status_now(app).on) {
            portable_toggle(app, *command_line);
            p.asked_at_start = app.modal_open;
            return;
        }
    } else {
        // A data folder that the launcher did not choose itself is left alone: its request file is
        // neither read nor removed.
        if (p.data_source != portable::kByLauncher) return;
        const PortableRequest request = read_portable_request(app.data_dir);
        if (request.present) {
            // The request is consumed before the question is shown, so a player who cancels is not
            // asked the same thing at the next start.
            clear_portable_request(app.data_dir);
            if (request.on != status_now(app).on) {
                portable_toggle(app, request.on);
                p.asked_at_start = app.modal_open;
                return;
            }
        }
    }
    // The old copy is offered for removal only once the record says that the game has started
    // since the move, the player has not declined, and a run state exists that shows no running
    // game.
    if (p.record && p.record->started && !p.record->declined && app.run_state_present && !app.run_state.running) {
        confirm_portable_remove(app);
        p.asked_at_start = app.modal_open;
    }
}

void portable_toggle(App& app, bool on) {
    App::PortableState& p = app.portable;
    if (p.not_offered || p.job) return;
    // Tested again on each click, because the folder's rights can have changed since start-up and
    // status_now reads the stored value.
    p.install_writable = folder_writable(p.launcher_dir);
    const portable::Status st = status_now(app);
    if (on == st.on) return;
    // The first reason found wins: the status's own, then a running game, then a busy data folder.
    // The later checks run only while `why` is still empty.
    std::string why = st.why;
    if (why.empty() &&
        (app.child || !q9native::save::folder_lock_holder(saves_folder(app.data_dir, app.config.saves_dir)).empty())) {
        why = "The game is running: close it first.";
    }
    // Files that an import or the install writes meanwhile would land in the
    // folder being set aside.
    if (why.empty()) why = data_folder_busy(app);
    if (!why.empty()) {
        show_notice(app, "Portable mode", why);
        return;
    }
    std::string reason;
    const std::optional<portable::Plan> plan = portable::plan(on, p.launcher_dir, p.home_data_dir, &reason, 0);
    if (!plan) {
        show_notice(app, "Portable mode", verbatim(tr_one(app, "Cannot move your data: {}.", tr(app, reason))));
        return;
    }
    // Too little space is refused here only when the target holds no data; otherwise the
    // confirmation still opens. The size shown includes kFreeMargin, so it can be larger than the
    // size of the data itself.
    if (!plan->fits && !plan->target_has_data) {
        show_notice(app, "Not enough free space",
                    verbatim(joined({tr_one(app, "Your data needs {} MB where it goes.",
                                            std::to_string(mb_up(plan->bytes + portable::kFreeMargin))),
                                     tr_one(app, "Free there: {} MB.", std::to_string(mb_up(plan->free)))})));
        return;
    }
    confirm_switch(app, *plan);
}

void confirm_portable_remove(App& app) {
    if (!app.portable.record) return;
    // A copy, because the dialog's buttons act on the record later, when app.portable.record may
    // have been replaced.
    const portable::Record record = *app.portable.record;
    const std::vector<fs::path> copies = record.copies();
    if (copies.empty()) return;
    std::vector<std::string> body;
    body.push_back(tr_one(app, "The game has started from your data's new folder, and the old copy is still in {}.",
                          utf8_of(copies.front())));
    if (!record.old.empty() && !record.aside.empty()) {
        body.push_back(tr_one(app, "The data set aside is in {}.", utf8_of(record.aside)));
    }
    for (const fs::path& copy : record.earlier) {
        // The first copy is already named in the opening sentence, so it is not listed again.
        if (copy != copies.front()) body.push_back(earlier_copy_text(app, copy));
    }
    body.push_back(copies.size() > 1 ? tr(app, "Remove them to free the space, or keep them.")
                                     : tr(app, "Remove it to free the space, or keep it."));

    Modal m;
    m.title = "Remove the old copy?";
    m.body = verbatim(joined(body));
    m.buttons.push_back({"Remove the old copy", [&app, record] { start_old_copy_removal(app, record); }, true});
    m.buttons.push_back({"Keep it", [&app, record] { keep_old_copy(app, record); }, false});
    // "Keep it" has the focus, so deleting the copy takes a deliberate choice of the other button.
    m.focused = 1;
    open_modal(app, std::move(m));
}

}  // namespace q9launcher
