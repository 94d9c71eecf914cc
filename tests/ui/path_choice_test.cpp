// Choosing a path: the kinds' rules, the choice between the own list and the
// system dialog, and the system dialog for real through SDL's zenity back
// end with a stand-in zenity first on PATH.
#include "ui/path_choice.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_stdinc.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/common/files.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using q9test::TempDir;

// A kind's dialog type is separate from what it may take: GameFolder accepts files and folders
// alike, yet opens the folder dialog and carries no filters.
TEST(PathChoice, KindsAndTheirRules) {
    const KindRules game = kind_rules(DialogKind::GameFolder);
    EXPECT_STREQ(game.title, "Choose the game data folder or disc image");
    // Cue sheets are listed for the game data, so that choosing one says which image to take.
    EXPECT_EQ(game.extensions, (std::vector<std::string>{"iso", "bin", "chd", "cue"}));
    // GameImage is compared with the GameFolder list, not with a second literal, so the two kinds
    // have to change together. PrototypeImage goes without cue.
    EXPECT_EQ(kind_rules(DialogKind::GameImage).extensions, game.extensions);
    EXPECT_EQ(kind_rules(DialogKind::PrototypeImage).extensions, (std::vector<std::string>{"iso", "bin", "chd"}));
    EXPECT_TRUE(game.choose_file && game.choose_folder);
    EXPECT_EQ(game.dialog, SystemDialog::Folder);
    EXPECT_TRUE(game.filters.empty());

    const KindRules save = kind_rules(DialogKind::ExportSave);
    EXPECT_EQ(save.dialog, SystemDialog::SaveFile);
    ASSERT_EQ(save.filters.size(), 1u);
    EXPECT_STREQ(save.filters[0].pattern, "sav");
    EXPECT_FALSE(save.choose_file);

    const KindRules cars = kind_rules(DialogKind::PrototypeCar);
    EXPECT_TRUE(cars.allow_many);
    EXPECT_EQ(cars.filters.size(), 2u);
    EXPECT_STREQ(cars.filters[1].pattern, "*");
    EXPECT_FALSE(kind_rules(DialogKind::GameImage).allow_many);
    EXPECT_FALSE(kind_rules(DialogKind::HdPack).choose_file);
    EXPECT_FALSE(kind_rules(DialogKind::ModFile).choose_folder);

    // A number without rules of its own falls back to a generic title, no extensions and folders
    // only, so a caller still gets rules it can use.
    const KindRules above = kind_rules(static_cast<DialogKind>(20));
    EXPECT_STREQ(above.title, "Choose");
    EXPECT_TRUE(above.extensions.empty());
    EXPECT_TRUE(above.choose_folder && !above.choose_file);

    // The kind has to come back unchanged from SDL's untyped userdata, for value 0 as well and for
    // numbers that only have the fallback rules, such as 20.
    for (uint32_t k = 0; k <= 25; ++k)
        EXPECT_EQ(kind_from_userdata(kind_userdata(static_cast<DialogKind>(k))), static_cast<DialogKind>(k));
    // Number 30 counts as refreshing, so refreshing is the default and the kinds that skip it have
    // to be named.
    EXPECT_TRUE(refreshes_after_choice(DialogKind::GameFolder));
    EXPECT_TRUE(refreshes_after_choice(DialogKind::ModFolder));
    EXPECT_TRUE(refreshes_after_choice(static_cast<DialogKind>(30)));
    EXPECT_FALSE(refreshes_after_choice(DialogKind::SaveFolder));
    EXPECT_FALSE(refreshes_after_choice(DialogKind::XboxImage));
    EXPECT_FALSE(refreshes_after_choice(DialogKind::PrototypeFolder));
}

// The four strings go in by position, so swapped arguments would still compile. The order here has
// to follow the fields of DialogEnv.
DialogEnv env(const char* file_dialog, const char* gamepad_ui, const char* tenfoot, const char* desktop) {
    return {file_dialog, gamepad_ui, tenfoot, desktop};
}

