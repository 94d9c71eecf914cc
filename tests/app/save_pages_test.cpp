// The Saves, Stats and Replays pages with the App in-process: a real window
// drawn by SDL's software renderer and read back by pixels, texts through the
// capture, saves written by the save library's writers, replays by the
// independent generator (tests/save/make_replay.py) and a stand-in game
// program that records how a replay was started.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/apply_chosen_path.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/pages.h"
#include "app/refresh.h"
#include "app/replays.h"
#include "app/save_dialogs.h"
#include "app/start_game.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/version.h"
#include "save/card_image.h"
#include "save/profile.h"
#include "save/psu_max.h"
#include "save/sav.h"
#include "save/user_data.h"
#include "settings/translate.h"
#include "stand_in_support.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"
#include "tests/save/save_fixtures.h"
#include "ui/draw.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
namespace save = q9native::save;

const std::string kGenerator = std::string(Q9_SOURCE_DIR) + "/tests/save/make_replay.py";

// ---- A game save with profiles in it ----

constexpr size_t kRecords = 58228;
constexpr size_t kRecord = 1180;

struct ProfileSpec {
    std::string name;         // ASCII
    uint32_t ruckmars = 0;    // offline, in the first counter
    uint32_t online = 0;      // ruckmars online
    float drift = 0;          // the longest drift
    bool everything = false;  // every achievement unlocked
};

void put_float(std::vector<uint8_t>& b, size_t pos, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    q9test::poke32(b, pos, u);
}

std::vector<uint8_t> game_save(const std::vector<ProfileSpec>& profiles) {
    std::vector<uint8_t> s = q9test::make_game_save();
    for (size_t j = 0; j < profiles.size(); ++j) {
        const ProfileSpec& p = profiles[j];
        const size_t r = kRecords + kRecord * j;
        s[r + 1179] = 0;
        for (size_t i = 0; i < p.name.size() && i < 9; ++i) s[r + 8 + 2 * i] = uint8_t(p.name[i]);
        q9test::poke32(s, r + 340, p.ruckmars + p.online);
        q9test::poke32(s, r + 512, p.online);
        put_float(s, r + 672, p.drift);
        if (p.everything) {
            q9test::poke32(s, r + 68, 100000000);
            q9test::poke32(s, r + 340, 2000);
            for (size_t c = 0; c < 25; ++c) q9test::poke32(s, r + 72 + 4 * c, 1);
            put_float(s, r + 524, 1500);
            put_float(s, r + 672, 300);
            std::fill_n(s.begin() + long(r + 902), 173, 3);
            std::fill_n(s.begin() + long(r + 1075), 30, 1);
        }
    }
    q9test::fix_checksum(s);
    return s;
}

// Whole profile-N.sav files in the save folder.
void write_profile(const fs::path& saves, int slot, const std::vector<ProfileSpec>& profiles) {
    ASSERT_TRUE(save::write_sav_file(save::profile_file(saves, slot), q9test::game_directories(game_save(profiles))));
}

// ---- Pixels ----

struct Box {
    int x, y, w, h;
};

uint32_t rgb_of(SDL_FColor c) {
    const auto b = [](float v) { return uint32_t(std::lround(v * 255)); };
    return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

class SavePages : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        App& a = app();
        fs::create_directories(a.data_dir);
        a.launcher_dir = tmp_.path() / "launcher";
        q9test::make_game_disc(tmp_.path() / "game");
        a.program_test = q9test::accepting_program();
        a.game_dir = tmp_.path() / "game";
        // No PCSX2 cards unless a test makes them.
        a.memcard_places = MemcardPlaces{tmp_.path() / "home", {}, {}, {}};
        refresh(a);
    }
    void TearDown() override {
        for (int pid : started_) q9test::stop_stand_in(pid);
    }
    App& app() { return win_.app; }
    fs::path saves() { return saves_folder(app().data_dir, app().config.saves_dir); }
    void show(int page) {
        app().page = page;
        refresh(app());
        if (page == 10) refresh_replays(app());
        frame();
    }
    void frame() {
        seen_ = &win_.capture();
        draw_frame(app());
        win_.read_back();
    }
    // Whether a drawn line (of a wrapped paragraph) begins with the text.
    bool drew_start(const std::string& start) const {
        return seen_ &&
               std::any_of(seen_->begin(), seen_->end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    }
    // The last read-back, pixel by pixel.
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> out;
        out.reserve(size_t(win_.width()) * size_t(win_.height()));
        for (int y = 0; y < win_.height(); ++y) {
            for (int x = 0; x < win_.width(); ++x) out.push_back(win_.rgb(x, y));
        }
        return out;
    }
    const Widget* widget(const std::string& description) const {
        for (const Widget& w : win_.app.widgets) {
            if (w.description == description) return &w;
        }
        return nullptr;
    }
    // How many pixels of the box pass the test.
    int count(Box b, const std::function<bool(uint32_t)>& test) const {
        int n = 0;
        for (int y = b.y; y < b.y + b.h; ++y) {
            for (int x = b.x; x < b.x + b.w; ++x) n += test(win_.rgb(x, y)) ? 1 : 0;
        }
        return n;
    }
    static bool reddish(uint32_t c) {
        const int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return r > 170 && g < 130 && b < 130 && r - g > 80;
    }
    static bool near(uint32_t c, uint32_t want, int tolerance) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int(c >> shift & 0xFF) - int(want >> shift & 0xFF)) > tolerance) return false;
        }
        return true;
    }
    std::vector<std::string> labels(const Modal& m) const {
        std::vector<std::string> out;
        for (const ModalButton& b : m.buttons) out.push_back(b.label);
        return out;
    }
    q9test::TempDir tmp_;
    q9test::AppWindow win_;
    std::vector<int> started_;
    const std::vector<std::string>* seen_ = nullptr;
};

// ---------------------------------------------------------------- Saves page

