// Portable mode and Add to Steam in the App: the portable questions and
// refusals, real moves of a scratch data folder both ways on a headless App
// (SDL's offscreen driver), the progress dialog, cancels and shut-down during
// a move, the requests taken at start, the Add to Steam action against a
// scratch HOME with Steam's userdata tree, the pictures the player chooses,
// and the Settings page's Data folder group drawn in a real window.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/apply_chosen_path.h"
#include "app/cleanup_jobs.h"
#include "app/command_line.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "app/shutdown.h"
#include "app/start_game.h"
#include "app/startup.h"
#include "core/app_icon.h"
#include "core/config.h"
#include "core/paths.h"
#include "portable_steam/portable_record.h"
#include "portable_steam/steam_art.h"
#include "portable_steam/steam_png.h"
#include "portable_steam/steam_shortcuts.h"
#include "save/folder_lock.h"
#include "save/user_data.h"
#include "settings/translate.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "ui/text.h"
#include "window_support.h"

// POSIX leaves it to the program to declare this variable. Sleeper hands it to posix_spawnp, so
// the child runs with the test's own environment.
extern char** environ;

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for the clock in the dated folder names, so a test can spell the whole name
// beforehand: a data folder "native" set aside becomes "native.moved-20261120-120000".
constexpr const char* kStamp = "20261120-120000";

