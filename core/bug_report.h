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
    std::string made_by;                 // empty: "the launcher"
    int64_t time = 0;                    // seconds since 1970; 0 means now
    uint64_t max_file_bytes = 25165824;  // a longer file keeps its head and tail (cap_bytes)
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
// nothing): the first limit/4 bytes, a marker line, the last bytes. The
// report reads a long file's head and tail alone, to the same result.
std::string cap_bytes(std::string_view text, uint64_t limit);
// HOME and USERPROFILE, without trailing separators, when 3 or more bytes.
std::vector<std::string> home_folders();
// The user's own names: the password database's name of this user, USER,
// LOGNAME and the last part of each home folder, each once.
std::vector<std::string> user_names();
// Home folders become "~", compared as whole path components (repeated
// separators and "." components between them alike; "/home/jane_b" and
// "/home/jane.old" are not "/home/jane"); other people's /home/<name> and
// /Users/<name> become "<user>"; and each of the user's names (those given, and the last
// part of each home) becomes "<user>" wherever it stands as a whole path
// component, in any letter case: after "/", "\", "%2F" or "%5C" (so also in
// "/home//NAME", "/home/./NAME", "\/home\/NAME", "%2Fhome%2FNAME",
// "C:\Users\\NAME", "/media/NAME", "home/NAME") and before the end or a
// byte that is no ASCII letter or digit. Names that hold a separator, "%",
// "<", ">", "~" or a control byte, or no letter or digit, are not used.
std::string redact_paths(std::string_view text, const std::vector<std::string>& homes,
                         const std::vector<std::string>& names = {});

}  // namespace q9port
