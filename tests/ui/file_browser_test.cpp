// The own file list's model on temporary folders: where it opens, what its
// status line says on a synthetic game disc and its xorriso image, what
// Select, Back, Start, the keys and the pointer do, the names a save export
// takes, and the drawing's geometry.
#include "ui/file_browser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using q9test::TempDir;

// Parent folders are made first because opening the stream does not create them. The file holds
// one byte, so tests built on it depend on names and places, not contents; an existing file is cut
// back to that byte.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).put('x');
}

// Keeps the order of the places, so one comparison checks both which places are offered and how
// they are sorted.
std::vector<std::string> place_names(const BrowserState& s) {
    std::vector<std::string> out;
    for (const BrowsePlace& p : s.places) out.push_back(p.name);
    return out;
}

// Gives the first match, or -1 when the name is not listed. Tests store the result straight in
// `selected`, so the name must be in the open folder.
int index_of(const BrowserState& s, const std::string& name) {
    for (size_t i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].name == name) return int(i);
    return -1;
}

// The game disc as a folder, one level down, and as an ISO, built once.
struct Discs {
    // Declared before the paths, which the constructor body builds beneath it.
    TempDir dir;
    fs::path disc, outer, images, iso;
    // Stays false until the image has been built, so a test must assert it before relying on
    // `iso`.
    bool ok = false;
    Discs() {
        disc = dir.path() / "disc";
        outer = dir.path() / "outer";
        images = dir.path() / "images";
        iso = images / "game.iso";
        q9test::make_game_disc(disc);
        // The second copy sits one level down, so `outer` itself holds no game files, only the
        // folder `copy`.
        q9test::make_game_disc(outer / "copy");
        // The image gets a folder of its own, so that folder lists exactly one entry.
        fs::create_directories(images);
        ok = q9test::make_iso(disc, iso);
    }
};
// The first call builds the discs and later calls share them, so tests must treat them as
// read-only. The object is not deleted, so the destructor of its TempDir does not run either.
const Discs& discs() {
    static const Discs* d = new Discs;  // kept for the program's life
    return *d;
}

// googletest makes a new fixture object for each test, so every test has its own temporary folder
// and may change `ctx_` without affecting the others.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_.launcher_dir = dir_.path() / "launcher";
        ctx_.home = dir_.path() / "home";
        ctx_.documents = dir_.path() / "home" / "Documents";
        // This folder is deliberately not created: a place that does not exist has to be left out
        // of the list.
        ctx_.desktop = dir_.path() / "home" / "Desktop-missing";
        ctx_.program = q9test::accepting_program();
        // With no mount roots, drives of the machine running the tests cannot add places, which
        // lets WhereItOpens compare the whole list exactly.
        ctx_.mount_roots = {};
        fs::create_directories(ctx_.launcher_dir);
        fs::create_directories(ctx_.documents);
    }
    // Reads `ctx_` at the time of the call, so a test that changes the context must do so before
    // opening.
    BrowserState open(DialogKind kind, const std::string& current, const std::string& note = "") {
        return open_file_browser(kind, current, note, ctx_);
    }
    TempDir dir_;
    BrowserContext ctx_;
};

