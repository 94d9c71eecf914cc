/*
 * Changes which folder holds the saves and runs the dialogs that replace or set aside a profile in
 * it. A chosen folder is first compared with the one in use, then either applied at once or after
 * a question about copying. The dialogs only build a Modal; the work happens in its button's
 * callback, which looks the save folder up again when pressed. Results go into the App's note and
 * its failed flag, and a refresh follows so that the pages match the disk.
 */
#include "app/save_dialogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "save/import.h"
#include "save/profile.h"
#include "save/save_card.h"
#include "save/user_data.h"
#include "ui/folder_list.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace save = q9native::save;

namespace {

// Follows config.saves_dir as it stands at the call, so code that changes that setting must take
// the old folder first.
fs::path folder_in_use(const App& app) { return saves_folder(app.data_dir, app.config.saves_dir); }

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Creates the test file exclusively, writes two bytes and removes it again.
// Whatever already has its name (a file, a folder, a link) fails the test
// and is left as it is.
bool write_test(const fs::path& folder) {
    const fs::path test = folder / kSavesWriteCheck;
    // O_EXCL makes the open fail on any existing name, which guarantees that the file removed
    // below is the one made here.
    const int fd = ::open(test.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, "q9", 2) == 2;
    // Closing counts as part of the test because some file systems report a failed write only
    // then. The file is removed whatever the outcome, and a failed removal does not change the
    // answer.
    const bool closed = ::close(fd) == 0;
    std::error_code ec;
    fs::remove(test, ec);
    return written && closed;
}

void set_note(App& app, std::string text, bool failed) {
    app.saves_note = std::move(text);
    app.saves_note_failed = failed;
}

}  // namespace

// The file system's answer sees through links but needs the folders to exist. For folders that do
// not, the paths are compared as text: "/a/b/../saves" and "/a/saves" both become "/a/saves".
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    std::error_code ea, eb;
    fs::path ca = fs::weakly_canonical(a, ea);
    fs::path cb = fs::weakly_canonical(b, eb);
    // If either path cannot be resolved, both fall back to the given form, so a resolved path is
    // not compared with an unresolved one.
    if (ea || eb) {
        ca = a;
        cb = b;
    }
    return ca.lexically_normal() == cb.lexically_normal();
}

void choose_saves_folder(App& app, const fs::path& chosen) {
    const fs::path in_use = folder_in_use(app);
    if (same_folder(chosen, in_use)) {
        set_note(app, "That folder is the save folder already.", false);
        refresh(app);
        return;
    }
    std::error_code ec;
    // The default folder may be missing here, since apply_saves_folder creates it.
    if (!same_folder(chosen, saves_folder(app.data_dir)) && !fs::is_directory(chosen, ec)) {
        set_note(app, "That folder is not there. The save folder is not changed.", true);
        refresh(app);
        return;
    }
    // A folder that already has saves is taken without the copy question, so this route copies
    // nothing over them. With no saves in use there is nothing to copy either.
    if (save::has_saves(chosen) || !save::has_saves(in_use)) {
        apply_saves_folder(app, chosen, false);
        return;
    }
    Modal m;
    m.title = "Copy your saves there?";
    m.body = "The folder you chose has no saves yet. Copy the saves in use into it (" + utf8_of(chosen) +
             ")? Nothing is deleted or replaced: the old folder keeps its files.";
    // The callbacks run after this function has returned, so they hold their own copy of the path;
    // the App is held by reference and must outlive the dialog.
    m.buttons.push_back({"Copy and use it", [&app, chosen] { apply_saves_folder(app, chosen, true); }, false});
    m.buttons.push_back({"Use it empty", [&app, chosen] { apply_saves_folder(app, chosen, false); }, false});
    m.buttons.push_back({"Cancel", {}, false});
    open_modal(app, std::move(m));
}

void apply_saves_folder(App& app, const fs::path& chosen, bool copy) {
    // Taken before saves_dir changes below: it is the source of the copy and the folder the
    // closing note speaks of.
    const fs::path old_folder = folder_in_use(app);
    const bool to_default = same_folder(chosen, saves_folder(app.data_dir));
    if (to_default) {
        std::error_code ec;
        fs::create_directories(chosen, ec);
    }
    // Set ahead of the checks so that each early return reports a failure; it is cleared once
    // launcher.ini has been written.
    app.saves_note_failed = true;
    // launcher.ini keeps no line break in a value: such a path would come
    // back as another folder at the next start, so it is refused before
    // anything is written or copied.
    if (!to_default && utf8_of(chosen).find_first_of("\r\n") != std::string::npos) {
        app.saves_note = "Cannot remember the folder: its path holds a line break";
        refresh(app);
        return;
    }
    if (!write_test(chosen)) {
        app.saves_note = "Cannot use that folder: nothing can be written in it. The save folder is not changed.";
        refresh(app);
        return;
    }
    std::string message;
    if (copy) {
        std::string err;
        // A negative result means failure. The setting has not been touched yet, so the old folder
        // stays in use.
        if (save::copy_saves(old_folder, chosen, &err) < 0) {
            app.saves_note = "COPY FAILED: " + err + ". The save folder is not changed.";
            refresh(app);
            return;
        }
        message = "Your saves were copied there. ";
    }
    const std::string old_dir = app.config.saves_dir;
    // The default folder is stored as an empty string, not as its path, so it goes on following
    // the data folder.
    app.config.saves_dir = to_default ? std::string() : utf8_of(chosen);
    std::string err;
    if (save_config(config_file(app.data_dir), app.config, &err)) {
        app.saves_note_failed = false;
        app.saves_note = message + (to_default ? "The default save folder is used from the next start."
                                               : "This save folder is used from the next start.");
        if (!copy && save::has_saves(old_folder)) app.saves_note += " The saves in the old folder stay there.";
    } else {
        // Puts the old value back so that the running launcher agrees with the file that could not
        // be written. Copied saves stay where they are, and the note still mentions them.
        app.config.saves_dir = old_dir;
        app.saves_note = message + "Cannot remember the folder: " + err;
    }
    refresh(app);
}

