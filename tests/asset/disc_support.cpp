/*
 * Makes the disc images that the tests read. A generated folder becomes an ISO volume, which is
 * wrapped sector by sector into raw CD images with checksums and parity, and chdman then packs
 * these into CHD files. The shared set is built once, on first use, and each step needs the files
 * of the one before. Separately, IsoBuilder lays out small volumes by hand, record by record.
 */
#include "disc_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>

namespace disc_test {

namespace fs = std::filesystem;

namespace {

// Runs command under a shell; its exit status (system()'s). The output goes
// to a fresh file of the temporary folder (TMPDIR), shown only when the
// command fails otherwise than by the status `quiet`.
int run_status(const std::string& command, int quiet) {
    // The status is kept in rc at once, because the tests, cat and rm that follow overwrite $?.
    std::string full = "log=$(mktemp) || exit 1; " + command + " >\"$log\" 2>&1; rc=$?; [ $rc -eq 0 ] || [ $rc -eq " +
                       std::to_string(quiet) + " ] || cat \"$log\"; rm -f \"$log\"; exit $rc";
    return std::system(full.c_str());
}

}  // namespace

bool run(const std::string& command) {
    const int rc = run_status(command, 0);
    if (rc != 0) std::cerr << "command failed: " << command << "\n";
    return rc == 0;
}

bool chdman(const std::string& arguments) {
    // A CHD of a test disc takes well under a second; the limit leaves room
    // for a machine busy with sanitized test programs. timeout(1) exits with
    // 124 when it stopped the command.
    constexpr int kTries = 3, kStopped = 124;
    const std::string line = "chdman " + arguments;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const int rc = run_status("timeout -k 5 60 " + line, kStopped);
        if (rc == 0) return true;
        // Only a timeout is worth another try. Any other exit status, or an end without one,
        // leaves the loop at once.
        if (!WIFEXITED(rc) || WEXITSTATUS(rc) != kStopped) break;
        std::cerr << "chdman did not end within 60 s, run again: " << line << "\n";
    }
    std::cerr << "command failed: " << line << "\n";
    return false;
}

// ---------------------------------------------------------------- raw CD sectors (ECMA-130)