// Drops one leading 0x01 byte, which some dialog and message texts carry in front of the words.
// Text without that byte, and empty text, come back unchanged, so a check can wrap either kind.
std::string plain(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

// Reads the whole file byte for byte, with no newline conversion, so the result can be compared
// with exactly what a test wrote.
std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Looks at the path itself and does not follow a symbolic link, so a dangling link still counts as
// there. The error_code overload keeps a failing lookup from throwing; such a failure reads as
// "not there".
bool there(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// What a command prints, run by the shell.
std::string shell(const std::string& command) {
    std::string out;
    // A shell that cannot be started gives an empty string, and the command's exit status is
    // dropped. That is why callers who need success end the command with "&& echo ok" and compare
    // the output with "ok\n".
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}

// A process that sleeps until the test ends it.
struct Sleeper {
    pid_t pid = 0;
    Sleeper() {
        const char* argv[] = {"sleep", "60", nullptr};
        // After a failed spawn the value of pid is unspecified, so it is put back to 0, which the
        // destructor and the test's own check read as "no process".
        if (posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
    }
    ~Sleeper() {
        // The guard matters because kill with pid 0 would signal the whole process group, the test
        // program included.
        if (pid > 0) {
            kill(pid, SIGKILL);
            // Collects the killed child. Without the wait it would stay as a zombie that still
            // holds its process id.
            waitpid(pid, nullptr, 0);
        }
    }
};

// Writes a lock of a live process (the sleeper) into the save folder.
void lock_by(const fs::path& saves, pid_t pid) {
    // Host, boot id and start ticks are the real ones of the given process, so the lock describes
    // a process that exists right now. With made-up values the launcher could tell that the holder
    // is gone and the refusal would not show.
    q9native::save::FolderLock lock{
        pid, q9native::save::lock_host_text(), q9native::save::boot_id(), q9native::save::process_start_ticks(pid), 1,
        0};
    q9test::write_bytes(saves / "game.lock", q9native::save::format_folder_lock(lock));
}

// The launcher's folder L and this computer's data folder H of one App, with
// portable mode offered and a fixed stamp for the dated names.
void configure(App& app, const fs::path& root) {
    // Both folders lie below the same root but in separate trees, as an install folder and a user
    // folder do. Only the launcher folder is created here: the data folder appears when a test
    // writes its first file into it.
    const fs::path launcher = root / "games" / "vantor3";
    const fs::path home = root / "xdg" / "q9port" / "native";
    fs::create_directories(launcher);
    app.launcher_dir = launcher;
    app.data_dir = home;
    app.portable.launcher_dir = launcher;
    app.portable.home_data_dir = home;
    app.portable.not_offered = false;
    // 0 is the value under which a move is allowed. The refusal test sets 1 for a folder given by
    // --pref and 2 for one given by Q9PORT_USER_DIR.
    app.portable.data_source = 0;
    app.portable.install_writable = true;
    app.portable.stamp = kStamp;
}

// Many small files: a move that takes long enough to be caught in a stage.
void many_files(const fs::path& folder, int count) {
    // 8192 bytes a file: the 3000 files that the cancel tests ask for make 24,576,000 bytes to
    // copy and then to check.
    const std::string block(8192, 'q');
    for (int i = 0; i < count; ++i) {
        // The files are spread over 16 subfolders by the remainder of their number. File 2999
        // lands in d7, as 2999 = 187 * 16 + 7, and the cancel test looks for it there.
        q9test::write_bytes(folder / ("d" + std::to_string(i % 16)) / ("f" + std::to_string(i) + ".bin"), block);
    }
}

// Drives the App without its main loop. A test asks for a move with portable_toggle, answers the
// dialog with press, and then polls with run_to_end, which is where the result of the worker
// thread reaches the App. L and H are copies of the two configured folders, so they keep their
// values when a test clears or replaces the App's own.
class Portable : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before SDL_Init, which picks the video driver. The offscreen driver needs no
        // display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        configure(app_, tmp_.path());
        L = app_.portable.launcher_dir;
        H = app_.portable.home_data_dir;
    }
    void TearDown() override {
        // Background work is ended before SDL shuts down, and before the members are destroyed,
        // because it may still read and write below the scratch folder.
        stop_cleanup_jobs(app_);
        app_.portable.stop_move();
        SDL_Quit();
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const ModalButton& b : app_.modal.buttons) out.push_back(b.label);
        return out;
    }
    // Answers the open dialog the way the keyboard would: it moves the focus to the button with
    // this label and runs the focused button. A failed ASSERT or FAIL in here leaves this helper
    // only, so the calling test goes on with its next line.
    void press(const std::string& label) {
        ASSERT_TRUE(app_.modal_open) << "no dialog for " << label;
        for (size_t i = 0; i < app_.modal.buttons.size(); ++i) {
            if (app_.modal.buttons[i].label == label) {
                app_.modal.focused = i;
                run_modal_button(app_);
                // Leaves the loop at once, since the button's action may have put a new dialog
                // with other buttons in place of the one being walked through.
                return;
            }
        }
        FAIL() << "no button " << label << " in " << app_.modal.title;
    }
    // Polls as the main loop does until the move was taken over.
    void run_to_end() {
        // poll_portable returns true on the poll that takes the result over. With 60000 sleeps of
        // 1 ms the helper waits a minute or more before it reports a hang, which leaves room for
        // slow disks.
        for (int i = 0; i < 60000; ++i) {
            if (poll_portable(app_)) return;
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "the move did not end";
    }
    // Polls as the main loop does until the removal of the old copy ended.
    void removal_to_end() {
        // The same pattern for the removal, with at least 20 seconds of waiting.
        for (int i = 0; i < 20000; ++i) {
            if (poll_old_copy_removal(app_)) return;
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "the removal did not end";
    }
    // Where the data lives while portable mode is on. The move creates it; it is not there at the
    // start of a test unless the test writes into it.
    fs::path appdata() const { return L / "appdata" / "native"; }
    // Gives the name beside the folder, in the same parent. For H this is
    // ".../q9port/native.moved-" plus the stamp.
    fs::path moved(const fs::path& folder) const {
        return folder.parent_path() / (folder.filename().string() + ".moved-" + kStamp);
    }

    // Declared before the App so that it is destroyed after it. A move that still runs is joined
    // by the App's destruction while its folders exist.
    q9test::TempDir tmp_;
    App app_;
    fs::path L, H;
};

// ---- The move itself, both ways ----

TEST_F(Portable, MovesTheDataOnAndBackAndHandlesTheOldCopy) {
    q9test::write_bytes(H / "mysaves" / "slot1.sav", "save");
    q9test::write_bytes(H / "replays" / "r1.rpl", "replay");
    Config config;
    // An absolute path inside the data folder. After the move it must point into the new folder,
    // while the cover's path, which lies outside the data folder, must come through unchanged.
    config.saves_dir = utf8_of(H / "mysaves");  // follows the data
    config.steam_cover = "/pictures/cover.png";
    std::string err;
    ASSERT_TRUE(save_config(config_file(H), config, &err)) << err;
    load_config(config_file(H), app_.config);
    // A value to recognise later: it is written to disk here and must still be in force once the
    // App works from the new folder.
    app_.settings.frame_cap = 144;
    save_settings(app_, true);

    portable_toggle(app_, true);
    ASSERT_TRUE(app_.modal_open);
    EXPECT_EQ(app_.modal.title, "Turn portable mode on?");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Move my data", "Cancel"}));
    // Index 1 is Cancel, so a confirm pressed without looking moves nothing.
    EXPECT_EQ(app_.modal.focused, 1u);
    const std::string body = plain(app_.modal.body);
    EXPECT_NE(body.find(" Size: 1 MB. "), std::string::npos) << body;  // a few bytes round up
    EXPECT_EQ(body.find("Your save folder is one you chose elsewhere"), std::string::npos) << body;

    // Capturing starts before the press and ends after the takeover, because the comparison
    // further down wants the whole console output of the move and not just a part of it.
    testing::internal::CaptureStdout();
    press("Move my data");
    ASSERT_TRUE(app_.portable.job);
    // The saves folder is the launcher's while the data moves.
    const std::optional<q9native::save::FolderLock> lock = q9native::save::read_folder_lock(H / "mysaves");
    // The lock is taken before the copy starts and carries this process's own id and slot -1.
    // Another launcher or game that looks at the folder meanwhile sees it in use.
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->slot, -1);
    EXPECT_EQ(lock->pid, getpid());
    // Neither the game nor a second move starts meanwhile.
    start_game(app_, false, {});
    EXPECT_EQ(app_.modal.body, "Your data is being moved: wait for it to finish (or cancel it).");
    // The direction makes no difference while a job exists: the request gets the same notice as
    // the game start. run_to_end still finishes the move although these notices replaced the
    // progress dialog.
    portable_toggle(app_, false);
    EXPECT_EQ(app_.modal.body, "Your data is being moved: wait for it to finish (or cancel it).");
    run_to_end();
    const std::string out = testing::internal::GetCapturedStdout();

    const fs::path old = moved(H);
    EXPECT_EQ(app_.data_dir, appdata());
    EXPECT_EQ(text_of(appdata() / "mysaves" / "slot1.sav"), "save");
    // The old folder does not stay under its own name. The data folder has moved to appdata, and
    // what was in H is found under the dated name.
    EXPECT_FALSE(there(H));
    EXPECT_TRUE(fs::is_directory(old));
    // launcher.ini, pc_settings.ini of the new folder; the saves setting follows.
    EXPECT_EQ(app_.config.saves_dir, utf8_of(appdata() / "mysaves"));
    EXPECT_NE(text_of(config_file(appdata())).find("saves_dir = " + utf8_of(appdata() / "mysaves")), std::string::npos);
    EXPECT_EQ(app_.config.steam_cover, "/pictures/cover.png");
    EXPECT_EQ(app_.settings.frame_cap, 144);
    // The lock was taken before the copy, so its file is in both folders and counts as one of the
    // 5 files below. Neither folder may be left with a readable lock, or the next start would find
    // its saves in use.
    EXPECT_FALSE(q9native::save::read_folder_lock(appdata() / "mysaves"));
    EXPECT_FALSE(q9native::save::read_folder_lock(old / "mysaves"));
    EXPECT_EQ(q9native::save::folder_lock_holder(appdata() / "mysaves"), "");

    EXPECT_EQ(app_.modal.title, "Portable mode is on");
    EXPECT_EQ(plain(app_.modal.body),
              "Your data is now in " + utf8_of(appdata()) + ". The old copy is kept in " + utf8_of(old) +
                  ". Once the game has started from the new folder, the launcher offers to remove the old copy.");
    EXPECT_EQ(app_.portable.last_change, "Portable mode is on.");
    // 1 stands for a change that went through and 2 for one that failed, was cancelled or was done
    // only in part.
    EXPECT_EQ(app_.portable.last_result, 1);
    ASSERT_TRUE(app_.portable.record);
    EXPECT_EQ(app_.portable.record->old, old);
    EXPECT_FALSE(app_.portable.record->started);
    EXPECT_TRUE(portable::read_record(appdata()));
    const uint64_t files = 5;  // the save, the replay, launcher.ini, pc_settings.ini and the lock file
    EXPECT_EQ(out, "q9launcher: portable mode on: " + std::to_string(files) + " files (1 MB) moved to " +
                       utf8_of(appdata()) + "; the old copy: " + utf8_of(old) + "\n");

    // "Keep it": no question at start any more, the file says so.
    confirm_portable_remove(app_);
    // The record still says that the game has not started from the new folder. Calling the
    // question directly passes over that condition, which take_portable_request and the Settings
    // button look at before they ask.
    EXPECT_EQ(app_.modal.title, "Remove the old copy?");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Remove the old copy", "Keep it"}));
    EXPECT_EQ(app_.modal.focused, 1u);
    EXPECT_EQ(plain(app_.modal.body),
              "The game has started from your data's new folder, and the old copy is still in " + utf8_of(old) +
                  ". Remove it to free the space, or keep it.");
    press("Keep it");
    ASSERT_TRUE(app_.portable.record);
    // The answer has to reach both the record in memory and the one on disk: the first serves this
    // run, the second keeps the next start from asking again.
    EXPECT_TRUE(app_.portable.record->declined);
    EXPECT_TRUE(portable::read_record(appdata())->declined);
    EXPECT_TRUE(fs::is_directory(old));

    // "Keep it" ends the question at start but does not forbid the removal: asked for again, the
    // same dialog opens and its first button works.
    confirm_portable_remove(app_);
    press("Remove the old copy");
    removal_to_end();
    EXPECT_FALSE(there(old));
    EXPECT_EQ(plain(app_.portable.last_change), "The copy in " + utf8_of(old) + " was removed.");
    EXPECT_EQ(app_.portable.last_result, 1);
    // With no copy left there is nothing to remember, so the record goes from memory and its file
    // from the data folder.
    EXPECT_FALSE(app_.portable.record);
    EXPECT_FALSE(there(appdata() / std::string(portable::kRecordFile)));

    // And back: nothing is in this computer's folder, so no choice is asked.
    portable_toggle(app_, false);
    EXPECT_EQ(app_.modal.title, "Turn portable mode off?");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Move it back", "Cancel"}));
    testing::internal::CaptureStdout();
    press("Move it back");
    run_to_end();
    const std::string back = testing::internal::GetCapturedStdout();
    // Turning the mode off sets the whole appdata folder aside and not just the "native" folder in
    // it. That is why the dated name is built from "appdata" here and moved() is not used.
    const fs::path set_aside = L / (std::string("appdata.moved-") + kStamp);
    EXPECT_EQ(app_.data_dir, H);
    EXPECT_EQ(text_of(H / "mysaves" / "slot1.sav"), "save");
    EXPECT_EQ(app_.config.saves_dir, utf8_of(H / "mysaves"));
    EXPECT_FALSE(there(L / "appdata"));
    EXPECT_TRUE(fs::is_directory(set_aside));
    EXPECT_EQ(app_.modal.title, "Portable mode is off");
    EXPECT_EQ(app_.portable.last_change, "Portable mode is off.");
    EXPECT_NE(back.find("q9launcher: portable mode off: "), std::string::npos) << back;
    EXPECT_NE(back.find("moved to " + utf8_of(H) + "; the old copy: " + utf8_of(set_aside) + "\n"), std::string::npos)
        << back;
    EXPECT_FALSE(q9native::save::read_folder_lock(H / "mysaves"));
}

// On and then off again: the record in the data folder in use knows both
// copies the two moves left (the first one carried along by the second
// move), asks about both, and removes both, saying which.
TEST_F(Portable, EveryCopyTheMovesLeftIsKnownAndRemoved) {
    q9test::write_bytes(H / "saves" / "slot1.sav", "save");
    portable_toggle(app_, true);
    press("Move my data");
    run_to_end();
    ASSERT_EQ(app_.data_dir, appdata());
    // The first copy lies beside H and the second beside appdata, so the same stamp in both names
    // causes no clash.
    const fs::path first = moved(H);
    portable_toggle(app_, false);
    press("Move it back");
    run_to_end();
    ASSERT_EQ(app_.data_dir, H);
    const fs::path second = L / (std::string("appdata.moved-") + kStamp);
    ASSERT_TRUE(fs::is_directory(first));
    ASSERT_TRUE(fs::is_directory(second));
    EXPECT_EQ(plain(app_.modal.body), "Your data is now in " + utf8_of(H) + ". The old copy is kept in " +
                                          utf8_of(second) + ". An older copy, left by an earlier move, is in " +
                                          utf8_of(first) +
                                          ". Once the game has started from the new folder, the launcher offers to "
                                          "remove the old copy.");
    ASSERT_TRUE(app_.portable.record);
    // The newest copy comes first. The dialog, the file and the message after the removal all name
    // the copies in this order.
    EXPECT_EQ(app_.portable.record->copies(), (std::vector<fs::path>{second, first}));
    const std::string text = text_of(H / std::string(portable::kRecordFile));
    // The text is searched as one piece, newlines included, which proves that the two lines follow
    // each other directly and in this order.
    EXPECT_NE(text.find("\nold = " + utf8_of(second) + "\nearlier = " + utf8_of(first) + "\n"), std::string::npos)
        << text;

    confirm_portable_remove(app_);
    EXPECT_EQ(plain(app_.modal.body),
              "The game has started from your data's new folder, and the old copy is still in " + utf8_of(second) +
                  ". An older copy, left by an earlier move, is in " + utf8_of(first) +
                  ". Remove them to free the space, or keep them.");
    press("Remove the old copy");
    removal_to_end();
    EXPECT_FALSE(there(first));
    EXPECT_FALSE(there(second));
    EXPECT_EQ(text_of(H / "saves" / "slot1.sav"), "save");
    EXPECT_EQ(app_.portable.last_result, 1);
    EXPECT_EQ(plain(app_.portable.last_change),
              "The copy in " + utf8_of(second) + " was removed. The copy in " + utf8_of(first) + " was removed.");
    EXPECT_FALSE(app_.portable.record);
    EXPECT_FALSE(there(H / std::string(portable::kRecordFile)));

    // A record whose copies were deleted by hand meanwhile says so.
    fs::create_directories(first);
    // The values are the old copy, no folder set aside, started, and not declined.
    ASSERT_TRUE(portable::write_record(H, portable::Record{first, {}, true, false}));
    app_.portable.record = portable::read_record(H);
    // The folder goes after the record was read, so the record in memory names a copy that no
    // longer exists when the button is pressed. This counts as success, with last_result 1, and
    // not as a failed removal.
    fs::remove_all(first);
    confirm_portable_remove(app_);
    press("Remove the old copy");
    removal_to_end();
    EXPECT_EQ(app_.portable.last_result, 1);
    EXPECT_EQ(plain(app_.portable.last_change), "Nothing was removed: the old copy was not there any more.");
}

TEST_F(Portable, TurningOffOverDataAsksWhichToKeep) {
    q9test::write_bytes(appdata() / "saves" / "portable.sav", "portable");
    q9test::write_bytes(H / "saves" / "here.sav", "here");
    // Puts the App into portable mode without a move: it now works from appdata while H holds
    // other data, which is the conflict this test is about.
    app_.data_dir = appdata();

    portable_toggle(app_, false);
    EXPECT_EQ(app_.modal.title, "Turn portable mode off?");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Portable data", "This computer's data", "Cancel"}));
    // Cancel is the last of three buttons here, so the focus is on index 2. Neither set of data is
    // picked by a careless confirm.
    EXPECT_EQ(app_.modal.focused, 2u);
    EXPECT_NE(plain(app_.modal.body)
                  .find("This computer's user folder already holds data from an earlier time. Choose which to keep: "
                        "the other is set aside under a dated name, never mixed."),
              std::string::npos);

    testing::internal::CaptureStdout();
    press("This computer's data");
    run_to_end();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(app_.data_dir, H);
    // Keeping this computer's data leaves H as it is. The portable save must not turn up in it,
    // since the two sets are not to be merged.
    EXPECT_EQ(text_of(H / "saves" / "here.sav"), "here");
    EXPECT_FALSE(there(H / "saves" / "portable.sav"));
    const fs::path set_aside = L / (std::string("appdata.moved-") + kStamp);
    // appdata was renamed as a whole, so the save is found below the "native" folder inside the
    // dated one.
    EXPECT_EQ(text_of(set_aside / "native" / "saves" / "portable.sav"), "portable");
    // rfind with position 0 tests for a prefix, so the rest of the line may differ. The count is 0
    // because nothing is copied: one folder stays and the other is renamed.
    EXPECT_EQ(out.rfind("q9launcher: portable mode off: 0 files (0 MB) moved to " + utf8_of(H), 0), 0u) << out;
    EXPECT_FALSE(q9native::save::read_folder_lock(set_aside / "native" / "saves"));
}

// ---- Cancels, shut-down and the block's end during a move ----

TEST_F(Portable, ACancelInEitherStageMovesNothing) {
    // Enough data for the worker to be still busy when the test sees the wanted stage. With a
    // handful of files the move could be over before the cancel is set.
    many_files(H / "saves", 3000);
    // Stage 0 copies and stage 1 checks the copy. The second round starts from the same folders
    // with no clean-up in between, so it also relies on the first cancel having left nothing
    // behind.
    for (const int32_t stage : {0, 1}) {
        SCOPED_TRACE(stage);
        portable_toggle(app_, true);
        testing::internal::CaptureStdout();
        press("Move my data");
        ASSERT_TRUE(app_.portable.job);
        const std::shared_ptr<App::PortableJob> job = app_.portable.job;
        while (job->progress.stage.load() < stage) std::this_thread::yield();
        // The worker may go on between the loop's last look and this line. Stopping here is better
        // than testing the cancel in another stage than the one named.
        ASSERT_EQ(job->progress.stage.load(), stage) << "the move ran past the stage";
        // The same flag that the dialog's Cancel button sets. The worker sees it and ends;
        // poll_portable then takes the result over like any other.
        job->progress.cancel.store(true);
        run_to_end();
        const std::string out = testing::internal::GetCapturedStdout();
        // A cancel closes the progress dialog and opens no notice, as the player already knows.
        // The Settings line and the console carry the news.
        EXPECT_FALSE(app_.modal_open);
        EXPECT_EQ(app_.portable.last_change, "Cancelled: nothing was moved.");
        EXPECT_EQ(app_.portable.last_result, 2);
        EXPECT_EQ(out, "q9launcher: portable mode: the move was cancelled: cancelled\n");
        EXPECT_EQ(app_.data_dir, H);
        EXPECT_FALSE(there(L / "appdata"));
        EXPECT_FALSE(there(L / "appdata.partial"));
        EXPECT_FALSE(q9native::save::read_folder_lock(H / "saves"));
        // The last file written by many_files still has its full size, so the source was not
        // touched by the copy.
        EXPECT_EQ(fs::file_size(H / "saves" / "d7" / "f2999.bin"), 8192u);
    }
}

TEST_F(Portable, ShutDownOrANewBlockDuringACopyCancelsAndJoins) {
    many_files(H / "saves", 3000);
    // Takes the App as a parameter, so it cannot use press, which works on the fixture's App.
    // Button 0 is "Move my data". The loop at the end waits until the copy has made some progress,
    // so that the stop falls into a running copy and not before it.
    const auto copying = [&](App& app) {
        portable_toggle(app, true);
        ASSERT_TRUE(app.modal_open);
        app.modal.focused = 0;
        run_modal_button(app);
        ASSERT_TRUE(app.portable.job);
        while (app.portable.job->progress.done.load() == 0) std::this_thread::yield();
    };
    // What has to hold after each of the three ways to stop: no partial or finished target, the
    // save folder unlocked, and the source file still there.
    const auto untouched = [&] {
        EXPECT_FALSE(there(L / "appdata.partial"));
        EXPECT_FALSE(there(L / "appdata"));
        EXPECT_FALSE(q9native::save::read_folder_lock(H / "saves"));
        EXPECT_EQ(q9native::save::folder_lock_holder(H / "saves"), "");
        EXPECT_TRUE(fs::is_regular_file(H / "saves" / "d0" / "f0.bin"));
    };

    copying(app_);
    stop_portable_job(app_);
    EXPECT_FALSE(app_.portable.thread.joinable());
    untouched();
    // The block is reset to its defaults, which also loses the folders and the stamp, so configure
    // has to fill them in again before the next move.
    app_.portable = App::PortableState{};
    configure(app_, tmp_.path());

    copying(app_);
    // The assignment itself must cancel and join the old move. A std::thread that is still
    // joinable when it is destroyed or assigned over ends the program.
    app_.portable = App::PortableState{};  // replaced while the thread runs
    untouched();
    configure(app_, tmp_.path());

    {
        App other;
        // The same root gives this second App the same two folders, so the checks on L and H cover
        // its move too.
        configure(other, tmp_.path());
        copying(other);
    }  // destroyed while the thread runs
    untouched();
}

// ---- The progress dialog and the end of a move, from the job record ----

TEST_F(Portable, TheProgressDialogFollowsTheStages) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    struct Case {
        // One state of the job and the dialog expected for it. The button is expected in stages 0
        // and 1 but not in stage 2, where the copy is put in place and a cancel is no longer
        // offered.
        int32_t stage;
        uint64_t done, total;
        bool cancel;
        std::string body;
        float progress;
        bool button;
    };
    const std::string tail = " Nothing is removed until the copy is checked.";
    // The total counts the bytes twice, once for the copy and once for the check, so 10 MiB of
    // work is 5 MB of data. In stage 1 the copied half is taken off: 7 MiB done shows as 2 / 5.
    // With 2 MiB done the result stays at 0 and does not wrap below zero. In stage 0, 1 MiB and 1
    // byte rounds up to 2. A total of 0 must not be divided by: the bar shows 0 while copying and
    // 1 in the last stage.
    const std::vector<Case> cases = {
        {0, MiB + 1, 10 * MiB, false, "Copying: 2 / 5 MB." + tail, 0.1f, true},
        {1, 7 * MiB, 10 * MiB, true, "Checking the copy: 2 / 5 MB." + tail + " Cancelling...", 0.7f, true},
        {1, 2 * MiB, 10 * MiB, false, "Checking the copy: 0 / 5 MB." + tail, 0.2f, true},
        {2, 10 * MiB, 10 * MiB, false, "Putting it in place." + tail, 1.0f, false},
        {0, 0, 0, false, "Copying: 0 / 0 MB." + tail, 0.0f, true},
        {2, 0, 0, false, "Putting it in place." + tail, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A job made by hand with no thread behind it, so its numbers stand still while the dialog
        // is checked.
        auto job = std::make_shared<App::PortableJob>();
        job->progress.stage = c.stage;
        job->progress.done = c.done;
        job->progress.total = c.total;
        job->progress.cancel = c.cancel;
        app_.portable.job = job;
        // Puts another dialog on top to prove that each poll brings the progress dialog back while
        // the job runs.
        show_notice(app_, "Something else", "replaced");
        EXPECT_FALSE(poll_portable(app_));
        EXPECT_EQ(app_.modal.title, "Moving your data");
        EXPECT_EQ(plain(app_.modal.body), c.body);
        EXPECT_NEAR(app_.modal.progress, c.progress, 1e-4);
        EXPECT_EQ(labels(), c.button ? std::vector<std::string>{"Cancel"} : std::vector<std::string>{});
        // Where the cancel flag was set beforehand a press would prove nothing, so the button is
        // tried just in the cases that start without it.
        if (c.button && !c.cancel) {
            press("Cancel");
            EXPECT_TRUE(job->progress.cancel.load());
        }
    }
    // No thread will ever finish this job, so it is taken away before TearDown stops the moves.
    app_.portable.job.reset();
}

TEST_F(Portable, AFinishedMoveIsTakenOver) {
    struct Case {
        portable::Result result;
        std::string title, body, last_change, line;
    };
    portable::Result failed;
    failed.error = "cannot read /x/y";
    portable::Result cancelled;
    // The exact text "cancelled" is what sets a cancel apart from a failure: it gives no dialog
    // and a different console line, although ok is false in both.
    cancelled.error = "cancelled";
    portable::Result thrown;
    thrown.error = "the move stopped: an unknown error";
    portable::Result noted;  // turning on with no old folder, and a warning
    noted.ok = true;
    noted.note = "A note from the move.";
    noted.files = 2;
    noted.bytes = 3;
    const std::vector<Case> cases = {
        {failed, "Your data was not moved", "Nothing was changed: your data is where it was. cannot read /x/y.",
         "Not moved: cannot read /x/y.", "q9launcher: portable mode: the move failed: cannot read /x/y\n"},
        {thrown, "Your data was not moved",
         "Nothing was changed: your data is where it was. the move stopped: an unknown error.",
         "Not moved: the move stopped: an unknown error.",
         "q9launcher: portable mode: the move failed: the move stopped: an unknown error\n"},
        {cancelled, "", "", "Cancelled: nothing was moved.",
         "q9launcher: portable mode: the move was cancelled: cancelled\n"},
        {noted, "Portable mode is on", "Your data is now in " + utf8_of(appdata()) + ". A note from the move.",
         "Portable mode is on.",
         "q9launcher: portable mode on: 2 files (1 MB) moved to " + utf8_of(appdata()) + "; the old copy: none\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The case that succeeds switches the App to the new folder, so each round sets the old
        // one again.
        app_.data_dir = H;
        fs::create_directories(H / "saves");
        // A real lock with slot -1, as the start of a move takes it. Together with locked_saves it
        // lets the check below prove that the takeover releases the lock whether the move
        // succeeded or not.
        ASSERT_TRUE(q9native::save::acquire_folder_lock(H / "saves", -1, 0));
        app_.portable.locked_saves = H / "saves";
        app_.portable.plan.on = true;
        auto job = std::make_shared<App::PortableJob>();
        // Marks the job as ended, so the first poll takes it over. No thread runs here, so the
        // result can be filled in after the flag.
        job->done = true;
        job->result = c.result;
        app_.portable.job = job;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(poll_portable(app_));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_FALSE(app_.portable.job);
        // An empty title in the table stands for "no dialog at all".
        EXPECT_EQ(app_.modal_open, !c.title.empty());
        if (!c.title.empty()) {
            EXPECT_EQ(app_.modal.title, c.title);
            EXPECT_EQ(plain(app_.modal.body), c.body);
        }
        EXPECT_EQ(app_.portable.last_change, c.last_change);
        EXPECT_EQ(app_.portable.last_result, c.result.ok ? 1 : 2);
        EXPECT_FALSE(q9native::save::read_folder_lock(H / "saves"));
        EXPECT_FALSE(app_.portable.record) << "no old copy: no record";
        // The next round must start without a dialog, or the cancelled case, which expects none,
        // would see the one left by the case before it.
        close_modal(app_);
    }
}

// ---- Refusals ----

TEST_F(Portable, EachRefusalIsOneNoticeAndChangesNothing) {
    Sleeper sleeper;
    ASSERT_GT(sleeper.pid, 0);
    struct Case {
        std::string what;
        // Each pair puts one obstacle in place and takes it away again, so a round meets its own
        // reason for a refusal and not one left from an earlier round.
        std::function<void()> set, unset;
        std::string title, body;
    };
    const std::vector<Case> cases = {
        {"--pref", [&] { app_.portable.data_source = 1; }, [&] { app_.portable.data_source = 0; }, "Portable mode",
         "A data folder was given when the launcher was started (--pref), so this does not apply."},
        {"Q9PORT_USER_DIR", [&] { app_.portable.data_source = 2; }, [&] { app_.portable.data_source = 0; },
         "Portable mode", "Q9PORT_USER_DIR is set to a data folder of your choice, so this does not apply."},
        {"no launcher folder", [&] { app_.portable.launcher_dir.clear(); }, [&] { app_.portable.launcher_dir = L; },
         "Portable mode", "The launcher's own folder is not known."},
        {"install folder below a file",
         [&] {
             // A path below a regular file cannot be created by anyone. Taking away write
             // permission would not do, since a test run as root ignores it.
             q9test::write_bytes(tmp_ / "file", "x");
             app_.portable.launcher_dir = tmp_ / "file" / "games";
         },
         [&] { app_.portable.launcher_dir = L; }, "Portable mode",
         "The install folder cannot be written by you: move the game to a folder of your own to use portable mode."},
        {"the game started here", [&] { app_.child = Child{sleeper.pid}; }, [&] { app_.child.reset(); },
         "Portable mode", "The game is running: close it first."},
        {"the saves folder locked", [&] { lock_by(H / "saves", sleeper.pid); },
         [&] { fs::remove(H / "saves" / "game.lock"); }, "Portable mode", "The game is running: close it first."},
        {"an import runs", [&] { app_.xbox_job = std::make_shared<App::XboxJob>(); }, [&] { app_.xbox_job.reset(); },
         "Portable mode",
         "An import or an update writes into your data folder now: wait for it to finish (or cancel it), then try "
         "again."},
        {"appdata is a file", [&] { q9test::write_bytes(L / "appdata", "x"); }, [&] { fs::remove(L / "appdata"); },
         "Portable mode", "Cannot move your data: " + utf8_of(L / "appdata") + " is a file, not a folder."},
    };
    // The cases were built above but their functions run in the loop below, so the save folder
    // exists by the time one of them writes a lock into it.
    q9test::write_bytes(H / "saves" / "a.sav", "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        close_modal(app_);
        portable_toggle(app_, true);
        ASSERT_TRUE(app_.modal_open);
        EXPECT_EQ(app_.modal.title, c.title);
        EXPECT_EQ(plain(app_.modal.body), c.body);
        EXPECT_EQ(labels(), std::vector<std::string>{"OK"});
        EXPECT_FALSE(app_.portable.job);
        EXPECT_FALSE(there(L / "appdata.partial"));
        // Asks for a directory and not just for existence, because the last case puts a plain file
        // at this very path.
        EXPECT_FALSE(fs::is_directory(L / "appdata"));
        c.unset();
    }

    // A lock taken between the question and the press refuses the move.
    portable_toggle(app_, true);
    ASSERT_EQ(app_.modal.title, "Turn portable mode on?");
    // The dialog was opened while the folder was free, so this shows that the locks are looked at
    // again when the button is pressed and not just when the question is asked.
    lock_by(H / "saves", sleeper.pid);
    press("Move my data");
    EXPECT_FALSE(app_.portable.job);
    EXPECT_EQ(app_.modal.title, "Portable mode");
    const std::string holder = q9native::save::folder_lock_holder(H / "saves");
    ASSERT_FALSE(holder.empty());
    EXPECT_EQ(plain(app_.modal.body), "Cannot move your data: " + holder + " uses the save folder.");
    // A refused move must not note the folder as locked by the launcher: the lock in it belongs to
    // another process, and a later release would take it away.
    EXPECT_TRUE(app_.portable.locked_saves.empty());
}

// ---- Requests at start ----

TEST_F(Portable, RequestsAtStart) {
    // Gives the data folder something to move, so that the "on" request leads to the question.
    q9test::write_bytes(H / "saves" / "a.sav", "a");
    const fs::path request = H / std::string(kPortableRequestFile);

    // The game asks for "on": the file goes at once, the question waits
    // with Cancel focused, nothing moves.
    q9test::write_bytes(request, "on\n");
    take_portable_request(app_);
    EXPECT_FALSE(there(request));
    EXPECT_TRUE(app_.portable.asked_at_start);
    EXPECT_EQ(app_.modal.title, "Turn portable mode on?");
    EXPECT_EQ(app_.modal.focused, 1u);
    EXPECT_FALSE(app_.portable.job);
    close_modal(app_);

    // A data folder given by --pref is never moved: its file stays.
    app_.portable.asked_at_start = false;
    app_.portable.data_source = 1;
    q9test::write_bytes(request, "on\n");
    take_portable_request(app_);
    EXPECT_TRUE(there(request));
    EXPECT_FALSE(app_.modal_open);
    // ... but --portable on from the command line is told why not.
    take_portable_request(app_, true);
    EXPECT_EQ(plain(app_.modal.body),
              "A data folder was given when the launcher was started (--pref), so this does not apply.");
    EXPECT_TRUE(app_.portable.asked_at_start);
    close_modal(app_);
    app_.portable.data_source = 0;

    // The command line wins over the file, which is consumed too.
    app_.portable.asked_at_start = false;
    take_portable_request(app_, false);  // already off: dropped
    EXPECT_FALSE(there(request));
    EXPECT_FALSE(app_.modal_open);
    take_portable_request(app_, true);
    EXPECT_EQ(app_.modal.title, "Turn portable mode on?");
    close_modal(app_);

    // A request for the mode in force is dropped; then the removal question,
    // only after a game run from the new folder that ended cleanly and
    // without a "Keep it".
    struct Case {
        // The question is expected when started and run_state are true and declined and running
        // are false. The first case meets all four conditions, and each of the others breaks
        // exactly one: not started, declined, no run state, and a run state that still says
        // running.
        bool started, declined, run_state, running, asked;
    };
    const std::vector<Case> cases = {
        {true, false, true, false, true},   {false, false, true, false, false}, {true, true, true, false, false},
        {true, false, false, false, false}, {true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.started) + std::to_string(c.declined) + std::to_string(c.run_state) +
                     std::to_string(c.running));
        close_modal(app_);
        app_.portable.asked_at_start = false;
        // The folder named here does not exist. The decision to ask rests on the record and the
        // run state, not on a look at the disk.
        app_.portable.record = portable::Record{H.parent_path() / "native.moved-x", {}, c.started, c.declined};
        app_.run_state_present = c.run_state;
        app_.run_state.running = c.running;
        // The App works from H, so "off" is already in force: the file is used up without a
        // question of its own, and a dialog that opens can only be the one about the old copy.
        q9test::write_bytes(request, "off\n");
        take_portable_request(app_);
        EXPECT_FALSE(there(request));
        EXPECT_EQ(app_.portable.asked_at_start, c.asked);
        EXPECT_EQ(app_.modal_open, c.asked);
        if (c.asked) {
            EXPECT_EQ(app_.modal.title, "Remove the old copy?");
        }
    }
}

TEST_F(Portable, RemovingTwoCopiesWhenOneCannotGo) {
    const fs::path old = moved(H);
    const fs::path aside = H.parent_path() / (std::string("native.aside-") + kStamp);
    q9test::write_bytes(old / "a", "a");
    q9test::write_bytes(aside / "b", "b");
    q9test::write_bytes(H / "x", "x");
    // The aside path names the data folder in use (a damaged record): never removed.
    const portable::Record record{old, H, true, false};
    ASSERT_TRUE(portable::write_record(app_.data_dir, record));
    app_.portable.record = record;
    confirm_portable_remove(app_);
    EXPECT_EQ(plain(app_.modal.body),
              "The game has started from your data's new folder, and the old copy is still in " + utf8_of(old) +
                  ". The data set aside is in " + utf8_of(H) + ". Remove them to free the space, or keep them.");
    press("Remove the old copy");
    removal_to_end();
    EXPECT_FALSE(there(old)) << "the first is tried and goes";
    EXPECT_TRUE(there(H / "x"));
    // One copy went and one did not, and the whole counts as a failure. The message names both
    // outcomes.
    EXPECT_EQ(app_.portable.last_result, 2);
    EXPECT_EQ(plain(app_.portable.last_change),
              "The copy in " + utf8_of(old) +
                  " was removed. Not all of the old copy could be removed: not a folder the move set aside: " +
                  utf8_of(H) + ".");
    // The record stays, asked again at the next start, without the copy that went.
    ASSERT_TRUE(app_.portable.record);
    // The record is cut down to what is left, so the next question does not name the folder that
    // is already gone.
    EXPECT_EQ(app_.portable.record->copies(), std::vector<fs::path>{H});
}

// ---- Add to Steam ----

class Steam : public Portable {
protected:
    // The base set-up runs first, since it fills L and H. After it comes a scratch home with one
    // Steam account, 1001, whose config folder exists but holds no list of games yet.
    void SetUp() override {
        Portable::SetUp();
        home = tmp_ / "home";
        root = home / ".steam" / "steam";
        fs::create_directories(root / "userdata" / "1001" / "config");
        app_.own_program = L / "q9launcher";
        q9test::write_bytes(app_.own_program, "launcher");
        // Steam is looked for below the scratch home and not in the real one of whoever runs the
        // tests.
        app_.steam_places = steam::Places{utf8_of(home), "", {}, {}};
        // Fixes the answer to "does Steam run?", so a real Steam on the same machine cannot turn
        // each press into a refusal.
        app_.steam_running_override = false;
        fs::create_directories(H);
    }
    fs::path grid(const std::string& account = "1001") const { return root / "userdata" / account / "config" / "grid"; }
    // Computed from the quoted program path and the entry's name, the same two values the test
    // finds in the list of games. The picture names are built from this number, so they change
    // whenever own_program does.
    uint32_t appid() const {
        return steam::shortcut_appid(steam::vdf_quoted(utf8_of(app_.own_program)), "Vantor 3: Ruckmar");
    }
    fs::path picture(steam::Art art, const std::string& ext, const std::string& account = "1001") const {
        return grid(account) / steam::grid_name(appid(), art, ext);
    }
    std::string add() {
        // Set first so that the check after the call shows that add_to_steam uses the request up,
        // also when it refuses.
        app_.steam_requested = true;
        testing::internal::CaptureStdout();
        add_to_steam(app_);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(app_.steam_requested);
        // The console line must repeat the message shown on the page word for word, whatever the
        // outcome was.
        EXPECT_NE(out.find("q9launcher: Add to Steam: " + app_.steam_message + "\n"), std::string::npos) << out;
        return out;
    }
    fs::path home, root;
};

TEST_F(Steam, RefusalsWriteNothing) {
    struct Case {
        std::string what;
        std::function<void()> set;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a check run without a made-up Steam",
         [&] {
             // The places are taken away along with it: a check run that has scratch places set
             // would be allowed to write.
             app_.check_run = true;
             app_.steam_places.reset();
         },
         "A check run writes only to a made-up Steam folder."},
        {"no own program", [&] { app_.own_program.clear(); },
         "Cannot find the launcher's own program file, so it cannot be added."},
        {"Steam runs", [&] { app_.steam_running_override = true; },
         "Steam is running. Close Steam, then press Add to Steam again: Steam rewrites its list of games when it "
         "closes."},
        {"the player's cover is gone", [&] { app_.config.steam_cover = utf8_of(tmp_ / "gone.png"); },
         "Cannot read your image " + utf8_of(tmp_ / "gone.png") + ": choose it again, or Use the port's art."},
        {"the player's logo is no picture",
         [&] {
             q9test::write_bytes(tmp_ / "logo.txt", "not a picture");
             app_.config.steam_logo = utf8_of(tmp_ / "logo.txt");
         },
         "Cannot read your image " + utf8_of(tmp_ / "logo.txt") + ": choose it again, or Use the port's art."},
        {"no Steam",
         [&] {
             app_.steam_places = steam::Places{utf8_of(tmp_ / "nohome"), "", {}, {}};
         },
         "Steam was not found on this computer. Install Steam and sign in once, then press Add to Steam again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept because one of the cases clears it. The end of the loop puts back everything a case
        // may have changed, whichever case ran.
        const fs::path program = app_.own_program;
        c.set();
        add();
        EXPECT_EQ(app_.steam_message, c.message);
        EXPECT_EQ(app_.steam_message_kind, 3);
        // A refusal comes before the first write, so neither the list of games nor the folder for
        // the pictures has been created.
        EXPECT_FALSE(there(root / "userdata" / "1001" / "config" / "shortcuts.vdf"));
        EXPECT_FALSE(there(grid()));
        app_.check_run = false;
        app_.steam_places = steam::Places{utf8_of(home), "", {}, {}};
        app_.steam_running_override = false;
        app_.own_program = program;
        app_.config = Config{};
    }
}

TEST_F(Steam, AddsWithThePlayersPicturesAsTheyAreAndPaintsTheRest) {
    ASSERT_EQ(shell("convert -size 60x90 xc:red " + (tmp_ / "cover.png").string() + " && convert -size 192x62 " +
                    "gradient:blue-white " + (tmp_ / "hero.jpg").string() + " && echo ok"),
              "ok\n");
    app_.config.steam_cover = utf8_of(tmp_ / "cover.png");
    app_.config.steam_hero = utf8_of(tmp_ / "hero.jpg");
    // A hero picture with the other extension, as a former press could have left it. If it stayed,
    // the same entry would have two heroes.
    q9test::write_bytes(picture(steam::Art::hero, "png"), "an earlier press");
    add();
    EXPECT_EQ(app_.steam_message, "Added to Steam (1 account). Start Steam to see it.");
    EXPECT_EQ(app_.steam_message_kind, 1);

    const steam::ShortcutsFile list =
        steam::parse_shortcuts(q9test::read_bytes(root / "userdata" / "1001" / "config" / "shortcuts.vdf"));
    ASSERT_TRUE(list.ok) << list.error;
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].app_name, "Vantor 3: Ruckmar");
    EXPECT_EQ(list.entries[0].exe, "\"" + utf8_of(app_.own_program) + "\"");
    EXPECT_EQ(list.entries[0].start_dir, "\"" + utf8_of(L) + "\"");

    // Compared byte for byte: the player's files are copied and not decoded and written anew, and
    // their unusual sizes are kept.
    EXPECT_EQ(q9test::read_bytes(picture(steam::Art::cover, "png")), q9test::read_bytes(tmp_ / "cover.png"));
    EXPECT_EQ(q9test::read_bytes(picture(steam::Art::hero, "jpg")), q9test::read_bytes(tmp_ / "hero.jpg"));
    EXPECT_FALSE(there(picture(steam::Art::hero, "png"))) << "the earlier hero goes";
    size_t logo_size = 0;
    const uint8_t* logo = steam_art::logo_png(&logo_size);
    EXPECT_EQ(q9test::read_bytes(picture(steam::Art::logo, "png")), std::vector<uint8_t>(logo, logo + logo_size));
    // No wide picture was chosen, so this one is painted by the launcher. Its bytes are not fixed
    // here, only that it decodes as a PNG and has the expected size.
    const std::vector<uint8_t> wide = q9test::read_bytes(picture(steam::Art::wide, "png"));
    const std::optional<steam_art::Image> painted = steam_art::decode_png(wide.data(), wide.size());
    ASSERT_TRUE(painted);
    EXPECT_EQ(painted->width, 920);
    EXPECT_EQ(painted->height, 430);
    // No icon file beside the launcher: the built-in icon, with its alpha.
    const std::vector<uint8_t> icon = q9test::read_bytes(picture(steam::Art::icon, "png"));
    const std::optional<steam_art::Image> built_in = steam_art::decode_png(icon.data(), icon.size());
    ASSERT_TRUE(built_in);
    EXPECT_EQ(built_in->width, 128);
    // Byte 25 of a PNG is the colour type: 8 bytes of signature, 4 of length, 4 of chunk name, 4
    // of width, 4 of height and 1 of bit depth come before it. The value 6 means that the alpha
    // channel was written.
    EXPECT_EQ(icon[25], 6) << "colour type RGBA";
    EXPECT_EQ(std::vector<uint8_t>(built_in->pixels.begin(), built_in->pixels.end()),
              std::vector<uint8_t>(q9port::kAppIconRgba.begin(), q9port::kAppIconRgba.end()));

    // An icon file beside the launcher goes as it is; a second press finds
    // the entry and only updates the pictures.
    ASSERT_EQ(shell("convert -size 32x32 xc:green " + (L / "q9-icon.png").string() + " && echo ok"), "ok\n");
    add();
    EXPECT_EQ(app_.steam_message, "Already in Steam (1 account): its pictures were updated. Start Steam to see it.");
    EXPECT_EQ(q9test::read_bytes(picture(steam::Art::icon, "png")), q9test::read_bytes(L / "q9-icon.png"));
}

