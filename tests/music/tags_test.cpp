/*
 * Checks the tag readers on bytes assembled in memory, on files written by tools such as ffmpeg,
 * flac and oggenc, and on bare paths with no file behind them. The builders nest: an encoded text
 * goes into frame, frames go into tag, and comments go into comment_block and then flac_stream.
 * The result is handed to a parser directly, or written into a TempDir and read through read_tags,
 * which adds the choice between sources and the fallback to file and folder names. Most tests are
 * tables whose rows end in expect_tags, where an empty string means that the field stays empty.
 */
#include "music/tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "music_support.h"

namespace fs = std::filesystem;
using q9music::Tags;
using q9test::TempDir;

namespace {

using Buf = std::vector<uint8_t>;

// The left operand is taken by value, so a chain of + grows a copy and a const buffer such as
// `body` can be used again in several cases.
Buf operator+(Buf a, const Buf& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Buf bytes(std::string_view s) { return Buf(s.begin(), s.end()); }

// Puts seven bits in each byte and leaves the top bit clear, most significant group first: 300 is
// 2 * 128 + 44, so it becomes {0, 0, 2, 44}. Only the low 28 bits of `n` survive.
Buf syncsafe(uint32_t n) {
    return {uint8_t(n >> 21 & 0x7F), uint8_t(n >> 14 & 0x7F), uint8_t(n >> 7 & 0x7F), uint8_t(n & 0x7F)};
}
// The casts keep the low eight bits of each shift. 300 gives {0, 0, 1, 44} here and {44, 1, 0, 0}
// from le32, which the Vorbis comment builders use.
Buf be32(uint32_t n) { return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}; }
Buf le32(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}; }

// One frame of an ID3v2 tag of the given version; `format` is the second
// flag byte of versions 3 and 4.
Buf frame(int version, std::string_view id, const Buf& data, uint8_t format = 0) {
    // A version 2 frame header is six bytes, a three-letter id and a 24-bit size. It has no flag
    // bytes, so `format` is ignored on this path.
    if (version == 2) {
        uint32_t n = uint32_t(data.size());
        return bytes(id) + Buf{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)} + data;
    }
    // The two versions differ in how they write the size, which shows from 128 bytes up: 200 is
    // {0, 0, 0, 200} in version 3 and {0, 0, 1, 72} in version 4. The size counts `data` as given,
    // including a grouping byte or length indicator that the caller put in front.
    Buf size = version == 3 ? be32(uint32_t(data.size())) : syncsafe(uint32_t(data.size()));
    return bytes(id) + size + Buf{0, format} + data;
}

// The leading zero is the encoding byte for ISO-8859-1. The text itself is not converted, so the
// caller passes bytes that are already in that encoding.
Buf latin1(std::string_view s) { return Buf{0} + bytes(s); }

// The size field leaves out the ten header bytes. Setting a flag does not transform the body: a
// case that sets 0x80 or 0x40 must write the unsynchronised bytes or the extended header itself.
Buf tag(int version, uint8_t flags, const Buf& body) {
    return bytes("ID3") + Buf{uint8_t(version), 0, flags} + syncsafe(uint32_t(body.size())) + body;
}