TEST_F(Browser, GameFolderHintsOnTheSyntheticDisc) {
    const Discs& d = discs();
    ASSERT_TRUE(d.ok);
    BrowserState s = open(DialogKind::GameFolder, utf8_of(d.disc));
    EXPECT_EQ(s.title, "Choose the game data folder or disc image");
    EXPECT_EQ(s.folder, d.disc);
    EXPECT_EQ(s.hint, "The game's files are here: Start chooses this folder.");
    EXPECT_EQ(s.hint_good, 1);
    EXPECT_EQ(place_names(s).front(), "Current choice");
    // Start acts on the folder shown, not on the focused row, and hands its path back as UTF-8
    // text.
    BrowserOutcome start = browser_choose(s);
    EXPECT_EQ(start.action, BrowserOutcome::Choose);
    EXPECT_EQ(start.kind, DialogKind::GameFolder);
    EXPECT_EQ(start.path, utf8_of(d.disc));

    // The hint names the subfolder that holds the files, and still counts as good although `outer`
    // has none directly.
    s = open(DialogKind::GameFolder, utf8_of(d.outer));
    EXPECT_EQ(s.hint, "The game's files are in copy here: Start chooses it.");
    EXPECT_EQ(s.hint_good, 1);

    // The image's folder: the image is listed, and Select on it hands it on
    // as a disc image.
    s = open(DialogKind::GameFolder, utf8_of(d.images));
    EXPECT_EQ(s.hint, "The game's files are in game.iso here: Start chooses it.");
    // Must hold before the next call, which acts on the focused row, here the image.
    ASSERT_EQ(s.entries.size(), 1u);
    BrowserOutcome select = browser_open_entry(s, ctx_.program);
    EXPECT_EQ(select.action, BrowserOutcome::Choose);
    // The list was opened for a folder but the outcome says image. A caller has to go by the
    // outcome's kind, not by the kind it asked for.
    EXPECT_EQ(select.kind, DialogKind::GameImage);
    EXPECT_EQ(select.path, utf8_of(d.iso));

    // A disc image chosen as the game's image: its folder chooses the game
    // folder kind.
    s = open(DialogKind::GameImage, utf8_of(d.iso));
    EXPECT_EQ(s.folder, d.images);
    EXPECT_EQ(s.selected, 0);
    // The switch works the other way too: opened for an image, Start chooses the folder and so
    // reports the folder kind.
    EXPECT_EQ(browser_choose(s).kind, DialogKind::GameFolder);

    fs::create_directories(dir_.path() / "plain");
    s = open(DialogKind::GameFolder, dir_.str("plain"));
    EXPECT_EQ(s.hint_good, 0);
    EXPECT_EQ(
        s.hint,
        "No game files here: open the folder you copied the disc's files into, or a folder with your disc image.");
}

TEST_F(Browser, WhereItOpens) {
    touch(dir_.path() / "games" / "a.iso");
    touch(dir_.path() / "games" / "b.iso");
    // A missing file in an existing folder opens that folder; "Current choice" points there.
    BrowserState s = open(DialogKind::GameImage, dir_.str("games/missing.iso"));
    EXPECT_EQ(s.folder, dir_.path() / "games");
    EXPECT_EQ(s.places.front().name, "Current choice");
    EXPECT_EQ(s.places.front().path, dir_.path() / "games");

    // An existing file is focused.
    s = open(DialogKind::GameImage, dir_.str("games/b.iso"));
    // The second file is used because focus on b.iso cannot be mistaken for a list that simply
    // starts at row 0.
    EXPECT_EQ(s.selected, index_of(s, "b.iso"));

    // Every folder missing: the root, and "Computer (/)" is the repeat of "Current choice".
    s = open(DialogKind::GameFolder, "/q9-no-such-folder/a/b");
    EXPECT_EQ(s.folder, fs::path("/"));
    EXPECT_EQ(s.places.front().name, "Current choice");
    for (const BrowsePlace& p : s.places) EXPECT_NE(p.name, "Computer (/)");

    // No current value: home; places in order, missing ones left out.
    s = open(DialogKind::MusicFolder, "");
    EXPECT_EQ(s.folder, ctx_.home);
    // Desktop is absent because its folder does not exist, and there is no "Current choice"
    // because no current value was given.
    EXPECT_EQ(place_names(s), (std::vector<std::string>{"Home", "Documents", "Launcher folder", "Computer (/)"}));
    EXPECT_EQ(s.note, "");

    // A save export starts in Documents and never offers "Current choice".
    s = open(DialogKind::ExportSave, "Vantor3-file-1.sav");
    EXPECT_EQ(s.folder, ctx_.documents);
    EXPECT_EQ(s.save_name, "Vantor3-file-1.sav");
    EXPECT_EQ(s.places.front().name, "Home");
    EXPECT_EQ(s.hint, "Start saves Vantor3-file-1.sav into this folder.");
    // For an export the second argument is the save's file name, not a path; an empty one falls
    // back to a default name.
    EXPECT_EQ(open(DialogKind::ExportSave, "").save_name, "Vantor3-save.sav");

    // Without home, the launcher's folder; the note given stays.
    ctx_.home = dir_.path() / "gone";
    s = open(DialogKind::HdPack, "", "There is no file dialog on this system (x): choose here, or type the path.");
    // The Documents folder still exists here, so this also shows that it is not used as the next
    // fallback after home for this kind.
    EXPECT_EQ(s.folder, ctx_.launcher_dir);
    EXPECT_EQ(s.note, "There is no file dialog on this system (x): choose here, or type the path.");
}

