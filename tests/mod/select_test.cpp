/*
 * Checks which enabled mods are selected, in what order, and the exact text given for those left
 * out or warned about. Each test parses small manifests into a vector of mods and passes it to
 * select with the enabled ids. The selection holds pointers into that vector, so the vector has to
 * outlive it, and replacing an element changes what an earlier selection points to. Problems that
 * do not come from the manifest text are added by hand.
 */
#include "mod/select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using q9mod::Mod;
using q9mod::Selection;
using Texts = std::vector<std::string>;

// A mod as discovery would give it, from its mod.ini text.
Mod mod(const std::string& id, const std::string& version, const std::string& requires_lines = "",
        const std::string& extra = "") {
    Mod m;
    m.folder = "/mods/" + id;
    m.folder_name = id;
    // `extra` lands after the requirement lines, still inside [requires], so it has to open a
    // section of its own, as "[tuning]" does below.
    m.manifest = q9mod::parse_manifest("[mod]\nid = " + id + "\nversion = " + version + "\napi = 3\n[requires]\n" +
                                       requires_lines + extra);
    return m;
}

std::vector<std::string> ids(const Selection& s) {
    std::vector<std::string> out;
    for (const Mod* m : s.mods) out.push_back(m->manifest.id);
    return out;
}

TEST(Select, NothingEnabled) {
    std::vector<Mod> mods = {mod("a", "1")};
    Selection s = q9mod::select(mods, {});
    EXPECT_TRUE(s.mods.empty());
    EXPECT_TRUE(s.left_out.empty());
    EXPECT_TRUE(s.warnings.empty());
}

TEST(Select, MissingAndUnusable) {
    std::vector<Mod> mods = {mod("a", "1"), mod("fast", "1", "", "[tuning]\npreset = tune.ini\n")};
    // Discovery gives this problem for a preset that is not there.
    mods[1].manifest.problems.push_back("[tuning] preset tune.ini is not there");
    // "a" is enabled twice but must be selected once and bring no warning.
    Selection s = q9mod::select(mods, {"a", "ghost", "a", "fast"});
    EXPECT_EQ(ids(s), Texts{"a"});
    EXPECT_EQ(s.mods[0], &mods[0]);
    EXPECT_EQ(s.left_out, (Texts{"ghost: not installed (no mod with that id in the mods folder)",
                                 "fast: [tuning] preset tune.ini is not there"}));
    EXPECT_TRUE(s.warnings.empty());
}

TEST(Select, RequirementsChain) {
    // a requires b, b requires x, x is not installed.
    std::vector<Mod> mods = {mod("a", "1", "b =\n"), mod("b", "1", "x = 2\n")};
    // Leaving out b makes a's requirement fail in turn, so one pass in the enabled order would not
    // be enough. The reasons appear in the order the mods drop out: b, then a.
    Selection s = q9mod::select(mods, {"a", "b"});
    EXPECT_TRUE(s.mods.empty());
    EXPECT_EQ(s.left_out, (Texts{"b: it requires x 2 or newer, which is not installed: left out",
                                 "a: it requires b, which is not on: left out"}));

    mods[1] = mod("b", "1", "x =\n");
    s = q9mod::select(mods, {"a", "b"});
    EXPECT_EQ(s.left_out, (Texts{"b: it requires x, which is not installed: left out",
                                 "a: it requires b, which is not on: left out"}));

    // A required mod that is installed but off, or cannot be used.
    mods = {mod("a", "1", "b =\n"), mod("b", "1"), mod("c", "1", "d = *\n"), mod("d", "1")};
    // d is enabled but broken, while b is sound but not enabled, so the two mods that need them
    // get different reasons.
    mods[3].manifest.problems.push_back("broken");
    s = q9mod::select(mods, {"a", "c", "d"});
    EXPECT_EQ(s.left_out, (Texts{"d: broken", "a: it requires b, which is not on: left out",
                                 "c: it requires d, which cannot be used: left out"}));
}

TEST(Select, Versions) {
    // Version parts compare as numbers: 1.10 satisfies 1.2 because 10 is more than 2, although as
    // text it would sort before it. 1.1 does not satisfy it.
    std::vector<Mod> mods = {mod("a", "1", "b = 1.2\n"), mod("b", "1.10")};
    EXPECT_EQ(ids(q9mod::select(mods, {"a", "b"})), (Texts{"a", "b"}));
    mods[1] = mod("b", "1.1");
    Selection s = q9mod::select(mods, {"a", "b"});
    EXPECT_EQ(ids(s), Texts{"b"});
    EXPECT_EQ(s.left_out, Texts{"a: it requires b 1.2 or newer; version 1.1 is installed: left out"});
    // An empty version accepts any version, "0" included.
    mods = {mod("a", "1", "b =\n"), mod("b", "0")};
    EXPECT_EQ(ids(q9mod::select(mods, {"a", "b"})), (Texts{"a", "b"}));
}

TEST(Select, OrderWarnings) {
    std::vector<Mod> mods = {mod("a", "1", "b =\n"), mod("b", "1")};
    // The enabled order is kept even where it earns a warning; requirements do not reorder the
    // mods.
    Selection s = q9mod::select(mods, {"b", "a"});
    EXPECT_EQ(ids(s), (Texts{"b", "a"}));
    EXPECT_EQ(s.warnings, Texts{"a requires b and is below it: where both have a file, b's wins (move a up if it is "
                                "meant to change b)"});
    s = q9mod::select(mods, {"a", "b"});
    EXPECT_EQ(ids(s), (Texts{"a", "b"}));
    EXPECT_TRUE(s.warnings.empty());

    // Two mods that require each other both stay; the lower one is warned about.
    mods = {mod("a", "1", "b =\n"), mod("b", "1", "a =\n")};
    s = q9mod::select(mods, {"a", "b"});
    EXPECT_EQ(ids(s), (Texts{"a", "b"}));
    EXPECT_EQ(s.warnings, Texts{"b requires a and is below it: where both have a file, a's wins (move b up if it is "
                                "meant to change a)"});
}

TEST(Select, FirstFolderOfAnIdWins) {
    std::vector<Mod> mods = {mod("a", "1"), mod("a", "2")};
    mods[1].manifest.problems.push_back("id \"a\" is already taken by another folder");
    Selection s = q9mod::select(mods, {"a"});
    // Stops here if the list is empty, since the next line reads its first element.
    ASSERT_EQ(s.mods.size(), 1u);
    EXPECT_EQ(s.mods[0], &mods[0]);
}

}  // namespace
