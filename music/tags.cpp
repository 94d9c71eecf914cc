// Index
//   [TEXT]      trimming, UTF-8 encoding, ISO-8859-1 and UTF-16
//   [ID3V2]     header, unsynchronisation, extended header, frames
//   [ID3V1]
//   [VORBIS]    comment blocks, single comments, FLAC metadata blocks
//   [OGG]       the comments of an Ogg Vorbis stream (music/ogg_packets.h)
//   [NAME]      the file-name and folder-name fallbacks
//   [READ]      read_tags: the order of the sources and the bytes each may read
#include "music/tags.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "asset/ascii.h"
#include "asset/bytes.h"
#include "asset/utf8_clean.h"
#include "music/ogg_packets.h"
#include "music/song_file.h"

namespace q9music {

namespace {

// ------------------------------------------------------------------ [TEXT]

bool is_trimmed(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_trimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_trimmed(s.back())) s.remove_suffix(1);
    return s;
}

// Fill only what is empty: the first source with a non-empty text wins. A
// text longer than kMaxTagText is cut at a code point (a tag may hold
// megabytes, which no list or popup shows).
void store(std::string& field, std::string_view text) {
    std::string_view t = trim(text);
    if (t.size() > kMaxTagText) {
        size_t cut = kMaxTagText;
        // Back to the lead byte of a sequence the cut would split (at most
        // three continuation bytes belong to one).
        for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80; ++k) --cut;
        if ((static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) cut = kMaxTagText;  // no sequence: cut the bytes
        t = trim(t.substr(0, cut));
    }
    if (field.empty() && !t.empty()) field.assign(t);
}

// The bytes up to the first 0 byte, or all of them.
size_t until_nul(const uint8_t* data, size_t size) {
    const void* nul = std::memchr(data, 0, size);
    return nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
}

// UTF-16 text ends at the first pair of 0 bytes on an even offset.
size_t utf16_length(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 1 < size; i += 2)
        if (data[i] == 0 && data[i + 1] == 0) return i;
    return size & ~size_t(1);
}

// ----------------------------------------------------------------- [ID3V2]

// The 28-bit sizes of ID3v2: seven low bits of each of four bytes, most
// significant first.
uint32_t syncsafe28(const uint8_t* p) {
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

// Unsynchronisation put a 0x00 after every 0xFF that could be mistaken for
// an MPEG sync; take those 0x00 bytes out again.
std::vector<uint8_t> deunsynchronise(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x00 && i > 0 && data[i - 1] == 0xFF) continue;
        out.push_back(data[i]);
    }
    return out;
}

// A text frame: one encoding byte, then the text.
std::string frame_text(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    uint8_t encoding = data[0];
    const uint8_t* text = data + 1;
    size_t n = size - 1;
    switch (encoding) {
        case 0: return latin1_to_utf8(text, until_nul(text, n));
        case 1: {
            bool big_endian = false;
            if (n >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
                text += 2, n -= 2;
            } else if (n >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
                big_endian = true;
                text += 2, n -= 2;
            }
            return utf16_to_utf8(text, utf16_length(text, n), big_endian);
        }
        case 2: return utf16_to_utf8(text, utf16_length(text, n), true);
        case 3: return std::string(reinterpret_cast<const char*>(text), until_nul(text, n));
        default: return {};
    }
}

std::string* field_of(std::string_view id, Tags& tags) {
    if (id == "TIT2" || id == "TT2") return &tags.title;
    if (id == "TPE1" || id == "TP1") return &tags.artist;
    if (id == "TALB" || id == "TAL") return &tags.album;
    return nullptr;
}