TEST_F(SavePages, RowsTheFileInUseAndADamagedFile) {
    write_profile(saves(), 1, {{"ALEX"}});
    q9test::write_bytes(save::profile_file(saves(), 2), std::string("not a save at all"));
    ASSERT_TRUE(save::write_active_slot(saves(), 2));
    show(2);

    std::vector<const Widget*> rows;
    for (int n = 1; n <= 5; ++n) {
        rows.push_back(widget("Press to use file " + std::to_string(n) +
                              " from the next start. Each file holds three profiles of its own."));
        ASSERT_NE(rows.back(), nullptr) << n;
    }
    EXPECT_TRUE(win_.drew("IN USE"));
    EXPECT_TRUE(win_.drew("Can't be played: damaged or unreadable"));
    EXPECT_TRUE(win_.drew("Empty: the game makes it at its first save"));
    EXPECT_TRUE(win_.drew("Set aside file 2 and start fresh..."));
    win_.save_png("saves_page_damaged.png");

    // The badge on file 2's row, in the accent colour; none on file 1's.
    const SDL_FRect r2 = rows[1]->rect;
    const int badge_y = int(r2.y) + 25;
    EXPECT_TRUE(win_.near(int(r2.x + r2.w) - 19, badge_y, rgb_of(palette::accent), 8));
    EXPECT_FALSE(win_.near(int(r2.x + r2.w) - 19, int(rows[0]->rect.y) + 25, rgb_of(palette::accent), 8));
    // The damaged row's detail line is red; file 1's is not.
    EXPECT_GT(count({356, int(r2.y) + 28, 300, 18}, reddish), 20);
    EXPECT_EQ(count({356, int(rows[0]->rect.y) + 28, 300, 18}, reddish), 0);

    // Set aside, confirmed: renamed, reported, the file starts fresh.
    const Widget* aside = widget(
        "Renames profile-2.sav in the save folder (kept, not deleted) so that the game starts this file empty. Asks "
        "first.");
    ASSERT_NE(aside, nullptr);
    aside->on_press();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Set aside file 2?");
    EXPECT_EQ(app().modal.focused, 0u);
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Set aside", "Cancel"}));
    EXPECT_TRUE(app().modal.buttons[0].danger);
    EXPECT_EQ(app().modal.body.rfind("The game can't play profile-2.sav. Why: ", 0), 0u) << app().modal.body;
    run_modal_button(app());
    EXPECT_FALSE(app().saves_note_failed) << app().saves_note;
    // "Set aside as profile-2-set-aside-<stamp>.sav. The game starts this file fresh."
    const std::string& note = app().saves_note;
    const std::string head = "Set aside as ", tail = ". The game starts this file fresh.";
    ASSERT_GT(note.size(), head.size() + tail.size()) << note;
    EXPECT_EQ(note.rfind(head + "profile-2-set-aside-", 0), 0u) << note;
    EXPECT_EQ(note.substr(note.size() - tail.size()), tail);
    const std::string name = note.substr(head.size(), note.size() - head.size() - tail.size());
    EXPECT_TRUE(fs::is_regular_file(saves() / name)) << name;
    EXPECT_FALSE(fs::exists(save::profile_file(saves(), 2)));
    EXPECT_TRUE(app().save_slots[1].problem.empty());

    // A damaged file that is not in use: the red line, no set-aside button.
    q9test::write_bytes(save::profile_file(saves(), 3), std::string("damaged"));
    show(2);
    EXPECT_TRUE(win_.drew("Can't be played: damaged or unreadable"));
    EXPECT_FALSE(win_.drew("Set aside file 2 and start fresh..."));
    EXPECT_FALSE(win_.drew("Set aside file 3 and start fresh..."));
}

TEST_F(SavePages, ButtonsCaptionAndANarrowPage) {
    show(2);
    const Widget* use_default = widget("The default save folder is in use.");
    ASSERT_NE(use_default, nullptr);
    EXPECT_FALSE(use_default->on_press);  // disabled
    EXPECT_TRUE(win_.drew("The default folder"));
    const Widget* exporting = widget("The file in use is empty: nothing to export.");
    ASSERT_NE(exporting, nullptr);
    EXPECT_FALSE(exporting->on_press);
    const Widget* import = widget(
        "Replaces the file in use with a saved game: a .sav, a PS2 save (.psu, .max) or a PCSX2 memory card (.ps2). "
        "PCSX2's card is usually Mcd001.ps2 in its memcards folder. Asks first.");
    ASSERT_NE(import, nullptr);
    EXPECT_TRUE(import->on_press);
    EXPECT_TRUE(win_.drew("Export file 1..."));
    EXPECT_TRUE(win_.drew("Import into file 1..."));
    const Widget* choose = widget(
        "Keeps the saves in another folder: a cloud folder (OneDrive, Google Drive, Dropbox) or a network folder "
        "that another computer uses too. Used from the next start. Asks before copying your saves there.");
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->rect.y, use_default->rect.y);

    // A chosen folder: the button is on and the caption in the accent colour.
    const fs::path other = tmp_.path() / "other saves";
    fs::create_directories(other);
    app().config.saves_dir = utf8_of(other);
    show(2);
    EXPECT_TRUE(win_.drew("Your chosen folder"));
    EXPECT_NE(widget("Back to the save folder beside the game's settings. Used from the next start. Asks before "
                     "copying your saves there."),
              nullptr);
    EXPECT_TRUE(win_.drew(utf8_of(other)));

    // A narrow page: the second button takes a line of its own, and so does
    // the caption after it.
    std::vector<Widget> list;
    Ui ui{&app(), &list};
    auto& seen = win_.capture();
    page_saves(app(), ui, 304, 100, 350);
    ASSERT_GE(list.size(), 3u);
    EXPECT_GT(list[2].rect.y, list[1].rect.y);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Your chosen folder"), seen.end());
    // The rows start 56 px below the caption's own line, 46 px under the buttons.
    const auto first_row = std::find_if(
        list.begin(), list.end(), [](const Widget& w) { return w.description.rfind("Press to use file 1 ", 0) == 0; });
    ASSERT_NE(first_row, list.end());
    EXPECT_FLOAT_EQ(first_row->rect.y, list[2].rect.y + 46 + 56);
}

