/*
 * Converts between UTF-8 text and paths, names the entries of the data folder and finds the
 * launcher's own program through /proc/self/exe. Two functions form a pair:
 * path_to_install_relative replaces the launcher folder at the front of a path with kInstallToken,
 * and path_from_install_relative puts the current launcher folder back. Failures come back as an
 * empty path or as the text unchanged.
 */
#include "core/paths.h"

#include <unistd.h>

#include <system_error>

#include "asset/utf8_clean.h"

namespace fs = std::filesystem;

namespace q9launcher {

fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

std::string utf8_of(const fs::path& path) { return path.native(); }

fs::path settings_file(const fs::path& data_folder) { return data_folder / "pc_settings.ini"; }
fs::path run_state_file(const fs::path& data_folder) { return data_folder / "run_state.ini"; }
fs::path config_file(const fs::path& data_folder) { return data_folder / "launcher.ini"; }
fs::path logs_folder(const fs::path& data_folder) { return data_folder / "logs"; }
fs::path saves_folder(const fs::path& data_folder) { return data_folder / "saves"; }

fs::path saves_folder(const fs::path& data_folder, std::string_view chosen) {
    // The chosen text is used as it stands: it is neither joined to data_folder nor expanded from
    // install form here.
    if (!chosen.empty()) return path_from_utf8(chosen);
    return saves_folder(data_folder);
}

fs::path null_device() { return "/dev/null"; }

fs::path self_exe_path() {
    char buf[4096];
    // readlink writes no terminating NUL and cuts a long target without an error, so a completely
    // full buffer counts as a failure and the text is built from n.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return {};  // failed, or did not fit
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::path(std::string(buf, size_t(n))), ec);
    if (ec) return {};
    return canonical;
}

fs::path launcher_folder() {
    fs::path exe = self_exe_path();
    if (exe.empty()) return {};
    return exe.parent_path();
}

std::string path_to_install_relative(std::string_view text, const fs::path& launcher) {
    if (text.empty() || launcher.empty()) return std::string(text);
    if (text.substr(0, kInstallToken.size()) == kInstallToken) return std::string(text);
    fs::path path = q9asset::utf8_clean_path(text);
    if (!path.has_root_directory()) return std::string(text);

    fs::path norm = path.lexically_normal();
    fs::path base = launcher.lexically_normal();
    // Whole elements are compared, so a launcher in /opt/q9 does not claim /opt/q9b/x, as a plain
    // text prefix would.
    auto p = norm.begin();
    for (auto b = base.begin(); b != base.end(); ++b) {
        // A trailing separator gives an empty last element: that is the end.
        if (b->empty() && std::next(b) == base.end()) break;
        if (p == norm.end() || p->native() != b->native()) return std::string(text);
        ++p;
    }
    // With launcher /opt/q9, the normalised path /opt/q9/saves/ has "saves" and an empty element
    // left, giving "<install>/saves"; the launcher folder itself gives the bare token.
    std::string out(kInstallToken);
    for (; p != norm.end(); ++p) {
        if (p->empty()) continue;
        out += '/';
        out += utf8_of(*p);
    }
    return out;
}

std::string path_from_install_relative(std::string_view text, const fs::path& launcher) {
    if (text.substr(0, kInstallToken.size()) != kInstallToken || launcher.empty()) return std::string(text);
    // Leading separators must go: joining a rest that starts with "/" would replace the launcher
    // folder instead of extending it.
    std::string_view rest = text.substr(kInstallToken.size());
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    if (rest.empty()) return utf8_of(launcher);
    return utf8_of(launcher / q9asset::utf8_clean_path(rest));
}

}  // namespace q9launcher
