// The texts and hashes that identify mods and sets, and the texts made from
// a set for the game's renderer and its logs.
#include "mod/mod_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod/patch.h"
#include "mod/text.h"

namespace {

using q9mod::ActiveMod;
using q9mod::Overlay;
using q9mod::OverlayFile;

// Lets the tests state the expected text in place of a bare number, so a mismatch can be traced to
// the line format.
uint64_t fnv(const std::string& text) { return q9mod::fnv1a64(text.data(), text.size()); }

// The hash is simply set, not made from files, so tests of a set's texts can use small, readable
// values.
ActiveMod mod(std::string id, std::string version, uint64_t hash = 0) {
    ActiveMod m;
    m.id = std::move(id);
    m.version = std::move(version);
    m.hash = hash;
    return m;
}

Overlay overlay_of(std::vector<ActiveMod> active) {
    Overlay o;
    o.active = std::move(active);
    const std::string text = q9mod::set_hash_text(o.active);
    // An empty set keeps the default set_hash, although set_hash_text gives a header line even
    // then. The text is made from o.active, since the parameter has already been moved from.
    if (!o.active.empty()) o.set_hash = fnv(text);
    return o;
}

// Each file gives one line with its key, a decimal size and a hash of sixteen hex digits. A
// patched file is named by its key, not by the path of the patch, so the folder the mods are in
// does not change the hash.
TEST(ModHash, FileAndPatchLinesThenCodeAndScript) {
    OverlayFile whole;
    whole.key = "DATA/A.BIN";
    whole.size = 12;
    whole.fnv = 0xabc;
    OverlayFile patch;
    patch.key = "DATA/B.BIN";
    patch.size = 99;  // the result's size is not part of it: the patch names the result
    patch.fnv = 0x99;
    patch.patch = "/m/patches/DATA/B.BIN.q9patch";
    patch.patch_size = 70;
    patch.patch_fnv = 0x1234567890abcdefull;
    const std::string code = "code linux bin/libx.so 5 0000000000000000\n";
    const std::string script = "script main.lua missing\n";
    EXPECT_EQ(q9mod::mod_hash({whole, patch}, code, script), fnv("file DATA/A.BIN 12 0000000000000abc\n"
                                                                 "patch DATA/B.BIN 70 1234567890abcdef\n" +
                                                                 code + script));
    // With no text at all the hash is the FNV-1a start value, the hash of zero bytes.
    EXPECT_EQ(q9mod::mod_hash({}, "", ""), q9mod::kFnv1a64Basis);
}

// Many mods are hashed side by side: each mod's hash is still that of its
// own text, whatever the sizes of the mods hashed beside it (none, a few
// files, texts longer than the pieces the hash is made in, only code).
TEST(ModHash, ModsHashedTogetherEachGetTheirOwnText) {
    std::vector<ActiveMod> mods(11);
    q9mod::FileTexts texts;  // the files' texts
    for (size_t m = 0; m < mods.size(); ++m) {
        // Gives 40 files for mod 1, 160 for mod 2 and 4000 for mod 10. Mods 0 and 3 have none,
        // only a code text; mod 9 has both a code and a script text.
        const size_t files = m == 3 ? 0 : m * m * 40;
        for (size_t i = 0; i < files; ++i) {
            OverlayFile f;
            f.key = texts.keep("DATA/M" + std::to_string(m) + "/F" + std::to_string(i) + ".BIN");
            f.size = i * 7 + m;
            f.fnv = i * 0x9E3779B97F4A7C15ull;
            // Files 1, 6, 11 and so on are patched. The patch's hash is the inverse of the file's,
            // so using the wrong one of the two would show.
            if (i % 5 == 1) {
                f.patch = texts.keep("/m/patches/" + std::string(f.key) + ".q9patch");
                f.patch_size = i;
                f.patch_fnv = ~f.fnv;
            }
            mods[m].files.push_back(f);
        }
        if (m % 3 == 0) mods[m].code_text = "code linux bin/lib" + std::to_string(m) + ".so 5 0000000000000000\n";
        if (m % 4 == 1) mods[m].script_text = "script main.lua missing\n";
    }
    // Starts at 0 to cover an empty list, then adds one mod at a time, so each mod is hashed with
    // different neighbours.
    for (size_t count = 0; count <= mods.size(); ++count) {
        std::vector<const ActiveMod*> some;
        for (size_t m = 0; m < count; ++m) some.push_back(&mods[m]);
        const std::vector<uint64_t> hashes = q9mod::mod_hashes(some);
        ASSERT_EQ(hashes.size(), count);
        for (size_t m = 0; m < count; ++m)
            EXPECT_EQ(hashes[m], q9mod::mod_hash(mods[m].files, mods[m].code_text, mods[m].script_text))
                << m << " of " << count;
    }
    // The loop above only compares two functions with each other; this builds the text by hand.
    // Mod 2 has neither code nor script, so its file lines are the whole text.
    std::string text;
    for (const OverlayFile& f : mods[2].files)
        text += (f.patch.empty() ? "file " : "patch ") + std::string(f.key) + " " +
                std::to_string(f.patch.empty() ? f.size : f.patch_size) + " " +
                q9mod::hex64(f.patch.empty() ? f.fnv : f.patch_fnv) + "\n";
    EXPECT_EQ(q9mod::mod_hashes({&mods[2]}).front(), fnv(text));
}

TEST(SetHash, TextOfTheActiveModsInLoadOrder) {
    EXPECT_EQ(q9mod::set_hash_text({}), "q9mods api 1\n");
    // b stands before a to show that the list's order is kept and not sorted: load order is part
    // of what identifies a set.
    const std::vector<ActiveMod> set = {mod("b", "2.0", 0xff), mod("a", "1", 1)};
    EXPECT_EQ(q9mod::set_hash_text(set), "q9mods api 1\nmod b 2.0 00000000000000ff\nmod a 1 0000000000000001\n");
}

// A mod counts if it has a tuning file, a script not marked gameplay = no, or code marked gameplay
// = yes. Replaced files and a texture pack alone do not count.
TEST(GameplaySetHash, OnlyModsThatChangeGameplayCount) {
    ActiveMod files = mod("files", "1", 7);
    files.files.resize(3);
    files.texture_pack = "/m/files/hd";
    ActiveMod script = mod("script", "1", 8);
    script.script.present = true;  // a script is gameplay unless it says otherwise
    ActiveMod viewer = script;
    viewer.id = "viewer";
    viewer.script.gameplay = false;
    ActiveMod code_no = mod("code-no", "1", 9);
    code_no.code.present = true;
    ActiveMod code_yes = code_no;
    code_yes.id = "code-yes";
    code_yes.code.gameplay = true;
    ActiveMod tuned = mod("tuned", "1", 10);
    tuned.tuning = "/m/tuned/fast.ini";

    // If no mod counts, the result is empty and not the hash of the bare header line.
    EXPECT_EQ(q9mod::gameplay_set_hash({}), "");
    EXPECT_EQ(q9mod::gameplay_set_hash({files, viewer, code_no}), "");
    EXPECT_EQ(q9mod::gameplay_set_hash({files, script}),
              q9mod::hex64(fnv("q9mods gameplay 1\nmod script 1 0000000000000008\n")));
    EXPECT_EQ(q9mod::gameplay_set_hash({code_yes, files, tuned}),
              q9mod::hex64(fnv("q9mods gameplay 1\nmod code-yes 1 0000000000000009\nmod tuned 1 000000000000000a\n")));
    // The same two mods in the other order are a different set.
    EXPECT_NE(q9mod::gameplay_set_hash({code_yes, tuned}), q9mod::gameplay_set_hash({tuned, code_yes}));
    // Mods that do not count leave the hash as it is.
    EXPECT_EQ(q9mod::gameplay_set_hash({tuned, viewer}), q9mod::gameplay_set_hash({files, tuned, code_no}));
}

TEST(RendererArgs, QuotedFolderIdsAndSetHash) {
    std::string err = "unchanged";
    // Nothing active needs no arguments and is no error, so an empty result alone does not mean
    // failure: the caller has to look at err, which is left untouched unless something is wrong.
    EXPECT_EQ(q9mod::renderer_args("/home/p/mods", overlay_of({}), &err), "");
    EXPECT_EQ(err, "unchanged");
    const Overlay o = overlay_of({mod("a", "1", 1), mod("b", "1", 2)});
    EXPECT_EQ(q9mod::renderer_args("/home/p/my mods", o, &err),
              " --mods-dir \"/home/p/my mods\" --mods a,b --mods-hash " + q9mod::hex64(o.set_hash));
    EXPECT_EQ(err, "unchanged");
    // The folder is passed between quotes because its name may have spaces; a quote inside the
    // name would end the argument early.
    EXPECT_EQ(q9mod::renderer_args("/home/p/\"mods\"", o, &err), "");
    EXPECT_EQ(err, "the mods folder's name has a '\"': the renderer cannot be given it");
    EXPECT_EQ(q9mod::renderer_args("/home/p/\"mods\"", o), "") << "no reason asked";
}

// The count is singular for one file only, and zero is written out. A plain file mod gets no kind,
// and a mod with both code and script is listed as code alone.
TEST(Describe, NamesModsFilesAndKind) {
    EXPECT_EQ(q9mod::describe(overlay_of({})), "none");
    ActiveMod one = mod("one", "1.0");
    one.files.resize(1);
    ActiveMod none = mod("none", "2");
    none.code.present = true;
    none.script.present = true;  // code is named first
    ActiveMod lua = mod("lua", "3");
    lua.files.resize(2);
    lua.script.present = true;
    const Overlay o = overlay_of({one, none, lua});
    EXPECT_EQ(q9mod::describe(o), "one 1.0 (1 file), none 2 (0 files, code), lua 3 (2 files, script); set hash " +
                                      q9mod::hex64(o.set_hash));
}

}  // namespace
