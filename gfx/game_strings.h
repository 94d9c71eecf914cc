// The game's string table (DATA/GLOBALUS.BIN of the US disc) and the race
// cars' names in it. The showroom names, orders and groups its cars from
// them; the car-pack import names a pack's cars the same way.
//
//   read_strings     the table as UTF-8 texts, one per table entry
//   car_names        the run of 67 race-car names, in the game's car order
//   name_index       a race car's place in that run
//   trim_game_text   the trimming the names and series names get
//
// The table, all numbers little-endian: 8 bytes not read; u32 at 8, the
// number of strings (1..100000); u32 at 12, the offset of the offset table
// (at least 16); then one u32 per string, the file offset of its first
// UTF-16LE unit. A string ends at a 0 unit or at the end of the file.
//
// Pure functions of their arguments, safe on any thread; nothing throws. The
// caller reads the file (at most kStringTableMaxBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asset/bytes.h"

namespace q9launcher::showroom {

inline constexpr uint64_t kStringTableMaxBytes = 16u << 20;  // the file read at most
inline constexpr uint32_t kStringCountMax = 100000;
// A string stops after this many UTF-16 units; once the decoded texts reach
// kStringsDecodedMax bytes in all, every later string is empty. So a crafted
// table (100,000 offsets into one long run) cannot make a huge list.
inline constexpr size_t kStringUnitsMax = 4096;
inline constexpr size_t kStringsDecodedMax = 16u << 20;
inline constexpr size_t kCarNameCount = 67;

// One UTF-8 text per table entry, at the entry's index (an entry whose offset
// leaves no whole unit is empty). A surrogate pair becomes one code point; an
// unpaired surrogate the three-byte form of its own value. Empty when the
// header is not usable: fewer than 16 bytes, a count outside 1..100000, a
// table before 16 or running past the end.
std::vector<std::string> read_strings(q9asset::Bytes file);

// The 67 strings of the race-car run, trimmed, case kept; empty when there is
// none. The run starts at the first string that trims to "Compact Type 1" in
// mixed case (compared in upper case), else at the first all-caps
// "COMPACT TYPE 1"; the table must hold 67 strings from there.
std::vector<std::string> car_names(const std::vector<std::string>& strings);

// The place of the race car <class_code>/CAR<number> in the run (0..66):
// COMP 1..10 -> 0..9, MSCL -> 10..19, CUPE -> 20..29, SPRT -> 30..39,
// SUPR -> 40..49, HSPC 20..23 -> 50..53, HEVY 36 -> 54, HSPC 24, 25 -> 55, 56,
// HEVY 1..10 -> 57..66; the code in any case. -1 for every other pair.
int name_index(std::string_view class_code, int number);
// Places 50..56 are the special cars, which show in the special series
// whatever their class.
inline bool is_special_index(int index) { return index >= 50 && index <= 56; }

// The text without trailing spaces and tabs, then without leading spaces
// (a leading tab stays).
std::string trim_game_text(std::string_view text);

}  // namespace q9launcher::showroom
