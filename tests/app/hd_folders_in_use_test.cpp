// The App's HD texture folders: which folders are in use from the settings,
// the mods' packs and the Xbox import, and the import's status read at a
// refresh.
#include "app/hd_folders_in_use.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

using Folders = std::vector<std::string>;

// Looks through the rows of each tab, so a test need not know which tab a row sits on.
bool has_row(const q9settings::Content& c, int32_t id) {
    for (const q9settings::Tab& t : c.tabs)
        for (const q9settings::Row& r : t.rows)
            if (r.id == id) return true;
    return false;
}

TEST(AppHdFolders, ModsPacksThenTheChosenPackThenTheXboxImport) {
    // The expected lists below must come from the settings alone, whatever the environment of the
    // test run holds.
    unsetenv("Q9_HD_PACK");
    q9test::TempDir tmp;
    App app;
    app.data_dir = tmp.path();
    EXPECT_EQ(xbox_textures_folder(app), tmp / "xbox-textures");
    for (const char* name : {"m1", "m2"}) {
        q9mod::ActiveMod mod;
        mod.id = name;
        mod.texture_pack = tmp / "mods" / name / "textures";
        app.overlay.active.push_back(mod);
    }
    // A mod with no texture pack: it must add no entry, not even an empty path, to the lists
    // below.
    q9mod::ActiveMod without;
    without.id = "plain";
    app.overlay.active.push_back(without);
    const std::string m1 = (tmp / "mods" / "m1" / "textures").string();
    const std::string m2 = (tmp / "mods" / "m2" / "textures").string();
    const std::string xbox = (tmp / "xbox-textures").string();
    app.settings.hd_pack_dir = "/p";
    app.settings.xbox_textures = true;

    // HD TEXTURES off takes out only the chosen pack "/p". The mods' packs stay, in the order of
    // the active mods.
    app.settings.hd_textures = false;
    EXPECT_EQ(hd_pack_folders(app), (Folders{m1, m2}));
    app.settings.hd_textures = true;
    EXPECT_EQ(hd_pack_folders(app), (Folders{m1, m2, "/p"})) << "no status file: no Xbox folder";

    q9test::write_bytes(tmp / "xbox-textures" / "import.ini", "[import]\nversion = 1\nwritten = 12\n");
    // The list goes by app.xbox_status, not by the disk, so the file just written counts only
    // after this refresh.
    refresh_xbox_status(app);
    ASSERT_TRUE(app.xbox_status.found);
    EXPECT_EQ(app.xbox_status.written, 12);
    EXPECT_EQ(hd_pack_folders(app), (Folders{m1, m2, "/p", xbox}));
    app.settings.xbox_textures = false;
    EXPECT_EQ(hd_pack_folders(app), (Folders{m1, m2, "/p"}));

    fs::remove_all(tmp / "xbox-textures");
    // The refresh has to reset the status: the earlier found = true must not outlive the folder.
    refresh_xbox_status(app);
    EXPECT_FALSE(app.xbox_status.found);
}

TEST(AppHdFolders, TheSettingsPageShowsTheXboxSwitchOnlyWithAnImport) {
    q9test::TempDir tmp;
    App app;
    app.data_dir = tmp.path();
    refresh_xbox_status(app);
    EXPECT_FALSE(has_row(settings_page_content(app), 383));
    EXPECT_FALSE(has_row(settings_page_content(app), 22)) << "no pack chosen, nothing imported";
    // No [import] heading and no written count this time: the file still counts as an import, and
    // both rows appear, though no pack is chosen.
    q9test::write_bytes(tmp / "xbox-textures" / "import.ini", "version = 1\n");
    refresh_xbox_status(app);
    EXPECT_TRUE(has_row(settings_page_content(app), 383));
    EXPECT_TRUE(has_row(settings_page_content(app), 22));
}

}  // namespace
}  // namespace q9launcher