// Builds the fixed 128-byte block with 30-byte fields at offsets 3, 33 and 63. Longer texts are
// cut to the field, shorter ones are followed by zeros, and a text of exactly 30 bytes has no zero
// inside its field.
Buf id3v1(std::string_view title, std::string_view artist, std::string_view album) {
    Buf b(128, 0);
    std::memcpy(b.data(), "TAG", 3);
    std::memcpy(b.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
    std::memcpy(b.data() + 33, artist.data(), std::min<size_t>(artist.size(), 30));
    std::memcpy(b.data() + 63, album.data(), std::min<size_t>(album.size(), 30));
    return b;
}

// Writes lengths and a count that match the contents. Cases with false lengths therefore put their
// blocks together from le32 and bytes instead.
Buf comment_block(const std::vector<std::string>& comments, std::string_view vendor = "test") {
    Buf b = le32(uint32_t(vendor.size())) + bytes(vendor) + le32(uint32_t(comments.size()));
    for (const std::string& c : comments) b = b + le32(uint32_t(c.size())) + bytes(c);
    return b;
}

// The first byte of a block header holds the last-block flag in its top bit and the type below it,
// so 0x84 is the last block with type 4, the comments. The three bytes after it are a big-endian
// length, here 34 for a zeroed stream info block.
Buf flac_stream(const Buf& comments) {
    Buf streaminfo(34, 0);
    return bytes("fLaC") + Buf{0x00, 0, 0, 34} + streaminfo +
           Buf{0x84, uint8_t(comments.size() >> 16), uint8_t(comments.size() >> 8), uint8_t(comments.size())} +
           comments;
}

// Uses EXPECT_TRUE because a gtest ASSERT can only return from a void function. A refused tag is
// reported here, and the caller still goes on to compare the texts.
Tags parse_v2(const Buf& b) {
    Tags t;
    EXPECT_TRUE(q9music::parse_id3v2(b.data(), b.size(), t));
    return t;
}

// `where` names the table row in a failure message, since all rows of a table fail at the same
// source lines.
void expect_tags(const Tags& t, std::string_view title, std::string_view artist, std::string_view album,
                 const std::string& where) {
    EXPECT_EQ(t.title, title) << where;
    EXPECT_EQ(t.artist, artist) << where;
    EXPECT_EQ(t.album, album) << where;
}

// ------------------------------------------------------------------ ID3v2

TEST(Id3v2, TagsWrittenByRealToolsComeOutAsUtf8) {
    TempDir dir;
    const std::string wav = dir.file("tone.wav");
    ASSERT_TRUE(q9test::make_tone_wav(wav));
    // Non-ASCII titles make ffmpeg write UTF-16 with a byte-order mark in a
    // version 3 tag (ISO-8859-1 for the ASCII artist) and UTF-8 in version 4;
    // the emoji needs a surrogate pair.
    const std::string title = "Beyonc\xC3\xA9 \xE2\x80\x93 Halo \xF0\x9F\x8E\xB5";
    const std::string artist = "Plain Artist";
    const std::string album = "\xE6\x9D\xB1\xE4\xBA\xAC";
    for (const char* version : {"3", "4"}) {
        std::string mp3 = dir.file(std::string("v") + version + ".mp3");
        ASSERT_TRUE(q9test::run_tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav, "-id3v2_version",
                                      version, "-metadata", "title=" + title, "-metadata", "artist=" + artist,
                                      "-metadata", "album=" + album, mp3}));
        Tags t = q9music::read_tags(mp3);
        expect_tags(t, title, artist, album, std::string("ffmpeg ID3v2.") + version);
    }
    // The id3v2 tool writes a version 3 tag and an ID3v1 block, or the block
    // alone.
    std::string both = dir.file("both.mp3"), v1 = dir.file("v1.mp3");
    // Version 0 makes ffmpeg leave out the ID3v2 tag, so the id3v2 tool is the only source of tags
    // in both files.
    ASSERT_TRUE(
        q9test::run_tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav, "-id3v2_version", "0", both}));
    // The copy must be made before the next command tags `both`; otherwise `v1` would carry an
    // ID3v2 tag as well.
    fs::copy_file(both, v1);
    ASSERT_TRUE(q9test::run_tool({"id3v2", "-t", "Tool Title", "-a", "Tool Artist", "-A", "Tool Album", both}));
    ASSERT_TRUE(q9test::run_tool({"id3v2", "-1", "-t", "Old Title", "-a", "Old Artist", "-A", "Old Album", v1}));
    // 0xFF begins an MPEG frame, where a tag would begin with 'I'. Without this check the last
    // expectation could pass for the wrong reason.
    ASSERT_EQ(q9test::read_bytes(v1)[0], 0xFF) << "the ID3v1 fixture must have no tag at its start";
    expect_tags(q9music::read_tags(both), "Tool Title", "Tool Artist", "Tool Album", "id3v2 tool");
    expect_tags(q9music::read_tags(v1), "Old Title", "Old Artist", "Old Album", "id3v2 tool, ID3v1 only");
}

