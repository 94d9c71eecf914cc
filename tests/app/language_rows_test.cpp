// The language imports as the App runs them: a chosen European disc (its
// text languages and what it offers), the DJ VOICE and TRAINING VIDEOS rows
// with their job, cancel and removal dialog, and the other action rows of the
// Settings page. The App in-process under Xvfb, frames drawn with SDL's
// software renderer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/apply_chosen_path.h"
#include "app/frame.h"
#include "app/imports.h"
#include "app/language_import.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/row_action.h"
#include "app/settings_page.h"
#include "core/game_check.h"
#include "core/paths.h"
#include "imports/language.h"
#include "language_support.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
namespace lang = q9asset::language;
using namespace std::chrono_literals;

// Builds a test voice bank; the audio blocks make up blocks × block_size bytes. With the defaults,
// bank(4) carries 4 × 4096 = 16384 bytes, too little to show as a megabyte, while bank(96, 1 <<
// 20) carries 96 MiB and takes noticeable time to copy.
std::vector<uint8_t> bank(uint32_t blocks, uint32_t block_size = 4096, const char* name = "DJGEN") {
    language_test::BankSpec s;
    s.blocks = blocks;
    s.block_size = block_size;
    s.name = name;
    return language_test::fake_dj_bank(s);
}

// The size includes the four leading bytes; what follows them is filled with 0x42. A size below 4
// would cut the leading bytes themselves, because resize also shortens.
std::vector<uint8_t> video(size_t size) {
    std::vector<uint8_t> v{0, 0, 1, 0xB3};
    v.resize(size, 0x42);
    return v;
}

