// The music folder walk on a folder of 50,000 files (3,125 of them songs, in
// 250 album folders), beside `find` with the same name filter on the same
// folder, and the tag scan of those songs. The folder is made at start in the
// system's temporary folder and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "music/folder.h"

// Times the recursive listing of songs in a made folder tree against a find process with the same
// name filter, and separately the scan that also reads the songs' tags. main makes the tree first,
// since the three benchmarks read its path from one shared variable, then runs them and deletes
// it. Each reports how many songs it found as a counter, so a difference between what the walk and
// find match shows beside their times.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kAlbums = 250;
constexpr int kFilesPerAlbum = 200;  // 50,000 files in all
// The file counter runs on across albums, so 50,000 / 16 gives exactly 3,125 songs, and albums
// hold 13 and 12 of them in turn.
constexpr int kSongEvery = 16;       // one file in 16 is a song

fs::path g_root;

// A small ID3v2.3 tag with a title and an artist, so that the scan reads
// real tags.
std::string id3_tag(const std::string& title, const std::string& artist) {
    // The size is plain big-endian and counts the text plus its encoding byte, the last of the
    // three zeros; the first two are the frame's flags. "Track 16" gives 9.
    auto frame = [](const char* id, const std::string& text) {
        std::string f(id);
        uint32_t n = uint32_t(text.size() + 1);
        f += {char(n >> 24), char(n >> 16), char(n >> 8), char(n), 0, 0, 0};
        return f + text;
    };
    std::string body = frame("TIT2", title) + frame("TPE1", artist);
    uint32_t n = uint32_t(body.size());
    std::string tag = "ID3";
    // Unlike a frame's size, the tag's size holds 7 bits a byte: a body of 200 bytes is written as
    // 0, 0, 1, 72.
    tag += {3, 0, 0, char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
    return tag + body + std::string(512, '\x55');
}

bool make_folder() {
    std::string pattern = (fs::temp_directory_path() / "q9music-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    g_root = pattern;
    // The mixed case needs a filter that ignores case, and .mp3.part contains a song's extension
    // without ending in it, so a loose match would raise the count.
    const char* song_ext[] = {".mp3", ".flac", ".OGG", ".wav", ".Mp3"};
    const char* other_ext[] = {".jpg", ".txt", ".cue", ".log", ".mp3.part", ".png"};
    int file = 0;
    for (int a = 0; a < kAlbums; ++a) {
        fs::path album = g_root / ("Artist " + std::to_string(a % 40)) / ("Album " + std::to_string(a));
        fs::create_directories(album);
        for (int i = 0; i < kFilesPerAlbum; ++i, ++file) {
            bool song = file % kSongEvery == 0;
            std::string name = std::to_string(i) + " - Track" + (song ? song_ext[file % 5] : other_ext[file % 6]);
            std::ofstream out(album / name, std::ios::binary);
            if (song) out << id3_tag("Track " + std::to_string(i), "Artist " + std::to_string(a % 40));
        }
    }
    return true;
}

// Runs find with the walk's name filter and counts the lines it prints.
size_t run_find() {
    // The parentheses keep -type f applied to every name pattern; without them it would bind to
    // the first alone. No shell is involved, so nothing is quoted.
    std::vector<std::string> argv = {"find",  "-L",     g_root.string(), "-type",  "f",      "(",      "-iname",
                                     "*.mp3", "-o",     "-iname",        "*.flac", "-o",     "-iname", "*.ogg",
                                     "-o",    "-iname", "*.oga",         "-o",     "-iname", "*.wav",  ")"};
    std::vector<char*> args;
    // These pointers lead into argv's strings, which must stay unchanged until the spawn.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "find", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed before reading, or the loop below would
    // never see the end of the output.
    close(pipe_fds[1]);
    size_t lines = 0;
    char buf[65536];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    close(pipe_fds[0]);
    // Only a started child can be waited for; this reaps it, so that repeated iterations leave no
    // zombies.
    if (rc == 0) waitpid(pid, nullptr, 0);
    return lines;
}

void BM_list_audio_files(benchmark::State& state) {
    size_t songs = 0;
    for (auto _ : state) {
        std::string error;
        std::vector<std::string> list = q9music::list_audio_files(g_root.string(), &error);
        songs = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["songs"] = double(songs);
    state.counters["files"] = double(kAlbums * kFilesPerAlbum);
}

void BM_find_same_filter(benchmark::State& state) {
    size_t songs = 0;
    for (auto _ : state) songs = run_find();
    state.counters["songs"] = double(songs);
    state.counters["files"] = double(kAlbums * kFilesPerAlbum);
}

void BM_scan_folder_with_tags(benchmark::State& state) {
    size_t songs = 0;
    for (auto _ : state) {
        std::vector<q9music::Track> tracks = q9music::scan_folder(g_root.string());
        songs = tracks.size();
        benchmark::DoNotOptimize(tracks.data());
    }
    state.counters["songs"] = double(songs);
}

BENCHMARK(BM_list_audio_files)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time is needed here because the work happens in a child process, whose processor time is
// not in this thread's.
BENCHMARK(BM_find_same_filter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_scan_folder_with_tags)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!make_folder()) {
        std::fprintf(stderr, "bench_music: cannot make the test folder\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
