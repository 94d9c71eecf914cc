// [SECTION] The section cursor and key lines
// [SECTION] Checking and decoding a file
// [SECTION] The list of a folder
// [SECTION] Whether a replay plays here
#include "save/replay.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "core/paths.h"
#include "core/read_file.h"
#include "save/card.h"
#include "save/fs_util.h"
#include "save/sav.h"

namespace fs = std::filesystem;

namespace q9native::save {

using detail::set_err;

// ---------------------------------------------------------------- [SECTION] The section cursor and key lines

uint8_t SectionReader::u8() {
    // ok is sticky: after one failed read, later reads return 0 and do not move pos, so callers
    // may read several fields and test ok once. The reads rely on pos never passing size, which
    // keeps size - pos from wrapping.
    if (!ok || size - pos < 1) {
        ok = false;
        return 0;
    }
    return data[pos++];
}

uint32_t SectionReader::u32() {
    if (!ok || size - pos < 4) {
        ok = false;
        return 0;
    }
    uint32_t v = 0;
    // Assembled byte by byte, lowest first, so neither the host's byte order nor the data's
    // alignment matters.
    for (int i = 0; i < 4; ++i) v |= uint32_t(data[pos + i]) << (8 * i);
    pos += 4;
    return v;
}

uint64_t SectionReader::u64() {
    if (!ok || size - pos < 8) {
        ok = false;
        return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(data[pos + i]) << (8 * i);
    pos += 8;
    return v;
}

// Seven bits a byte, lowest group first, with the top bit set while more follow: 0xAC 0x02 gives
// 44 + (2 << 7) = 300. Nine bytes fill bits 0 to 62.
uint64_t SectionReader::varint() {
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
        const uint8_t b = u8();
        if (!ok) return 0;
        if (i == 9) {
            // The tenth byte holds bit 63 only and must end the number.
            if (b & 0x80) {
                ok = false;
                return 0;
            }
            return v | (uint64_t(b & 1) << 63);
        }
        v |= uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return v;
    }
    return v;
}

std::string SectionReader::text() {
    if (!ok || size - pos < 2) {
        ok = false;
        return {};
    }
    // A 16-bit length, then that many bytes with no terminator. The length is checked against what
    // is left before anything is copied, and on failure pos stays at the length field.
    const size_t n = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
    if (size - pos - 2 < n) {
        ok = false;
        return {};
    }
    std::string s(reinterpret_cast<const char*>(data + pos + 2), n);
    pos += 2 + n;
    return s;
}

std::string SectionReader::rest() {
    // Takes what is left, which may be nothing. An empty string therefore does not tell a failed
    // reader from one at its end; ok does.
    if (!ok) return {};
    std::string s(reinterpret_cast<const char*>(data + pos), size - pos);
    pos = size;
    return s;
}

KeyLines parse_key_lines(std::string_view text) {
    KeyLines out;
    size_t start = 0;
    // The <= lets the last line count without a newline. After a final newline it gives one more,
    // empty line, which has no '=' and is dropped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // Splits at the first '=', so a value may contain more: "a=b=c" gives the key "a" and the
        // value "b=c". Spaces and carriage returns are kept as they are.
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos)
            out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
        start = end + 1;
    }
    return out;
}

