/*
 * Checks how the text of a mod.ini becomes a Manifest, and the small rules that this reading rests
 * on. Most tests pass a whole text to parse_manifest and look at the fields together with two
 * lists: problems, for what is wrong with the mod, and notes, for what was ignored or assumed. The
 * lists are compared text by text and in order, so a message reworded in the parser has to be
 * reworded here as well. The later tests call the line splitter, the id and path checks and the
 * version comparison directly, with tables of edge cases. The tests share only constant texts, so
 * their order does not matter.
 */
#include "mod/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using q9mod::Manifest;
using q9mod::parse_manifest;

using Texts = std::vector<std::string>;

// A clean [mod] section of four lines: the lines a case adds start at line 5.
const std::string kHead = "[mod]\nid = fast\nversion = 1.2\napi = 3\n";

// Expected wherever a [script] section has no gameplay key at all. A key with an empty value is a
// problem instead of this note, as the "script empty gameplay" case shows.
const std::string kScriptNote =
    "[script] says nothing about gameplay: read as gameplay = yes (it may change the game; say gameplay = no for a "
    "script that only reads and draws)";

// Each case gives both lists in full, so an extra message fails it just as a missing one does.
// Messages tied to a line come first, in line order; those that need the whole file, such as a
// missing id or a section without its main key, follow without a line number.
TEST(Manifest, ProblemsAndNotesTable) {
    struct Case {
        const char* name;
        std::string text;
        Texts problems;
        Texts notes;
    };
    const Case cases[] = {
        {"empty file",
         "",
         {"no [mod] section", "no id (the [mod] section's id = ...)"},
         {"no api version: read as api 1 (add api = 3)", "no version: read as 0"}},
        {"clean", kHead, {}, {}},
        {"spaced header", "[ MOD ]\nid = fast\nversion = 1\napi = 3", {}, {}},
        {"words after the header", "[mod] trailing words\nid=fast\nversion=1\napi=3", {}, {}},
        {"unclosed header",
         "[mod\nid = fast\nversion = 1\napi = 3",
         {"no [mod] section", "no id (the [mod] section's id = ...)"},
         {"line 1: not \"key = value\" or [section]: ignored", "line 2: id before any [section]: ignored",
          "line 3: version before any [section]: ignored", "line 4: api before any [section]: ignored",
          "no api version: read as api 1 (add api = 3)", "no version: read as 0"}},
        {"keys lower-cased, values not",
         "[mod]\nID = MyMod\nversion = 1\napi = 3",
         {"id \"MyMod\": only a-z, 0-9, '.', '_' and '-' (up to 64, not starting with '.')"},
         {}},
        {"version given again", kHead + "version = 2", {}, {"line 5: version given again: the first one counts"}},
        {"api too new",
         "[mod]\nid = fast\nversion = 1\napi = 4",
         {"made for mod api 4; this port has api 3: a newer port is needed"},
         {}},
        {"api zero",
         "[mod]\nid = fast\nversion = 1\napi = 0",
         {"line 4: api \"0\" is not a version number (1, 2, ...)"},
         {}},
        {"api not a number",
         "[mod]\nid = fast\nversion = 1\napi = three",
         {"line 4: api \"three\" is not a version number (1, 2, ...)"},
         {}},
        {"priority", kHead + "priority = high", {"line 5: priority \"high\" is not a whole number"}, {}},
        {"code without api",
         "[mod]\nid = fast\nversion = 1\n[code]\nlinux = libfast.so",
         {"[code] needs api = 2 (the code-mod API; this mod says api 1)"},
         {"no api version: read as api 1 (add api = 3)"}},
        {"code without library",
         kHead + "[code]\ngameplay = yes",
         {"[code] names no library (windows = ..., linux = ..., macos = ...)"},
         {}},
        {"code library outside",
         kHead + "[code]\nlinux = ../libfast.so\nwindows = fast.dll",
         {"line 6: [code] linux \"../libfast.so\" is not a file inside the mod (no '..', no absolute path)"},
         {}},
        {"code empty gameplay is no",
         kHead + "[code]\nlinux = a.so\ngameplay =\nplatform = maybe",
         {"line 8: [code] platform = \"maybe\": yes or no"},
         {}},
        {"script empty gameplay",
         kHead + "[script]\nmain = scripts/main.lua\ngameplay =",
         {"line 7: [script] gameplay = \"\": yes or no"},
         {}},
        {"script main with backslash",
         kHead + "[script]\nmain = scripts\\main.lua\ngameplay = yes",
         {"line 6: [script] main \"scripts\\main.lua\": use '/' between folders"},
         {}},
        {"script main without folder",
         kHead + "[script]\nmain = main.lua\ngameplay = yes",
         {"line 6: [script] main \"main.lua\": put the script in a folder of the mod (scripts/main.lua)"},
         {}},
        {"script main not lua",
         kHead + "[script]\nmain = scripts/main.py\ngameplay = yes",
         {"line 6: [script] main \"scripts/main.py\" is not a .lua file"},
         {}},
        {"script main outside",
         kHead + "[script]\nmain = /scripts/main.lua\ngameplay = yes",
         {"line 6: [script] main \"/scripts/main.lua\" is not a file inside the mod (no '..', no absolute path)"},
         {}},
        {"script without main, after a problem",
         kHead + "[script]\nunsafe = perhaps\ngameplay = yes",
         {"line 6: [script] unsafe = \"perhaps\": yes or no"},
         {}},
        {"script without main",
         kHead + "[script]\ngameplay = no",
         {"[script] names no script (main = scripts/main.lua)"},
         {}},
        {"script with old api",
         "[mod]\nid = fast\nversion = 1\napi = 2\n[script]\nmain = s/m.lua",
         {"[script] needs api = 3 (the script API; this mod says api 2)"},
         {kScriptNote}},
        {"code and script",
         kHead + "[code]\nlinux = a.so\n[script]\nmain = s/m.lua\ngameplay = yes",
         {"[code] and [script] in one mod: a mod is a library or a script (make two mods)"},
         {}},
        {"unsafe without gameplay",
         kHead + "[script]\nmain = s/m.lua\ngameplay = no\nunsafe = yes",
         {"[script] unsafe = yes with gameplay = no: an unsafe script writes the game (say gameplay = yes, or drop "
          "unsafe)"},
         {}},
        {"calls without unsafe",
         kHead + "[script]\nmain = s/m.lua\ncalls = 12",
         {},
         {"[script] calls without unsafe = yes: q9.call is refused all the same (add unsafe = yes)", kScriptNote}},
        {"budget and memory bounds",
         kHead +
             "[script]\nmain = s/m.lua\ngameplay = yes\nbudget = 9999\nmemory = 0\n[script]\nbudget = 1\nmemory = 2",
         {"line 8: [script] budget \"9999\": Lua instructions per VBlank, 10000 to 50000000",
          "line 9: [script] memory \"0\": megabytes, 1 to 512"},
         {"line 11: budget given again: the first one counts", "line 12: memory given again: the first one counts"}},
        {"calls bad piece",
         kHead + "[script]\nmain = s/m.lua\ngameplay = yes\nunsafe = yes\ncalls = 0x1G",
         {"line 9: [script] calls \"0x1G\": the game functions' addresses (0x00151780, ...), separated by commas"},
         {}},
        {"calls 0x alone",
         kHead + "[script]\nmain = s/m.lua\ngameplay = yes\nunsafe = yes\ncalls = 0x",
         {"line 9: [script] calls \"0x\": the game functions' addresses (0x00151780, ...), separated by commas"},
         {}},
        {"requires",
         kHead + "[requires]\nother = *\nsecond =\nOther = 2\nbad id! = 1\nthird = 1 .0\nfast = 1",
         {"line 9: [requires] \"bad id!\" is not a mod id", "line 10: [requires] third: version \"1 .0\" has spaces",
          "[requires] names the mod itself"},
         {"line 8: other given again: the first one counts"}},
        {"unknown sections and keys",
         "colour = red\n" + kHead +
             "shade = blue\n[extras]\nanything = 1\n[files]\nlayout = x\n[tuning]\ncar = y\n"
             "[textures]\nsize = 2\n[code]\nlinux = a.so\nabi = 1\n[script]\nsandbox = on\n"
             "no equals here",
         {"[script] names no script (main = scripts/main.lua)",
          "[code] and [script] in one mod: a mod is a library or a script (make two mods)"},
         {"line 1: colour before any [section]: ignored", "line 6: [mod] shade is not known: ignored",
          "line 7: section [extras] is not used by this port (api 3)", "line 10: [files] layout is not known: ignored",
          "line 12: [tuning] car is not known: ignored", "line 14: [textures] size is not known: ignored",
          "line 17: [code] abi is not known: ignored", "line 19: [script] sandbox is not known: ignored",
          "line 20: not \"key = value\" or [section]: ignored", kScriptNote}},
        {"version with a space", "[mod]\nid = fast\napi = 3\nversion = 1 beta", {"version \"1 beta\" has spaces"}, {}},
        {"empty version", "[mod]\nid = fast\napi = 3\nversion =", {}, {"no version: read as 0"}},
        {"empty root",
         kHead + "[files]\nroot =",
         {"[files] root \"\" is not a folder inside the mod (no '..', no absolute path)"},
         {}},
        {"paths outside",
         kHead + "[files]\npatches = ../p\n[textures]\npack =\n[tuning]\npreset = C:/tune.ini",
         {"[files] patches \"../p\" is not a folder inside the mod (no '..', no absolute path)",
          "[textures] pack \"\" is not a folder inside the mod (no '..', no absolute path)",
          "[tuning] preset \"C:/tune.ini\" is not a file inside the mod (no '..', no absolute path)"},
         {}},
        {"bad id",
         "[mod]\nid = .hidden\nversion = 1\napi = 3",
         {"id \".hidden\": only a-z, 0-9, '.', '_' and '-' (up to 64, not starting with '.')"},
         {}},
    };
    for (const Case& c : cases) {
        Manifest m = parse_manifest(c.text);
        // The case's name goes into the failure text, because the loop runs on after a failed case
        // and the source line is the same for all of them.
        EXPECT_EQ(m.problems, c.problems) << c.name;
        EXPECT_EQ(m.notes, c.notes) << c.name;
    }
}

