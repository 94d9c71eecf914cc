// The header packets at the start of an Ogg Vorbis stream, read with bounds:
// the tag reader takes its comments from them, and the song decoder checks
// them before the Vorbis library sees the file. Layouts: the Vorbis I
// standard, section 4.2 (the three header packets), and RFC 3533 (Ogg pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace q9music {

// The largest identification header read (a real one is 30 bytes).
constexpr size_t kOggMaxIdentificationPacket = 64 * 1024;
// The largest comment header read: cover art can stand in a comment.
constexpr size_t kOggMaxCommentPacket = 16u << 20;
// The largest setup header (codebooks, floors, residues, mappings) the
// decoder accepts; the encoders' largest are a few tens of kilobytes.
constexpr size_t kOggMaxSetupPacket = 1u << 20;

// Reads the packets of the file's first logical stream one after another,
// from the file's current position. Pages of other logical streams (a video
// stream beside the sound) are read over; the whole reader reads at most
// 2 × kOggMaxCommentPacket bytes of the file.
class OggPacketReader {
public:
    explicit OggPacketReader(std::FILE* f) : f_(f) {}

    // The next whole packet, at most `cap` bytes; false at the end of the
    // file, on a damaged page, or when the packet would pass the cap.
    bool next(std::vector<uint8_t>& packet, size_t cap);

private:
    bool read_page();
    bool read(uint8_t* out, size_t n);

    std::FILE* f_;
    bool have_serial_ = false;
    uint32_t serial_ = 0;
    uint8_t lacing_[255] = {};
    size_t segment_count_ = 0;
    size_t segment_ = 0;
    std::vector<uint8_t> page_;
    size_t offset_ = 0;
    size_t read_ = 0;
};

// The identification header: "\x01vorbis", version 0, at least one channel,
// a sample rate, block sizes 2^6 .. 2^13 with the short one not the longer,
// and the framing bit.
bool is_vorbis_identification(const std::vector<uint8_t>& packet);

// The comment header: "\x03vorbis", the vendor string, every comment it
// counts present in the packet, then the framing bit (a header cut off right
// after its comments is accepted). When true and `comments` is given, it
// receives the comments in stream order, viewing the packet's bytes.
bool vorbis_comments(const std::vector<uint8_t>& packet, std::vector<std::string_view>* comments = nullptr);

// The setup header's packet type and signature ("\x05vorbis").
bool is_vorbis_setup(const std::vector<uint8_t>& packet);

}  // namespace q9music
