// Folder listings, folder arithmetic, places and PCSX2's memory-card folders,
// on temporary folders.
#include "ui/folder_list.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using q9test::TempDir;

// Makes the missing parent folders first, since an ofstream does not create them, so tests can
// name nested paths directly. The single byte keeps the file from being empty.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).put('x');
}

// Keeps the order of the listing, so one comparison with a literal list checks both which entries
// are there and how they are sorted.
std::vector<std::string> names(const std::vector<BrowseEntry>& entries) {
    std::vector<std::string> out;
    for (const BrowseEntry& e : entries) out.push_back(e.name);
    return out;
}

std::vector<std::string> place_names(const std::vector<BrowsePlace>& places) {
    std::vector<std::string> out;
    for (const BrowsePlace& p : places) out.push_back(p.name);
    return out;
}

TEST(ListFolder, StopsAtTheLimitWithFoldersFirst) {
    TempDir dir;
    // Together with the three folders this makes 5003 candidates, about a thousand more than the
    // 4000 entries the limit lets through.
    for (int i = 0; i < 5000; ++i) touch(dir.path() / ("disc" + std::to_string(i) + ".iso"));
    for (const char* f : {"b", "a", "c"}) fs::create_directories(dir.path() / f);
    const FolderListing l = list_folder(dir.path(), {"iso"}, kBrowseLimit);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_TRUE(l.truncated);
    // The limit covers folders and files together: it is 4000 entries in all, not 4000 files plus
    // the folders.
    ASSERT_EQ(l.entries.size(), 4000u);
    // The iterator's order decides which files are taken; whatever it gave,
    // every folder it met before the stop comes first, sorted.
    size_t folders = 0;
    while (folders < l.entries.size() && l.entries[folders].is_folder) ++folders;
    // After the leading run of folders no other folder may appear. The run may be empty if the
    // iterator met no folder before the stop, and the checks still hold, because an empty range
    // counts as sorted.
    EXPECT_TRUE(std::none_of(l.entries.begin() + long(folders), l.entries.end(),
                             [](const BrowseEntry& e) { return e.is_folder; }));
    // The two runs are checked apart, so the test does not depend on how browse_entry_less ranks a
    // folder against a file.
    EXPECT_TRUE(std::is_sorted(l.entries.begin(), l.entries.begin() + long(folders), browse_entry_less));
    EXPECT_TRUE(std::is_sorted(l.entries.begin() + long(folders), l.entries.end(), browse_entry_less));

    // A limit above 5003 is never reached, so nothing is cut, and the folders made in the order b,
    // a, c must come out sorted.
    const FolderListing all = list_folder(dir.path(), {"iso"}, 10000);
    EXPECT_FALSE(all.truncated);
    ASSERT_EQ(all.entries.size(), 5003u);
    EXPECT_EQ(names({all.entries.begin(), all.entries.begin() + 3}), (std::vector<std::string>{"a", "b", "c"}));
}

// Entries meet one of three fates: listed, counted in hidden_files, or left out without a count.
// Names that differ only in case, such as Folder and folder, must stay separate entries, so the
// temporary folder has to be on a case-sensitive file system.
TEST(ListFolder, WhatIsShownCountedOrLeftOut) {
    TempDir dir;
    const fs::path d = dir.path();
    for (const char* f : {"Zeta.png", "alpha.png", "Alpha.png", "photo.PNG", "png", "photo.", "notes.txt", ".DS_Store",
                          ".hidden.png", "SYSTEM VOLUME INFORMATION"})
        touch(d / f);
    for (const char* f : {"$RECYCLE.BIN", "$Recycle.Bin", "System Volume Information", ".git", "Folder", "folder"})
        fs::create_directories(d / f);
    fs::create_symlink(d / "Folder", d / "link-to-folder");
    // The target is never created, so this link leads nowhere. It is neither listed nor counted,
    // although its name ends in .png.
    fs::create_symlink(d / "nowhere", d / "broken.png");
    fs::create_symlink(d / "Zeta.png", d / "link.png");

    const FolderListing l = list_folder(d, {"png"}, kBrowseLimit);
    ASSERT_TRUE(l.ok);
    EXPECT_FALSE(l.truncated);
    // Folders come first, then files by name without regard to case. Plain byte order would put
    // Zeta.png before alpha.png.
    EXPECT_EQ(names(l.entries), (std::vector<std::string>{"Folder", "folder", "link-to-folder", "Alpha.png",
                                                          "alpha.png", "link.png", "photo.PNG", "Zeta.png"}));
    // A link to a folder counts as a folder, yet its path remains that of the link and is not
    // replaced by the target's.
    EXPECT_TRUE(l.entries[2].is_folder);
    EXPECT_EQ(l.entries[2].path, d / "link-to-folder");
    EXPECT_EQ(l.hidden_files, 3u);  // png, photo., notes.txt

    // With no extensions every file is hidden.
    const FolderListing none = list_folder(d, {}, kBrowseLimit);
    EXPECT_EQ(names(none.entries), (std::vector<std::string>{"Folder", "folder", "link-to-folder"}));
    // The 3 from before plus the five pictures: Zeta.png, alpha.png, Alpha.png, photo.PNG and
    // link.png. Dot files, the system names and the broken link stay uncounted here too.
    EXPECT_EQ(none.hidden_files, 8u);

    // A folder that cannot be opened.
    const FolderListing bad = list_folder(d / "notes.txt" / "below", {"png"}, kBrowseLimit);
    // Its parent is a regular file, so opening must fail. The failure comes back in ok and error,
    // with no entries.
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.error.empty());
    EXPECT_TRUE(bad.entries.empty());
}