// Runs the App in-process against a temporary folder. Tests press rows through settings_row_action
// and dialog buttons through run_modal_button, then read the App's fields. An import runs on a
// thread of its own, and its end reaches those fields only when finish() polls for it, so each
// test decides when a result arrives.
class LanguageRows : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once and the test body does not run, but TearDown still does,
        // with no window opened.
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        fs::create_directories(app().data_dir);
        refresh(app());
        // Page 3 is the Settings page, the one whose scroll position the tests set through
        // page_scroll[3].
        app().page = 3;
        app().update_fetch = false;
    }
    // Ends an import that a failed assertion or an early return left running. The cancel flag
    // alone is not enough: the job has to be polled to its end, so that no worker is still copying
    // while the App and the temporary folder are being destroyed.
    void TearDown() override {
        if (app().dj_job) {
            app().dj_job->cancel.store(true);
            finish();
        }
    }
    App& app() { return win_.app; }

    // A European disc folder: French text, French and German DJ voices,
    // French training videos.
    std::string european_disc() {
        // The mix is deliberate. French has both GLOBALFR and HEADFR, so its text can be imported;
        // German has a voice bank but no text; GLOBALUS stands without a HEADUS. The two F_ banks
        // lie in different folders yet belong to one French pack, so the disc yields two voice
        // packs, not three.
        const fs::path d = dir_ / "eu";
        q9test::write_bytes(d / "DATA/GLOBALUS.BIN", q9test::pattern(300, 1));
        q9test::write_bytes(d / "DATA/GLOBALFR.BIN", q9test::pattern(400, 2));
        q9test::write_bytes(d / "DATA/HEADFR.BIN", q9test::pattern(40, 3));
        q9test::write_bytes(d / "TRACKS/F_DJ1.RWS", bank(64, 16384));  // about 1 MiB
        q9test::write_bytes(d / "TRACKS/EU/C1_V1/F_DJRACE.RWS", bank(3));
        q9test::write_bytes(d / "TRACKS/G_DJ1.RWS", bank(4));
        q9test::write_bytes(d / "OVID/TRC_FRA.M2V", video(5000));
        q9test::write_bytes(d / "OVID/TRD_FRA.M2V", video(6000));
        return d.string();
    }
    // Polls the job as the main loop does, until it ends; true when it did.
    bool finish() {
        // Gives up after 4000 sleeps of 5 ms, about 20 seconds, so that a job that hangs fails the
        // test instead of blocking it.
        for (int i = 0; i < 4000; ++i) {
            if (poll_dj_import(app())) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Looks a row up by language and kind, since a voice row and a videos row can share a code.
    // The pointer leads into language_rows and is good only until that vector is rebuilt, so the
    // tests ask again after each action instead of keeping it. Null when there is no such row.
    const q9settings::Env::DjVoice* row(const std::string& code, bool videos) {
        for (const auto& r : app().language_rows)
            if (r.code == code && r.training == videos) return &r;
        return nullptr;
    }

    // Members are destroyed in reverse order, so dir_ goes before the window and its App. This is
    // why a running job must have ended in TearDown.
    q9test::AppWindow win_;
    q9test::TempDir dir_;
};

TEST_F(LanguageRows, AEuropeanDiscImportsItsTextAndOffersItsPacks) {
    const std::string disc = european_disc();
    // The text import is done when this returns; only the voices and videos need a job and
    // polling.
    apply_chosen_path(app(), DialogKind::LanguageDisc, disc);
    const auto fr = lang::dj_packs_on_disc(disc);
    ASSERT_EQ(fr.size(), 2u);
    // Rounds to the nearest MiB by adding half of one (524288) before the shift. The disc's two
    // videos, 5000 + 6000 = 11000 bytes, give 535288 >> 20 = 0, which is why the note below says
    // "(0 MB)" for them.
    const std::string mb_fr = std::to_string((fr[0].bytes + 524288) >> 20);
    const std::string mb_ge = std::to_string((fr[1].bytes + 524288) >> 20);
    EXPECT_EQ(app().language_note,
              "Imported: Français (French). Choose one in LANGUAGE (from the next start). The disc "
              "also has the DJ's voice in Français (French) (" +
                  mb_fr + " MB), Deutsch (German) (" + mb_ge +
                  " MB): import it in the DJ VOICE rows below (optional). And the race training "
                  "videos in Français (French) (0 MB) (TRAINING VIDEOS rows, optional).");
    // German is missing here although its voice is offered: this list holds languages whose text
    // was imported.
    EXPECT_EQ(app().languages, (std::vector<std::pair<std::string, std::string>>{{"FR", "Français (French)"}}));
    ASSERT_EQ(app().language_rows.size(), 3u);
    // Voice rows come first, in the order of the packs, and the videos row follows. A progress of
    // -1 means that no job is running for the row; during an import it is 0 or more.
    EXPECT_EQ(app().language_rows[0].code, "FR");
    EXPECT_EQ(app().language_rows[0].offered_bytes, fr[0].bytes);
    EXPECT_EQ(app().language_rows[0].imported_bytes, 0u);
    EXPECT_EQ(app().language_rows[0].progress, -1);
    EXPECT_EQ(app().language_rows[1].code, "GE");
    EXPECT_TRUE(app().language_rows[2].training);
    EXPECT_EQ(app().language_disc, disc);

    // The result is shown where it is read, whole: a notice, not the row's
    // help (which the two-line help bar cuts).
    app().settings_tab = language_tab_index(app());
    app().keep_focus_visible = false;
    app().page_scroll[3] = 560;  // down to the language rows
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "IMPORT LANGUAGES");
    EXPECT_EQ(app().modal.body, app().language_note);
    // Capturing has to start before the frame is drawn, as the text is collected while it is being
    // drawn.
    win_.capture();
    draw_frame(app());
    std::string drawn;
    // The text arrives in pieces, so they are joined with spaces; a sentence wrapped over several
    // lines can then still be found as one phrase.
    for (const std::string& t : win_.captured()) drawn += t + " ";
    EXPECT_NE(drawn.find("Imported: Français (French)."), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("(TRAINING VIDEOS rows, optional)."), std::string::npos) << drawn;
    for (const Widget& w : app().widgets)
        EXPECT_EQ(w.description.find("Imported: "), std::string::npos) << w.description;
    run_modal_button(app());
    EXPECT_FALSE(app().modal_open);

    // The Settings page shows them on the LANGUAGE row's tab.
    win_.capture();
    // A second frame is needed because the first was drawn with the notice open.
    draw_frame(app());
    win_.read_back();
    win_.save_png("language_rows.png");
    EXPECT_TRUE(win_.drew("DJ VOICE: Français (French)"));
    EXPECT_TRUE(win_.drew("TRAINING VIDEOS: Français (French)"));
    EXPECT_TRUE(win_.drew("Import (" + mb_fr + " MB)"));
    EXPECT_GE(app().settings_lang_row, 0);
}

