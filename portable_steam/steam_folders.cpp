// Finding Steam's folders and accounts, and whether Steam runs.
#include "portable_steam/steam_folders.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "asset/host_file.h"
#include "core/paths.h"
#include "portable_steam/steam_flatpak.h"

namespace fs = std::filesystem;

namespace q9launcher::steam {

namespace {

// Finds Steam installations, their accounts and a running client by looking at folders alone.
// candidate_roots turns a Places record into paths without touching the disk, and find_roots keeps
// those that exist and look like Steam, each installation once. A root from there goes to
// account_ids, while the process check stands apart and reads a process folder. File system calls
// take an error code, so a failed lookup counts as absent.
bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// getenv gives null for an unset variable, which a string must not be built from; unset and empty
// thus look the same to callers.
std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

Os this_os() {
#if defined(__APPLE__)
    return Os::macos;
#elif defined(_WIN32)
    return Os::windows;
#else
    return Os::linux;
#endif
}

Places this_places() {
    // Only the two texts are filled. The Windows layout reads nothing but the two lists, so a
    // caller there has to add them itself.
    Places p;
    p.home = env_text("HOME");
    p.xdg_data_home = env_text("XDG_DATA_HOME");
    return p;
}

std::vector<fs::path> candidate_roots(const Places& places, Os os) {
    std::vector<fs::path> out;
    const fs::path home = path_from_utf8(places.home);
    switch (os) {
        case Os::macos:
            if (!places.home.empty()) out.push_back(home / "Library" / "Application Support" / "Steam");
            break;
        case Os::linux: {
            // Joined to an empty home, these paths would be relative and be looked up in the
            // current folder.
            if (places.home.empty()) break;
            const fs::path flatpak = home / ".var" / "app" / fs::path(std::string(kFlatpakId));
            out.push_back(home / ".steam" / "steam");
            out.push_back(home / ".local" / "share" / "Steam");
            if (!places.xdg_data_home.empty()) out.push_back(path_from_utf8(places.xdg_data_home) / "Steam");
            out.push_back(home / ".steam" / "root");
            out.push_back(flatpak / ".local" / "share" / "Steam");
            out.push_back(flatpak / ".steam" / "steam");
            out.push_back(home / "snap" / "steam" / "common" / ".local" / "share" / "Steam");
            break;
        }
        case Os::windows:
            for (const fs::path& d : places.steam_dirs) out.push_back(d);
            for (const fs::path& d : places.parent_dirs) out.push_back(d / "Steam");
            break;
    }
    return out;
}

std::vector<fs::path> find_roots(const Places& places, Os os) {
    std::vector<fs::path> roots;
    for (const fs::path& candidate : candidate_roots(places, os)) {
        if (!is_folder(candidate)) continue;
        // Either folder is enough to tell a Steam installation from a folder that merely has the
        // right name.
        if (!is_folder(candidate / "userdata") && !is_folder(candidate / "config")) continue;
        fs::path final_form = candidate;
        std::error_code ec;
        if (os == Os::windows) {
            final_form = candidate.lexically_normal();
        } else {
            // Resolving links makes ~/.steam/steam and the folder it points to one path. If that
            // fails, the candidate is kept as written.
            const fs::path resolved = fs::canonical(candidate, ec);
            if (!ec) final_form = resolved;
        }
        const bool seen = std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) {
            std::error_code eq;
            // The second test catches one folder reached under two spellings; an error there
            // counts as different.
            return r == final_form || fs::equivalent(r, final_form, eq);
        });
        if (!seen) roots.push_back(final_form);
    }
    return roots;
}

std::vector<std::string> account_ids(const fs::path& root) {
    std::vector<std::string> ids;
    std::error_code ec;
    fs::directory_iterator it(root / "userdata", ec);
    // An error while opening or stepping ends the loop, and the names gathered so far are still
    // returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 12 || !all_digits(name)) continue;
        if (name.find_first_not_of('0') == std::string::npos) continue;
        if (!is_folder(it->path())) continue;
        ids.push_back(name);
    }
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        // Compares numbers as text, so that no length can overflow: the shorter one is smaller,
        // and equal lengths compare digit by digit. "99" comes before "100", which plain text
        // order would reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return ids;
}

bool steam_running() { return steam_running_in_proc("/proc"); }

bool steam_running_in_proc(const fs::path& proc_dir) {
    std::error_code ec;
    fs::directory_iterator it(proc_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // /proc also holds entries that are not processes; only those named by a number are.
        if (!all_digits(it->path().filename().string())) continue;
        // A process name is at most 15 bytes and a line feed.
        std::string comm;
        // A process may end between the listing and this read, so a failure only skips that entry.
        if (!q9asset::read_host_head(it->path() / "comm", comm, 64)) continue;
        // The whole name must match, so a longer one that merely starts with "steam" does not
        // count.
        if (comm.substr(0, comm.find('\n')) == "steam") return true;
    }
    return false;
}

}  // namespace q9launcher::steam