TEST(Id3v2, VersionsFlagsAndEncodings) {
    struct Case {
        const char* what;
        Buf tag;
        const char* title;
        const char* artist;
        const char* album;
    };
    // Encoding byte 1, the mark FF FE, then "Hi". The row that uses it adds 0, 0, 'x', 0, so the
    // text after the mark is 48 00 69 00 00 00 78 00. A plain byte search would find two zeros at
    // offset 3 and cut 'i' in half; the real end is at the even offset 4.
    const Buf utf16le_bom = {1, 0xFF, 0xFE, 'H', 0, 'i', 0};
    // In the extended header rows, version 3 writes 6 and then six more bytes, while version 4
    // writes 6 for its four size bytes plus two. In the row with all three frame flags, 7 is the
    // grouping byte, and the length 3 counts {0, 0xFF, 'Z'} after the inserted zero is taken out
    // of the four stored bytes. The surrogates D83C DFB5 give 0x10000 + 0xF000 + 0x3B5 = 0x1F3B5.
    const Case cases[] = {
        {"version 2 three-letter frames",
         tag(2, 0, frame(2, "TT2", latin1("Two")) + frame(2, "TP1", latin1("Art")) + frame(2, "TAL", latin1("Alb"))),
         "Two", "Art", "Alb"},
        // 0xFF 0x41 in the title was written as 0xFF 0x00 0x41; frame sizes
        // count the bytes before unsynchronisation.
        {"version 3 unsynchronised tag",
         tag(3, 0x80, bytes("TIT2") + be32(3) + Buf{0, 0, 0, 0xFF, 0x00, 'A'} + frame(3, "TPE1", latin1("B"))),
         "\xC3\xBF"
         "A",
         "B", ""},
        {"version 3 extended header (size without itself)",
         tag(3, 0x40, be32(6) + Buf(6, 0xEE) + frame(3, "TIT2", latin1("Ext3"))), "Ext3", "", ""},
        {"version 4 extended header (size with itself)",
         tag(4, 0x40, syncsafe(6) + Buf{1, 0} + frame(4, "TIT2", latin1("Ext4"))), "Ext4", "", ""},
        {"version 4 grouping byte, data length indicator, frame unsynchronisation",
         tag(4, 0, frame(4, "TIT2", Buf{7} + syncsafe(3) + Buf{0, 0xFF, 0x00, 'Z'}, 0x40 | 0x01 | 0x02)), "\xC3\xBFZ",
         "", ""},
        {"version 4 tag-wide unsynchronisation applies per frame",
         tag(4, 0x80, frame(4, "TIT2", Buf{0, 0xFF, 0x00, 'Q'})), "\xC3\xBFQ", "", ""},
        {"version 4 compressed and encrypted frames are passed over",
         tag(4, 0,
             frame(4, "TIT2", latin1("Packed"), 0x08) + frame(4, "TPE1", latin1("Secret"), 0x04) +
                 frame(4, "TIT2", latin1("Plain"))),
         "Plain", "", ""},
        {"version 3 compressed frame passed over, grouping byte skipped",
         tag(3, 0, frame(3, "TIT2", latin1("Packed"), 0x80) + frame(3, "TIT2", Buf{9} + latin1("Grouped"), 0x20)),
         "Grouped", "", ""},
        {"UTF-16 little-endian mark, text ends at an even double zero",
         tag(3, 0, frame(3, "TIT2", utf16le_bom + Buf{0, 0, 'x', 0})), "Hi", "", ""},
        {"UTF-16 without a mark is little-endian", tag(3, 0, frame(3, "TIT2", Buf{1, 'N', 0, 'o', 0})), "No", "", ""},
        {"UTF-16 big-endian mark", tag(3, 0, frame(3, "TIT2", Buf{1, 0xFE, 0xFF, 0, 'B', 0, 'E'})), "BE", "", ""},
        {"UTF-16 big-endian without mark (encoding 2), odd byte ignored",
         tag(4, 0, frame(4, "TIT2", Buf{2, 0x00, 0xE9, 0x20, 0xAC, 0x41})), "\xC3\xA9\xE2\x82\xAC", "", ""},
        {"surrogate pair and a lone surrogate",
         tag(4, 0, frame(4, "TIT2", Buf{2, 0xD8, 0x3C, 0xDF, 0xB5, 0xD8, 0x00, 0x00, 'x'})),
         "\xF0\x9F\x8E\xB5\xED\xA0\x80x", "", ""},
        {"UTF-8 stops at its first zero byte", tag(4, 0, frame(4, "TALB", Buf{3, 'U', '8', 0, 'z'})), "", "", "U8"},
        {"unknown encoding gives nothing", tag(4, 0, frame(4, "TIT2", Buf{9, 'x'}) + frame(4, "TIT2", latin1("Next"))),
         "Next", "", ""},
        {"the first non-empty frame wins; blanks and empty frames do not count",
         tag(3, 0,
             frame(3, "TIT2", latin1(" \t ")) + frame(3, "TIT2", Buf{}) + frame(3, "TIT2", latin1("  First\r\n")) +
                 frame(3, "TIT2", latin1("Second"))),
         "First", "", ""},
        {"padding ends the frames",
         tag(3, 0, frame(3, "TIT2", latin1("T")) + Buf(10, 0) + frame(3, "TPE1", latin1("A"))), "T", "", ""},
        {"a frame running past the tag ends the frames",
         tag(3, 0, frame(3, "TIT2", latin1("T")) + bytes("TPE1") + be32(100) + Buf{0, 0, 0, 'A'}), "T", "", ""},
        {"other frames are passed over", tag(3, 0, frame(3, "TYER", latin1("1999")) + frame(3, "TALB", latin1("Al"))),
         "", "", "Al"},
    };
    // Each row starts from the fresh Tags made in parse_v2. As the first non-empty frame wins, a
    // value left from an earlier row could hide a failure.
    for (const Case& c : cases) expect_tags(parse_v2(c.tag), c.title, c.artist, c.album, c.what);
}

