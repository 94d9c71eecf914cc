// The checks a language pack passes before it is copied and again once the
// copy is read back: every DJ bank is a RenderWare audio stream of the DJ's
// layout (and, with the player's own disc at hand, agrees with its English
// bank), and every training video begins like an MPEG-2 video.
//
// A DJ bank, 32-bit little-endian words, offsets from the file's start:
//   0    0x80D (the stream), 4: its size (the file's size - 12), 8: version
//   12   0x80E (the stream header), 16: its size H, 20: version
//   24   the header body: 24 header word, 56 segment count, 64 layer count,
//        72/76/80 block sizes, 88 16 codec bytes, 104 16-byte name,
//        144 the segment table (32 bytes each: start, length, ...)
//   24+H 0x80F (the stream data), +4: its size D, +8: version
//   36+H the stream data, D bytes, ending at the file's end
// A bank is judged from its first 65,584 bytes; it is never read whole here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imports/language.h"

namespace q9asset::language {

// What the checks keep of a bank's stream header.
struct DjBankInfo {
    uint32_t version = 0;
    uint32_t header_size = 0;  // H
    uint32_t header_word = 0;
    uint32_t segments = 0;
    uint32_t layers = 0;
    uint32_t block_sizes[3] = {0, 0, 0};
    uint64_t codec[2] = {0, 0};
    std::string name;
    uint64_t data_size = 0;  // D
};

// The most of a bank the checks read: the largest header and its chunk heads.
inline constexpr size_t kBankHeadBytes = 65584;

// Parses the first `count` bytes of a bank whose file is `file_size` bytes
// long. Reasons: "not an RWS stream (no chunk 0x80D)", "the 0x80D chunk is
// not the whole file", "no stream header (chunk 0x80E)", "a stream header of
// an unknown size", "the stream header runs past what was read", "no stream
// data (chunk 0x80F) after the header", "the stream data does not end at the
// file's end", "a segment count the header cannot hold", "a segment runs past
// the stream data".
bool parse_bank_header(const uint8_t* bytes, size_t count, uint64_t file_size, DjBankInfo* info,
                       std::string* err = nullptr);
// Reads a bank's head through the game-data layer and parses it; also
// "cannot be opened", "cannot be read".
bool read_bank_header(const std::string& path, DjBankInfo* info, std::string* err = nullptr);
// At least 4,097 bytes beginning 00 00 01 B3; else "not an MPEG-2 video (no
// sequence header)".
bool check_training_video(const std::string& path, std::string* err = nullptr);
// Every file of the pack, in order, stopping at the first that fails:
// "<rel>: <reason>". `english` (a game folder, or empty for no comparison)
// holds E_ banks that French, German, Italian and Spanish banks must match.
bool check_dj_bank(const DiscLanguagePack& pack, const std::string& english, Pack kind, std::string* err = nullptr);

}  // namespace q9asset::language
