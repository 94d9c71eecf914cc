/*
 * Checks how mod folders are found on disk, judged, and turned into a load order and a selection.
 * The fixture builds a mods folder with good mods, folders that must be passed over, a repeated id
 * and several links. discover reads it into a list of mods whose manifests carry problems and
 * notes; read_mods adds the stored order, and selection_of picks the mods that are on and have no
 * problems. Both find_mod and the selection hand out pointers into the list of mods, so that list
 * must outlive them.
 */
#include "mod/discover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mod/files.h"
#include "mod/mod_set.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The smallest manifest the tests need; extra comes after the [mod] lines, so it can open sections
// of its own.
std::string manifest(const std::string& id, const std::string& extra = "") {
    return "[mod]\nid = " + id + "\nversion = 1.0\napi = 3\n" + extra;
}

// Folders made with mkdir and links with ln -s, as a player's file manager
// would leave them.
void mkdir_p(const fs::path& p) { ASSERT_TRUE(q9test::run_tool({"mkdir", "-p", p.string()})) << p; }
// The target goes into the link as given, so a relative one is resolved from the folder that holds
// the link.
void link(const fs::path& target, const fs::path& name) {
    ASSERT_TRUE(q9test::run_tool({"ln", "-s", target.string(), name.string()})) << name;
}

std::vector<std::string> folder_names(const std::vector<q9mod::Mod>& mods) {
    std::vector<std::string> out;
    for (const q9mod::Mod& m : mods) out.push_back(m.folder_name);
    return out;
}

const q9mod::Mod& by_folder(const std::vector<q9mod::Mod>& mods, const std::string& name) {
    for (const q9mod::Mod& m : mods)
        if (m.folder_name == name) return m;
    // A reference has to be returned even when nothing matches. The empty static mod lets the test
    // report the failure and go on.
    static q9mod::Mod none;
    ADD_FAILURE() << "no mod in folder " << name;
    return none;
}

// The tree is built anew for each test, so what one test adds is not seen by the others.
class Discover : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path m = mods_dir();
        mkdir_p(m / "B-mod" / "data");
        q9test::write_bytes(m / "B-mod" / "mod.ini", manifest("big"));
        mkdir_p(m / "a-mod" / "data");
        q9test::write_bytes(m / "a-mod" / "mod.ini", manifest("fast"));
        // Work folders, archives and plain folders are no mods.
        mkdir_p(m / ".cache");
        // The manifest is valid, so only the folder's name can keep it out of the list.
        q9test::write_bytes(m / ".cache" / "mod.ini", manifest("cache"));
        mkdir_p(m / ".install-x");
        q9test::write_bytes(m / ".install-x" / "mod.ini", manifest("x"));
        q9test::write_bytes(m / "fast.zip", "PK");
        mkdir_p(m / "no-manifest" / "data");
        // Here mod.ini exists but is a folder, so a check for the bare name would not be enough.
        mkdir_p(m / "ini-is-folder" / "mod.ini");
        // A second folder with the id fast, sorting after a-mod.
        mkdir_p(m / "b-fast" / "data");
        q9test::write_bytes(m / "b-fast" / "mod.ini", manifest("fast"));
        // A data folder that is a link out of the mod.
        mkdir_p(dir / "elsewhere" / "data");
        mkdir_p(m / "leaky");
        q9test::write_bytes(m / "leaky" / "mod.ini", manifest("leaky"));
        link(dir / "elsewhere" / "data", m / "leaky" / "data");
        // A mod folder that is itself a link, with its data inside.
        mkdir_p(dir / "outside-mod" / "data");
        q9test::write_bytes(dir / "outside-mod" / "mod.ini", manifest("linked"));
        link(dir / "outside-mod", m / "linked");
        // A data folder linked to another folder inside the same mod.
        mkdir_p(m / "inner" / "real");
        // "real" is looked up beside the link, so data leads to inner/real and stays inside the
        // mod, unlike the link in leaky.
        link("real", m / "inner" / "data");
        q9test::write_bytes(m / "inner" / "mod.ini", manifest("inner"));
    }
    fs::path mods_dir() const { return dir / "mods"; }
    q9test::TempDir dir;
};

TEST_F(Discover, FindsModsInFolderOrder) {
    std::vector<q9mod::Mod> mods = q9mod::discover(mods_dir());
    // Names are sorted by their bytes, which puts the capital B (66) before a (97).
    EXPECT_EQ(folder_names(mods), (std::vector<std::string>{"B-mod", "a-mod", "b-fast", "inner", "leaky", "linked"}));
    EXPECT_EQ(mods[0].folder, mods_dir() / "B-mod");
    EXPECT_EQ(mods[0].manifest.id, "big");
    for (const char* clean : {"B-mod", "a-mod", "inner", "linked"}) {
        EXPECT_EQ(by_folder(mods, clean).manifest.problems, Texts{}) << clean;
        EXPECT_EQ(by_folder(mods, clean).manifest.notes, Texts{}) << clean;
    }
    // The folder that sorts first keeps the id: a-mod has no problem, and b-fast is the one
    // reported.
    EXPECT_EQ(by_folder(mods, "b-fast").manifest.problems, Texts{"id \"fast\" is already taken by another folder"});
    EXPECT_EQ(by_folder(mods, "leaky").manifest.problems, Texts{"[files] root leads out of the mod's folder (a link)"});
    // Both a-mod and b-fast carry this id; the first in the list is returned. The lookup minds
    // case, as the next check shows.
    EXPECT_EQ(q9mod::find_mod(mods, "fast"), &mods[1]);
    EXPECT_EQ(q9mod::find_mod(mods, "Fast"), nullptr);
}