TEST_F(SavePages, PressingARowChoosesTheFile) {
    show(2);
    widget("Press to use file 3 from the next start. Each file holds three profiles of its own.")->on_press();
    EXPECT_EQ(app().saves_note, "File 3 is used from the next start.");
    EXPECT_FALSE(app().saves_note_failed);
    EXPECT_EQ(q9test::read_text(saves() / "active-slot.txt"), "3\n");
    EXPECT_TRUE(app().save_slots[2].active);
    frame();
    EXPECT_TRUE(win_.drew("Export file 3..."));
    // A frame reads no file: what active-slot.txt says shows from the next
    // refresh, the row's mark and the buttons alike.
    ASSERT_TRUE(save::write_active_slot(saves(), 4));
    frame();
    EXPECT_TRUE(win_.drew("Export file 3..."));
    show(2);
    EXPECT_TRUE(win_.drew("Export file 4..."));
    EXPECT_TRUE(app().save_slots[3].active);

    // A chosen folder that is gone is not made again: the reason is shown.
    const fs::path gone = tmp_.path() / "gone";
    app().config.saves_dir = utf8_of(gone);
    show(2);
    widget("Press to use file 2 from the next start. Each file holds three profiles of its own.")->on_press();
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_EQ(app().saves_note.rfind("Cannot write active-slot.txt: ", 0), 0u) << app().saves_note;
    EXPECT_FALSE(fs::exists(gone));
    // "Open save folder" says the same and sets the failure flag.
    app().saves_note_failed = false;
    show(2);
    widget(
        "Opens the folder in the file manager. Copy a profile-N.sav to take its three profiles to another "
        "computer.")
        ->on_press();
    EXPECT_EQ(app().saves_note.rfind("Cannot open the folder: ", 0), 0u) << app().saves_note;
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(SavePages, ExportImportAndTheImportDialog) {
    write_profile(saves(), 1, {{"ALEX"}});
    show(2);
    // Export proposes the file's own name (seen in the launcher's own list).
    app().pad_mode = true;
    widget("Writes the file in use to a .sav file of your choice (a copy: the game keeps using its own).")->on_press();
    ASSERT_TRUE(app().browser_open);
    EXPECT_EQ(app().browser.save_name, "Vantor3-file-1.sav");
    app().browser_open = false;
    app().pad_mode = false;
    const fs::path exported = tmp_.path() / "out.sav";
    apply_chosen_path(app(), DialogKind::ExportSave, utf8_of(exported));
    EXPECT_EQ(app().saves_note, "Exported file 1 to " + utf8_of(exported));
    const auto back = save::read_sav_file(exported);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at(0).name, "BASLUS-58291");

    // The import dialog names a PCSX2 memory-card folder of a fake HOME.
    const fs::path memcards = tmp_.path() / "home" / ".config" / "PCSX2" / "memcards";
    fs::create_directories(memcards);
    confirm_import(app(), false);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Replace file 1?");
    EXPECT_EQ(app().modal.body,
              "The save you choose replaces file 1 (profile-1.sav); the old one is kept beside it as "
              "profile-1.sav.bak. A .sav, a PS2 save (.psu, .max) or a PCSX2 memory card (.ps2, or a folder card). "
              "From PCSX2: its memory card, usually Mcd001.ps2 in its memcards folder. Found: " +
                  utf8_of(memcards));
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Choose a file", "Cancel"}));
    confirm_import(app(), true);
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Choose a folder card", "Cancel"}));
    EXPECT_NE(app().modal.body.find(" From PCSX2: the folder card's folder, in PCSX2's memcards folder. Found: "),
              std::string::npos);
    close_modal(app());

    // A .psu and a PCSX2 card image, both made by the save library's writers.
    const auto dirs = q9test::game_directories(game_save({{"PSU"}}));
    q9test::write_bytes(tmp_.path() / "game.psu", save::write_psu(dirs[0]));
    q9test::write_bytes(memcards / "Mcd001.ps2",
                        save::build_card_image(q9test::game_directories(game_save({{"CARD"}}))));
    const std::string imported =
        "Imported into file 1 (the old one kept as profile-1.sav.bak). The game loads it at the next start.";
    for (const fs::path& source : {tmp_.path() / "game.psu", memcards / "Mcd001.ps2"}) {
        apply_chosen_path(app(), DialogKind::ImportSave, utf8_of(source));
        EXPECT_FALSE(app().saves_note_failed) << source << ": " << app().saves_note;
        EXPECT_EQ(app().saves_note, imported) << source;
    }
    ASSERT_EQ(app().profiles.size(), 1u);
    EXPECT_EQ(app().profiles[0].stats.name, "CARD");
    EXPECT_TRUE(fs::is_regular_file(saves() / "profile-1.sav.bak"));
}

TEST_F(SavePages, UnsavedCopiesUseItAndLeaveIt) {
    write_profile(saves(), 1, {{"OLD"}});
    const fs::path copy_a = saves() / "profile-1-unsaved-20260101-100000.sav";
    const fs::path copy_b = saves() / "profile-3-unsaved-20260102-100000.sav";
    ASSERT_TRUE(save::write_sav_file(copy_a, q9test::game_directories(game_save({{"NEW"}}))));
    ASSERT_TRUE(save::write_sav_file(copy_b, q9test::game_directories(game_save({{"THREE"}}))));
    show(2);
    const std::string when_a = format_time(app().save_slots[0].unsaved[0].time);
    EXPECT_TRUE(drew_start("Progress from " + when_a + " was saved beside it"));
    const auto use_buttons = [&] {
        std::vector<const Widget*> out;
        for (const Widget& w : app().widgets) {
            if (w.description ==
                "Makes it this file's save; the current one is kept as a backup (.bak and backups). Asks first.")
                out.push_back(&w);
        }
        return out;
    };
    ASSERT_EQ(use_buttons().size(), 2u);
    win_.save_png("saves_page_unsaved.png");

    // Leave the copy of file 3: its line goes, the file stays.
    std::vector<const Widget*> leave;
    for (const Widget& w : app().widgets) {
        if (w.description == "Hides this line; the file stays in the save folder.") leave.push_back(&w);
    }
    ASSERT_EQ(leave.size(), 2u);
    leave[1]->on_press();
    EXPECT_EQ(app().config.unsaved_left, (std::vector<std::string>{copy_b.filename().string()}));
    EXPECT_TRUE(fs::exists(copy_b));
    Config stored;
    ASSERT_TRUE(load_config(config_file(app().data_dir), stored));
    EXPECT_EQ(stored.unsaved_left, app().config.unsaved_left);
    show(2);
    ASSERT_EQ(use_buttons().size(), 1u);

    // Use the copy of file 1: asked, then in place, and remembered as left.
    use_buttons()[0]->on_press();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Use the progress from " + when_a + "?");
    EXPECT_EQ(app().modal.body,
              "It replaces profile-1.sav. The current one is kept as profile-1.sav.bak and in backups. Quit the game "
              "first if it is running.");
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Use it", "Cancel"}));
    EXPECT_EQ(app().modal.focused, 0u);
    run_modal_button(app());
    EXPECT_EQ(app().saves_note, "Now using the progress from " + when_a + ".");
    EXPECT_FALSE(app().saves_note_failed);
    ASSERT_FALSE(app().profiles.empty());
    EXPECT_EQ(app().profiles[0].stats.name, "NEW");
    // The file of file 3's copy is there still, so its name stays listed.
    EXPECT_EQ(app().config.unsaved_left,
              (std::vector<std::string>{copy_b.filename().string(), copy_a.filename().string()}));

    // Once file 3's copy is gone, its name is dropped at the next change.
    fs::remove(copy_b);
    remember_unsaved_left(app(), saves() / "profile-2-unsaved-x.sav");
    EXPECT_EQ(app().config.unsaved_left,
              (std::vector<std::string>{copy_a.filename().string(), "profile-2-unsaved-x.sav"}));

    // A copy without a known time is named by its file name.
    app().config.unsaved_left.clear();
    SaveSlot slot;
    slot.number = 4;
    slot.unsaved.push_back({utf8_of(saves() / "profile-4-unsaved-y.sav"), 0, false});
    ASSERT_TRUE(first_unsaved_not_left(app(), slot));
    app().save_slots = {slot};
    app().page = 2;
    frame();
    EXPECT_TRUE(drew_start("Progress from profile-4-unsaved-y.sav was saved"));
}

