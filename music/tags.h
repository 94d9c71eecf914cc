// Title, artist and album of a song file: ID3v2 (2.2, 2.3, 2.4) and ID3v1
// tags, the Vorbis comments of FLAC and Ogg Vorbis files, then the file's name
// and the name of its folder. No function keeps state between calls and none
// reports an error: a song always gets tags.
//
// Two rules hold for every source: a source fills only fields that are still
// empty (the first non-empty text wins), and every stored text is trimmed of
// NUL, TAB, LF, CR and space at both ends and holds at most kMaxTagText bytes
// (the folder name alone is stored as the file system gives it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "music/ogg_packets.h"  // kOggMaxCommentPacket: an Ogg comment header, cover art included

namespace q9music {

struct Tags {
    std::string title;  // UTF-8; empty when unknown
    std::string artist;
    std::string album;
};

// The bytes read at most for each source, so that a song's tags never cost
// more than a bounded read.
constexpr uint32_t kId3v2MaxBody = 4'194'294;  // header + body together at most 4 MiB
constexpr size_t kFlacMaxRead = 1'048'576;     // the start of a FLAC file
// The longest text stored in a field; a longer one is cut at a code point.
constexpr size_t kMaxTagText = 1024;

// All sources in order: Ogg comments for ".ogg"/".oga" paths; otherwise an
// ID3v2 tag at the file's start or else a FLAC stream's comments, then for
// ".mp3" the ID3v1 block while title or artist is empty; then the file name;
// then the folder name as album. Never fails.
Tags read_tags(std::string_view path);

// An ID3v2 tag starting at data[0]. False only when the 10-byte header is not
// usable (no "ID3", version not 2..4, a size byte with its top bit set). When
// given, *tag_size receives the tag's whole length in the file (header, body
// and a version 4 footer).
bool parse_id3v2(const uint8_t* data, size_t size, Tags& tags, uint32_t* tag_size = nullptr);
// A 128-byte ID3v1 block starting at data[0]; false when shorter or not "TAG".
bool parse_id3v1(const uint8_t* data, size_t size, Tags& tags);
// A Vorbis comment block (vendor, count, comments). False when malformed; then
// nothing of the block is applied. ARTIST wins over ALBUMARTIST wherever each
// stands in the block.
bool parse_vorbis_comment(const uint8_t* data, size_t size, Tags& tags);
// The metadata blocks of a FLAC stream starting with "fLaC": the result of
// parse_vorbis_comment on its first comment block, false without one.
bool parse_flac_tags(const uint8_t* data, size_t size, Tags& tags);
// The comment header of the Ogg Vorbis stream in the file, applied in stream
// order (the first of ARTIST and ALBUMARTIST wins). False when the file cannot
// be opened or does not begin with Vorbis identification and comment headers.
bool read_ogg_comments(std::string_view path, Tags& tags);
// One "NAME=value" comment: TITLE, ARTIST, ALBUMARTIST or ALBUM in any ASCII
// case, the name not trimmed, the value trimmed; anything else is ignored.
void apply_comment(std::string_view comment, Tags& tags);
// Title and artist from the file's name: a leading track number is dropped,
// then "Artist - Title" is split at its first " - ".
void tags_from_filename(std::string_view path, Tags& tags);

// Each byte is the code point of the same value.
std::string latin1_to_utf8(const uint8_t* data, size_t size);
// UTF-16 units to UTF-8, surrogate pairs combined, other units (lone
// surrogates included) taken as they stand; a trailing odd byte is ignored.
std::string utf16_to_utf8(const uint8_t* data, size_t size, bool big_endian);

}  // namespace q9music
