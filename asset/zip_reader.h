// Reading zip archives, and the rule for names that come out of them.
//
//   ZipEntry           one entry of an archive's central directory
//   ZipReader::open    reads the directory of an archive
//   ZipReader::read_*  streams one entry's bytes, checked against its size and CRC
//   unsafe_entry_name  why a name from an archive may not become a path
//
// The reader takes a small part of the ZIP format (PKWARE's APPNOTE): one-part
// archives with 32-bit sizes and offsets, entries stored (method 0) or
// deflated (method 8), no encryption. Everything else is refused with a
// reason. The mod installer, the car-pack import and the update installer
// share the reader, its limits and its reasons.
//
// Failures are values: a bool and a lower-case reason through an optional
// `err`. Reasons of open speak of the archive and carry no path; reasons of
// the reads begin with the entry's name.
//
// Threads: the reader holds no open file and no shared state between calls;
// every read opens the archive anew with buffers of its own, so several
// threads may read entries of one opened reader at once. open must not run
// while another thread reads. unsafe_entry_name is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9asset {

// One entry, as its central directory header describes it.
struct ZipEntry {
    std::string name;                  // the stored bytes as they are: no code page, '/' or '\' as written;
                                       // a folder ends in '/'
    uint16_t made_by = 0;              // high byte: the maker's host (0 FAT, 3 Unix, 10 NTFS, 11 MVS, 14 VFAT, 19 OS X)
    uint16_t flags = 0;                // bit 0: encrypted
    uint16_t method = 0;               // 0 stored, 8 deflate; others are refused when read
    uint32_t crc = 0;                  // CRC-32 of the uncompressed bytes
    uint32_t packed_size = 0;          // bytes of entry data in the archive
    uint32_t size = 0;                 // bytes that reading the entry yields
    uint32_t external_attributes = 0;  // Unix makers: the mode in the high 16 bits; DOS-like: attribute bits
    uint32_t local_offset = 0;         // where the entry's local header starts

    // A symbolic link: a Unix or OS X maker with the link file type in the
    // mode, or a DOS-like maker (FAT, NTFS, MVS, VFAT) with the reparse-point
    // attribute 0x400. A DOS maker's attributes with a link mode in the high
    // bits are not a link.
    bool link() const;
    // Neither a plain file, a folder nor a link: a Unix or OS X maker with
    // a FIFO, device or socket type in the mode. A mod and a release package
    // alike refuse such an entry rather than write it as a file.
    bool special() const;
};

// Takes consecutive pieces of an entry's uncompressed bytes, in order, each
// at most 64 KiB; a piece may be empty. Returns false to stop the read.
using ZipSink = bool (*)(void* user, const uint8_t* data, size_t size);

// One opened archive: a plain record, empty until open succeeds.
struct ZipReader {
    std::filesystem::path path;     // the archive given to open
    uint64_t size = 0;              // its size in bytes when it was opened
    std::vector<ZipEntry> entries;  // the central directory, in its order

    // Reads the archive's directory; a second open replaces everything.
    // Reads at most 65,557 bytes of the tail plus the directory. After a
    // failure the entries are not to be used. Reasons:
    //   "cannot read the archive (<why>)"                  (why: the system's message for a missing or
    //                                                      unreadable file, "not a regular file", or
    //                                                      "the archive ended early")
    //   "not a zip archive (too short)"                    (under 22 bytes)
    //   "not a zip archive (no end of central directory)"  (also: bytes after the end record's comment)
    //   "a ZIP64 archive (not supported: make it with a plain zip tool, files under 4 GB)"  (a ZIP64 locator)
    //   "a ZIP64 archive (not supported)"                  (0xFFFF entries, or 0xFFFFFFFF directory size or offset)
    //   "a multi-part archive (not supported)"
    //   "a damaged archive (the directory is outside it)"
    //   "cannot read the archive's directory (<why>)"
    //   "a damaged archive (directory entry <n>)"         (n counts from 1)
    //   "a ZIP64 entry (<name>): not supported"
    bool open(const std::filesystem::path& archive, std::string* err = nullptr);

    // Streams one of this reader's entries into the sink, at most `limit`
    // bytes (an entry of exactly `limit` bytes is read; a larger one is
    // refused before anything is read). True when the whole entry went
    // through with the size and CRC of its header. The sink sees the bytes
    // before the CRC is known and never more than the header's size: what
    // it kept is good only once this returns true. Reasons, after
    // "<name>: " (all but the zlib one):
    //   "encrypted (not supported)", "compression method <m> (only stored and deflate)",
    //   "<size> bytes, over the limit of <limit>",
    //   "cannot read the archive (<why>)" (gone or replaced since open),
    //   "a damaged archive (no local header)", "a damaged archive (the data runs past its end)",
    //   "a damaged archive (stored sizes differ)", "zlib: inflateInit2 failed" (no name),
    //   "cannot read its data (<why>)", "damaged compressed data", "the compressed data ends early",
    //   "more data than its header says (<size> bytes)", "cannot write it" (the sink refused),
    //   "<delivered> bytes, its header says <size>", "the CRC does not match (a damaged archive)"
    bool read_impl(const ZipEntry& entry, uint64_t limit, ZipSink sink, void* user, std::string* err = nullptr) const;

    // Whether every entry's bytes lie apart from every other entry's: from
    // its local header to the end of its data, as that header places them.
    // An archive whose directory points several names at one entry's data
    // (or into it) unpacks to far more than its own size. Reads every local
    // header once. Reasons:
    //   "cannot read the archive (<why>)" (gone or replaced since open)
    //   "<name>: a damaged archive (no local header)"
    //   "<name>: a damaged archive (the data runs past its end)"
    //   "<name>: its bytes overlap those of <other name> (a crafted archive)"
    bool check_apart(std::string* err = nullptr) const;

    // The entry's bytes into `out` (emptied first; after a failure it holds
    // what arrived before it). Result and reasons of read_impl.
    bool read_all(const ZipEntry& entry, uint64_t limit, std::vector<uint8_t>& out, std::string* err = nullptr) const;
};

// Why a name from an archive (or any outside source) may not be used as a
// relative path under a target folder; empty when it may. The first failing
// test gives the reason:
//   "an empty name"
//   "the name is not UTF-8"                (sequence shape only: overlong forms and surrogates pass)
//   "a control character in the name"      (0x00..0x1F, 0x7F)
//   "a drive letter or ':' in the name"
//   "'<c>' in the name"                    (c one of < > | ? * ")
//   "an absolute path"                     (a leading '/' or '\')
//   "an empty folder name ("//")"
//   "a "." component (leads out of the folder)", "a ".." component (leads out of the folder)"
//   "a name ending in '.' or ' '"
//   "a device name (<component>)"          (con, prn, aux, nul, com1-9, lpt1-9 before any '.')
// '\' separates folders as '/' does, and one trailing separator (a folder)
// is allowed. The Windows rules hold on every system.
std::string unsafe_entry_name(std::string_view name);

}  // namespace q9asset
