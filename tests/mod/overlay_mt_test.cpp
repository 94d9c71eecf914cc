// The overlay of many mods, whose folders are walked side by side in the
// process's lanes: the result is the one a walk of each mod in turn gives
// (notes, mods turned off and the winners in load order), also when two
// builds run at once and share the lanes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mod/discover.h"
#include "mod/overlay.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/mod/patch_support.h"

namespace {

namespace fs = std::filesystem;

// Twelve mods of unlike sizes over shared keys, every fourth with a patch
// that cannot be applied without a disc (it goes off when hashing), one
// whose files are left out for clashing names, and one that requires a mod
// that goes off.
struct ManyMods {
    q9test::TempDir tmp;
    fs::path folder = tmp / "mods";
    std::vector<q9mod::Mod> found;
    std::vector<std::string> ids;

    ManyMods() {
        for (int m = 0; m < 12; ++m) {
            const std::string id = "m" + std::to_string(m);
            ids.push_back(id);
            const fs::path dir = folder / id;
            std::string ini = "[mod]\nid = " + id + "\nversion = 1\napi = 3\n";
            if (m == 9) ini += "[requires]\nm4 = *\n";
            q9test::write_bytes(dir / "mod.ini", ini);
            for (int f = 0; f < 40 * (m % 3 + 1); ++f)
                q9test::write_bytes(
                    dir / "data" / "DATA" / ("D" + std::to_string(f % 7)) / ("F" + std::to_string(f) + ".BIN"),
                    id + std::to_string(f));
            if (m % 4 == 0) {
                const std::vector<uint8_t> from = {'a'}, to = {'b'};
                q9test::write_bytes(dir / "patches" / "DATA" / "P.BIN.q9patch",
                                    q9test::patch_between(from, to, q9test::PatchOps().insert(to).end()));
            }
            if (m == 5) {
                q9test::write_bytes(dir / "data" / "DATA" / "CASE.BIN", "a");
                q9test::write_bytes(dir / "data" / "data" / "case.bin", "b");
            }
        }
        found = q9mod::discover(folder);
    }
    q9mod::Overlay build(bool hash_files) const {
        std::vector<const q9mod::Mod*> order;
        for (const std::string& id : ids) order.push_back(q9mod::find_mod(found, id));
        return q9mod::Overlay::build(order, hash_files);
    }
};

// What a build gives, as text to compare.
std::string summary(const q9mod::Overlay& o) {
    std::string out;
    for (const std::string& n : o.notes) out += "note " + n + "\n";
    for (const std::string& id : o.off) out += "off " + id + "\n";
    for (const q9mod::ActiveMod& a : o.active) {
        out += "mod " + a.id + " " + std::to_string(a.files.size()) + " " + std::to_string(a.hash) + "\n";
        for (const std::string& n : a.notes) out += "  " + n + "\n";
    }
    for (const auto& [key, host] : o.winners()) out += key + " " + host.string() + "\n";
    return out + std::to_string(o.set_hash);
}

TEST(OverlayThreads, ManyModsGiveTheSameOverlayInLoadOrderEveryTime) {
    const ManyMods mods;
    for (const bool hash : {false, true}) {
        SCOPED_TRACE(hash ? "hashing" : "sizes only");
        const q9mod::Overlay first = mods.build(hash);
        ASSERT_FALSE(first.active.empty());
        // Load order kept: the mods that stay, in the order asked.
        size_t at = 0;
        for (const q9mod::ActiveMod& a : first.active) {
            while (at < mods.ids.size() && mods.ids[at] != a.id) ++at;
            ASSERT_LT(at, mods.ids.size()) << a.id << " out of order";
        }
        if (hash) {
            EXPECT_EQ(first.off, (std::vector<std::string>{"m0", "m4", "m8", "m9"}));
            ASSERT_EQ(first.notes.size(), 4u);
            EXPECT_EQ(first.notes[3], "m9: it requires m4, which is off for this run: left out");
        } else {
            EXPECT_TRUE(first.off.empty());
        }
        const std::string want = summary(first);
        EXPECT_NE(want.find("DATA/CASE.BIN: 2 files whose names differ only in case: all left out"), std::string::npos);

        std::string got[2];
        std::thread other([&] { got[1] = summary(mods.build(hash)); });
        got[0] = summary(mods.build(hash));
        other.join();
        EXPECT_EQ(got[0], want);
        EXPECT_EQ(got[1], want);
    }
}

}  // namespace