void confirm_import(App& app, bool folder_card) {
    // The number is read once, when the dialog is built, and the title and text both use it.
    const std::string n = std::to_string(save::read_active_slot(folder_in_use(app)));
    Modal m;
    m.title = "Replace file " + n + "?";
    m.body = "The save you choose replaces file " + n + " (profile-" + n +
             ".sav); the old one is kept beside it as profile-" + n +
             ".sav.bak. A .sav, a PS2 save (.psu, .max) or a PCSX2 memory card (.ps2, or a folder card).";
    m.body += folder_card ? " From PCSX2: the folder card's folder, in PCSX2's memcards folder."
                          : " From PCSX2: its memory card, usually Mcd001.ps2 in its memcards folder.";
    const std::vector<MemcardPlace> places = pcsx2_memcard_places(app.memcard_places);
    // Only the first place found is named, and none when the list is empty.
    if (!places.empty()) m.body += " Found: " + utf8_of(places.front().folder);
    const DialogKind kind = folder_card ? DialogKind::ImportFolderCard : DialogKind::ImportSave;
    m.buttons.push_back(
        {folder_card ? "Choose a folder card" : "Choose a file", [&app, kind] { choose_path(app, kind, ""); }, false});
    m.buttons.push_back({"Cancel", {}, false});
    open_modal(app, std::move(m));
}

// Nothing is renamed until the button is pressed. The callback keeps the slot number and finds the
// folder then, while `why` serves the text alone.
void confirm_set_aside(App& app, int slot, const std::string& why) {
    const std::string n = std::to_string(slot);
    Modal m;
    m.title = "Set aside file " + n + "?";
    m.body = "The game can't play profile-" + n + ".sav. Why: " + why +
             ". It is renamed in the save folder (kept, not deleted) and the file starts empty: the game makes a new "
             "profile at its first save. Quit the game first if it is running.";
    m.buttons.push_back(
        {"Set aside",
         [&app, slot] {
             const fs::path folder = folder_in_use(app);
             std::string err;
             fs::path moved;
             // The folder must be ready before the profile is moved. If either step fails, `moved`
             // stays empty and `err` holds the reason for the note.
             if (save::saves_root_ready(folder, app.config.saves_dir.empty(), &err)) {
                 moved = save::set_aside_profile(folder, slot, now_seconds(), &err);
             }
             if (!moved.empty()) {
                 set_note(app, "Set aside as " + utf8_of(moved.filename()) + ". The game starts this file fresh.",
                          false);
             } else {
                 set_note(app, "Cannot set it aside: " + err, true);
             }
             refresh(app);
         },
         true});
    m.buttons.push_back({"Cancel", {}, false});
    open_modal(app, std::move(m));
}

void confirm_use_unsaved(App& app, int slot, const fs::path& from, const std::string& name) {
    const std::string n = std::to_string(slot);
    Modal m;
    m.title = "Use the progress from " + name + "?";
    m.body = "It replaces profile-" + n + ".sav. The current one is kept as profile-" + n +
             ".sav.bak and in backups. Quit the game first if it is running.";
    m.buttons.push_back({"Use it",
                         [&app, slot, from, name] {
                             const fs::path folder = folder_in_use(app);
                             std::string err;
                             // The && keeps the profile from being replaced when the folder is not
                             // ready; both calls report through the same `err`.
                             if (save::saves_root_ready(folder, app.config.saves_dir.empty(), &err) &&
                                 save::use_unsaved(folder, slot, from, now_seconds(), &err)) {
                                 set_note(app, "Now using the progress from " + name + ".", false);
                                 // Lists the copy as dealt with, so first_unsaved_not_left passes
                                 // over it from now on. It also refreshes, which is why this
                                 // branch returns without doing so.
                                 remember_unsaved_left(app, from);
                                 return;
                             }
                             set_note(app, "Cannot use it: " + err, true);
                             refresh(app);
                         },
                         true});
    m.buttons.push_back({"Cancel", {}, false});
    open_modal(app, std::move(m));
}

// Goes through the copies in the slot's own order and compares bare file names, so the folder part
// of a path plays no role. Gives nullopt when there are no copies or every one is listed.
std::optional<UnsavedCopy> first_unsaved_not_left(const App& app, const SaveSlot& slot) {
    for (const UnsavedCopy& copy : slot.unsaved) {
        const std::string name = utf8_of(path_from_utf8(copy.path).filename());
        bool left = false;
        for (const std::string& l : app.config.unsaved_left) left = left || l == name;
        if (!left) return copy;
    }
    return std::nullopt;
}

void remember_unsaved_left(App& app, const fs::path& copy) {
    const fs::path folder = folder_in_use(app);
    std::vector<std::string> kept;
    // Rebuilds the list from names still found in the present save folder, which keeps it from
    // growing without end. With A and B listed, B gone and C given, the result is A and C. A name
    // whose check fails with an error is dropped too.
    for (const std::string& name : app.config.unsaved_left) {
        std::error_code ec;
        if (fs::exists(folder / path_from_utf8(name), ec) && !ec) kept.push_back(name);
    }
    kept.push_back(utf8_of(copy.filename()));
    app.config.unsaved_left = std::move(kept);
    std::string err;
    // If the write fails, the new list still holds for this run, because it is already in
    // app.config.
    save_config(config_file(app.data_dir), app.config, &err);
    refresh(app);
}

}  // namespace q9launcher
