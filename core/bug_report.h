// Bug-report archives: the build, the system, the port's ini files, the
// newest runs' logs and, when asked, the save, in one ZIP on the desktop.
// Home folders and other user names are hidden in every text first, and very
// large files are cut in the middle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9port {

struct BugReportInput {
    std::filesystem::path data_folder;  // the ini files and the logs folder
    std::filesystem::path folder;       // where the archive goes
    int32_t max_runs = 5;               // newest runs to include; negative counts as 0
    std::filesystem::path save_path;    // empty: no save asked for
    std::string system_description;
    std::string made_by;  // empty: "the launcher"
    int64_t time = 0;     // seconds since 1970; 0 means now
    uint64_t max_file_bytes = 25165824;
};

struct BugReportResult {
    bool ok = false;
    std::filesystem::path path;
    std::string error;
    std::vector<std::string> entries;  // written, in order; empty on failure
};

BugReportResult make_bug_report(const BugReportInput& input);

// "bug-report-YYYYMMDD-HHMMSS.zip" in local time.
std::string bug_report_name(int64_t time);
// The first candidate that is an existing folder (links followed), or empty.
std::filesystem::path report_folder(const std::vector<std::filesystem::path>& candidates);
// The text cut in the middle when longer than `limit` (limits below 64 cut
// nothing): the first limit/4 bytes, a marker line, the last bytes.
std::string cap_bytes(std::string_view text, uint64_t limit);
// HOME and USERPROFILE, without trailing separators, when 3 or more bytes.
std::vector<std::string> home_folders();
// Home folders become "~"; other people's /home/<name> and /Users/<name>
// become "<user>".
std::string redact_paths(std::string_view text, const std::vector<std::string>& homes);

}  // namespace q9port
