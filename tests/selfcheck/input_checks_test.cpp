// The verdicts of the input checks and the on-screen keyboard check, on
// made-up values; the checks themselves run in the whole --screenshot run
// (selfcheck_run.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui.h"
#include "selfcheck/input_checks.h"
#include "selfcheck/osk_checks.h"
#include "settings/settings.h"

using namespace q9launcher;
using namespace q9launcher::selfcheck;

namespace {

std::vector<Widget> described(const std::vector<std::string>& descriptions) {
    std::vector<Widget> out(descriptions.size());
    for (size_t i = 0; i < descriptions.size(); ++i) out[i].description = descriptions[i];
    return out;
}

TEST(RaceTimeCheck, CountsExactDescriptionsFromTheFirstRow) {
    const std::string hidden = "Choose the time of day for each race.";
    const std::vector<Widget> w = described({hidden, "tab", hidden + " ", "photo", hidden, ""});
    EXPECT_EQ(rows_described(w, 1, hidden), 1);  // the widget before the list and a longer text do not count
    EXPECT_EQ(rows_described(w, 0, hidden), 2);
    EXPECT_EQ(rows_described(w, 5, hidden), 0);
    EXPECT_EQ(rows_described(w, 6, hidden), 0);
    EXPECT_EQ(rows_described(w, -1, hidden), 0);
    EXPECT_TRUE(race_time_passes(1, 0));
    EXPECT_FALSE(race_time_passes(1, 1));   // the row shown once
    EXPECT_FALSE(race_time_passes(-1, 0));  // the list was not drawn
}

TEST(KeysCheck, BothValuesMustChangeAndTheFileHoldTheRest) {
    q9settings::Settings before;
    before.fullscreen = false;
    before.frame_cap = 2;
    q9settings::Settings now = before;
    now.fullscreen = true;
    now.frame_cap = 3;
    EXPECT_TRUE(keys_pass(false, 2, now, now));

    q9settings::Settings only_fullscreen = before;
    only_fullscreen.fullscreen = true;
    EXPECT_FALSE(keys_pass(false, 2, only_fullscreen, only_fullscreen));
    q9settings::Settings only_cap = before;
    only_cap.frame_cap = -1;
    EXPECT_FALSE(keys_pass(false, 2, only_cap, only_cap));

    q9settings::Settings other = now;  // both changed, but the file differs elsewhere
    other.music_folder = "/music";
    EXPECT_FALSE(keys_pass(false, 2, other, now));
    other = now;
    other.hd_pack_dir = "/hd";
    EXPECT_FALSE(keys_pass(false, 2, now, other));
}

TEST(WheelCheck, ThreeNotchesOrThePagesEnd) {
    struct Case {
        float greatest, scrolled;
        bool pass;
    };
    for (const Case& c : std::vector<Case>{
             {2000, 144, true},
             {2000, 143, true},  // within 1 px
             {2000, 142.5f, false},
             {2000, 0, false},  // the focused first row pulled the page back
             {100, 100, true},  // a page that scrolls less than three notches
             {100, 99, true},
             {100, 98, false},
             {0, 0, true},
         }) {
        EXPECT_EQ(wheel_passes(c.greatest, c.scrolled), c.pass) << c.greatest << " " << c.scrolled;
    }
}

TEST(ShowroomPadCheck, PaintMovesCarStaysThenCarMoves) {
    struct Case {
        size_t cars;
        int paints, paint_after;
        size_t a, b, f;
        const char* verdict;
    };
    for (const Case& c : std::vector<Case>{
             {0, 1, 0, 0, 0, 0, "SKIPPED"},
             {5, 3, 1, 0, 0, 1, "PASS"},
             {5, 3, 0, 0, 0, 1, "FAIL"},  // Down, Right left the paint
             {5, 3, 1, 0, 1, 1, "FAIL"},  // ... and changed the car
             {5, 3, 1, 2, 2, 2, "FAIL"},  // Up, Right kept the car
             {5, 1, 0, 0, 0, 4, "PASS"},  // one paint: any paint index will do
             {5, 1, 7, 0, 0, 4, "PASS"},
             {5, 1, 0, 0, 3, 4, "FAIL"},
         }) {
        EXPECT_STREQ(showroom_pad_verdict(c.cars, c.paints, c.paint_after, c.a, c.b, c.f), c.verdict)
            << c.cars << " " << c.paints << " " << c.paint_after << " " << c.a << " " << c.b << " " << c.f;
    }
}

TEST(OskCheck, EveryCharacterOfThePathNeedsAKey) {
    EXPECT_EQ(untypable_character("/tmp/q9selfcheck-Ab_3x/fresh/data/osk-check/Music for Q9"), "");
    EXPECT_EQ(untypable_character("~/a.b,c:d\\e"), "");
    EXPECT_EQ(untypable_character("/home/j\xc3\xb6rg/data"), "");               // on the symbols layer
    EXPECT_EQ(untypable_character("/home/j\xc3\xb6rg/\xc3\x96l"), "\xc3\x96");  // one code point, two bytes
    EXPECT_EQ(untypable_character("/a\tb"), "\t");
    EXPECT_EQ(untypable_character(""), "");
}

TEST(OskCheck, FourPlaceNamesAtMost) {
    using V = std::vector<std::string>;
    EXPECT_EQ(place_names_text(V{}), "");
    EXPECT_EQ(place_names_text(V{"Home"}), "Home");
    EXPECT_EQ(place_names_text(V{"Home", "Desktop", "Documents", "Downloads"}), "Home, Desktop, Documents, Downloads");
    EXPECT_EQ(place_names_text(V{"Home", "Desktop", "Documents", "Downloads", "Music"}),
              "Home, Desktop, Documents, Downloads, ...");
}

}  // namespace