std::optional<std::string> key_value(const KeyLines& lines, std::string_view key) {
    // With duplicate keys the first line wins.
    for (const auto& [k, v] : lines) {
        if (k == key) return v;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- [SECTION] Checking and decoding a file

namespace {

// Eight bytes of magic, the format word and the section count.
constexpr size_t kHeaderBytes = 16;
constexpr size_t kCrcBytes = 4;
// Matches the 32-bit mask in read_pads, which has one bit for each state byte.
constexpr size_t kPadStateBytes = 32;

// Does no bounds check: the caller must know that four bytes are there.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The offset counts from the start of the file to the section's data, past its 8-byte id and
// length.
struct Span {
    size_t offset = 0;
    size_t length = 0;
};

// Where each section's data lies, the first of each id.
using SectionTable = std::map<std::string, Span>;

std::optional<SectionReader> find_section(const uint8_t* data, const SectionTable& table, const char* id) {
    // The reader returned borrows data, so the file's bytes must outlive it. Each call gives a
    // fresh one at position 0.
    const auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return SectionReader{data + it->second.offset, it->second.length, 0, true};
}

// The phrase completes a sentence: replay_problem puts "This file " before it and a full stop
// after it, so it begins with a verb and has no full stop.
std::optional<ReplayInfo> fail(std::string* err, std::string phrase) {
    set_err(err, std::move(phrase));
    return std::nullopt;
}

bool refuse(std::string* err, std::string phrase) {
    set_err(err, std::move(phrase));
    return false;
}

// PADS: the start state, the event count, then every event; nothing after.
bool read_pads(SectionReader r, ReplayInfo& info, bool keep, std::string* err) {
    // With keep false the whole section is still parsed and checked; only the events are not
    // stored. pad_start is filled either way.
    if (r.size < kPadStateBytes + 4) return refuse(err, "is damaged (PADS)");
    std::memcpy(info.pad_start.data(), r.data, kPadStateBytes);
    r.pos = kPadStateBytes;
    const uint32_t count = r.u32();
    if (count > r.size) return refuse(err, "is damaged (PADS)");
    // An event takes at least two bytes (its frame and its op): what the
    // section holds bounds what is reserved, whatever the count says.
    if (keep) info.pad_events.reserve(std::min<size_t>(count, (r.size - r.pos) / 2));
    // Both pads begin from the one stored start state and then change separately.
    std::array<std::array<uint8_t, kPadStateBytes>, 2> state{info.pad_start, info.pad_start};
    uint64_t frame = 0;
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        // Frames are stored as the distance from the event before: 10, 0, 5 means frames 10, 10
        // and 15.
        frame += r.varint();
        const uint8_t op = r.u8();
        if (!r.ok) break;
        // Bit 0 of the op is the pad and the two bits above it the kind, so 7 is the highest: op 6
        // is kind 3 on pad 0.
        if (op > 7) return refuse(err, "is damaged (PADS: an unknown op)");
        ReplayPadEvent event;
        event.frame = frame;
        event.pad = op & 1;
        event.kind = op >> 1;
        if (event.kind == 0) {
            // Kind 0 sends only the changed bytes: mask 0x5 is followed by two bytes, for places 0
            // and 2, and the rest carry over from that pad's last state. Other kinds have no data
            // after the op.
            const uint32_t mask = r.u32();
            for (int bit = 0; bit < 32 && r.ok; ++bit) {
                if (mask & (1u << bit)) {
                    const uint8_t b = r.u8();
                    if (r.ok) state[event.pad][bit] = b;
                }
            }
            // Stores the full state, not the change, so a consumer can use an event without going
            // through the earlier ones.
            event.state = state[event.pad];
        }
        if (keep) info.pad_events.push_back(event);
    }
    if (!r.ok || r.pos != r.size) return refuse(err, "is damaged (PADS)");
    return true;
}

bool read_texts(SectionReader r, ReplayInfo& info, bool keep, std::string* err) {
    // The count is not used to reserve memory, and the loop ends at the first failed read, so a
    // huge count in a short section costs little. read_sets and read_checks work the same way.
    const uint32_t count = r.u32();
    uint64_t frame = 0;
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        frame += r.varint();
        std::string text = r.text();
        if (r.ok && keep) info.texts.push_back({frame, std::move(text)});
    }
    if (!r.ok) return refuse(err, "is damaged (TEXT)");
    return true;
}

bool read_sets(SectionReader r, ReplayInfo& info, bool keep, std::string* err) {
    const uint32_t count = r.u32();
    uint64_t frame = 0;
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        frame += r.varint();
        std::string key = r.text();
        // Both texts are read before ok is tested, so a key whose value is cut off is not stored.
        std::string value = r.text();
        if (r.ok && keep) info.sets.push_back({frame, std::move(key), std::move(value)});
    }
    if (!r.ok) return refuse(err, "is damaged (SETS)");
    return true;
}

bool read_checks(SectionReader r, ReplayInfo& info, bool keep, std::string* err) {
    // The interval is stored even when keep is false; the checks themselves are not.
    info.check_interval = r.u32();
    const uint32_t count = r.u32();
    uint64_t frame = 0;
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        frame += r.varint();
        const uint64_t value = r.u64();
        if (r.ok && keep) info.checks.push_back({frame, value});
    }
    if (!r.ok) return refuse(err, "is damaged (CHKS)");
    return true;
}

}  // namespace

