/*
 * Examines a chosen HD pack or music folder and returns counts for the settings pages. The HD
 * check walks the tree itself and sorts image files into used and unused by their texture keys;
 * the music check takes a complete listing first and then reads tags for its first songs. Both
 * return an empty result with is_folder false when the folder is not there, and both poll the stop
 * flag between items.
 */
#include "core/folder_checks.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <tuple>

#include "asset/ascii.h"
#include "core/paths.h"
#include "hd/hd_keys.h"
#include "music/folder.h"
#include "music/tags.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

bool is_existing_folder(const fs::path& folder) {
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

bool is_texture_name(const fs::path& path) {
    const std::string ext = path.extension().native();
    return q9asset::ascii_equal_nocase(ext, ".dds") || q9asset::ascii_equal_nocase(ext, ".png");
}

using KeyParts = std::tuple<uint64_t, uint64_t, uint32_t>;

}  // namespace

HdFolderCheck check_hd_folder(const fs::path& folder, uint64_t limit, const std::atomic<bool>* stop) {
    HdFolderCheck check;
    if (!is_existing_folder(folder)) return check;
    check.is_folder = true;
    // Entries of every kind are numbered; a pack folder with few textures and
    // many other files still ends after 4 x limit of them.
    const uint64_t max_entries = limit > UINT64_MAX / 4 ? UINT64_MAX : 4 * limit;
    std::error_code ec;
    std::set<KeyParts> keys;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An error while stepping on ends the walk and keeps the counts so far. The index also
    // advances on each continue, so skipped entries use up the bound.
    for (uint64_t index = 0; !ec && it != fs::recursive_directory_iterator(); it.increment(ec), ++index) {
        // With a limit of 100, the walk stops on meeting a 401st entry.
        if (index == max_entries) {
            check.more = true;
            break;
        }
        if (stop && stop->load(std::memory_order_relaxed)) break;
        if (!is_texture_name(it->path()) || !it->is_regular_file(ec)) {
            // The file test may have set ec, for instance on a broken link, and the loop condition
            // would then end the whole walk.
            ec.clear();
            continue;
        }
        // Named as the game's textures are, and the first file for its key:
        // the pack index takes no other.
        q9asset::HdKey key;
        // The name is parsed first, so only valid keys enter the set. Two files with one key, in
        // different subfolders or as .dds and .png, give one count and one unused.
        if (!q9asset::parse_hd_name(it->path().filename().native(), key) ||
            !keys.insert({key.texture_hash, key.palette_hash, key.word}).second) {
            ++check.unused;
            continue;
        }
        // Tested only on a further usable texture, so a folder with exactly the limit leaves more
        // false.
        if (check.count >= limit) {
            check.more = true;
            break;
        }
        ++check.count;
    }
    return check;
}

MusicFolderCheck check_music_folder(const fs::path& folder, uint64_t limit, const std::atomic<bool>* stop) {
    MusicFolderCheck check;
    if (!is_existing_folder(folder)) return check;
    check.is_folder = true;
    std::vector<std::string> files = q9music::list_audio_files(utf8_of(folder), &check.error);
    // The total covers the whole listing, even when the limit or the stop flag leaves songs
    // shorter.
    check.total = files.size();
    const size_t read = size_t(std::min<uint64_t>(limit, files.size()));
    check.songs.reserve(read);
    for (size_t i = 0; i < read && !(stop && stop->load(std::memory_order_relaxed)); ++i) {
        q9music::Tags tags = q9music::read_tags(files[i]);
        check.songs.push_back(
            MusicFolderSong{files[i], std::move(tags.title), std::move(tags.artist), std::move(tags.album)});
    }
    return check;
}

}  // namespace q9launcher