void read_id3v2_frames(const uint8_t* body, size_t size, size_t pos, uint8_t version, uint8_t tag_flags, Tags& tags) {
    const size_t header = version == 2 ? 6 : 10;
    const size_t id_length = version == 2 ? 3 : 4;
    // pos <= size holds throughout; every frame moves it on by its header.
    while (size - pos >= header) {
        const uint8_t* h = body + pos;
        if (h[0] == 0) break;  // padding
        uint32_t frame_size;
        uint8_t format = 0;
        if (version == 2) {
            frame_size = uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
        } else {
            frame_size = version == 3 ? q9asset::be32(h + 4) : syncsafe28(h + 4);
            format = h[9];
        }
        if (frame_size > size - pos - header) break;
        const uint8_t* data = h + header;
        size_t n = frame_size;
        pos += header + frame_size;

        std::string* field = field_of(std::string_view(reinterpret_cast<const char*>(h), id_length), tags);
        if (!field || !field->empty()) continue;

        std::vector<uint8_t> unsynced;
        if (version == 4) {
            if (format & 0x40) {  // grouping identity byte
                if (n == 0) continue;
                ++data, --n;
            }
            if (format & 0x01) {  // data length indicator
                if (n < 4) continue;
                data += 4, n -= 4;
            }
            if ((format & 0x02) || (tag_flags & 0x80)) {
                unsynced = deunsynchronise(data, n);
                data = unsynced.data();
                n = unsynced.size();
            }
            if (format & 0x0C) continue;  // compressed or encrypted
        } else if (version == 3) {
            if (format & 0xC0) continue;  // compressed or encrypted
            if (format & 0x20) {          // grouping identity byte
                if (n == 0) continue;
                ++data, --n;
            }
        }
        store(*field, frame_text(data, n));
    }
}

// ---------------------------------------------------------------- [VORBIS]

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool equals_upper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < upper.size(); ++i)
        if (ascii_upper(text[i]) != upper[i]) return false;
    return true;
}

bool starts_with_album_artist(std::string_view c) {
    constexpr std::string_view kName = "ALBUMARTIST=";
    return c.size() >= kName.size() && equals_upper(c.substr(0, kName.size()), kName);
}

// Up to `count` comments from pos on, each a 32-bit little-endian length and
// that many bytes, handed to `each` in order; pos ends after the last one.
// The walk stops early where a length field no longer fits, and fails where a
// comment's bytes would run past the end.
template <class Each>
bool walk_comments(q9asset::Bytes bytes, size_t& pos, uint32_t count, Each&& each) {
    for (uint32_t i = 0; i < count && bytes.has(pos, 4); ++i) {
        const uint32_t length = bytes.u32(pos);
        pos += 4;
        if (!bytes.has(pos, length)) return false;
        each(std::string_view(reinterpret_cast<const char*>(bytes.data + pos), length));
        pos += length;
    }
    return true;
}

// ----------------------------------------------------------------- [NAME]

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_separator(char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; }

// The last component of the path, less its extension (as a path's stem).
std::string_view stem_of(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return name;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// The last component of the path's parent, as the file system gives it.
std::string_view parent_name(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    size_t before = parent.rfind('/');
    return before == std::string_view::npos ? parent : parent.substr(before + 1);
}

std::string lower_extension(std::string_view path) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    return q9asset::ascii_lower(path.substr(dot));
}

// ----------------------------------------------------------------- [READ]

size_t read_up_to(std::FILE* f, uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        size_t r = std::fread(out + got, 1, n - got, f);
        if (r == 0) break;
        got += r;
    }
    return got;
}

// Appends up to n further bytes of the file, growing the buffer only as far
// as the file really holds bytes (a header may claim more than there is).
void append_from(std::FILE* f, std::vector<uint8_t>& buf, size_t n) {
    struct stat st;
    const off_t pos = ftello(f);
    if (pos >= 0 && ::fstat(fileno(f), &st) == 0 && st.st_size >= pos)
        n = size_t(std::min<uint64_t>(n, uint64_t(st.st_size - pos)));
    constexpr size_t kChunk = 64 * 1024;
    while (n > 0) {
        size_t want = std::min(n, kChunk);
        size_t at = buf.size();
        buf.resize(at + want);
        size_t got = read_up_to(f, buf.data() + at, want);
        buf.resize(at + got);
        if (got < want) break;
        n -= got;
    }
}

