// The UI walk's texts: the widget names and the keys / pad part of a page
// state's line, on WalkMovesResult values without a window. The walk itself
// runs in the self-check's full runs (selfcheck_run.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "selfcheck/walk.h"

namespace q9launcher::selfcheck {
namespace {

// A description of 48 bytes is kept whole. From 49 on, the first 45 are kept and three dots added,
// so the text between the quotes never exceeds 48 bytes.
TEST(WalkWidgetName, CutsLongDescriptionsAt49Bytes) {
    const std::string d48(48, 'a');
    // The last four bytes differ from the rest, so the expected name shows that exactly they are
    // dropped.
    const std::string d49 = std::string(45, 'b') + "cdef";
    struct Case {
        int index;
        std::string description;
        std::string name;
    } cases[] = {
        {0, "", "#0 \"\""},
        {7, "Turns it on.", "#7 \"Turns it on.\""},
        {3, d48, "#3 \"" + d48 + "\""},
        {12, d49, "#12 \"" + std::string(45, 'b') + "...\""},
        {1, std::string(200, 'x'), "#1 \"" + std::string(45, 'x') + "...\""},
    };
    for (const Case& c : cases) EXPECT_EQ(walk_widget_name(c.index, c.description), c.name) << c.description;

    // From the App's list; past its end the description is empty.
    App app;
    app.widgets.resize(2);
    app.widgets[1].description = d49;
    EXPECT_EQ(walk_widget_name(app, 1), "#1 \"" + std::string(45, 'b') + "...\"");
    // Index 2 is one past the end and -1 is below the start; both must give an empty description
    // and not read outside the list, while the number is still printed as given.
    EXPECT_EQ(walk_widget_name(app, 2), "#2 \"\"");
    EXPECT_EQ(walk_widget_name(app, -1), "#-1 \"\"");
}

// The fields not set here keep their defaults, which count as passed. Cases start from this and
// spoil what they need.
WalkMovesResult reached_all(int n) {
    WalkMovesResult r;
    r.widgets = n;
    r.reached = n;
    return r;
}

TEST(WalkPageCheck, TextsOfTheResults) {
    struct Case {
        const char* what;
        WalkMovesResult result;
        std::string text;
    };
    std::vector<Case> cases;
    {
        WalkMovesResult r;
        cases.push_back({"no widgets, stayed in the side bar", r, "PASS (no widgets: stays in the side bar)"});
        // Without widgets the sense of entry_ok turns: true means that the walk stayed in the side
        // bar.
        r.entry_ok = false;
        cases.push_back({"no widgets, went in", r, "FAIL (no widgets, but went into the page)"});
    }
    {
        WalkMovesResult r = reached_all(5);
        // A failed entry decides the text alone: the 0 of 5 reached is not mentioned.
        r.entry_ok = false;
        r.reached = 0;
        cases.push_back({"Right failed", r, "FAIL (Right did not go into the page)"});
    }
    cases.push_back(
        {"all clear", reached_all(5), "PASS (5 of 5 reached, Back to the side bar from each, the page's end shown)"});
    {
        WalkMovesResult r = reached_all(9);
        r.reached = 5;
        // At most three names are listed and the rest are counted, so four give three names "and 1
        // more". The detail follows after a semicolon.
        r.unreached = {2, 4, 6, 8};
        r.unreached_names = {"#2 \"Two\"", "#4 \"Four\"", "#6 \"Six\"", "#8 \"Eight\""};
        r.detail = "Back from #1 \"One\" did not go to the side bar";
        r.back_failures = 1;
        cases.push_back({"four unreached", r,
                         "FAIL (5 of 9 reached; not reached: #2 \"Two\", #4 \"Four\", #6 \"Six\" and 1 more; Back from "
                         "#1 \"One\" did not go to the side bar)"});
        // The case above holds its own copy of r, so r can be changed and used again.
        r.unreached = {2, 4, 6};
        r.unreached_names.pop_back();
        r.detail.clear();
        cases.push_back(
            {"three unreached", r, "FAIL (5 of 9 reached; not reached: #2 \"Two\", #4 \"Four\", #6 \"Six\")"});
        // A missing name gives empty quotes; the list of numbers decides how many are printed.
        r.unreached_names.clear();
        cases.push_back(
            {"unreached without names", r, "FAIL (5 of 9 reached; not reached: #2 \"\", #4 \"\", #6 \"\")"});
    }
    {
        WalkMovesResult r = reached_all(3);
        r.end_shown = false;
        r.detail = "Down pressed on and on stopped at 120 of 480 px";
        cases.push_back({"end not shown", r, "FAIL (3 of 3 reached; Down pressed on and on stopped at 120 of 480 px)"});
    }
    {
        // A failed check without a detail (an initially focused widget not shown) shows only in the verdict.
        WalkMovesResult r = reached_all(3);
        r.not_shown = 1;
        cases.push_back({"not shown at the start", r, "FAIL (3 of 3 reached)"});
        // Starts afresh so that not_shown doesn't carry over into this case.
        r = reached_all(3);
        r.move_failures = 1;
        r.detail = "a move from #0 \"A\" opened a dialog";
        cases.push_back({"a move opened a dialog", r, "FAIL (3 of 3 reached; a move from #0 \"A\" opened a dialog)"});
    }
    for (const Case& c : cases) EXPECT_EQ(walk_page_check(c.result), c.text) << c.what;
}

}  // namespace
}  // namespace q9launcher::selfcheck
