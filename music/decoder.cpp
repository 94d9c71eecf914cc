// Index
//   [SNDFILE]   MP3, FLAC and WAV through libsndfile, one container each
//   [VORBIS]    Ogg Vorbis through stb_vorbis: the header check and the arena
//   [OPEN]      choosing the decoder; reading two channels
#include "music/decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "asset/ascii.h"
#include "music/ogg_packets.h"
#include "music/song_file.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace q9music {

namespace {

// --------------------------------------------------------------- [SNDFILE]

// One song read by libsndfile from the descriptor of the file open_file
// opened. libsndfile tells the container from the bytes; a class takes only
// its own (an Ogg file named .wav is left to the Vorbis decoder, an AIFF file
// to no one), so the order of Decoder::open decides as it would with one
// library per format.
class SndfileDecoder : public Decoder {
public:
    ~SndfileDecoder() override {
        if (sf_) sf_close(sf_);  // before the file: libsndfile does not own the descriptor
    }

    bool open(std::string_view path, std::initializer_list<int> containers) {
        file_ = open_file(path);
        if (!file_) return false;
        SF_INFO info{};
        sf_ = sf_open_fd(fileno(file_.get()), SFM_READ, &info, SF_FALSE);
        if (!sf_) return false;
        const int container = info.format & SF_FORMAT_TYPEMASK;
        if (std::find(containers.begin(), containers.end(), container) == containers.end()) return false;
        if (info.samplerate <= 0 || info.channels <= 0) return false;
        sample_rate = uint32_t(info.samplerate);
        channels = uint32_t(info.channels);
        return true;
    }

    bool seek(uint64_t frame) override {
        if (frame > uint64_t(std::numeric_limits<sf_count_t>::max())) return false;
        return sf_seek(sf_, sf_count_t(frame), SEEK_SET) == sf_count_t(frame);
    }

    uint64_t read_frames(float* out, uint64_t frames) override {
        const uint64_t want = std::min<uint64_t>(frames, uint64_t(std::numeric_limits<sf_count_t>::max()));
        const sf_count_t n = sf_readf_float(sf_, out, sf_count_t(want));
        return n > 0 ? uint64_t(n) : 0;
    }

private:
    FileHandle file_;
    SNDFILE* sf_ = nullptr;
};

template <int... kContainers>
std::unique_ptr<Decoder> open_sndfile(std::string_view path) {
    auto d = std::make_unique<SndfileDecoder>();
    if (!d->open(path, {kContainers...})) return nullptr;
    return d;
}

std::unique_ptr<Decoder> open_mp3(std::string_view path) { return open_sndfile<SF_FORMAT_MPEG>(path); }
std::unique_ptr<Decoder> open_flac(std::string_view path) { return open_sndfile<SF_FORMAT_FLAC>(path); }
// RIFF WAVE with its extensible and 64-bit forms, and Sony's Wave64.
std::unique_ptr<Decoder> open_wav(std::string_view path) {
    return open_sndfile<SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64, SF_FORMAT_W64>(path);
}

// ---------------------------------------------------------------- [VORBIS]

// stb_vorbis allocates what the setup header describes (codebooks, floors,
// residues) and keeps every comment, taking the sizes from the file. It works
// inside an arena of ours instead of the heap: a crafted file then fails at
// once when its sizes pass the arena, and a failed open leaves nothing
// behind. The encoders' largest streams (5.1 at quality 10) need about
// 0.8 MB; a stream that does not fit gets one more try with room for its
// comment header (cover art) on top.
constexpr size_t kVorbisArena = 1u << 20;
constexpr size_t kVorbisLargeArena = 4u << 20;
// The floats asked of the library at once (its count is an int).
constexpr uint64_t kVorbisChunkFloats = 1u << 20;

// The three header packets, read with bounds before the library sees the
// file: the identification header, a comment header that holds every comment
// it counts (the library takes each count and length as an allocation size)
// and a setup header of at most kOggMaxSetupPacket bytes. `comment_size`
// receives the comment header's size.
bool vorbis_headers_fit(std::FILE* f, size_t& comment_size) {
    OggPacketReader reader(f);
    std::vector<uint8_t> packet;
    if (!reader.next(packet, kOggMaxIdentificationPacket) || !is_vorbis_identification(packet)) return false;
    if (!reader.next(packet, kOggMaxCommentPacket) || !vorbis_comments(packet)) return false;
    comment_size = packet.size();
    return reader.next(packet, kOggMaxSetupPacket) && is_vorbis_setup(packet);
}

class Vorbis : public Decoder {
public:
    ~Vorbis() override {
        if (v_) stb_vorbis_close(v_);  // the file is ours (file_), closed after
    }