void read_file_tags(std::FILE* f, std::string_view extension, Tags& tags) {
    uint8_t head[10];
    size_t n = read_up_to(f, head, sizeof head);
    if (n == 10 && std::memcmp(head, "ID3", 3) == 0) {
        std::vector<uint8_t> tag(head, head + 10);
        append_from(f, tag, std::min(syncsafe28(head + 6), kId3v2MaxBody));
        parse_id3v2(tag.data(), tag.size(), tags);
    } else if (n >= 4 && std::memcmp(head, "fLaC", 4) == 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        std::vector<uint8_t> start;
        append_from(f, start, kFlacMaxRead);
        parse_flac_tags(start.data(), start.size(), tags);
    }
    // An ID3v1 block only fills in for what the tag at the start left open.
    if ((tags.title.empty() || tags.artist.empty()) && extension == ".mp3" && std::fseek(f, -128, SEEK_END) == 0) {
        uint8_t block[128];
        size_t got = read_up_to(f, block, sizeof block);
        parse_id3v1(block, got, tags);
    }
}

}  // namespace

// ------------------------------------------------------------------ [TEXT]

std::string latin1_to_utf8(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) q9asset::append_utf8(out, data[i]);
    return out;
}

std::string utf16_to_utf8(const uint8_t* data, size_t size, bool big_endian) {
    const size_t units = size / 2;
    auto unit = [&](size_t i) -> uint32_t {
        const uint8_t* p = data + 2 * i;
        return big_endian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
    };
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                q9asset::append_utf8(out, 0x10000 + (u - 0xD800) * 0x400 + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        q9asset::append_utf8(out, u);
    }
    return out;
}

// ----------------------------------------------------------------- [ID3V2]

bool parse_id3v2(const uint8_t* data, size_t size, Tags& tags, uint32_t* tag_size) {
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0) return false;
    const uint8_t version = data[3];
    if (version < 2 || version > 4) return false;
    for (int i = 6; i < 10; ++i)
        if (data[i] >= 0x80) return false;
    const uint8_t flags = data[5];
    const uint32_t body_size = syncsafe28(data + 6);
    if (tag_size) *tag_size = 10 + body_size + (version == 4 && (flags & 0x10) ? 10 : 0);

    const uint8_t* body = data + 10;
    size_t n = std::min<size_t>(body_size, size - 10);
    std::vector<uint8_t> unsynced;
    if (version < 4 && (flags & 0x80)) {
        unsynced = deunsynchronise(body, n);
        body = unsynced.data();
        n = unsynced.size();
    }
    size_t pos = 0;
    if (version >= 3 && (flags & 0x40) && n > 3) {
        // Version 3 counts the extended header without its 4 size bytes,
        // version 4 with them.
        uint64_t extended = version == 3 ? uint64_t(q9asset::be32(body)) + 4 : syncsafe28(body);
        pos = size_t(std::min<uint64_t>(extended, n));
    }
    read_id3v2_frames(body, n, pos, version, flags, tags);
    return true;
}

// ----------------------------------------------------------------- [ID3V1]

bool parse_id3v1(const uint8_t* data, size_t size, Tags& tags) {
    if (size < 128 || std::memcmp(data, "TAG", 3) != 0) return false;
    auto field = [&](size_t offset, std::string& into) {
        const uint8_t* p = data + offset;
        store(into, latin1_to_utf8(p, until_nul(p, 30)));
    };
    field(3, tags.title);
    field(33, tags.artist);
    field(63, tags.album);
    return true;
}

// ---------------------------------------------------------------- [VORBIS]

bool parse_vorbis_comment(const uint8_t* data, size_t size, Tags& tags) {
    if (size < 8) return false;
    q9asset::Bytes bytes(data, size);
    const uint32_t vendor = bytes.u32(0);
    if (vendor > size - 8) return false;
    const size_t first = 4 + size_t(vendor);
    const uint32_t count = bytes.u32(first);
    // Checked whole before anything is applied: a malformed block gives nothing.
    size_t end = first + 4;
    if (!walk_comments(bytes, end, count, [](std::string_view) {})) return false;
    // ALBUMARTIST only stands in for a missing ARTIST, wherever each lies.
    size_t pos = first + 4;
    walk_comments(bytes, pos, count, [&](std::string_view c) {
        if (!starts_with_album_artist(c)) apply_comment(c, tags);
    });
    pos = first + 4;
    walk_comments(bytes, pos, count, [&](std::string_view c) { apply_comment(c, tags); });
    return true;
}

