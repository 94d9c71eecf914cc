// Building the overlay from real mod folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mod/discover.h"
#include "mod/mod_hash.h"
#include "mod/overlay.h"
#include "mod/patch.h"
#include "mod/text.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/mod/patch_support.h"

namespace {

namespace fs = std::filesystem;
using q9mod::ActiveMod;
using q9mod::Overlay;
using q9test::PatchOps;

using Notes = std::vector<std::string>;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Hashes a whole buffer with the same function the mod code provides, so the tests can work out
// the values they expect in file entries, notes and cache file names.
uint64_t fnv(const std::vector<uint8_t>& b) { return q9mod::fnv1a64(b.data(), b.size()); }

// A mods folder of a temporary data folder, mods written into it and found
// by discovery, as the launcher and the game find them.
struct Mods {
    // Declared before folder because members are initialised in declaration order and folder is
    // built from this path. It also has to live as long as the tests look at the files below it.
    q9test::TempDir tmp;
    fs::path folder = tmp / "mods";
    // Holds the mods that in_order hands out pointers to. The next in_order or build call assigns
    // this vector anew, so pointers from an earlier call must not be used after it.
    std::vector<q9mod::Mod> found;

    // Writes mod.ini with the fields of the [mod] section first and extra after them, so extra can
    // open its own sections such as [code] or [requires]. The version ends in the length of the
    // id: "lua" becomes 1.3 and "whole" becomes 1.5, which the set hash text repeats.
    fs::path add(const std::string& id, const std::string& extra = "") {
        const fs::path dir = folder / id;
        fs::create_directories(dir);
        q9test::write_bytes(dir / "mod.ini", "[mod]\nid = " + id + "\nname = The " + id + "\nversion = 1." +
                                                 std::to_string(id.size()) + "\napi = 3\n" + extra);
        return dir;
    }
    // The mods in the order of the ids, after discovering them again.
    std::vector<const q9mod::Mod*> in_order(const std::vector<std::string>& ids) {
        // Discovery runs on each call because tests change the folder between builds, and the
        // manifest has to be read from what is there now.
        found = q9mod::discover(folder);
        std::vector<const q9mod::Mod*> out;
        for (const std::string& id : ids) {
            const q9mod::Mod* m = q9mod::find_mod(found, id);
            // EXPECT is used and not ASSERT because ASSERT returns without a value and this
            // function returns one. After a failed lookup the null is still pushed, so the list
            // keeps the length and order of ids.
            EXPECT_NE(m, nullptr) << id;
            // The text after << is evaluated only when the check fails. A mod that is not null
            // then has at least one problem, so front() has something to return.
            EXPECT_TRUE(m && m->manifest.problems.empty()) << id << ": " << (m ? m->manifest.problems.front() : "");
            out.push_back(m);
        }
        return out;
    }
    // Load order is the order of ids, the first with the highest priority. With env left null the
    // build has no way to read the disc, which several tests below depend on.
    Overlay build(const std::vector<std::string>& ids, bool hash_files, const q9mod::PatchEnv* env = nullptr) {
        return Overlay::build(in_order(ids), hash_files, env);
    }
};

// The disc as a map from key to bytes, counting the reads.
struct Disc {
    // The map is searched with the key exactly as the build asks for it, so entries are written in
    // the disc's form: upper case, forward slashes, no device and no version suffix, as in
    // DATA/X.BIN.
    std::map<std::string, std::vector<uint8_t>> files;
    int reads = 0;
    q9mod::PatchEnv env(const fs::path& cache) {
        q9mod::PatchEnv e;
        // The function keeps a pointer to this Disc, so the Disc must stay where it is for as long
        // as the PatchEnv is used. It looks in the map at the time of the call, so files changed
        // later are seen by later builds.
        e.read = [this](std::string_view key, std::vector<uint8_t>& out) {
            // Counted before the lookup, so a request for a key the disc lacks is a read too.
            ++reads;
            auto it = files.find(std::string(key));
            if (it == files.end()) return false;
            out = it->second;
            return true;
        };
        e.cache = cache;
        return e;
    }
};

// A patch turning `from` into `to`: a COPY of the bytes they begin with
// alike, the rest inserted.
std::vector<uint8_t> patch_from(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
    // Length of the common beginning. From "abc" to "abd" it ends at 2, which gives a copy of 2
    // bytes from offset 0 and an insert of "d". When the first bytes differ it stays 0 and the
    // patch carries the whole target.
    size_t same = 0;
    while (same < from.size() && same < to.size() && from[same] == to[same]) ++same;
    std::vector<uint8_t> rest(to.begin() + ptrdiff_t(same), to.end());
    PatchOps ops;
    // An operation is added only when it has bytes to give: no copy when the first bytes differ,
    // and no insert when the target is a beginning of the source or equal to it.
    if (same) ops.copy(0, same);
    if (!rest.empty()) ops.insert(rest);
    return q9test::patch_between(from, to, ops.end());
}

// Makes strings of its own from the keys, in the order the mod lists its files, so the result can
// be compared in one line and shows the order as well as the content.
std::vector<std::string> keys_of(const ActiveMod& m) {
    std::vector<std::string> out;
    for (const auto& f : m.files) out.emplace_back(f.key);
    return out;
}

// A vehicle file header of 256 bytes: the version and the first LOD block.
std::vector<uint8_t> car(uint32_t version, uint32_t first_lod) {
    std::vector<uint8_t> out(256, 0);
    // Both numbers are stored with the lowest byte first. For a first LOD block at 0x16F0, byte
    // 0x4C becomes F0, byte 0x4D becomes 16 and the next two stay 0.
    for (int i = 0; i < 4; ++i) {
        out[size_t(i)] = uint8_t(version >> (8 * i));
        out[0x4C + size_t(i)] = uint8_t(first_lod >> (8 * i));
    }
    return out;
}

// Lets the files just written grow older before the next build. The record of patch checks relies
// on file times, and a file written a moment ago is not yet taken as unchanged, so without the
// pause the read counts in PatchChecks would differ.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// ---------------------------------------------------------------- replacement files

// Files at several depths, with folders before, between and after them in a
// listing: each entry keeps its own path and size, whatever the walk visited
// before it.
TEST(OverlayBuild, EveryFileKeepsItsOwnPathAtAnyDepth) {
    Mods mods;
    const fs::path m = mods.add("deep");
    const std::vector<std::string> rels = {
        "TOP.BIN", "a/A.BIN", "a/b/AB.BIN", "a/b/c/d/e/ABCDE.BIN", "a/Z.BIN", "a/long_folder_name/L.BIN", "z/Z.BIN",
    };
    // File i gets i + 1 bytes, so the seven sizes run from 1 to 7 and no two are equal. An entry
    // that picked up the size of a neighbour in the walk fails the size check below.
    for (size_t i = 0; i < rels.size(); ++i) q9test::write_bytes(m / "data" / rels[i], std::string(i + 1, 'x'));
    for (bool hash : {false, true}) {
        SCOPED_TRACE(hash);
        const Overlay o = mods.build({"deep"}, hash);
        ASSERT_EQ(o.active.size(), 1u);
        EXPECT_TRUE(o.active[0].notes.empty());
        ASSERT_EQ(o.active[0].files.size(), rels.size());
        for (size_t i = 0; i < rels.size(); ++i) {
            // The lookup is given the path as the mod spells it, such as a/b/AB.BIN, and still has
            // to reach the entry whose key is in the disc's form. The source, in contrast, keeps
            // the mod's own spelling because it is opened on a file system that may tell cases
            // apart.
            const q9mod::OverlayFile* f = o.find(rels[i]);
            ASSERT_NE(f, nullptr) << rels[i];
            EXPECT_EQ(f->key, q9mod::disc_key(rels[i]));
            EXPECT_EQ(f->source, (m / "data" / rels[i]).string());
            EXPECT_EQ(f->size, i + 1) << rels[i];
        }
    }
}

// Two files of one mod that map to the same key cancel each other, since nothing decides between
// them. The mod stays on with its other files, and a mod further down the order can then supply
// the key.
TEST(OverlayBuild, NamesThatDifferOnlyInCaseAreAllLeftOut) {
    Mods mods;
    const fs::path top = mods.add("top");
    q9test::write_bytes(top / "data" / "DATA" / "X.BIN", "upper");
    q9test::write_bytes(top / "data" / "data" / "x.bin", "lower");
    q9test::write_bytes(top / "data" / "DATA" / "Y.BIN", "y");
    const fs::path low = mods.add("low");
    // This text is 5 bytes long, as are "upper" and "lower", so the size alone would not show
    // which file won. The id and the source path checked below do.
    q9test::write_bytes(low / "data" / "DATA" / "X.BIN", "low's");
    const Overlay o = mods.build({"top", "low"}, false);
    ASSERT_EQ(o.active.size(), 2u);
    EXPECT_EQ(o.active[0].notes, Notes{"DATA/X.BIN: 2 files whose names differ only in case: all left out"});
    EXPECT_EQ(keys_of(o.active[0]), std::vector<std::string>{"DATA/Y.BIN"});
    const ActiveMod* who = nullptr;
    // The game's way of naming a disc file, with device, backslashes and version suffix, has to
    // lead to the same entry as the plain key. The second argument receives the mod that supplies
    // the file.
    const q9mod::OverlayFile* x = o.find("cdrom0:\\DATA\\X.BIN;1", &who);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(who->id, "low");
    EXPECT_EQ(x->source, low / "data" / "DATA" / "X.BIN");
    EXPECT_EQ(x->size, 5u);
    EXPECT_EQ(x->fnv, 0u) << "no hashing";
    // The higher mod has dropped its own two candidates, so just one mod still offers DATA/X.BIN
    // and there is nothing to report as a conflict.
    EXPECT_TRUE(q9mod::conflicts(o).empty());
}

// A large folder is sorted by the first bytes of its keys before their
// texts: keys alike in their first 16 bytes, keys shorter than that, bytes
// past ASCII and names that differ only in case still come out in byte
// order, the last left out together.
TEST(OverlayBuild, ALargeModsFilesComeInTheByteOrderOfTheirKeys) {
    Mods mods;
    const fs::path m = mods.add("many");
    std::vector<std::string> rels;
    // 7 and 120 have no common factor, so i * 7 % 120 gives each number from 0 to 119 once, in the
    // order 0, 7, 14 and so on. The common folder part is 24 characters long, so a comparison of
    // the first 16 bytes cannot tell these keys apart.
    for (int i = 0; i < 120; ++i) rels.push_back("DATA/LONG_COMMON_PREFIX/F" + std::to_string(i * 7 % 120) + ".BIN");
    for (int i = 0; i < 60; ++i) rels.push_back("x" + std::to_string(i));
    // The pair of i % 12 and i % 26 repeats only after 156 steps, so these 60 paths are all
    // different. Their lower-case folder is merged under DATA/ with the files above once they are
    // turned into keys.
    for (int i = 0; i < 60; ++i) rels.push_back("data/D" + std::to_string(i % 12) + "/" + char('a' + i % 26) + ".bin");
    for (int i = 0; i < 20; ++i) rels.push_back("caf\xc3\xa9/" + std::to_string(i));
    for (const std::string& rel : rels) q9test::write_bytes(m / "data" / rel, rel);
    // These two are not added to rels, so the expected keys lack them. They show that clashing
    // names are still brought together when the folder is large.
    q9test::write_bytes(m / "data" / "dup" / "File.bin", "one");
    q9test::write_bytes(m / "data" / "DUP" / "FILE.BIN", "two");
    std::vector<std::string> keys;
    for (const std::string& rel : rels) keys.push_back(q9mod::disc_key(rel));
    // std::string compares its characters as unsigned bytes, so the bytes past ASCII sort after
    // the letters. The build has to give this same order.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const Overlay o = mods.build({"many"}, false);
    ASSERT_EQ(o.active.size(), 1u);
    EXPECT_EQ(o.active[0].notes, Notes{"DUP/FILE.BIN: 2 files whose names differ only in case: all left out"});
    EXPECT_EQ(keys_of(o.active[0]), keys);
}

TEST(OverlayBuild, LinksAreTakenOnlyInsideTheMod) {
    Mods mods;
    q9test::write_bytes(mods.tmp / "outside.bin", "not the mod's");
    const fs::path m = mods.add("linked");
    q9test::write_bytes(m / "extra" / "in.bin", "the mod's");
    fs::create_directories(m / "data" / "DATA");
    fs::create_symlink(mods.tmp / "outside.bin", m / "data" / "DATA" / "OUT.BIN");
    // The target lies in the mod's folder but outside data/. That is enough for the link to be
    // taken: the limit is the mod's folder, not the data root.
    fs::create_symlink(m / "extra" / "in.bin", m / "data" / "DATA" / "IN.BIN");
    // A relative target is resolved from the folder that holds the link: two steps up from
    // data/DATA is the mod's folder, so this leads to extra/in.bin.
    fs::create_symlink("../../extra/in.bin", m / "data" / "DATA" / "REL.BIN");
    fs::create_directories(mods.tmp / "elsewhere");
    q9test::write_bytes(mods.tmp / "elsewhere" / "deep.bin", "x");
    fs::create_directory_symlink(mods.tmp / "elsewhere", m / "data" / "LINKED");  // never walked
    for (bool hash : {false, true}) {
        SCOPED_TRACE(hash);
        const Overlay o = mods.build({"linked"}, hash);
        ASSERT_EQ(o.active.size(), 1u);
        // Just the linked file has a note. The linked folder gives neither a file nor a note,
        // because the walk does not enter it.
        EXPECT_EQ(o.active[0].notes, Notes{"DATA/OUT.BIN: a link out of the mod's folder: left out"});
        EXPECT_EQ(keys_of(o.active[0]), (std::vector<std::string>{"DATA/IN.BIN", "DATA/REL.BIN"}));
        // 9 is the length of "the mod's", so the size is that of the file the link leads to, while
        // the source checked next stays the path of the link itself.
        EXPECT_EQ(o.active[0].files[0].size, 9u);
        EXPECT_EQ(o.active[0].files[0].source, m / "data" / "DATA" / "IN.BIN");
    }
}

// A file's texts lie in its mod's texts, which every copy of the overlay
// shares: a copy outlives the build it came from. Names in the disc's own
// spelling share their text with the path; others keep the key beside it.
TEST(OverlayBuild, ACopyKeepsItsFilesAfterTheBuildIsGone) {
    Mods mods;
    const fs::path m = mods.add("texts");
    q9test::write_bytes(m / "data" / "DATA" / "UPPER.BIN", "1");
    q9test::write_bytes(m / "data" / "Data" / "lower.bin", "22");
    auto built = std::make_unique<Overlay>(mods.build({"texts"}, false));
    const Overlay copy = *built;
    // The original is destroyed before the copy is looked at, so a key or source that pointed into
    // the first overlay's own memory would now be dangling.
    built.reset();
    ASSERT_EQ(copy.active.size(), 1u);
    const q9mod::OverlayFiles& files = copy.active[0].files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].key, "DATA/LOWER.BIN");
    EXPECT_EQ(files[0].source, m / "data" / "Data" / "lower.bin");
    EXPECT_EQ(files[0].size, 2u);
    EXPECT_EQ(files[1].key, "DATA/UPPER.BIN");
    EXPECT_EQ(files[1].source, m / "data" / "DATA" / "UPPER.BIN");
    // The lookup goes through the copied index, which must also work without the overlay it was
    // copied from.
    const q9mod::OverlayFile* lower = copy.find("cdrom0:\\DATA\\LOWER.BIN;1");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->source, m / "data" / "Data" / "lower.bin");
}

