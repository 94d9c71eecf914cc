// Settings that the game reads only when it starts: telling them apart,
// marking changed ones in the in-game menu, listing the changes when the menu
// closes, the question that offers to keep, apply or revert them, and the
// revert itself. Only the game program calls these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/content.h"
#include "settings/settings.h"

namespace q9settings {

// The actions of the restart question.
inline constexpr int32_t kRestartKeep = 640;
inline constexpr int32_t kRestartApply = 641;
inline constexpr int32_t kRestartRevert = 642;
// The id of the question's change lines (headings, never focused).
inline constexpr int32_t kRestartChangeLine = heading_id(643);

struct PendingChange {
    int32_t id = 0;
    std::string label;
    std::string before;  // value text in the running settings
    std::string after;   // value text in the new settings
    bool operator==(const PendingChange&) const = default;
};

// True for the rows whose change takes effect only at the next start.
bool next_start_row(uint32_t id);

// The next-start rows whose shown value differs between the running and the
// new settings, in the order of the new content. Rows only one of the two
// contents has are not reported.
std::vector<PendingChange> next_start_changes(const Settings& running, const Env& running_env, const Settings& now,
                                              const Env& now_env);

// Marks the shown rows whose value differs from the running game's: " *"
// after the value name and a note before the help, in `language` (empty:
// English).
void mark_pending(Content& shown, const Settings& running, const Env& running_env, const std::string& language);

// The dialog listing the changes, with KEEP, APPLY AND RESTART (only when
// `can_restart`) and REVERT.
Content restart_ask_content(const std::vector<PendingChange>& changes, bool race_in_progress, bool can_restart);

// Copies the next-start values that live in the Settings from `from`.
void revert_next_start(Settings& settings, const Settings& from);

}  // namespace q9settings