TEST_F(SavePages, UseAndSetAsideFailInAMissingChosenFolder) {
    const fs::path gone = tmp_.path() / "gone";
    app().config.saves_dir = utf8_of(gone);
    confirm_set_aside(app(), 1, "why");
    EXPECT_EQ(app().modal.body,
              "The game can't play profile-1.sav. Why: why. It is renamed in the save folder (kept, not deleted) and "
              "the file starts empty: the game makes a new profile at its first save. Quit the game first if it is "
              "running.");
    run_modal_button(app());
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_EQ(app().saves_note.rfind("Cannot set it aside: ", 0), 0u) << app().saves_note;
    confirm_use_unsaved(app(), 1, gone / "profile-1-unsaved-1.sav", "then");
    run_modal_button(app());
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_EQ(app().saves_note.rfind("Cannot use it: ", 0), 0u) << app().saves_note;
    EXPECT_FALSE(fs::exists(gone));

    // With the default folder, a missing folder is made first.
    app().config.saves_dir.clear();
    fs::remove_all(saves());
    write_profile(saves(), 1, {{"X"}});
    fs::remove_all(saves());
    confirm_set_aside(app(), 1, "why");
    run_modal_button(app());
    EXPECT_TRUE(fs::is_directory(saves()));
}

// ---------------------------------------------------------------- Changing the save folder

TEST_F(SavePages, ChangingTheSaveFolder) {
    write_profile(saves(), 1, {{"ALEX"}});
    const fs::path in_use = saves();

    // The folder in use, also through a link: nothing changes.
    fs::create_directory_symlink(in_use, tmp_.path() / "link");
    for (const fs::path& p : {in_use, tmp_.path() / "link"}) {
        apply_chosen_path(app(), DialogKind::SaveFolder, utf8_of(p));
        EXPECT_EQ(app().saves_note, "That folder is the save folder already.");
        EXPECT_FALSE(app().saves_note_failed);
        EXPECT_TRUE(app().config.saves_dir.empty());
    }
    // A file is not a folder.
    q9test::write_bytes(tmp_.path() / "a file", std::string("x"));
    choose_saves_folder(app(), tmp_.path() / "a file");
    EXPECT_EQ(app().saves_note, "That folder is not there. The save folder is not changed.");
    EXPECT_TRUE(app().saves_note_failed);

    // The write test's name taken (by a folder, or by the player's own
    // file): the folder is refused and what is there stays untouched.
    const fs::path taken = tmp_.path() / "taken";
    fs::create_directories(taken / ".q9port-write-check");
    write_profile(taken, 2, {{"B"}});
    choose_saves_folder(app(), taken);
    EXPECT_EQ(app().saves_note,
              "Cannot use that folder: nothing can be written in it. The save folder is not changed.");
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_TRUE(fs::is_directory(taken / ".q9port-write-check"));
    fs::remove(taken / ".q9port-write-check");
    q9test::write_bytes(taken / ".q9port-write-check", std::string("mine"));
    choose_saves_folder(app(), taken);
    EXPECT_EQ(q9test::read_text(taken / ".q9port-write-check"), "mine");
    EXPECT_TRUE(app().config.saves_dir.empty());
    fs::remove(taken / ".q9port-write-check");

    // A folder with saves is used at once; the old saves stay.
    choose_saves_folder(app(), taken);
    EXPECT_FALSE(app().modal_open);
    EXPECT_FALSE(app().saves_note_failed) << app().saves_note;
    EXPECT_EQ(app().saves_note,
              "This save folder is used from the next start. The saves in the old folder stay there.");
    EXPECT_EQ(app().config.saves_dir, utf8_of(taken));
    EXPECT_FALSE(fs::exists(taken / ".q9port-write-check"));
    Config stored;
    ASSERT_TRUE(load_config(config_file(app().data_dir), stored));
    EXPECT_EQ(stored.saves_dir, utf8_of(taken));

    // An empty folder while the folder in use has saves: asked first.
    const fs::path empty = tmp_.path() / "empty";
    fs::create_directories(empty);
    choose_saves_folder(app(), empty);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Copy your saves there?");
    EXPECT_EQ(app().modal.body, "The folder you chose has no saves yet. Copy the saves in use into it (" +
                                    utf8_of(empty) +
                                    ")? Nothing is deleted or replaced: the old folder keeps its files.");
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Copy and use it", "Use it empty", "Cancel"}));
    app().modal.focused = 1;  // "Use it empty"
    run_modal_button(app());
    EXPECT_EQ(app().saves_note,
              "This save folder is used from the next start. The saves in the old folder stay there.");
    EXPECT_EQ(app().config.saves_dir, utf8_of(empty));
    EXPECT_FALSE(q9native::save::has_saves(empty));

    // Back to the default folder, which holds saves: at once, stored empty.
    choose_saves_folder(app(), saves_folder(app().data_dir));
    EXPECT_EQ(app().saves_note, "The default save folder is used from the next start.");
    EXPECT_TRUE(app().config.saves_dir.empty());

    // "Copy and use it": the saves are copied, nothing in the old folder goes.
    const fs::path fresh = tmp_.path() / "fresh";
    fs::create_directories(fresh);
    choose_saves_folder(app(), fresh);
    ASSERT_TRUE(app().modal_open);
    app().modal.focused = 0;
    run_modal_button(app());
    EXPECT_EQ(app().saves_note, "Your saves were copied there. This save folder is used from the next start.");
    EXPECT_TRUE(fs::is_regular_file(fresh / "profile-1.sav"));
    EXPECT_TRUE(fs::is_regular_file(in_use / "profile-1.sav"));

    // A folder whose name holds a line break could not be stored as it is:
    // refused before anything is copied.
    const fs::path odd = tmp_.path() / "line\nbreak";
    fs::create_directories(odd);
    choose_saves_folder(app(), odd);
    ASSERT_TRUE(app().modal_open);
    app().modal.focused = 0;  // "Copy and use it"
    run_modal_button(app());
    EXPECT_EQ(app().saves_note, "Cannot remember the folder: its path holds a line break");
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_TRUE(fs::is_empty(odd));
    EXPECT_EQ(app().config.saves_dir, utf8_of(fresh));

    // launcher.ini cannot be written: the folder stays as it was.
    const fs::path third = tmp_.path() / "third";
    write_profile(third, 1, {{"C"}});
    fs::remove(config_file(app().data_dir));
    fs::create_directories(config_file(app().data_dir));
    choose_saves_folder(app(), third);
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_EQ(app().saves_note.rfind("Cannot remember the folder: ", 0), 0u) << app().saves_note;
    EXPECT_EQ(app().config.saves_dir, utf8_of(fresh));
}

TEST_F(SavePages, TheDefaultFolderIsMadeWhenMissing) {
    const fs::path other = tmp_.path() / "other";
    fs::create_directories(other);
    app().config.saves_dir = utf8_of(other);
    ASSERT_FALSE(fs::exists(saves_folder(app().data_dir)));
    choose_saves_folder(app(), saves_folder(app().data_dir));
    EXPECT_FALSE(app().saves_note_failed) << app().saves_note;
    EXPECT_TRUE(fs::is_directory(saves_folder(app().data_dir)));
    EXPECT_TRUE(app().config.saves_dir.empty());
    EXPECT_EQ(app().saves_note, "The default save folder is used from the next start.");
}