TEST(OverlayBuild, TheBootFileAndGameProgramAreNeverReplaced) {
    Mods mods;
    const fs::path m = mods.add("boot");
    q9test::write_bytes(m / "data" / "system.cnf", "BOOT2 = cdrom0:\\X");
    // The boot file is matched by its whole name, so a name that merely starts with it is an
    // ordinary file.
    q9test::write_bytes(m / "data" / "system.cnf.bak", "kept");
    q9test::write_bytes(m / "data" / "SLUS_582.91", "program");
    q9test::write_bytes(m / "data" / "x:y", "a device part");
    // On Linux a backslash is a normal character in a file name, so this is one file directly in
    // data/. Its key treats the backslash as a separator and becomes DATA/Z.BIN.
    q9test::write_bytes(m / "data" / "DATA\\Z.BIN", "a Windows separator in a name");
    const Overlay o = mods.build({"boot"}, false);
    ASSERT_EQ(o.active.size(), 1u);
    Notes notes = o.active[0].notes;
    // Sorted first, so the test fixes which notes appear and their wording but not the order they
    // come in.
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (Notes{
                         "SLUS_582.91: the game program is not replaced by files (code mods: the SDK, DESIGN.md §2): "
                         "left out",
                         "SYSTEM.CNF: the game program is not replaced by files (code mods: the SDK, DESIGN.md §2): "
                         "left out",
                         "data/x:y: not a disc path: left out",
                     }));
    EXPECT_EQ(keys_of(o.active[0]), (std::vector<std::string>{"DATA/Z.BIN", "SYSTEM.CNF.BAK"}));
}

