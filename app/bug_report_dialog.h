// The Play page's "Bug report..." dialog: asks whether to make a report and
// whether it holds the active save, writes the report archive
// (q9port::make_bug_report), says where it went and what it holds, and opens
// its folder. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/bug_report.h"

namespace q9launcher {

struct App;

// Opens the question "Make a bug report?" with "Make report" (focused),
// "With my save" and "Cancel", replacing any open dialog.
void confirm_bug_report(App& app);

// Refreshes, then writes the report with the current report_with_save and
// shows "Bug report saved" with where it is and what it holds (then opens its
// folder when report_open_folder is set), or "No bug report" with the reason.
void write_bug_report(App& app);

// The report's input as the App fills it: the data folder; report_dir, else
// the first existing of Desktop, Documents and the data folder; the five
// newest runs; with report_with_save the active slot's save file when it is a
// file; the system description with the game data and launcher lines.
q9port::BugReportInput bug_report_input(const App& app);

// "no run logs yet", "the log of the last run and its controls", or "the logs
// of the last <n> runs and their controls", for the number of ".log" entries.
std::string report_logs_phrase(const std::vector<std::string>& entries);

}  // namespace q9launcher