TEST(Id3v2, UnusableHeadersAreRefusedAndTagSizeCountsTheFooter) {
    const Buf body = frame(3, "TIT2", latin1("T"));
    // In order: a version below and one above the accepted 2 to 4, a wrong signature, a size byte
    // with its top bit set, and nine bytes where a header needs ten.
    for (const Buf& bad :
         {tag(1, 0, body), tag(5, 0, body), bytes("ID2") + Buf{3, 0, 0} + syncsafe(uint32_t(body.size())) + body,
          bytes("ID3") + Buf{3, 0, 0, 0, 0, 0x80, 0} + body, Buf{'I', 'D', '3', 3, 0, 0, 0, 0, 0}}) {
        Tags t;
        // An arbitrary non-zero start value shows that a refused header leaves the caller's size
        // untouched, not set to zero.
        uint32_t size = 12345;
        EXPECT_FALSE(q9music::parse_id3v2(bad.data(), bad.size(), t, &size));
        EXPECT_EQ(size, 12345u);
        EXPECT_EQ(t.title, "");
    }
    // The header's ten bytes always count. Flag 0x10 adds a ten-byte footer in version 4 only, so
    // the same flag in version 3 still gives 310 and not 320.
    struct SizeCase {
        int version;
        uint8_t flags;
        uint32_t size;
    } sizes[] = {{4, 0x10, 10 + 300 + 10}, {4, 0, 10 + 300}, {3, 0x10, 10 + 300}};
    for (const SizeCase& c : sizes) {
        // The header claims 300 body bytes though fewer are given.
        Buf b = bytes("ID3") + Buf{uint8_t(c.version), 0, c.flags} + syncsafe(300) + body;
        Tags t;
        uint32_t size = 0;
        // Only 22 bytes are present: ten of header and a 12-byte frame. The tag is still accepted,
        // its one whole frame is read, and the size comes from the header's claim and not from the
        // buffer.
        EXPECT_TRUE(q9music::parse_id3v2(b.data(), b.size(), t, &size));
        // The cast makes the flags print as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(size, c.size) << "version " << c.version << " flags " << int(c.flags);
        EXPECT_EQ(t.title, "T");
    }
}

TEST(Id3v1, FieldsRunToTheirFirstZeroAndAreLatin1) {
    // E9 must come out as C3 A9 and the two blanks must be trimmed. The artist fills all 30 bytes,
    // so its end is set by the field's width and not by a zero.
    Buf b = id3v1("Caf\xE9  ", "123456789012345678901234567890", "");
    Tags t;
    ASSERT_TRUE(q9music::parse_id3v1(b.data(), b.size(), t));
    expect_tags(t, "Caf\xC3\xA9", "123456789012345678901234567890", "", "id3v1");
    // 127 bytes, one short of a block. `none` is shared by both refused inputs, so the last check
    // shows that neither of them wrote a title.
    Buf shorter(b.begin(), b.end() - 1);
    Buf wrong = b;
    wrong[0] = 'X';
    Tags none;
    EXPECT_FALSE(q9music::parse_id3v1(shorter.data(), shorter.size(), none));
    EXPECT_FALSE(q9music::parse_id3v1(wrong.data(), wrong.size(), none));
    EXPECT_EQ(none.title, "");
}

// ----------------------------------------------------------- Vorbis comments

