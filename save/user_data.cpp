/*
 * Works out from environment variables and a few file tests which folder holds the player's data.
 * user_dir_override gathers the facts, locate_user_data ranks them, and user_data_dir and
 * default_saves_root build on the result. For a Flatpak run, use_host_data_in_sandbox can then
 * swap the sandbox's folder for the host's by the rule in sandbox_use. An empty path means that no
 * folder could be named, so callers must test for it.
 */
#include "save/user_data.h"
#include "save/fs_util.h"

#include <algorithm>
#include <cstdlib>

#include "core/config.h"
#include "core/paths.h"
#include "core/read_file.h"

namespace q9native::save {

using detail::is_dir;
using detail::is_regular;

namespace fs = std::filesystem;

namespace {

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset. The pointer leads into the environment, so use or copy it
    // before anything changes the variable.
    return v && *v ? v : nullptr;
}

// Blanks, tabs and carriage returns cut from the end, blanks and tabs from the start.
std::string trim(const std::string& s) {
    // Lines are split at the newline alone, so a CRLF file leaves a carriage return here. An
    // all-blank string ends with begin equal to end and gives an empty one.
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
    size_t begin = 0;
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
    return s.substr(begin, end - begin);
}

}  // namespace

UserDataInputs user_dir_override() {
    UserDataInputs in;
    if (const char* v = env_value("Q9PORT_USER_DIR")) {
        // Made absolute here, so that a relative value names one folder
        // whatever the working folder of the program reading it later is.
        // The bytes stay as given: a name that is not UTF-8 is still the
        // name of the folder.
        std::error_code ec;
        const fs::path given = q9launcher::path_from_utf8(v);
        const fs::path absolute = fs::absolute(given, ec);
        in.override_dir = q9launcher::utf8_of(ec ? given : absolute);
    }
    const fs::path launcher = q9launcher::launcher_folder();
    in.launcher_dir = q9launcher::utf8_of(launcher);
    // Without the empty test, portable_root would give the relative "appdata", and a folder of
    // that name in the working folder would switch portable mode on.
    in.portable = !launcher.empty() && is_dir(portable_root(launcher));
    in.on_macos = false;
    in.in_appimage = env_value("APPIMAGE") != nullptr;
    in.in_flatpak = env_value("FLATPAK_ID") != nullptr;
    in.platform_dir = q9launcher::utf8_of(app_support_dir());
    return in;
}

UserDataFolder locate_user_data(const UserDataInputs& in) {
    if (in.override_dir && !in.override_dir->empty()) return {q9launcher::path_from_utf8(*in.override_dir), 0};
    // An appdata folder beside the launcher is passed over inside an AppImage or a Flatpak; the
    // override above still wins there.
    if (in.portable && !in.launcher_dir.empty() && !in.on_macos && !in.in_appimage && !in.in_flatpak)
        return {portable_data_dir(q9launcher::path_from_utf8(in.launcher_dir)), 1};
    return {q9launcher::path_from_utf8(in.platform_dir), 2};
}

UserDataFolder locate_user_data() { return locate_user_data(user_dir_override()); }

fs::path user_data_dir() { return locate_user_data().path; }

fs::path app_support_dir() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base
    // directory rules say.
    const char* xdg = env_value("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "q9port" / "native";
    return host_data_dir();
}

// Does not look at XDG_DATA_HOME, which Flatpak points into the app's own folder; a path built
// from HOME still names the host's.
fs::path host_data_dir() {
    if (const char* home = env_value("HOME")) return fs::path(home) / ".local" / "share" / "q9port" / "native";
    return {};
}

fs::path portable_root(const fs::path& launcher_dir) { return launcher_dir / "appdata"; }
fs::path portable_data_dir(const fs::path& launcher_dir) { return launcher_dir / "appdata" / "native"; }

fs::path default_saves_root() {
    const fs::path located = user_data_dir();
    return located.empty() ? fs::path() : located / "saves";
}