TEST(SameFolder, Paths) {
    q9test::TempDir tmp;
    fs::create_directories(tmp.path() / "a" / "b");
    fs::create_directory_symlink(tmp.path() / "a", tmp.path() / "l");
    EXPECT_TRUE(same_folder(tmp.path() / "a", tmp.path() / "a" / "b" / ".."));
    EXPECT_TRUE(same_folder(tmp.path() / "a", tmp.path() / "l"));
    EXPECT_TRUE(same_folder(tmp.path() / "missing" / "x", tmp.path() / "missing" / "y" / ".." / "x"));
    EXPECT_FALSE(same_folder(tmp.path() / "a", tmp.path() / "a" / "b"));
    EXPECT_FALSE(same_folder(tmp.path() / "missing", tmp.path() / "a"));
}

// ---------------------------------------------------------------- Stats page

TEST_F(SavePages, StatsWithoutProfiles) {
    q9test::write_bytes(save::profile_file(saves(), 2), std::string("damaged"));
    show(8);
    EXPECT_TRUE(win_.drew("No saved profile yet."));
    ASSERT_EQ(app().save_problems.size(), 1u);
    EXPECT_EQ(app().save_problems[0].rfind("File 2: ", 0), 0u) << app().save_problems[0];
    // The unreadable file's line, red, below the paragraph.
    EXPECT_GT(count({328, 100, 800, 300}, reddish), 30);
    win_.save_png("stats_page_empty.png");
}

TEST_F(SavePages, StatsOfTwoFiles) {
    write_profile(saves(), 1, {{"ALEX", 50, 5, 12.5f, true}, {"", 50, 0, 0}});
    write_profile(saves(), 2, {{"SAM"}});
    show(8);
    ASSERT_EQ(app().profiles.size(), 3u);
    EXPECT_TRUE(win_.drew("FILE 1   ALEX"));
    EXPECT_TRUE(win_.drew("FILE 1   PROFILE 2"));
    EXPECT_TRUE(win_.drew("FILE 2   SAM"));
    EXPECT_NE(widget(verbatim("Shows the stats of profile 1 in file 1 (the file in use).")), nullptr);
    EXPECT_NE(widget(verbatim("Shows the stats of profile 1 in file 2.")), nullptr);
    // All 13 unlocked: counted in gold.
    EXPECT_TRUE(win_.drew("13 / 13"));
    EXPECT_TRUE(win_.drew("Every one unlocked."));
    EXPECT_TRUE(win_.drew("File 1, profile 1, the file in use"));
    EXPECT_TRUE(win_.drew("2,000   (5 online)"));
    EXPECT_TRUE(win_.drew("300 m"));
    const float a = std::min(0.38f * 940, 320.0f);
    const int bar_x = int(304 + 940 - a - 24) + 20;
    const int bar_y = 100 + 62 + 56 + 5;  // the header card's progress bar
    EXPECT_TRUE(win_.near(bar_x, bar_y, rgb_of(palette::warning), 10));
    win_.save_png("stats_page_all_unlocked.png");

    // The second profile: no name, rounded drift, plain ruckmars.
    app().stats_row = 1;
    frame();
    EXPECT_TRUE(win_.drew("Profile 2"));
    EXPECT_TRUE(win_.drew("-"));
    EXPECT_TRUE(win_.drew("50"));
    EXPECT_TRUE(win_.drew("13 still to unlock."));
    EXPECT_NE(widget(verbatim("First Gold: Win a gold medal in any World Tour event.  Progress: 0 of 1.")), nullptr);

    // A drift of 12.5 m shows as 13 m, and 50 + 5 ruckmars as 55 with (5 online).
    write_profile(saves(), 2, {{"SAM", 50, 5, 12.5f}});
    app().stats_row = 2;
    show(8);
    EXPECT_TRUE(win_.drew("13 m"));
    EXPECT_TRUE(win_.drew("55   (5 online)"));

    // Fewer profiles than the selection: back to the first tab.
    fs::remove(save::profile_file(saves(), 2));
    refresh(app());
    EXPECT_EQ(app().stats_row, 0u);
}

// ---------------------------------------------------------------- Replays page

class ReplayPages : public SavePages {
protected:
    fs::path replays() { return save::replays_folder(app().data_dir); }
    // A replay this build plays, recorded at `recorded`.
    fs::path playable(const fs::path& path, int64_t recorded, uint64_t frames = 1000,
                      const std::vector<std::string>& more = {}) {
        fs::create_directories(path.parent_path());
        std::vector<std::string> argv = {"python3",       kGenerator,
                                         "one",           path.string(),
                                         "--recorded",    std::to_string(recorded),
                                         "--frames",      std::to_string(frames),
                                         "--build",       q9port::version(),
                                         "--disc-size",   std::to_string(app().program_test.size),
                                         "--disc-digest", std::to_string(app().program_test.digest_a)};
        argv.insert(argv.end(), more.begin(), more.end());
        EXPECT_TRUE(q9test::run_tool(argv)) << path;
        return path;
    }
    void stand_in() {
        record_ = tmp_.path() / ("record" + std::to_string(++records_));
        q9test::write_stand_in(app().launcher_dir, record_, std::nullopt);
    }
    std::optional<q9test::StandInRecord> record() {
        auto rec = q9test::wait_for_record(record_, 20);
        if (rec) started_.push_back(rec->pid);
        return rec;
    }
    // n copies of one playable replay, r0000.q9replay on, read into the
    // list: newest first by their times, which are the same, then by name
    // from the greatest.
    void many_replays(int n) {
        const fs::path one = playable(tmp_.path() / "one.q9replay", 1700000000);
        fs::create_directories(replays());
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "r%04d.q9replay", i);
            fs::copy_file(one, replays() / name, fs::copy_options::overwrite_existing);
        }
        refresh_replays(app());
        app().replay_row = 0;
    }
    fs::path record_;
    int records_ = 0;
};

// The rows the window does not show are not drawn: a frame with 1,000
// replays draws and measures what one with 100 does, at the top of the list
// and in its middle, with a widget for every row.
TEST_F(ReplayPages, AFrameDoesOneScreenOfRowsWhateverTheirCount) {
    app().page = 10;
    // The folder, the recording switch, Play and Delete, then a row each.
    q9test::expect_one_screen_of_work(win_, {[&](int n) { many_replays(n); }, 100, 1000, 3000, 4, 1, 60,
                                             "replays_page_1000_middle.png"});
}