TEST(VorbisComments, ArtistBeatsAlbumArtistInFlacButTheFirstWinsInOgg) {
    TempDir dir;
    const std::string wav = dir.file("tone.wav");
    ASSERT_TRUE(q9test::make_tone_wav(wav));
    const std::string flac = dir.file("a.flac"), ogg = dir.file("a.ogg"), oga = dir.file("b.oga");
    ASSERT_TRUE(q9test::run_tool({"flac", "-s", "-f", "-o", flac, wav}));
    // ALBUMARTIST is set before artist on purpose: the order decides the Ogg result, "Various",
    // while the FLAC reader takes the later artist. The mixed case of the names and the blanks
    // around "Song" also check case-blind matching and trimming.
    ASSERT_TRUE(q9test::run_tool({"metaflac", "--set-tag=ALBUMARTIST=Various", "--set-tag=artist=Someone",
                                  "--set-tag=Title=  Song  ", "--set-tag=ALBUM=Disc", flac}));
    ASSERT_TRUE(q9test::run_tool({"oggenc", "-Q", "-o", ogg, wav}));
    ASSERT_TRUE(q9test::run_tool({"vorbiscomment", "-w", "-t", "ALBUMARTIST=Various", "-t", "artist=Someone", "-t",
                                  "Title=  Song  ", "-t", "ALBUM=Disc", ogg}));
    fs::copy_file(ogg, oga);
    expect_tags(q9music::read_tags(flac), "Song", "Someone", "Disc", "flac");
    expect_tags(q9music::read_tags(ogg), "Song", "Various", "Disc", "ogg");
    expect_tags(q9music::read_tags(oga), "Song", "Various", "Disc", "oga");
    // ffmpeg's own FLAC and Ogg writers.
    const std::string ff_flac = dir.file("ff.flac"), ff_ogg = dir.file("ff.ogg");
    for (const std::string& out : {ff_flac, ff_ogg})
        ASSERT_TRUE(q9test::run_tool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav, "-metadata",
                                      "title=T\xC3\xAEtle", "-metadata", "album_artist=AA", out}));
    // No album was given, so the album is the name of the folder holding the file, here the
    // temporary one. ffmpeg writes album_artist as ALBUMARTIST, which serves as the artist when
    // there is no ARTIST.
    expect_tags(q9music::read_tags(ff_flac), "T\xC3\xAEtle", "AA", dir.path().filename().string(), "ffmpeg flac");
    expect_tags(q9music::read_tags(ff_ogg), "T\xC3\xAEtle", "AA", dir.path().filename().string(), "ffmpeg ogg");
}

TEST(VorbisComments, MalformedBlocksGiveNothing) {
    // In the second row the first comment is whole, but the next claims 50 bytes with 8 left; the
    // block is refused and even "Good" is not kept. In the last row two bytes remain after
    // "TITLE=X", too few for another four-byte length, so reading ends normally and "X" stays. The
    // seven-byte block cannot hold the two lengths that an empty one needs.
    struct Case {
        const char* what;
        Buf block;
        bool ok;
        const char* title;
    } cases[] = {
        {"well formed", comment_block({"TITLE=Good"}), true, "Good"},
        {"the last comment claims more bytes than the block holds",
         le32(0) + le32(2) + le32(10) + bytes("TITLE=Good") + le32(50) + bytes("ARTIST=x"), false, ""},
        {"vendor length past the block", le32(100) + Buf(8, 0), false, ""},
        {"fewer than 8 bytes", Buf{0, 0, 0, 0, 0, 0, 0}, false, ""},
        {"a count above the comments present ends where lengths run out",
         le32(0) + le32(5) + le32(7) + bytes("TITLE=X") + Buf{1, 2}, true, "X"},
    };
    for (const Case& c : cases) {
        Tags t;
        EXPECT_EQ(q9music::parse_vorbis_comment(c.block.data(), c.block.size(), t), c.ok) << c.what;
        EXPECT_EQ(t.title, c.title) << c.what;
        // The same block is wrapped in a FLAC stream whose block length is right, so the damage
        // lies only inside the comments and both parsers must agree.
        Tags in_flac;
        Buf stream = flac_stream(c.block);
        EXPECT_EQ(q9music::parse_flac_tags(stream.data(), stream.size(), in_flac), c.ok) << c.what;
        EXPECT_EQ(in_flac.title, c.title) << c.what;
    }
    // A stream without a comment block, or whose comment block comes after
    // the block marked last.
    Buf last = flac_stream(comment_block({"TITLE=Late"}));
    // Byte 4 follows "fLaC" and is the first block's header. 0x80 keeps type 0 but marks it as the
    // last block, so reading has to stop before the comments.
    last[4] = 0x80;
    Tags t;
    EXPECT_FALSE(q9music::parse_flac_tags(last.data(), last.size(), t));
    EXPECT_EQ(t.title, "");
}

TEST(VorbisComments, SingleCommentNamesAndValues) {
    // The name ends at the first '=', so "TITLE=a=b" keeps "a=b". A comment without '=', a value
    // of blanks and an unknown name leave the tags as they were.
    struct Case {
        const char* comment;
        const char* title;
        const char* artist;
        const char* album;
    } cases[] = {
        {"title=Name", "Name", "", ""}, {"Title = Name", "", "", ""},  // the name is "Title " and is not trimmed
        {"TITLE=a=b", "a=b", "", ""},   {"TITLE=   ", "", "", ""},      {"TITLE", "", "", ""},
        {"AlbumArtist=V", "", "V", ""}, {"album=Disc", "", "", "Disc"}, {"TRACKNUMBER=1", "", "", ""},
    };
    for (const Case& c : cases) {
        Tags t;
        q9music::apply_comment(c.comment, t);
        expect_tags(t, c.title, c.artist, c.album, c.comment);
    }
}

