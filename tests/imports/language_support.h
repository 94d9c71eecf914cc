// Fixtures for the language and DJ voice imports: generated DJ banks, MPEG-2
// videos made by ffmpeg, and a European disc as a folder, its xorriso ISO
// (lower-case names with ";1"), a raw BIN and a chdman CHD, with a game
// folder holding the English banks. Built once per test program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "selfcheck/fixture_files.h"
#include "tests/common/temp_dir.h"

namespace language_test {

using q9test::TempDir;

// A generated DJ bank: the self-check's writer (selfcheck/fixture_files.h).
using q9launcher::selfcheck::BankSpec;
using q9launcher::selfcheck::fake_dj_bank;
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// A short MPEG-2 elementary stream by ffmpeg (testsrc); empty when ffmpeg failed.
const std::vector<uint8_t>& mpeg2_video();

// The European disc (see language_support.cpp for its files) in four forms.
struct EuropeanDisc {
    TempDir dir;
    std::string folder, iso, bin, chd;
    std::string game;  // a game folder with the English banks E_...
    bool ok = false;
};
const EuropeanDisc& european_disc();

// Runs a shell command; true on exit status 0 (output shown on failure).
bool run(const std::string& command);
// A raw BIN (2352-byte MODE1 sectors) of the ISO, and a chdman CHD of it.
bool make_bin_and_chd(const std::string& iso, const std::string& bin, const std::string& chd);

// Every regular file under root as "relative path" -> bytes, with the
// relative path upper-cased (so an extraction of a lower-case ISO compares).
std::vector<std::pair<std::string, std::vector<uint8_t>>> tree_files(const std::filesystem::path& root);
// Every entry under root (type and relative path), sorted.
std::vector<std::string> listing(const std::filesystem::path& root);

}  // namespace language_test