TEST(Manifest, AFileOfJunkLinesKeepsAFewTextsAndCountsTheRest) {
    // 200,000 junk lines (a mod.ini of about 1 MiB) and 100 bad [requires]
    // keys: the first sixteen of each are kept, the rest only counted.
    std::string text = kHead;
    for (int i = 0; i < 200000; ++i) text += "junk\n";
    text += "[requires]\n";
    // The number makes every key different, so none can be taken for a repeat of another, which
    // would be a note and not a problem.
    for (int i = 0; i < 100; ++i) text += "Bad Id " + std::to_string(i) + " = 1\n";
    const Manifest m = parse_manifest(text);
    // Stops the test here if the size is wrong: front() and back() need a list that is not empty.
    ASSERT_EQ(m.notes.size(), q9mod::kManifestTexts);
    EXPECT_EQ(m.notes.front(), "line 5: not \"key = value\" or [section]: ignored");
    EXPECT_EQ(m.notes.back(), "line 20: not \"key = value\" or [section]: ignored");
    EXPECT_EQ(m.more_notes, 200000u - q9mod::kManifestTexts);
    ASSERT_EQ(m.problems.size(), q9mod::kManifestTexts);
    // The key was written "Bad Id 0"; the message shows it in lower case because keys are lowered
    // before they are judged.
    EXPECT_EQ(m.problems.front(), "line 200006: [requires] \"bad id 0\" is not a mod id");
    EXPECT_EQ(m.more_problems, 100u - q9mod::kManifestTexts);

    // Sixteen are all kept, nothing counted.
    std::string edge = kHead;
    // Exactly as many notes as fit. One counted as left over here would mean that the limit is
    // tested one too early.
    for (int i = 0; i < 16; ++i) edge += "junk\n";
    const Manifest e = parse_manifest(edge);
    EXPECT_EQ(e.notes.size(), 16u);
    EXPECT_EQ(e.more_notes, 0u);
    EXPECT_EQ(e.more_problems, 0u);
}

