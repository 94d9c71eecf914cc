// The run summary: the lower half of the Play page, eight lines on what the
// next start of the game will use (game data, game program, save file, data
// folder, last run, settings, mods, version), each with a dot that says
// whether it is fine, worth a look or a problem. It only reads the App and
// registers no widgets. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace q9launcher {

struct App;

enum class SummaryDot { good, warning, danger };

struct SummaryLine {
    std::string label;  // plain: translated when drawn
    std::string value;  // plain, or marked verbatim when assembled from translated pieces and paths
    SummaryDot dot = SummaryDot::good;
};

// The eight lines, their pieces translated into the App's UI language where
// a value is assembled. `program` is the game program's path and `present`
// whether it is there (as the page's start buttons see it).
std::vector<SummaryLine> summary_lines(const App& app, const std::filesystem::path& program, bool present);

// Lays the lines out from y at x in width w and returns the bottom. With
// `draw` false it only measures; both passes end at the same bottom.
float play_summary(App& app, float x, float y, float w, const std::filesystem::path& program, bool present, bool draw);

}  // namespace q9launcher
