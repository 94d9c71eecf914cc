// Fixtures for the disc layer's tests: temporary folders, ISO images made by
// xorriso, raw 2352-byte CD images written from them, and hand-made ISO 9660
// volumes for what no tool writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"

namespace disc_test {

using q9test::TempDir;

using q9test::pattern;
using q9test::read_bytes;
using q9test::write_bytes;

// Runs a shell command line; true when it exits with 0. Output goes to the
// test's log only when it fails.
bool run(const std::string& command);

// Runs chdman with the given arguments (a command line's rest, quoted as the
// shell reads it); true when it exits with 0. chdman 0.251 now and then never
// ends: seen making a CHD against a parent, its main thread spinning at
// "Examining parent, 0.0%" while its reader thread never gets the first read.
// A run that outlasts the limit is stopped and made again; the same command
// run again finishes at once.
bool chdman(const std::string& arguments);

using q9test::make_iso;

// A raw CD image of 2352-byte sectors (sync, BCD address, EDC/ECC; for mode 2
// the form 1 subheader) holding the 2048-byte sectors of iso.
std::vector<uint8_t> raw_cd_image(const std::vector<uint8_t>& iso, int mode);

// Hand-made ISO 9660 volume: build the sectors, then patch them freely.
struct IsoBuilder {
    std::vector<uint8_t> bytes;  // whole image, 2048-byte sectors
    explicit IsoBuilder(uint32_t sectors);
    uint8_t* sector(uint32_t n) { return bytes.data() + size_t(n) * 2048; }
    // A volume descriptor of the given type at sector n (primary: block size
    // 2048 and a root record for root_sector / root_length).
    void descriptor(uint32_t n, uint8_t type, uint32_t root_sector = 0, uint32_t root_length = 2048);
    // Appends a directory record to the directory data at sector n (records
    // never cross a sector: the caller keeps them small). Returns its offset.
    size_t record(uint32_t n, const std::string& name, uint32_t extent, uint32_t length, uint8_t flags);
    // "." and ".." records at the start of directory sector n.
    void dots(uint32_t n, uint32_t self, uint32_t parent);

private:
    std::vector<size_t> used_;  // bytes used in each directory sector
};

}  // namespace disc_test

namespace disc_test {

// A small game-like tree, its xorriso ISO and raw BINs, and CHDs of them
// made by chdman. Built once per test program (leaked on purpose: the disc
// layer keeps the images open for the life of the process).
struct DiscSet {
    struct Source {
        std::string rel;
        std::vector<uint8_t> bytes;
    };
    TempDir dir;
    std::vector<Source> files;
    std::string iso, bin1, bin2;               // raw images
    std::string chd1, chd2, chd_iso, chd_dvd;  // createcd MODE1/2352, MODE2/2352, MODE1/2048; createraw
    bool ok = false;
};
const DiscSet& disc_set();

}  // namespace disc_test
