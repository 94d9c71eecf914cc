// Setting sets in their two text forms, and the live table that applies them
// at VBlank boundaries.
#include <gtest/gtest.h>

#include "mod/live_settings.h"

using q9mod::LiveSettings;
using q9mod::SettingRow;
using q9mod::SettingSet;

namespace {

// The base for choice and slider, which overwrite kind, names and count. The value stays at
// SettingRow's default, which the tests below see as 0, so a fresh toggle reads "off".
SettingRow toggle(const char* mod, const char* key) {
    SettingRow r;
    r.mod_id = mod;
    r.key = key;
    r.label = key;
    r.kind = q9mod::kToggle;
    r.value_names = {"off", "on"};
    r.count = 2;
    return r;
}

SettingRow choice(const char* mod, const char* key, std::vector<std::string> names) {
    SettingRow r = toggle(mod, key);
    r.kind = q9mod::kChoice;
    // Counted before the names are moved away: a moved-from vector may be empty, and the count
    // would then be wrong.
    r.count = uint32_t(names.size());
    r.value_names = std::move(names);
    return r;
}

SettingRow slider(const char* mod, const char* key, uint32_t levels) {
    SettingRow r = toggle(mod, key);
    r.kind = q9mod::kSlider;
    // Without names a value's text is its number: level 7 is requested and reported as "7".
    r.value_names.clear();
    r.count = levels;
    return r;
}

}  // namespace

// An entry is [VBlank:]mod.key=value; blanks around the parts are dropped, empty pieces between
// commas are skipped, and a missing VBlank is 0. The mod id ends at the first dot, so
// "mymod.the.key=" has the key "the.key".
TEST(SetSpec, EntriesAndErrors) {
    struct Case {
        const char* spec;
        bool ok;
        std::vector<SettingSet> sets;
        const char* err;
    };
    // A backslash keeps a comma inside the value and stays in the stored text; at the very end it
    // is a plain character. The 19-digit VBlank is refused although it would fit in 64 bits.
    const Case cases[] = {
        {"120:mymod.speed=fast, mymod.mode = Hard ,,",
         true,
         {{120, "mymod", "speed", "fast"}, {0, "mymod", "mode", "Hard"}},
         ""},
        {"mymod.speed=a:b", true, {{0, "mymod", "speed", "a:b"}}, ""},
        {"5 : mymod.speed=1", true, {{5, "mymod", "speed", "1"}}, ""},
        {"mymod.the.key=", true, {{0, "mymod", "the.key", ""}}, ""},
        {"m.k=a\\,b,m.k=c\\", true, {{0, "m", "k", "a\\,b"}, {0, "m", "k", "c\\"}}, ""},
        {" \t\r\n", true, {}, ""},
        {":mymod.speed=1", false, {}, "\":mymod.speed=1\": the VBlank is not a number"},
        {"1234567890123456789:m.k=1", false, {}, "\"1234567890123456789:m.k=1\": the VBlank is not a number"},
        {"mymod=1", false, {}, "\"mymod\": not <mod id>.<setting key>"},
        {"mymod.Speed=1", false, {}, "\"mymod.Speed\": not <mod id>.<setting key>"},
        {"7:mymod.speed", false, {}, "\"mymod.speed\": <mod>.<key>=<value>"},
        {"a.b=1, c.d, e.f=2", false, {{0, "a", "b", "1"}}, "\"c.d\": <mod>.<key>=<value>"},
    };
    for (const Case& c : cases) {
        // The entry already in the list shows that parsing appends. A failure takes nothing back:
        // "a.b=1, c.d, e.f=2" leaves a.b in the list, stops at c.d and does not reach e.f.
        std::vector<SettingSet> out{{9, "pre", "kept", "x"}};
        std::string err;
        EXPECT_EQ(q9mod::parse_set_spec(c.spec, out, &err), c.ok) << c.spec;
        std::vector<SettingSet> want{{9, "pre", "kept", "x"}};
        want.insert(want.end(), c.sets.begin(), c.sets.end());
        EXPECT_EQ(out, want) << c.spec;
        EXPECT_EQ(err, c.err) << c.spec;
    }
    std::vector<SettingSet> out;
    EXPECT_FALSE(q9mod::parse_set_spec("x.y", out));  // no error text asked for
}

TEST(SetLine, WritesAndReads) {
    EXPECT_EQ(q9mod::set_line({1200, "mymod", "speed", "fast"}), "set 1200 mymod.speed fast");
    // A value never breaks the line.
    EXPECT_EQ(q9mod::set_line({1, "m", "k", "a\r\nb\n"}), "set 1 m.k a  b ");

    struct Case {
        const char* line;
        bool ok;
        SettingSet set;
    };
    // Blanks before "set" and the line end are dropped, but exactly one space separates the parts:
    // "set  42" fails, while a second space after the key already belongs to the value.
    const Case cases[] = {
        {"set 42 mymod.label Big Red Car", true, {42, "mymod", "label", "Big Red Car"}},
        {"  set 42 mymod.label\r\n", true, {42, "mymod", "label", ""}},
        {"set 7 m.k  two lead", true, {7, "m", "k", " two lead"}},
        {"set  42 mymod.label x", false, {}},
        {"set 42", false, {}},
        {"set x mymod.label v", false, {}},
        {"SET 42 mymod.label v", false, {}},
        {"set 42 mymod v", false, {}},
        {"set 42 Mymod.label v", false, {}},
        {"set\t42 m.k v", false, {}},
    };
    for (const Case& c : cases) {
        SettingSet out;
        EXPECT_EQ(q9mod::set_from_line(c.line, out), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(out, c.set) << c.line;
        }
    }
    SettingSet back;
    // The round trip holds for values without line ends; set_line turns those into spaces, so they
    // do not come back.
    ASSERT_TRUE(q9mod::set_from_line(q9mod::set_line({3, "m", "k", "x y"}), back));
    EXPECT_EQ(back, (SettingSet{3, "m", "k", "x y"}));
}