TEST(ListFolder, ExtensionsAndOrder) {
    const std::vector<std::string> png = {"png"};
    // The last dot decides: a.tar.png matches and a.png.txt does not. There must also be something
    // before the dot, so .png alone is no match, and a name without a dot has no extension.
    struct Case {
        const char* name;
        bool matches;
    };
    for (const Case& c : {Case{"a.png", true}, Case{"a.PnG", true}, Case{"png", false}, Case{"photo.", false},
                          Case{".png", false}, Case{"a.tar.png", true}, Case{"a.png.txt", false}})
        EXPECT_EQ(has_extension(c.name, png), c.matches) << c.name;

    // Both entries get an empty path and are marked as files, so only the names can decide the
    // order.
    auto less = [](const char* a, const char* b) { return browse_entry_less({a, {}, false}, {b, {}, false}); };
    // Names equal but for case still need a fixed order, and the capital goes first. Without this
    // tie-break the listing could change from run to run with the iterator's order.
    EXPECT_TRUE(less("Alpha", "alpha"));
    EXPECT_TRUE(less("alpha", "Zeta"));
    EXPECT_TRUE(less("ab", "abc"));
    EXPECT_FALSE(less("alpha", "Alpha"));
    // An entry is not less than itself; std::sort needs such a strict order, and a comparison that
    // returned true here would make sorting undefined.
    EXPECT_FALSE(less("x", "x"));
}

TEST(FolderArithmetic, NormalParentRoot) {
    // In std::filesystem a trailing slash leaves an empty last part, so "/a/b/" and "/a/b" compare
    // as different paths until the slash is dropped.
    EXPECT_EQ(normal_folder("/a/b/"), fs::path("/a/b"));
    EXPECT_EQ(normal_folder("/a/./c/../b"), fs::path("/a/b"));
    // Plain parent_path() would only strip the slash and give "/home/user".
    EXPECT_EQ(parent_folder("/home/user/"), fs::path("/home"));
    EXPECT_EQ(parent_folder("/"), fs::path("/"));
    // A relative name of one part has the empty path as its parent, and the empty path counts as a
    // root below. Going up step by step therefore ends for relative paths as well as at "/".
    EXPECT_EQ(parent_folder("relative"), fs::path(""));
    EXPECT_TRUE(is_root_folder("/"));
    EXPECT_TRUE(is_root_folder(""));
    EXPECT_FALSE(is_root_folder("/home/"));
}

TEST(Places, MountedMediaOfTheUser) {
    TempDir dir;
    const fs::path media = dir.path() / "media", mnt = dir.path() / "mnt";
    fs::create_directories(media / "ann" / "USB");
    fs::create_directories(media / "ann" / "Card");
    fs::create_directories(media / ".hidden");
    fs::create_directories(mnt / "disk");
    touch(mnt / "file");

    // The first root does not exist and is passed over. In media the folder named after the user
    // is opened and its children are listed; mnt has no such folder, so its own children are.
    // Names are sorted within a root while roots keep their given order, which is why "disk"
    // follows "USB". Hidden folders and plain files are not places.
    const auto with_user = mounted_media({dir.path() / "run-media", media, mnt}, "ann");
    EXPECT_EQ(place_names(with_user), (std::vector<std::string>{"Card", "USB", "disk"}));
    EXPECT_EQ(with_user[1].path, media / "ann" / "USB");
    EXPECT_TRUE(with_user[1].is_drive);

    // Without a user name there is no folder to look into, so "ann" itself becomes the place.
    const auto without = mounted_media({media}, "");
    ASSERT_EQ(place_names(without), (std::vector<std::string>{"ann"}));
    EXPECT_EQ(without[0].path, media / "ann");
}