// Values are kept nearly as written: a pair of quotes around the whole value goes, a lone quote
// stays, and a '#' after the start of a line is part of the value. Paths keep their backslashes,
// inner spaces and closing slash, so code that uses them has to cope with both kinds of separator.
TEST(Manifest, FieldsAndDefaults) {
    Manifest m = parse_manifest(
        "[mod]\nid = fast\nname = \"Fast cars\"\nversion = 1.2\nauthor = Someone # not a comment\n"
        "description = \"\napi = 3\npriority = -0005\n[files]\nroot = my data\\sub\npatches = p/\n"
        "[textures]\npack = hd\n[tuning]\npreset = tune.ini\n[requires]\nother = *\nThird = 1.0\n");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m.problems.empty()) << m.problems.front();
    EXPECT_EQ(m.id, "fast");
    EXPECT_EQ(m.name, "Fast cars");
    EXPECT_EQ(m.version, "1.2");
    EXPECT_EQ(m.author, "Someone # not a comment");
    EXPECT_EQ(m.description, "\"");
    EXPECT_EQ(m.api, 3);
    // Leading zeros and a minus sign are accepted: "-0005" is decimal -5.
    EXPECT_EQ(m.priority, -5);
    EXPECT_EQ(m.root, "my data\\sub");
    EXPECT_EQ(m.patches, "p/");
    EXPECT_EQ(m.pack, "hd");
    EXPECT_EQ(m.preset, "tune.ini");
    ASSERT_EQ(m.requirements.size(), 2u);
    EXPECT_EQ(m.requirements[0].id, "other");
    // "*" asks for no particular version and is stored as an empty text.
    EXPECT_EQ(m.requirements[0].version, "");
    EXPECT_EQ(m.requirements[1].id, "third");
    EXPECT_EQ(m.requirements[1].version, "1.0");

    // An empty name falls back to the id. A missing version is "0" and a missing api is 1, not the
    // newest one, so a mod that wants [code] or [script] has to state its api. The data and
    // patches folders have default names, while a texture pack has none.
    Manifest d = parse_manifest("[mod]\nid = fast\nname =\n");
    EXPECT_EQ(d.name, "fast");
    EXPECT_EQ(d.version, "0");
    EXPECT_EQ(d.api, 1);
    EXPECT_EQ(d.root, "data");
    EXPECT_EQ(d.patches, "patches");
    EXPECT_EQ(d.pack, "");
    EXPECT_FALSE(d.code.present);
    EXPECT_FALSE(d.script.present);
}

