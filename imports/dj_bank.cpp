/*
 * Decides whether a pack's DJ banks or training videos are what an import expects, reading only
 * the first bytes of each file. check_dj_bank walks the pack and sends each file to one of two
 * checks. A bank goes through read_bank_header, which loads its head, and parse_bank_header, which
 * validates it chunk by chunk and fills a DjBankInfo. check_bank then holds that record against
 * the fixed DJ layout and, where an English folder is given, against the matching English bank's
 * record. Failures travel up as a short reason that gains the file's name at the top.
 */
#include "imports/dj_bank.h"

#include <cstring>
#include <vector>

#include "asset/disc.h"

namespace q9asset::language {

namespace {

constexpr uint32_t kStreamChunk = 0x80D;
constexpr uint32_t kHeaderChunk = 0x80E;
constexpr uint32_t kDataChunk = 0x80F;
// The header body starts at 24, so 96 bytes reach 120, just past the 16-byte name: the smallest
// header that holds each fixed field.
constexpr uint32_t kMinHeader = 96;
constexpr uint32_t kMaxHeader = 65536;
constexpr uint32_t kMaxSegments = 1024;
// Counted from the file's start, so 120 bytes into the header body.
constexpr size_t kSegmentTable = 144;
constexpr uint64_t kMinVideoBytes = 4097;

// Returns false so that a check can report and leave in one statement; err may be null when only
// the verdict matters.
bool fail(std::string* err, const char* reason) {
    if (err) *err = reason;
    return false;
}

// A word within the first n bytes; the callers check the bounds first.
uint32_t le32(const uint8_t* b, size_t at) {
    // Built byte by byte, so neither the host's byte order nor the offset's alignment matters: 0D
    // 08 00 00 gives 0x80D.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t le64(const uint8_t* b, size_t at) { return uint64_t(le32(b, at)) | uint64_t(le32(b, at + 4)) << 32; }

// Changes only the first letter of the last component: "TRACKS/F_DJ1.RWS" becomes
// "TRACKS/E_DJ1.RWS".
std::string english_rel(const std::string& rel) {
    std::string out = rel;
    const size_t slash = out.rfind('/');
    const size_t first = slash == std::string::npos ? 0 : slash + 1;
    if (first < out.size()) out[first] = 'E';
    return out;
}

// The first difference from the English bank, or nullptr.
const char* english_difference(const DjBankInfo& f, const DjBankInfo& e) {
    if (f.segments != e.segments) return "its line count differs from the English bank's";
    if (f.header_size != e.header_size || f.header_word != e.header_word)
        return "its header's size differs from the English bank's";
    if (f.layers != e.layers || f.block_sizes[0] != e.block_sizes[0] || f.block_sizes[1] != e.block_sizes[1] ||
        f.block_sizes[2] != e.block_sizes[2])
        return "its layout differs from the English bank's";
    if (f.codec[0] != e.codec[0] || f.codec[1] != e.codec[1]) return "its codec differs from the English bank's";
    if (f.name != e.name) return "its name differs from the English bank's";
    return nullptr;
}

bool check_bank(const PackFile& file, const std::string& english, std::string* reason) {
    DjBankInfo info;
    if (!read_bank_header(file.source, &info, reason)) return false;
    // The size recorded in the pack must agree with the header too; 36 is the three 12-byte chunk
    // heads. The reason stays empty here, and check_dj_bank supplies its default text.
    if (info.data_size + info.header_size + 36 != file.size) return false;
    const bool third_ok = info.block_sizes[2] == 4096 || info.block_sizes[2] == 2048;
    if (info.layers != 1 || info.block_sizes[0] != 2048 || info.block_sizes[1] != 8192 || !third_ok ||
        info.name.empty()) {
        *reason = "not a DJ bank (its layers, block sizes or name differ)";
        return false;
    }
    if (english.empty()) return true;
    const std::string path = disc::resolve_ci(english, english_rel(file.rel));
    // A missing English counterpart is no failure, but one that exists and does not parse fails
    // this file.
    if (path.empty() || !disc::is_file(path)) return true;
    DjBankInfo theirs;
    if (!read_bank_header(path, &theirs, reason)) return false;
    if (const char* d = english_difference(info, theirs)) {
        *reason = d;
        return false;
    }
    return true;
}

}  // namespace

bool parse_bank_header(const uint8_t* b, size_t n, uint64_t size, DjBankInfo* out, std::string* err) {
    DjBankInfo info;
    if (out) *out = info;
    // 120 bytes cover the fixed fields up to the end of the name, so the reads below need no
    // further check until the data chunk.
    if (n < 120 || le32(b, 0) != kStreamChunk) return fail(err, "not an RWS stream (no chunk 0x80D)");
    // Widened before the addition, so a size word near 2^32 cannot wrap round and match a small
    // file.
    if (uint64_t(le32(b, 4)) + 12 != size) return fail(err, "the 0x80D chunk is not the whole file");
    if (le32(b, 12) != kHeaderChunk) return fail(err, "no stream header (chunk 0x80E)");
    info.version = le32(b, 8);
    info.header_size = le32(b, 16);
    const uint64_t h = info.header_size;
    if (le32(b, 20) != info.version || h < kMinHeader || h > kMaxHeader)
        return fail(err, "a stream header of an unknown size");
    // The data chunk's head takes 12 bytes at 24 + H. With H = 128 it fills bytes 152 to 163, so
    // 164 bytes must be present.
    if (n < h + 36) return fail(err, "the stream header runs past what was read");
    const size_t data_chunk = size_t(24 + h);
    if (le32(b, data_chunk) != kDataChunk || le32(b, data_chunk + 8) != info.version)
        return fail(err, "no stream data (chunk 0x80F) after the header");
    info.data_size = le32(b, data_chunk + 4);
    if (h + 36 + info.data_size != size) return fail(err, "the stream data does not end at the file's end");
    info.header_word = le32(b, 24);
    info.segments = le32(b, 56);
    info.layers = le32(b, 64);
    for (int i = 0; i < 3; ++i) info.block_sizes[i] = le32(b, 72 + 4 * size_t(i));
    info.codec[0] = le64(b, 88);
    info.codec[1] = le64(b, 96);
    const char* name = reinterpret_cast<const char*>(b + 104);
    // A name that fills all 16 bytes has no terminator, hence the bounded length.
    info.name.assign(name, strnlen(name, 16));
    // Filled in before the segment checks, so the return value, not the record, tells whether the
    // bank passed.
    if (out) *out = info;
    if (info.segments < 1 || info.segments > kMaxSegments || h < kMinHeader + 32 * uint64_t(info.segments))
        return fail(err, "a segment count the header cannot hold");
    // The table lies inside the header (H >= 96 + 32 x count), so inside what was read.
    for (uint32_t i = 0; i < info.segments; ++i) {
        // With one segment H is at least 128 and the header ends at 152 or later; the two words
        // read here are bytes 144 to 151.
        const size_t at = kSegmentTable + 32 * size_t(i);
        if (uint64_t(le32(b, at)) + le32(b, at + 4) > info.data_size)
            return fail(err, "a segment runs past the stream data");
    }
    return true;
}

bool read_bank_header(const std::string& path, DjBankInfo* info, std::string* err) {
    disc::File file;
    if (!file.open(path)) return fail(err, "cannot be opened");
    const uint64_t size = file.size();
    const size_t want = size < kBankHeadBytes ? size_t(size) : kBankHeadBytes;
    std::vector<uint8_t> head(kBankHeadBytes, 0);
    // A short read counts as a failure. An empty file skips the read and is refused by the parser
    // for its length.
    if (want > 0 && file.read_at(0, head.data(), want) != int64_t(want)) return fail(err, "cannot be read");
    return parse_bank_header(head.data(), want, size, info, err);
}

bool check_training_video(const std::string& path, std::string* err) {
    disc::File file;
    uint8_t start[4] = {};
    if (!file.open(path) || file.size() < kMinVideoBytes || file.read_at(0, start, 4) != 4 || start[0] != 0 ||
        start[1] != 0 || start[2] != 1 || start[3] != 0xB3)
        return fail(err, "not an MPEG-2 video (no sequence header)");
    return true;
}

bool check_dj_bank(const DiscLanguagePack& pack, const std::string& english, Pack kind, std::string* err) {
    if (pack.files.empty()) return fail(err, kind == Pack::training_videos ? "no training videos" : "no DJ banks");
    for (const PackFile& f : pack.files) {
        std::string reason;
        const bool ok =
            kind == Pack::training_videos ? check_training_video(f.source, &reason) : check_bank(f, english, &reason);
        if (!ok) {
            if (err) *err = f.rel + ": " + (reason.empty() ? "not a DJ bank" : reason);
            return false;
        }
    }
    return true;
}

}  // namespace q9asset::language
