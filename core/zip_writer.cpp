// The ZIP writer (core/zip_writer.h): the format's constants, the sources
// an entry's bytes are read from, the CRC-32, the deflate of pieces side by
// side, then the archive: opening, entries, headers and publishing.
//
// [SECTION] Format constants
// [SECTION] Entry sources
// [SECTION] CRC-32
// [SECTION] Deflating pieces side by side
// [SECTION] Opening and writing
// [SECTION] Entries
// [SECTION] Local headers
// [SECTION] Publishing and closing: the central directory
#include "core/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include "asset/bytes.h"
#include "asset/cpus.h"
#include "asset/host_file.h"
#include "core/durable_write.h"
#include "core/paths.h"

namespace fs = std::filesystem;
using q9asset::put_le16;
using q9asset::put_le32;

namespace q9port {

namespace {

// ---------------------------------------------------------------- [SECTION] Format constants

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionMadeBy = 0x0314;  // Unix, version 2.0
constexpr uint16_t kUtf8Name = 0x0800;
constexpr uint32_t kRegularFile0644 = 0x81A4u << 16;
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kLargestEntry = 0xFFFFFFFEu;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr size_t kLocalHeaderBytes = 30;
// The size of the pieces an entry is read and deflated in.
constexpr size_t kPieceBytes = size_t(1024) << 10;
// Deflate's window: each piece is deflated with the last this many bytes
// before it as its dictionary.
constexpr size_t kWindowBytes = size_t(32) << 10;
// The most pieces deflated side by side.
constexpr unsigned kMostLanes = 8;
// Deflate at level 6 (zip's own default), but with the longest hash chain
// searched for a match halved (zlib's deflateTune: good length, lazy match,
// nice length, chain). A bug report is mostly logs that repeat a few words
// without end, where level 6 spends most of its time walking 128 earlier
// places for a match barely longer than the first ones: 64 deflates such
// logs about a third faster for 2 % more bytes, and a save's numbers a
// tenth faster for a quarter of a percent.
constexpr int kGoodLength = 8, kLazyMatch = 16, kNiceLength = 128, kMaxChain = 64;
// The drive is given the archive's bytes in steps of this many while it is
// written, so that the sync before it is published finds little left to do.
constexpr uint64_t kWriteBehind = uint64_t(8) << 20;

}  // namespace

// ---------------------------------------------------------------- [SECTION] Entry sources

// An entry's bytes in order, piece by piece; read again from the start when
// an entry that deflate made larger is written stored.
class ZipWriter::Source {
public:
    virtual ~Source() = default;
    // The next piece (at most `room` bytes, in `buffer` or elsewhere): its
    // size, 0 at the end, -1 on a failure (which the source has reported).
    virtual int64_t next(uint8_t* buffer, size_t room, const uint8_t** piece) = 0;
    virtual void restart() = 0;
};

namespace {

// Bytes in memory, handed out in place.
class MemorySource final : public ZipWriter::Source {
public:
    MemorySource(const void* data, size_t length) : data_(static_cast<const uint8_t*>(data)), length_(length) {}
    int64_t next(uint8_t*, size_t room, const uint8_t** piece) override {
        const size_t n = std::min(room, length_ - at_);
        *piece = data_ + at_;
        at_ += n;
        return int64_t(n);
    }
    void restart() override { at_ = 0; }

private:
    const uint8_t* data_;
    size_t length_;
    size_t at_ = 0;
};

// A regular file read to its end through the writer's buffer.
class FileSource final : public ZipWriter::Source {
public:
    FileSource(ZipWriter& zip, int fd, const fs::path& path) : zip_(zip), fd_(fd), path_(path) {}
    int64_t next(uint8_t* buffer, size_t room, const uint8_t** piece) override {
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer, room, off_t(at_));
            if (got >= 0) {
                at_ += uint64_t(got);
                *piece = buffer;
                return got;
            }
            if (errno != EINTR) break;
        }
        zip_.fail("cannot read " + q9launcher::utf8_of(path_));
        return -1;
    }
    void restart() override { at_ = 0; }

private:
    ZipWriter& zip_;
    int fd_;
    const fs::path& path_;
    uint64_t at_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- [SECTION] CRC-32

uint32_t crc32_of(const void* data, size_t length, uint32_t crc) {
    const auto* p = static_cast<const Bytef*>(data);
    uLong c = crc;
    while (length > 0) {
        uInt piece = length > (size_t(1) << 30) ? uInt(1) << 30 : uInt(length);
        c = ::crc32(c, p, piece);
        p += piece;
        length -= piece;
    }
    return uint32_t(c);
}

// ---------------------------------------------------------------- [SECTION] Deflating pieces side by side

// Deflates an entry in pieces of kPieceBytes, each on its own (with the 32 KiB
// before it as its dictionary) and ended by a sync flush, so that several
// pieces are deflated side by side on the CPUs this process may use; the
// pieces' outputs in order, and an empty final block, make one deflate
// stream. The bytes written depend only on the entry, not on the number of
// CPUs.
struct ZipWriter::Deflater {
    struct Lane {
        z_stream zs{};
        bool ready = false;  // deflateInit2 succeeded; deflateReset before each piece
        std::vector<uint8_t> in, out;
        const uint8_t* piece = nullptr;
        size_t length = 0;
        const uint8_t* dictionary = nullptr;
        size_t dictionary_length = 0;
        size_t written = 0;  // bytes of `out` that hold the piece's output
        uint32_t crc = 0;    // the piece's CRC
        bool ok = false;

