// Start-up, refresh, saving and shut-down driven in-process against
// temporary data folders, with a real window (needs a display: the test
// command starts Xvfb).
#include "app/app.h"
#include "app/apply_chosen_path.h"
#include "app/cleanup_jobs.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "app/rebinding.h"
#include "app/refresh.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "app/update_jobs.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/folder_writable.h"
#include "core/paths.h"
#include "core/version.h"
#include "mod/state.h"
#include "mod/trust.h"
#include "process_support.h"
#include "save/folder_lock.h"
#include "save/profile.h"
#include "save/sav.h"
#include "settings/presets.h"
#include "settings/run_state.h"
#include "settings/settings_file.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unreadable.h"
#include "tests/save/save_fixtures.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

// The environment variables start-up reads or writes, put back after each test.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        }
        for (const char* name : {"Q9PORT_USER_DIR", "HOME", "XDG_DATA_HOME", "FLATPAK_ID", "APPIMAGE", "SteamDeck",
                                 "Q9LAUNCHER_UPDATE_FILE"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        unset("Q9PORT_USER_DIR");
        unset("FLATPAK_ID");
        unset("APPIMAGE");
        unset("SteamDeck");
        set("HOME", (tmp_ / "home").c_str());
        set("XDG_DATA_HOME", (tmp_ / "xdg").c_str());
        // The start-up check reads this missing answer file: no request
        // leaves the machine.
        set("Q9LAUNCHER_UPDATE_FILE", (tmp_ / "no-update-answer.json").c_str());
    }
    void TearDown() override {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    static void set(const char* name, const char* value) { ::setenv(name, value, 1); }
    static void unset(const char* name) { ::unsetenv(name); }

    // One run of the launcher's start-up, shut down when it goes.
    struct Run {
        App app;
        std::unique_ptr<Text> text;
        int status = 0;
        bool started = false;
        ~Run() {
            if (started) shut_down(app, text);
        }
    };
    // Starts up with the options, the game check accepting `program` bytes.
    std::unique_ptr<Run> start(const std::vector<std::string>& args) {
        const q9native::save::SandboxData sandbox = q9native::save::use_host_data_in_sandbox();
        const ParsedCommandLine parsed = parse_command_line(args, false);
        EXPECT_EQ(parsed.exit_status, -1);
        auto run = std::make_unique<Run>();
        if (!start_sdl()) {
            ADD_FAILURE() << "SDL did not start: " << SDL_GetError();
            return run;
        }
        run->started = true;
        set_app_instance(&run->app);
        run->app.program_test = {kProgram.size(), 1, 2};
        run->status = start_up(run->app, parsed.options, sandbox, run->text);
        return run;
    }
    std::unique_ptr<Run> start_in(const fs::path& data) {
        return start({"--pref", data.string(), "--size", "320x200"});
    }

    // A folder with every item the game-data check requires.
    static void make_game(const fs::path& root) {
        q9test::write_bytes(root / "SLUS_582.91", kProgram);
        q9test::write_bytes(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_582.91;1\n");
        for (const char* d : {"DATA", "TRACKS", "PVEH", "SOUND"}) q9test::write_bytes(root / d / "FILE.BIN", "x");
    }
    static void remember_game(const fs::path& data, const fs::path& game) {
        Config config;
        config.game_dir = utf8_of(game);
        std::string err;
        ASSERT_TRUE(save_config(config_file(data), config, &err)) << err;
    }

    static inline const std::string kProgram = "stand-in program file";
    q9test::TempDir tmp_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(StartUp, FirstPageFollowsTheGameCheck) {
    const fs::path game = tmp_ / "game";
    make_game(game);
    {
        // No game data anywhere: the Game data page.
        auto run = start_in(tmp_ / "none");
        ASSERT_EQ(run->status, kGoOn);
        EXPECT_EQ(run->app.page, 1);
        EXPECT_TRUE(run->app.page_focus);
        EXPECT_TRUE(run->app.game_dir.empty());
    }
    {
        remember_game(tmp_ / "ok", game);
        auto run = start_in(tmp_ / "ok");
        ASSERT_EQ(run->status, kGoOn);
        EXPECT_EQ(run->app.page, 0);
        EXPECT_EQ(run->app.game_dir, game);
        EXPECT_TRUE(run->app.game_check.ok);
        // The launcher always opens while the direct start is not built.
        EXPECT_EQ(run->app.open_reason, SkipBlock::LauncherAtStart);
        EXPECT_EQ(run->app.auto_start_at, 0);
    }
    {
        // A remembered folder that fails its check is kept, to show what is wrong.
        fs::remove_all(game / "PVEH");
        remember_game(tmp_ / "broken", game);
        auto run = start_in(tmp_ / "broken");
        EXPECT_EQ(run->app.page, 1);
        EXPECT_EQ(run->app.game_dir, game);
        EXPECT_FALSE(run->app.game_check.ok);
    }
}

TEST_F(StartUp, FoldersAndTheWindow) {
    // A relative --pref is made absolute against the working folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(tmp_.path());
    auto run = start({"--pref", "relative-data", "--size", "800x600"});
    fs::current_path(cwd);
    ASSERT_EQ(run->status, kGoOn);
    const App& app = run->app;
    EXPECT_EQ(app.data_dir, tmp_ / "relative-data");
    EXPECT_TRUE(fs::is_directory(app.data_dir));
    EXPECT_STREQ(std::getenv("Q9PORT_USER_DIR"), (tmp_ / "relative-data").c_str());
    EXPECT_EQ(app.portable.data_source, 1);
    EXPECT_TRUE(app.portable.data_writable);
    EXPECT_EQ(app.start_dir, tmp_.path());
    EXPECT_FALSE(app.launcher_dir.empty());
    EXPECT_EQ(app.own_program.parent_path(), app.launcher_dir);
    ASSERT_TRUE(app.window && app.renderer && app.text);
    EXPECT_EQ(app.text, run->text.get());
    EXPECT_EQ(std::string(SDL_GetWindowTitle(app.window)), "Vantor 3 Launcher - " + q9port::version() + " - by kelvor");
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_FALSE(SDL_GetWindowFlags(app.window) & SDL_WINDOW_HIDDEN);
    // The built-in icon: no q9-icon.png lies near the test program.
    EXPECT_EQ(app.icon_texture, nullptr);
}

// A size no display or renderer takes opens a window cut to the display
// and says so; the launcher goes on.
TEST_F(StartUp, AHugeSizeIsCutToTheDisplay) {
    testing::internal::CaptureStderr();
    auto run = start({"--pref", (tmp_ / "data").string(), "--size", "32767x32767"});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(run->status, kGoOn);
    SDL_Rect usable{};
    ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(run->app.window), &usable));
    int w = 0, h = 0;
    SDL_GetWindowSize(run->app.window, &w, &h);
    EXPECT_EQ(w, usable.w);
    EXPECT_EQ(h, usable.h);
    EXPECT_NE(err.find("q9launcher: --size 32767x32767 is larger than the display takes: the window is " +
                       std::to_string(usable.w) + "x" + std::to_string(usable.h) + "\n"),
              std::string::npos)
        << err;
    ASSERT_TRUE(run->app.renderer);
    EXPECT_TRUE(SDL_RenderClear(run->app.renderer));
    EXPECT_TRUE(SDL_RenderPresent(run->app.renderer));
}

TEST_F(StartUp, WithoutPrefTheXdgDataFolderIsMade) {
    auto run = start({"--size", "320x200"});
    ASSERT_EQ(run->status, kGoOn);
    EXPECT_EQ(run->app.data_dir, tmp_ / "xdg" / "q9port" / "native");
    EXPECT_TRUE(fs::is_directory(run->app.data_dir));
    EXPECT_EQ(std::getenv("Q9PORT_USER_DIR"), nullptr);
    EXPECT_EQ(run->app.portable.data_source, 0);
    EXPECT_FALSE(run->app.modal_open);
}

// Without HOME (and no other way to name a data folder) the launcher says
// why in one line and writes nothing, in the working folder least of all.
TEST_F(StartUp, WithoutADataFolderNothingIsWritten) {
    unset("HOME");
    unset("XDG_DATA_HOME");
    const fs::path cwd = fs::current_path();
    const fs::path here = tmp_ / "started-here";
    fs::create_directories(here);
    fs::current_path(here);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto run = start({"--size", "320x200"});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    fs::current_path(cwd);
    EXPECT_EQ(run->status, 1);
    EXPECT_NE(err.find(kNoDataFolderLine), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(run->app.window, nullptr);
    EXPECT_TRUE(fs::is_empty(here));
}

TEST_F(StartUp, ADataFolderBelowAFileIsReported) {
    q9test::write_bytes(tmp_ / "file", "not a folder");
    const fs::path data = tmp_ / "file" / "data";
    testing::internal::CaptureStdout();
    auto run = start_in(data);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(run->status, kGoOn);
    EXPECT_FALSE(run->app.portable.data_writable);
    EXPECT_NE(out.find("q9launcher: the data folder " + data.string() +
                       " cannot be written: settings and saves are not kept\n"),
              std::string::npos)
        << out;
}

TEST_F(StartUp, SteamDeckFirstStartUsesMediumWithVsync) {
    set("SteamDeck", "1");
    const fs::path data = tmp_ / "deck";
    {
        auto run = start_in(data);
        q9settings::Settings want = q9settings::with_preset(q9settings::Settings{}, q9settings::Preset::Medium);
        want.vsync = true;
        EXPECT_EQ(run->app.settings, want);
        EXPECT_EQ(run->app.saved_settings, want);
        EXPECT_EQ(run->app.settings_note,
                  "Steam Deck: started from the MEDIUM preset with VSYNC on (change them in Settings).");
        q9settings::Settings on_disk;
        ASSERT_TRUE(q9settings::load_file(utf8_of(settings_file(data)), on_disk));
        EXPECT_EQ(on_disk, want);
    }
    {
        // With the file there, the file is read and nothing else happens.
        q9settings::Settings mine;
        mine.vsync = false;
        mine.msaa = 2;
        ASSERT_TRUE(q9settings::save_file(utf8_of(settings_file(data)), mine));
        auto run = start_in(data);
        EXPECT_EQ(run->app.settings, mine);
        EXPECT_EQ(run->app.settings_note, "");
    }
}

TEST_F(StartUp, MergedSaveKeepsWhatTheGameWroteMeanwhile) {
    const fs::path data = tmp_ / "merge";
    const std::string file = utf8_of(settings_file(data));
    fs::create_directories(data);
    ASSERT_TRUE(q9settings::save_file(file, q9settings::Settings{}));
    auto run = start_in(data);
    App& app = run->app;
    app.settings.vsync = true;  // changed on the Settings page

    q9settings::Settings game_wrote;  // the game changed another value meanwhile
    game_wrote.fullscreen = true;
    ASSERT_TRUE(q9settings::save_file(file, game_wrote));

    save_settings(app, false);
    EXPECT_EQ(app.settings_note, "Saved to " + file);
    q9settings::Settings on_disk;
    ASSERT_TRUE(q9settings::load_file(file, on_disk));
    EXPECT_TRUE(on_disk.vsync);
    EXPECT_TRUE(on_disk.fullscreen);
    EXPECT_TRUE(app.settings.fullscreen);
    EXPECT_EQ(app.saved_settings, app.settings);

    // A whole save writes the record as it is, the game's value included.
    app.settings.fullscreen = false;
    save_settings(app, true);
    ASSERT_TRUE(q9settings::load_file(file, on_disk));
    EXPECT_FALSE(on_disk.fullscreen);

    // A failed save says why and keeps the base.
    app.data_dir = tmp_ / "merge" / "pc_settings.ini" / "below";
    const q9settings::Settings base = app.saved_settings;
    app.settings.msaa = 8;
    save_settings(app, false);
    EXPECT_EQ(app.settings_note.rfind("Cannot save: ", 0), 0u) << app.settings_note;
    EXPECT_EQ(app.saved_settings, base);
}

TEST_F(StartUp, LauncherIniAndControlsNotes) {
    const fs::path data = tmp_ / "notes";
    q9test::write_bytes(data / "controls.ini", "[player1]\nnonsense line\nalso = wrong\n");
    auto run = start_in(data);
    App& app = run->app;
    EXPECT_EQ(app.controls_note.rfind("controls.ini read with notes: ", 0), 0u) << app.controls_note;
    EXPECT_NE(app.controls_note.find(" (and more)"), std::string::npos) << app.controls_note;

    app.config.game_dir = "/somewhere/game";
    EXPECT_TRUE(save_launcher_ini(app, nullptr));
    Config back;
    ASSERT_TRUE(load_config(config_file(data), back));
    EXPECT_EQ(back.game_dir, "/somewhere/game");

    app.data_dir = data / "launcher.ini" / "below";
    std::string note;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_launcher_ini(app, &note));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(note.rfind("Not saved: ", 0), 0u) << note;
    EXPECT_EQ(err.rfind("q9launcher: launcher.ini not saved: ", 0), 0u) << err;
}

// Every file the launcher reads and writes back, in turn each way of being
// there but unreadable that holds for root too. The start names each file
// it read that way, on the console and in a notice, with the reader's
// reason, and runs with defaults; every writer of the file the App has then
// refuses, saying why; and afterwards the thing at the name is the same,
// untouched. The mods' settings file needs a readable mods-state.ini that
// names its mod, so it lies in a second data folder.
TEST_F(StartUp, FilesThatCannotBeReadAreNamedAndNeverReplaced) {
    using Writes = std::function<std::vector<std::string>(App&)>;
    struct File {
        const char* name;  // in the data folder
        int folder;        // 0, or 1 for the one whose mods-state.ini is read
        bool at_start;     // read at start, so the notice names it
        Writes write;      // each writer the App has for it; what each said
    };
    const fs::path source = tmp_ / "import.sav";
    ASSERT_TRUE(q9native::save::write_sav_file(source, q9test::game_directories(q9test::make_game_save())));
    // The widget on the page whose description holds `text`, pressed or
    // stepped.
    const auto use_widget = [](App& app, int page, const std::string& text, bool step) {
        set_page(app, page);
        draw_frame(app);
        for (const Widget& w : app.widgets) {
            if (w.description.find(text) == std::string::npos) continue;
            if (step && w.on_step) w.on_step(+1);
            if (!step && w.on_press) w.on_press();
            return true;
        }
        return false;
    };
    const std::vector<File> files = {
        {"launcher.ini", 0, true,
         [&](App& app) {
             std::string note;
             save_launcher_ini(app, &note);
             remember_game_folder(app, tmp_ / "game");
             return std::vector<std::string>{note, app.game_note};
         }},
        {"pc_settings.ini", 0, true,
         [](App& app) {
             app.settings.vsync = !app.settings.vsync;
             save_settings(app, false);
             const std::string merged = app.settings_note;
             save_settings(app, true);
             return std::vector<std::string>{merged, app.settings_note};
         }},
        {"controls.ini", 0, true,
         [](App& app) {
             store_controls(app, "Player 1: Accelerate");
             return std::vector<std::string>{app.controls_note};
         }},
        {"mods.ini", 0, true,
         [](App& app) {
             store_mod_order(app, "Moved.");
             return std::vector<std::string>{app.mod_note};
         }},
        {"mods-state.ini", 0, true,
         [](App& app) {
             std::string err;  // only the self-check writes it
             q9mod::save_state(app.data_dir, app.mod_states, &err);
             return std::vector<std::string>{err};
         }},
        {"run_state.ini", 0, true,
         [](App& app) {
             std::string err;  // the Play page's "Clear the crash count"
             q9settings::save_run_state(utf8_of(run_state_file(app.data_dir)), {}, &err);
             return std::vector<std::string>{err};
         }},
        {"mods-trusted.ini", 0, false,
         [](App& app) {
             std::string err;  // the code-trust dialog's "Allow"
             q9mod::add_trust(app.data_dir, std::string(64, 'a'), "fast", "1", &err);
             return std::vector<std::string>{err};
         }},
        {"saves/profile-1.sav", 0, false,
         [&](App& app) {
             apply_chosen_path(app, DialogKind::ImportSave, utf8_of(source));
             return std::vector<std::string>{app.saves_note};
         }},
        {"saves/active-slot.txt", 0, false,
         [&](App& app) {
             EXPECT_TRUE(use_widget(app, 2, "Press to use file 2 ", false));
             return std::vector<std::string>{app.saves_note};
         }},
        {"mod-settings/fast.ini", 1, true,
         [&](App& app) {
             EXPECT_TRUE(use_widget(app, 7, "How grippy", true));
             return std::vector<std::string>{app.mod_note};
         }},
    };
    for (const q9test::Unreadable how : q9test::every_unreadable()) {
        const std::string way = q9test::unreadable_name(how);
        for (int folder = 0; folder < 2; ++folder) {
            const fs::path data = tmp_ / (std::to_string(int(how)) + "-" + std::to_string(folder));
            std::map<std::string, q9test::NameEntry> before;
            for (const File& f : files) {
                if (f.folder != folder) continue;
                ASSERT_TRUE(q9test::make_unreadable(data / f.name, how, "game_dir = /kept/game\n")) << f.name;
                before[f.name] = q9test::name_entry(data / f.name);
            }
            if (folder == 1) {
                q9test::write_bytes(data / "mods" / "fast" / "mod.ini",
                                    "[mod]\nid = fast\nname = Fast\nversion = 1\napi = 3\n[code]\nlinux = fast.so\n");
                const q9mod::SettingRow row{.mod_id = "fast",
                                            .key = "grip",
                                            .label = "Grip",
                                            .description = "How grippy",
                                            .kind = q9mod::kSlider,
                                            .count = 5,
                                            .value = 1};
                ASSERT_TRUE(q9mod::save_state(data, {q9mod::ModState{.id = "fast", .rows = {row}}}));
            }
            testing::internal::CaptureStderr();
            auto run = start_in(data);
            // The mods' files are read behind the window, which shows that it
            // is preparing until they are read.
            for (int i = 0; i < 1000 && run->status == kGoOn && preparing(run->app); ++i) loop_iteration(run->app);
            const std::string console = testing::internal::GetCapturedStderr();
            ASSERT_EQ(run->status, kGoOn);
            App& app = run->app;
            const std::string notice = app.modal_open ? app.modal.title + "\n" + app.modal.body : "";
            for (const File& f : files) {
                if (f.folder != folder) continue;
                const std::string what = std::string(f.name) + " as " + way;
                const std::string path = (data / f.name).string();
                if (f.at_start) {
                    // The file's console line, and a line of the notice
                    // (its reason), name its path.
                    const size_t line = console.find("q9launcher: " + std::string(f.name) + " cannot be read (");
                    ASSERT_NE(line, std::string::npos) << what << "\n" << console;
                    EXPECT_LT(console.find(path, line), console.find('\n', line)) << what << "\n" << console;
                    EXPECT_NE(notice.find(path + " "), std::string::npos) << what << "\n" << notice;
                }
                for (const std::string& said : f.write(app)) {
                    EXPECT_NE(said.find(path), std::string::npos) << what << ": " << said;
                    EXPECT_NE(said.find(", so it is not replaced"), std::string::npos) << what << ": " << said;
                }
                EXPECT_EQ(q9test::name_entry(data / f.name), before[f.name]) << what << ": replaced";
            }
            EXPECT_EQ(app.modal.title, folder == 0 ? "Files that cannot be read" : "A file cannot be read") << way;
        }
    }
}

TEST_F(StartUp, SetPageWrapsAndRefreshes) {
    const fs::path data = tmp_ / "pages";
    auto run = start_in(data);
    App& app = run->app;
    app.focus = 3;
    app.button_test = true;
    set_page(app, -1);
    EXPECT_EQ(app.page, 11);
    EXPECT_EQ(app.focus, 0);
    EXPECT_FALSE(app.button_test);
    set_page(app, 12);
    EXPECT_EQ(app.page, 0);
    // A refresh sees what changed on disk meanwhile.
    EXPECT_FALSE(app.run_state_present);
    q9test::write_bytes(run_state_file(data), "running = 1\nunclean = 2\n");
    set_page(app, 6);
    EXPECT_TRUE(app.run_state_present);
    EXPECT_TRUE(app.run_state.running);
    EXPECT_EQ(app.run_state.unclean, 2);
    // So does the window getting the focus back.
    fs::remove(run_state_file(data));
    SDL_Event focus{};
    focus.type = SDL_EVENT_WINDOW_FOCUS_GAINED;
    handle_event(app, focus);
    EXPECT_FALSE(app.run_state_present);
}

TEST_F(StartUp, SaveProblemsAndTheMusicFolder) {
    const fs::path data = tmp_ / "saves";
    // A save file that is no save, in slot 2.
    q9test::write_bytes(data / "saves" / "profile-2.sav", "not a save file at all");
    auto run = start_in(data);
    App& app = run->app;
    ASSERT_EQ(app.save_slots.size(), 5u);
    EXPECT_TRUE(app.save_slots[1].is_file);
    ASSERT_EQ(app.save_problems.size(), 1u);
    EXPECT_EQ(app.save_problems[0].rfind("File 2: ", 0), 0u) << app.save_problems[0];
    EXPECT_TRUE(app.profiles.empty());

    // The music folder is checked again only when its setting changes, or when forced.
    const fs::path music = tmp_ / "music";
    fs::create_directories(music);
    app.settings.music_folder = utf8_of(music);
    refresh(app);
    EXPECT_TRUE(app.music_check.is_folder);
    EXPECT_EQ(app.music_checked, utf8_of(music));
    fs::remove_all(music);
    refresh(app);
    EXPECT_TRUE(app.music_check.is_folder);
    refresh_music_folder(app, true);
    EXPECT_FALSE(app.music_check.is_folder);

    const int generation = app.hd_generation;
    app.settings.hd_pack_dir = utf8_of(tmp_.path());
    refresh(app);
    EXPECT_EQ(app.hd_generation, generation + 1);
    EXPECT_TRUE(app.hd_check.is_folder);
    refresh(app);
    EXPECT_EQ(app.hd_generation, generation + 1);
}

// The three sandbox notices, each shown once. The sandbox's own folder is
// $XDG_DATA_HOME/q9port/native, the host's $HOME/.local/share/q9port/native.
TEST_F(StartUp, FlatpakNotices) {
    set("FLATPAK_ID", "com.valvesoftware.Steam");
    const fs::path own = tmp_ / "xdg" / "q9port" / "native";
    const fs::path host = tmp_ / "home" / ".local" / "share" / "q9port" / "native";
    const std::vector<std::string> args = {"--size", "320x200"};

    // Nothing anywhere yet: the sandbox keeps a folder of its own.
    {
        auto run = start(args);
        EXPECT_EQ(run->app.data_dir, own);
        ASSERT_TRUE(run->app.modal_open);
        EXPECT_EQ(run->app.modal.title, "Started from Steam's Flatpak");
        EXPECT_EQ(run->app.modal.body, own_sandbox_body(own, ""));
        EXPECT_EQ(run->app.modal.body,
                  verbatim("Steam's Flatpak runs the game in its own sandbox, so the launcher and the game keep their "
                           "settings, saves and mods in a folder of their own: " +
                           own.string() +
                           ". To use the same data as outside Steam, run this once in a terminal, then start the game "
                           "from Steam again: flatpak override --user --filesystem=~/.local/share/q9port "
                           "com.valvesoftware.Steam"));
        ASSERT_EQ(run->app.modal.buttons.size(), 1u);
        EXPECT_EQ(run->app.modal.buttons[0].label, "OK");
    }
    // Once launcher.ini exists it is not the first start any more.
    q9test::write_bytes(own / "launcher.ini", "");
    {
        auto run = start(args);
        EXPECT_FALSE(run->app.modal_open);
    }
    // --pref: never a notice.
    fs::remove(own / "launcher.ini");
    {
        auto run = start({"--pref", own.string()});
        EXPECT_FALSE(run->app.modal_open);
    }
    unset("Q9PORT_USER_DIR");  // exported by --pref for the game

    // The host's folder holds saves, the sandbox's only settings: the host's
    // is used and the sandbox's settings stay behind.
    q9test::write_bytes(own / "launcher.ini", "");
    q9test::write_bytes(host / "saves" / "profile-1.sav", "x");
    for (int pass = 0; pass < 2; ++pass) {
        testing::internal::CaptureStderr();
        auto run = start(args);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(run->app.data_dir, host);
        EXPECT_NE(
            err.find("q9launcher: Flatpak sandbox: the host's data folder " + host.string() +
                     " is used; the settings in the sandbox's own " + own.string() + " (no save) are left there\n"),
            std::string::npos)
            << err;
        EXPECT_EQ(run->app.modal_open, pass == 0) << "pass " << pass;
        if (pass == 0) {
            EXPECT_EQ(run->app.modal.title, "Sandbox settings left behind");
            EXPECT_EQ(run->app.modal.body, settings_left_body(host, own, ""));
        }
        EXPECT_EQ(q9test::read_bytes(host / ".sandbox-settings-left-told"),
                  std::vector<uint8_t>({'t', 'o', 'l', 'd', '\n'}));
    }

    // Both hold saves: the sandbox's stays in use and the other is named.
    q9test::write_bytes(own / "saves" / "profile-3.sav", "x");
    for (int pass = 0; pass < 2; ++pass) {
        testing::internal::CaptureStderr();
        auto run = start(args);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(run->app.data_dir, own);
        EXPECT_NE(err.find("q9launcher: Flatpak sandbox: data in two folders: " + own.string() +
                           " is used (it holds saves), " + host.string() + " holds data too\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(run->app.modal_open, pass == 0) << "pass " << pass;
        if (pass == 0) {
            EXPECT_EQ(run->app.modal.title, "Two data folders");
            EXPECT_EQ(run->app.modal.body, two_folders_body(own, ""));
        }
        EXPECT_EQ(q9test::read_bytes(own / ".two-data-folders-told"), std::vector<uint8_t>({'t', 'o', 'l', 'd', '\n'}));
    }
}

TEST_F(StartUp, NoticeBodiesTranslateSentenceBySentence) {
    const std::string body = settings_left_body("/d/native", "/s/native", "FR");
    ASSERT_EQ(body[0], '\x01');
    EXPECT_NE(body.find("/d/native"), std::string::npos);
    EXPECT_NE(body.find("/s/native"), std::string::npos);
    EXPECT_EQ(body.find("Steam's Flatpak can now"), std::string::npos) << body;
    EXPECT_EQ(body.find("The settings written"), std::string::npos) << body;
    for (const std::string& b : {own_sandbox_body("/d", "GE"), two_folders_body("/d", "SW")}) {
        EXPECT_EQ(b.find("Steam's Flatpak runs"), std::string::npos) << b;
        EXPECT_EQ(b.find("To use the"), std::string::npos) << b;
    }
}

TEST_F(StartUp, NoticesReplaceEachOther) {
    App app;
    show_notice(app, "First", "one");
    app.modal.focused = 0;
    app.modal.progress = 0.5f;
    show_notice(app, "Second", "two");
    EXPECT_TRUE(app.modal_open);
    EXPECT_EQ(app.modal.title, "Second");
    EXPECT_EQ(app.modal.body, "two");
    EXPECT_EQ(app.modal.progress, -1);
    ASSERT_EQ(app.modal.buttons.size(), 1u);
    EXPECT_FALSE(app.modal.buttons[0].action);
    EXPECT_FALSE(app.modal.buttons[0].danger);
    close_modal(app);
    EXPECT_FALSE(app.modal_open);
    EXPECT_EQ(app.modal.title, "");
    EXPECT_TRUE(app.modal.buttons.empty());
}

TEST_F(StartUp, TheLoopEndsAfterTheFrameThatQuits) {
    auto run = start_in(tmp_ / "loop");
    App& app = run->app;
    loop_iteration(app);
    EXPECT_FALSE(app.quit);
    // Start-up goes on behind the window, which shows that it is preparing.
    for (int i = 0; i < 1000 && preparing(app); ++i) loop_iteration(app);
    EXPECT_FALSE(preparing(app));
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    EXPECT_EQ(run_main_loop(app), 0);
    EXPECT_TRUE(app.quit);
    // The frame drawn last: with no game data start-up opens on the Game Data
    // page, whose card fills the middle of the window.
    SDL_Surface* shot = SDL_RenderReadPixels(app.renderer, nullptr);
    ASSERT_NE(shot, nullptr);
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(shot);
    ASSERT_NE(rgba, nullptr);
    const auto* px = static_cast<const uint8_t*>(rgba->pixels) + (rgba->h / 2) * rgba->pitch + (rgba->w / 2) * 4;
    EXPECT_EQ(app.page, 1);
    EXPECT_NEAR(px[0], palette::panel.r * 255, 1.5);
    EXPECT_NEAR(px[1], palette::panel.g * 255, 1.5);
    EXPECT_NEAR(px[2], palette::panel.b * 255, 1.5);
    SDL_DestroySurface(rgba);
}

TEST_F(StartUp, TheIconIsTheFirstCandidateThatReads) {
    const fs::path dir = tmp_ / "icons";
    fs::create_directories(dir / "a-folder.png");
    q9test::write_bytes(dir / "broken.png", "\x89PNG\r\n\x1a\n not really");
    const fs::path good = dir / "good.png";
    const fs::path huge = dir / "huge.png";
    ASSERT_TRUE(q9test::run_tool({"convert", "-size", "48x32", "xc:#FF7A1A", "PNG32:" + good.string()}));
    ASSERT_TRUE(q9test::run_tool({"convert", "-size", "2048x8", "xc:red", "PNG32:" + huge.string()}));

    IconPicture picture;
    std::string err;
    EXPECT_FALSE(read_icon_png(huge, picture, &err));
    EXPECT_NE(err.find("2048 x 8"), std::string::npos) << err;
    EXPECT_FALSE(read_icon_png(dir / "broken.png", picture, &err));
    EXPECT_FALSE(read_icon_png(dir / "a-folder.png", picture, &err));

    const std::optional<IconPicture> icon =
        first_icon({dir / "missing.png", dir / "a-folder.png", dir / "broken.png", huge, good});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 48);
    EXPECT_EQ(icon->height, 32);
    ASSERT_EQ(icon->rgba.size(), 48u * 32 * 4);
    EXPECT_EQ(icon->rgba[0], 0xFF);
    EXPECT_EQ(icon->rgba[1], 0x7A);
    EXPECT_EQ(icon->rgba[2], 0x1A);
    EXPECT_FALSE(first_icon({dir / "missing.png", huge}));

    App app;
    app.launcher_dir = "/opt/launcher";
    app.start_dir = "/home/p";
    EXPECT_EQ(load_app_icon(app),
              (std::vector<fs::path>{"/opt/launcher/q9-icon.png", "/opt/launcher/assets/q9-icon.png",
                                     "/opt/launcher/../assets/q9-icon.png", "/opt/launcher/../Resources/q9-icon.png",
                                     "/home/p/assets/q9-icon.png"}));
}

// Polls the App's update check until its answer is taken; false when never.
bool take_update_check(App& app) {
    for (int i = 0; i < 2000; ++i) {
        if (poll_update(app)) return true;
        SDL_Delay(5);
    }
    return false;
}

TEST_F(StartUp, TheUpdateCheckStartsWhenDueAndNeverInACheckRun) {
    const fs::path answer = tmp_ / "answer.json";
    q9test::write_bytes(answer, R"({"tag_name": "v9.9.9"})");
    set("Q9LAUNCHER_UPDATE_FILE", answer.c_str());
    {
        auto run = start_in(tmp_ / "due");
        ASSERT_EQ(run->status, kGoOn);
        EXPECT_EQ(run->app.update_answer_file, answer.string());
        ASSERT_TRUE(run->app.update_job);
        ASSERT_TRUE(take_update_check(run->app));
        Config back;
        ASSERT_TRUE(load_config(config_file(tmp_ / "due"), back));
        EXPECT_EQ(back.update.release.tag, "v9.9.9");
        EXPECT_EQ(back.update.error, "");
    }
    // Checked a moment ago, or switched off: nothing starts.
    for (const bool on : {true, false}) {
        const fs::path data = tmp_ / (on ? "recent" : "off");
        Config config;
        config.update.on = on;
        config.update.last_check = static_cast<int64_t>(std::time(nullptr));
        std::string err;
        ASSERT_TRUE(save_config(config_file(data), config, &err)) << err;
        auto run = start_in(data);
        ASSERT_EQ(run->status, kGoOn);
        EXPECT_FALSE(run->app.update_job) << data;
    }
    // A check run starts none by itself and sends no request; a check
    // started in it takes the answer file when one is named.
    {
        auto run = start(
            {"--pref", (tmp_ / "checkrun").string(), "--size", "320x200", "--screenshot", (tmp_ / "shots").string()});
        ASSERT_EQ(run->status, kGoOn);
        EXPECT_TRUE(run->app.check_run);
        EXPECT_FALSE(run->app.update_fetch);
        EXPECT_FALSE(run->app.update_job);
        start_update_check(run->app);
        ASSERT_TRUE(take_update_check(run->app));
        EXPECT_EQ(run->app.config.update.release.tag, "v9.9.9");
        run->app.update_answer_file.clear();
        start_update_check(run->app);
        ASSERT_TRUE(take_update_check(run->app));
        EXPECT_EQ(run->app.config.update.error, "no requests in a check run");
    }
}

// What killed mod installs left is cleared behind the open window, under
// each id's lock: an installed copy set aside goes back and is listed; the
// work folders of an install running in another process (one holding its
// id's lock, as flock(1) does here) stay. A check run leaves them all.
TEST_F(StartUp, WhatKilledModInstallsLeftIsCleared) {
    const auto leave = [](const fs::path& mods) {
        for (int i = 0; i < 20; ++i) q9test::write_bytes(mods / ".install-dead" / "data" / std::to_string(i), "x");
        q9test::write_bytes(mods / ".lock-dead", "");
        q9test::write_bytes(mods / ".remove-back" / "mod.ini", "[mod]\nid = back\nversion = 1\napi = 3\n");
        q9test::write_bytes(mods / ".install-live" / "data" / "f", "being written");
    };
    const auto held = [](const fs::path& lock) {
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        const bool busy = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        return busy;
    };
    const fs::path mods = tmp_ / "data" / "mods";
    leave(mods);
    q9test::Process live({"flock", (mods / ".lock-live").string(), "sleep", "600"}, {}, tmp_.path());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held(mods / ".lock-live") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(held(mods / ".lock-live")) << "flock never took the lock";
    {
        auto run = start_in(tmp_ / "data");
        ASSERT_EQ(run->status, kGoOn);
        ASSERT_TRUE(run->app.cleanup_job);
        if (run->app.cleanup_thread.joinable()) run->app.cleanup_thread.join();
        ASSERT_TRUE(poll_startup_cleanup(run->app));
        EXPECT_FALSE(fs::exists(mods / ".install-dead"));
        EXPECT_FALSE(fs::exists(mods / ".lock-dead"));
        EXPECT_FALSE(fs::exists(mods / ".remove-back"));
        EXPECT_TRUE(fs::is_regular_file(mods / "back" / "mod.ini"));
        ASSERT_EQ(run->app.mods.size(), 1u);
        EXPECT_EQ(run->app.mods[0].manifest.id, "back");
        EXPECT_EQ(q9test::read_bytes(mods / ".install-live" / "data" / "f").size(), 13u);
        EXPECT_TRUE(held(mods / ".lock-live"));
    }
    ::kill(live.pid(), SIGKILL);
    live.wait(std::chrono::seconds(20));

    const fs::path checked = tmp_ / "checkrun" / "mods";
    leave(checked);
    auto run =
        start({"--pref", (tmp_ / "checkrun").string(), "--size", "320x200", "--screenshot", (tmp_ / "shots").string()});
    ASSERT_EQ(run->status, kGoOn);
    EXPECT_FALSE(run->app.cleanup_job);
    for (const char* kept : {".install-dead", ".lock-dead", ".remove-back", ".install-live"})
        EXPECT_TRUE(fs::exists(checked / kept)) << kept;
}

TEST_F(StartUp, SaveLocksOfThisProcessAreReleased) {
    App app;
    app.data_dir = tmp_ / "locks";
    const fs::path saves = app.data_dir / "saves";
    const fs::path moved = tmp_ / "moved" / "saves";
    const fs::path earlier = tmp_ / "earlier";
    for (const fs::path& f : {saves, moved, earlier / "native" / "saves"}) fs::create_directories(f);
    ASSERT_TRUE(q9native::save::acquire_folder_lock(moved, -1, 1700000000));
    ASSERT_TRUE(q9native::save::acquire_folder_lock(earlier / "native" / "saves", -1, 1700000000));
    // Another process's lock is never removed.
    q9test::write_bytes(saves / "game.lock", "pid = 1\n");
    app.portable.locked_saves = moved;
    release_save_locks(app, earlier);
    EXPECT_FALSE(fs::exists(moved / "game.lock"));
    EXPECT_FALSE(fs::exists(earlier / "native" / "saves" / "game.lock"));
    EXPECT_TRUE(fs::exists(saves / "game.lock"));
    EXPECT_TRUE(app.portable.locked_saves.empty());
}

}  // namespace
}  // namespace q9launcher
