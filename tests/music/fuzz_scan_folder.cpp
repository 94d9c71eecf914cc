// The music folder scan over a small tree made from the input: folders,
// songs of every extension with any bytes, other files, links to files, to
// folders (a loop included) and to nothing, and named pipes. The walk must
// end, stay below the folder, list audio files only, in byte order, and give
// each song tags of bounded length.
//
// The input is a list of steps; each takes a byte for its kind and a name
// byte, then what that kind needs: a length byte and that many content
// bytes, or a byte naming a link's target.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "music/folder.h"
#include "music/tags.h"

namespace fs = std::filesystem;

namespace {

fs::path g_base;

void remove_base() {
    std::error_code ec;
    fs::remove_all(g_base, ec);
}

// In memory where the system offers it.
bool make_base() {
    std::string pattern = "/dev/shm/q9music-scan-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        pattern = (fs::temp_directory_path() / "q9music-scan-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return false;
    }
    g_base = pattern;
    std::atexit(remove_base);
    return true;
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

// File names and folder names never meet, so a link made to a file name
// never turns out to be a link to a folder: one folder link at most keeps
// the walk linear (two would make it exponential up to its entry cap).
std::string file_name(uint8_t b) {
    static const char* const kStems[] = {"a",   "01 - Artist - Song", "B", "caf\xC3\xA9", "x y", ".hidden", "\xFF",
                                         "1979"};
    static const char* const kExtensions[] = {".mp3", ".MP3", ".flac", ".ogg", ".oga", ".wav", ".txt", ""};
    return std::string(kStems[b & 7]) + kExtensions[(b >> 3) & 7];
}

std::string folder_name(uint8_t b) {
    static const char* const kNames[] = {"Road Mix", "disc.mp3", "d\xC3\xA9j\xC3\xA0", ".d", "Z", "1", "a b", "CD 2"};
    return kNames[b & 7];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = make_base();
    if (!ready) return 0;
    const fs::path root = g_base / "Music";
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!fs::create_directory(root, ec)) return 0;

    Input in{data, size};
    fs::path here = root;
    int depth = 0;
    bool folder_link = false;  // one link to a folder at most: two make the walk exponential up to its cap
    for (int step = 0; step < 48 && in.more(); ++step) {
        const uint8_t kind = in.next() % 7;
        const uint8_t name = in.next();
        const fs::path target = here / file_name(name);
        switch (kind) {
            case 0:  // a folder, entered
                if (depth < 6 && fs::create_directory(here / folder_name(name), ec)) {
                    here = here / folder_name(name);
                    ++depth;
                }
                break;
            case 1:  // back up one folder
                if (depth > 0) {
                    here = here.parent_path();
                    --depth;
                }
                break;
            case 2: {  // a file with content (not through a link or into a pipe made before)
                const size_t take = std::min<size_t>(in.next(), in.size - in.at);
                const int fd =
                    ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
                in.at += take;
                if (fd < 0) break;
                if (::write(fd, in.data + in.at - take, take) < 0) {
                    // nothing more to do: the file stays as far as it got
                }
                ::close(fd);
                break;
            }
            case 3:  // a link to a folder above (a loop)
                if (!folder_link)
                    folder_link = symlink(depth > 0 ? ".." : ".", (here / folder_name(name)).c_str()) == 0;
                break;
            case 4:  // a link to another file name here, there or not
                symlink(file_name(in.next()).c_str(), target.c_str());
                break;
            case 5:  // a named pipe: never read, never waited for
                mkfifo(target.c_str(), 0600);
                break;
            case 6:  // a link out of the folder, to a file
                symlink("/dev/null", target.c_str());
                break;
        }
    }

    const std::string folder = root.string();
    std::string error;
    const std::vector<q9music::Track> tracks = q9music::scan_folder(folder, &error);
    std::vector<std::string> paths;
    for (const q9music::Track& t : tracks) {
        if (t.path.compare(0, folder.size() + 1, folder + "/") != 0) __builtin_trap();
        if (!q9music::is_audio_file(t.path)) __builtin_trap();
        if (t.tags.title.size() > q9music::kMaxTagText || t.tags.artist.size() > q9music::kMaxTagText) __builtin_trap();
        paths.push_back(t.path);
    }
    if (!std::is_sorted(paths.begin(), paths.end())) __builtin_trap();
    return 0;
}