TEST(PathChoice, OwnListOrSystemDialog) {
    // The first three members are the input; own is the expected answer, true for the launcher's
    // own list.
    struct Case {
        DialogEnv env;
        bool pad, touch, own;
    };
    // A setting of "system" or "launcher" decides alone: "system" wins even with pad, touch and
    // gamescope together. "other" counts as unset, so the pad decides again. A Steam flag of "0"
    // is off while "1" and even "1x" are on, and gamescope is found as one entry of a
    // colon-separated list.
    const Case cases[] = {
        {env("", "", "", ""), false, false, false},
        {env("", "", "", ""), true, false, true},
        {env("", "", "", ""), false, true, true},
        {env("system", "", "", ""), true, false, false},
        {env("system", "1", "1", "gamescope"), true, true, false},
        {env("launcher", "", "", ""), false, false, true},
        {env("other", "", "", ""), true, false, true},
        {env("other", "", "", ""), false, false, false},
        {env("", "0", "", ""), false, false, false},
        {env("", "1", "", ""), false, false, true},
        {env("", "", "1x", ""), false, false, true},
        {env("", "", "", "KDE"), false, false, false},
        {env("", "", "", "gamescope:KDE"), false, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(use_own_list(c.env, c.pad, c.touch), c.own) << c.env.file_dialog << "|" << c.env.steam_gamepad_ui
                                                              << "|" << c.env.xdg_current_desktop << " pad " << c.pad;
}

TEST(PathChoice, WhereTheSystemDialogStarts) {
    TempDir dir;
    // The image is really written, so that on disk game.iso is a file and games a folder when the
    // two paths are told apart.
    q9test::write_bytes(dir.path() / "games" / "game.iso", std::string("iso"));
    const std::string image = dir.str("games/game.iso");
    // A folder dialog cannot start on a file, so games/game.iso is cut back to games/ with a
    // closing slash. The image kind keeps the full path, and a path that is a folder already comes
    // back as given.
    EXPECT_EQ(system_dialog_location(DialogKind::GameFolder, image, {}), dir.str("games") + "/");
    EXPECT_EQ(system_dialog_location(DialogKind::GameImage, image, {}), image);
    EXPECT_EQ(system_dialog_location(DialogKind::GameFolder, dir.str("games"), {}), dir.str("games"));
    EXPECT_EQ(system_dialog_location(DialogKind::GameFolder, "", {}), "");

    // A memory card folder is used only while the current path is empty: /x/a.sav wins over it.
    // The memcards folder is not created here, so the place is taken without a look at the disk.
    const std::vector<MemcardPlace> cards = {{"PCSX2 memory cards", dir.path() / "memcards"}};
    EXPECT_EQ(system_dialog_location(DialogKind::ImportSave, "", cards), dir.str("memcards") + "/");
    EXPECT_EQ(system_dialog_location(DialogKind::ImportFolderCard, "", cards), dir.str("memcards") + "/");
    EXPECT_EQ(system_dialog_location(DialogKind::ImportSave, "/x/a.sav", cards), "/x/a.sav");
    EXPECT_EQ(system_dialog_location(DialogKind::ImportSave, "", {}), "");
}

TEST(PathChoice, AnswersAsSdlGivesThem) {
    // SDL reports an error with a null list, which is different from a list whose first entry is
    // null. Only the error leads on to the own list.
    const DialogResult failed = dialog_result_from(DialogKind::GameFolder, nullptr, "no portal");
    EXPECT_TRUE(failed.failed);
    EXPECT_FALSE(failed.chosen);
    EXPECT_EQ(failed.error, "no portal");
    EXPECT_EQ(dialog_action(failed), DialogAction::OwnList);
    // SDL's words stay on the console: the player reads what to do.
    testing::internal::CaptureStderr();
    // The call itself prints the raw error, so the capture has to begin before it and be read
    // after it.
    EXPECT_EQ(no_dialog_note(failed.error), "There is no file dialog on this system: choose here, or type the path.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "q9launcher: no file dialog: no portal\n");

    // A cancel: no first path, or SDL 3.2's zenity back end's one empty path.
    const char* const none[] = {nullptr};
    const char* const empty[] = {"", nullptr};
    for (const char* const* files : {none, empty}) {
        const DialogResult r = dialog_result_from(DialogKind::GameFolder, files, "");
        // Neither chosen nor failed is the third state, a cancel. If the empty string counted as a
        // choice, the action would be to apply an empty path.
        EXPECT_FALSE(r.chosen || r.failed);
        EXPECT_TRUE(r.path.empty());
        EXPECT_EQ(dialog_action(r), DialogAction::Nothing);
    }

    const char* const three[] = {"/c/a.vgv", "/c/b.vtv", "/c/c.vgv", nullptr};
    // path holds the first file and paths all of them. ImportCars needs both a kind that allows
    // many and more than one file: three cars give ImportCars, while one car, or three files for
    // ModFile, give Apply.
    const DialogResult many = dialog_result_from(DialogKind::PrototypeCar, three, "");
    EXPECT_TRUE(many.chosen);
    EXPECT_EQ(many.path, "/c/a.vgv");
    EXPECT_EQ(many.paths.size(), 3u);
    EXPECT_EQ(dialog_action(many), DialogAction::ImportCars);
    const char* const one[] = {"/c/a.vgv", nullptr};
    EXPECT_EQ(dialog_action(dialog_result_from(DialogKind::PrototypeCar, one, "")), DialogAction::Apply);
    EXPECT_EQ(dialog_action(dialog_result_from(DialogKind::ModFile, three, "")), DialogAction::Apply);
}

// ------------------------------------------------------------ the system dialog through zenity

// One answer, waited for; SDL may answer on its own thread or at once.
struct Answer {
    // Guards done and result, which the callback may write on another thread while the test waits.
    std::mutex mutex;
    std::condition_variable cv;
    // Needed beside the condition variable: if SDL answers before wait() is called, the
    // notification finds nobody waiting, and this flag is what tells of the answer.
    bool done = false;
    DialogResult result;

    static void SDLCALL callback(void* userdata, const char* const* files, int) {
        Answer* a = static_cast<Answer*>(userdata);
        // SDL keeps its error text per thread, so it is read here, on the thread that makes the
        // callback. The result is built as GameFolder whichever kind was opened, so
        // dialog_action() on it follows that kind.
        DialogResult r = dialog_result_from(DialogKind::GameFolder, files, SDL_GetError());
        std::lock_guard<std::mutex> lock(a->mutex);
        a->result = std::move(r);
        a->done = true;
        // Notified with the lock still held, because the Answer lives on the stack of ask(): the
        // waiter cannot return and destroy cv before this call is over.
        a->cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives false after 20 seconds without an answer, so a dialog that never reports fails the
        // test and does not hang the run.
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    }
};

class ZenityDialog : public ::testing::Test {
protected:
    void SetUp() override {
        bin_.add("zenity", q9test::kFakeZenity);
        setenv("FAKE_ZENITY_LOG", dir_.str("args.txt").c_str(), 1);
        SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
    }
    void TearDown() override {
        // The environment belongs to the whole process, so these would otherwise reach the tests
        // that run later.
        unsetenv("FAKE_ZENITY_PRINT");
        unsetenv("FAKE_ZENITY_EXIT");
    }
    DialogResult ask(DialogKind kind, const std::string& current, const char* print, const char* exit_code) {
        // A null print removes the variable, so that the output of an earlier ask() in the same
        // test cannot come back as this one's answer.
        if (print)
            setenv("FAKE_ZENITY_PRINT", print, 1);
        else
            unsetenv("FAKE_ZENITY_PRINT");
        // Set before the dialog is shown, since a child process gets its environment when it
        // starts.
        setenv("FAKE_ZENITY_EXIT", exit_code, 1);
        Answer answer;
        show_system_dialog(nullptr, kind, system_dialog_location(kind, current, {}), Answer::callback, &answer);
        EXPECT_TRUE(answer.wait()) << "no answer";
        return answer.result;
    }
    std::string args() const {
        // The log has one argument on each line, so a search for text with its line break, such as
        // "--directory\n", matches the argument to its end.
        const std::vector<uint8_t> b = q9test::read_bytes(dir_.path() / "args.txt");
        return std::string(b.begin(), b.end());
    }

    TempDir dir_;
    q9test::StandIns bin_{dir_.path() / "bin"};
};

TEST_F(ZenityDialog, FolderChosenFromTheImagesFolder) {
    q9test::write_bytes(dir_.path() / "games" / "game.iso", std::string("iso"));
    const std::string chosen = dir_.str("games");
    const DialogResult r = ask(DialogKind::GameFolder, dir_.str("games/game.iso"), chosen.c_str(), "0");
    EXPECT_TRUE(r.chosen) << r.error;
    EXPECT_EQ(r.path, chosen);
    EXPECT_EQ(r.paths, (std::vector<std::string>{chosen}));
    const std::string a = args();
    EXPECT_NE(a.find("--file-selection\n"), std::string::npos) << a;
    EXPECT_NE(a.find("--directory\n"), std::string::npos) << a;
    // The start folder follows --filename as an argument of its own and ends in a slash, although
    // the current path named the image inside it.
    EXPECT_NE(a.find("--filename\n" + chosen + "/\n"), std::string::npos) << a;
}

TEST_F(ZenityDialog, OpenFileWithFilters) {
    // The blank in the name shows that the printed path is not split at blanks.
    const DialogResult r = ask(DialogKind::GameImage, "", "/discs/a b.iso", "0");
    EXPECT_EQ(r.path, "/discs/a b.iso");
    const std::string a = args();
    EXPECT_EQ(a.find("--directory"), std::string::npos) << a;
    EXPECT_EQ(a.find("--filename"), std::string::npos) << a;
    // The filter offers three patterns although the kind's extensions also list cue.
    EXPECT_NE(a.find("--file-filter=Disc images (*.iso, *.bin, *.chd) | *.iso *.bin *.chd\n"), std::string::npos) << a;
}

TEST_F(ZenityDialog, CancelIsNeverAnEmptyChoice) {
    // Exit code 1 without output is how zenity reports a cancel; it must not be taken for a
    // failure, which would open the own list.
    const DialogResult r = ask(DialogKind::GameFolder, "", nullptr, "1");
    EXPECT_FALSE(r.chosen);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(dialog_action(r), DialogAction::Nothing);
}

TEST_F(ZenityDialog, AFailingOrMissingDialogOpensTheOwnList) {
    const DialogResult broken = ask(DialogKind::GameFolder, "", nullptr, "2");
    EXPECT_TRUE(broken.failed);
    EXPECT_EQ(dialog_action(broken), DialogAction::OwnList);
    EXPECT_NE(broken.error.find("exit code 2"), std::string::npos) << broken.error;

    bin_.none();
    // The exit code 0 given here has no effect: with no zenity to run, the answer is a failure
    // that carries an error text.
    const DialogResult missing = ask(DialogKind::GameFolder, "", nullptr, "0");
    EXPECT_TRUE(missing.failed);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_EQ(no_dialog_note(missing.error), "There is no file dialog on this system: choose here, or type the path.");
}

}  // namespace
}  // namespace q9launcher
