// File hashes and binary patches.
//
// The mods name file contents by FNV-1a 64 (written as 16 lower-case hex
// digits, hex64): replacement files, the disc files a patch expects, patch
// results, code, scripts and presets, and through them each mod and each set
// of mods.
//
// A .q9patch turns one disc file into its replacement by copying runs of the
// disc file and inserting new bytes. All numbers little-endian:
//
//   0   8  magic        "Q9PATCH" and a zero byte
//   8   4  version      1
//   12  4  flags        0
//   16  8  source size  of the disc file it applies to
//   24  8  source hash  FNV-1a 64 of that file
//   32  8  target size  of the result (at most 4 GiB to be applied)
//   40  8  target hash  FNV-1a 64 of the result
//   48     ops, the last one END:
//          0 END                      no byte may follow
//          1 COPY   <offset> <length> that run of the source
//          2 INSERT <length> <bytes>  the bytes that follow
//
// Numbers in ops are unsigned LEB128 varints of at most 10 bytes. The runs,
// in order, make the target; their lengths add up to the target size.
//
// Patch results are kept in a cache folder (".cache" inside the mods folder),
// one file per pair of patch and disc file, "<patch fnv>-<disc fnv>.bin", so
// that a patch costs one application and afterwards a hash of its result.
// The launcher and the game may fill one cache at the same time. The cache
// as a whole has a budget: a new result that takes it past the budget
// removes the results used least recently.
//
// [SECTION] Hashes
// [SECTION] Patches
// [SECTION] The patch cache
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fnv1a.h"

namespace q9mod {

// ---------------------------------------------------------------- [SECTION] Hashes

// The program's one FNV-1a 64: fnv1a64(data, length, state), a new hash from
// kFnv1a64Basis, a previous result continuing it.
using q9launcher::fnv1a64;
using q9launcher::kFnv1a64Basis;

// The FNV-1a 64 and size of the whole regular file, read in 1 MiB pieces
// through one buffer (never whole). False, with both outputs untouched, when
// it cannot be opened (also a folder or a FIFO) or a read fails.
bool hash_file(const std::filesystem::path& path, uint64_t& fnv, uint64_t& size);

// ---------------------------------------------------------------- [SECTION] Patches

inline constexpr size_t kPatchHeaderBytes = 48;
// The largest target a patch may be applied to; exactly 4 GiB is accepted.
inline constexpr uint64_t kPatchTargetCap = uint64_t(4) << 30;
// Patches are read whole; one larger than this cannot be read (no patch
// for a target within the cap needs more).
inline constexpr uint64_t kPatchFileCap = kPatchTargetCap + (uint64_t(1) << 20);
// A target is at most this many times its source and its patch together:
// COPY runs may repeat the source, but a few bytes of ops must not ask for
// gigabytes.
inline constexpr uint64_t kPatchTargetFactor = 4;

// What reading a patch reports; all zero until a patch was read.
struct PatchInfo {
    uint64_t source_size = 0;
    uint64_t source_fnv = 0;
    uint64_t target_size = 0;
    uint64_t target_fnv = 0;
    uint64_t copied = 0;    // the lengths of all COPY ops
    uint64_t inserted = 0;  // the lengths of all INSERT ops
    uint64_t ops = 0;       // COPY and INSERT ops (END not counted)
};

// One varint at `pos`, which moves past the bytes taken. False when the patch
// ends before its last byte or its 10th byte is above 1 (not a 64-bit value).
bool read_varint(const std::vector<uint8_t>& patch, size_t& pos, uint64_t& value);

// The one reader behind read_patch_info and apply_patch: checks the whole
// patch, op by op, against its header and, when `source` and `result` are
// given, builds the result from the source (which the caller has matched to
// the header) and checks it against the target hash. Reasons, exactly:
//   "not a q9patch file"                         (under 49 bytes, no magic)
//   "q9patch version <n> (this port reads version 1)"
//   "q9patch flags not 0 (made by a newer tool)"
//   "q9patch: a target of <t> bytes, more than 4 times the <s>-byte source and <p>-byte patch together"
//   "target larger than 4 GB"                    (only when building a result)
//   "q9patch: a COPY op is cut off"
//   "q9patch: a COPY run outside the source"     (also a run of length 0)
//   "q9patch: an INSERT op is cut off"           (also a length of 0)
//   "q9patch: unknown op <byte>"
//   "q9patch: more bytes than its target size"
//   "q9patch ends without its END op"
//   "q9patch: bytes after the END op"
//   "q9patch: its runs do not add up to the target size"
//   "q9patch: the result does not match the target hash"
// After a failure `result` may hold part of a result: callers drop it.
bool read_patch(const std::vector<uint8_t>& patch, PatchInfo& info, const std::vector<uint8_t>* source,
                std::vector<uint8_t>* result, std::string* err = nullptr);

// Whether the patch is well formed (read_patch without a source).
bool read_patch_info(const std::vector<uint8_t>& patch, PatchInfo& info, std::string* err = nullptr);

// The only way to build a patched file: the result of the patch on the
// source. Besides read_patch's reasons, a source other than the one the
// header names gives
//   "the patch was made from another file: it expects <size> bytes, FNV-1a
//    <16 hex>; this one is <size> bytes, <16 hex>"
bool apply_patch(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch, std::vector<uint8_t>& result,
                 std::string* err = nullptr);

// ---------------------------------------------------------------- [SECTION] The patch cache

// The folder joined with ".cache".
std::filesystem::path patch_cache(const std::filesystem::path& folder);

// The cached result's name: "<patch fnv>-<disc fnv>.bin" (37 characters).
std::string patch_result_name(uint64_t patch_fnv, uint64_t disc_fnv);

// The most the cache's results may take in all.
inline constexpr uint64_t kPatchCacheBudget = uint64_t(8) << 30;

// Removes cached results (regular files named as patch_result_name makes
// them), those used least recently first (the later of their access and
// modification times), until the rest take at most `budget` bytes. `keep`
// is never removed; other files are left alone. Returns the bytes removed.
uint64_t trim_patch_cache(const std::filesystem::path& cache, uint64_t budget, const std::filesystem::path& keep = {});

// The patched file through the cache: `patch` (whose whole bytes hash to
// `patch_fnv`) applied to `disc`, the disc file it names (the caller has
// matched its size and hash, `disc_fnv`, to the header `info`). A cached
// result whose size and hash are the header's target is used as it is and
// nothing is written; otherwise the result is built, written under a unique
// temporary name beside its place and moved there, the cache folder made
// when missing. When another writer put the same result there first, that
// one is used. `path` gets the cached file. Besides apply_patch's reasons:
//   "cannot write <cached file>.tmp (the patch cache)"
//   "cannot write <cached file> (the patch cache): <system message>"
// A failure leaves no temporary behind. `hashed`, when given, has the bytes
// this call hashed added to it. A result written here trims the cache to
// `budget` (trim_patch_cache, keeping that result).
bool patch_through_cache(const std::filesystem::path& cache, const std::vector<uint8_t>& patch, uint64_t patch_fnv,
                         const std::vector<uint8_t>& disc, uint64_t disc_fnv, const PatchInfo& info,
                         std::filesystem::path& path, std::string* err = nullptr, uint64_t* hashed = nullptr,
                         uint64_t budget = kPatchCacheBudget);

}  // namespace q9mod