TEST_F(Browser, SaveImportStartsAtTheMemoryCards) {
    const fs::path cards = dir_.path() / ".config" / "PCSX2" / "memcards";
    touch(cards / "Mcd001.ps2");
    touch(cards / "Mcd002.ps2");
    // Sorted by name, this file would come before the cards. Focus on Mcd001.ps2 below therefore
    // shows that the first card is sought out rather than row 0 taken.
    touch(cards / "aaa.sav");
    ctx_.memcards = {{"PCSX2 memory cards", cards}};
    BrowserState s = open(DialogKind::ImportSave, "");
    EXPECT_EQ(s.folder, cards);
    EXPECT_EQ(s.entries[size_t(s.selected)].name, "Mcd001.ps2");
    EXPECT_EQ(s.hint, "PCSX2's memory cards: the card in its first slot is Mcd001.ps2. A on it chooses it.");
    EXPECT_EQ(s.hint_good, 1);
    // The memory cards come ahead of the usual places, Home included.
    EXPECT_EQ(s.places[0].name, "PCSX2 memory cards");

    // Without a known card folder the import falls back to home, which holds just the Documents
    // folder and so no file to import.
    ctx_.memcards.clear();
    s = open(DialogKind::ImportSave, "");
    EXPECT_EQ(s.folder, ctx_.home);
    EXPECT_EQ(s.hint, "No such files in this folder.");
}

TEST_F(Browser, BackAndBackspaceUpToThePlaces) {
    fs::create_directories(dir_.path() / "a" / "b");
    BrowserState s = open(DialogKind::HdPack, dir_.str("a/b"));
    // Back in the list column goes to the parent folder and keeps the browser open.
    EXPECT_EQ(browser_back(s, ctx_.program).action, BrowserOutcome::Stay);
    EXPECT_EQ(s.folder, dir_.path() / "a");
    EXPECT_EQ(s.entries[size_t(s.selected)].name, "b");  // the folder just left

    // The root has no parent, so going up from here moves the focus to the places (column 0)
    // instead.
    browser_open_folder(s, "/", {}, ctx_.program);
    EXPECT_EQ(browser_key(s, SDLK_BACKSPACE, ctx_.program).action, BrowserOutcome::Stay);
    EXPECT_EQ(s.column, 0);
    EXPECT_EQ(browser_key(s, SDLK_BACKSPACE, ctx_.program).action, BrowserOutcome::Stay);  // never closes
    EXPECT_EQ(s.column, 0);
    s.column = 0;
    // In the places column Back closes the browser where Backspace stays, so the two are not
    // interchangeable there.
    EXPECT_EQ(browser_back(s, ctx_.program).action, BrowserOutcome::Close);
    EXPECT_EQ(browser_key(s, SDLK_ESCAPE, ctx_.program).action, BrowserOutcome::Close);
}

