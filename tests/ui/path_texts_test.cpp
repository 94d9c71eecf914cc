// Every text that choosing a path, the own file list and the Game Data card
// show has its translation in all six tables (exactly, or through a "{}"
// pattern for the texts that carry a name, a path or a number).
#include <gtest/gtest.h>

#include <fstream>

#include "core/chosen_path.h"
#include "settings/translate.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"
#include "ui/file_browser.h"
#include "ui/game_data_panel.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

// Gathers the texts mostly by driving the real functions into the states that show them, so a
// changed wording arrives here by itself. Each entry has to be non-empty, because the test below
// stops at an empty one.
std::vector<std::string> shown_texts() {
    std::vector<std::string> t;
    // Goes one past the last kind, so that the fallback title is gathered too.
    for (uint32_t k = 0; k <= kLastDialogKind + 1; ++k) t.push_back(kind_rules(static_cast<DialogKind>(k)).title);

    // Each kind's hint in an empty folder, one with a matching file, one
    // over the limit; the notes of the list.
    q9test::TempDir dir;
    const fs::path empty = dir.path() / "empty", one = dir.path() / "one";
    fs::create_directories(empty);
    fs::create_directories(one);
    // One file per extension gives kinds with different extension lists something to match. The
    // content does not matter to the listing, so a single byte will do.
    for (const char* f : {"a.dds", "a.iso", "a.mp3", "a.zip", "a.q9mod", "a.png", "a.vgv", "a.xiso", "a.sav"})
        std::ofstream(one / f).put('x');
    BrowserContext ctx;
    // Home and launcher folder both point at the empty folder and there are no mount roots, so the
    // list of places does not depend on the machine running the test.
    ctx.home = ctx.launcher_dir = empty;
    ctx.mount_roots = {};
    for (uint32_t k = 0; k <= kLastDialogKind; ++k) {
        BrowserState s = open_file_browser(static_cast<DialogKind>(k), "", "", ctx);
        for (const fs::path& folder : {empty, one}) {
            browser_open_folder(s, folder, {}, ctx.program);
            // A folder may leave no hint, and an empty text would stop the test.
            if (!s.hint.empty()) t.push_back(s.hint);
            s.truncated = true;
            browser_open_folder(s, folder, {}, ctx.program);
        }
        // a.iso is a plain file, so nothing can exist below it and opening fails on any system,
        // which gives the note for a folder that cannot be opened.
        browser_open_folder(s, one / "a.iso" / "x", {}, ctx.program);
        t.push_back(s.note);
        for (const BrowsePlace& p : s.places) t.push_back(p.name);
        for (const BrowserHint& h : browser_pad_hints(s)) t.push_back(h.label);
    }
    // The disc sits one level below outer, so the hint can be read both from the folder around the
    // game and from the game folder itself.
    q9test::make_game_disc(dir.path() / "outer" / "disc");
    BrowserState game = open_file_browser(DialogKind::GameFolder, dir.str("outer"), "", ctx);
    t.push_back(game.hint);
    browser_open_folder(game, dir.path() / "outer" / "disc", {}, q9test::accepting_program());
    t.push_back(game.hint);
    // The folder holds only files and HdPack does not take files, so opening the first row leaves
    // a note and makes no choice.
    BrowserState save = open_file_browser(DialogKind::HdPack, dir.str("one"), "", ctx);
    save.selected = 0;
    browser_open_entry(save, ctx.program);
    t.push_back(save.note);
    // The system is passed in, so the names for Windows and for Linux are both gathered wherever
    // the test runs.
    for (const MemcardPlace& m : memcard_places_from({"/h", "/d", "/x", {"/r"}}, false, kSystemWindows))
        t.push_back(m.name);
    for (const MemcardPlace& m : memcard_places_from({"/h", "", "/x", {}}, false, kSystemLinux)) t.push_back(m.name);
    // Nothing ties these literals to the code that shows them: whoever rewords a label there has
    // to change it here as well.
    for (const char* s : {"PLACES", "Save here", "Choose this folder", "Type a path...", "Up a folder", "Open",
                          "Places", "Cancel", "Click a row twice to open it"})
        t.push_back(s);
    t.push_back(browser_empty_text(0));
    t.push_back(browser_empty_text(12));
    t.push_back(no_dialog_note("no portal"));
    t.push_back("Every name for this save is taken in this folder (up to -999): choose another folder.");

    // The Game Data card, its buttons and the lines of choosing and searching.
    t.push_back("Folder or disc image");
    t.push_back("Not found.");
    t.push_back("(optional)");
    for (const GameItem& item : required_game_items()) t.push_back(item.what);
    for (const PageButton& b : game_data_buttons({})) {
        t.push_back(b.label);
        t.push_back(b.description);
    }
    t.push_back(kGameDataTypeTitle);
    t.push_back(kGameDataParagraph);
    Config config;
    const fs::path ini = dir.path() / "launcher.ini";
    t.push_back(remember_game_folder(dir.path() / "outer", q9test::accepting_program(), config, ini).note);
    t.push_back(game_chosen_note(
        remember_game_folder(dir.path() / "outer" / "disc", q9test::accepting_program(), config, ini)));
    t.push_back(remember_game_folder(dir.path() / "x\ny", q9test::accepting_program(), config, ini).note);
    // The ini path lies below the plain file a.iso, so writing it cannot succeed.
    t.push_back(remember_game_folder(empty, q9test::accepting_program(), config, one / "a.iso" / "launcher.ini").note);
    t.push_back(search_game_again(empty, empty, q9test::accepting_program(), config, ini).note);
    // Samples with the path or address filled in, since the lookup gets the finished text and has
    // to find the "{}" pattern that fits it.
    t.push_back("Found and remembered: /games/v3");
    t.push_back("Cannot open the folder: no file manager is installed to open folders. It is /games");
    t.push_back("Cannot open the folder: the desktop did not open it. It is /games");
    t.push_back("The address did not open");
    t.push_back("Cannot open the address: no web browser is installed to open it. It is https://example.org/");
    t.push_back("Cannot open the address: the desktop did not open it. It is https://example.org/");
    HdFolderCheck hd;
    MusicFolderCheck music;
    t.push_back(hd_chosen_note(hd));
    t.push_back(music_chosen_note(music));
    // The two checks are moved on step by step: no folder, a folder without anything usable,
    // unused files, then files found. unused goes back to 0 so that the last note speaks of found
    // files only.
    hd.is_folder = music.is_folder = true;
    t.push_back(hd_chosen_note(hd));
    t.push_back(music_chosen_note(music));
    hd.unused = 2;
    t.push_back(hd_chosen_note(hd));
    hd.unused = 0;
    hd.count = music.total = 4;
    t.push_back(hd_chosen_note(hd));
    t.push_back(music_chosen_note(music));
    return t;
}

TEST(PathTexts, EveryTextIsInEveryTable) {
    const std::vector<std::string> texts = shown_texts();
    // A floor, not an exact count: it catches a gathering that broke and left the loops below with
    // little to check.
    ASSERT_GT(texts.size(), 150u);
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        for (const std::string& text : texts) {
            ASSERT_FALSE(text.empty());
            // Filled by the lookup with what has no translation. The check on it does not stop the
            // test, so one run names every gap in every table.
            std::vector<std::string> missing;
            const std::string translated = q9settings::lookup_translation(*form, text, &missing);
            EXPECT_TRUE(missing.empty()) << table.code << ": \"" << text << "\"";
        }
    }
}

}  // namespace
}  // namespace q9launcher