TEST(Places, GivenPlacesOnceEachThenTheComputer) {
    TempDir dir;
    fs::create_directories(dir.path() / "home");
    fs::create_directories(dir.path() / "media" / "stick");
    const std::string home = dir.str("home");
    // "Home" and "Again" differ only by the trailing slash and are the same folder once
    // normalised, so the first name is kept. Missing folders and empty paths are dropped. The root
    // follows the given places, and mounted media come last.
    const auto places = browse_places({{"Home", home + "/", false},
                                       {"Again", home, false},
                                       {"Missing", dir.path() / "none", false},
                                       {"Empty", "", false}},
                                      {dir.path() / "media"}, "");
    EXPECT_EQ(place_names(places), (std::vector<std::string>{"Home", "Computer (/)", "stick"}));
    EXPECT_EQ(places[0].path, dir.path() / "home");
    EXPECT_FALSE(places[0].is_drive);
    EXPECT_TRUE(places[1].is_drive);
    EXPECT_EQ(places[1].path, fs::path("/"));

    // A given place that is the root makes "Computer (/)" its repeat.
    EXPECT_EQ(place_names(browse_places({{"Current choice", "/", false}}, {}, "")),
              (std::vector<std::string>{"Current choice"}));

    // The user's name for the mounted media.
    const char* saved = std::getenv("USER");
    // Copied before setenv runs, because a pointer from getenv may no longer be valid once the
    // environment changes.
    const std::string before = saved ? saved : "";
    setenv("USER", "ann", 1);
    EXPECT_EQ(mount_user(), "ann");
    // USER has to go before LOGNAME is tried, or "ann" would still be there to answer.
    unsetenv("USER");
    setenv("LOGNAME", "bob", 1);
    EXPECT_EQ(mount_user(), "bob");
    if (saved) setenv("USER", before.c_str(), 1);
}

TEST(Memcards, LinuxPlacesWithTheFlatpak) {
    TempDir dir;
    const fs::path home = dir.path() / "home";
    MemcardPlaces from;
    from.home = home;
    from.xdg_config_home = home / ".config";

    // xdg_config_home is home/.config: one "PCSX2 memory cards" place, not two.
    const auto all = memcard_places_from(from, false, kSystemLinux);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "PCSX2 memory cards");
    EXPECT_EQ(all[0].folder, home / ".config/PCSX2/memcards");
    EXPECT_EQ(all[1].name, "PCSX2 memory cards (Flatpak)");
    EXPECT_EQ(all[1].folder, home / ".var/app/net.pcsx2.PCSX2/config/PCSX2/memcards");

    EXPECT_TRUE(memcard_places_from(from, true, kSystemLinux).empty());
    // Creating just the Flatpak folder makes it the only place left by the existence filter.
    fs::create_directories(all[1].folder);
    const auto existing = memcard_places_from(from, true, kSystemLinux);
    ASSERT_EQ(existing.size(), 1u);
    EXPECT_EQ(existing[0].name, "PCSX2 memory cards (Flatpak)");

    // Now the configuration folder is no longer home/.config, so the two stop being one place and
    // the count rises from two to three, with this one first.
    from.xdg_config_home = dir.path() / "xdg/";
    const auto three = memcard_places_from(from, false, kSystemLinux);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].folder, dir.path() / "xdg/PCSX2/memcards");

    // The other systems' tables, and a system with none.
    MemcardPlaces win;
    win.home = "C:\\Users\\ann";
    win.extra_roots = {"/opt/emu"};
    // One place comes from the home folder and one, marked "(installed)", from the extra root.
    const auto w = memcard_places_from(win, false, kSystemWindows);
    ASSERT_EQ(w.size(), 2u);
    // The home's backslashes are kept as given and the rest is joined with '/'. On a POSIX system
    // a backslash is an ordinary character in a name, so the Windows table can be tested there.
    EXPECT_EQ(w[0].folder, fs::path("C:\\Users\\ann/Documents/PCSX2/memcards"));
    EXPECT_EQ(w[1].name, "PCSX2 memory cards (installed)");
    EXPECT_EQ(memcard_places_from(from, false, kSystemMac).front().folder,
              home / "Library/Application Support/PCSX2/memcards");
    EXPECT_TRUE(memcard_places_from(from, false, 7).empty());

    // The override a check run sets is taken as it is.
    EXPECT_EQ(pcsx2_memcard_places(from).size(), 1u);
}

TEST(Memcards, FirstSlotCard) {
    TempDir dir;
    // An empty path is the answer for "no card"; it is not an error.
    EXPECT_EQ(first_slot_card(dir.path()), fs::path());
    touch(dir.path() / "Mcd001.ps2");
    EXPECT_EQ(first_slot_card(dir.path()), dir.path() / "Mcd001.ps2");
    EXPECT_EQ(first_slot_card(dir.path() / "Mcd001.ps2"), fs::path());  // below a file: no status
}

}  // namespace
}  // namespace q9launcher