// Entering the page reads the folder on a job. A few replays come within
// the moment the entry waits for them; a read that takes longer shows that it
// reads, with the page's buttons there meanwhile, until the loop's poll takes
// the list. Either way the page then is the one a read on the main thread
// gives, pixel for pixel; and a list the job read before such a read (after a
// deletion) is dropped.
TEST_F(ReplayPages, EnteringThePageReadsTheFolderBehindIt) {
    playable(replays() / "r.q9replay", 1700000000);
    playable(replays() / "s.q9replay", 1600000000);
    q9test::write_bytes(replays() / "bad.q9replay", std::string("bad"));
    show(10);  // read on the main thread
    ASSERT_EQ(app().replays.size(), 3u);
    const std::vector<std::string> texts = win_.captured();
    const std::vector<uint32_t> picture = pixels();
    const size_t widgets = app().widgets.size();
    const auto same_page = [&](const char* when) {
        frame();
        EXPECT_EQ(win_.captured(), texts) << when;
        EXPECT_TRUE(pixels() == picture) << when;
        EXPECT_EQ(app().widgets.size(), widgets) << when;
    };

    // A few replays are mostly read within the entry's short wait and shown
    // on its first frame; a busy machine can miss that wait, and then the
    // list comes with the next frames: either way the page is the same.
    app().replays.clear();
    set_page(app(), 10);
    for (int i = 0; i < 30000 && replays_reading(app()); ++i) {
        poll_refresh_jobs(app());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(replays_reading(app()));
    same_page("a few replays");

    // The job's thread stops here once it has read the folder.
    std::atomic<bool> go{false}, held{false};
    app().job_gate = [&go, &held] {
        held = true;
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Whatever fails, the thread is let go before the flags go.
    struct LetGo {
        std::atomic<bool>& go;
        App& app;
        ~LetGo() {
            go = true;
            stop_refresh_jobs(app);
        }
    } let_go{go, app()};
    const auto taken = [&] {
        for (int i = 0; i < 30000 && replays_reading(app()); ++i) {
            poll_refresh_jobs(app());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !replays_reading(app());
    };
    app().replays.clear();
    set_page(app(), 10);
    ASSERT_TRUE(replays_reading(app()));
    frame();
    EXPECT_TRUE(win_.drew("Reading..."));
    EXPECT_TRUE(win_.drew("The replays in the folder are being read: the list shows here in a moment."));
    EXPECT_FALSE(win_.drew("No replays yet."));
    EXPECT_TRUE(win_.drew("Recording: Off"));
    EXPECT_EQ(app().widgets.size(), 2u);  // the folder button and the switch
    EXPECT_LT(app().frame_wanted_at, 1e300) << "the next frame looks for the list";
    win_.save_png("replays_page_reading.png");
    // Entering again while it reads is that read.
    set_page(app(), 10);
    EXPECT_TRUE(replays_reading(app()));
    go = true;
    ASSERT_TRUE(taken());
    EXPECT_TRUE(app().redraw);
    same_page("read behind the page");

    // The job has read three; a deletion reads the folder again before the
    // job hands its list over.
    go = false;
    held = false;
    set_page(app(), 10);
    ASSERT_TRUE(replays_reading(app()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!held && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fs::remove(replays() / "bad.q9replay");
    refresh_replays(app());
    ASSERT_EQ(app().replays.size(), 2u);
    go = true;
    ASSERT_TRUE(taken());
    EXPECT_EQ(app().replays.size(), 2u) << "the older list is dropped";
}

// Focus moves, presses, the wheel and clicks reach rows the last frame did
// not draw, also a press that comes before the next frame.
TEST_F(ReplayPages, RowsOffTheViewAreReachedAndWork) {
    many_replays(300);
    app().page = 10;
    app().page_focus = true;
    frame();
    app().focus = 2;  // the first row
    for (int i = 0; i < 30; ++i) {
        nav(app(), NavAction::down);
        frame();
    }
    ASSERT_EQ(app().focus, 2 + 30);
    frame();  // the frame after a move shows the scroll that follows it
    const SDL_FRect r = app().widgets[size_t(app().focus)].rect;
    EXPECT_GE(r.y, 90);
    EXPECT_LE(r.y + r.h, 720 - 98);
    EXPECT_TRUE(win_.drew("r0269.q9replay   |   " + format_bytes(app().replays[30].size) + "   |   " +
                          q9port::version()));
    nav(app(), NavAction::select);
    EXPECT_EQ(app().replay_row, 30u);
    frame();

    // Three rows down and a press, before the next frame.
    for (int i = 0; i < 3; ++i) nav(app(), NavAction::down);
    nav(app(), NavAction::select);
    EXPECT_EQ(app().replay_row, 33u);
    frame();

    // The wheel far down: Down and a press from the focused row, now off
    // the view, before the next frame.
    q9test::turn_wheel(app(), -200);
    frame();
    nav(app(), NavAction::down);
    nav(app(), NavAction::select);
    EXPECT_EQ(app().replay_row, 34u);

    // A click on a row the wheel brought into view.
    q9test::turn_wheel(app(), -20);
    frame();
    for (size_t i = 2; i < 2 + app().replays.size(); ++i) {
        const SDL_FRect& b = app().widgets[i].rect;
        if (b.y < 200 || b.y + b.h > 600) continue;
        mouse_click(app(), b.x + b.w / 2, b.y + b.h / 2);
        EXPECT_EQ(app().replay_row, i - 2);
        return;
    }
    FAIL() << "no row in view after the wheel";
}

TEST_F(ReplayPages, EmptyFolderAndTheRecordingSwitch) {
    app().settings.record_replays = 0;
    show(10);
    EXPECT_TRUE(win_.drew("No replays yet."));
    EXPECT_TRUE(win_.drew("Recording: Off"));
    EXPECT_TRUE(
        win_.drew("Turn recording on to keep your sessions here; they play back exactly as you played "
                  "them."));
    EXPECT_EQ(widget("Deletes the chosen replay file. Asks first."), nullptr);
    EXPECT_EQ(app().widgets.size(), 2u);  // the folder button and the switch
    EXPECT_TRUE(app().replays.empty());
    EXPECT_EQ(app().replay_row, 0u);
    win_.save_png("replays_page_empty.png");

    const Widget* recording = widget(
        "RECORD REPLAYS (also in the game's SETTINGS > GAME > MODES). On: each session, from the start of the game "
        "to its end, is kept here. The newest 20 are kept. Applies at the next start.");
    ASSERT_NE(recording, nullptr);
    recording->on_press();
    EXPECT_EQ(app().settings.record_replays, 1);
    EXPECT_NE(q9test::read_text(settings_file(app().data_dir)).find("record_replays"), std::string::npos);
    app().replay_note = "a note";
    frame();
    EXPECT_TRUE(win_.drew("Recording: On"));
    EXPECT_TRUE(
        win_.drew("Each session of the game is recorded from its start to its end and kept here (the "
                  "newest 20)."));
    EXPECT_TRUE(win_.drew("a note"));
}

TEST_F(ReplayPages, ListBadgesAndTheChosenReplay) {
    const int64_t yesterday = int64_t(std::time(nullptr)) - 86400;
    playable(replays() / "recorded.q9replay", yesterday, 215784,
             {"--info", "driving=Car A", "--info", "host=desk", "--info", "end=quit"});
    q9test::write_bytes(replays() / "a.q9replay", std::string("not a replay"));
    q9test::write_bytes(replays() / "b.q9replay", std::string("nor this"));
    q9test::write_bytes(replays() / "x.Q9REPLAY", std::string("skipped"));
    fs::create_directories(replays() / "y.q9replay");
    show(10);
    ASSERT_EQ(app().replays.size(), 3u);
    EXPECT_EQ(app().replays[0].path.filename(), "recorded.q9replay");
    EXPECT_EQ(app().replays[1].path.filename(), "b.q9replay");
    EXPECT_EQ(app().replays[2].path.filename(), "a.q9replay");
    EXPECT_TRUE(win_.drew(format_time(yesterday) + "   1:00:00"));
    EXPECT_TRUE(win_.drew("b.q9replay"));
    EXPECT_NE(widget("This file is not a replay file."), nullptr);
    EXPECT_NE(widget("Press to choose this replay, then Play below (or press again to play it)."), nullptr);
    // The chosen one's paragraph.
    EXPECT_TRUE(win_.drew("Recorded " + format_time(yesterday) + " by " + q9port::version() +
                          " on desk; it ended with quit. It started without a memory card."));

    // The red "CANNOT PLAY" badges on the rows that are no replays.
    const float row_y = app().widgets[2].rect.y;  // folder, switch, then the rows
    const int badge_right = 304 + 940 - 16;
    EXPECT_EQ(count({badge_right - 60, int(row_y) + 17, 56, 24}, reddish), 0);
    EXPECT_GT(count({badge_right - 60, int(row_y) + 66 + 17, 56, 24}, reddish), 200);
    EXPECT_GT(count({badge_right - 60, int(row_y) + 132 + 17, 56, 24}, reddish), 200);
    win_.save_png("replays_page_list.png");

    // Choosing a row that cannot play: the play button off with its reason.
    app().widgets[3].on_press();
    EXPECT_EQ(app().replay_row, 1u);
    frame();
    const Widget* play = nullptr;
    for (const Widget& w : app().widgets) {
        if (w.rect.h == 50) play = &w;
    }
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->on_press);
    EXPECT_EQ(play->description, "This file is not a replay file.");
    EXPECT_FALSE(win_.drew("It started without a memory card."));

    // Without the game data every play button is off, and a second press on
    // a playable row starts nothing.
    app().game_dir = tmp_.path() / "no game";
    app().replay_row = 0;
    show(10);
    ASSERT_FALSE(app().game_check.ok);
    EXPECT_NE(widget("Choose your game data on the Game Data page first."), nullptr);
    app().widgets[2].on_press();
    EXPECT_FALSE(app().child);
}

TEST_F(ReplayPages, PlayingPassesTheReplayToTheGame) {
    stand_in();
    const fs::path replay = playable(replays() / "r.q9replay", 1700000000);
    show(10);
    ASSERT_EQ(app().replays.size(), 1u);
    EXPECT_TRUE(app().replays[0].info);
    // The row is chosen already: pressing it again plays it.
    app().widgets[2].on_press();
    const auto rec = record();
    ASSERT_TRUE(rec);
    const auto at = std::find(rec->argv.begin(), rec->argv.end(), "--replay");
    ASSERT_NE(at, rec->argv.end());
    ASSERT_NE(at + 1, rec->argv.end());
    EXPECT_EQ(*(at + 1), utf8_of(replay));
    EXPECT_TRUE(fs::path(*(at + 1)).is_absolute());
}

TEST_F(ReplayPages, ANonAsciiDataFolder) {
    app().data_dir = tmp_.path() / "d\xc3\xa4t\xc3\xa4";
    fs::create_directories(app().data_dir);
    stand_in();
    playable(replays() / "plain.q9replay", 1700000000);
    playable(replays() / "n\xc3\xa4me.q9replay", 1600000000);
    refresh_replays(app());
    ASSERT_EQ(app().replays.size(), 2u);

    play_replay(app(), app().replays[0].path);
    auto rec = record();
    ASSERT_TRUE(rec);
    const auto at = std::find(rec->argv.begin(), rec->argv.end(), "--replay");
    ASSERT_NE(at, rec->argv.end());
    EXPECT_EQ(*(at + 1), "plain.q9replay");
    app().child.reset();

    for (const fs::path& p : {app().replays[1].path, tmp_.path() / "\xc3\xa4" / "plain.q9replay"}) {
        close_modal(app());
        play_replay(app(), p);
        ASSERT_TRUE(app().modal_open) << p;
        EXPECT_EQ(app().modal.title, "Cannot play this replay");
        EXPECT_EQ(app().modal.body,
                  "Its file name has letters the game cannot be given on this system. Rename it (letters A-Z, "
                  "digits) and try again.");
        EXPECT_FALSE(app().child);
    }
}

TEST_F(ReplayPages, DeletingAReplay) {
    playable(replays() / "r.q9replay", 1700000000);
    playable(replays() / "s.q9replay", 1600000000);
    refresh_replays(app());
    app().replay_row = 1;
    confirm_delete_replay(app(), 5);
    EXPECT_FALSE(app().modal_open);
    confirm_delete_replay(app(), 1);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Delete this replay?");
    EXPECT_EQ(app().modal.body, "s.q9replay is deleted for good.");
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_EQ(app().modal.focused, 0u);
    EXPECT_TRUE(app().modal.buttons[0].danger);
    run_modal_button(app());
    EXPECT_EQ(app().replay_note, "Deleted s.q9replay.");
    EXPECT_FALSE(app().replay_note_failed);
    EXPECT_FALSE(fs::exists(replays() / "s.q9replay"));
    ASSERT_EQ(app().replays.size(), 1u);
    EXPECT_EQ(app().replay_row, 0u);  // the selection stays in the list

    // Gone before the answer: the system's reason.
    confirm_delete_replay(app(), 0);
    fs::remove(replays() / "r.q9replay");
    run_modal_button(app());
    EXPECT_TRUE(app().replay_note_failed);
    EXPECT_EQ(app().replay_note.rfind("Cannot delete it: ", 0), 0u) << app().replay_note;
    EXPECT_TRUE(app().replays.empty());
}

// After a deletion from the page, the focus goes to the row of the replay
// now chosen (the next one; the one before at the end), not to "Delete...",
// where a second press would aim at a replay the player did not pick.
TEST_F(ReplayPages, AfterADeletionTheFocusIsOnTheChosenRow) {
    playable(replays() / "r.q9replay", 1700000000);
    playable(replays() / "s.q9replay", 1600000000);
    playable(replays() / "t.q9replay", 1500000000);
    struct Case {
        size_t chosen;
        const char* gone;
        size_t then_chosen;
        const char* then_shown;
    };
    const Case cases[] = {{1, "s.q9replay", 1, "t.q9replay"}, {1, "t.q9replay", 0, "r.q9replay"}};
    app().page_focus = true;
    app().replay_row = 1;
    show(10);
    ASSERT_EQ(app().replays.size(), 3u);
    for (const Case& c : cases) {
        app().replay_row = c.chosen;
        frame();
        const Widget* del = widget("Deletes the chosen replay file. Asks first.");
        ASSERT_NE(del, nullptr);
        app().focus = static_cast<int>(del - app().widgets.data());
        del->on_press();
        ASSERT_TRUE(app().modal_open);
        run_modal_button(app());
        EXPECT_FALSE(fs::exists(replays() / c.gone));
        frame();
        EXPECT_EQ(app().replay_row, c.then_chosen) << c.gone;
        EXPECT_EQ(app().replays[app().replay_row].path.filename(), c.then_shown);
        ASSERT_GE(app().focus, 0);
        EXPECT_EQ(app().focus, static_cast<int>(2 + c.then_chosen)) << c.gone << ": folder, switch, then the rows";
        EXPECT_NE(app().widgets[size_t(app().focus)].description, "Deletes the chosen replay file. Asks first.");
    }
}

// ---------------------------------------------------------------- Every text in every table

TEST_F(ReplayPages, EveryTextIsTranslated) {
    // Pages in many states, and the dialogs they open.
    write_profile(saves(), 1, {{"ALEX", 50, 5, 12.5f, true}});
    q9test::write_bytes(save::profile_file(saves(), 2), std::string("damaged"));
    ASSERT_TRUE(save::write_active_slot(saves(), 2));
    ASSERT_TRUE(save::write_sav_file(saves() / "profile-1-unsaved-20260101-100000.sav",
                                     q9test::game_directories(game_save({{"NEW"}}))));
    playable(replays() / "r.q9replay", 1700000000);
    q9test::write_bytes(replays() / "bad.q9replay", std::string("bad"));
    // Drawn texts (paragraphs come line by line), and the whole texts of the
    // help lines, dialogs and status lines.
    std::vector<std::string> drawn;
    std::vector<std::string> texts;
    const auto collect = [&] {
        drawn.insert(drawn.end(), win_.capture().begin(), win_.capture().end());
        for (const Widget& w : app().widgets) texts.push_back(w.description);
        if (app().modal_open) {
            texts.push_back(app().modal.title);
            texts.push_back(app().modal.body);
            for (const ModalButton& b : app().modal.buttons) texts.push_back(b.label);
        }
    };
    for (int page : {2, 8, 10}) {
        show(page);
        collect();
    }
    app().replay_row = 1;
    frame();
    collect();
    app().settings.record_replays = 0;
    frame();
    collect();
    confirm_import(app(), false);
    collect();
    confirm_import(app(), true);
    collect();
    confirm_set_aside(app(), 2, "the game's save is damaged (its checksum does not match)");
    collect();
    confirm_use_unsaved(app(), 1, saves() / "x.sav", "2026-01-01 10:00");
    collect();
    confirm_delete_replay(app(), 0);
    collect();
    play_replay(app(), tmp_.path() / "\xc3\xa4" / "x.q9replay");
    collect();
    close_modal(app());
    app().profiles.clear();
    app().page = 8;
    frame();
    collect();
    for (const char* note :
         {"That folder is the save folder already.",
          "That folder is not there. The save folder is not changed.",
          "Cannot use that folder: nothing can be written in it. The save folder is not changed.",
          "Your saves were copied there. This save folder is used from the next start. The saves in the old folder "
          "stay there.",
          "The default save folder is used from the next start.",
          "COPY FAILED: the game's save is damaged (its checksum does not match). The save folder is not "
          "changed.",
          "File 3 is used from the next start.",
          "Cannot write active-slot.txt: the game's save is damaged (its checksum does not match)",
          "Set aside as profile-2-set-aside-20260101-100000.sav. The game starts this file fresh.",
          "Cannot set it aside: the game's save is damaged (its checksum does not match)",
          "Now using the progress from 2026-01-01 10:00.",
          "Cannot use it: the game's save is damaged (its checksum does not match)",
          "Imported into file 3 (the old one kept as profile-3.sav.bak). The game loads it at the next start.",
          "IMPORT FAILED: the game's save is damaged (its checksum does not match)",
          "EXPORT FAILED: the game's save is damaged (its checksum does not match)",
          "Deleted r.q9replay.",
          "Reading...",
          "The replays in the folder are being read: the list shows here in a moment.",
          "Cannot delete it: the game's save is damaged (its checksum does not match)",
          "This file is damaged (PADS).",
          "This file is incomplete (no CARD section).",
          "This file was made by a newer version of the port (replay format 2; this one reads up to 1).",
          "This file is too large for a replay (67108865 bytes; at most 67108864).",
          "This file cannot be read.",
          "This file is damaged (its length does not match its sections).",
          "This file is damaged (a section runs past the end).",
          "This file is damaged (its checksum does not match)."}) {
        texts.push_back(note);
    }
    const save::ReplayTarget target{1, 2, "1.4.0+bbbb"};
    for (const char* build : {"1.4.0+aaaa", "1.4.1+aaaa", "1.4.0+bbbb-dirty"}) {
        save::ReplayInfo info;
        info.disc_size = 1;
        info.disc_digest = 2;
        info.build = build;
        save::ReplayTarget t = target;
        if (std::string(build).find("dirty") != std::string::npos) t.version = build;
        texts.push_back(save::replay_verdict(info, t).text);
        info.disc_digest = 3;
        texts.push_back(save::replay_verdict(info, t).text);
    }

    // The formats that texts made of pieces are filled from.
    const std::vector<std::string> formats = {"File {}",
                                              "saved {}",
                                              "An older profile-{} folder (read; saved as a .sav at the first save)",
                                              "Export file {}...",
                                              "Import into file {}...",
                                              "Set aside file {} and start fresh...",
                                              "Profile {}",
                                              "Shows the stats of profile {}",
                                              "in file {}",
                                              ", profile {}",
                                              "{} still to unlock.",
                                              "Progress: {}.",
                                              "Recorded {}",
                                              "by {}",
                                              "on {}",
                                              "; it ended with {}",
                                              "It starts from the save of file {} as it was then."};
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        const auto translated = [&](const std::string& t) { return q9test::translated_in(*form, t); };
        for (const std::string& f : formats) {
            EXPECT_TRUE(std::any_of(table.pairs.begin(), table.pairs.end(),
                                    [&](const q9settings::i18n::Pair& p) { return f == p.english; }))
                << table.code << ": \"" << f << "\"";
        }
        for (const char* word :
             {"FILE", "IN USE", "CANNOT PLAY", "ACHIEVEMENTS", "LOCKED", "UNLOCKED", "of", "gold", "silver", "bronze",
              "driving", "Unlocked.", "(the file in use).", ", the file in use", "It started without a memory card."}) {
            EXPECT_TRUE(translated(word)) << table.code << ": \"" << word << "\"";
        }
        for (const std::string& t : texts) {
            if (t.empty() || t[0] == '\x01') continue;  // made of translated pieces, shown as made
            EXPECT_TRUE(translated(t)) << table.code << ": \"" << t << "\"";
        }
        // Lines of a paragraph join into their table entry. Values (numbers,
        // times, sizes, paths and names) are drawn as they are.
        q9test::expect_drawn_translated(table.code, *form, drawn, [](const std::string& t) {
            return t == "desk" ||
                   std::any_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || c == '/'; });
        });
    }
}

}  // namespace
}  // namespace q9launcher