TEST_F(Steam, FlatpakNoteQuotesTheFolderAndProblemsMakeKindTwo) {
    // The launcher in a folder a shell would split or run.
    const fs::path odd = tmp_ / "a b;$(touch pwned)'q";
    app_.own_program = odd / "q9launcher";
    q9test::write_bytes(app_.own_program, "launcher");
    const fs::path flatpak = home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam";
    fs::create_directories(flatpak / "userdata" / "2002" / "config");
    // An account whose list cannot be checked fails; the others go on.
    fs::create_directories(root / "userdata" / "1001" / "config" / "shortcuts.vdf");
    add();
    EXPECT_EQ(app_.steam_message_kind, 2) << app_.steam_message;
    const std::string marker = "flatpak override --user ";
    const size_t at = app_.steam_message.find(marker);
    ASSERT_NE(at, std::string::npos) << app_.steam_message;
    EXPECT_NE(app_.steam_message.find(" Flatpak's Steam needs to see this folder and your data folder: "),
              std::string::npos);
    const std::string arguments = app_.steam_message.substr(at + marker.size());
    // Lets a real shell split the advised arguments and prints each word on a line of its own.
    // Three lines prove that the odd path stayed one word. The command runs inside the scratch
    // folder, so a file made by an unquoted path would appear there and be found below.
    const std::string words = shell("cd " + tmp_.str() + " && printf '%s\\n' " + arguments);
    EXPECT_EQ(words,
              "--filesystem=" + utf8_of(odd) + "\n--filesystem=~/.local/share/q9port\ncom.valvesoftware.Steam\n");
    EXPECT_FALSE(there(tmp_ / "pwned"));
}