// add returns the new row's index, or -1 for a mod and key already present, whose row keeps its
// value. remove_mod closes the gap: n's row moves from index 2 to 0, so indexes held across it go
// stale.
TEST(LiveSettings, RowsAreUniqueByModAndKey) {
    LiveSettings live;
    SettingRow a = toggle("m", "k");
    a.value = 1;
    EXPECT_EQ(live.add(a), 0);
    EXPECT_EQ(live.add(toggle("m", "K")), 1);  // case matters
    EXPECT_EQ(live.add(toggle("m", "k")), -1);
    EXPECT_EQ(live.rows[0].value, 1);
    EXPECT_EQ(live.add(toggle("n", "k")), 2);
    EXPECT_EQ(live.find("n", "k"), 2);
    EXPECT_EQ(live.find("N", "k"), -1);
    live.remove_mod("m");
    ASSERT_EQ(live.rows.size(), 1u);
    EXPECT_EQ(live.rows[0].mod_id, "n");
}

TEST(LiveSettings, RequestsApplyAtTheBoundaryBeforeSchedules) {
    LiveSettings live;
    live.add(toggle("m", "boost"));
    live.add(choice("m", "mode", {"easy", "hard", "mad"}));
    live.add(slider("m", "level", 11));

    // The answer comes at once and says whether the row exists and takes the text. Case is ignored
    // here: "ON" is later reported as "on".
    EXPECT_TRUE(live.request("m", "boost", "ON"));
    EXPECT_FALSE(live.request("m", "boost", "maybe"));
    EXPECT_FALSE(live.request("m", "nothing", "on"));
    EXPECT_EQ(live.rows[0].value, 0);  // nothing before the boundary

    // Entries for the same VBlank keep their given order, so mad is applied first and hard is what
    // remains.
    live.schedule({{10, "m", "mode", "mad"}, {10, "m", "mode", "hard"}});
    EXPECT_TRUE(live.request("m", "mode", "easy"));
    EXPECT_TRUE(live.request("m", "level", "7"));
    // Entries due at 10 are late, so they apply now and are reported with 12, the VBlank at which
    // they took effect.
    const std::vector<SettingSet> made = live.boundary(12);
    // The request for easy changes nothing (already easy) and is dropped.
    const std::vector<SettingSet> want = {
        {12, "m", "boost", "on"}, {12, "m", "level", "7"}, {12, "m", "mode", "mad"}, {12, "m", "mode", "hard"}};
    EXPECT_EQ(made, want);
    EXPECT_TRUE(live.requests.empty());

    // A request for the value already held is accepted, yet the boundary reports no change.
    EXPECT_TRUE(live.request("m", "boost", "on"));
    EXPECT_TRUE(live.boundary(13).empty());

    const std::vector<SettingSet> snap = live.snapshot(99);
    const std::vector<SettingSet> snap_want = {
        {99, "m", "boost", "on"}, {99, "m", "mode", "hard"}, {99, "m", "level", "7"}};
    EXPECT_EQ(snap, snap_want);
    // The mode row has three names, so 40 has no text and the snapshot gives an empty value.
    live.rows[1].value = 40;
    EXPECT_EQ(live.snapshot(1)[1].value, "");
}

TEST(LiveSettings, ScheduleKeepsWhatIsLeftSorted) {
    LiveSettings live;
    live.add(slider("m", "a", 101));
    live.schedule({{50, "m", "a", "50"}, {10, "m", "a", "10"}});
    EXPECT_EQ(live.boundary(20), (std::vector<SettingSet>{{20, "m", "a", "10"}}));
    // Adding drops the applied entry for 10, sorts the rest and sets next, the index of the first
    // entry still to apply, back to 0. The entry for 15 is already past and applies at the
    // following boundary.
    live.schedule({{15, "m", "a", "15"}});
    ASSERT_EQ(live.scheduled.size(), 2u);
    EXPECT_EQ(live.next, 0u);
    EXPECT_EQ(live.scheduled[0].vblank, 15u);
    EXPECT_EQ(live.scheduled[1].vblank, 50u);
    EXPECT_EQ(live.boundary(21), (std::vector<SettingSet>{{21, "m", "a", "15"}}));
    EXPECT_TRUE(live.boundary(49).empty());
    EXPECT_EQ(live.boundary(60), (std::vector<SettingSet>{{60, "m", "a", "50"}}));
}

TEST(LiveSettings, PlaybackRefusesRequestsAndIgnoresSchedules) {
    LiveSettings live;
    live.add(slider("m", "a", 101));
    ASSERT_TRUE(live.request("m", "a", "3"));
    // play sorts its list too and drops the request made just before, which would otherwise mix
    // into the recorded changes.
    live.play({{300, "m", "a", "30"}, {100, "m", "a", "10"}});
    EXPECT_TRUE(live.requests.empty());
    EXPECT_FALSE(live.request("m", "a", "4"));
    // Were this entry taken, the boundary at 50 would apply it.
    live.schedule({{1, "m", "a", "1"}});
    EXPECT_TRUE(live.boundary(50).empty());
    EXPECT_EQ(live.boundary(150), (std::vector<SettingSet>{{150, "m", "a", "10"}}));
    EXPECT_TRUE(live.boundary(299).empty());
    EXPECT_EQ(live.boundary(310), (std::vector<SettingSet>{{310, "m", "a", "30"}}));
    // Applying the last entry does not end playback.
    EXPECT_TRUE(live.playing);
}