void apply_comment(std::string_view comment, Tags& tags) {
    size_t eq = comment.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view name = comment.substr(0, eq);
    std::string_view value = trim(comment.substr(eq + 1));
    if (value.empty()) return;
    auto is = [&](std::string_view upper) { return equals_upper(name, upper); };
    if (is("TITLE"))
        store(tags.title, value);
    else if (is("ARTIST") || is("ALBUMARTIST"))
        store(tags.artist, value);
    else if (is("ALBUM"))
        store(tags.album, value);
}

bool parse_flac_tags(const uint8_t* data, size_t size, Tags& tags) {
    if (size < 4 || std::memcmp(data, "fLaC", 4) != 0) return false;
    size_t pos = 4;
    // Each block moves on by at least its 4 header bytes.
    while (size - pos >= 4) {
        const uint8_t header = data[pos];
        const uint32_t length = uint32_t(data[pos + 1]) << 16 | uint32_t(data[pos + 2]) << 8 | data[pos + 3];
        pos += 4;
        if (length > size - pos) break;
        if ((header & 0x7F) == 4) return parse_vorbis_comment(data + pos, length, tags);
        if (header & 0x80) break;  // the last metadata block
        pos += length;
    }
    return false;
}

// ------------------------------------------------------------------- [OGG]

// The comment header is read here rather than by opening the stream with
// stb_vorbis: the stb_vorbis of the system takes the vendor length, the
// comment count and each comment length of the file as allocation sizes
// without checking them, so one altered count in a song of the player's
// folder crashes the process (a null dereference while it cleans up).
// Layouts: the Vorbis I standard, section 4.2 (identification and
// comment headers), and RFC 3533 (Ogg pages).
bool read_ogg_comments(std::string_view path, Tags& tags) {
    FileHandle f = open_file(path);
    if (!f) return false;
    OggPacketReader reader(f.get());
    std::vector<uint8_t> packet;
    if (!reader.next(packet, kOggMaxIdentificationPacket) || !is_vorbis_identification(packet)) return false;
    std::vector<std::string_view> comments;
    if (!reader.next(packet, kOggMaxCommentPacket) || !vorbis_comments(packet, &comments)) return false;
    // In stream order, one pass: the first of ARTIST and ALBUMARTIST wins.
    for (std::string_view c : comments) apply_comment(c, tags);
    return true;
}

// ------------------------------------------------------------------ [NAME]

void tags_from_filename(std::string_view path, Tags& tags) {
    std::string_view name = stem_of(path);
    // A leading track number ("01 - ", "01. ", "1-01 ", "07_") is dropped;
    // a name of digits alone ("1979") is the title itself.
    if (!name.empty() && (is_digit(name[0]) || name[0] == '-')) {
        size_t counted = 0;
        while (counted < name.size() && counted < 6 && (is_digit(name[counted]) || name[counted] == '-')) ++counted;
        if (counted < name.size() && is_digit(name[0])) {
            size_t after = counted;
            while (after < name.size() && is_number_separator(name[after])) ++after;
            if (after > counted) name = name.substr(after);
        }
    }
    name = trim(name);
    size_t dash = name.find(" - ");
    if (dash != std::string_view::npos) {
        store(tags.artist, name.substr(0, dash));
        store(tags.title, name.substr(dash + 3));
        return;
    }
    store(tags.title, name);
}

// ------------------------------------------------------------------ [READ]

Tags read_tags(std::string_view path) {
    Tags tags;
    const std::string extension = lower_extension(path);
    if (extension == ".ogg" || extension == ".oga") {
        read_ogg_comments(path, tags);
    } else if (FileHandle f = open_file(path)) {
        read_file_tags(f.get(), extension, tags);
    }
    tags_from_filename(path, tags);
    if (tags.album.empty()) tags.album = std::string(parent_name(path));
    return tags;
}

}  // namespace q9music