// ---- Pictures the player chooses ----

TEST_F(Steam, ChosenPicturesAreCheckedBeforeTheyAreKept) {
    // big.png starts as a valid image and is then stretched to 40 MB, so its size is the reason
    // for refusing it and not its content.
    ASSERT_EQ(shell("cd " + tmp_.str() +
                    " && convert -size 8x8 xc:red good.png && convert -size 8x8 xc:red good.jpg && convert -size 8x8 "
                    "xc:blue x.gif && cp good.png big.png && truncate -s 40M big.png && echo ok"),
              "ok\n");
    // An earlier choice that each refused picture has to leave in place.
    app_.config.steam_cover = "/kept/cover.png";
    for (const char* refused : {"big.png", "x.gif", "missing.png"}) {
        SCOPED_TRACE(refused);
        apply_chosen_path(app_, DialogKind::SteamCover, utf8_of(tmp_ / refused));
        EXPECT_EQ(app_.steam_message, "Not used: choose a PNG or JPEG image (up to 32 MB).");
        EXPECT_EQ(app_.steam_message_kind, 3);
        EXPECT_EQ(app_.config.steam_cover, "/kept/cover.png");
        EXPECT_FALSE(there(config_file(H)));
    }
    struct Case {
        DialogKind kind;
        const char* file;
        // A pointer to the member lets one loop read the setting that belongs to each kind, so a
        // picture stored under the wrong setting is noticed.
        std::string Config::*field;
        const char* key;
    };
    for (const Case& c : {Case{DialogKind::SteamCover, "good.png", &Config::steam_cover, "steam_cover"},
                          Case{DialogKind::SteamBackground, "good.jpg", &Config::steam_hero, "steam_hero"},
                          Case{DialogKind::SteamLogo, "good.png", &Config::steam_logo, "steam_logo"}}) {
        SCOPED_TRACE(c.key);
        apply_chosen_path(app_, c.kind, utf8_of(tmp_ / c.file));
        EXPECT_EQ(app_.steam_message, "Chosen: it goes into Steam at the next Add to Steam.");
        // 0 is neither success nor failure: the choice is saved, but nothing has been written into
        // Steam yet.
        EXPECT_EQ(app_.steam_message_kind, 0);
        EXPECT_EQ(app_.config.*c.field, utf8_of(tmp_ / c.file));
        EXPECT_NE(text_of(config_file(H)).find(std::string(c.key) + " = " + utf8_of(tmp_ / c.file)), std::string::npos);
    }
    // launcher.ini cannot be written: kept for this run, told, kind 3.
    fs::remove(config_file(H));
    q9test::write_bytes(config_file(H) / "below", "x");
    apply_chosen_path(app_, DialogKind::SteamCover, utf8_of(tmp_ / "good.jpg"));
    EXPECT_EQ(app_.steam_message.rfind("Not saved: ", 0), 0u) << app_.steam_message;
    EXPECT_EQ(app_.steam_message_kind, 3);
}

