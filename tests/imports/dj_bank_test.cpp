// The DJ bank reader and the pack checks: exact reasons for each broken
// field, the comparison with the English bank, and the training videos.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imports/dj_bank.h"
#include "language_support.h"
#include "tests/common/files.h"

namespace fs = std::filesystem;
namespace lang = q9asset::language;
using language_test::BankSpec;
using language_test::fake_dj_bank;
using language_test::put32;
using language_test::TempDir;

namespace {

// The reason parse_bank_header gives for the bytes ("" when they pass).
std::string parse_reason(const std::vector<uint8_t>& b) {
    std::string err;
    lang::DjBankInfo info;
    // The parser gets at most the first kBankHeadBytes plus the full file size, so the end of the
    // data has to be judged from sizes and not from the bytes themselves.
    const size_t n = b.size() < lang::kBankHeadBytes ? b.size() : lang::kBankHeadBytes;
    if (lang::parse_bank_header(b.data(), n, b.size(), &info, &err)) return "";
    return err;
}

// The patches below rely on this layout. With two blocks the 0x80D head is at 0, the 0x80E head at
// 12, its 224-byte payload (32 * 2 + 160) at 24, the 0x80F head at 248 and 32 bytes of data at
// 260, 292 bytes in all. Changing the block count moves everything after the segment records.
BankSpec small(uint32_t blocks = 2) {
    BankSpec s;
    s.blocks = blocks;
    s.block_size = 16;
    return s;
}

// One segment with the header size forced, to probe the limits at 95/96 and 65,536/65,537.
BankSpec with_header(uint32_t h) {
    BankSpec s = small(1);
    s.header_size = h;
    return s;
}

// A one-file pack of the bank written under root at rel.
lang::DiscLanguagePack pack_of(const fs::path& root, const std::string& rel, const std::vector<uint8_t>& bytes) {
    q9test::write_bytes(root / rel, bytes);
    // The file entry and the pack total both take the real byte count, so the listed size matches
    // the disk unless a test alters it afterwards.
    lang::DiscLanguagePack p{
        "FR", "Français (French)", 'F', {{rel, (root / rel).string(), bytes.size()}}, bytes.size()};
    return p;
}

}  // namespace