TEST_F(Browser, SelectOpensChoosesOrExplains) {
    fs::create_directories(dir_.path() / "pack" / "SLUS-58291");
    touch(dir_.path() / "pack" / "one.png");
    BrowserState s = open(DialogKind::HdPack, dir_.str("pack"));
    // Only the image is counted: the subfolder next to it adds nothing, and a count of one takes
    // the singular.
    EXPECT_EQ(s.hint, "1 image (.dds / .png) in this folder. Start chooses it.");
    EXPECT_EQ(s.hint_good, 1);
    s.selected = index_of(s, "one.png");
    // A file cannot be chosen when a folder is wanted, so Select on it leaves the browser open and
    // explains in the note.
    EXPECT_EQ(browser_open_entry(s, ctx_.program).action, BrowserOutcome::Stay);
    EXPECT_EQ(s.note, "The files are shown to help you find the folder: Start chooses the folder they are in.");
    s.selected = index_of(s, "SLUS-58291");
    browser_open_entry(s, ctx_.program);
    EXPECT_EQ(s.folder, dir_.path() / "pack" / "SLUS-58291");
    EXPECT_EQ(s.note, "");  // a folder opened clears the note
    // The subfolder is empty, so the hint is worked out again for the new folder and is no longer
    // good.
    EXPECT_EQ(s.hint_good, 0);

    // An unreadable folder from the places keeps the rows and says why.
    s.places.push_back({"Broken", dir_.path() / "pack" / "one.png" / "x", false});
    s.column = 0;
    // With column 0 focused, `browser_open_entry` acts on `place` instead of `selected`; the index
    // is that of the place just appended.
    s.place = int(s.places.size()) - 1;
    // The path runs through one.png, a regular file, so listing it fails whatever rights the user
    // running the tests has. The folder shown must survive that failure.
    const fs::path before = s.folder;
    browser_open_entry(s, ctx_.program);
    EXPECT_EQ(s.folder, before);
    // `rfind` with position 0 tests for a prefix. The text after the colon is the reason for the
    // failure and is left unchecked, since its wording can differ between systems.
    EXPECT_EQ(s.note.rfind("Cannot open " + dir_.str("pack/one.png/x") + ": ", 0), 0u) << s.note;

    // Over the limit the count carries a "+".
    for (int i = 0; i < 4001; ++i) touch(dir_.path() / "many" / (std::to_string(i) + ".dds"));
    browser_open_folder(s, dir_.path() / "many", {}, ctx_.program);
    // 4001 files are one more than the 4000 rows kept, the smallest number that sets the flag.
    EXPECT_TRUE(s.truncated);
    EXPECT_EQ(s.hint, "4000+ images (.dds / .png) in this folder. Start chooses it.");
}

TEST_F(Browser, SaveExportTakesAFreeNameAndOverwritesNothing) {
    const fs::path out = dir_.path() / "out";
    touch(out / "Vantor3-file-1.sav");
    touch(out / "Vantor3-file-1-2.sav");
    BrowserState s = open(DialogKind::ExportSave, "Vantor3-file-1.sav");
    browser_open_folder(s, out, {}, ctx_.program);
    BrowserOutcome start = browser_choose(s);
    EXPECT_EQ(start.action, BrowserOutcome::Choose);
    EXPECT_EQ(start.kind, DialogKind::ExportSave);
    // The plain name and -2 are both taken, so the search goes on to -3. Numbering begins at 2,
    // with the plain name as the first.
    EXPECT_EQ(start.path, utf8_of(out / "Vantor3-file-1-3.sav"));

    // Together with the two files made above, this fills the plain name and every number from 2 to
    // 999.
    for (int n = 3; n <= 999; ++n) touch(out / ("Vantor3-file-1-" + std::to_string(n) + ".sav"));
    // An empty path means no name is free, so callers must check for it before writing.
    EXPECT_EQ(free_save_path(out, "Vantor3-file-1.sav"), fs::path());
    start = browser_choose(s);
    // With no free name Start does not close the browser or hand back a path; the reason goes into
    // the note.
    EXPECT_EQ(start.action, BrowserOutcome::Stay);
    EXPECT_EQ(s.note, "Every name for this save is taken in this folder (up to -999): choose another folder.");
    EXPECT_EQ(free_save_path(out, "other.sav"), out / "other.sav");
    // A name whose status cannot be read ends the search with it.
    EXPECT_EQ(free_save_path(out / "Vantor3-file-1.sav", "x.sav"), out / "Vantor3-file-1.sav" / "x.sav");

    // "Type a path" prefills the folder with a separator, and the save name.
    BrowserOutcome type = browser_type_path(s);
    EXPECT_EQ(type.action, BrowserOutcome::TypePath);
    EXPECT_EQ(type.title, "Export the save to a folder");
    EXPECT_EQ(type.text, utf8_of(out) + "/Vantor3-file-1.sav");
    browser_open_folder(s, "/", {}, ctx_.program);
    // The root already ends in a separator, so a second one is not added.
    EXPECT_EQ(browser_type_path(s).text, "/Vantor3-file-1.sav");
}