// --------------------------------------------------------------- Ogg files

// The bytes of an oggenc file with the comment header's count or the first
// comment's length replaced (the page checksums are not looked at).
Buf patched_ogg(const Buf& ogg, int field, uint32_t value) {
    Buf b = ogg;
    auto at = std::search(b.begin(), b.end(), std::begin("\x03vorbis"), std::end("\x03vorbis") - 1);
    // The seven bytes skipped are the packet type 3 and "vorbis". The vendor length stands right
    // after them.
    size_t vendor_at = size_t(at - b.begin()) + 7;
    // The top byte is widened before the shift, because as an int a value of 0x80 or more would be
    // shifted into the sign bit.
    uint32_t vendor = b[vendor_at] | b[vendor_at + 1] << 8 | b[vendor_at + 2] << 16 | uint32_t(b[vendor_at + 3]) << 24;
    // Field 0 is the comment count, directly after the vendor text. Any other value selects the
    // first comment's length, four bytes further on. The new value overwrites four bytes, so the
    // file keeps its size.
    size_t pos = vendor_at + 4 + vendor + (field == 0 ? 0 : 4);
    Buf v = le32(value);
    std::copy(v.begin(), v.end(), b.begin() + long(pos));
    return b;
}

TEST(OggComments, DamagedOrForeignStreamsFallBackToTheName) {
    TempDir dir;
    const std::string wav = dir.file("tone.wav"), good = dir.file("good.ogg");
    ASSERT_TRUE(q9test::make_tone_wav(wav));
    // The title gives the file a first comment, whose length the field 1 cases overwrite.
    ASSERT_TRUE(q9test::run_tool({"oggenc", "-Q", "-t", "Real", "-o", good, wav}));
    const Buf ogg = q9test::read_bytes(good);
    const Buf mp3_named_ogg = tag(3, 0, frame(3, "TIT2", latin1("Id3")));
    struct Case {
        const char* what;
        Buf file;
    } cases[] = {
        // Counts and lengths that a careless reader takes as allocation sizes.
        {"huge comment count", patched_ogg(ogg, 0, 0x10000000)},
        {"count of minus one", patched_ogg(ogg, 0, 0xFFFFFFFF)},
        {"comment length past the packet", patched_ogg(ogg, 1, 0x7FFFFFF0)},
        {"comment length of minus one", patched_ogg(ogg, 1, 0xFFFFFFFF)},
        {"cut off in the first page", Buf(ogg.begin(), ogg.begin() + 40)},
        {"not Ogg at all", mp3_named_ogg},
        {"empty", Buf{}},
    };
    for (const Case& c : cases) {
        // This name makes the fallback visible in both title and artist. The row with an ID3v2 tag
        // titled "Id3" must end there too: a file named .ogg is not searched for such a tag.
        std::string path = dir.file("Artist - Name.ogg");
        q9test::write_bytes(path, c.file);
        Tags t;
        EXPECT_FALSE(q9music::read_ogg_comments(path, t)) << c.what;
        expect_tags(q9music::read_tags(path), "Name", "Artist", dir.path().filename().string(), c.what);
    }
    Tags t;
    // The undamaged file is read last, which shows that the refusals above come from the damage
    // and not from the fixture.
    EXPECT_TRUE(q9music::read_ogg_comments(good, t));
    EXPECT_EQ(t.title, "Real");
}

// ---------------------------------------------------------------- read_tags