TEST(DjBankHeader, EachFaultHasItsReason) {
    // The spec shapes a bank before it is generated; the patch then damages single fields in the
    // finished bytes, which leaves the other fields consistent.
    struct Case {
        const char* what;
        BankSpec spec;
        std::function<void(std::vector<uint8_t>&)> patch;
        std::string reason;
    };
    const auto none = [](std::vector<uint8_t>&) {};
    const std::vector<Case> cases = {
        {"the generated bank", BankSpec{}, none, ""},
        {"too short to hold the chunks", small(), [](auto& b) { b.resize(119); }, "not an RWS stream (no chunk 0x80D)"},
        {"another chunk first", small(), [](auto& b) { put32(b, 0, 0x80C); }, "not an RWS stream (no chunk 0x80D)"},
        {"stream size one more", small(), [](auto& b) { put32(b, 4, uint32_t(b.size() - 11)); },
         "the 0x80D chunk is not the whole file"},
        {"stream size one less", small(), [](auto& b) { put32(b, 4, uint32_t(b.size() - 13)); },
         "the 0x80D chunk is not the whole file"},
        {"no header chunk", small(), [](auto& b) { put32(b, 12, 0x80F); }, "no stream header (chunk 0x80E)"},
        {"header version differs", small(), [](auto& b) { put32(b, 20, 7); }, "a stream header of an unknown size"},
        {"header of 95 bytes", with_header(95), none, "a stream header of an unknown size"},
        {"header of 96 bytes passes the size (its one segment does not fit)", with_header(96), none,
         "a segment count the header cannot hold"},
        {"header of 65,536 bytes", with_header(65536), none, ""},
        {"header of 65,537 bytes", with_header(65537), none, "a stream header of an unknown size"},
        {"data chunk missing", small(), [](auto& b) { put32(b, 24 + 32 * 2 + 160, 0x80E); },
         "no stream data (chunk 0x80F) after the header"},
        {"data version differs", small(), [](auto& b) { put32(b, 24 + 32 * 2 + 160 + 8, 1); },
         "no stream data (chunk 0x80F) after the header"},
        {"data short of the end", small(),
         [](auto& b) {
             // The extra byte alone would trip the whole-file check first. Raising the stream size
             // with it (293 - 12 = 281) keeps that check satisfied, so only the data chunk ends
             // one byte early.
             b.push_back(0);
             put32(b, 4, uint32_t(b.size() - 12));
         },
         "the stream data does not end at the file's end"},
        {"0 segments", small(0), none, "a segment count the header cannot hold"},
        {"1,024 segments", small(1024), none, ""},
        {"1,025 segments", small(1025), none, "a segment count the header cannot hold"},
        {"more segments than the header holds", small(), [](auto& b) { put32(b, 56, 5); },
         "a segment count the header cannot hold"},
        {"a segment past the data", small(), [](auto& b) { put32(b, 148 + 32, 17); },
         "a segment runs past the stream data"},
        // Summed in 32 bits, 0xFFFFFFFF + 2 would wrap to 1 and pass.
        {"start + length wraps in 32 bits", small(),
         [](auto& b) {
             // Both fields belong to the first segment. Summed in 64 bits they give 0x100000001,
             // far beyond the data.
             put32(b, 144, 0xFFFFFFFF);
             put32(b, 148, 2);
         },
         "a segment runs past the stream data"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = fake_dj_bank(c.spec);
        c.patch(b);
        EXPECT_EQ(parse_reason(b), c.reason) << c.what;
    }
}

TEST(DjBankHeader, KeepsTheFieldsItCompares) {
    BankSpec s;
    s.name = "SIXTEEN_LETTERS_";
    // The codec id bytes count up from first_id and wrap after 0xFF: FE FF 00 01 02 03 04 05,
    // which reads as 0x050403020100FFFE in little-endian order below.
    s.first_id = 0xFE;
    const std::vector<uint8_t> b = fake_dj_bank(s);
    // 196 is the fixed 160 bytes of the header plus three chunk heads of 12 bytes.
    EXPECT_EQ(b.size(), 18u * 65536 + 32 * 18 + 196);
    lang::DjBankInfo info;
    // The length is not capped here as in parse_reason, so the bank must be at least
    // kBankHeadBytes long. ASSERT stops the test on failure, since the fields of info would then
    // mean nothing.
    ASSERT_TRUE(lang::parse_bank_header(b.data(), lang::kBankHeadBytes, b.size(), &info));
    EXPECT_EQ(info.version, 0x1C020009u);
    EXPECT_EQ(info.header_size, 32u * 18 + 160);
    EXPECT_EQ(info.header_word, 32u * 18 + 1024);
    EXPECT_EQ(info.segments, 18u);
    EXPECT_EQ(info.layers, 1u);
    EXPECT_EQ(info.block_sizes[1], 8192u);
    EXPECT_EQ(info.codec[0], 0x050403020100FFFEull);
    EXPECT_EQ(info.name, "SIXTEEN_LETTERS");  // the generator writes 15 letters
    EXPECT_EQ(info.data_size, 18u * 65536);
}

TEST(DjBankCheck, LayoutListedSizeAndEnglishComparison) {
    TempDir dir;
    const fs::path eu = dir / "eu";
    const fs::path game = dir / "game";
    // The French F_DJ1.RWS is compared with this E_DJ1.RWS, found by the same relative folder
    // under the English root.
    q9test::write_bytes(game / "TRACKS/E_DJ1.RWS", fake_dj_bank(small(2)));
    std::string err;

    struct Case {
        const char* what;
        BankSpec spec;
        std::string english;  // the English source folder, or ""
        std::string reason;   // "" passes
    };
    BankSpec third2048 = small(2), third1024 = small(2), two_layers = small(2), unnamed = small(2),
             other_name = small(2), other_codec = small(2);
    // Each altered spec departs from the valid two-block bank in one field, so the expected reason
    // can come from that field alone.
    third1024.third_block = 1024;
    unnamed.name = "";
    other_name.name = "DJOTHER";
    other_codec.first_id = 9;
    const std::string fr = "TRACKS/F_DJ1.RWS: ";
    const std::vector<Case> cases = {
        {"third block 2048", third2048, "", ""},
        {"third block 1024", third1024, "", fr + "not a DJ bank (its layers, block sizes or name differ)"},
        {"no name", unnamed, "", fr + "not a DJ bank (its layers, block sizes or name differ)"},
        {"one line more than the English bank", small(3), game.string(),
         fr + "its line count differs from the English bank's"},
        {"one line more, no English folder", small(3), "", ""},
        {"one line more, English folder without the bank", small(3), (dir / "nothing").string(), ""},
        {"another name", other_name, game.string(), fr + "its name differs from the English bank's"},
        {"another codec", other_codec, game.string(), fr + "its codec differs from the English bank's"},
        {"the same as the English bank", small(2), game.string(), ""},
    };
    for (const Case& c : cases) {
        const auto pack = pack_of(eu, "TRACKS/F_DJ1.RWS", fake_dj_bank(c.spec));
        // err outlives the loop pass, and a passing case expects it empty; a message left by the
        // case before could fail it.
        err.clear();
        EXPECT_EQ(lang::check_dj_bank(pack, c.english, lang::Pack::dj_voice, &err), c.reason.empty()) << c.what;
        EXPECT_EQ(err, c.reason) << c.what;
    }

    // A listed size that is not the file's: "not a DJ bank".
    auto pack = pack_of(eu, "TRACKS/A/B/F_DJRACE.RWS", fake_dj_bank(small(2)));
    // The bank itself is valid, so the mismatch with the listed size is the only cause.
    pack.files[0].size += 1;
    EXPECT_FALSE(lang::check_dj_bank(pack, "", lang::Pack::dj_voice, &err));
    EXPECT_EQ(err, "TRACKS/A/B/F_DJRACE.RWS: not a DJ bank");
    // A bank that is not there.
    pack.files[0].source = (dir / "missing.rws").string();
    EXPECT_FALSE(lang::check_dj_bank(pack, "", lang::Pack::dj_voice, &err));
    EXPECT_EQ(err, "TRACKS/A/B/F_DJRACE.RWS: cannot be opened");
    // An English bank that does not read fails with its own reason.
    q9test::write_bytes(game / "TRACKS/E_DJ1.RWS", q9test::pattern(500, 3));
    EXPECT_FALSE(lang::check_dj_bank(pack_of(eu, "TRACKS/F_DJ1.RWS", fake_dj_bank(small(2))), game.string(),
                                     lang::Pack::dj_voice, &err));
    EXPECT_EQ(err, fr + "not an RWS stream (no chunk 0x80D)");
    // An empty pack fails instead of passing with nothing to check, and the message depends on the
    // pack kind.
    EXPECT_FALSE(lang::check_dj_bank({}, "", lang::Pack::dj_voice, &err));
    EXPECT_EQ(err, "no DJ banks");
    EXPECT_FALSE(lang::check_dj_bank({}, "", lang::Pack::training_videos, &err));
    EXPECT_EQ(err, "no training videos");
}

TEST(DjBankCheck, TrainingVideos) {
    TempDir dir;
    // 00 00 01 B3 is the start code of an MPEG video sequence header.
    std::vector<uint8_t> start{0, 0, 1, 0xB3};
    // The size counts the head too, and the 0x55 filler cannot form a second start code.
    const auto video = [&](size_t size, std::vector<uint8_t> head) {
        head.resize(size, 0x55);
        return head;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // The first two cases share a head and differ by one byte in length, which fixes the limit: a
    // video must be larger than 4,096 bytes. The third is long enough, so only its start code,
    // that of a program stream pack, rejects it.
    const std::vector<Case> cases = {
        {"4,097 bytes with the start code", video(4097, start), true},
        {"4,096 bytes with the start code", video(4096, start), false},
        {"another start code", video(5000, {0, 0, 1, 0xBA}), false},
        {"ffmpeg's video", language_test::mpeg2_video(), true},
    };
    for (const Case& c : cases) {
        const auto pack = pack_of(dir.path(), "OVID/TRC_FRA.M2V", c.bytes);
        std::string err;
        EXPECT_EQ(lang::check_dj_bank(pack, "", lang::Pack::training_videos, &err), c.ok) << c.what;
        // A short file and a wrong start code give the same reason.
        if (!c.ok) {
            EXPECT_EQ(err, "OVID/TRC_FRA.M2V: not an MPEG-2 video (no sequence header)") << c.what;
        }
    }
}
