// The launcher's pages by their place in the sidebar, as the self-check's
// steps turn to them with set_page.
#pragma once

namespace q9launcher::selfcheck {

inline constexpr int kPlayPage = 0;
inline constexpr int kGamePage = 1;
inline constexpr int kSavesPage = 2;
inline constexpr int kSettingsPage = 3;
inline constexpr int kControllersPage = 4;
inline constexpr int kHdPage = 5;
inline constexpr int kMusicPage = 6;
inline constexpr int kModsPage = 7;
inline constexpr int kStatsPage = 8;
inline constexpr int kShowroomPage = 9;
inline constexpr int kReplaysPage = 10;
inline constexpr int kCreditsPage = 11;

}  // namespace q9launcher::selfcheck