TEST(ReadTags, SourcesComeInOrderAndReadOnlyWhatTheyMay) {
    TempDir dir;
    fs::create_directories(dir.path() / "Road Mix");
    const Buf audio(600, 0x55);  // stands in for MPEG frames
    const Buf flac = flac_stream(comment_block({"TITLE=FromFlac", "ALBUM=FlacAlbum"}));
    // An application block of 1.1 MiB pushes the comments past the bytes read.
    const Buf far_flac = bytes("fLaC") + Buf{0x02, 0x10, 0xC8, 0xE0} + Buf(0x10C8E0, 0) +
                         Buf{0x84, 0, 0, uint8_t(comment_block({"TITLE=Far"}).size())} + comment_block({"TITLE=Far"});
    // Rows a and b differ only in the ID3v2 artist. With title and artist present the ID3v1 block
    // is not used, and the album comes from the folder; with the artist missing the block fills
    // both artist and album. Row f shows that a .wav gets no ID3v1 lookup. In row g the tag in
    // front of the FLAC stream supplies the title, and the stream's own album is not taken.
    struct Case {
        const char* name;
        Buf file;
        const char* title;
        const char* artist;
        const char* album;
    } cases[] = {
        {"Road Mix/a.mp3",
         tag(3, 0, frame(3, "TIT2", latin1("T2")) + frame(3, "TPE1", latin1("A2"))) + audio +
             id3v1("T1", "A1", "Album1"),
         "T2", "A2", "Road Mix"},
        {"Road Mix/b.mp3", tag(3, 0, frame(3, "TIT2", latin1("T2"))) + audio + id3v1("T1", "A1", "Album1"), "T2", "A1",
         "Album1"},
        {"Road Mix/c.mp3", tag(3, 0, frame(3, "TIT2", latin1("   "))) + audio + id3v1("T1", "", ""), "T1", "",
         "Road Mix"},
        {"Road Mix/d.mp3", tag(5, 0, frame(3, "TIT2", latin1("T5"))) + audio + id3v1("T1", "A1", "Album1"), "T1", "A1",
         "Album1"},
        {"Road Mix/e.MP3", audio + id3v1("T1", "A1", "Album1"), "T1", "A1", "Album1"},
        {"Road Mix/f.wav", audio + id3v1("T1", "A1", "Album1"), "f", "", "Road Mix"},
        {"Road Mix/g.flac", tag(3, 0, frame(3, "TIT2", latin1("FromId3"))) + flac, "FromId3", "", "Road Mix"},
        {"Road Mix/h.flac", flac, "FromFlac", "", "FlacAlbum"},
        {"Road Mix/i.flac", far_flac, "i", "", "Road Mix"},
        {"Road Mix/j.wav", tag(4, 0, frame(4, "TIT2", latin1("InWav"))), "InWav", "", "Road Mix"},
        {"Road Mix/Artist - Song.ogg", tag(3, 0, frame(3, "TIT2", latin1("Never"))), "Song", "Artist", "Road Mix"},
        {"Road Mix/tiny.mp3", Buf{'T', 'A', 'G'}, "tiny", "", "Road Mix"},
    };
    for (const Case& c : cases) {
        q9test::write_bytes(dir.path() / c.name, c.file);
        expect_tags(q9music::read_tags(dir.file(c.name)), c.title, c.artist, c.album, c.name);
    }
    // The extension is taken from the whole path: "Mixes.old/track" is read
    // by content.
    fs::create_directories(dir.path() / "Mixes.old");
    q9test::write_bytes(dir.path() / "Mixes.old" / "track", tag(3, 0, frame(3, "TIT2", latin1("ByContent"))));
    expect_tags(q9music::read_tags(dir.file("Mixes.old/track")), "ByContent", "", "Mixes.old", "Mixes.old/track");
    // A file that is not there, and a folder in place of a file.
    expect_tags(q9music::read_tags(dir.file("Road Mix/01 - Gone - Away.mp3")), "Away", "Gone", "Road Mix", "missing");
    fs::create_directories(dir.path() / "Road Mix" / "Dir.mp3");
    expect_tags(q9music::read_tags(dir.file("Road Mix/Dir.mp3")), "Dir", "", "Road Mix", "folder");
}

// A tag text of megabytes is kept as its first KiB, never split inside a
// character, whichever source gives it.
TEST(ReadTags, LongTextsAreCutAtACodePoint) {
    TempDir dir;
    std::string ascii(4 << 20, 'a');
    std::string accented;
    while (accented.size() < 3000) accented += "\xC3\xA9";  // an é straddles byte 1024 after one "x"
    // With one byte in front, the two-byte characters start at odd offsets. 1 + 511 * 2 = 1023
    // bytes hold whole characters, so 1023 is the wanted length and not 1024.
    accented.insert(0, "x");
    std::string dashes(2000, '-');  // cut at 1024 among blanks, which the trim then drops
    // Replaces 20 characters with 20, so the length stays 2000. The first 1024 bytes are then 1012
    // dashes, "   x" and eight blanks; trimming leaves 1016 bytes.
    dashes.replace(1012, 20, "   x" + std::string(16, ' '));
    struct Case {
        const char* name;
        Buf file;
        std::string want;
    } cases[] = {
        {"big.mp3", tag(3, 0, frame(3, "TIT2", latin1(ascii.substr(0, 4194000)))), std::string(1024, 'a')},
        {"utf8.mp3", tag(4, 0, frame(4, "TIT2", Buf{3} + bytes(accented))), accented.substr(0, 1023)},
        {"blank.flac", flac_stream(comment_block({"TITLE=" + dashes})), dashes.substr(0, 1012) + "   x"},
    };
    for (const Case& c : cases) {
        q9test::write_bytes(dir.path() / c.name, c.file);
        Tags t = q9music::read_tags(dir.file(c.name));
        // Sizes are compared first, and the texts through EXPECT_TRUE, so a failure prints two
        // numbers and not kilobytes of text.
        EXPECT_EQ(t.title.size(), c.want.size()) << c.name;
        EXPECT_TRUE(t.title == c.want) << c.name;
    }
    Tags t;
    q9music::apply_comment("ARTIST=" + std::string(5000, 'b'), t);
    EXPECT_EQ(t.artist, std::string(q9music::kMaxTagText, 'b'));
    // Stray continuation bytes hold no character to keep whole: cut as bytes.
    Tags raw;
    q9music::apply_comment("ALBUM=" + std::string(2000, '\x80'), raw);
    EXPECT_EQ(raw.album.size(), q9music::kMaxTagText);
}