TEST(OverlayBuild, IgnoredNamesAreNotPartOfAMod) {
    // An empty name counts as ignored, as does one starting with a dot. The two Windows names are
    // matched whole and without regard to case, which is why thumbs.db.bak in the next list is
    // kept.
    for (const char* name : {"", ".x", ".git", "thumbs.db", "Thumbs.db", "DESKTOP.INI", "desktop.ini"})
        EXPECT_TRUE(q9mod::ignored_name(name)) << name;
    for (const char* name : {"x.bin", "thumbs.db.bak", "a.ini", "desktop"}) EXPECT_FALSE(q9mod::ignored_name(name));

    Mods mods;
    const fs::path m = mods.add("tidy");
    q9test::write_bytes(m / "data" / "DATA" / "X.BIN", "x");
    q9test::write_bytes(m / "data" / ".DS_Store", "x");
    q9test::write_bytes(m / "data" / "Thumbs.db", "x");
    q9test::write_bytes(m / "data" / "DATA" / "Desktop.ini", "x");
    // The dot is on a folder two levels above the file: ignoring the folder has to take everything
    // below it along, so DATA/Y.BIN must not appear.
    q9test::write_bytes(m / "data" / ".git" / "DATA" / "Y.BIN", "x");
    // One byte is no valid patch, and a faulty patch would turn the mod off. The mod staying
    // active shows that the name is ignored before the content is looked at.
    q9test::write_bytes(m / "patches" / ".notes.q9patch", "x");
    const Overlay o = mods.build({"tidy"}, true);
    ASSERT_EQ(o.active.size(), 1u);
    EXPECT_TRUE(o.active[0].notes.empty()) << o.active[0].notes.front();
    EXPECT_EQ(keys_of(o.active[0]), std::vector<std::string>{"DATA/X.BIN"});
}

