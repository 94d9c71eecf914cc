// Small text helpers of the mod library: paths inside a mod, blanks and
// line breaks in ini values, and the 16-digit hex form of 64-bit hashes.
// Paths as UTF-8 text and back are the core's pair (core/paths.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace q9mod {

// The folder joined with a path that a mod.ini names inside the mod. mod.ini
// may separate folders with '\' as well as '/'; both are folder separators
// here, as they are to safe_relative.
std::filesystem::path inside_path(const std::filesystem::path& folder, std::string_view text);

// The text without blanks (space, tab, CR, LF) at either end.
std::string_view trim_blanks(std::string_view text);

// The text without CR and LF, so that a value written to an ini line stays
// on its line.
std::string one_line(std::string_view text);

// The value as exactly 16 lower-case hex digits ("%016llx").
std::string hex64(uint64_t value);

}  // namespace q9mod