    bool open(std::string_view path) {
        file_ = open_file(path);
        if (!file_) return false;
        size_t comment_size = 0;
        if (!vorbis_headers_fit(file_.get(), comment_size)) return false;
        int error = 0;
        if (!try_open(kVorbisArena, error) && error == VORBIS_outofmem)
            try_open(kVorbisLargeArena + comment_size, error);
        if (!v_) return false;
        const stb_vorbis_info info = stb_vorbis_get_info(v_);
        if (info.sample_rate == 0 || info.channels <= 0) return false;
        sample_rate = info.sample_rate;
        channels = uint32_t(info.channels);
        return true;
    }

    bool seek(uint64_t frame) override {
        // The library counts frames in 32 bits: a later frame must fail
        // rather than wrap to an early one.
        if (frame > std::numeric_limits<uint32_t>::max()) return false;
        return stb_vorbis_seek(v_, unsigned(frame)) != 0;
    }

    uint64_t read_frames(float* out, uint64_t frames) override {
        uint64_t got = 0;
        const uint64_t chunk = std::max<uint64_t>(1, kVorbisChunkFloats / channels);
        while (got < frames) {
            const uint64_t want = std::min(frames - got, chunk);
            const int n =
                stb_vorbis_get_samples_float_interleaved(v_, int(channels), out + got * channels, int(want * channels));
            if (n <= 0) break;
            got += uint64_t(n);
        }
        return got;
    }

private:
    bool try_open(size_t arena_size, int& error) {
        if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
        arena_.reset(new char[arena_size]);
        stb_vorbis_alloc alloc{arena_.get(), int(arena_size)};
        v_ = stb_vorbis_open_file(file_.get(), 0, &error, &alloc);
        return v_ != nullptr;
    }

    FileHandle file_;
    std::unique_ptr<char[]> arena_;
    stb_vorbis* v_ = nullptr;
};

std::unique_ptr<Decoder> open_vorbis(std::string_view path) {
    auto d = std::make_unique<Vorbis>();
    if (!d->open(path)) return nullptr;
    return d;
}

// ------------------------------------------------------------------ [OPEN]

using Factory = std::unique_ptr<Decoder> (*)(std::string_view);

// The extension: from the last '.' to the end, lower-cased, when that '.'
// lies in the last component; else empty.
std::string extension_of(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t separator = path.find_last_of("/\\");
    if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) return {};
    return q9asset::ascii_lower(path.substr(dot));
}

Factory factory_for(std::string_view extension) {
    if (extension == ".mp3") return open_mp3;
    if (extension == ".flac") return open_flac;
    if (extension == ".ogg" || extension == ".oga") return open_vorbis;
    if (extension == ".wav") return open_wav;
    return nullptr;
}

}  // namespace

std::unique_ptr<Decoder> Decoder::open(std::string_view path, std::string* error) {
    const Factory first = factory_for(extension_of(path));
    if (first)
        if (std::unique_ptr<Decoder> d = first(path)) return d;
    for (Factory f : {open_flac, open_vorbis, open_wav, open_mp3}) {
        if (f == first) continue;
        if (std::unique_ptr<Decoder> d = f(path)) return d;
    }
    if (error) *error = "cannot decode " + std::string(path);
    return nullptr;
}

uint64_t Decoder::read(float* out, uint64_t frames) {
    if (channels == 2) return read_frames(out, frames);
    uint64_t done = 0;
    while (done < frames) {
        const uint64_t want = std::min(frames - done, kScratchFrames);
        scratch.resize(size_t(want * channels));
        const uint64_t n = read_frames(scratch.data(), want);
        for (uint64_t i = 0; i < n; ++i) {
            const float* frame = scratch.data() + i * channels;
            out[2 * (done + i)] = frame[0];
            out[2 * (done + i) + 1] = channels == 1 ? frame[0] : frame[1];
        }
        done += n;
        if (n < want) break;
    }
    return done;
}

}  // namespace q9music