TEST(PortableText, ShellQuoteAndMegabytes) {
    EXPECT_EQ(shell_quote("/a b;$(x)"), "'/a b;$(x)'");
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // is added and the quoting is opened again: it's becomes 'it'\''s'.
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    // Without the pair of quotes an empty argument would vanish from the command line.
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(mb_up(0), 0u);
    EXPECT_EQ(mb_up(1), 1u);
    EXPECT_EQ(mb_up(uint64_t{1} << 20), 1u);
    // Anything over a full MiB counts as another one, so a size shown to the player is not too
    // small, and only 0 bytes shows as 0.
    EXPECT_EQ(mb_up((uint64_t{1} << 20) + 1), 2u);
}

// ---- Start-up ----

// Start-up where portable mode is offered: the window opens, a move cut
// short is cleaned up behind it with its console line, the record is read,
// and --portable on asks the question (Cancel focused) that keeps the
// launcher open once the clean-up ended.
TEST(PortableStartUp, CleansUpReadsTheRecordAndAsks) {
    if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
    q9test::TempDir tmp;
    // The values are copied into strings because the pointer from getenv may not outlive a change
    // of the environment. An unset variable is kept as nullopt, so that at the end it is unset
    // again and not set to empty text.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : {"Q9PORT_USER_DIR", "HOME", "XDG_DATA_HOME", "FLATPAK_ID", "APPIMAGE", "SteamDeck",
                             "Q9LAUNCHER_UPDATE_FILE"}) {
        const char* v = std::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(name);
    }
    ::setenv("HOME", (tmp / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
    ::setenv("Q9LAUNCHER_UPDATE_FILE", (tmp / "no-update-answer.json").c_str(), 1);
    const fs::path home = tmp / "xdg" / "q9port" / "native";
    // Looks like a move that was interrupted: a .partial folder beside a data folder that is still
    // complete.
    q9test::write_bytes(tmp / "xdg" / "q9port" / "native.partial" / "launcher.ini", "cut short");
    q9test::write_bytes(home / "saves" / "a.sav", "a");
    const portable::Record record{tmp / "xdg" / "q9port" / "native.moved-x", {}, true, false};
    ASSERT_TRUE(portable::write_record(home, record));

    const q9native::save::SandboxData sandbox = q9native::save::use_host_data_in_sandbox();
    const ParsedCommandLine parsed = parse_command_line({"--portable", "on", "--keep", "this"}, portable_offered());
    ASSERT_EQ(parsed.exit_status, -1);
    ASSERT_TRUE(start_sdl()) << SDL_GetError();
    App app;
    set_app_instance(&app);
    std::unique_ptr<Text> text;
    // Captured from here until the clean-up has been polled to its end, because the clean-up's
    // line comes after start_up has returned.
    testing::internal::CaptureStdout();
    const int status = start_up(app, parsed.options, sandbox, text);
    EXPECT_TRUE(app.window);
    EXPECT_TRUE(app.cleanup_job) << "the clean-up runs behind the open window";
    EXPECT_TRUE(app.portable.request_waits);
    EXPECT_FALSE(app.modal_open) << "the question waits for the clean-up";
    // The main loop's part of the work: the poll that takes over the ended clean-up also lets the
    // waiting request ask its question.
    for (int i = 0; i < 20000 && !poll_startup_cleanup(app); ++i) std::this_thread::sleep_for(1ms);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, kGoOn);
    EXPECT_FALSE(app.cleanup_job);
    EXPECT_FALSE(app.portable.not_offered);
    EXPECT_NE(out.find("q9launcher: portable mode: a move cut short was cleaned up (its .partial folder removed; the "
                       "data is where it was)\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(there(tmp / "xdg" / "q9port" / "native.partial"));
    ASSERT_TRUE(app.portable.record);
    EXPECT_EQ(app.portable.record->old, record.old);
    EXPECT_EQ(app.modal.title, "Turn portable mode on?");
    // Cancel is the last button, whatever number of choices the dialog has.
    EXPECT_EQ(app.modal.focused, app.modal.buttons.size() - 1);
    EXPECT_TRUE(app.portable.asked_at_start);
    EXPECT_EQ(app.auto_start_at, 0.0);
    EXPECT_FALSE(app.portable.job) << "nothing moves without a press";
    EXPECT_FALSE(there(app.launcher_dir / "appdata"));
    shut_down(app, text);
    for (const auto& [name, value] : saved) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

// ---- The Settings page's Data folder group, drawn ----

class DataFolderGroup : public ::testing::Test {
protected:
    // A skip in here also skips the test body, so a machine without a display reports the test as
    // skipped and not as failed.
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        configure(win_.app, win_.data.path());
        // configure creates just the launcher's folder, so the data folder is made here before
        // refresh reads the App's state from disk.
        fs::create_directories(win_.app.data_dir);
        refresh(win_.app);
        win_.app.page = 3;
        win_.app.update_fetch = false;
        // One past the last index of the page's own tabs, which picks the tab that follows them.
        // It is computed and not written as a number, so a new settings tab does not break the
        // test.
        win_.app.settings_tab = settings_page_content(win_.app).tabs.size();
    }
    void TearDown() override { win_.app.portable.stop_move(); }
    // Finds a widget by its full description. The pointer leads into the App's widget list and is
    // good until that list changes, so the test looks widgets up again after each frame.
    Widget* widget(const std::string& description) {
        for (Widget& w : win_.app.widgets) {
            if (w.description == description) return &w;
        }
        return nullptr;
    }
    void frame() {
        draw_frame(win_.app);
        win_.read_back();
    }
    q9test::AppWindow win_;
};

TEST_F(DataFolderGroup, TheRowTheOldCopyAndItsButton) {
    App& app = win_.app;
    const fs::path old = app.portable.home_data_dir.parent_path() / "native.moved-20261120-120000";
    app.portable.record = portable::Record{old, {}, false, false};
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("PORTABLE MODE"));
    EXPECT_TRUE(win_.drew("Old copy"));
    EXPECT_TRUE(win_.drew(utf8_of(old)));
    EXPECT_TRUE(win_.drew("Remove the old copy..."));
    // The row's place in the widget list is known once the page was drawn. Both ends are checked
    // before it is used as an index.
    ASSERT_GE(app.portable.row_index, 0);
    ASSERT_LT(static_cast<size_t>(app.portable.row_index), app.widgets.size());
    const std::string moves_now = "The launcher moves your data now";
    EXPECT_NE(app.widgets[app.portable.row_index].description.find(moves_now), std::string::npos);
    // Not yet started from the new folder: the button waits.
    const Widget* wait = widget("Start the game once from the new folder first: the old copy stays until then.");
    ASSERT_NE(wait, nullptr);
    // An empty function is how a waiting button is made: it is drawn with its explanation, but
    // there is nothing to run.
    EXPECT_FALSE(wait->on_press);
    win_.save_png("portable_group.png");

    // Changed in memory only. The next frame must pick it up, giving the button another
    // description and an action.
    app.portable.record->started = true;
    frame();
    Widget* remove =
        widget("Deletes the folder your data was moved from (asks first). Your data in use is not touched.");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->on_press);
    remove->on_press();
    EXPECT_EQ(app.modal.title, "Remove the old copy?");
    close_modal(app);

    // Switching the row asks first.
    frame();
    // The index is read again because a new frame was drawn since its first use.
    Widget& row = app.widgets[app.portable.row_index];
    ASSERT_TRUE(row.on_press);
    row.on_press();
    EXPECT_EQ(app.modal.title, "Turn portable mode on?");
    close_modal(app);

    // The row is not offered from an AppImage or a Flatpak.
    app.portable.not_offered = true;
    // Capturing starts anew, since the check that follows is about text that must be missing from
    // this frame.
    win_.capture();
    frame();
    EXPECT_FALSE(win_.drew("PORTABLE MODE"));

    // In French, from the tables.
    app.portable.not_offered = false;
    app.settings.language = "FR";
    app.languages = {{"FR", "Français"}};
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("MODE PORTABLE"));
    EXPECT_TRUE(win_.drew("Ancienne copie"));
    EXPECT_TRUE(win_.drew("Supprimer l'ancienne copie..."));
}

}  // namespace
}  // namespace q9launcher
