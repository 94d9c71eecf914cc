// A 4-minute song in each format (WAV, FLAC, MP3, Ogg Vorbis) decoded by ours
// beside `ffmpeg -i x -f f32le -y /dev/null`, and measure_loudness beside
// `ffmpeg -af ebur128 -f null -`, in the same run. Targets: decoding within
// 1.5 × ffmpeg's time, the loudness no slower than its filter. The songs are
// made at start by ffmpeg in the system's temporary folder and removed at the
// end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "music/decoder.h"
#include "music/loudness.h"
#include "tests/common/files.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path g_root;

const char* const kFormats[] = {"wav", "flac", "mp3", "ogg"};

std::string song(int format) { return (g_root / (std::string("song.") + kFormats[format])).string(); }

// Four minutes of stereo music-like sound: pink noise under two tones.
bool make_songs() {
    std::string pattern = (fs::temp_directory_path() / "q9music-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    g_root = pattern;
    const std::string source =
        "anoisesrc=c=pink:a=0.2:r=44100:d=240:seed=1[n];"
        "aevalsrc=0.2*sin(2*PI*220*t)|0.2*sin(2*PI*330*t):c=stereo:s=44100:d=240[t];"
        "[n][t]amix=inputs=2:normalize=0";
    const std::string codecs[] = {"pcm_s16le", "flac", "libmp3lame", "libvorbis"};
    for (int f = 0; f < 4; ++f) {
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-filter_complex", source, "-c:a", codecs[f]};
        if (f == 2) argv.insert(argv.end(), {"-b:a", "192k"});
        if (f == 3) argv.insert(argv.end(), {"-q:a", "5"});
        argv.push_back(song(f));
        if (!q9test::run_tool(argv)) return false;
    }
    return true;
}

void BM_decode(benchmark::State& state) {
    const std::string path = song(int(state.range(0)));
    std::vector<float> out(2 * 4096);
    uint64_t frames = 0;
    for (auto _ : state) {
        std::unique_ptr<q9music::Decoder> d = q9music::Decoder::open(path);
        if (!d) {
            state.SkipWithError("cannot decode the song");
            return;
        }
        frames = 0;
        while (uint64_t n = d->read(out.data(), 4096)) frames += n;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kFormats[state.range(0)]);
    state.counters["frames"] = double(frames);
}

void BM_ffmpeg_decode(benchmark::State& state) {
    const std::string path = song(int(state.range(0)));
    for (auto _ : state)
        if (!q9test::run_tool({"ffmpeg", "-nostdin", "-i", path, "-f", "f32le", "-y", "/dev/null"}))
            state.SkipWithError("ffmpeg failed");
    state.SetLabel(kFormats[state.range(0)]);
}

void BM_measure_loudness(benchmark::State& state) {
    const std::string path = song(int(state.range(0)));
    for (auto _ : state) {
        double lufs = 0, peak = 0;
        if (!q9music::measure_loudness(path, lufs, peak)) state.SkipWithError("cannot measure");
        benchmark::DoNotOptimize(lufs);
    }
    state.SetLabel(kFormats[state.range(0)]);
}

void BM_ffmpeg_ebur128(benchmark::State& state) {
    const std::string path = song(int(state.range(0)));
    for (auto _ : state)
        if (!q9test::run_tool({"ffmpeg", "-nostdin", "-i", path, "-af", "ebur128", "-f", "null", "-"}))
            state.SkipWithError("ffmpeg failed");
    state.SetLabel(kFormats[state.range(0)]);
}

BENCHMARK(BM_decode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ffmpeg_decode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_measure_loudness)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ffmpeg_ebur128)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!make_songs()) {
        std::fprintf(stderr, "bench_music_playback: cannot make the songs (ffmpeg)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