// Section names, keys and yes/no words are read without regard to case, and true, on and off work
// beside yes and no. The values of paths keep their case.
TEST(Manifest, CodeAndScriptSections) {
    Manifest c =
        parse_manifest(kHead + "[CODE]\nLinux = bin\\libfast.so\nwindows = fast.dll\ngameplay = YES\nplatform = off\n");
    EXPECT_TRUE(c.problems.empty());
    EXPECT_TRUE(c.code.present);
    // A backslash is accepted in a library path and kept, unlike in the script's main, where the
    // table above expects it to be refused.
    EXPECT_EQ(c.code.linux, "bin\\libfast.so");
    EXPECT_EQ(c.code.path_for("linux"), "bin\\libfast.so");
    EXPECT_EQ(c.code.path_for("windows"), "fast.dll");
    EXPECT_EQ(c.code.path_for("macos"), "");
    // A system the manifest has no key for gives the same empty path as one whose library is not
    // named.
    EXPECT_EQ(c.code.path_for("beos"), "");
    EXPECT_TRUE(c.code.gameplay);
    EXPECT_FALSE(c.code.platform);
    // The expected name is fixed, so this check holds only where host_system gives "linux".
    EXPECT_EQ(q9mod::host_system(), "linux");

    // The upper limits themselves are allowed: 50000000 instructions and 512 megabytes. The .lua
    // ending may be in any case. In calls, decimal and hexadecimal numbers can be mixed, 0X works
    // like 0x, blanks around a piece and empty pieces are dropped, and the largest 32-bit address
    // is still accepted.
    Manifest s = parse_manifest(kHead +
                                "[script]\nmain = scripts/Main.LUA\ngameplay = true\nunsafe = on\nbudget = 50000000\n"
                                "memory = 512\ncalls = 0x00151780, 12,,\t0XFFFFFFFF\n");
    EXPECT_TRUE(s.problems.empty()) << s.problems.front();
    EXPECT_EQ(s.script.main, "scripts/Main.LUA");
    EXPECT_TRUE(s.script.gameplay_given);
    EXPECT_TRUE(s.script.unsafe);
    EXPECT_EQ(s.script.budget, 50000000u);
    EXPECT_EQ(s.script.memory, 512);
    EXPECT_EQ(s.script.calls, (std::vector<uint32_t>{0x151780u, 12u, 0xFFFFFFFFu}));

    // Above 1000000000 a number is not even a whole number; addresses stop
    // at the first bad piece, keeping those before it.
    Manifest b = parse_manifest(kHead +
                                "[script]\nmain = s/m.lua\ngameplay = yes\nunsafe = yes\nbudget = 1000000001\n"
                                "calls = 1, 0x100000000, 3\n");
    // A refused budget leaves the default of 1000000 in place. In calls, 0x100000000 needs 33 bits
    // and is the bad piece: 1 before it is kept and 3 after it is not read. That makes one problem
    // for each of the two lines.
    EXPECT_EQ(b.script.budget, 1000000u);
    EXPECT_EQ(b.script.calls, (std::vector<uint32_t>{1u}));
    EXPECT_EQ(b.problems.size(), 2u);

    std::string many = kHead + "[script]\nmain = s/m.lua\ngameplay = yes\nunsafe = yes\ncalls = ";
    // Writes the addresses 0 to 64, which is 65 of them, one over the limit. The comma after the
    // last adds no entry, as empty pieces are skipped.
    for (int i = 0; i < 65; ++i) many += std::to_string(i) + ",";
    Manifest m = parse_manifest(many);
    // Going over the limit is reported but does not shorten the list, so whoever reads calls has
    // to look at problems first.
    EXPECT_EQ(m.script.calls.size(), 65u);
    EXPECT_EQ(m.problems, Texts{"line 9: [script] calls: more than 64 functions"});
}

