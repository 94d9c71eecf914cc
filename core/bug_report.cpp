#include "core/bug_report.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <system_error>

#include "asset/ascii.h"
#include "asset/host_file.h"
#include "core/paths.h"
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

// The length of the separator at pos: 1 for a slash or a backslash, 3 for
// "%2F" or "%5C" (either case), else 0.
size_t separator_at(std::string_view text, size_t pos) {
    if (is_sep(text[pos])) return 1;
    if (text[pos] != '%' || text.size() - pos < 3) return 0;
    const char a = text[pos + 1], b = ascii_lower(text[pos + 2]);
    return (a == '2' && b == 'f') || (a == '5' && b == 'c') ? 3 : 0;
}

// A name that can stand as a path component and be told apart from others.
bool usable_name(std::string_view name) {
    bool letter = false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || is_sep(c) || c == '%' || c == '<' || c == '>' ||
            c == '~')
            return false;
        letter = letter || is_alnum(c);
    }
    return letter;
}

// The last part of a home folder: its user's name.
std::string_view last_part(std::string_view home) {
    size_t cut = home.find_last_of("/\\");
    return cut == std::string_view::npos ? home : home.substr(cut + 1);
}

// A byte that carries a path component on: "jane_b", "jane.old" and
// "jane-2" are other folders than "jane".
bool continues_name(char c) {
    return is_alnum(c) || c == '_' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Where the text names the home folder `home` from pos on, compared as whole
// path components: between two components any run of separators and "."
// components stands for one separator ("/home//./jane" is "/home/jane"),
// and after the last one no byte may carry the name on. npos when it does
// not name it there.
size_t home_end(std::string_view text, size_t pos, std::string_view home) {
    const bool absolute = is_sep(home.front());
    size_t p = pos;
    bool first = true;
    size_t from = 0;
    while (from < home.size()) {
        size_t stop = from;
        while (stop < home.size() && !is_sep(home[stop])) ++stop;
        const std::string_view part = home.substr(from, stop - from);
        from = stop + 1;
        if (part.empty() || part == ".") continue;
        if (!first || absolute) {
            if (p >= text.size() || !is_sep(text[p])) return std::string_view::npos;
            while (p < text.size()) {
                if (is_sep(text[p])) {
                    ++p;
                } else if (text[p] == '.' && (p + 1 == text.size() || is_sep(text[p + 1]))) {
                    ++p;
                } else {
                    break;
                }
            }
        }
        first = false;
        if (!matches_at(text, p, part)) return std::string_view::npos;
        p += part.size();
    }
    if (first || (p < text.size() && continues_name(text[p]))) return std::string_view::npos;
    return p;
}

bool ends_user_name(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '/' || c == '<' || c == '>' ||
           c == '\\' || c == '|';
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// What the report keeps of a file on disk.
enum class Kept { kWhole, kUnreadable, kTooLarge };

// Reads at most `n` bytes at `offset` into `out`; the count read.
size_t read_at(int fd, char* out, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd, out + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

// The file as the report keeps it: whole, or, when it is longer than the
// limit, what cap_bytes keeps of it. Only the kept head and tail are read
// (positioned reads), so a huge or sparse log costs no more than it keeps.
// A FIFO or device never blocks: it is opened without waiting and refused.
Kept read_kept(const fs::path& file, uint64_t limit, std::string& out) {
    constexpr uint64_t kLargestEntry = 0xFFFFFFFEu;  // a ZIP without ZIP64
    uint64_t size = 0;
    const int fd = q9asset::open_host_file(file, &size);
    if (fd < 0) return Kept::kUnreadable;
    const bool cut = limit >= 64 && size > limit;
    const uint64_t head = cut ? limit / 4 : size;
    const uint64_t tail = cut ? limit - limit / 4 : 0;
    const std::string marker =
        cut ? "\n\n[... " + std::to_string(size - limit) + " bytes left out of the bug report ...]\n\n" : std::string();
    if (head + tail > kLargestEntry || head + tail + marker.size() > kLargestEntry) {
        ::close(fd);
        return Kept::kTooLarge;
    }
    try {
        out.resize(size_t(head + marker.size() + tail));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return Kept::kUnreadable;
    }
    // A file that shrinks meanwhile (a log being rotated) keeps what was read.
    size_t got = read_at(fd, out.data(), size_t(head), 0);
    if (got < head) {
        out.resize(got);
    } else if (cut) {
        out.replace(size_t(head), marker.size(), marker);
        got = read_at(fd, out.data() + head + marker.size(), size_t(tail), size - tail);
        out.resize(size_t(head + marker.size()) + got);
    }
    ::close(fd);
    return Kept::kWhole;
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

std::vector<std::string> user_names() {
    std::vector<std::string> out;
    auto add = [&](std::string_view name) {
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
    };
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        add(found->pw_name);
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* v = std::getenv(variable)) add(v);
    for (const std::string& home : home_folders()) add(last_part(home));
    return out;
}

std::string redact_paths(std::string_view text, const std::vector<std::string>& given,
                         const std::vector<std::string>& given_names) {
    const auto longest_first = [](const std::string& a, const std::string& b) { return a.size() > b.size(); };
    std::vector<std::string> homes;
    std::vector<std::string> names;
    for (const std::string& h : given) {
        std::string p = prepared_home(h);
        if (p.empty()) continue;
        names.emplace_back(last_part(p));
        homes.push_back(std::move(p));
    }
    names.insert(names.end(), given_names.begin(), given_names.end());
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !usable_name(n); }),
                names.end());
    std::stable_sort(homes.begin(), homes.end(), longest_first);
    std::stable_sort(names.begin(), names.end(), longest_first);

    // First the home folders and other people's user folders.
    std::string homes_done;
    homes_done.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const std::string& h : homes) {
            const size_t after = home_end(text, i, h);
            if (after == std::string_view::npos) continue;
            homes_done += '~';
            i = after;
            replaced = true;
            break;
        }
        if (replaced) continue;
        if (is_sep(text[i])) {
            size_t word = matches_at(text, i + 1, "users/") ? 5 : matches_at(text, i + 1, "home/") ? 4 : 0;
            if (word) {
                size_t name = i + word + 2;
                homes_done.append(text.substr(i, word + 2));
                size_t stop = name;
                while (stop < text.size() && !ends_user_name(text[stop])) ++stop;
                if (stop > name) homes_done += "<user>";
                i = stop;
                continue;
            }
        }
        homes_done += text[i++];
    }
    if (names.empty()) return homes_done;

    // Then the user's own names as whole components, whatever spells the
    // separators before them. A second pass over the first one's result, so
    // that no text it put in can make a name the pass let stand whole.
    const std::string_view t = homes_done;
    std::string out;
    out.reserve(t.size());
    bool component_start = false;  // a separator was just copied
    i = 0;
    while (i < t.size()) {
        if (component_start) {
            bool replaced = false;
            for (const std::string& n : names) {
                if (!matches_at(t, i, n)) continue;
                size_t after = i + n.size();
                if (after < t.size() && (is_alnum(t[after]) || static_cast<unsigned char>(t[after]) >= 0x80)) continue;
                out += "<user>";
                i = after;
                replaced = true;
                break;
            }
            component_start = false;
            if (replaced) continue;
        }
        size_t sep = separator_at(t, i);
        component_start = sep != 0;
        if (sep == 0) sep = 1;
        out.append(t.substr(i, sep));
        i += sep;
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
    // The archive is written unnamed and takes the first free name of its
    // second when it is finished; with every name up to "-99" taken the
    // report is refused rather than replacing one.
    std::string stamp = q9launcher::local_stamp(time_t(time));
    std::vector<fs::path> names = {in.folder / bug_report_name(time)};
    for (int n = 2; n <= 99; ++n)
        names.push_back(in.folder / ("bug-report-" + stamp + "-" + std::to_string(n) + ".zip"));

    ZipWriter zip;
    if (!zip.open(names.front())) {
        result.error = zip.error();
        return result;
    }
    std::vector<std::string> homes = home_folders();
    std::vector<std::string> users = user_names();
    std::vector<std::string> runs = q9launcher::list_run_logs(q9launcher::logs_folder(in.data_folder));
    runs.resize(std::min(runs.size(), size_t(std::max(in.max_runs, 0))));

    auto add_text = [&](const std::string& name, std::string_view text) {
        std::string clean = redact_paths(text, homes, users);
        if (zip.add(name, clean.data(), clean.size(), time, true)) result.entries.push_back(name);
    };
    auto add_disk = [&](const std::string& name, const fs::path& file) {
        std::string content;
        const Kept kept = read_kept(file, in.max_file_bytes, content);
        if (kept == Kept::kUnreadable) return;
        if (kept == Kept::kTooLarge) {
            zip.fail(name + ": too large for a ZIP without ZIP64");
            return;
        }
        std::string ext = file.extension().native();
        if (ext == ".ini" || ext == ".log" || ext == ".txt") content = redact_paths(content, homes, users);
        int64_t written = time;
        q9asset::host_file_time(file, written);
        if (zip.add(name, content.data(), content.size(), written, true)) result.entries.push_back(name);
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
    readme += in.save_path.empty() ? "No save file (not asked for).\n"
                                   : "save/              the active save file (asked for)\n";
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

    if (!zip.close(names)) {
        result.error = zip.error();
        result.entries.clear();
        return result;
    }
    result.ok = true;
    result.path = zip.published();
    return result;
}

}  // namespace q9port
