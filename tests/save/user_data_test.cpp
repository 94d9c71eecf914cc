/*
 * Checks how the user data folder is chosen and what counts as data inside it. The decision is
 * tested first on filled-in UserDataInputs, then through the process environment, where HOME,
 * XDG_DATA_HOME and Q9PORT_USER_DIR steer the result. Later tests read launcher.ini and look for
 * saves and settings in scratch folders, and the last one joins folder checks and environment for
 * a sandbox with two candidate folders. Env puts the variables back when a test ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "save/user_data.h"
#include "save_fixtures.h"

namespace {

using namespace q9native::save;
namespace fs = std::filesystem;

// Sets (or unsets, with nullptr) environment variables for one scope and puts
// the old values back.
struct Env {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // An unset variable is recorded as nullopt, apart from an empty one, and the value is
        // copied because setenv may invalidate the pointer from getenv.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Env() {
        // Newest first: a name set several times has several entries, and the oldest, with the
        // value from before the scope, must be written last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
};

TEST(UserData, DecisionOrder) {
    UserDataInputs base;
    base.launcher_dir = "/opt/port";
    base.platform_dir = "/home/p/.local/share/q9port/native";
    struct Case {
        const char* what;
        UserDataInputs in;
        std::string path;
        // 0 is the override, 1 the appdata folder beside the launcher, 2 the platform folder.
        int source;
    };
    std::vector<Case> cases;
    {
        UserDataInputs in = base;
        in.override_dir = "/data";
        in.portable = true;
        cases.push_back({"override wins", in, "/data", 0});
        in.override_dir = "relative/dir";
        cases.push_back({"relative override unchanged", in, "relative/dir", 0});
        in.override_dir = "";
        cases.push_back({"empty override", in, "/opt/port/appdata/native", 1});
    }
    {
        UserDataInputs in = base;
        in.portable = true;
        cases.push_back({"portable", in, "/opt/port/appdata/native", 1});
        // An AppImage or Flatpak turns the portable choice off, and so does an unknown launcher
        // folder, since the portable path is built from it.
        in.in_appimage = true;
        cases.push_back({"not in an AppImage", in, base.platform_dir, 2});
        in.in_appimage = false;
        in.in_flatpak = true;
        cases.push_back({"not in a Flatpak", in, base.platform_dir, 2});
        in.in_flatpak = false;
        in.launcher_dir.clear();
        cases.push_back({"launcher folder unknown", in, base.platform_dir, 2});
    }
    cases.push_back({"default", base, base.platform_dir, 2});
    for (const Case& c : cases) {
        const UserDataFolder got = locate_user_data(c.in);
        EXPECT_EQ(got.path, fs::path(c.path)) << c.what;
        EXPECT_EQ(got.source, c.source) << c.what;
    }
}

TEST(UserData, EnvironmentOfThisRun) {
    Env env;
    env.set("Q9PORT_USER_DIR", "/tmp/caf\xE9");
    env.set("APPIMAGE", "");
    env.set("FLATPAK_ID", nullptr);
    UserDataInputs in = user_dir_override();
    ASSERT_TRUE(in.override_dir);
    EXPECT_EQ(*in.override_dir, "/tmp/caf\xE9");  // the folder's own bytes, not UTF-8
    EXPECT_FALSE(in.in_appimage);
    EXPECT_EQ(locate_user_data().source, 0);
    EXPECT_EQ(default_saves_root(), fs::path("/tmp/caf\xE9/saves"));

    env.set("Q9PORT_USER_DIR", "rel/dir");
    // user_data_dir makes a relative override absolute from the current folder, while
    // locate_user_data hands it back unchanged.
    EXPECT_EQ(user_data_dir(), fs::current_path() / "rel/dir");

    env.set("Q9PORT_USER_DIR", "");
    env.set("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(user_data_dir(), fs::path("/xdg/q9port/native"));
    env.set("HOME", "/home/p");
    for (const char* relative : {"xdg", "./xdg", "~/xdg"}) {  // not absolute: ignored
        env.set("XDG_DATA_HOME", relative);
        EXPECT_EQ(app_support_dir(), fs::path("/home/p/.local/share/q9port/native")) << relative;
    }
    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(app_support_dir(), fs::path("/home/p/.local/share/q9port/native"));
    env.set("HOME", "");
    // With neither variable usable there is no base folder. default_saves_root must stay empty
    // too, not turn into a relative saves path.
    EXPECT_TRUE(user_data_dir().empty());
    EXPECT_TRUE(default_saves_root().empty());
}

TEST(UserData, ChosenSavesRootReadsOneKey) {
    q9test::TempDir tmp;
    const fs::path launcher = "/opt/port";
    struct Case {
        const char* what;
        std::string ini;
        std::string want;
    } cases[] = {
        {"plain", "saves_dir=/s\n", "/s"},
        {"blanks, tabs and CR", " \tsaves_dir \t= \t/s x \t\r\n", "/s x"},
        {"later empty wins", "saves_dir = /s\nsaves_dir =\n", ""},
        {"comment", "#saves_dir = /s\n", ""},
        {"longer key", "saves_dirs = /s\n", ""},
        {"install form", "saves_dir = <install>/saves\n", "/opt/port/saves"},
        {"no newline at end", "game_dir = /g\nsaves_dir = /t", "/t"},
        {"quoted, blanks at its ends", "saves_dir = \" /s x\\\\ \"\n", " /s x\\ "},
        {"quoted, empty", "saves_dir = /s\nsaves_dir = \"\"\n", ""},
    };
    // The last saves_dir line wins, even an empty one. Blanks around key and value are trimmed
    // unless quotes hold them, and inside quotes a doubled backslash stands for one. <install>
    // becomes the launcher folder.
    for (const Case& c : cases) {
        q9test::write_bytes(tmp / "launcher.ini", c.ini);
        EXPECT_EQ(chosen_saves_root(tmp.path(), launcher), fs::path(c.want)) << c.what;
    }
    EXPECT_TRUE(chosen_saves_root(tmp / "missing", launcher).empty());
    EXPECT_TRUE(chosen_saves_root(fs::path(), launcher).empty());
}

TEST(UserData, FolderChecks) {
    q9test::TempDir tmp;
    const fs::path saves = tmp / "saves";
    fs::create_directories(saves);
    // profile-6.sav lies outside the slots 1 to 5, so it does not count as a save; the folder
    // profile-3 does, even empty.
    q9test::write_bytes(saves / "profile-6.sav", "x");
    EXPECT_FALSE(has_saves(saves));
    EXPECT_FALSE(holds_data(tmp.path()));
    fs::create_directories(saves / "profile-3");
    EXPECT_TRUE(has_saves(saves));
    EXPECT_TRUE(holds_data(tmp.path()));
    EXPECT_FALSE(holds_settings(tmp.path()));
    fs::create_directories(tmp / "launcher.ini");  // a folder is no settings file
    EXPECT_FALSE(holds_settings(tmp.path()));
    q9test::write_bytes(tmp / "pc_settings.ini", "");
    EXPECT_TRUE(holds_settings(tmp.path()));

    std::error_code ec;
    // The .. is folded without x or y having to exist.
    EXPECT_EQ(relative_to(tmp / "saves" / "x" / ".." / "y", tmp.path(), ec), fs::path("saves/y"));
    EXPECT_FALSE(ec);
}

TEST(UserData, SandboxUse) {
    struct Case {
        bool f[7];
        int want;
    } cases[] = {
        {{true, true, false, false, false, false, false}, 1}, {{false, true, true, true, true, true, true}, 0},
        {{true, false, true, true, true, false, false}, 0},   {{true, false, true, true, true, false, true}, 3},
        {{true, false, true, true, false, false, false}, 1},  {{true, false, true, true, false, true, false}, 2},
        {{true, false, false, true, false, true, false}, 0},
    };
    // The flags go by position, and near-equal rows isolate one at a time. With the first false
    // the answer is 0 even when the rest are true. Rows 3 and 4 differ in the last flag alone, 0
    // against 3; rows 3 and 5 in the fifth, 0 against 1; rows 6 and 7 in the third, 2 against 0.
    for (const Case& c : cases) {
        EXPECT_EQ(sandbox_use(c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5], c.f[6]), c.want);
    }
}

TEST(UserData, FlatpakUsesTheHostFolderWhenOnlyItHoldsData) {
    q9test::TempDir tmp;
    Env env;
    env.set("Q9PORT_USER_DIR", nullptr);
    env.set("HOME", tmp.path().c_str());
    // XDG_DATA_HOME leads to the sandbox's own folder and HOME to the host's, so the two
    // candidates differ.
    env.set("XDG_DATA_HOME", (tmp / "sandbox").c_str());
    env.set("FLATPAK_ID", "io.example.Port");
    const fs::path host = tmp / ".local/share/q9port/native";
    const fs::path own = tmp / "sandbox/q9port/native";
    fs::create_directories(host / "saves");
    fs::create_directories(own);
    q9test::write_bytes(host / "saves" / "profile-1.sav", "x");
    SandboxData d = use_host_data_in_sandbox();
    EXPECT_TRUE(d.host_data);
    EXPECT_EQ(d.data_dir, host);
    // The sandbox's own folder has settings but no saves: they stay behind.
    q9test::write_bytes(own / "launcher.ini", "");
    d = use_host_data_in_sandbox();
    EXPECT_EQ(d.data_dir, host);
    EXPECT_EQ(d.left_dir, own);
    // Both have saves: the own one is used and the other named.
    fs::create_directories(own / "saves" / "profile-2");
    d = use_host_data_in_sandbox();
    EXPECT_TRUE(d.sandboxed);
    EXPECT_TRUE(d.two_folders);
    EXPECT_EQ(d.data_dir, own);
    EXPECT_EQ(d.other_dir, host);
    // Outside a sandbox nothing of this applies.
    env.set("FLATPAK_ID", nullptr);
    // Clearing FLATPAK_ID alone ends the sandbox handling; both folders still hold saves, and the
    // XDG one is used.
    d = use_host_data_in_sandbox();
    EXPECT_FALSE(d.sandboxed || d.host_data || d.two_folders);
    EXPECT_EQ(d.data_dir, own);
}

}  // namespace
