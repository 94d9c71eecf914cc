/*
 * Cuts the first logical stream of an Ogg file into packets and checks the three Vorbis header
 * packets. next() joins lacing segments into a packet and calls read_page() when the current page
 * is used up, so a packet may run over several pages. Each byte from the file passes through
 * read(), which keeps one byte budget for the reader's whole life. The three checks work on a
 * packet's bytes alone.
 */
#include "music/ogg_packets.h"

#include <cstring>

#include "asset/bytes.h"

namespace q9music {

namespace {

constexpr size_t kMaxBytesRead = 2 * kOggMaxCommentPacket;

}  // namespace

bool OggPacketReader::next(std::vector<uint8_t>& packet, size_t cap) {
    packet.clear();
    for (;;) {
        while (segment_ < segment_count_) {
            const size_t length = lacing_[segment_++];
            // Checked before the copy, so the packet never outgrows the cap; on false it holds at
            // most a part.
            if (packet.size() + length > cap) return false;
            packet.insert(packet.end(), page_.begin() + long(offset_), page_.begin() + long(offset_ + length));
            offset_ += length;
            // A packet of 510 bytes is laced 255, 255, 0, and the 0 is what ends it.
            if (length < 255) return true;  // a lacing value below 255 ends the packet
        }
        if (!read_page()) return false;
    }
}

bool OggPacketReader::read_page() {
    for (;;) {
        uint8_t header[27];
        if (!read(header, sizeof header)) return false;
        q9asset::Bytes h(header, sizeof header);
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) return false;
        const uint8_t type = header[5];
        const uint32_t serial = h.u32(14);
        segment_count_ = header[26];
        if (!read(lacing_, segment_count_)) return false;
        size_t body = 0;
        for (size_t i = 0; i < segment_count_; ++i) body += lacing_[i];
        page_.resize(body);
        if (!read(page_.data(), body)) return false;
        segment_ = 0;
        offset_ = 0;
        if (!have_serial_) {
            if (!(type & 0x02)) return false;  // a stream begins with its first page
            serial_ = serial;
            have_serial_ = true;
        }
        // A page of another stream is dropped here, and the loop reads the next one over it.
        if (serial == serial_) return true;
    }
}

bool OggPacketReader::read(uint8_t* out, size_t n) {
    // read_ never passes kMaxBytesRead, so the subtraction cannot wrap.
    if (n > kMaxBytesRead - read_) return false;
    read_ += n;
    return std::fread(out, 1, n, f_) == n;
}

bool is_vorbis_identification(const std::vector<uint8_t>& p) {
    if (p.size() < 30 || std::memcmp(p.data(), "\x01vorbis", 7) != 0) return false;
    q9asset::Bytes b(p);
    // Two exponents share the byte: 0xB8 gives 8 and 11, blocks of 256 and 2048 samples.
    const unsigned short_block = p[28] & 0x0F, long_block = p[28] >> 4;
    return b.u32(7) == 0 && p[11] != 0 && b.u32(12) != 0 && short_block >= 6 && short_block <= long_block &&
           long_block <= 13 && (p[29] & 1);
}

bool vorbis_comments(const std::vector<uint8_t>& p, std::vector<std::string_view>* comments) {
    if (p.size() < 7 || std::memcmp(p.data(), "\x03vorbis", 7) != 0) return false;
    q9asset::Bytes bytes(p.data() + 7, p.size() - 7);
    if (!bytes.has(0, 4) || !bytes.has(4, bytes.u32(0))) return false;
    size_t pos = 4 + size_t(bytes.u32(0));
    if (!bytes.has(pos, 4)) return false;
    const uint32_t count = bytes.u32(pos);
    pos += 4;
    // Every counted comment must be there: a count is never trusted further
    // than the bytes that hold it.
    if (count > (bytes.size - pos) / 4) return false;
    if (comments) {
        comments->clear();
        comments->reserve(count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!bytes.has(pos, 4)) return false;
        const uint32_t length = bytes.u32(pos);
        pos += 4;
        if (!bytes.has(pos, length)) return false;
        // The views point into p, so they hold only until the packet is changed, as by another
        // next() into it.
        if (comments) comments->emplace_back(reinterpret_cast<const char*>(bytes.data + pos), length);
        pos += length;
    }
    return pos >= bytes.size || (bytes.u8(pos) & 1);
}

bool is_vorbis_setup(const std::vector<uint8_t>& p) {
    return p.size() >= 7 && std::memcmp(p.data(), "\x05vorbis", 7) == 0;
}

}  // namespace q9music
