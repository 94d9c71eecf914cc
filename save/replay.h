// Replay files (.q9replay) that the game program records into the data
// folder's "replays" folder: the reader that checks a whole file and keeps
// its header, the list of a folder's replays, and whether one can be played
// by this build with this disc. The launcher never writes replays.
//
// The file: "Q9REPLAY", u32 format version (1), u32 section count, the
// sections (a four-letter id, u32 length, the data), then the CRC-32 of every
// byte before it. Little-endian throughout. Inside sections, texts are a u16
// length and the bytes, numbers of frames are LEB128 varints of at most ten
// bytes added to the previous record's frame, and INFO and OPTS are "key=value"
// lines.
//
//   read_replay_header   checks and decodes bytes; one phrase on failure
//   read_replay_file     the same for a file, at most 64 MiB
//   scan_replays         a folder's replays, newest first
//   replay_verdict       can this build play it, with a warning, or not
//   replay_problem       the sentence that says why an entry cannot play
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q9native::save {

inline constexpr char kReplayMagic[] = "Q9REPLAY";
inline constexpr uint32_t kReplayFormat = 1;
// Whole-file reads of a replay stop here: a session of hours stays far below.
inline constexpr uint64_t kMaxReplayBytes = 64ull << 20;
// The interval of checkpoints when a file has no CHKS section.
inline constexpr uint32_t kDefaultCheckInterval = 600;

using KeyLines = std::vector<std::pair<std::string, std::string>>;

struct ReplayPadEvent {
    uint64_t frame = 0;
    uint8_t pad = 0;                  // 0 or 1
    uint8_t kind = 0;                 // 0 a state change, 1 to 3 carry nothing
    std::array<uint8_t, 32> state{};  // kind 0: the pad's whole state after the change; else zeros
};

struct ReplayText {
    uint64_t frame = 0;
    std::string text;
};

struct ReplaySetting {
    uint64_t frame = 0;
    std::string key;
    std::string value;
};

struct ReplayCheck {
    uint64_t frame = 0;
    uint64_t value = 0;
};

struct ReplayInfo {
    int32_t format = 0;
    uint64_t frames = 0;   // HEAD: the session's length
    int64_t recorded = 0;  // HEAD: seconds since 1970 UTC
    uint32_t head_value = 0;
    std::string build;  // HEAD: the recording build's version text
    uint64_t disc_size = 0;
    uint64_t disc_digest = 0;
    KeyLines info;  // INFO; empty without it
    KeyLines opts;  // OPTS
    bool has_card = false;
    int32_t card_file = 0;      // the save file the session started from, 1 to 5 with a card
    std::vector<uint8_t> card;  // the card's .sav image; empty without a card
    std::array<uint8_t, 32> pad_start{};
    std::vector<ReplayPadEvent> pad_events;
    std::vector<ReplayText> texts;
    std::vector<ReplaySetting> sets;
    uint32_t check_interval = kDefaultCheckInterval;
    std::vector<ReplayCheck> checks;
};

// A cursor over one section's bytes. A read that finds too few bytes clears
// ok and yields 0 or empty; so does every read after it.
struct SectionReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool ok = true;

    uint8_t u8();
    uint32_t u32();
    uint64_t u64();
    // LEB128, at most 10 bytes; a tenth byte with its top bit set ends the reader.
    uint64_t varint();
    std::string text();  // u16 length, then the bytes
    std::string rest();  // every byte left; the position moves to the end
};

// The "key=value" lines of a section: split at "\n", each line holding a "="
// one pair (key before the first "=", the value after it, nothing trimmed),
// others skipped; order and duplicates kept.
KeyLines parse_key_lines(std::string_view text);

// The first value of a key, or nothing.
std::optional<std::string> key_value(const KeyLines& lines, std::string_view key);

// Checks and decodes the whole file. On failure, nothing and a phrase written
// to follow "This file ": "is not a replay file", "is damaged (PADS)", ...
// With keep_body off the pad events, texts, settings, checkpoints and the
// card's bytes are checked as always but not kept (a list needs only the
// header, and a long session holds millions of events).
std::optional<ReplayInfo> read_replay_header(const uint8_t* data, size_t size, std::string* err = nullptr,
                                             bool keep_body = true);

// read_replay_header of the file's bytes: "cannot be read" when it cannot be
// opened or read, "is too large for a replay (N bytes; at most 67108864)".
std::optional<ReplayInfo> read_replay_file(const std::filesystem::path& path, std::string* err = nullptr,
                                           bool keep_body = true);

// ---- The list of a folder's replays ----

struct ReplayEntry {
    std::filesystem::path path;
    uint64_t size = UINT64_MAX;  // all ones when it cannot be read
    std::optional<ReplayInfo> info;
    std::string error;  // the reader's phrase when info is not set
};

// The data folder's "replays", or empty for an empty data folder.
std::filesystem::path replays_folder(const std::filesystem::path& data_folder);

// The regular files (links followed) named *.q9replay (that case only),
// read with their headers only, newest first. A missing or unreadable folder
// gives an empty list.
std::vector<ReplayEntry> scan_replays(const std::filesystem::path& folder);

// Whether a goes before b: the later recording first (entries without a
// header count as recorded at 0), then the greater file name.
bool replay_list_order(const ReplayEntry& a, const ReplayEntry& b);

// ---- Whether a replay plays here ----

// What a replay must match: the disc's program file it ran and this build.
struct ReplayTarget {
    uint64_t disc_size = 0;
    uint64_t disc_digest = 0;
    std::string version;  // "1.4.0+253c6656"
};

struct ReplayVerdict {
    int level = 0;  // 0 plays, 1 plays with a warning, 2 cannot play
    std::string text;
};

ReplayVerdict replay_verdict(const ReplayInfo& info, const ReplayTarget& target);

// Why the entry cannot play, empty when it can: "This file <phrase>." without
// a header, else the verdict's text at level 2. With a header, the verdict
// goes to `verdict` when given.
std::string replay_problem(const ReplayEntry& entry, const ReplayTarget& target, ReplayVerdict* verdict = nullptr);

// "m:ss" below an hour, else "h:mm:ss", of frames at 59.94 per second
// truncated to whole seconds.
std::string replay_length_text(uint64_t frames);

}  // namespace q9native::save