TEST_F(LanguageRows, WhatADiscWithoutLanguagesSays) {
    // The game's own US disc.
    q9test::write_bytes(dir_ / "us/DATA/GLOBALUS.BIN", q9test::pattern(300, 1));
    // Unlike the European folder, this one has the complete GLOBAL and HEAD pair for US, and it
    // still does not count as a language to import.
    q9test::write_bytes(dir_ / "us/DATA/HEADUS.BIN", q9test::pattern(30, 1));
    apply_chosen_path(app(), DialogKind::LanguageDisc, dir_.str("us"));
    EXPECT_EQ(app().language_note,
              "No languages imported: no language files (DATA/GLOBAL??.BIN with HEAD??.BIN) on that disc.");
    EXPECT_TRUE(app().language_rows.empty());

    // Videos only: only the second sentence.
    q9test::write_bytes(dir_ / "videos/OVID/TRC_SPA.M2V", video(5000));
    q9test::write_bytes(dir_ / "videos/OVID/TRD_SPA.M2V", video(5000));
    apply_chosen_path(app(), DialogKind::LanguageDisc, dir_.str("videos"));
    // A disc without text still gets its offers listed: the refusal and the offer are joined into
    // one note. The two videos make 10000 bytes, again shown as 0 MB.
    EXPECT_EQ(app().language_note,
              "No languages imported: no language files (DATA/GLOBAL??.BIN with HEAD??.BIN) on that disc. And the race "
              "training videos in Español (Spanish) (0 MB) (TRAINING VIDEOS rows, optional).");

    // A CHD image that cannot be read says so in the CHD's words.
    std::vector<uint8_t> chd(4096, 0);
    // Only the CHD signature is right and the rest of the header is zero, so the file is taken for
    // a CHD and then fails to be read as one.
    std::copy_n("MComprHD", 8, chd.begin());
    q9test::write_bytes(dir_ / "broken.chd", chd);
    const std::string expected = chd_problem(dir_ / "broken.chd");
    // Without this check, an empty problem text and an empty note would compare equal and the test
    // would pass without proving anything.
    ASSERT_FALSE(expected.empty());
    apply_chosen_path(app(), DialogKind::LanguageDisc, dir_.str("broken.chd"));
    EXPECT_EQ(app().language_note, expected);
}

