/*
 * Checks which settings wait for the next start, how a change to them is reported and how it is
 * undone. A reported change carries the row's texts as build_content shows them for the running
 * and for the new settings. mark_pending puts the same finding into a Content that is about to be
 * shown, and restart_ask_content turns a list of changes into a dialog. revert_next_start copies
 * the start values back and leaves other settings as they are.
 */
#include "settings/next_start.h"

#include <gtest/gtest.h>

#include "content_support.h"
#include "settings/translate.h"

namespace q9settings {
namespace {

using testing::find_row;

TEST(NextStart, RowsAreExactlyTheStartOnlyIds) {
    for (uint32_t id :
         {9u, 10u, 11u, 20u, 21u, 22u, 103u, 104u, 160u, 170u, 270u, 383u, 384u, 389u, 470u, 620u, 670u, 715u, 716u})
        EXPECT_TRUE(next_start_row(id)) << id;
    // These include the ids just outside the accepted runs, such as 8 and 12 around 9 to 11, so a
    // range one too wide fails. The last is the id that the restart dialog gives its heading rows.
    for (uint32_t id : {0u,   8u,   12u,  23u,  102u, 105u, 161u, 382u, 385u, 386u,
                        387u, 388u, 390u, 469u, 471u, 619u, 671u, 714u, 717u, 0xFFFF0283u})
        EXPECT_FALSE(next_start_row(id)) << id;
}

TEST(NextStart, ChangesCompareShownTexts) {
    Settings running;
    Env env;
    Settings now = running;
    // Changed and changed back: no change.
    now.filter = static_cast<uint8_t>((running.filter + 1) % kFilterCount);
    now.filter = running.filter;
    EXPECT_TRUE(next_start_changes(running, env, now, env).empty());

    now.record_replays = running.record_replays ? 0 : 1;
    // The modulo keeps the new filter in range even when the running one is the last.
    now.filter = static_cast<uint8_t>((running.filter + 1) % kFilterCount);
    const auto changes = next_start_changes(running, env, now, env);
    ASSERT_EQ(changes.size(), 2u);
    // In the new content's order: GRAPHICS before GAME.
    EXPECT_EQ(changes[0].id, 21);
    EXPECT_EQ(changes[0].label, "TEXTURE FILTERING");
    EXPECT_EQ(changes[0].before, testing::shown(*find_row(build_content(running, env), 21)));
    EXPECT_EQ(changes[0].after, testing::shown(*find_row(build_content(now, env), 21)));
    EXPECT_NE(changes[0].before, changes[0].after);
    EXPECT_EQ(changes[1].id, 160);
    EXPECT_EQ(changes[1].before, running.record_replays ? "On" : "Off");
}

TEST(NextStart, RowsOnlyOneSideShowsAreNotReported) {
    Settings running;
    Settings now = running;
    now.xbox_textures = !running.xbox_textures;
    Env with;
    with.xbox_textures_imported = true;
    const Env without;
    // The import flag decides whether row 383 exists. These two checks make sure that the empty
    // results below come from the row missing on one side.
    ASSERT_NE(find_row(build_content(running, with), 383), nullptr);
    ASSERT_EQ(find_row(build_content(running, without), 383), nullptr);
    EXPECT_TRUE(next_start_changes(running, with, now, without).empty());
    EXPECT_TRUE(next_start_changes(running, without, now, with).empty());
    ASSERT_EQ(next_start_changes(running, with, now, with).size(), 1u);
}

TEST(NextStart, MarkPendingMarksOnlyChangedRows) {
    Settings running;
    Env env;
    Settings now = running;
    now.record_replays = running.record_replays ? 0 : 1;
    for (const std::string language : {"", "XX"}) {
        Content shown = build_content(now, env);
        const Row unchanged = *find_row(shown, 21);
        const std::string help = find_row(shown, 160)->help;
        mark_pending(shown, running, env, language);
        // The pointer is used again after the second mark_pending, so that call must edit the rows
        // in place and not add or move any.
        const Row* row = find_row(shown, 160);
        EXPECT_EQ(row->values[row->value], (now.record_replays ? "On" : "Off") + std::string(" *"));
        EXPECT_EQ(row->help, "Changed: applies at the next start. " + help);
        EXPECT_EQ(*find_row(shown, 21), unchanged);
        // A second call marks again.
        mark_pending(shown, running, env, language);
        // Marks pile up, from "On" to "On *" to "On * *", so content has to be built afresh before
        // it is marked again.
        EXPECT_EQ(row->values[row->value].substr(row->values[row->value].size() - 4), " * *");
    }
}

TEST(NextStart, MarkPendingComparesTranslatedActionTexts) {
    Settings running;
    Env env;
    const std::string language = "FR";
    Content shown = build_content(running, env);
    translate(shown, language);
    const Row before = *find_row(shown, 104);
    // shown is already in French here; held against untranslated running texts, row 104 could look
    // changed although no setting was.
    mark_pending(shown, running, env, language);
    EXPECT_EQ(*find_row(shown, 104), before);

    Settings now = running;
    now.hd_pack_dir = "/packs/Sharp";
    shown = build_content(now, env);
    translate(shown, language);
    mark_pending(shown, running, env, language);
    // Only the last part of the folder path is shown, so /packs/Sharp reads Sharp.
    EXPECT_EQ(find_row(shown, 104)->values[0], "Sharp *");
    EXPECT_NE(find_row(shown, 104)->help.find(translate_text("Changed: applies at the next start.", language)),
              std::string::npos);
}

TEST(NextStart, RestartQuestion) {
    struct Case {
        bool race, can_restart;
        std::vector<PendingChange> changes;
    };
    const std::vector<PendingChange> two = {{21, "TEXTURE FILTERING", "A", "B"}, {160, "RECORD REPLAYS", "Off", "On"}};
    for (const Case& c : {Case{false, true, {}}, Case{true, true, two}, Case{true, false, two}}) {
        const Content content = restart_ask_content(c.changes, c.race, c.can_restart);
        EXPECT_EQ(content.title, "APPLIES AT THE NEXT START");
        EXPECT_TRUE(content.dialog);
        EXPECT_EQ(content.back_hint, "BACK  KEEP");
        EXPECT_EQ(content.prompt_words[3], "KEEP");
        EXPECT_EQ(content.prompt_words[13], "KEEP");
        ASSERT_EQ(content.tabs.size(), 1u);
        const auto& rows = content.tabs[0].rows;
        // Keep and revert are there in each case, apply only when a restart is possible: 0 + 3, 2
        // + 3 and 2 + 2 rows for the three cases.
        ASSERT_EQ(rows.size(), c.changes.size() + (c.can_restart ? 3 : 2));
        for (size_t i = 0; i < c.changes.size(); ++i) {
            EXPECT_EQ(rows[i].id, static_cast<int32_t>(0xFFFF0283u));
            EXPECT_EQ(rows[i].kind, kHeading);
        }
        if (!c.changes.empty()) {
            EXPECT_EQ(rows[1].label, "RECORD REPLAYS: Off  >  On");
        }
        size_t i = c.changes.size();
        EXPECT_EQ(rows[i].id, kRestartKeep);
        if (c.can_restart) {
            ++i;
            EXPECT_EQ(rows[i].id, kRestartApply);
            EXPECT_EQ(rows[i].values, std::vector<std::string>{"Restart"});
            EXPECT_EQ(rows[i].help.ends_with(" The race in progress ends."), c.race);
        }
        // Revert follows apply when there is one and keep otherwise, which is why i was moved on
        // above.
        EXPECT_EQ(rows[i + 1].id, kRestartRevert);
        for (size_t k = c.changes.size(); k < rows.size(); ++k) {
            EXPECT_EQ(rows[k].kind, kAction);
            EXPECT_EQ(rows[k].flags, 0);
            EXPECT_EQ(rows[k].swatch, kNoColour);
        }
    }
}

TEST(NextStart, RevertCopiesOnlyStartValues) {
    Settings from;
    Settings settings;
    settings.latency = from.latency + 1;
    // Either branch differs from the value in from, so a revert that forgot this field would show.
    settings.msaa = from.msaa == 4 ? 8 : 4;
    settings.language = "FR";
    settings.hd_pack_dir = "/x";
    settings.boot_to = from.boot_to + 1;
    settings.replays = from.replays + 1;
    settings.hud_colour_filter = from.hud_colour_filter + 1;
    revert_next_start(settings, from);
    Settings expected = from;
    // This is the one changed field that keeps its new value. Comparing whole records catches both
    // a start value left out of the copy and another field copied by mistake.
    expected.hud_colour_filter = settings.hud_colour_filter;
    EXPECT_EQ(settings, expected);
}

}  // namespace
}  // namespace q9settings
