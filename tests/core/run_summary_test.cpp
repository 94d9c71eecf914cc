/*
 * Covers two decisions about the last run: the sentence that sums it up, and whether the launcher
 * may be skipped so that the game starts at once. summarize_run turns a run state into a kind from
 * 0 to 3, and the same numbers go into skip_launcher as last_run. When several reasons hold,
 * skip_launcher returns just one SkipBlock, and skip_block_text turns that into the sentence for
 * the player.
 */
#include "core/run_summary.h"

#include <gtest/gtest.h>

namespace q9launcher {
namespace {

TEST(RunSummary, Kinds) {
    struct Case {
        q9settings::RunState state;
        bool stored;
        int32_t kind;
        const char* text;
    };
    // The number in the state is one less than the count in the text: {true, 1} reads 2 runs and
    // {true, 11} reads 12. Without a stored state the rest is ignored, so {true, 5} still gives
    // kind 0; a false flag likewise overrules the 3 beside it.
    const Case cases[] = {
        {{true, 5}, false, 0, "No run yet."},
        {{false, 3}, true, 1, "The last run ended cleanly."},
        {{true, 0}, true, 2, "The last run did not end cleanly (or the game is still running)."},
        {{true, 1}, true, 3, "The last 2 runs did not end cleanly: the next start uses safe mode."},
        {{true, 11}, true, 3, "The last 12 runs did not end cleanly: the next start uses safe mode."},
    };
    for (const Case& c : cases) {
        RunSummary s = summarize_run(c.state, c.stored);
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(RunSummary, FirstReasonWins) {
    SkipInput start;  // everything fine: the game starts
    start.game_data_ok = true;
    start.program_present = true;
    start.last_run = 1;
    EXPECT_EQ(skip_launcher(start), SkipBlock::None);
    for (int32_t kind : {0, 1}) {
        SkipInput in = start;
        in.last_run = kind;
        EXPECT_EQ(skip_launcher(in), SkipBlock::None) << kind;
    }
    for (int32_t kind : {2, 3}) {
        SkipInput in = start;
        in.last_run = kind;
        EXPECT_EQ(skip_launcher(in), SkipBlock::UncleanRun) << kind;
    }

    // The game data and program flags keep their defaults, which count as missing. Each step then
    // clears the reason just returned, so that the next one in the order shows through.
    SkipInput worst;  // every reason at once
    worst.launcher_at_start = worst.launcher_option = worst.key_held = true;
    worst.game_data_wont_run = true;
    worst.last_run = 2;
    EXPECT_EQ(skip_launcher(worst), SkipBlock::LauncherAtStart);
    worst.launcher_at_start = false;
    EXPECT_EQ(skip_launcher(worst), SkipBlock::LauncherOption);
    worst.launcher_option = false;
    EXPECT_EQ(skip_launcher(worst), SkipBlock::KeyHeld);
    worst.key_held = false;
    EXPECT_EQ(skip_launcher(worst), SkipBlock::GameDataMissing);  // not ProgramMissing
    worst.game_data_ok = true;
    EXPECT_EQ(skip_launcher(worst), SkipBlock::GameDataWontRun);
    worst.game_data_wont_run = false;
    EXPECT_EQ(skip_launcher(worst), SkipBlock::ProgramMissing);
    worst.program_present = true;
    EXPECT_EQ(skip_launcher(worst), SkipBlock::UncleanRun);
}

TEST(RunSummary, ReasonTexts) {
    const char* texts[] = {
        "",
        "",
        "The launcher opened because it was started with --launcher.",
        "The launcher opened because Shift or a controller's Back / Select was held.",
        "The launcher opened because the game data is not set or is missing.",
        "The launcher opened because the game data will not run (see Game data below).",
        "The launcher opened because the game program is not beside it.",
        "The launcher opened because the last run did not end cleanly.",
        "The launcher opened because portable mode needs your answer.",
        "The launcher opened because a file of its data folder cannot be read.",
        "",
    };
    // The index is the enum's own value, so moving a SkipBlock entry breaks this table. Values 0,
    // 1 and 10 have no sentence, and neither has -1 below.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(skip_block_text(static_cast<SkipBlock>(i)), texts[i]) << i;
    EXPECT_EQ(skip_block_text(static_cast<SkipBlock>(-1)), "");
}

}  // namespace
}  // namespace q9launcher
