/*
 * Keeps a playing mode for songs, grouped by folder, and turns the groups into a line-based text
 * and back. A "folder=" line opens a group and the "<mode>=<key>" lines after it belong to it, so
 * the order of lines carries meaning. Parsed lines enter through the same set that callers use,
 * which keeps one entry per key. load binds the file path that save later writes to, so a save
 * before any load fails.
 */
#include "music/modes.h"

#include <filesystem>

#include "asset/host_file.h"
#include "music/song_file.h"

namespace q9music {

namespace {

constexpr std::string_view kHeader =
    "# Vantor 3 native: the VU VOZU modes of the songs in your music folders (both, races, menus or off)";

}  // namespace

uint8_t mode_from_word(std::string_view word) {
    if (word == "races") return kModeRaces;
    if (word == "menus") return kModeMenus;
    if (word == "off") return kModeOff;
    return kModeBoth;
}

const char* mode_word(uint8_t mode) {
    switch (mode & 7) {
        case kModeRaces: return "races";
        case kModeMenus: return "menus";
        case kModeBoth: return "both";
        default: return "off";
    }
}

// Folder "/m" and song "/m/a\b.ogg" give "a/b.ogg". The folder is compared byte for byte before
// the backslashes are changed, so both arguments must be spelt with the same separators. A key of
// slashes alone becomes empty.
std::string relative_key(std::string_view folder, std::string_view song) {
    if (song.size() > folder.size() && song.substr(0, folder.size()) == folder) song.remove_prefix(folder.size());
    std::string key(song);
    for (char& c : key)
        if (c == '\\') c = '/';
    key.erase(0, key.find_first_not_of('/'));
    return key;
}

uint8_t ModeStore::get(std::string_view folder, std::string_view key) const {
    for (const Folder& f : folders) {
        if (f.folder != folder) continue;
        for (const Song& s : f.songs)
            if (s.key == key) return s.mode;
        return kModeBoth;
    }
    return kModeBoth;
}

void ModeStore::set(std::string_view folder, std::string_view key, uint8_t mode) {
    // The round trip through the word leaves only the four known values: 5 becomes "off" and is
    // stored as 0, while 15 has the low bits 7 and is stored as "both".
    const uint8_t stored = mode_from_word(mode_word(mode));
    Folder* f = nullptr;
    for (Folder& each : folders)
        if (each.folder == folder) f = &each;
    // The pointer goes into the vector's storage, so no folder may be added between here and its
    // last use below.
    if (!f) f = &folders.emplace_back(Folder{std::string(folder), {}});
    for (Song& s : f->songs)
        if (s.key == key) {
            s.mode = stored;
            return;
        }
    f->songs.push_back(Song{std::string(key), stored});
}

bool ModeStore::parse(std::string_view text) {
    folders.clear();
    bool have_folder = false;
    std::string folder;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        // Only the first '=' splits the line, so a key may contain more: "off=a=b.ogg" sets the
        // key "a=b.ogg".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "folder") {
            folder.assign(value);
            have_folder = true;
        } else if (have_folder && !value.empty() &&
                   (name == "both" || name == "races" || name == "menus" || name == "off")) {
            set(folder, value, mode_from_word(name));
        }
    }
    return true;
}

std::string ModeStore::text() const {
    std::string out(kHeader);
    out += '\n';
    for (const Folder& f : folders) {
        out += "folder=" + f.folder + '\n';
        for (const Song& s : f.songs) {
            out += mode_word(s.mode);
            out += '=' + s.key + '\n';
        }
    }
    return out;
}

bool ModeStore::load(std::string_view path) {
    // Bound before the read is tried, so a first run with no file yet can still save to this path.
    file.assign(path);
    folders.clear();
    if (file.empty()) return false;
    std::string text;
    if (!q9asset::read_host_file(std::filesystem::path(file), text, kMaxModesFile)) return false;
    return parse(text);
}

bool ModeStore::save(std::string* error) const {
    if (file.empty()) {
        if (error) *error = "no file";
        return false;
    }
    return write_music_file(file, text(), error);
}

}  // namespace q9music