TEST(ReadTags, NamesAndFoldersFillWhatTagsLeaveOpen) {
    // The test creates none of these paths, so the names alone decide. Blanks are trimmed, a
    // leading track number is dropped, and the rest is split at the first " - ": "01 - Artist -
    // Title" loses "01" and then gives both parts. "1979" stays because nothing follows it, and
    // seven digits are too long for a track number. The folder name is used as it is, trailing
    // blank included.
    struct Case {
        const char* path;
        const char* title;
        const char* artist;
        const char* album;
    } cases[] = {
        {"/m/01 - Artist - Title.mp3", "Title", "Artist", "m"},
        {"/m/Artist - Album - Title.flac", "Album - Title", "Artist", "m"},
        {"/m/01 - .mp3", "", "", "m"},
        {"/m/1979.mp3", "1979", "", "m"},
        {"/m/1234567 Song.mp3", "1234567 Song", "", "m"},
        {"/m/-5 Song.mp3", "-5 Song", "", "m"},
        {"/m/3rd Song.mp3", "3rd Song", "", "m"},
        {"/m/01. Song.mp3", "Song", "", "m"},
        {"/m/1-01 Song.mp3", "Song", "", "m"},
        {"/m/07_Song.mp3", "Song", "", "m"},
        {"/m/  Spaced  .mp3", "Spaced", "", "m"},
        {"/m/Band -  .mp3", "Band -", "", "m"},
        {"/m/ - Lone.mp3", "- Lone", "", "m"},
        {"/m/x -  - y.mp3", "- y", "x", "m"},
        {"/m/archive.tar.mp3", "archive.tar", "", "m"},
        {"/m/.hidden", ".hidden", "", "m"},
        {"/Road Mix /a.mp3", "a", "", "Road Mix "},
        {"song.mp3", "song", "", ""},
        {"/song.mp3", "song", "", ""},
    };
    for (const Case& c : cases) expect_tags(q9music::read_tags(c.path), c.title, c.artist, c.album, c.path);
}

TEST(Text, Latin1AndUtf16Conversions) {
    // 0x80 must become C2 80, the control character of ISO-8859-1, and not the euro sign that
    // Windows-1252 has there.
    const Buf latin = {'a', 0xE9, 0xFF, 0x80};
    EXPECT_EQ(q9music::latin1_to_utf8(latin.data(), latin.size()), "a\xC3\xA9\xC3\xBF\xC2\x80");
    // No terminator is sought: a zero unit is a character.
    const Buf le = {'A', 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE, 0xAC, 0x20, 'z'};
    // The explicit length 9 is needed because the expected text holds a zero: 1 + 1 + 4 + 3 bytes.
    // The pair D83D DE00 gives 0x1F600, and the odd 'z' at the end is dropped.
    EXPECT_EQ(q9music::utf16_to_utf8(le.data(), le.size(), false), std::string("A\0\xF0\x9F\x98\x80\xE2\x82\xAC", 9));
    const Buf be_lone_high_at_end = {0x00, 'B', 0xDB, 0xFF};
    // The high surrogate is the last unit, so the converter must not look past the buffer for its
    // partner. It is written alone as three bytes.
    EXPECT_EQ(q9music::utf16_to_utf8(be_lone_high_at_end.data(), be_lone_high_at_end.size(), true), "B\xED\xAF\xBF");
    const Buf be_low_first = {0xDC, 0x00, 0xD8, 0x00};
    // A low surrogate before a high one is no pair, so each becomes its own three-byte sequence.
    EXPECT_EQ(q9music::utf16_to_utf8(be_low_first.data(), be_low_first.size(), true), "\xED\xB0\x80\xED\xA0\x80");
}

}  // namespace
