// The file operations on pc_settings.ini; the text format lives in
// settings_file.cpp.
#include "asset/utf8_clean.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "settings/settings_file.h"

namespace q9settings {
namespace {

namespace fs = std::filesystem;

// A settings file is about 5 KiB; refuse to slurp something that is not one.
constexpr size_t kMaxSettingsBytes = 1024 * 1024;

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The file's settings, paths from install form, into `out` when it is read.
q9asset::Found read_settings(const fs::path& file, Settings& out, std::vector<std::string>* warnings,
                             std::string* error) {
    std::string text;
    const q9asset::Found found = q9asset::read_host_file_found(file, text, kMaxSettingsBytes, error);
    if (found != q9asset::Found::file) return found;
    out = from_ini(text, warnings);
    paths_from_install(out, q9launcher::launcher_folder());
    return found;
}

// Writes the settings in place of the file (the caller holds its lock),
// unless what is there now cannot be read.
bool write_settings(const fs::path& file, const Settings& settings, std::string* error) {
    if (!q9asset::host_file_replaceable(file, kMaxSettingsBytes, error)) return false;
    Settings stored = settings;
    paths_to_install(stored, q9launcher::launcher_folder());
    return q9launcher::write_file_atomic(file, to_ini(stored), error, true);
}

}  // namespace

void paths_from_install(Settings& s, const std::filesystem::path& launcher_folder) {
    s.hd_pack_dir = q9launcher::path_from_install_relative(s.hd_pack_dir, launcher_folder);
    s.music_folder = q9launcher::path_from_install_relative(s.music_folder, launcher_folder);
}

void paths_to_install(Settings& s, const std::filesystem::path& launcher_folder) {
    s.hd_pack_dir = q9launcher::path_to_install_relative(s.hd_pack_dir, launcher_folder);
    s.music_folder = q9launcher::path_to_install_relative(s.music_folder, launcher_folder);
}

bool load_file(const std::string& path, Settings& out, std::string* error, q9asset::Found* found) {
    std::vector<std::string> warnings;
    const q9asset::Found got = read_settings(q9asset::utf8_clean_path(path), out, &warnings, error);
    if (found) *found = got;
    if (got != q9asset::Found::file) return false;
    if (!warnings.empty()) set_error(error, warnings.front());
    return true;
}

bool save_file(const std::string& path, const Settings& settings, std::string* error) {
    const fs::path file = q9asset::utf8_clean_path(path);
    const q9asset::FileLock lock(file);
    if (!lock.held()) {
        set_error(error, lock.error());
        return false;
    }
    return write_settings(file, settings, error);
}

bool save_merged(const std::string& path, const Settings& base, Settings& current, std::string* error) {
    const fs::path file = q9asset::utf8_clean_path(path);
    // From the read to the rename: a writer between them would lose its change.
    const q9asset::FileLock lock(file);
    if (!lock.held()) {
        set_error(error, lock.error());
        return false;
    }
    Settings theirs = base;
    std::string why;
    if (read_settings(file, theirs, nullptr, &why) == q9asset::Found::unreadable) {
        set_error(error, q9asset::not_replaced_reason(why));
        return false;
    }
    current = merge_changes(base, current, theirs);
    return write_settings(file, current, error);
}

}  // namespace q9settings