std::optional<ReplayInfo> read_replay_header(const uint8_t* data, size_t size, std::string* err, bool keep_body) {
    // Guarantees the 20 bytes that the fixed header reads and the size - kCrcBytes below depend
    // on.
    if (size < kHeaderBytes + kCrcBytes || std::memcmp(data, kReplayMagic, 8) != 0) {
        return fail(err, "is not a replay file");
    }
    const int32_t format = static_cast<int32_t>(le32(data + 8));
    // Tested before the checksum and the sections, so a file of another format is reported as that
    // and not as damaged.
    if (format != static_cast<int32_t>(kReplayFormat)) {
        return fail(err, "was made by a newer version of the port (replay format " + std::to_string(format) +
                             "; this one reads up to " + std::to_string(kReplayFormat) + ")");
    }
    const size_t crc_at = size - kCrcBytes;
    // The checksum covers everything before its own four bytes, including the magic and the
    // section count.
    if (crc32(data, crc_at, 0) != le32(data + crc_at)) return fail(err, "is damaged (its checksum does not match)");

    SectionTable table;
    const uint32_t sections = le32(data + 12);
    size_t pos = kHeaderBytes;
    for (uint32_t i = 0; i < sections; ++i) {
        // pos never passes crc_at, so the subtractions cannot wrap. A section takes at least 8
        // bytes, so an overlarge count soon ends here.
        if (crc_at - pos < 8) return fail(err, "is damaged (a section runs past the end)");
        const uint32_t length = le32(data + pos + 4);
        if (crc_at - pos - 8 < length) return fail(err, "is damaged (a section runs past the end)");
        // emplace leaves an existing id alone, which is how the first section wins. Unknown ids
        // are stored but never looked up, so they do no harm to reading.
        table.emplace(std::string(reinterpret_cast<const char*>(data + pos), 4), Span{pos + 8, length});
        pos += 8 + size_t(length);
    }
    if (pos != crc_at) return fail(err, "is damaged (its length does not match its sections)");
    // Must run before the lookups below, which dereference find_section for these five without a
    // test. INFO, TEXT, SETS and CHKS may be absent.
    for (const char* id : {"HEAD", "DISC", "OPTS", "CARD", "PADS"}) {
        if (!table.count(id)) return fail(err, std::string("is incomplete (no ") + id + " section)");
    }

    ReplayInfo info;
    info.format = format;
    SectionReader head = *find_section(data, table, "HEAD");
    info.frames = head.u64();
    info.recorded = static_cast<int64_t>(head.u64());
    info.head_value = head.u32();
    info.build = head.text();
    // One test covers the four reads above, since a failure sticks. Bytes after the build text are
    // ignored.
    if (!head.ok) return fail(err, "is damaged (HEAD)");

    SectionReader disc = *find_section(data, table, "DISC");
    info.disc_size = disc.u64();
    info.disc_digest = disc.u64();
    if (!disc.ok) return fail(err, "is damaged (DISC)");

    if (auto r = find_section(data, table, "INFO")) info.info = parse_key_lines(r->rest());
    info.opts = parse_key_lines(find_section(data, table, "OPTS")->rest());

    const SectionReader card = *find_section(data, table, "CARD");
    if (card.size < 2) return fail(err, "is damaged (CARD)");
    // Byte 0 says whether a card follows and byte 1 is its file number, checked only when there is
    // one; the card image starts at byte 2.
    info.has_card = card.data[0] != 0;
    info.card_file = card.data[1];
    if (info.has_card) {
        if (info.card_file < 1 || info.card_file > 5) return fail(err, "is damaged (CARD)");
        std::string why;
        // Parsed just to prove that the card can be read; the result is dropped and the raw bytes
        // are what is kept.
        if (!read_sav(card.data + 2, card.size - 2, &why))
            return fail(err, "is damaged (its memory card: " + why + ")");
        if (keep_body) info.card.assign(card.data + 2, card.data + card.size);
    }

    if (!read_pads(*find_section(data, table, "PADS"), info, keep_body, err)) return std::nullopt;
    if (auto r = find_section(data, table, "TEXT"); r && !read_texts(*r, info, keep_body, err)) return std::nullopt;
    if (auto r = find_section(data, table, "SETS"); r && !read_sets(*r, info, keep_body, err)) return std::nullopt;
    if (auto r = find_section(data, table, "CHKS"); r && !read_checks(*r, info, keep_body, err)) return std::nullopt;
    return info;
}

std::optional<ReplayInfo> read_replay_file(const fs::path& path, std::string* err, bool keep_body) {
    std::string bytes;
    if (!q9launcher::read_file_bytes(path, bytes, kMaxReplayBytes)) {
        // The reading call gives no reason, so the size is looked up again to tell a file over the
        // limit from one that cannot be read.
        std::error_code ec;
        const uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > kMaxReplayBytes) {
            return fail(err, "is too large for a replay (" + std::to_string(size) + " bytes; at most " +
                                 std::to_string(kMaxReplayBytes) + ")");
        }
        return fail(err, "cannot be read");
    }
    return read_replay_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), err, keep_body);
}

// ---------------------------------------------------------------- [SECTION] The list of a folder

fs::path replays_folder(const fs::path& data_folder) {
    // Without this test an empty data folder would give the relative path "replays", inside the
    // current directory.
    if (data_folder.empty()) return {};
    return data_folder / "replays";
}

