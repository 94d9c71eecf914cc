/*
 * Turns the stored run state into a kind and a sentence, and decides whether the launcher stays
 * open. The kind from summarize_run is what skip_launcher expects in last_run, and skip_block_text
 * words the reason that skip_launcher returns. None of these functions changes the stored state.
 */
#include "core/run_summary.h"

namespace q9launcher {

RunSummary summarize_run(const q9settings::RunState& state, bool stored) {
    // Without a stored file the contents of state are ignored.
    if (!stored) return {0, "No run yet."};
    if (!state.running) return {1, "The last run ended cleanly."};
    // The launcher only reads the state; this is what the next plain start does.
    q9settings::StartDecision next = q9settings::start_run(state, false);
    // The count in the text comes from the decision's follow-up state, not from the state passed
    // in.
    if (next.safe)
        return {3, "The last " + std::to_string(next.next.unclean) +
                       " runs did not end cleanly: the next start uses safe mode."};
    return {2, "The last run did not end cleanly (or the game is still running)."};
}

SkipBlock skip_launcher(const SkipInput& in) {
    // The order decides which reason is reported when several hold. This one comes first and has
    // no sentence, so with the setting on, no later reason is shown.
    if (in.launcher_at_start) return SkipBlock::LauncherAtStart;
    if (in.launcher_option) return SkipBlock::LauncherOption;
    if (in.key_held) return SkipBlock::KeyHeld;
    if (!in.game_data_ok) return SkipBlock::GameDataMissing;
    if (in.game_data_wont_run) return SkipBlock::GameDataWontRun;
    if (!in.program_present) return SkipBlock::ProgramMissing;
    // Kinds 2 and 3 are the unclean ones; 0 and 1 let the game start directly.
    if (in.last_run == 2 || in.last_run == 3) return SkipBlock::UncleanRun;
    return SkipBlock::None;
}

std::string skip_block_text(SkipBlock reason) {
    switch (reason) {
        case SkipBlock::LauncherOption: return "The launcher opened because it was started with --launcher.";
        case SkipBlock::KeyHeld: return "The launcher opened because Shift or a controller's Back / Select was held.";
        case SkipBlock::GameDataMissing: return "The launcher opened because the game data is not set or is missing.";
        case SkipBlock::GameDataWontRun:
            return "The launcher opened because the game data will not run (see Game data below).";
        case SkipBlock::ProgramMissing: return "The launcher opened because the game program is not beside it.";
        case SkipBlock::UncleanRun: return "The launcher opened because the last run did not end cleanly.";
        case SkipBlock::PortableAnswer: return "The launcher opened because portable mode needs your answer.";
        case SkipBlock::UnreadFile: return "The launcher opened because a file of its data folder cannot be read.";
        // A new SkipBlock value without its own case also ends up here and shows no text.
        default: return {};
    }
}

}  // namespace q9launcher