TEST(Manifest, ByteOrderMarkKeepsLineNumbers) {
    const std::string text = "[mod]\nid = fast\nwhat is this\r\nversion = 1\n";
    Manifest plain = parse_manifest(text);
    Manifest marked = parse_manifest("\xEF\xBB\xBF" + text);
    EXPECT_EQ(plain.problems, marked.problems);
    EXPECT_EQ(plain.notes, marked.notes);
    EXPECT_EQ(marked.notes.front(), "line 3: not \"key = value\" or [section]: ignored");
    EXPECT_EQ(marked.id, "fast");
    EXPECT_EQ(marked.version, "1");
}

// A line is split with no knowledge of the lines around it: a key_value line leaves section empty,
// and parse_manifest has to remember which section it is in.
TEST(Manifest, SplitIniLine) {
    using q9mod::IniLine;
    struct Case {
        std::string line;
        IniLine::Kind kind;
        std::string section, key, value;
    };
    // Comments count as blank, but only when '#' or ';' is the first character after blanks. Text
    // behind the closing bracket is dropped, and "[]" is a section with an empty name. The first
    // '=' splits the line, so "k = a = b" has the value "a = b". Quotes go only as an outer pair
    // of two separate characters: a single quote mark stays, and "a" b" loses its first and last
    // quote but keeps the one inside.
    const Case cases[] = {
        {"", IniLine::Kind::blank, "", "", ""},
        {" \t\r", IniLine::Kind::blank, "", "", ""},
        {"  # comment = 1", IniLine::Kind::blank, "", "", ""},
        {"; comment", IniLine::Kind::blank, "", "", ""},
        {"[ Mod ] x", IniLine::Kind::section, "mod", "", ""},
        {"[]", IniLine::Kind::section, "", "", ""},
        {"[mod", IniLine::Kind::bad, "", "", ""},
        {"just words", IniLine::Kind::bad, "", "", ""},
        {" Key Name = \"quoted value\" ", IniLine::Kind::key_value, "", "key name", "quoted value"},
        {"= value", IniLine::Kind::key_value, "", "", "value"},
        {"k = \"", IniLine::Kind::key_value, "", "k", "\""},
        {"k = \"\"", IniLine::Kind::key_value, "", "k", ""},
        {"k = \"a\" b\"", IniLine::Kind::key_value, "", "k", "a\" b"},
        {"k = a = b", IniLine::Kind::key_value, "", "k", "a = b"},
    };
    for (const Case& c : cases) {
        IniLine l = q9mod::split_ini_line(c.line);
        // The fields a kind does not use are checked as well: they must be empty, not hold
        // leftovers of the line.
        EXPECT_EQ(l.kind, c.kind) << c.line;
        EXPECT_EQ(l.section, c.section) << c.line;
        EXPECT_EQ(l.key, c.key) << c.line;
        EXPECT_EQ(l.value, c.value) << c.line;
    }
}