TEST_F(Browser, KeysAndSteps) {
    // Mixed case on purpose: apple sorts before Mango, so the order ignores case.
    for (const char* f : {"Mango", "apple", "Melon", "zest"}) fs::create_directories(dir_.path() / "f" / f);
    BrowserState s = open(DialogKind::MusicFolder, dir_.str("f"));
    ASSERT_EQ(s.entries.size(), 4u);  // apple Mango Melon zest
    // A letter goes to the next name beginning with it after the focused row, whatever its case,
    // and wraps round. From apple, M gives Mango, then Melon, then Mango again.
    browser_key(s, SDLK_M, ctx_.program);
    EXPECT_EQ(s.entries[size_t(s.selected)].name, "Mango");
    browser_key(s, SDLK_M, ctx_.program);
    EXPECT_EQ(s.entries[size_t(s.selected)].name, "Melon");
    browser_key(s, SDLK_M, ctx_.program);
    EXPECT_EQ(s.entries[size_t(s.selected)].name, "Mango");
    // No name begins with Q, so the focus stays where it is.
    browser_key(s, SDLK_Q, ctx_.program);
    EXPECT_EQ(s.entries[size_t(s.selected)].name, "Mango");

    browser_key(s, SDLK_END, ctx_.program);
    EXPECT_EQ(s.selected, 3);
    // Steps stop at the last row and do not wrap, unlike the letter keys.
    browser_key(s, SDLK_DOWN, ctx_.program);
    EXPECT_EQ(s.selected, 3);
    browser_key(s, SDLK_HOME, ctx_.program);
    EXPECT_EQ(s.selected, 0);
    // `lay_out_browser` normally sets this from the window's height; no layout has run in this
    // test, so it is set by hand. A page moves one row less than it shows: 2 rows move the focus
    // from 0 to 1, and 3 rows from 1 to 3.
    s.page_rows = 2;
    browser_key(s, SDLK_PAGEDOWN, ctx_.program);
    EXPECT_EQ(s.selected, 1);
    s.page_rows = 3;
    browser_step(s, BrowserStep::PageDown);
    EXPECT_EQ(s.selected, 3);
    browser_key(s, SDLK_TAB, ctx_.program);
    EXPECT_EQ(s.column, 0);
    // With the places focused, Down changes `place` and leaves `selected` alone.
    browser_key(s, SDLK_DOWN, ctx_.program);
    EXPECT_EQ(s.place, 1);
    browser_key(s, SDLK_RIGHT, ctx_.program);
    EXPECT_EQ(s.column, 1);
    // Space is the keyboard's Start: it chooses the open folder, whichever row is focused.
    EXPECT_EQ(browser_key(s, SDLK_SPACE, ctx_.program).action, BrowserOutcome::Choose);
    EXPECT_EQ(browser_key(s, SDLK_F5, ctx_.program).action, BrowserOutcome::Stay);

    // An empty column keeps its index at 0.
    fs::create_directories(dir_.path() / "empty");
    browser_open_folder(s, dir_.path() / "empty", {}, ctx_.program);
    browser_step(s, BrowserStep::Down);
    EXPECT_EQ(s.selected, 0);
    // End aims at the last index, which would be -1 for an empty list, so it has to be held at 0.
    browser_key(s, SDLK_END, ctx_.program);
    EXPECT_EQ(s.selected, 0);

    // Space does nothing where the list chooses files only.
    BrowserState files = open(DialogKind::ModFile, dir_.str("f"));
    EXPECT_EQ(browser_key(files, SDLK_SPACE, ctx_.program).action, BrowserOutcome::Stay);
}