        Lane() = default;
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;
        ~Lane() {
            if (ready) deflateEnd(&zs);
        }
        // Deflates the piece, ended by a sync flush, or with finish the
        // stream's final block.
        void run(bool finish) {
            ok = false;
            crc = crc32_of(piece, length, 0);
            if (!ready) {
                ready = deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
                if (!ready) return;
            } else if (deflateReset(&zs) != Z_OK) {
                return;
            }
            // A reset puts the level's own settings back.
            if (deflateTune(&zs, kGoodLength, kLazyMatch, kNiceLength, kMaxChain) != Z_OK) return;
            if (dictionary_length != 0 && deflateSetDictionary(&zs, dictionary, uInt(dictionary_length)) != Z_OK)
                return;
            // Deflate's bound leaves out the flush's marker.
            if (out.size() < deflateBound(&zs, uLong(length)) + 64) return;
            zs.next_in = const_cast<Bytef*>(piece);
            zs.avail_in = uInt(length);
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            const int rc = deflate(&zs, finish ? Z_FINISH : Z_SYNC_FLUSH);
            written = out.size() - zs.avail_out;
            ok = zs.avail_in == 0 && (finish ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_out != 0);
        }
    };

    std::vector<std::unique_ptr<Lane>> lanes;
    std::vector<uint8_t> window;  // the end of the last piece of the previous round

    Deflater() {
        const unsigned lanes_wanted = std::min(kMostLanes, std::max(1u, q9asset::usable_cpus()));
        for (unsigned k = 0; k < lanes_wanted; ++k) {
            lanes.push_back(std::make_unique<Lane>());
            lanes.back()->in.resize(kPieceBytes);
            // Room for any piece's output (deflate's bound and the flush's
            // marker), so that a lane's thread allocates nothing.
            lanes.back()->out.resize(compressBound(uLong(kPieceBytes)) + 64);
        }
        window.reserve(kWindowBytes);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Deflates lanes 0 .. n - 1, lane 0 on this thread and the others on
    // threads of their own (on this one where a thread cannot be had).
    void run(size_t n) {
        std::vector<std::thread> helpers;
        helpers.reserve(n);
        for (size_t k = 1; k < n; ++k) {
            Lane* lane = lanes[k].get();
            try {
                helpers.emplace_back([lane] { lane->run(false); });
            } catch (const std::system_error&) {
                lane->run(false);
            }
        }
        lanes[0]->run(false);
        for (std::thread& t : helpers) t.join();
    }
};

// ---------------------------------------------------------------- [SECTION] Opening and writing

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter() { discard(); }

void ZipWriter::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
}

uint32_t ZipWriter::dos_time(int64_t t) {
    time_t tt = time_t(t);
    struct tm lt {};
    if (!localtime_r(&tt, &lt) || lt.tm_year + 1900 < 1980) return 0x00210000;
    uint32_t year = uint32_t(lt.tm_year + 1900);
    if (year > 2107) year = 2107;
    uint32_t date = (year - 1980) << 9 | uint32_t(lt.tm_mon + 1) << 5 | uint32_t(lt.tm_mday);
    uint32_t time = uint32_t(lt.tm_hour) << 11 | uint32_t(lt.tm_min) << 5 | uint32_t(lt.tm_sec / 2);
    return date << 16 | time;
}

void ZipWriter::fail(std::string_view text) {
    if (error_.empty()) error_ = text;
}

bool ZipWriter::open(const fs::path& path) {
    if (file_) {
        fail("already open");
        return false;
    }
    path_ = path;
    published_.clear();
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // An unnamed file vanishes by itself if the program dies before close.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::string pattern = (folder / ("." + path.filename().native() + ".XXXXXX")).native();
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            temp_ = pattern;
            fchmod(fd, 0644);
        }
    }
    if (fd >= 0) file_ = fdopen(fd, "wb");
    if (!file_) {
        if (fd >= 0) ::close(fd);
        discard();
        fail("cannot create " + q9launcher::utf8_of(path));
        return false;
    }
    offset_ = 0;
    written_back_ = 0;
    records_.clear();
    error_.clear();
    return true;
}

