// The save folder check of step 45: choosing save folders with and without
// copying, back to the default, the import question and the own file list
// over made-up PCSX2 memory cards, a damaged save set aside, and unsaved
// progress used and left, all in the scratch folder "savefolder-check" of
// the data folder. The player's save folder choice is put back at the end.
#include <cstdio>
#include <system_error>

#include "app/app.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/refresh.h"
#include "app/save_dialogs.h"
#include "core/config.h"
#include "core/page_helpers.h"
#include "core/paths.h"
#include "core/read_file.h"
#include "save/card.h"
#include "save/profile.h"
#include "save/sav.h"
#include "save/save_card.h"
#include "save/user_data.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/fixture_files.h"
#include "selfcheck/self_check.h"
#include "ui/folder_list.h"

namespace fs = std::filesystem;
namespace save = q9native::save;

namespace q9launcher::selfcheck {

namespace {

// Drives the launcher's save folder code as a player would: it applies folders, answers the
// dialogs and compares the App's state and the files on disk with what each step should leave. The
// entry function at the end makes a marked scratch folder, hands it to one long run and returns
// the number of failed lines. The parts run in a fixed order on the same App, and the folder part
// needs the files its earlier steps wrote. The parts that switch save folders end on the default
// one, and the choice found at the start is restored before the scratch folder goes.
constexpr float kToTheEnd = 1000000;
// The stamps in the names differ by a day, and the run expects the later one to be offered first.
// It writes the later one first, so the order of writing is the reverse of the order of the
// stamps.
constexpr const char* kNewerCopy = "profile-1-unsaved-20261120-101500.sav";
constexpr const char* kOlderCopy = "profile-1-unsaved-20261119-200000.sav";

// The number tells the made-up saves apart once they have been copied or renamed: the run later
// looks for 2 in byte 4 of file 1 to see that the save made with n = 2 took its place.
save::CardSaveDirectories fixture_save(int n, bool damaged = false) {
    save::CardSaveFile file;
    file.name = "BASLUS-58291";
    file.mode = 0x8497;
    file.bytes = game_save_content(n, damaged);
    save::CardSaveDirectory dir;
    dir.name = "BASLUS-58291";
    dir.mode = 0x8427;
    dir.files.push_back(std::move(file));
    return {dir};
}

// Keeps a reference to the App, which must outlive it, and adds up failures over the whole run.
class Check {
public:
    Check(App& app, const fs::path& dir) : app_(app), dir_(dir) {}

    int failed() const { return failed_; }

    // A failed line is only counted, never a reason to stop, so the run always reaches the steps
    // that restore the player's settings. The flush gets each verdict out before the next step
    // starts.
    void line(bool ok, const std::string& text) {
        std::printf("q9launcher: save folder check %s: %s\n", ok ? "PASS" : "FAIL", text.c_str());
        std::fflush(stdout);
        if (!ok) ++failed_;
    }

    // Pictures go to the caller's folder, not the scratch folder, so they remain when the scratch
    // folder is removed.
    void shot(const char* name) { write_check_shot(app_, dir_ / name); }

    // Returns null if no slot has the number, and the last match if several do. The pointer leads
    // into save_slots, so it must be fetched again after any step that may rebuild that list.
    const SaveSlot* slot(int number) const {
        const SaveSlot* found = nullptr;
        for (const SaveSlot& s : app_.save_slots) {
            if (s.number == number) found = &s;
        }
        return found;
    }

    // A missing slot and a slot with nothing to offer both give an empty string, so comparing the
    // result with an expected file name fails without a null check by the caller.
    std::string first_copy_name(const SaveSlot* s) const {
        if (!s) return {};
        const std::optional<UnsavedCopy> copy = first_unsaved_not_left(app_, *s);
        return copy ? utf8_of(path_from_utf8(copy->path).filename()) : std::string();
    }

    fs::path default_folder() const { return saves_folder(app_.data_dir); }

    // Acts on the page now shown, so set_page has to come first.
    void scroll(float to) { app_.page_scroll[static_cast<size_t>(app_.page)] = to; }