TEST_F(LanguageRows, ImportOnTheJobThreadThenRemove) {
    apply_chosen_path(app(), DialogKind::LanguageDisc, european_disc());
    // Copied as a number, because the rows change during the import and the value is compared
    // again after it.
    const uint64_t offered = row("FR", false)->offered_bytes;

    // Starts before the row is pressed, so that the console line about the finished import is
    // caught whenever it is printed.
    testing::internal::CaptureStdout();
    // Rows are numbered from kDjVoiceRow in a fixed language order, whether or not the disc offers
    // them: FR +0, GE +1, IT +2, SP +3. Nothing polls the job between here and finish(), so the
    // checks in between see it as still under way.
    settings_row_action(app(), kDjVoiceRow);  // FR
    ASSERT_TRUE(app().dj_job);
    EXPECT_EQ(app().dj_code, "FR");
    EXPECT_GE(row("FR", false)->progress, 0);
    // Another row meanwhile changes nothing but the status.
    run_modal_button(app());  // the disc's notice
    settings_row_action(app(), kDjVoiceRow + 1);
    EXPECT_EQ(app().dj_status, "Another import is under way: wait for it, or cancel it first.");
    EXPECT_EQ(app().dj_code, "FR");
    // Each result in a notice titled with its row; an open one stays.
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, verbatim("DJ VOICE: Deutsch (German)"));
    EXPECT_EQ(app().modal.body, app().dj_status);
    // The refusal's notice has to be closed before the job is polled to its end; a result does not
    // replace a notice that is open, and the title checked next would still be the German one.
    run_modal_button(app());
    ASSERT_TRUE(finish());
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, verbatim("DJ VOICE: Français (French)"));
    EXPECT_EQ(app().modal.body, app().dj_status);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("q9launcher: dj voice FR imported in "), std::string::npos) << out;
    EXPECT_FALSE(app().dj_job);
    EXPECT_FALSE(app().dj_thread.joinable());
    const std::string& status = app().dj_status;
    // The seconds in the middle vary from run to run, so the text before and after them is checked
    // separately.
    EXPECT_EQ(status.rfind("Imported: the DJ in Français (French) (in ", 0), 0u) << status;
    EXPECT_NE(status.find(" s). With LANGUAGE Français (French) and VOICES Language, the DJ speaks it from the next "
                          "start."),
              std::string::npos)
        << status;
    EXPECT_EQ(row("FR", false)->imported_bytes, offered);
    EXPECT_EQ(row("FR", false)->progress, -1);
    EXPECT_FALSE(fs::exists(lang::dj_language_folder(app().data_dir, "FR").string() + ".part"));

    // Pressed again: the removal question, "Cancel" focused.
    settings_row_action(app(), kDjVoiceRow);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Remove the DJ in Français (French)?");
    EXPECT_EQ(app().modal.body, "Their files are deleted from this PC (" + std::to_string((offered + 524288) >> 20) +
                                    " MB). The game's text in Français (French) stays; the DJ is then English. You can "
                                    "import them again from the disc.");
    ASSERT_EQ(app().modal.buttons.size(), 2u);
    EXPECT_EQ(app().modal.buttons[0].label, "Remove");
    EXPECT_EQ(app().modal.buttons[1].label, "Cancel");
    // Focus starts on the button that deletes nothing, so pressing on without reading keeps the
    // files.
    EXPECT_EQ(app().modal.focused, 1u);
    run_modal_button(app());  // Cancel
    EXPECT_EQ(lang::imported_dj_bytes(app().data_dir, "FR"), offered);

    settings_row_action(app(), kDjVoiceRow);
    app().modal.focused = 0;
    run_modal_button(app());  // Remove
    EXPECT_EQ(app().dj_status, "Removed: the DJ in Français (French).");
    EXPECT_TRUE(app().modal_open && app().modal.body == app().dj_status);
    run_modal_button(app());
    EXPECT_EQ(lang::imported_dj_bytes(app().data_dir, "FR"), 0u);
    // The row outlives the removal because the disc still offers the pack; only its imported size
    // drops to zero.
    EXPECT_EQ(row("FR", false)->imported_bytes, 0u) << "still offered by the disc";

    // The training videos say so in their own words.
    settings_row_action(app(), kTrainingVideosRow);
    ASSERT_TRUE(finish());
    EXPECT_EQ(app().dj_status.rfind("Imported: the race training videos in Français (French) (in ", 0), 0u)
        << app().dj_status;
    settings_row_action(app(), kTrainingVideosRow);
    EXPECT_EQ(app().modal.title, "Remove the training videos in Français (French)?");
    EXPECT_NE(app().modal.body.find("the training then shows the English pictures."), std::string::npos);
}

TEST_F(LanguageRows, CancelWithTheSameRow) {
    // A bank large enough that the cancel comes before the copy ends.
    q9test::write_bytes(dir_ / "big/TRACKS/S_DJ1.RWS", bank(96, 1 << 20));
    // Sets the offer directly instead of choosing the disc, so no text import runs and no notice
    // opens. The rows do not follow offered_dj by themselves and have to be rebuilt.
    app().offered_dj = lang::dj_packs_on_disc(dir_.str("big"));
    ASSERT_EQ(app().offered_dj.size(), 1u);
    refresh_language_rows(app());
    settings_row_action(app(), kDjVoiceRow + 3);  // SP
    ASSERT_TRUE(app().dj_job);
    // While a job runs, pressing its own row asks it to cancel, whereas another row is only
    // refused. The flag is a request: the job ends, and the status changes, once finish() has
    // polled it.
    settings_row_action(app(), kDjVoiceRow + 3);
    EXPECT_TRUE(app().dj_job->cancel.load());
    ASSERT_TRUE(finish());
    EXPECT_EQ(app().dj_status, "Import cancelled: nothing was kept.");
    EXPECT_FALSE(fs::exists(lang::dj_language_folder(app().data_dir, "SP").string() + ".part"));
    EXPECT_EQ(lang::imported_dj_bytes(app().data_dir, "SP"), 0u);
}