bool ZipWriter::write(const void* data, size_t length) {
    if (!file_) {
        fail("the archive is not open");
        return false;
    }
    if (length != 0 && std::fwrite(data, 1, length, file_) != length) {
        fail("cannot write " + q9launcher::utf8_of(path_));
        return false;
    }
    offset_ += length;
    written_back_ = std::min(written_back_, offset_);  // an entry written again, stored, starts over
    if (offset_ - written_back_ >= kWriteBehind) {
        // Only a start of the drive's writes: the sync in close still waits
        // for every byte.
        if (std::fflush(file_) == 0)
            (void)::sync_file_range(fileno(file_), off_t(written_back_), off_t(offset_ - written_back_),
                                    SYNC_FILE_RANGE_WRITE);
        written_back_ = offset_;
    }
    return true;
}

// ---------------------------------------------------------------- [SECTION] Entries

bool ZipWriter::add(std::string_view name, const void* data, size_t length, int64_t time, bool compress) {
    MemorySource source(data, length);
    return add_entry(name, time, compress && length != 0, source, length);
}

bool ZipWriter::add_file(std::string_view name, const fs::path& path) {
    if (!file_) {
        fail("the archive is not open");
        return false;
    }
    const int fd = q9asset::open_host_file(path);
    if (fd < 0) {
        fail("cannot read " + q9launcher::utf8_of(path));
        return false;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    int64_t time = int64_t(std::time(nullptr));
    q9asset::host_file_time(path, time);
    FileSource source(*this, fd, path);
    const bool ok = add_entry(name, time, true, source, 0);
    ::close(fd);
    return ok;
}

bool ZipWriter::add_entry(std::string_view name, int64_t time, bool compress, Source& source, uint64_t length) {
    if (!file_) {
        fail("the archive is not open");
        return false;
    }
    if (name.empty() || name.size() > 65535) {
        fail("bad entry name");
        return false;
    }
    if (length > kLargestEntry || offset_ >= kMax32) {
        fail(std::string(name) + ": too large for a ZIP without ZIP64");
        return false;
    }
    Record r;
    r.name = name;
    r.dos = dos_time(time);
    r.offset = uint32_t(offset_);
    r.method = compress ? kDeflated : kStored;
    // The header first with its counts and CRC still zero; they are known
    // once the body is written.
    if (!write_header(r, offset_) || !write(name.data(), name.size())) return false;
    const uint64_t body_at = offset_;
    if (!write_body(r, source)) return false;
    if (r.method == kDeflated && r.compressed >= r.uncompressed) {
        // Deflate made it no smaller: the entry is written again, stored,
        // over the deflated bytes, and the archive ends after it.
        r.method = kStored;
        source.restart();
        if (std::fflush(file_) != 0 || fseeko(file_, off_t(body_at), SEEK_SET) != 0) {
            fail("cannot write " + q9launcher::utf8_of(path_));
            return false;
        }
        offset_ = body_at;
        if (!write_body(r, source)) return false;
        if (std::fflush(file_) != 0 || ftruncate(fileno(file_), off_t(offset_)) != 0) {
            fail("cannot write " + q9launcher::utf8_of(path_));
            return false;
        }
    }
    if (!write_header(r, r.offset)) return false;
    if (offset_ >= kMax32) {
        fail("the archive is too large for a ZIP without ZIP64");
        return false;
    }
    records_.push_back(std::move(r));
    return true;
}

bool ZipWriter::write_body(Record& r, Source& source) {
    if (!deflater_) deflater_ = std::make_unique<Deflater>();
    Deflater& d = *deflater_;
    const std::string too_large = r.name + ": too large for a ZIP without ZIP64";
    uint64_t in_total = 0;
    const uint64_t start = offset_;
    uint32_t crc = 0;
    if (r.method != kDeflated) {
        Deflater::Lane& lane = *d.lanes[0];
        for (;;) {
            const uint8_t* piece = nullptr;
            const int64_t got = source.next(lane.in.data(), lane.in.size(), &piece);
            if (got < 0) return false;
            if (got == 0) break;
            in_total += uint64_t(got);
            if (in_total > kLargestEntry) {
                fail(too_large);
                return false;
            }
            crc = crc32_of(piece, size_t(got), crc);
            if (!write(piece, size_t(got))) return false;
        }
        r.crc = crc;
        r.uncompressed = uint32_t(in_total);
        r.compressed = uint32_t(offset_ - start);
        return true;
    }
    // Rounds of up to one piece a lane, deflated side by side and written in
    // order; then the final block, from no input.
    d.window.clear();
    for (bool end = false; !end;) {
        size_t n = 0;
        while (n < d.lanes.size()) {
            Deflater::Lane& lane = *d.lanes[n];
            const int64_t got = source.next(lane.in.data(), lane.in.size(), &lane.piece);
            if (got < 0) return false;
            if (got == 0) {
                end = true;
                break;
            }
            in_total += uint64_t(got);
            if (in_total > kLargestEntry) {
                fail(too_large);
                return false;
            }
            lane.length = size_t(got);
            if (n == 0) {
                lane.dictionary = d.window.data();
                lane.dictionary_length = d.window.size();
            } else {
                const Deflater::Lane& before = *d.lanes[n - 1];
                lane.dictionary_length = std::min(before.length, kWindowBytes);
                lane.dictionary = before.piece + before.length - lane.dictionary_length;
            }
            ++n;
        }
        if (n == 0) break;
        // The next round's first piece follows this round's last, whose
        // buffer it may reuse.
        const Deflater::Lane& last = *d.lanes[n - 1];
        const size_t keep = std::min(last.length, kWindowBytes);
        std::vector<uint8_t> window(last.piece + last.length - keep, last.piece + last.length);
        d.run(n);
        d.window = std::move(window);
        for (size_t k = 0; k < n; ++k) {
            const Deflater::Lane& lane = *d.lanes[k];
            if (!lane.ok) {
                fail(r.name + ": deflate failed");
                return false;
            }
            crc = uint32_t(crc32_combine(crc, lane.crc, z_off_t(lane.length)));
            if (!write(lane.out.data(), lane.written)) return false;
            if (offset_ - start > kLargestEntry) {
                // Larger than any entry can be, so larger than the input:
                // the caller writes it stored.
                r.compressed = kMax32;
                r.uncompressed = 0;
                return true;
            }
        }
    }
    Deflater::Lane& final_block = *d.lanes[0];
    final_block.piece = nullptr;
    final_block.length = 0;
    final_block.dictionary_length = 0;
    final_block.run(true);
    if (!final_block.ok) {
        fail(r.name + ": deflate failed");
        return false;
    }
    if (!write(final_block.out.data(), final_block.written)) return false;
    r.crc = crc;
    r.uncompressed = uint32_t(in_total);
    r.compressed = uint32_t(offset_ - start);
    return true;
}

// ---------------------------------------------------------------- [SECTION] Local headers

bool ZipWriter::write_header(const Record& r, uint64_t at) {
    std::vector<uint8_t> h;
    h.reserve(kLocalHeaderBytes);
    put_le32(h, kLocalSignature);
    put_le16(h, kVersionNeeded);
    put_le16(h, kUtf8Name);
    put_le16(h, r.method);
    put_le16(h, uint16_t(r.dos & 0xFFFF));
    put_le16(h, uint16_t(r.dos >> 16));
    put_le32(h, r.crc);
    put_le32(h, r.compressed);
    put_le32(h, r.uncompressed);
    put_le16(h, uint16_t(r.name.size()));
    put_le16(h, 0);
    if (at == offset_) return write(h.data(), h.size());
    // Filling in an earlier header: back to the end afterwards.
    const bool ok = file_ && fseeko(file_, off_t(at), SEEK_SET) == 0 &&
                    std::fwrite(h.data(), 1, h.size(), file_) == h.size() &&
                    fseeko(file_, off_t(offset_), SEEK_SET) == 0;
    if (!ok) fail("cannot write " + q9launcher::utf8_of(path_));
    return ok;
}

// ---------------------------------------------------------------- [SECTION] Publishing and closing: the central directory

int ZipWriter::publish(const std::vector<fs::path>& names) {
    for (const fs::path& name : names) {
        int rc;
        if (temp_.empty()) {
            // An unnamed file gets its first name through its descriptor; a
            // link never replaces what is there.
            const std::string self = "/proc/self/fd/" + std::to_string(fileno(file_));
            rc = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        } else {
            rc = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
        }
        if (rc == 0) {
            published_ = name;
            temp_.clear();
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

bool ZipWriter::close() { return close(std::vector<fs::path>{path_}); }

bool ZipWriter::close(const std::vector<fs::path>& names) {
    if (!file_) {
        fail("the archive is not open");
        return false;
    }
    bool ok = error_.empty();
    bool directory_written = false;
    if (ok) {
        std::vector<uint8_t> dir;
        for (const Record& r : records_) {
            put_le32(dir, kCentralSignature);
            put_le16(dir, kVersionMadeBy);
            put_le16(dir, kVersionNeeded);
            put_le16(dir, kUtf8Name);
            put_le16(dir, r.method);
            put_le16(dir, uint16_t(r.dos & 0xFFFF));
            put_le16(dir, uint16_t(r.dos >> 16));
            put_le32(dir, r.crc);
            put_le32(dir, r.compressed);
            put_le32(dir, r.uncompressed);
            put_le16(dir, uint16_t(r.name.size()));
            put_le16(dir, 0);  // extra field
            put_le16(dir, 0);  // comment
            put_le16(dir, 0);  // disk number start
            put_le16(dir, 0);  // internal attributes
            put_le32(dir, kRegularFile0644);
            put_le32(dir, r.offset);
            dir.insert(dir.end(), r.name.begin(), r.name.end());
        }
        if (records_.size() <= 65535 && offset_ + dir.size() <= 0xFFFFFFFEu) {
            std::vector<uint8_t> end;
            put_le32(end, kEndSignature);
            put_le16(end, 0);
            put_le16(end, 0);
            put_le16(end, uint16_t(records_.size()));
            put_le16(end, uint16_t(records_.size()));
            put_le32(end, uint32_t(dir.size()));
            put_le32(end, uint32_t(offset_));
            put_le16(end, 0);
            directory_written = write(dir.data(), dir.size()) && write(end.data(), end.size());
        }
    }
    // The bytes reach storage before the archive gets its name, so a crash
    // never leaves a named archive with its end missing. A file system that
    // cannot sync at all (EINVAL, ENOTSUP) has nothing to wait for.
    bool stored = directory_written && std::fflush(file_) == 0 &&
                  (fsync(fileno(file_)) == 0 || errno == EINVAL || errno == ENOTSUP);
    int publish_rc = stored && !names.empty() ? publish(names) : -1;
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || !stored || publish_rc != 0 || !closed) {
        if (!published_.empty()) {
            std::error_code ec;
            fs::remove(published_, ec);
            published_.clear();
        }
        discard();
        const std::string first = q9launcher::utf8_of(names.empty() ? path_ : names.front());
        if (publish_rc == EEXIST) {
            fail("cannot finish " + first +
                 (names.size() > 1 ? ": every name for it is taken" : ": the name is taken"));
        } else {
            fail("cannot finish " + first);
        }
        return false;
    }
    const fs::path folder = published_.has_parent_path() ? published_.parent_path() : fs::path(".");
    q9launcher::sync_folder(folder);
    return true;
}

}  // namespace q9port
