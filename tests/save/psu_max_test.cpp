/*
 * Checks that .psu and .max memory card saves turn back into the directory and files they were
 * built from, and that damaged ones fail with an exact message. The .psu tests get their input
 * from write_psu. The .max tests build theirs in steps: unpacked_stream lays out the files, the
 * test encoder packs them and make_max puts the header in front. The LZARI decoder is also tested
 * alone against that encoder, so look there first when the Max tests fail. Many message cases
 * overwrite bytes of a good image at fixed offsets and so depend on the layout of the samples.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lzari_encoder.h"
#include "save/psu_max.h"
#include "save_fixtures.h"

namespace {

using namespace q9native::save;
using q9test::poke32;

CardTimestamp ts(int y, int mo, int d, int h, int mi, int s) {
    return CardTimestamp{uint16_t(y), uint8_t(mo), uint8_t(d), uint8_t(h), uint8_t(mi), uint8_t(s)};
}

// The four sizes meet the different cases of padding to 1024 bytes: 1 needs 1023 bytes of fill,
// 1024 and 0 need none, 3000 needs 72. The 3000-byte file must stay last, because the test that
// drops the final fill removes exactly 72 bytes.
CardSaveDirectory sample() {
    CardSaveDirectory d;
    d.name = "BASLUS-58291";
    d.mode = 0x0427;
    d.created = ts(2004, 1, 2, 3, 4, 5);
    d.modified = ts(2005, 6, 7, 8, 9, 10);
    for (size_t n : {size_t(1), size_t(1024), size_t(0), size_t(3000)}) {
        CardSaveFile f;
        f.name = "f" + std::to_string(n);
        f.bytes = q9test::pattern(n, uint32_t(n));
        f.mode = 0x0497;
        f.created = ts(2001, 1, 1, 1, 1, 1);
        f.modified = ts(2002, 2, 2, 2, 2, 2);
        d.files.push_back(f);
    }
    return d;
}

// What read_psu is expected to return: modes come back with their type bits set even if the caller
// left them out. Here 0x0427 becomes 0x8427 and 0x0497 becomes 0x8497, since 0x20 and 0x10 are
// already present. The parameter is a copy, so the caller's directory keeps its modes.
CardSaveDirectory with_type_bits(CardSaveDirectory d) {
    d.mode |= 0x8020;
    for (auto& f : d.files) f.mode |= 0x8010;
    return d;
}

TEST(Psu, EmptyDirectoryIs1536BytesAndReadsBack) {
    CardSaveDirectory d;
    d.name = "EMPTY";
    d.mode = 0x0427;
    const std::vector<uint8_t> bytes = write_psu(d);
    // Three entries of 512 bytes: the directory itself, "." and "..". The count at offset 4
    // includes the two dot entries, so it is 2 without any file.
    ASSERT_EQ(bytes.size(), 1536u);
    EXPECT_EQ(q9test::peek32(bytes, 4), 2u);
    EXPECT_EQ(bytes[512 + 0x40], '.');
    std::string err;
    auto back = read_psu(bytes.data(), bytes.size(), &err);
    ASSERT_TRUE(back) << err;
    EXPECT_EQ(*back, with_type_bits(d));
}

TEST(Psu, FilesArePaddedToWholeKilobytesAndReadBack) {
    const CardSaveDirectory d = sample();
    const std::vector<uint8_t> bytes = write_psu(d);
    // 1 byte + 1023 fill; 1024 bytes with none; 0 bytes; 3000 + 72 fill.
    EXPECT_EQ(bytes.size(), 1536u + 4 * 512 + 1024 + 1024 + 0 + 3072);
    // The first file's entry starts at 1536 and its data 512 bytes later, at 2048. One byte of
    // data and 1023 of fill put the next entry at 3072.
    EXPECT_EQ(bytes[1536 + 512], d.files[0].bytes[0]);
    for (size_t i = 1; i < 1024; ++i) ASSERT_EQ(bytes[1536 + 512 + i], 0) << i;
    EXPECT_EQ(bytes[1536 + 512 + 1024 + 0x40], 'f');  // the next entry right after the fill
    std::string err;
    auto back = read_psu(bytes.data(), bytes.size(), &err);
    ASSERT_TRUE(back) << err;
    EXPECT_EQ(*back, with_type_bits(d));

    // A last file without its zero fill still reads.
    std::vector<uint8_t> cut = bytes;
    // 3072 - 3000 = 72, so the fill goes and the file's own bytes stay complete.
    cut.resize(cut.size() - 72);
    back = read_psu(cut.data(), cut.size(), &err);
    ASSERT_TRUE(back) << err;
    EXPECT_EQ(back->files.back().bytes, d.files.back().bytes);
}

TEST(Psu, ReaderMessages) {
    const std::vector<uint8_t> good = write_psu(sample());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string want;
    };
    std::vector<Case> cases;
    // One byte less than the three leading entries take.
    cases.push_back({"short", std::vector<uint8_t>(1535, 0x20), "not a .psu (too short)"});
    {
        auto v = good;
        // The low byte of the "." entry's mode: 0x10 lacks the directory bit 0x20.
        v[512] = 0x10;
        cases.push_back({"dot mode", v, "not a .psu (no directory header)"});
        auto w = good;
        // Makes the third entry's name ".x"; names start 0x40 bytes into an entry.
        w[1024 + 0x41] = 'x';
        cases.push_back({"dotdot name", w, "not a .psu (no directory header)"});
        auto x = good;
        // The image holds only six entries besides the first, yet the message is about the count
        // and not about truncation, so the count has to be checked before the entries are walked.
        poke32(x, 4, 4097);
        cases.push_back({"count", x, ".psu: a directory of 4097 entries"});
        auto y = good;
        // Four bytes, so the NUL is copied too and ends the name before the rest of the old one.
        std::memcpy(y.data() + 0x40, "a\\b\0", 4);
        cases.push_back({"dir name", y, ".psu: a bad directory name"});
        auto z = good;
        // 0x27 has 0x20 set and 0x10 clear, so the first file's entry now claims to be a
        // directory.
        z[1536] = 0x27;
        cases.push_back({"subdirectory", z, ".psu: a subdirectory (not supported)"});
        auto t = good;
        poke32(t, 4, 7);  // one more file than there is
        cases.push_back({"missing entry", t, ".psu truncated"});
        auto u = good;
        // The first file's length. The whole image is 8704 bytes, so 100000 runs past its end.
        poke32(u, 1536 + 4, 100000);
        cases.push_back({"long file", u, ".psu truncated"});
        auto n = good;
        std::memcpy(n.data() + 1536 + 0x40, "..\0", 3);
        cases.push_back({"file name", n, ".psu: a bad file name"});
    }
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(read_psu(c.bytes.data(), c.bytes.size(), &err)) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
}

TEST(Lzari, DecodesWhatTheEncoderMade) {
    std::vector<uint8_t> text;
    for (int i = 0; i < 40; ++i) {
        const std::string line = "The quick brown fox " + std::to_string(i * i) + " jumps over the lazy dog.\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    const std::vector<uint8_t> noise = q9test::pattern(3000, 5);
    const std::vector<uint8_t> zeros(20000, 0);
    const std::vector<uint8_t> spaces(500, ' ');  // matches into the ring's initial spaces
    std::vector<uint8_t> mixed_build = text;
    mixed_build.insert(mixed_build.end(), noise.begin(), noise.end());
    // The repeated text starts 4954 bytes after the first copy (1954 of text, 3000 of noise), so
    // this input changes its statistics twice.
    mixed_build.insert(mixed_build.end(), text.begin(), text.end());
    const std::vector<uint8_t> mixed = mixed_build;
    const std::vector<uint8_t> text_c = text;
    for (const std::vector<uint8_t>* input : {&text_c, &noise, &zeros, &spaces, &mixed}) {
        const std::vector<uint8_t> packed = q9test::lzari_encode(*input);
        // The decoder is told how many bytes to produce; the unpacked length is not taken from the
        // packed data here.
        auto out = lzari_decode(packed.data(), packed.size(), input->size());
        ASSERT_TRUE(out) << input->size();
        EXPECT_EQ(*out, *input);
    }
    // Zeros compress to next to nothing: the coder really models them.
    EXPECT_LT(q9test::lzari_encode(zeros).size(), 1000u);
}

TEST(Lzari, InputEndingWithin64BitsStillDecodes) {
    const std::vector<uint8_t> input = q9test::pattern(2000, 7);
    const std::vector<uint8_t> padded = q9test::lzari_encode(input, 8);
    // Dropping the trailing zeros may also remove zero bytes that belong to the code itself, so
    // the decoder has to carry on a little past the end of its input.
    std::vector<uint8_t> trimmed = padded;
    while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
    ASSERT_LE(padded.size() - trimmed.size(), 16u);
    auto out = lzari_decode(trimmed.data(), trimmed.size(), input.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, input);
    // Cut by far more than 64 bits, the input is missing.
    EXPECT_FALSE(lzari_decode(trimmed.data(), trimmed.size() / 2, input.size()));
    // No input is a failure when bytes are wanted, but a success with an empty vector when none
    // are. Callers must test the optional, not the vector's size.
    EXPECT_FALSE(lzari_decode(nullptr, 0, 100000));
    auto none = lzari_decode(nullptr, 0, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

struct MaxFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// An entry is a 4-byte length, a 32-byte name and the data, then zeros until the offset plus 8 is
// a multiple of 16. A 3-byte file ends at 39 and is filled to 40, where the next entry would
// start. Names must fit in 32 bytes, as the copy does not check.
std::vector<uint8_t> unpacked_stream(const std::vector<MaxFile>& files) {
    std::vector<uint8_t> out;
    for (const MaxFile& f : files) {
        put_le32(out, uint32_t(f.bytes.size()));
        std::vector<uint8_t> name(32, 0);
        std::memcpy(name.data(), f.name.data(), f.name.size());
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        while ((out.size() + 8) % 16 != 0) out.push_back(0);
    }
    return out;
}

// Builds a 92-byte header followed by the packed stream. The directory name starts at 16 and must
// end before the size fields at 80. c_mode picks what the field at 80 holds, so one set of files
// can be read under three conventions.
std::vector<uint8_t> make_max(const std::string& dir, const std::vector<MaxFile>& files, int c_mode = 0) {
    const std::vector<uint8_t> raw = unpacked_stream(files);
    const std::vector<uint8_t> packed = q9test::lzari_encode(raw);
    std::vector<uint8_t> out(92, 0);
    std::memcpy(out.data(), "Ps2PowerSave", 12);
    std::memcpy(out.data() + 16, dir.data(), dir.size());
    // Mode 0 counts the packed bytes plus the 4 bytes of the field at 88, mode 1 gives the
    // unpacked size, and mode 2 stores 2, which is too small to be a real size.
    const uint32_t c = c_mode == 0 ? uint32_t(packed.size() + 4) : c_mode == 1 ? uint32_t(raw.size()) : 2;
    poke32(out, 80, c);
    poke32(out, 84, uint32_t(files.size()));
    poke32(out, 88, uint32_t(raw.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

TEST(Max, ReadsFilesPackedWithLzari) {
    const std::vector<MaxFile> files = {
        {"icon.sys", q9test::pattern(964, 1)}, {"zero", {}}, {"BASLUS-58291", q9test::pattern(5000, 2)}};
    for (int c_mode : {0, 1, 2}) {
        std::vector<uint8_t> max = make_max("BASLUS-58291", files, c_mode);
        if (c_mode == 0) max.insert(max.end(), 64, 0xEE);  // C bounds the stream; trailing bytes unused
        std::string err;
        auto dir = read_max(max.data(), max.size(), &err);
        ASSERT_TRUE(dir) << c_mode << ": " << err;
        EXPECT_EQ(dir->name, "BASLUS-58291");
        // Neither the header nor the entries made above hold modes or times, so these are the
        // values the reader fills in.
        EXPECT_EQ(dir->mode, 0x8427);
        EXPECT_EQ(dir->created, CardTimestamp{});
        ASSERT_EQ(dir->files.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(dir->files[i].name, files[i].name);
            EXPECT_EQ(dir->files[i].bytes, files[i].bytes);
            EXPECT_EQ(dir->files[i].mode, 0x8417);
        }
    }
}

TEST(Max, ReaderMessages) {
    const std::vector<MaxFile> one = {{"f", {1, 2, 3}}};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string want;
    };
    std::vector<Case> cases;
    {
        auto s = make_max("D", one);
        s.resize(91);
        cases.push_back({"short", s, "not a .max"});
        auto v = make_max("D", one);
        poke32(v, 84, 4097);
        cases.push_back({"files", v, ".max: implausible header"});
        auto w = make_max("D", one);
        // One byte over 64 MiB.
        poke32(w, 88, (64u << 20) + 1);
        cases.push_back({"unpacked", w, ".max: implausible header"});
        auto x = make_max("D", {{"f", q9test::pattern(4000, 3)}});
        // The header still promises 4040 unpacked bytes: 36 + 4000, filled to 4040.
        x.resize(x.size() / 2);
        poke32(x, 80, 0);  // below 4: everything after the header
        cases.push_back({"cut", x, ".max: the compressed data ends early"});
        cases.push_back({"dir name", make_max("..", one), ".max: a bad directory name"});
        cases.push_back({"file name", make_max("D", {{"a\\b", {1}}}), ".max: a bad file name"});
        auto y = make_max("D", one);
        // The unpacked data holds a single 40-byte entry, so the second header has nothing to
        // read.
        poke32(y, 84, 2);
        cases.push_back({"more files than unpacked", y, ".max: the unpacked data ends early"});
    }
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(read_max(c.bytes.data(), c.bytes.size(), &err)) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
}

// Feeds read_max_files directly, without compression. The second header takes bytes 40 to 75 and
// its data 76 and 77. If the empty first entry were skipped without its 36 bytes and fill, the
// second would be read from the wrong place. The stream stops right after the data, so the last
// entry needs no fill.
TEST(Max, EntryOfLengthZeroStillTakesItsHeader) {
    std::vector<uint8_t> raw(36, 0);  // length 0, name "a"
    raw[4] = 'a';
    raw.resize(40, 0);  // next entry at 40: 40 + 8 = 48
    std::vector<uint8_t> second(36, 0);
    second[0] = 2;
    second[4] = 'b';
    raw.insert(raw.end(), second.begin(), second.end());
    raw.push_back(7);
    raw.push_back(8);
    std::string err;
    auto dir = read_max_files(raw.data(), raw.size(), 2, "D", &err);
    ASSERT_TRUE(dir) << err;
    ASSERT_EQ(dir->files.size(), 2u);
    EXPECT_TRUE(dir->files[0].bytes.empty());
    EXPECT_EQ(dir->files[1].bytes, (std::vector<uint8_t>{7, 8}));
}

}  // namespace