    void run(const fs::path& scratch);

private:
    App& app_;
    fs::path dir_;
    int failed_ = 0;
};

void Check::run(const fs::path& scratch) {
    App& a = app_;
    std::error_code ec;
    const fs::path first = scratch / "first";
    const fs::path cloud = scratch / "cloud";
    fs::create_directories(first, ec);
    fs::create_directories(cloud, ec);

    // Preparation.
    std::string err;
    // The chain stops at the first write that fails, which leaves that write's message in err for
    // the line below. Slot 2 is made the active one so that the copy step can show that the active
    // number travels with the saves.
    bool written = save::write_sav_file(save::profile_file(first, 2), fixture_save(1), &err) &&
                   save::write_active_slot(first, 2, &err);
    line(written, "a stand-in save " + err);
    // Must be read before the first apply_saves_folder, which changes it.
    const std::string saves_dir_before = a.config.saves_dir;
    close_dialog(a);
    set_page(a, 2);
    a.page_focus = true;
    a.focus = 0;

    // Choosing folders.
    apply_saves_folder(a, first, false);
    line(saves_folder(a.data_dir, a.config.saves_dir) == first && save::chosen_saves_root(a.data_dir) == first,
         "a chosen folder in use and in launcher.ini");
    // Unlike the direct apply above, this path may ask first: cloud is still empty while the
    // folder in use holds a save, so the copy question is due.
    choose_saves_folder(a, cloud);
    line(a.modal_open && a.modal.title == "Copy your saves there?" && a.modal.buttons.size() == 3,
         "the copy question for an empty folder");
    shot("saves_copy_offer.png");
    press_first_button(a);
    line(fs::is_regular_file(save::profile_file(cloud, 2), ec) && save::read_active_slot(cloud) == 2 &&
             fs::is_regular_file(save::profile_file(first, 2), ec),
         "the save copied (the old folder keeps it)");
    const fs::path chosen = save::chosen_saves_root(a.data_dir);
    line(saves_folder(a.data_dir, a.config.saves_dir) == cloud && chosen == cloud && !a.saves_note_failed,
         "the new folder in use (launcher.ini: " + utf8_of(chosen) + "): " + a.saves_note);
    a.focus = 1;
    shot("saves_chosen.png");
    // The copy left profile 2 in this folder, so there is nothing to ask and no dialog may open.
    choose_saves_folder(a, first);
    line(!a.modal_open && saves_folder(a.data_dir, a.config.saves_dir) == first, "a folder with saves: used at once");
    close_dialog(a);
    apply_saves_folder(a, default_folder(), false);
    std::string ini;
    read_file_bytes(config_file(a.data_dir), ini);
    line(a.config.saves_dir.empty() && ini.find("saves_dir") == std::string::npos &&
             save::chosen_saves_root(a.data_dir).empty(),
         "back to the default folder (no saves_dir in launcher.ini)");

    // Importing from PCSX2, over made-up memory cards.
    MemcardPlaces places;
    places.home = scratch / "home";
    const std::vector<MemcardPlace> found = memcard_places_from(places, false, kThisSystem);
    const fs::path cards = found.empty() ? fs::path() : found.front().folder;
    fs::create_directories(cards, ec);
    write_file_with_folders(cards / "Mcd001.ps2", std::string_view("stand-in"));
    write_file_with_folders(cards / "Mcd002.ps2", std::string_view("stand-in"));
    // From here the App looks for memory cards under the made-up home; the reset at the end of the
    // run lifts this.
    a.memcard_places = places;
    confirm_import(a, false);
    line(a.modal_open && a.modal.body.find("Mcd001.ps2") != std::string::npos &&
             a.modal.body.find(utf8_of(cards)) != std::string::npos,
         "the import question names Mcd001.ps2 and the folder found");
    shot("import_confirm.png");
    close_dialog(a);
    file_browser(a, DialogKind::ImportSave, "", "");
    const BrowserState& b = a.browser;
    // The sign is tested before the cast, as a selection of -1 would otherwise turn into a huge
    // index.
    const bool on_card = b.selected >= 0 && static_cast<size_t>(b.selected) < b.entries.size() &&
                         b.entries[static_cast<size_t>(b.selected)].name == "Mcd001.ps2";
    // Both folders are normalised so that a different spelling of the same path does not fail the
    // check. The card's name may stand in either the note or the hint, hence the joined search.
    line(a.browser_open && on_card && normal_folder(b.folder) == normal_folder(cards) && !b.places.empty() &&
             b.places.front().name.rfind("PCSX2 memory cards", 0) == 0 &&
             (b.note + " " + b.hint).find("Mcd001.ps2") != std::string::npos,
         "the import's folder list starts in PCSX2's memcards with Mcd001.ps2 highlighted");
    shot("import_pcsx2.png");
    if (a.browser_open) close_file_browser(a);
    close_dialog(a);

    // A damaged save.
    const fs::path damaged = scratch / "damaged";
    fs::create_directories(damaged, ec);
    err.clear();
    written = save::write_sav_file(save::profile_file(damaged, 1), fixture_save(0, true), &err) &&
              save::write_active_slot(damaged, 1, &err);
    line(written, "a damaged stand-in save " + err);
    apply_saves_folder(a, damaged, false);
    refresh(a);
    const SaveSlot* one = slot(1);
    line(one && one->active && one->problem.find("checksum") != std::string::npos,
         one ? "the damaged file is named: " + one->problem : std::string("the damaged file is named: no slot 1"));
    a.focus = 0;
    scroll(kToTheEnd);
    shot("saves_damaged.png");
    if (one) {
        confirm_set_aside(a, 1, one->problem);
        line(a.modal_open && a.modal.title == "Set aside file 1?" && a.modal.buttons.size() == 2,
             "the set aside question");
        shot("saves_set_aside_confirm.png");
        press_first_button(a);
    } else {
        // Without a slot the question cannot be asked; that counts as a failure instead of passing
        // unnoticed.
        line(false, "the set aside question");
    }
    // Only the start of the new name is compared, because the rest is not fixed here.
    bool set_aside = false;
    for (fs::directory_iterator it(damaged, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        set_aside = set_aside || utf8_of(it->path().filename()).rfind("profile-1-set-aside-", 0) == 0;
    }
    line(set_aside && !path_exists(save::profile_file(damaged, 1)) && !a.saves_note_failed,
         "set aside (kept, renamed): " + a.saves_note);
    a.focus = 0;
    scroll(kToTheEnd);
    shot("saves_set_aside_done.png");
    scroll(0);
    close_dialog(a);
    apply_saves_folder(a, default_folder(), false);

    // Progress kept beside file 1.
    const fs::path unsaved = scratch / "unsaved";
    fs::create_directories(unsaved, ec);
    err.clear();
    written = save::write_sav_file(save::profile_file(unsaved, 1), fixture_save(1), &err) &&
              save::write_sav_file(unsaved / kNewerCopy, fixture_save(2), &err) &&
              save::write_sav_file(unsaved / kOlderCopy, fixture_save(3), &err) &&
              save::write_active_slot(unsaved, 1, &err);
    line(written, "stand-in saves beside file 1 " + err);
    // Kept because leaving a copy further down changes this list; it is put back once that part is
    // done.
    const std::vector<std::string> left_before = a.config.unsaved_left;
    apply_saves_folder(a, unsaved, false);
    a.saves_note.clear();
    refresh(a);
    one = slot(1);
    line(one && first_copy_name(one) == kNewerCopy && one->unsaved.size() == 2,
         "the newest save beside file 1 offered");
    a.focus = 0;
    scroll(kToTheEnd);
    shot("saves_unsaved.png");
    std::optional<UnsavedCopy> copy = one ? first_unsaved_not_left(a, *one) : std::nullopt;
    if (copy) {
        const fs::path from = path_from_utf8(copy->path);
        // The question names the copy by its time, or by its file name when no time is known.
        const std::string label = copy->has_time ? format_time(copy->time) : utf8_of(from.filename());
        confirm_use_unsaved(a, 1, from, label);
        line(a.modal_open && a.modal.buttons.size() == 2, "the use-it question");
        shot("saves_unsaved_confirm.png");
        press_first_button(a);
    } else {
        line(false, "the use-it question");
    }
    const std::optional<save::CardSaveDirectories> now = save::read_sav_file(save::profile_file(unsaved, 1));
    // Each test guards the next, so an unreadable, empty or short file gives false instead of an
    // access out of range. File 1 began as fixture 1 and the newer copy is fixture 2, so a 2 here
    // means the copy was really taken over.
    const bool is_second = now && now->size() == 1 && !(*now)[0].files.empty() && (*now)[0].files[0].bytes.size() > 4 &&
                           (*now)[0].files[0].bytes[4] == 2;
    // Appending keeps the old extension: profile-1.sav becomes profile-1.sav.bak.
    fs::path bak = save::profile_file(unsaved, 1);
    bak += ".bak";
    line(is_second && path_exists(bak) && !a.saves_note_failed,
         "used: profile-1.sav is that progress, the old one kept as .bak: " + a.saves_note);
    one = slot(1);
    line(first_copy_name(one) == kOlderCopy, "the used one's line gone, the older one offered");
    scroll(kToTheEnd);
    shot("saves_unsaved_used.png");
    copy = one ? first_unsaved_not_left(a, *one) : std::nullopt;
    // Leaving a copy only hides its offer; the line below checks that the file itself is still
    // there.
    if (copy) remember_unsaved_left(a, path_from_utf8(copy->path));
    one = slot(1);
    line(one && !first_unsaved_not_left(a, *one) && path_exists(unsaved / kOlderCopy), "left: no line, the file stays");
    scroll(0);
    a.config.unsaved_left = left_before;
    apply_saves_folder(a, default_folder(), false);

    // The end: the player's choice back.
    if (a.browser_open) close_file_browser(a);
    close_dialog(a);
    a.memcard_places.reset();
    // Writes launcher.ini only if the choice differs: a player who was on the default folder
    // already has it back, while one with a chosen folder gets it saved again.
    if (a.config.saves_dir != saves_dir_before) {
        a.config.saves_dir = saves_dir_before;
        save_config(config_file(a.data_dir), a.config, nullptr);
    }
}

}  // namespace

// Returns the number of failed lines. A scratch folder that cannot be made counts as skipped, so
// the result is then 0.
int save_folder_check(App& app, const fs::path& dir) {
    const fs::path scratch = app.data_dir / "savefolder-check";
    // Clears what an interrupted run may have left, so that old files cannot affect the results.
    remove_scratch_folder(scratch);
    std::string err;
    if (!make_scratch_folder(scratch, &err)) {
        print_skipped("save folder", err);
        return 0;
    }
    Check check(app, dir);
    check.run(scratch);
    app.saves_note.clear();
    app.saves_note_failed = false;
    remove_scratch_folder(scratch);
    // Comes after the removal, so that the App's lists are read again without the scratch files.
    refresh(app);
    std::printf("q9launcher: save folder check %s\n", check.failed() ? "FAIL" : "PASS");
    std::fflush(stdout);
    return check.failed();
}

}  // namespace q9launcher::selfcheck
