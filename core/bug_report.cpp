#include "core/bug_report.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "asset/ascii.h"
#include "core/paths.h"
#include "core/read_file.h"
#include "core/run_logs.h"
#include "core/version.h"
#include "core/zip_writer.h"

namespace fs = std::filesystem;

namespace q9port {

namespace {

using q9asset::ascii_lower;
bool is_sep(char c) { return c == '/' || c == '\\'; }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Trailing separators stripped; empty when fewer than 3 bytes remain.
std::string prepared_home(std::string_view h) {
    if (h.size() < 2) return {};
    while (!h.empty() && is_sep(h.back())) h.remove_suffix(1);
    return h.size() >= 3 ? std::string(h) : std::string();
}

// Case-insensitive (ASCII) match with "/" and "\" the same character.
bool matches_at(std::string_view text, size_t pos, std::string_view what) {
    if (text.size() - pos < what.size()) return false;
    for (size_t i = 0; i < what.size(); ++i) {
        char a = text[pos + i], b = what[i];
        if (is_sep(a) && is_sep(b)) continue;
        if (ascii_lower(a) != ascii_lower(b)) return false;
    }
    return true;
}

bool ends_user_name(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '/' || c == '<' || c == '>' ||
           c == '\\' || c == '|';
}

int64_t file_time(const fs::path& p, int64_t fallback) {
    std::error_code ec;
    auto t = fs::last_write_time(p, ec);
    if (ec) return fallback;
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

std::string bug_report_name(int64_t time) { return "bug-report-" + q9launcher::local_stamp(time_t(time)) + ".zip"; }

fs::path report_folder(const std::vector<fs::path>& candidates) {
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (!c.empty() && fs::is_directory(c, ec)) return c;
    }
    return {};
}

std::string cap_bytes(std::string_view text, uint64_t limit) {
    if (limit < 64 || text.size() <= limit) return std::string(text);
    size_t head = size_t(limit / 4);
    size_t tail = size_t(limit - limit / 4);
    std::string out(text.substr(0, head));
    out += "\n\n[... " + std::to_string(text.size() - limit) + " bytes left out of the bug report ...]\n\n";
    out.append(text.substr(text.size() - tail));
    return out;
}

std::vector<std::string> home_folders() {
    std::vector<std::string> out;
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* v = std::getenv(name);
        if (!v) continue;
        std::string h = prepared_home(v);
        if (!h.empty() && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
    }
    return out;
}

std::string redact_paths(std::string_view text, const std::vector<std::string>& given) {
    std::vector<std::string> homes;
    for (const std::string& h : given) {
        std::string p = prepared_home(h);
        if (!p.empty()) homes.push_back(p);
    }
    std::stable_sort(homes.begin(), homes.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const std::string& h : homes) {
            if (!matches_at(text, i, h)) continue;
            size_t after = i + h.size();
            if (after < text.size() && is_alnum(text[after])) continue;
            out += '~';
            i = after;
            replaced = true;
            break;
        }
        if (replaced) continue;
        if (is_sep(text[i])) {
            size_t word = matches_at(text, i + 1, "users/") ? 5 : matches_at(text, i + 1, "home/") ? 4 : 0;
            if (word) {
                size_t name = i + word + 2;
                out.append(text.substr(i, word + 2));
                size_t stop = name;
                while (stop < text.size() && !ends_user_name(text[stop])) ++stop;
                if (stop > name) out += "<user>";
                i = stop;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

BugReportResult make_bug_report(const BugReportInput& in) {
    BugReportResult result;
    int64_t time = in.time != 0 ? in.time : int64_t(std::time(nullptr));
    std::error_code ec;
    if (in.folder.empty() || !fs::is_directory(in.folder, ec)) {
        result.error = "no folder to write the report to";
        return result;
    }
    std::string stamp = q9launcher::local_stamp(time_t(time));
    fs::path path = in.folder / bug_report_name(time);
    for (int n = 2; n <= 99; ++n) {
        std::error_code sec;
        auto st = fs::symlink_status(path, sec);
        if (sec || !fs::exists(st)) break;
        path = in.folder / ("bug-report-" + stamp + "-" + std::to_string(n) + ".zip");
    }

    ZipWriter zip;
    if (!zip.open(path)) {
        result.error = zip.error();
        return result;
    }
    std::vector<std::string> homes = home_folders();
    std::vector<std::string> runs = q9launcher::list_run_logs(q9launcher::logs_folder(in.data_folder));
    runs.resize(std::min(runs.size(), size_t(std::max(in.max_runs, 0))));

    auto add_text = [&](const std::string& name, std::string_view text) {
        std::string clean = redact_paths(text, homes);
        if (zip.add(name, clean.data(), clean.size(), time, true)) result.entries.push_back(name);
    };
    auto add_disk = [&](const std::string& name, const fs::path& file) {
        std::string content;
        if (!q9launcher::read_file_bytes(file, content)) return;
        content = cap_bytes(content, in.max_file_bytes);
        std::string ext = file.extension().native();
        if (ext == ".ini" || ext == ".log" || ext == ".txt") content = redact_paths(content, homes);
        if (zip.add(name, content.data(), content.size(), file_time(file, time), true))
            result.entries.push_back(name);
    };

    std::string banner = version_banner(version(), build_date());
    std::string readme = "Vantor 3 native port -- bug report\n\n" + banner + "\n";
    readme += "Made by " + (in.made_by.empty() ? std::string("the launcher") : in.made_by) + " at " + stamp +
              " (local time).\n\n";
    readme +=
        "version.txt       the build\n"
        "system-info.txt   OS, CPU, RAM, GPU and driver, display\n"
        "*.ini             the PC settings, the launcher's choices, the last run's state, the mods' load order\n"
        "logs/             the newest runs: run-<date-time>.log (the game's output) and .pads.txt (its controls,\n"
        "                  replayable: dadezo_zovi --replay-pad <file>)\n";
    readme += in.save_path.empty() ? "No save file (not asked for).\n" : "save/              the active save file (asked for)\n";
    readme += "No game data is in this archive.\n\nRuns:";
    if (runs.empty()) {
        readme += " none yet\n";
    } else {
        readme += "\n";
        for (const std::string& r : runs) readme += "  " + r + "\n";
    }

    add_text("README.txt", readme);
    add_text("version.txt", banner + "\n");
    add_text("system-info.txt", in.system_description.empty() ? "(no system information)\n" : in.system_description);
    for (const char* ini : {"pc_settings.ini", "launcher.ini", "run_state.ini", "mods.ini"}) {
        fs::path p = in.data_folder / ini;
        if (is_regular(p)) add_disk(ini, p);
    }
    fs::path logs = q9launcher::logs_folder(in.data_folder);
    for (const std::string& run : runs) {
        std::vector<fs::path> files;
        std::error_code lec;
        fs::directory_iterator it(logs, lec), end;
        for (; !lec && it != end; it.increment(lec)) {
            std::error_code sec;
            if (it->is_regular_file(sec) && q9launcher::file_name_text(it->path()) == run) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) add_disk("logs/" + f.filename().native(), f);
    }
    if (!in.save_path.empty()) {
        if (is_regular(in.save_path)) {
            add_disk("save/" + in.save_path.filename().native(), in.save_path);
        } else {
            add_text("save/MISSING.txt",
                     "The save file " + q9launcher::utf8_of(in.save_path) + " was asked for and is not there.\n");
        }
    }

    if (!zip.close()) {
        result.error = zip.error();
        result.entries.clear();
        return result;
    }
    result.ok = true;
    result.path = path;
    return result;
}

}  // namespace q9port