namespace {

// Lookup tables for the sector checksum and parity. edc holds a bit-reversed CRC step per byte, f
// doubles a value in the field of 256 elements with polynomial 0x11D, and b undoes x ^ f[x], which
// is a division by 3. For i = 0x80, f[0x80] is 0x1D and b[0x9D] is 0x80.
struct Tables {
    uint32_t edc[256];
    uint8_t f[256];
    uint8_t b[256];
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[i] = e;
            uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            f[i] = uint8_t(j);
            b[i ^ j] = uint8_t(i);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// CRC that starts at zero and has no final inversion, taking the lowest bit first.
uint32_t edc(const uint8_t* p, size_t n) {
    uint32_t e = 0;
    for (size_t i = 0; i < n; ++i) e = (e >> 8) ^ tables().edc[(e ^ p[i]) & 0xFF];
    return e;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reed-Solomon product code over the sector from byte 12 (P: 86 x 24, Q: 52 x 43).
void ecc_block(const uint8_t* src, uint32_t major_count, uint32_t minor_count, uint32_t major_mult, uint32_t minor_inc,
               uint8_t* dest) {
    const Tables& t = tables();
    const uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; ++major) {
        // Start of this code word. For P it is simply major; for Q, major 3 starts at 1 * 86 + 1 =
        // 87, since even and odd bytes form separate words.
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; ++minor) {
            uint8_t v = src[index];
            index += minor_inc;
            // Q runs diagonally and wraps: its last word starts at 2151, and 2151 + 88 = 2239
            // becomes 3. One subtraction is enough as the step is smaller than size.
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.f[a];
        }
        // b is the plain XOR of the word and a its sum weighted by powers of two. Solving both for
        // the two parity bytes gives this division by 3, and the second byte makes the XOR of the
        // whole word zero.
        a = t.b[t.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

void ecc(uint8_t* sector) {
    // P has to come first: Q covers 52 * 43 = 2236 bytes from byte 12, which includes the P bytes
    // just written at 0x81C. Both also cover the checksum, so that must be stored before the call.
    ecc_block(sector + 12, 86, 24, 2, 86, sector + 0x81C);
    ecc_block(sector + 12, 52, 43, 86, 88, sector + 0x8C8);
}

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

}  // namespace

std::vector<uint8_t> raw_cd_image(const std::vector<uint8_t>& iso, int mode) {
    // Rounded up, with the rest of the last sector left zero: 2049 bytes make two sectors, and an
    // empty volume gives an empty image.
    const size_t count = (iso.size() + 2047) / 2048;
    std::vector<uint8_t> out(count * 2352, 0);
    for (size_t n = 0; n < count; ++n) {
        uint8_t* s = out.data() + n * 2352;
        s[0] = 0;
        std::memset(s + 1, 0xFF, 10);
        s[11] = 0;
        // Sector 4350 is frame 4500, written as 01:00:00.
        const uint32_t frame = uint32_t(n) + 150;  // data starts at 00:02:00
        s[12] = bcd(frame / 75 / 60);
        s[13] = bcd(frame / 75 % 60);
        s[14] = bcd(frame % 75);
        s[15] = uint8_t(mode);
        const size_t have = std::min<size_t>(2048, iso.size() - n * 2048);
        if (mode == 1) {
            std::memcpy(s + 16, iso.data() + n * 2048, have);
            // In mode 1 the checksum covers sync, header and data, 16 + 2048 = 0x810 bytes.
            put_le32(s + 0x810, edc(s, 0x810));
            ecc(s);
        } else {
            // Form 1 subheader, written twice: file 0, channel 0, submode data (8).
            const uint8_t sub[4] = {0, 0, 0x08, 0};
            std::memcpy(s + 16, sub, 4);
            std::memcpy(s + 20, sub, 4);
            std::memcpy(s + 24, iso.data() + n * 2048, have);
            // Here it starts after the header and covers the two subheaders and the data, 8 + 2048
            // = 0x808 bytes.
            put_le32(s + 0x818, edc(s + 16, 0x808));
            uint8_t header[4];
            std::memcpy(header, s + 12, 4);
            std::memset(s + 12, 0, 4);  // the mode 2 ECC does not cover the address
            ecc(s);
            std::memcpy(s + 12, header, 4);
        }
    }
    return out;
}

// ---------------------------------------------------------------- hand-made volumes

namespace {

// Stores the value in both byte orders, little-endian first: 0x01020304 becomes 04 03 02 01 01 02
// 03 04.
void both32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}

void both16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void fill_record(uint8_t* r, const std::string& name, uint32_t extent, uint32_t length, uint8_t flags) {
    size_t len = 33 + name.size();
    // Records have even length: a 10-character name gives 43, padded to 44. The length must fit in
    // one byte, so a name may have at most 221 bytes.
    len += len & 1;
    r[0] = uint8_t(len);
    both32(r + 2, extent);
    both32(r + 10, length);
    r[25] = flags;
    both16(r + 28, 1);
    r[32] = uint8_t(name.size());
    std::memcpy(r + 33, name.data(), name.size());
}

}  // namespace

IsoBuilder::IsoBuilder(uint32_t sectors) : bytes(size_t(sectors) * 2048, 0), used_(sectors, 0) {}

void IsoBuilder::descriptor(uint32_t n, uint8_t type, uint32_t root_sector, uint32_t root_length) {
    uint8_t* d = sector(n);
    d[0] = type;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    // Only the primary descriptor carries the block size and the root directory record; other
    // types get just the signature and version.
    if (type == 1) {
        both16(d + 128, 2048);
        fill_record(d + 156, std::string(1, '\0'), root_sector, root_length, 2);
    }
}

// Appends after the records already in sector n and returns the offset of the new one within it.
// It does not move on to another sector, so the records of one must fit in its 2048 bytes.
size_t IsoBuilder::record(uint32_t n, const std::string& name, uint32_t extent, uint32_t length, uint8_t flags) {
    size_t at = used_[n];
    fill_record(sector(n) + at, name, extent, length, flags);
    used_[n] += sector(n)[at];
    return at;
}

// Call this before adding other records, as a directory begins with the entries for itself and its
// parent. They take 34 bytes each, so the next record lands at 68.
void IsoBuilder::dots(uint32_t n, uint32_t self, uint32_t parent) {
    record(n, std::string(1, '\0'), self, 2048, 2);
    record(n, std::string(1, '\1'), parent, 2048, 2);
}

}  // namespace disc_test

namespace disc_test {

namespace {

std::string cue_for(const std::string& bin, const std::string& type) {
    // Only the file name is given, because the cue sheet is written beside the image.
    return "FILE \"" + fs::path(bin).filename().string() + "\" BINARY\n  TRACK 01 " + type +
           "\n    INDEX 01 00:00:00\n";
}

bool make_cd_chd(const std::string& bin, const std::string& type, const std::string& chd) {
    const std::string cue = bin + ".cue";
    write_bytes(cue, cue_for(bin, type));
    return chdman("createcd -f -i '" + cue + "' -o '" + chd + "'");
}

}  // namespace

// The set is never deleted, so the reference holds until the process ends. Callers must check ok
// before using the images.
const DiscSet& disc_set() {
    static DiscSet* set = [] {
        auto* s = new DiscSet;
        s->files = {
            {"SYSTEM.CNF", pattern(60, 11)},
            {"DATA/GLOBALUS.BIN", pattern(300000, 12)},
            {"DATA/CARS/CAR01.DAT", pattern(45000, 13)},
            {"DATA/ZEROS.BIN", std::vector<uint8_t>(100000, 0)},  // hunks the CHD stores as copies
            {"DATA/TAIL.BIN", pattern(2049, 14)},
        };
        for (const auto& f : s->files) write_bytes(s->dir.path() / "src" / f.rel, f.bytes);
        s->iso = s->dir.str("disc.iso");
        s->bin1 = s->dir.str("mode1.bin");
        s->bin2 = s->dir.str("mode2.bin");
        s->chd1 = s->dir.str("mode1.chd");
        s->chd2 = s->dir.str("mode2.chd");
        s->chd_iso = s->dir.str("iso.chd");
        s->chd_dvd = s->dir.str("dvd.chd");
        // Without the volume nothing else can be made, so the set is returned early.
        if (!make_iso(s->dir.path() / "src", s->iso)) return s;
        const std::vector<uint8_t> iso = read_bytes(s->iso);
        write_bytes(s->bin1, raw_cd_image(iso, 1));
        write_bytes(s->bin2, raw_cd_image(iso, 2));
        // The first failure skips the remaining conversions. The last one has no CD track layout,
        // just 2048-byte units, two to a hunk.
        s->ok = make_cd_chd(s->bin1, "MODE1/2352", s->chd1) && make_cd_chd(s->bin2, "MODE2/2352", s->chd2) &&
                make_cd_chd(s->iso, "MODE1/2048", s->chd_iso) &&
                chdman("createraw -f -hs 4096 -us 2048 -i '" + s->iso + "' -o '" + s->chd_dvd + "'");
        return s;
    }();
    return *set;
}

}  // namespace disc_test