TEST_F(Browser, LayoutOfThePanel) {
    BrowserState s = open(DialogKind::HdPack, "");
    // Label widths small enough that the buttons' minimum widths decide the sizes checked below.
    const BrowserLabelWidths widths = {100, 50, 100, 90};
    BrowserGeometry g = lay_out_browser(s, 1000, 720, false, widths);
    // A narrow window leaves 16 px on each side: 1000 - 32 = 968.
    EXPECT_FLOAT_EQ(g.panel.w, 968);
    EXPECT_FLOAT_EQ(g.panel.x, 16);
    g = lay_out_browser(s, 1400, 720, false, widths);
    // The panel stops growing at 1140 and is then centred: (1400 - 1140) / 2 = 130.
    EXPECT_FLOAT_EQ(g.panel.w, 1140);
    EXPECT_FLOAT_EQ(g.panel.x, 130);
    // Buttons from the right edge inward, at least their minimum widths.
    EXPECT_FLOAT_EQ(s.choose_rect.x + s.choose_rect.w, 130 + 1140 - 24);
    EXPECT_FLOAT_EQ(s.choose_rect.w, 180);
    EXPECT_FLOAT_EQ(s.cancel_rect.w, 120);
    EXPECT_FLOAT_EQ(s.cancel_rect.x + s.cancel_rect.w, s.choose_rect.x - 12);
    EXPECT_FLOAT_EQ(s.type_rect.w, 160);
    EXPECT_FLOAT_EQ(s.up_rect.w, 150);
    EXPECT_FLOAT_EQ(s.up_rect.y, 720 - 78);

    // Pad hints on a narrow panel take 30 px more.
    const float keys = lay_out_browser(s, 1000, 720, false, widths).bottom_limit;
    EXPECT_FLOAT_EQ(lay_out_browser(s, 1000, 720, true, widths).bottom_limit, keys - 30);
    // The wide panel has room for the pad hints, so the limit does not move.
    EXPECT_FLOAT_EQ(lay_out_browser(s, 1400, 720, true, widths).bottom_limit,
                    lay_out_browser(s, 1400, 720, false, widths).bottom_limit);

    // A window 700 high leaves room for 10 rows: 5 entries fit with full-width rows.
    const float height = 700;
    // Rows are put straight into the state, since the layout needs their number and not real
    // files.
    s.entries.assign(5, BrowseEntry{"x", "x", false});
    g = lay_out_browser(s, 1280, height, false, widths);
    EXPECT_EQ(s.page_rows, 10);
    EXPECT_FALSE(g.scroll_bar);
    EXPECT_FLOAT_EQ(s.entry_rects[0].w, s.list_rect.w - 12);
    // Rows are 40 px high: the fifth begins 4 * 40 = 160 below the first.
    EXPECT_FLOAT_EQ(s.entry_rects[4].y, 131.3f + 160);

    s.entries.assign(50, BrowseEntry{"x", "x", false});
    // The focus stays on row 0 while the wheel scrolls away from it. The layout must not pull the
    // list back, so a wheel turn, unlike a step, does not ask for the focused row to be shown.
    s.selected = 0;
    browser_wheel(s, -100);  // far past the end
    g = lay_out_browser(s, 1280, height, false, widths);
    EXPECT_TRUE(g.scroll_bar);
    // 50 entries less the 10 rows shown make 40 the highest first row.
    EXPECT_EQ(s.first_row, 40);  // the last page is full
    // The scroll bar takes 10 px more from each row than the layout without it: 22 instead of 12.
    EXPECT_FLOAT_EQ(s.entry_rects[45].w, s.list_rect.w - 22);
    // A row out of view gets an empty rectangle, so a click cannot hit it through a position left
    // from an earlier layout.
    EXPECT_FLOAT_EQ(s.entry_rects[0].w, 0);  // not drawn
    EXPECT_FLOAT_EQ(g.scroll_thumb.y + g.scroll_thumb.h, 131.3f + s.list_rect.h - 12);
    // One wheel unit is three rows and a positive turn goes towards the top: 1.5 * 3 = 4.5,
    // rounded to 5, and 40 - 5 = 35.
    browser_wheel(s, 1.5f);  // 4.5 rows: 5
    EXPECT_EQ(s.first_row, 35);

    // Kept in view: the focused row scrolls in.
    s.selected = 3;
    browser_step(s, BrowserStep::Up);
    lay_out_browser(s, 1280, height, false, widths);
    // The step moved the focus from 3 to 2, above the first visible row 35, so the layout scrolls
    // just far enough to put row 2 at the top.
    EXPECT_EQ(s.first_row, 2);

    // Places that do not fit are not drawn and cannot be clicked.
    s.places.assign(20, BrowsePlace{"p", dir_.path(), false});
    lay_out_browser(s, 1280, 400, false, widths);
    EXPECT_GT(s.place_rects[0].w, 0);
    EXPECT_FLOAT_EQ(s.place_rects[19].w, 0);
    // The last place has an empty rectangle, so the point is worked out: places are 36 px apart,
    // and the twentieth would begin 19 * 36 below the first. The x comes from the first place,
    // which is drawn.
    const BrowserOutcome none = browser_click(s, s.place_rects[0].x + 5, 147.8f + 36 * 19 + 5, ctx_.program);
    EXPECT_EQ(none.action, BrowserOutcome::Stay);
    // A hit would have moved the focus to the places.
    EXPECT_NE(s.column, 0);
}

