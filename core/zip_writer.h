// A writer of classic ZIP archives (no ZIP64, encryption, data descriptors,
// extra fields or comments): each entry stored or raw-deflated, whichever is
// smaller, with its CRC-32, modification time and UTF-8 name. An entry's
// bytes stream through deflate in 1 MiB pieces that the writer reuses, so a
// large file never has to fit in memory (pieces of that size keep the cost
// of the dictionary each starts from small); up to eight pieces at a time are
// deflated side by side on the CPUs the process may use (each with the
// 32 KiB before it as its dictionary, so the archive's bytes are the same on
// any number of CPUs); its local header is filled in once
// the entry is written, and an entry that deflate makes larger is written
// again in its place, stored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace q9port {

// The standard CRC-32 (zlib's) of the data, continuing from `crc`; fed in
// pieces of at most 1 GiB so that any length works.
uint32_t crc32_of(const void* data, size_t length, uint32_t crc = 0);

class ZipWriter {
public:
    ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    // A writer destroyed while open removes its unfinished archive.
    ~ZipWriter();

    // MS-DOS date (high 16 bits) and time (low 16) of a time in seconds since
    // 1970, in local time; before 1980 gives 1980-01-01 00:00.
    static uint32_t dos_time(int64_t t);

    // Starts an archive that appears at `path` only when close publishes it:
    // until then its bytes go to an unnamed temporary file in the same folder
    // (a named hidden one where the file system has none), so a failure or a
    // crash never leaves a partial archive under the name.
    bool open(const std::filesystem::path& path);
    // One entry; `compress` deflates it when that makes it smaller.
    bool add(std::string_view name, const void* data, size_t length, int64_t time, bool compress = true);
    // One entry from a regular file on disk, read to its end, with the file's
    // modification time (the present time when that cannot be read).
    bool add_file(std::string_view name, const std::filesystem::path& path);
    // Writes the central directory, forces the archive to storage and
    // publishes it at the path given to open, never replacing a file there
    // ("cannot finish <path>: the name is taken"). After any failure since
    // open, the archive is removed and the result is false.
    bool close();
    // The same, published under the first of `names` (each in the folder of
    // the path given to open) that no file holds yet; when every one is
    // taken: "cannot finish <first name>: every name for it is taken".
    bool close(const std::vector<std::filesystem::path>& names);
    // The name close published the archive under; empty before.
    const std::filesystem::path& published() const { return published_; }

    bool write(const void* data, size_t length);
    void fail(std::string_view text);  // keeps only the first failure

    const std::string& error() const { return error_; }
    bool is_open() const { return file_ != nullptr; }

    // Where an entry's bytes come from (zip_writer.cpp).
    class Source;

private:
    struct Record {
        std::string name;
        uint32_t crc = 0;
        uint32_t compressed = 0;
        uint32_t uncompressed = 0;
        uint32_t offset = 0;
        uint32_t dos = 0;
        uint16_t method = 0;
    };

    struct Deflater;  // zlib's stream and the reused pieces, kept between entries

    // `length`: the entry's size when known beforehand (0 when not), checked
    // against the format's limit before anything is written.
    bool add_entry(std::string_view name, int64_t time, bool compress, Source& source, uint64_t length);
    // The entry's bytes from `source`, deflated or stored, from the present
    // end of the archive on; counts and CRC into `r`.
    bool write_body(Record& r, Source& source);
    // The local header of `r`, at `at`; the archive's end stays where it is.
    bool write_header(const Record& r, uint64_t at);

    // 0 once the archive has one of the names, EEXIST when every name is
    // taken, else the reason of the failed link or rename.
    int publish(const std::vector<std::filesystem::path>& names);
    void discard();  // closes the file and removes a named temporary

    std::filesystem::path path_;
    std::filesystem::path temp_;  // the named temporary; empty for an unnamed one
    std::filesystem::path published_;
    FILE* file_ = nullptr;
    uint64_t offset_ = 0;
    uint64_t written_back_ = 0;  // the archive's bytes before this were handed to the drive
    std::vector<Record> records_;
    std::string error_;
    std::unique_ptr<Deflater> deflater_;
};

}  // namespace q9port