std::vector<ReplayEntry> scan_replays(const fs::path& folder) {
    std::vector<ReplayEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    size_t seen = 0;
    // Uses the error-code forms, so a missing folder gives an empty list and an error midway ends
    // the walk with what was found so far. The limit counts all entries passed, not just replays.
    for (; !ec && it != fs::directory_iterator() && seen < detail::kMaxWalkEntries; it.increment(ec), ++seen) {
        const fs::path& p = it->path();
        if (p.extension().native() != ".q9replay") continue;
        std::error_code type_ec;
        if (!fs::is_regular_file(p, type_ec)) continue;  // follows links
        ReplayEntry entry;
        entry.path = p;
        std::error_code size_ec;
        const uintmax_t size = fs::file_size(p, size_ec);
        if (!size_ec) entry.size = size;
        // Reads and checks the whole file but drops the bodies, so a long list stays small. A file
        // that fails is still listed, with its error and no info.
        entry.info = read_replay_file(p, &entry.error, false);
        if (entry.info) entry.error.clear();
        out.push_back(std::move(entry));
    }
    std::sort(out.begin(), out.end(), replay_list_order);
    return out;
}

bool replay_list_order(const ReplayEntry& a, const ReplayEntry& b) {
    // Newest first. An unreadable file counts as time 0 and so sorts after replays with a positive
    // time; equal times fall back to the file name, descending, which keeps the order stable
    // between scans.
    const int64_t ta = a.info ? a.info->recorded : 0;
    const int64_t tb = b.info ? b.info->recorded : 0;
    if (ta != tb) return ta > tb;
    return a.path.filename().native() > b.path.filename().native();
}

// ---------------------------------------------------------------- [SECTION] Whether a replay plays here

namespace {

// "1.4.0+abc" gives "1.4.0"; without a '+', find returns npos and the whole version is kept.
std::string_view release_part(std::string_view version) { return version.substr(0, version.find('+')); }

std::string disc_text(uint64_t size, uint64_t digest) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRIu64 " bytes, %016" PRIx64, size, digest);
    return buf;
}

}  // namespace

// Level 2 means it will not play here, 1 that it may differ, and 0 that nothing stands against it.
// The tests run from the disc to the release to the exact build, so the text names the most basic
// mismatch.
ReplayVerdict replay_verdict(const ReplayInfo& info, const ReplayTarget& target) {
    if (info.disc_size != target.disc_size || info.disc_digest != target.disc_digest) {
        return {2, "It was recorded with another game disc (its program SLUS_582.91: " +
                       disc_text(info.disc_size, info.disc_digest) +
                       "; this one: " + disc_text(target.disc_size, target.disc_digest) +
                       "). A replay plays only with the disc that recorded it."};
    }
    if (release_part(info.build) != release_part(target.version)) {
        return {2, "It was recorded by version " + info.build + " of the port, and this is " + target.version +
                       ". A replay plays only on the release that recorded it."};
    }
    if (info.build == target.version) {
        // Two builds with different local changes can carry the same version text, so equality
        // proves nothing here and the level is 1.
        if (info.build.find("-dirty") != std::string::npos) {
            return {1, "It was recorded by a build with local changes (" + info.build +
                           "), maybe not this one; the checkpoints tell if it does not play the same."};
        }
        return {0, {}};
    }
    return {1, "It was recorded by build " + info.build + " and this is " + target.version +
                   ": the same release, so it should play the same; the checkpoints tell if it does not."};
}

std::string replay_problem(const ReplayEntry& entry, const ReplayTarget& target, ReplayVerdict* verdict) {
    // verdict is left untouched on this path, so a caller must not read it for an entry without
    // info.
    if (!entry.info) return "This file " + entry.error + ".";
    ReplayVerdict v = replay_verdict(*entry.info, target);
    // Only level 2 counts as a problem. A level 1 warning returns an empty string and reaches the
    // caller through verdict alone.
    std::string problem = v.level == 2 ? v.text : std::string();
    if (verdict) *verdict = std::move(v);
    return problem;
}

std::string replay_length_text(uint64_t frames) {
    // 59.94 frames a second is 5994 in 100 seconds: whole seconds exactly,
    // without a rounding error at the minute and hour marks.
    const unsigned long long s = frames / 5994 * 100 + frames % 5994 * 100 / 5994;
    char buf[64];
    // Hours appear from 3600 seconds on: 215784 frames give "1:00:00", while one second less shows
    // as "59:59".
    if (s < 3600) {
        std::snprintf(buf, sizeof buf, "%llu:%02llu", s / 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    }
    return buf;
}

}  // namespace q9native::save