TEST_F(Browser, PointerClicks) {
    for (const char* f : {"one", "two"}) fs::create_directories(dir_.path() / "c" / f);
    BrowserState s = open(DialogKind::SaveFolder, dir_.str("c"));
    EXPECT_EQ(s.hint, "No saves in this folder yet: Start chooses it (your saves can be copied into it).");
    // Clicks are matched against the rectangles of the last layout, so one must run before the
    // first click and again once the folder has changed.
    lay_out_browser(s, 1280, 720, false, {100, 50, 100, 90});
    const SDL_FRect two = s.entry_rects[1];
    // The first click on a row only focuses it; the folder stays open, as the next checks show.
    EXPECT_EQ(browser_click(s, two.x + 4, two.y + 4, ctx_.program).action, BrowserOutcome::Stay);
    EXPECT_EQ(s.selected, 1);
    EXPECT_EQ(s.folder, dir_.path() / "c");
    browser_click(s, two.x + 4, two.y + 4, ctx_.program);  // a second click opens it
    EXPECT_EQ(s.folder, dir_.path() / "c" / "two");

    lay_out_browser(s, 1280, 720, false, {100, 50, 100, 90});
    browser_click(s, s.up_rect.x + 2, s.up_rect.y + 2, ctx_.program);
    EXPECT_EQ(s.folder, dir_.path() / "c");
    // The arguments are the pointer's height and the window's height; no x is needed, because a
    // right click goes up from anywhere in that row of the window. At 60 of 720 it lies on the
    // title and does nothing.
    EXPECT_EQ(browser_right_click(s, 60, 720, ctx_.program).action, BrowserOutcome::Stay);  // on the title
    EXPECT_EQ(s.folder, dir_.path() / "c");
    browser_right_click(s, 300, 720, ctx_.program);
    EXPECT_EQ(s.folder, dir_.path());
    lay_out_browser(s, 1280, 720, false, {100, 50, 100, 90});
    EXPECT_EQ(browser_click(s, s.type_rect.x + 2, s.type_rect.y + 2, ctx_.program).action, BrowserOutcome::TypePath);
    EXPECT_EQ(browser_click(s, s.cancel_rect.x + 2, s.cancel_rect.y + 2, ctx_.program).action, BrowserOutcome::Close);
    // The two clicks before this one returned an outcome without changing the folder, so Start
    // still chooses the one reached by the right click.
    const BrowserOutcome chosen = browser_click(s, s.choose_rect.x + 2, s.choose_rect.y + 2, ctx_.program);
    EXPECT_EQ(chosen.action, BrowserOutcome::Choose);
    EXPECT_EQ(chosen.kind, DialogKind::SaveFolder);
    EXPECT_EQ(chosen.path, utf8_of(dir_.path()));
}