// /proc/self/io: the bytes this process has read through read calls.
uint64_t bytes_read() {
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // Each line is a name with its colon, a space and a number, so >> takes the pair and the colon
    // belongs to the key. rchar also counts reads served from the page cache, so it does not
    // depend on what was read earlier.
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

TEST(OverlayBuild, FilesOf4GiBAreLeftOutByTheirSize) {
    Mods mods;
    const fs::path m = mods.add("big");
    fs::create_directories(m / "data" / "DATA");
    // truncate makes a sparse file, so the size is there without the disk space. 4G is 4294967296,
    // one more than a 32-bit size can hold, and the file on the next line is the largest that
    // still fits.
    ASSERT_TRUE(q9test::run_tool({"truncate", "-s", "4G", (m / "data" / "DATA" / "BIG.BIN").string()}));
    ASSERT_TRUE(q9test::run_tool({"truncate", "-s", "4294967295", (m / "data" / "DATA" / "ALMOST.BIN").string()}));
    const Overlay o = mods.build({"big"}, false);
    ASSERT_EQ(o.active.size(), 1u);
    EXPECT_EQ(o.active[0].notes, Notes{"DATA/BIG.BIN: larger than 4 GB (no disc file is): left out"});
    ASSERT_EQ(keys_of(o.active[0]), std::vector<std::string>{"DATA/ALMOST.BIN"});
    EXPECT_EQ(o.active[0].files[0].size, 4294967295u);

    // With hashing the same note, and the 4 GiB are never read.
    fs::remove(m / "data" / "DATA" / "ALMOST.BIN");
    const uint64_t before = bytes_read();
    const Overlay hashed = mods.build({"big"}, true);
    // The allowance of 1 MiB covers the small reads of a build, such as mod.ini, and the reading
    // of /proc itself.
    EXPECT_LT(bytes_read() - before, uint64_t(1) << 20);
    ASSERT_EQ(hashed.active.size(), 1u);
    EXPECT_EQ(hashed.active[0].notes, Notes{"DATA/BIG.BIN: larger than 4 GB (no disc file is): left out"});
    EXPECT_TRUE(hashed.active[0].files.empty());
}

TEST(OverlayBuild, CarFilesAreCheckedWhenHashingAndPatchResultsAlways) {
    Mods mods;
    const fs::path m = mods.add("cars");
    // The five files separate the checks: a version below the range, a good version with the old
    // layout, a good header, 99 bytes that are too few for a header, and an extension that is not
    // checked as a car.
    q9test::write_bytes(m / "data" / "PVEH" / "A" / "NEW.VGV", car(0x10, 0x16F0));
    q9test::write_bytes(m / "data" / "PVEH" / "A" / "OLD.VTV", car(0x17, 0x100));
    q9test::write_bytes(m / "data" / "PVEH" / "A" / "GOOD.VGV", car(0x17, 0x16F0));
    q9test::write_bytes(m / "data" / "PVEH" / "A" / "SHORT.VGV", std::vector<uint8_t>(99, 0x17));
    q9test::write_bytes(m / "data" / "PVEH" / "A" / "NOTES.TXT", "not a car model");
    const Overlay hashed = mods.build({"cars"}, true);
    ASSERT_EQ(hashed.active.size(), 1u);
    EXPECT_EQ(hashed.active[0].notes,
              (Notes{"PVEH/A/NEW.VGV: not a vehicle file (version 0x10; 0x15 .. 0x17 are read): left out (the game "
                     "uses its own PVEH/A/NEW.VGV)",
                     "PVEH/A/OLD.VTV: a prototype-disc car file (old layout: its first LOD block at 0x100, the game's "
                     "at 0x16F0): not supported: left out (the game uses its own PVEH/A/OLD.VTV)",
                     "PVEH/A/SHORT.VGV: too short for a vehicle file header: left out (the game uses its own "
                     "PVEH/A/SHORT.VGV)"}));
    EXPECT_EQ(keys_of(hashed.active[0]), (std::vector<std::string>{"PVEH/A/GOOD.VGV", "PVEH/A/NOTES.TXT"}));
    const Overlay plain = mods.build({"cars"}, false);
    // A plain build takes names and sizes but does not open these files, so the three bad ones are
    // still listed beside the two good ones.
    EXPECT_EQ(plain.active[0].files.size(), 5u) << "without hashing replacement cars are not read";

    // A patch whose result is not a car the game loads turns its mod off.
    fs::remove_all(m / "data");
    Disc disc;
    disc.files["PVEH/A/NEW.VGV"] = car(0x17, 0x16F0);
    disc.files["PVEH/A/OLD.VTV"] = car(0x17, 0x16F0);
    const std::string off = ": the mod is off for this run";
    for (bool hash : {false, true}) {
        SCOPED_TRACE(hash);
        // Removes the patch the previous pass left behind, so that each build meets exactly one
        // faulty patch.
        fs::remove_all(m / "patches");
        q9test::write_bytes(m / "patches" / "PVEH" / "A" / "NEW.VGV.q9patch",
                            patch_from(disc.files["PVEH/A/NEW.VGV"], car(0x10, 0x16F0)));
        const q9mod::PatchEnv env = disc.env(mods.folder / ".cache");
        // The outcome is the same with and without hashing, unlike for the replacement files
        // above: applying a patch produces the whole result, so its header can be checked either
        // way.
        Overlay o = mods.build({"cars"}, hash, &env);
        EXPECT_TRUE(o.active.empty());
        EXPECT_EQ(o.notes, Notes{"cars: patches/PVEH/A/NEW.VGV.q9patch: the result is not a vehicle file (version "
                                 "0x10; 0x15 .. 0x17 are read)" +
                                 off});
        fs::remove_all(m / "patches");
        // Version 0x16 is within the accepted range, so the position of the first LOD block is the
        // one thing wrong with this result.
        q9test::write_bytes(m / "patches" / "PVEH" / "A" / "OLD.VTV.q9patch",
                            patch_from(disc.files["PVEH/A/OLD.VTV"], car(0x16, 0x100)));
        o = mods.build({"cars"}, hash, &env);
        EXPECT_EQ(o.notes, Notes{"cars: patches/PVEH/A/OLD.VTV.q9patch: the result is a prototype-disc car file (old "
                                 "layout: its first LOD block at 0x100, the game's at 0x16F0): not supported" +
                                 off});
    }
}

// ---------------------------------------------------------------- patches

TEST(OverlayBuild, AnAppliedPatchComesFromTheCacheAndIsWrittenOnce) {
    Mods mods;
    Disc disc;
    disc.files["DATA/X.BIN"] = q9test::pattern(5000, 1);
    const std::vector<uint8_t> target = q9test::pattern(6000, 2);
    const std::vector<uint8_t> patch = patch_from(disc.files["DATA/X.BIN"], target);
    const fs::path m = mods.add("patcher");
    // Folder, name and extension are in unusual case on purpose. The key must still be DATA/X.BIN,
    // and the extension must still be recognised and cut off.
    q9test::write_bytes(m / "patches" / "data" / "x.bin.Q9PATCH", patch);
    q9test::write_bytes(m / "patches" / "readme.txt", "how to");
    const q9mod::PatchEnv env = disc.env(q9mod::patch_cache(mods.folder));
    const Overlay o = mods.build({"patcher"}, false, &env);
    ASSERT_EQ(o.active.size(), 1u) << (o.notes.empty() ? "" : o.notes.front());
    const ActiveMod& a = o.active[0];
    EXPECT_EQ(a.notes, Notes{"patches/readme.txt: not a .q9patch file: left out"});
    ASSERT_EQ(a.files.size(), 1u);
    EXPECT_EQ(a.patched, 1u);
    const q9mod::OverlayFile& f = a.files[0];
    // The cache name joins the hash of the patch file and the hash of the disc file it is applied
    // to. A change to either gives another name, so an old result is not mistaken for the new one.
    const fs::path cached = mods.folder / ".cache" /
                            (q9mod::hex64(fnv(patch)) + "-" + q9mod::hex64(fnv(disc.files["DATA/X.BIN"])) + ".bin");
    EXPECT_EQ(f.key, "DATA/X.BIN");
    EXPECT_EQ(f.source, cached);
    EXPECT_EQ(f.patch, m / "patches" / "data" / "x.bin.Q9PATCH");
    EXPECT_EQ(f.patch_size, patch.size());
    EXPECT_EQ(f.patch_fnv, fnv(patch));
    // Size and hash describe the patched result, not the patch, whose own values are in patch_size
    // and patch_fnv. The hash is filled in although this build was asked not to hash files.
    EXPECT_EQ(f.size, target.size());
    EXPECT_EQ(f.fnv, fnv(target));
    EXPECT_EQ(q9test::read_bytes(cached), target);
    EXPECT_EQ(o.winners(), (std::vector<std::pair<std::string, fs::path>>{{"DATA/X.BIN", cached}}));

    struct stat before {};
    // The inode would change if the file were replaced by a new one, and the modification time if
    // it were written again in place. Comparing both after a second build shows that the cached
    // file was left alone.
    ASSERT_EQ(::stat(cached.c_str(), &before), 0);
    const Overlay again = mods.build({"patcher"}, true, &env);
    ASSERT_EQ(again.active.size(), 1u);
    struct stat after {};
    ASSERT_EQ(::stat(cached.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // 10 bytes instead of 6000: the cached file no longer fits the result the patch promises, so
    // the build must write it again and not hand it out.
    fs::resize_file(cached, 10);  // truncated: rebuilt
    const Overlay third = mods.build({"patcher"}, true, &env);
    ASSERT_EQ(third.active.size(), 1u);
    EXPECT_EQ(q9test::read_bytes(cached), target);
}

TEST(OverlayBuild, WithoutADiscReaderAPatchIsFoundButNoWinner) {
    Mods mods;
    const std::vector<uint8_t> from = q9test::pattern(100, 1), to = q9test::pattern(120, 2);
    const std::vector<uint8_t> patch = patch_from(from, to);
    const fs::path m = mods.add("patcher");
    q9test::write_bytes(m / "patches" / "DATA" / "X.BIN.q9patch", patch);
    q9test::write_bytes(m / "data" / "DATA" / "Y.BIN", "y");
    const Overlay o = mods.build({"patcher"}, false);
    ASSERT_EQ(o.active.size(), 1u);
    const q9mod::OverlayFile* f = o.find("data/x.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->source.empty());
    // No result was built, so the size and hash can only come from what the patch file states
    // about its target.
    EXPECT_EQ(f->size, 120u);
    EXPECT_EQ(f->fnv, fnv(to));
    EXPECT_EQ(f->patch_fnv, fnv(patch));
    EXPECT_EQ(o.active[0].patched, 1u);
    // The patched file has no source to open yet, so it is missing from the winners even though
    // find returns it. A caller that needs paths sees just the whole file.
    EXPECT_EQ(o.winners(),
              (std::vector<std::pair<std::string, fs::path>>{{"DATA/Y.BIN", m / "data" / "DATA" / "Y.BIN"}}));
    EXPECT_FALSE(fs::exists(mods.folder / ".cache"));
}

// Every fault of a patch turns its mod off, with its text.
TEST(OverlayBuild, PatchFaultsTurnTheModOff) {
    const std::vector<uint8_t> disc_x = bytes_of("the disc's own X"), wanted = bytes_of("the mod's X, longer");
    const std::vector<uint8_t> good = patch_from(disc_x, wanted);
    // One faulty mod and how to build it. hash is passed to the build, reader false means no
    // PatchEnv at all, and cache false gives a PatchEnv with an empty cache path. The cases need
    // these apart because some faults are found from names alone and others only once the patch is
    // to be applied.
    struct Case {
        const char* name;
        std::map<std::string, std::vector<uint8_t>> files;  // below the mod folder
        bool hash;
        bool reader;
        bool cache = true;
        std::string fault;  // between "p: " and ": the mod is off for this run"
    };
    // In the third case the two whole files clash in case and would both be left out, yet their
    // presence still counts against the patch. In the last case both versions of the disc file are
    // 16 bytes long, so the hash is what tells them apart.
    const std::vector<Case> cases = {
        {"two patches for one key",
         {{"patches/DATA/X.BIN.q9patch", good}, {"patches/data/X.BIN.q9patch", good}},
         false,
         true,
         true,
         "DATA/X.BIN: 2 patches whose names differ only in case"},
        {"a patch and a whole file",
         {{"patches/DATA/X.BIN.q9patch", good}, {"data/DATA/X.BIN", wanted}},
         false,
         false,
         true,
         "patches/DATA/X.BIN.q9patch and a file for DATA/X.BIN in data/: a mod has one or the other"},
        {"a patch and a whole file that is itself left out",
         {{"patches/DATA/X.BIN.q9patch", good}, {"data/DATA/X.BIN", wanted}, {"data/data/x.bin", wanted}},
         false,
         true,
         true,
         "patches/DATA/X.BIN.q9patch and a file for DATA/X.BIN in data/: a mod has one or the other"},
        {"not a patch",
         {{"patches/DATA/X.BIN.q9patch", bytes_of("hello")}},
         false,
         true,
         true,
         "patches/DATA/X.BIN.q9patch: not a q9patch file"},
        {"hashing without a disc",
         {{"patches/DATA/X.BIN.q9patch", good}},
         true,
         false,
         true,
         "patches/DATA/X.BIN.q9patch: patches are applied to the disc's files, and no disc was given"},
        {"a key the disc lacks",
         {{"patches/DATA/Z.BIN.q9patch", good}},
         false,
         true,
         true,
         "patches/DATA/Z.BIN.q9patch: your disc has no DATA/Z.BIN to apply it to"},
        {"no cache folder",
         {{"patches/DATA/X.BIN.q9patch", good}},
         true,
         true,
         false,
         "patches/DATA/X.BIN.q9patch: no folder to keep the patched file in"},
        {"another version of the disc file",
         {{"patches/DATA/X.BIN.q9patch", patch_from(bytes_of("another disc's X"), wanted)}},
         false,
         true,
         true,
         "patches/DATA/X.BIN.q9patch was made from another version of DATA/X.BIN than your disc's (it needs 16 "
         "bytes, FNV-1a " +
             q9mod::hex64(q9mod::fnv1a64("another disc's X", 16)) + "; yours is 16 bytes, " +
             q9mod::hex64(fnv(disc_x)) + "): another region or version of the game, or a modified file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mods mods;
        const fs::path m = mods.add("p");
        for (const auto& [rel, bytes] : c.files) q9test::write_bytes(m / rel, bytes);
        // A second, faultless mod placed below the faulty one, to show that a fault takes out its
        // own mod and nothing else.
        mods.add("q");
        q9test::write_bytes(mods.folder / "q" / "data" / "DATA" / "Q.BIN", "q");
        Disc disc;
        disc.files["DATA/X.BIN"] = disc_x;
        q9mod::PatchEnv env = disc.env(c.cache ? mods.folder / ".cache" : fs::path());
        const Overlay o = mods.build({"p", "q"}, c.hash, c.reader ? &env : nullptr);
        EXPECT_EQ(o.notes, Notes{"p: " + c.fault + ": the mod is off for this run"});
        EXPECT_EQ(o.off, Notes{"p"});
        ASSERT_EQ(o.active.size(), 1u) << "the other mod stays";
        EXPECT_EQ(o.active[0].id, "q");
        // The one entry is DATA/Q.BIN: nothing from the mod that was turned off may stay reachable
        // through find.
        EXPECT_EQ(o.index.size(), 1u);
    }
}

// A linked data file that leads outside is merely left out with a note, but a patch that does so
// turns the whole mod off. No disc is given here, so the link is judged before the patch would be
// applied.
TEST(OverlayBuild, ALinkedPatchOutsideTheModTurnsItOff) {
    Mods mods;
    q9test::write_bytes(mods.tmp / "elsewhere.q9patch", patch_from(bytes_of("a"), bytes_of("b")));
    const fs::path m = mods.add("p");
    fs::create_directories(m / "patches" / "DATA");
    fs::create_symlink(mods.tmp / "elsewhere.q9patch", m / "patches" / "DATA" / "X.BIN.q9patch");
    const Overlay o = mods.build({"p"}, false);
    EXPECT_EQ(o.notes,
              Notes{"p: patches/DATA/X.BIN.q9patch: a link out of the mod's folder: the mod is off for this run"});
}

TEST(OverlayBuild, ModsRequiringAModTurnedOffFollowIt) {
    Mods mods;
    Disc disc;
    // 17 bytes against the 16 the patch was made from, so the two sizes in the expected note
    // differ and cannot be swapped unnoticed.
    disc.files["DATA/X.BIN"] = bytes_of("your disc's X, 17");
    const std::vector<uint8_t> other = bytes_of("another disc's X");
    const fs::path a = mods.add("a");
    q9test::write_bytes(a / "patches" / "DATA" / "X.BIN.q9patch", patch_from(other, bytes_of("patched")));
    mods.add("b", "[requires]\na = 1\n");
    mods.add("c", "[requires]\nb = *\n");
    mods.add("d");
    const q9mod::PatchEnv env = disc.env(mods.folder / ".cache");
    // The mods come before the ones they require: c needs b, and b needs a, which is last. One
    // pass from the top would reach c while b still looked fine, so the check has to go on until
    // nothing more is turned off. The notes follow that chain, not the load order.
    const Overlay o = mods.build({"c", "d", "b", "a"}, false, &env);
    EXPECT_EQ(
        o.notes,
        (Notes{"a: patches/DATA/X.BIN.q9patch was made from another version of DATA/X.BIN than your disc's (it "
               "needs 16 bytes, FNV-1a " +
                   q9mod::hex64(fnv(other)) + "; yours is 17 bytes, " + q9mod::hex64(fnv(disc.files["DATA/X.BIN"])) +
                   "): another region or version of the game, or a modified file: the mod is off for this run",
               "b: it requires a, which is off for this run: left out",
               "c: it requires b, which is off for this run: left out"}));
    EXPECT_EQ(o.off, (Notes{"a", "b", "c"}));
    ASSERT_EQ(o.active.size(), 1u);
    EXPECT_EQ(o.active[0].id, "d");
}

// ---------------------------------------------------------------- code, script, tuning

TEST(OverlayBuild, CodeLinesFollowTheSystemWordsAndThisSystemsLibrary) {
    EXPECT_EQ(q9mod::host_system(), "linux");
    Mods mods;
    // The manifest names the systems in another order than the expected text does, so the order of
    // the code lines cannot come from the order in mod.ini.
    const fs::path m = mods.add("native", "[code]\nmacos = bin/libx.dylib\nwindows = bin/x.dll\nlinux = bin/libx.so\n");
    q9test::write_bytes(m / "bin" / "x.dll", "dll");
    q9test::write_bytes(m / "bin" / "libx.so", "elf!!");
    Overlay o = mods.build({"native"}, false);
    ASSERT_EQ(o.active.size(), 1u);
    // Without hashing the size is still given and the hash column is sixteen zeros. A library that
    // does not exist has the word missing in place of both.
    EXPECT_EQ(o.active[0].code_text,
              "code windows bin/x.dll 3 0000000000000000\n"
              "code linux bin/libx.so 5 0000000000000000\n"
              "code macos bin/libx.dylib missing\n");
    EXPECT_EQ(o.active[0].library, fs::absolute(m / "bin" / "libx.so"));
    EXPECT_TRUE(o.active[0].notes.empty()) << "another system's missing library is no note";
    EXPECT_TRUE(o.active[0].code.present);

    o = mods.build({"native"}, true);
    EXPECT_EQ(o.active[0].code_text, "code windows bin/x.dll 3 " + q9mod::hex64(q9mod::fnv1a64("dll", 3)) +
                                         "\ncode linux bin/libx.so 5 " + q9mod::hex64(q9mod::fnv1a64("elf!!", 5)) +
                                         "\ncode macos bin/libx.dylib missing\n");

    fs::remove(m / "bin" / "libx.so");
    q9test::write_bytes(mods.tmp / "libx.so", "outside");
    // A library is loaded as code, so a link leading outside leaves the library path empty and
    // gives a note, although the mod itself stays active.
    fs::create_symlink(mods.tmp / "libx.so", m / "bin" / "libx.so");
    o = mods.build({"native"}, false);
    EXPECT_TRUE(o.active[0].library.empty());
    EXPECT_EQ(o.active[0].notes, Notes{"[code] linux = bin/libx.so: leads out of the mod's folder"});
    // Removes the link and not the file it leads to. The path then does not exist at all, which
    // has a note of its own.
    fs::remove(m / "bin" / "libx.so");
    o = mods.build({"native"}, false);
    EXPECT_EQ(o.active[0].notes, Notes{"[code] linux = bin/libx.so: no such file"});
    EXPECT_NE(o.active[0].code_text.find("code linux bin/libx.so missing\n"), std::string::npos);
}

TEST(OverlayBuild, ScriptFilesAreListedInByteOrder) {
    Mods mods;
    const fs::path m = mods.add("lua", "[script]\nmain = scripts/main.lua\n");
    q9test::write_bytes(m / "scripts" / "main.lua", "print(1)");
    // The capital L has a lower byte value than the small a, so this file comes first in the list.
    // Script paths keep their own case, unlike the keys of disc files.
    q9test::write_bytes(m / "scripts" / "Lib" / "util.lua", "u");
    q9test::write_bytes(m / "scripts" / "a.lua", "aa");
    q9test::write_bytes(m / "scripts" / ".secret", "s");
    const Overlay o = mods.build({"lua"}, false);
    ASSERT_EQ(o.active.size(), 1u);
    // The listing covers the whole folder that holds the main script, not just the main script, so
    // a change to a helper file shows in the text too. The name starting with a dot is left out.
    EXPECT_EQ(o.active[0].script_text,
              "script scripts/Lib/util.lua 1 0000000000000000\n"
              "script scripts/a.lua 2 0000000000000000\n"
              "script scripts/main.lua 8 0000000000000000\n");
    EXPECT_TRUE(o.active[0].notes.empty());
    EXPECT_TRUE(o.active[0].script.present);
}

TEST(OverlayBuild, AMainScriptAtTheTopIsNeverFound) {
    // mod.ini already refuses such a main script; the build, given one
    // anyway, never finds it.
    Mods mods;
    const fs::path folder = mods.add("top", "[script]\nmain = main.lua\n");
    q9test::write_bytes(folder / "main.lua", "print(1)");
    // Discovery is called directly because in_order reports a failure for a mod with problems, and
    // here the problem is what is expected.
    const std::vector<q9mod::Mod> found = q9mod::discover(mods.folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].manifest.problems.empty());
    // Built by hand to get past the manifest check: the fields are set as if the manifest had been
    // accepted, and the file named as main really exists in the folder.
    q9mod::Mod m;
    m.folder = folder;
    m.manifest.id = "top";
    m.manifest.script.present = true;
    m.manifest.script.main = "main.lua";
    const Overlay o = Overlay::build({&m}, true);
    ASSERT_EQ(o.active.size(), 1u);
    EXPECT_EQ(o.active[0].script_text, "script main.lua missing\n");
    EXPECT_EQ(o.active[0].notes, Notes{"[script] main = main.lua: no such file"});
}

TEST(OverlayBuild, TexturePackAndTuning) {
    Mods mods;
    const fs::path m = mods.add("look", "[textures]\npack = hd\n[tuning]\npreset = tune/fast.ini\n");
    fs::create_directories(m / "hd");
    q9test::write_bytes(m / "tune" / "fast.ini", "speed = 2\n");
    Overlay o = mods.build({"look"}, true);
    ASSERT_EQ(o.active.size(), 1u);
    const ActiveMod& a = o.active[0];
    EXPECT_EQ(a.texture_pack, m / "hd");
    EXPECT_EQ(o.texture_packs(), std::vector<fs::path>{m / "hd"});
    EXPECT_EQ(a.tuning, m / "tune" / "fast.ini");
    EXPECT_EQ(a.tuning_text, "tune/fast.ini");
    EXPECT_EQ(a.tuning_size, 10u);
    EXPECT_EQ(a.tuning_fnv, q9mod::fnv1a64("speed = 2\n", 10));
    const std::string line = "tuning tune/fast.ini 10 " + q9mod::hex64(a.tuning_fnv) + "\n";
    // FNV-1a can be continued, so the tuning line is hashed starting from the hash of a mod with
    // no files, code or scripts. The texture pack is not in this sum: it has no effect on the
    // hash.
    EXPECT_EQ(a.hash, q9mod::fnv1a64(line.data(), line.size(), q9mod::mod_hash({}, "", "")));
    fs::remove_all(m / "hd");
    o = mods.build({"look"}, false);
    EXPECT_TRUE(o.active[0].texture_pack.empty());
    EXPECT_EQ(o.active[0].tuning_fnv, 0u);
    // The size is taken in a plain build too, while the hash stays 0 because the file is not read.
    // The pack folder removed above just leaves its path empty.
    EXPECT_EQ(o.active[0].tuning_size, 10u);
}

TEST(OverlayBuild, ModsWithProblemsAndRepeatedIdsAreSkippedSilently) {
    Mods mods;
    mods.add("fine");
    mods.add("broken", "[files]\nroot = ../elsewhere\n");
    // Asking for the good mod alone avoids the failure in_order reports for mods with problems.
    // The call still fills found with both, so the broken one can be looked up there.
    std::vector<const q9mod::Mod*> list = mods.in_order({"fine"});
    const q9mod::Mod* broken = q9mod::find_mod(mods.found, "broken");
    ASSERT_NE(broken, nullptr);
    ASSERT_FALSE(broken->manifest.problems.empty());
    // The initialiser list is built in full before the assignment, so list[0] is read while the
    // old content is still there. The list then holds a null, a mod with problems, and the same
    // good mod twice.
    list = {nullptr, broken, list[0], list[0]};
    const Overlay o = Overlay::build(list, false);
    ASSERT_EQ(o.active.size(), 1u);
    EXPECT_TRUE(o.notes.empty());
    EXPECT_TRUE(o.off.empty());
}

// ---------------------------------------------------------------- hashes

TEST(OverlayHashes, AModsHashIsItsIdentityTextAsPythonMakesIt) {
    Mods mods;
    Disc disc;
    disc.files["DATA/P.BIN"] = q9test::pattern(3000, 5);
    const fs::path m = mods.add("whole",
                                "[code]\nlinux = bin/libw.so\nwindows = bin/w.dll\n"
                                "[tuning]\npreset = fast.ini\n");
    q9test::write_bytes(m / "data" / "DATA" / "B.BIN", q9test::pattern(1500, 6));
    // Its small a sorts after B by raw bytes, but its key DATA/A.BIN sorts before DATA/B.BIN. The
    // two programs agree only if both order the files by key.
    q9test::write_bytes(m / "data" / "DATA" / "a.bin", q9test::pattern(10, 7));
    q9test::write_bytes(m / "data" / "TRACKS" / "T1" / "STATIC.DAT", q9test::pattern(4096, 8));
    q9test::write_bytes(m / "patches" / "DATA" / "P.BIN.q9patch",
                        patch_from(disc.files["DATA/P.BIN"], q9test::pattern(2000, 9)));
    q9test::write_bytes(m / "bin" / "libw.so", q9test::pattern(777, 10));
    q9test::write_bytes(m / "fast.ini", "grip = 3\n");
    const fs::path lua = mods.add("lua", "[script]\nmain = lua/main.lua\n");
    q9test::write_bytes(lua / "lua" / "main.lua", "print('hi')\n");
    q9test::write_bytes(lua / "lua" / "z" / "more.lua", "return 1\n");
    q9test::write_bytes(lua / "data" / "DATA" / "B.BIN", "lua's B");
    const q9mod::PatchEnv env = disc.env(mods.folder / ".cache");
    const Overlay o = mods.build({"lua", "whole"}, true, &env);
    ASSERT_EQ(o.active.size(), 2u) << o.notes.front();
    // The script is given the mod's folder and the manifest entries but no disc, so a patched file
    // must enter the hash in a way that needs nothing from outside the mod.
    EXPECT_EQ(q9mod::hex64(o.active[1].hash),
              q9test::q9patch_py({"modhash", m.string(), "--code", "linux=bin/libw.so", "--code", "windows=bin/w.dll",
                                  "--tuning", "fast.ini"}));
    EXPECT_EQ(q9mod::hex64(o.active[0].hash),
              q9test::q9patch_py({"modhash", lua.string(), "--script", "lua/main.lua"}));
    // One header line, then a line for each active mod in load order with its id, version and
    // hash. The versions 1.3 and 1.5 come from the lengths of the ids, and the set hash is taken
    // over exactly these bytes.
    EXPECT_EQ(q9mod::set_hash_text(o.active), "q9mods api 1\nmod lua 1.3 " + q9mod::hex64(o.active[0].hash) +
                                                  "\nmod whole 1.5 " + q9mod::hex64(o.active[1].hash) + "\n");
    const std::string set = q9mod::set_hash_text(o.active);
    EXPECT_EQ(o.set_hash, q9mod::fnv1a64(set.data(), set.size()));
}

TEST(OverlayHashes, OneChangedByteChangesThatModAndTheSetOnly) {
    Mods mods;
    q9test::write_bytes(mods.add("one") / "data" / "DATA" / "X.BIN", "abcdef");
    q9test::write_bytes(mods.add("two") / "data" / "DATA" / "Y.BIN", "ghijkl");
    const Overlay before = mods.build({"one", "two"}, true);
    const uint64_t plain_before = mods.build({"one", "two"}, false).set_hash;
    // The new text has the same length and differs in its last byte, so sizes alone cannot show
    // the change.
    q9test::write_bytes(mods.folder / "one" / "data" / "DATA" / "X.BIN", "abcdeF");
    const Overlay after = mods.build({"one", "two"}, true);
    ASSERT_EQ(before.active.size(), 2u);
    ASSERT_EQ(after.active.size(), 2u);
    EXPECT_NE(after.active[0].hash, before.active[0].hash);
    EXPECT_EQ(after.active[1].hash, before.active[1].hash);
    EXPECT_NE(after.set_hash, before.set_hash);
    // Without hashing the change is not seen: only sizes are taken.
    EXPECT_EQ(mods.build({"one", "two"}, false).set_hash, plain_before);
    // The load order is part of the set.
    const Overlay swapped = mods.build({"two", "one"}, true);
    EXPECT_NE(swapped.set_hash, after.set_hash);
    // Moving a mod to another place changes the hash of the set but not the hash of the mod, which
    // depends on its own content.
    EXPECT_EQ(swapped.active[1].hash, after.active[0].hash);
    // With no mods the set hash is a plain 0, not the hash of a text holding just the header line.
    EXPECT_EQ(mods.build({}, true).set_hash, 0u);
}

// ---------------------------------------------------------------- patch checks kept between builds

TEST(PatchChecks, AnUnchangedPatchIsNeitherReadNorHashedAgain) {
    Mods mods;
    // A real file, unlike the map in Disc, because the record needs a path whose size and times it
    // can compare between builds.
    const fs::path disc_file = mods.tmp / "disc" / "DATA" / "X.BIN";
    q9test::write_bytes(disc_file, q9test::pattern(40000, 1));
    const fs::path m = mods.add("patcher");
    const fs::path patch_file = m / "patches" / "DATA" / "X.BIN.q9patch";
    q9test::write_bytes(patch_file, patch_from(q9test::read_bytes(disc_file), q9test::pattern(50000, 2)));
    settle();

    // Declared outside the builds, as the PatchEnv holds only a pointer to it. What one build
    // learns is there for the next one.
    q9mod::PatchChecks checks;
    int reads = 0;
    q9mod::PatchEnv env;
    env.read = [&](std::string_view key, std::vector<uint8_t>& out) {
        ++reads;
        if (key != "DATA/X.BIN") return false;
        out = q9test::read_bytes(disc_file);
        return true;
    };
    env.cache = q9mod::patch_cache(mods.folder);
    env.disc_file = [&](std::string_view) { return disc_file; };
    env.checks = &checks;

    auto build = [&] {
        Overlay o = mods.build({"patcher"}, false, &env);
        EXPECT_EQ(o.active.size(), 1u) << (o.notes.empty() ? "" : o.notes.front());
        return o;
    };
    const Overlay first = build();
    EXPECT_EQ(reads, 1);
    const uint64_t hashed = checks.hashed_bytes;
    // The sum is the 40000 bytes of the disc file and the 50000 of the result. The patch file adds
    // to it, so only a lower limit is checked.
    EXPECT_GE(hashed, 40000u + 50000u);
    settle();  // the cached result was just written: looked at again once it is older
    build();
    // The first build wrote the result itself, so the file was too new to be remembered. This
    // second build checks it once more, and its counts are the baseline for the build that must do
    // no work.
    EXPECT_EQ(reads, 2);
    const uint64_t settled = checks.hashed_bytes;

    const Overlay same = build();
    EXPECT_EQ(reads, 2) << "nothing changed: the disc is not read";
    EXPECT_EQ(checks.hashed_bytes, settled) << "and nothing is hashed";
    ASSERT_EQ(same.active.size(), 1u);
    EXPECT_EQ(same.active[0].files[0].source, first.active[0].files[0].source);
    EXPECT_EQ(same.active[0].files[0].patch_fnv, first.active[0].files[0].patch_fnv);
    EXPECT_EQ(same.set_hash, first.set_hash);

    // A change of the disc file, the patch or the result checks again.
    q9test::write_bytes(disc_file, q9test::read_bytes(disc_file));  // same bytes, new times
    settle();
    build();
    EXPECT_EQ(reads, 3);
    build();
    EXPECT_EQ(reads, 3);
    // No pause is needed here: the size drops from 50000 to 5, and that shows whatever the file
    // times say.
    fs::resize_file(first.active[0].files[0].source, 5);
    build();
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(q9test::read_bytes(first.active[0].files[0].source).size(), 50000u) << "rebuilt";
    q9test::write_bytes(patch_file, patch_from(q9test::read_bytes(disc_file), q9test::pattern(60000, 3)));
    settle();
    const Overlay changed = build();
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(changed.active[0].files[0].size, 60000u);

    // A failure is kept too: another disc file's version is told again unread.
    q9test::write_bytes(disc_file, q9test::pattern(40001, 4));
    settle();
    Overlay off = mods.build({"patcher"}, false, &env);
    EXPECT_EQ(reads, 6);
    ASSERT_EQ(off.notes.size(), 1u);
    off = mods.build({"patcher"}, false, &env);
    EXPECT_EQ(reads, 6);
    ASSERT_EQ(off.notes.size(), 1u);
    EXPECT_NE(off.notes[0].find("was made from another version of DATA/X.BIN"), std::string::npos);

    // Without the record (the game's builds) every build reads the disc.
    env.checks = nullptr;
    // The disc file still does not match, so the mod is off in both builds. Each has to read the
    // disc to find that out, which takes the count from 6 to 8.
    mods.build({"patcher"}, false, &env);
    mods.build({"patcher"}, false, &env);
    EXPECT_EQ(reads, 8);
}

}  // namespace