TEST_F(LanguageRows, RefusedBeforeTheJobStarts) {
    // No disc chosen in this run.
    settings_row_action(app(), kDjVoiceRow);
    EXPECT_EQ(app().dj_status, "Choose the European disc again (IMPORT LANGUAGES) to import this.");
    EXPECT_FALSE(app().dj_job);

    // 100 MiB free for a 300 MiB pack.
    lang::DiscLanguagePack pack{"GE", "Deutsch (German)", 'G', {{"TRACKS/G_DJ1.RWS", "/nowhere", 1}}, 300ull << 20};
    app().offered_dj = {pack};
    app().dj_space = [](const fs::path&, uint64_t* free) {
        *free = 100ull << 20;
        return true;
    };
    settings_row_action(app(), kDjVoiceRow + 1);
    EXPECT_EQ(app().dj_status, "Not imported: 364 MB of free space needed, 100 MB free.");
    EXPECT_FALSE(app().dj_job);

    // The worker's own failure reaches the status with a full stop.
    app().dj_space = lang::filesystem_space;
    settings_row_action(app(), kDjVoiceRow + 1);
    ASSERT_TRUE(finish());
    EXPECT_EQ(app().dj_status, "Not imported: TRACKS/G_DJ1.RWS: cannot be opened.");
}

TEST_F(LanguageRows, AnImportedVoiceShowsWithoutADisc) {
    // Puts a bank where an import would have left it, so the row must come from the data folder
    // alone. It offers zero bytes, and pressing it leads straight to the removal question.
    q9test::write_bytes(lang::dj_language_folder(app().data_dir, "IT") / "TRACKS/I_DJ1.RWS", bank(4));
    refresh(app());
    ASSERT_EQ(app().language_rows.size(), 1u);
    EXPECT_EQ(app().language_rows[0].code, "IT");
    EXPECT_EQ(app().language_rows[0].offered_bytes, 0u);
    EXPECT_GT(app().language_rows[0].imported_bytes, 0u);
    settings_row_action(app(), kDjVoiceRow + 2);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Remove the DJ in Italiano (Italian)?");
    EXPECT_EQ(app().modal.focused, 1u);
}

TEST_F(LanguageRows, TheOtherActionRows) {
    // Makes the launcher use its own file browser, whose state the end of this test can inspect.
    q9test::ScopedEnv own_list("Q9LAUNCHER_FILE_DIALOG", "launcher");
    struct Case {
        int32_t row;
        int page;
    };
    for (const Case c : {Case{kButtonsAndKeysRow, 4}, Case{kMusicPageRow, 6}, Case{kHdPageRow, 5}}) {
        // Reset for each case, so that a page or focus left by the one before cannot satisfy the
        // checks.
        app().page = 3;
        app().page_focus = false;
        app().pads_tab = 0;
        settings_row_action(app(), c.row);
        EXPECT_EQ(app().page, c.page) << c.row;
        EXPECT_TRUE(app().page_focus) << c.row;
        if (c.row == kButtonsAndKeysRow) {
            EXPECT_EQ(app().pads_tab, 1u) << "the BINDINGS view";
        }
    }

    // Rows past the four languages do nothing.
    app().page = 3;
    for (const int32_t id : {389, 424}) {
        settings_row_action(app(), id);
        EXPECT_EQ(app().page, 3);
        EXPECT_FALSE(app().modal_open);
        // No voice or videos row has been pressed in this test yet, so an empty status shows that
        // these ids did not even cause a refusal.
        EXPECT_TRUE(app().dj_status.empty());
        EXPECT_FALSE(app().browser_open);
    }

    // REMOVE HD PACK forgets the folder and says so.
    app().settings.hd_pack_dir = dir_.str();
    settings_row_action(app(), kRemoveHdPackRow);
    EXPECT_TRUE(app().settings.hd_pack_dir.empty());
    EXPECT_EQ(app().hd_note, "No HD pack from the next start.");

    // IMPORT LANGUAGES asks for a disc, starting beside the game data.
    app().game_dir = dir_ / "games" / "vantor";
    fs::create_directories(app().game_dir);
    settings_row_action(app(), kImportLanguagesRow);
    ASSERT_TRUE(app().browser_open);
    EXPECT_EQ(app().browser.kind, DialogKind::LanguageDisc);
    // The browser opens in the parent of the game folder: for games/vantor it starts in games.
    EXPECT_EQ(app().browser.folder, dir_ / "games");
}

}  // namespace
}  // namespace q9launcher