TEST_F(Discover, MissingFoldersAndFiles) {
    EXPECT_TRUE(q9mod::discover(dir / "nothing").empty());
    q9test::write_bytes(dir / "file", "x");
    EXPECT_TRUE(q9mod::discover(dir / "file").empty());

    const fs::path m = mods_dir();
    mkdir_p(m / "tex");
    q9test::write_bytes(m / "tex" / "mod.ini", manifest("tex", "[textures]\npack = textures\n"));
    mkdir_p(m / "tuned" / "patches");
    q9test::write_bytes(m / "tuned" / "mod.ini", manifest("tuned", "[tuning]\npreset = tune.ini\n"));
    mkdir_p(m / "tuned-out" / "data");
    q9test::write_bytes(dir / "tune.ini", "x");
    link(dir / "tune.ini", m / "tuned-out" / "tune.ini");
    q9test::write_bytes(m / "tuned-out" / "mod.ini", manifest("tuned-out", "[tuning]\npreset = tune.ini\n"));
    mkdir_p(m / "huge");
    // The padding alone is as long as the cap, so with the manifest before it the file is too
    // large. It is refused as a whole, and even the valid id at its start is not taken.
    q9test::write_bytes(m / "huge" / "mod.ini", manifest("huge") + std::string(q9mod::kManifestCap, '#'));
    // Folders named with '\' in mod.ini are found on this system too.
    mkdir_p(m / "nested" / "my" / "files");
    q9test::write_bytes(m / "nested" / "mod.ini", manifest("nested", "[files]\nroot = my\\files\n"));

    std::vector<q9mod::Mod> mods = q9mod::discover(m);
    EXPECT_EQ(by_folder(mods, "tex").manifest.notes,
              (Texts{"no textures folder ([textures] pack): the mod has no textures",
                     "no data folder: the mod replaces no game files"}));
    EXPECT_EQ(by_folder(mods, "tuned").manifest.problems, Texts{"[tuning] preset tune.ini is not there"});
    // The mod has no data folder but gets no note about it, unlike tex; it has a patches folder
    // and names a preset.
    EXPECT_EQ(by_folder(mods, "tuned").manifest.notes, Texts{});
    EXPECT_EQ(by_folder(mods, "tuned-out").manifest.problems,
              Texts{"[tuning] preset leads out of the mod's folder (a link)"});
    const q9mod::Manifest& huge = by_folder(mods, "huge").manifest;
    EXPECT_EQ(huge.problems, Texts{"cannot read mod.ini"});
    EXPECT_EQ(huge.id, "");
    EXPECT_EQ(huge.name, "");
    // No note about a missing folder means my\files was found as my/files.
    EXPECT_EQ(by_folder(mods, "nested").manifest.notes, Texts{});
}

TEST_F(Discover, ReadModsListsEveryModOffWithoutModsIni) {
    q9mod::ModsOnDisk disk = q9mod::read_mods(dir.path());
    // Six mods but five order entries below, because the two folders with the id fast share one.
    ASSERT_EQ(disk.mods.size(), 6u);
    std::vector<std::string> ids;
    for (const q9mod::OrderEntry& e : disk.order.entries) {
        ids.push_back(e.id);
        EXPECT_FALSE(e.on) << e.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"big", "fast", "inner", "leaky", "linked"}));
    EXPECT_TRUE(q9mod::selection_of(disk.mods, disk.order).mods.empty());

    // With a stored order the switches and places come back, and the
    // selection points into the mods read.
    q9test::write_bytes(q9mod::order_file(dir.path()), "[order]\nlinked = on\nleaky = on\nfast = on\n");
    disk = q9mod::read_mods(dir.path());
    // The selection points into disk.mods, so it is made after disk has been read again.
    q9mod::Selection s = q9mod::selection_of(disk.mods, disk.order);
    ASSERT_EQ(s.mods.size(), 2u);
    // The stored order decides, not the folder order: linked is last on disk (index 5) but comes
    // first here, before a-mod (index 1).
    EXPECT_EQ(s.mods[0], &disk.mods[5]);
    EXPECT_EQ(s.mods[1], &disk.mods[1]);
    // Being switched on is not enough: a mod with a problem is left out, and the reason is given
    // after its id.
    EXPECT_EQ(s.left_out, Texts{"leaky: [files] root leads out of the mod's folder (a link)"});
}

}  // namespace
