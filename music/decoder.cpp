// Index
//   [SNDFILE]   MP3, FLAC and WAV through libsndfile, one container each
//   [VORBIS]    Ogg Vorbis through libvorbisfile, after a bounded header check
//   [OPEN]      choosing the decoder; reading two channels
#include "music/decoder.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "asset/ascii.h"
#include "music/ogg_packets.h"
#include "music/song_file.h"

// The library's ready-made callbacks are static objects of its header.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace q9music {

namespace {

// --------------------------------------------------------------- [SNDFILE]

// The base of Mp3, Flac and Wav: one song read by libsndfile from the
// descriptor of the file open_file opened. libsndfile tells the container
// from the bytes; a class takes only its own (an Ogg file named .wav is left
// to the Vorbis decoder, an AIFF file to no one), so the order of
// Decoder::open decides as it would with one library per format.
class SndfileDecoder : public Decoder {
public:
    ~SndfileDecoder() override {
        if (sf_) sf_close(sf_);  // before the file: libsndfile does not own the descriptor
    }

protected:
    bool open(std::string_view path, std::initializer_list<int> containers) {
        file_ = open_file(path);
        if (!file_) return false;
        // None of these takes Ogg, and libsndfile leaks what it set up for
        // an Ogg file it then fails to open: it never sees one.
        char magic[4] = {};
        if (::pread(fileno(file_.get()), magic, sizeof magic, 0) == 4 && std::memcmp(magic, "OggS", 4) == 0)
            return false;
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

public:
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

class Mp3 : public SndfileDecoder {
public:
    bool open(std::string_view path) { return SndfileDecoder::open(path, {SF_FORMAT_MPEG}); }
};

class Flac : public SndfileDecoder {
public:
    bool open(std::string_view path) { return SndfileDecoder::open(path, {SF_FORMAT_FLAC}); }
};

// RIFF WAVE with its extensible and 64-bit forms, and Sony's Wave64.
class Wav : public SndfileDecoder {
public:
    bool open(std::string_view path) {
        return SndfileDecoder::open(path, {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64, SF_FORMAT_W64});
    }
};

template <class Kind>
std::unique_ptr<Decoder> open_as(std::string_view path) {
    auto d = std::make_unique<Kind>();
    if (!d->open(path)) return nullptr;
    return d;
}

std::unique_ptr<Decoder> open_mp3(std::string_view path) { return open_as<Mp3>(path); }
std::unique_ptr<Decoder> open_flac(std::string_view path) { return open_as<Flac>(path); }
std::unique_ptr<Decoder> open_wav(std::string_view path) { return open_as<Wav>(path); }

// ---------------------------------------------------------------- [VORBIS]

// The three header packets, read with bounds before the library sees the
// file: the identification header, a comment header that holds every comment
// it counts, and a setup header of at most kOggMaxSetupPacket bytes. A
// crafted count or size so never turns into an allocation.
bool vorbis_headers_fit(std::FILE* f) {
    OggPacketReader reader(f);
    std::vector<uint8_t> packet;
    if (!reader.next(packet, kOggMaxIdentificationPacket) || !is_vorbis_identification(packet)) return false;
    if (!reader.next(packet, kOggMaxCommentPacket) || !vorbis_comments(packet)) return false;
    return reader.next(packet, kOggMaxSetupPacket) && is_vorbis_setup(packet);
}

size_t read_callback(void* out, size_t size, size_t count, void* f) {
    return std::fread(out, size, count, static_cast<std::FILE*>(f));
}
int seek_callback(void* f, ogg_int64_t offset, int whence) {
    return ::fseeko(static_cast<std::FILE*>(f), off_t(offset), whence);
}
long tell_callback(void* f) { return long(::ftello(static_cast<std::FILE*>(f))); }

// Ogg Vorbis through libvorbisfile. The stb_vorbis of the system decodes
// 5.1 streams wrongly (its channels come out as noise), and libsndfile leaks
// the stream's setup on every Ogg file it fails to open.
class Vorbis : public Decoder {
public:
    ~Vorbis() override {
        if (open_) ov_clear(&vf_);  // the file is ours (file_), closed after
    }

    bool open(std::string_view path) {
        file_ = open_file(path);
        if (!file_ || !vorbis_headers_fit(file_.get()) || std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
        const ov_callbacks callbacks{read_callback, seek_callback, nullptr, tell_callback};
        // On failure the library frees what it made.
        if (ov_open_callbacks(file_.get(), &vf_, nullptr, 0, callbacks) != 0) return false;
        open_ = true;
        const vorbis_info* info = ov_info(&vf_, -1);
        if (!info || info->rate <= 0 || info->rate > std::numeric_limits<uint32_t>::max() || info->channels <= 0)
            return false;
        sample_rate = uint32_t(info->rate);
        channels = uint32_t(info->channels);
        return true;
    }

    bool seek(uint64_t frame) override {
        if (frame > uint64_t(std::numeric_limits<ogg_int64_t>::max())) return false;
        return ov_pcm_seek(&vf_, ogg_int64_t(frame)) == 0;
    }

    uint64_t read_frames(float* out, uint64_t frames) override {
        constexpr int kMaxHoles = 64;  // gaps in the data passed over in a row
        uint64_t got = 0;
        int holes = 0;
        while (got < frames) {
            float** pcm = nullptr;
            int link = 0;
            const long n = ov_read_float(&vf_, &pcm, int(std::min<uint64_t>(frames - got, 4096)), &link);
            if (n == OV_HOLE && ++holes <= kMaxHoles) continue;
            if (n <= 0) break;
            holes = 0;
            // A chained stream whose next part has another layout ends here:
            // its frames would not fit the song's channels and rate.
            const vorbis_info* info = ov_info(&vf_, link);
            if (!info || info->channels != int(channels) || info->rate != long(sample_rate)) break;
            for (long i = 0; i < n; ++i)
                for (uint32_t c = 0; c < channels; ++c) out[(got + uint64_t(i)) * channels + c] = pcm[c][i];
            got += uint64_t(n);
        }
        return got;
    }

private:
    FileHandle file_;
    OggVorbis_File vf_{};
    bool open_ = false;
};

std::unique_ptr<Decoder> open_vorbis(std::string_view path) { return open_as<Vorbis>(path); }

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