TEST(BrowserTexts, LinesOfTheDrawing) {
    // The number is that of files present but not listed, so a folder with other files in it is
    // not called empty.
    EXPECT_EQ(browser_empty_text(3), "No folders here (3 other files).");
    EXPECT_EQ(browser_empty_text(0), "This folder is empty.");
    auto width = [](std::string_view t) { return float(t.size()) * 10; };
    EXPECT_EQ(elide_front("/short", 100, width), "/short");
    // The dots take 30 px and "/vantor" 70, exactly the 100 allowed, so a text that just fits is
    // kept.
    EXPECT_EQ(elide_front("/home/ann/games/vantor", 100, width), ".../vantor");
    // Here 60 px leave 30 after the dots, which is three bytes: the t and the two bytes of the
    // accented letter.
    EXPECT_EQ(elide_front("/x/\xc3\xa9t\xc3\xa9", 60, width), "...t\xc3\xa9");  // whole characters only

    BrowserState s;
    s.kind = DialogKind::ExportSave;
    // Brackets mark what passes through the caller's function: the action words do, the key names
    // do not.
    auto upper = [](std::string_view t) { return "<" + std::string(t) + ">"; };
    EXPECT_EQ(browser_key_help(s, upper),
              "Enter: <Open>   Backspace: <Up a folder>   Space: <Save here>   Tab: <Places>   Esc: <Cancel>   "
              "<Click a row twice to open it>");
    // The state now takes files and no folders, so the label for Select has to mention choosing as
    // well as opening.
    s.choose_folder = false;
    s.choose_file = true;
    const auto hints = browser_pad_hints(s);
    // The count is asserted first because the lines below index into the list.
    ASSERT_EQ(hints.size(), 5u);
    // Labels are C strings, so the text is compared and not the pointers.
    EXPECT_STREQ(hints[0].label, "Open / choose");
    EXPECT_STREQ(hints[2].button, "triangle");
}

// The keyboard's words: Start and "A on" as button names only.
TEST(BrowserWords, KeyboardWords) {
    // Each pair is the pad's wording and the keyboard's. "A" changes only as a word of its own
    // followed by "on": "A pack" stays, and so does "STA on", where the same letters end a longer
    // word.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Start chooses it.", "Space chooses it."},
        {"Open the pack's folder, then Start.", "Open the pack's folder, then Space."},
        {"A on a file chooses it.", "Enter on a file chooses it."},
        {"Mcd001.ps2. A on it chooses it.", "Mcd001.ps2. Enter on it chooses it."},
        {"A pack keeps them in subfolders.", "A pack keeps them in subfolders."},
        {"Started, Restart, STA on", "Started, Restart, STA on"},
        {"", ""},
    };
    // The input is printed on failure, since the loop gives every case the same source line.
    for (const auto& [pad, keys] : cases) EXPECT_EQ(keyboard_words(pad), keys) << pad;
}

}  // namespace
}  // namespace q9launcher