fs::path chosen_saves_root(const fs::path& folder) { return chosen_saves_root(folder, q9launcher::launcher_folder()); }

fs::path chosen_saves_root(const fs::path& folder, const fs::path& launcher) {
    if (folder.empty()) return {};
    // launcher.ini is a few hundred bytes; a cap keeps a stray huge file cheap.
    std::string text;
    if (!q9launcher::read_file_bytes(folder / "launcher.ini", text, 4 << 20)) return {};
    std::string value;
    size_t pos = 0;
    while (pos < text.size()) {
        // When the last line has no newline, find gives npos and min turns it into the text's
        // size. The line is still read, and pos then passes the end and stops the loop.
        const size_t nl = std::min(text.find('\n', pos), text.size());
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits the line, so a value may hold more of them. With several
        // saves_dir lines the last one counts.
        if (trim(line.substr(0, eq)) == "saves_dir") value = q9launcher::config_value(trim(line.substr(eq + 1)));
    }
    if (value.empty()) return {};
    return q9launcher::path_from_utf8(q9launcher::path_from_install_relative(value, launcher));
}

int sandbox_use(bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7) {
    // The own folder holds nothing, so the host's is used if it has data. f4 is not needed: a
    // folder with data and one without cannot be the same.
    if (f2) return f1 ? 1 : 0;
    if (!(f1 && f3 && f4)) return 0;
    // Own saves are never passed over. If the host has saves too, the answer is 3; if it has only
    // settings, it is 0 and the host's folder goes unmentioned.
    if (f5) return f7 ? 3 : 0;
    // When use_host_data_in_sandbox gets here, the own folder holds data but no saves, so it must
    // hold settings and the answer is 2.
    return f6 ? 2 : 1;
}

SandboxData use_host_data_in_sandbox() {
    SandboxData out;
    const UserDataFolder located = locate_user_data();
    out.data_dir = located.path;
    const bool in_flatpak = env_value("FLATPAK_ID") != nullptr;
    // A folder given by the player (--pref, Q9PORT_USER_DIR) is used as it is.
    if (!in_flatpak || located.source == 0) return out;
    const fs::path own = located.path;
    const fs::path host = host_data_dir();
    std::error_code ec;
    // equivalent gives false when it cannot compare the two, so such folders count as different.
    const bool other = !host.empty() && !own.empty() && !fs::equivalent(own, host, ec);
    const int use = sandbox_use(holds_data(host), !holds_data(own), true, other, has_saves(own / "saves"),
                                holds_settings(own), has_saves(host / "saves"));
    out.sandboxed = use == 0 || use == 3;
    out.host_data = use == 1 || use == 2;
    out.two_folders = use == 3;
    if (out.host_data) out.data_dir = host;
    if (use == 2) out.left_dir = own;
    if (use == 3) out.other_dir = host;
    return out;
}

bool holds_settings(const fs::path& folder) {
    return is_regular(folder / "pc_settings.ini") || is_regular(folder / "launcher.ini");
}

bool holds_data(const fs::path& folder) { return holds_settings(folder) || has_saves(folder / "saves"); }

bool has_saves(const fs::path& save_folder) {
    for (int n = 1; n <= 5; ++n) {
        const std::string base = "profile-" + std::to_string(n);
        if (is_regular(save_folder / (base + ".sav")) || is_dir(save_folder / base)) return true;
    }
    return false;
}

// weakly_canonical resolves links in the part that exists, so neither path has to exist in full.
// Against /a/b, /a/b/c gives "c", /a/b itself gives "." and /a/x gives "../x"; a caller that needs
// a path inside the base must check for a leading "..".
fs::path relative_to(const fs::path& path, const fs::path& base, std::error_code& ec) {
    const fs::path a = fs::weakly_canonical(path, ec);
    if (ec) return {};
    const fs::path b = fs::weakly_canonical(base, ec);
    if (ec) return {};
    return a.lexically_relative(b);
}

}  // namespace q9native::save
