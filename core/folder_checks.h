// Quick checks of the two folders the player chooses in the PC settings: the
// HD texture pack folder and the custom music folder. Both look at the host
// file system only, read names and (for music) the tags of the first songs,
// and are bounded so that they can run on the main thread when the setting
// changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace q9launcher {

struct HdFolderCheck {
    bool is_folder = false;  // the path names an existing folder
    uint64_t count = 0;      // textures the game uses: ".dds" and ".png" files named for a texture, one a key,
                             // at most the limit
    uint64_t unused = 0;     // other ".dds" and ".png" files: names of no texture, or a second file for a key
    bool more = false;       // stopped early: more textures than the limit, or too many entries visited
};

struct MusicFolderSong {
    std::string file;  // UTF-8 path
    std::string title;
    std::string artist;
    std::string album;
};

struct MusicFolderCheck {
    bool is_folder = false;              // the path names an existing folder
    uint64_t total = 0;                  // audio files in the folder and its subfolders
    std::vector<MusicFolderSong> songs;  // the first of them (up to the limit) with their tags
    std::string error;                   // why the listing stopped early; empty when it did not
};

// Counts the textures under the folder that the game takes from it, as its
// pack index does: regular files (or links to them) whose name is a texture
// key with ".dds" or ".png", each key once. Visits at most 4 x limit entries
// (files and folders alike) and counts at most `limit` textures. Links to
// folders are not entered; what may not be read is skipped. Once `stop` is
// set the walk ends where it is (the result then counts for nothing).
HdFolderCheck check_hd_folder(const std::filesystem::path& folder, uint64_t limit,
                              const std::atomic<bool>* stop = nullptr);

// Lists the folder's songs and reads the tags of the first `limit` of them;
// once `stop` is set no further tags are read.
MusicFolderCheck check_music_folder(const std::filesystem::path& folder, uint64_t limit,
                                    const std::atomic<bool>* stop = nullptr);

}  // namespace q9launcher
