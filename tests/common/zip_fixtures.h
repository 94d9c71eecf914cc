// Zip archives made by real tools (Info-ZIP zip 3.0 and Python's zipfile) for
// the zip reader and installer tests, built once per test program, and small
// helpers to cut and patch them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace q9test::zipfix {

// The folder holding every fixture, made on first use:
//   Info-ZIP: stored.zip (-0) and best.zip (-9) of tree/ (a mod at the top:
//     mod.ini, data/DATA/GLOBALUS.BIN, data/PVEH/CAR.VGV, data/SOUND/, readme.txt);
//     wrapped.zip (-9) of MyMod/ (the same mod in one top folder) beside a
//     __MACOSX/MyMod twin; symlink.zip (-y: mod.ini and the link "lnk" to it);
//     enc.zip (-P: mod.ini and secret.txt encrypted); bz.zip (-Z bzip2:
//     words.txt of 8 KB, method 12); z64.zip (-fz); split.zip (-s 64k of
//     300 KB of noise, the last part); pipe.zip (stdin "-" into a pipe: a
//     data descriptor); e9.zip (a file named 0xE9 ".txt");
//     bad_pack.zip (mod.ini, then lnk with -y, secret.txt with -P, words.txt
//     with -Z bzip2); crc3.zip (-0: mod.ini, data/a.bin, data/b.bin, data/c.bin)
//   python3: names.zip, case.zip, file_dir.zip, links.zip, special.zip,
//     control.zip, comment.zip, stream.zip, plain.zip (see zip_fixtures.py)
// A tool that fails fails the test that asked.
const std::filesystem::path& fixtures();
inline std::filesystem::path fixture(const std::string& name) { return fixtures() / name; }

// Offsets of an entry's headers in an archive's bytes, found by its name;
// npos when there is no such entry.
inline constexpr size_t npos = size_t(-1);
size_t central_header(const std::vector<uint8_t>& zip, const std::string& name);
size_t local_header(const std::vector<uint8_t>& zip, const std::string& name);
// Where the entry's data begins (after its local header, name and extra field).
size_t data_start(const std::vector<uint8_t>& zip, const std::string& name);
// The end of central directory record (the last one).
size_t end_record(const std::vector<uint8_t>& zip);

uint32_t get32(const std::vector<uint8_t>& zip, size_t at);
void put16(std::vector<uint8_t>& zip, size_t at, uint16_t value);
void put32(std::vector<uint8_t>& zip, size_t at, uint32_t value);

// The tree/ files the tool archives were made from.
std::filesystem::path tree();

}  // namespace q9test::zipfix
