#include "core/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "asset/bytes.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "core/read_file.h"

namespace fs = std::filesystem;
using q9asset::put_le16;
using q9asset::put_le32;

namespace q9port {

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionMadeBy = 0x0314;  // Unix, version 2.0
constexpr uint16_t kUtf8Name = 0x0800;
constexpr uint32_t kRegularFile0644 = 0x81A4u << 16;
constexpr uint32_t kMax32 = 0xFFFFFFFFu;

}  // namespace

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

bool deflate_raw(const void* data, size_t length, std::vector<uint8_t>& out) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // The entry size is capped below 4 GiB, so one call with uInt counts works.
    out.resize(deflateBound(&zs, uLong(length)) + 16);
    zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    zs.avail_in = uInt(length);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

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
    return true;
}

bool ZipWriter::add(std::string_view name, const void* data, size_t length, int64_t time, bool compress) {
    if (!file_) {
        fail("the archive is not open");
        return false;
    }
    if (name.empty() || name.size() > 65535) {
        fail("bad entry name");
        return false;
    }
    if (length > 0xFFFFFFFEu || offset_ >= kMax32) {
        fail(std::string(name) + ": too large for a ZIP without ZIP64");
        return false;
    }
    Record r;
    r.name = name;
    r.crc = length ? crc32_of(data, length, 0) : 0;
    r.dos = dos_time(time);
    r.offset = uint32_t(offset_);
    r.uncompressed = uint32_t(length);

    const void* body = data;
    size_t body_size = length;
    std::vector<uint8_t> packed;
    if (length != 0 && compress && deflate_raw(data, length, packed) && packed.size() < length) {
        r.method = 8;
        body = packed.data();
        body_size = packed.size();
    }
    r.compressed = uint32_t(body_size);

    std::vector<uint8_t> h;
    h.reserve(30);
    put_le32(h, kLocalSignature);
    put_le16(h, kVersionNeeded);
    put_le16(h, kUtf8Name);
    put_le16(h, r.method);
    put_le16(h, uint16_t(r.dos & 0xFFFF));
    put_le16(h, uint16_t(r.dos >> 16));
    put_le32(h, r.crc);
    put_le32(h, r.compressed);
    put_le32(h, r.uncompressed);
    put_le16(h, uint16_t(name.size()));
    put_le16(h, 0);
    if (!write(h.data(), h.size()) || !write(name.data(), name.size()) || !write(body, body_size)) return false;
    if (offset_ >= kMax32) {
        fail("the archive is too large for a ZIP without ZIP64");
        return false;
    }
    records_.push_back(std::move(r));
    return true;
}

bool ZipWriter::add_file(std::string_view name, const fs::path& path) {
    std::string bytes;
    if (!q9launcher::read_file_bytes(path, bytes)) {
        fail("cannot read " + q9launcher::utf8_of(path));
        return false;
    }
    std::error_code ec;
    int64_t time = int64_t(std::time(nullptr));
    auto written = fs::last_write_time(path, ec);
    if (!ec) {
        auto sys = std::chrono::file_clock::to_sys(written);
        time = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    }
    return add(name, bytes.data(), bytes.size(), time, true);
}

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