// An id has 1 to 64 characters, and upper case is refused, not lowered. The last id ends in a
// two-byte UTF-8 letter, so bytes above ASCII are refused too.
TEST(Manifest, ValidIdAndSafeRelative) {
    EXPECT_TRUE(q9mod::valid_id("fast"));
    EXPECT_TRUE(q9mod::valid_id("a.b_c-9"));
    EXPECT_TRUE(q9mod::valid_id(std::string(64, 'a')));
    EXPECT_FALSE(q9mod::valid_id(std::string(65, 'a')));
    EXPECT_FALSE(q9mod::valid_id(""));
    EXPECT_FALSE(q9mod::valid_id(".fast"));
    EXPECT_FALSE(q9mod::valid_id("Fast"));
    EXPECT_FALSE(q9mod::valid_id("fa st"));
    EXPECT_FALSE(q9mod::valid_id("f\xc3\xa9"));

    // '/' and '\' both separate parts, blanks at the ends are dropped, and one closing separator
    // is allowed. "..." and ".hidden" are ordinary names: only the parts "." and ".." are special.
    const char* inside[] = {"data", "textures/", "a/b.txt", "a\\b", " data ", "a/b/", "...", ".hidden/x"};
    // The check goes by the text and does not resolve it: "a/../b" is refused although it would
    // end up inside. Empty parts are refused, so "a//" fails where "a/" passes, and so is a colon,
    // whether it follows a drive letter or a longer name.
    const char* outside[] = {"",    "  ",   "/x",    "\\x",    "C:/x", "dev:", "../x", "a/../b",
                             "./a", "a//b", "a/./b", "a\\\\b", "..",   "a/..", "a//"};
    for (const char* t : inside) EXPECT_TRUE(q9mod::safe_relative(t)) << t;
    for (const char* t : outside) EXPECT_FALSE(q9mod::safe_relative(t)) << t;
}

// The result is exactly -1, 0 or 1, not just any negative or positive number, and the tables rely
// on that.
TEST(Manifest, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // Versions are compared part by part between dots. A part of digits is a number, so 1.10 is
    // above 1.9 and "01" equals "1"; an empty or missing part is 0, so "1.0" equals "1" and "1..2"
    // equals "1.0.2". Any other part is text, which is below every number: in "1.2beta" the part
    // "2beta" loses to 2. Two texts are compared byte by byte as unsigned values, which puts 0xff
    // above 'a'; with a signed char it would come out below.
    const Case cases[] = {
        {"1.10", "1.9", 1},
        {"1.0", "1", 0},
        {"1.2beta", "1.2", -1},
        {"", "0.0", 0},
        {"1.", "1", 0},
        {" 1.0 ", "1", 0},
        {"01", "1", 0},
        {"2", "2beta", 1},
        {"x1", "1", -1},
        {"1.2.3", "1.2", 1},
        {"1.2", "1.2.3", -1},
        {"", "", 0},
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {".5", "0.5", 0},
        {"1..2", "1.0.2", 0},
        {"\xff", "a", 1},
        // 18 digits are a number; 19 are text, which loses to any number.
        {"999999999999999999", "1", 1},
        {"1000000000000000000", "2", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(q9mod::compare_versions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign, so the table needs each pair in one order only.
        EXPECT_EQ(q9mod::compare_versions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
}

}  // namespace
