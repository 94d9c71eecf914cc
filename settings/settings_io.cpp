// The file operations on pc_settings.ini; the text format lives in
// settings_file.cpp.
#include "asset/host_file.h"
#include "asset/utf8_clean.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "settings/settings_file.h"

namespace q9settings {
namespace {

// A settings file is about 5 KiB; refuse to slurp something that is not one.
constexpr size_t kMaxSettingsBytes = 1024 * 1024;

bool read_small_file(const std::string& path, std::string& text) {
    return q9asset::read_host_file(q9asset::utf8_clean_path(path), text, kMaxSettingsBytes);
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

bool load_file(const std::string& path, Settings& out, std::string* error) {
    std::string text;
    if (!read_small_file(path, text)) {
        if (error) *error = "no file " + q9asset::utf8_clean(path);
        return false;
    }
    std::vector<std::string> warnings;
    out = from_ini(text, &warnings);
    paths_from_install(out, q9launcher::launcher_folder());
    if (error && !warnings.empty()) *error = warnings.front();
    return true;
}

bool save_file(const std::string& path, const Settings& settings, std::string* error) {
    Settings stored = settings;
    paths_to_install(stored, q9launcher::launcher_folder());
    return q9launcher::write_file_atomic(q9asset::utf8_clean_path(path), to_ini(stored), error, true);
}

bool save_merged(const std::string& path, const Settings& base, Settings& current, std::string* error) {
    Settings theirs = base;
    load_file(path, theirs, nullptr);
    current = merge_changes(base, current, theirs);
    return save_file(path, current, error);
}

}  // namespace q9settings
