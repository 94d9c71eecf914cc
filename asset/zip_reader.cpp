// The zip reader: the end record and central directory (open), one entry's
// bytes through raw inflate with size and CRC checks (read_impl), and the
// name rule.
//
// [SECTION] Records and file reads
// [SECTION] Opening: the end record and the directory
// [SECTION] Reading an entry
// [SECTION] Links and unsafe names
#include "asset/zip_reader.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "asset/bytes.h"
#include "asset/host_file.h"

namespace fs = std::filesystem;

namespace q9asset {

// ---------------------------------------------------------------- [SECTION] Records and file reads

namespace {

// Signatures and sizes of PKWARE's APPNOTE (sections 4.3.7, 4.3.12, 4.3.15, 4.3.16).
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kCentralHeaderBytes = 46;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kZip64LocatorBytes = 20;
// The end record plus the longest comment it can carry.
constexpr size_t kMaxTailBytes = kEndRecordBytes + 65535;
constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr uint16_t kZip64Marker16 = 0xFFFF;
// Pieces read from the archive and handed to a sink.
constexpr size_t kPieceBytes = 64 * 1024;

bool fail(std::string* err, std::string text) {
    if (err) *err = std::move(text);
    return false;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Reads exactly `count` bytes at `offset`; false on an error or an early
// end, with why in `why` when given (the system's message, or "the archive
// ended early": it was cut short since it was opened).
bool pread_all(int fd, uint8_t* out, size_t count, uint64_t offset, std::string* why = nullptr) {
    while (count > 0) {
        const ssize_t n = ::pread(fd, out, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (why) *why = n < 0 ? std::strerror(errno) : "the archive ended early";
            return false;
        }
        out += n;
        count -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// The entry's local header from the open archive; false when it cannot be
// read or does not begin with its signature.
bool read_local_header(int fd, const ZipEntry& entry, uint8_t (&header)[kLocalHeaderBytes]) {
    return pread_all(fd, header, kLocalHeaderBytes, entry.local_offset) &&
           q9asset::Bytes(header, kLocalHeaderBytes).u32(0) == kLocalSignature;
}

// The archive opened for reading (pipes and devices refused at once instead
// of waited on); -1 with why: the system's message, or "not a regular file".
int open_archive(const fs::path& archive, uint64_t* size, std::string& why) {
    q9asset::ReadFault fault = q9asset::ReadFault::none;
    const int fd = q9asset::open_host_file(archive, size, nullptr, &fault);
    if (fd < 0) why = q9asset::read_fault_reason(fault, errno);
    return fd;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Opening: the end record and the directory

bool ZipReader::open(const fs::path& archive, std::string* err) {
    entries.clear();
    path = archive;
    size = 0;
    uint64_t file_size = 0;
    std::string why;
    Fd file(open_archive(archive, &file_size, why));
    if (file.fd < 0) return fail(err, "cannot read the archive (" + why + ")");
    size = file_size;
    if (size < kEndRecordBytes) return fail(err, "not a zip archive (too short)");

    const size_t tail_bytes = size_t(std::min<uint64_t>(size, kMaxTailBytes));
    std::vector<uint8_t> tail(tail_bytes, 0);
    if (!pread_all(file.fd, tail.data(), tail_bytes, size - tail_bytes, &why))
        return fail(err, "cannot read the archive (" + why + ")");
    const q9asset::Bytes t(tail);

    // The last end record whose comment reaches exactly to the end of the file.
    size_t at = tail_bytes - kEndRecordBytes;
    for (;;) {
        if (t.u32(at) == kEndSignature && t.u16(at + 20) == tail_bytes - at - kEndRecordBytes) break;
        if (at == 0) return fail(err, "not a zip archive (no end of central directory)");
        --at;
    }
    if (at >= kZip64LocatorBytes && t.u32(at - kZip64LocatorBytes) == kZip64LocatorSignature)
        return fail(err, "a ZIP64 archive (not supported: make it with a plain zip tool, files under 4 GB)");
    const uint16_t disk = t.u16(at + 4);
    const uint16_t directory_disk = t.u16(at + 6);
    const uint16_t entries_here = t.u16(at + 8);
    const uint16_t total = t.u16(at + 10);
    const uint32_t directory_size = t.u32(at + 12);
    const uint32_t directory_offset = t.u32(at + 16);
    if (total == kZip64Marker16 || directory_size == kZip64Marker32 || directory_offset == kZip64Marker32)
        return fail(err, "a ZIP64 archive (not supported)");
    if (disk != 0 || directory_disk != 0 || entries_here != total)
        return fail(err, "a multi-part archive (not supported)");
    // Offsets count from the start of the file: data prepended to an archive
    // (a self-extractor's program) is not corrected for.
    const uint64_t end_record_at = size - tail_bytes + at;
    if (uint64_t(directory_offset) + directory_size > end_record_at)
        return fail(err, "a damaged archive (the directory is outside it)");

    // The directory lies inside the file, so its size is bounded by the file's.
    std::vector<uint8_t> directory;
    try {
        directory.assign(directory_size, 0);
    } catch (const std::bad_alloc&) {
        return fail(err, std::string("cannot read the archive's directory (") + std::strerror(ENOMEM) + ")");
    }
    if (directory_size > 0 && !pread_all(file.fd, directory.data(), directory_size, directory_offset, &why))
        return fail(err, "cannot read the archive's directory (" + why + ")");
    const q9asset::Bytes d(directory);

    entries.reserve(std::min<size_t>(total, directory_size / kCentralHeaderBytes));
    size_t pos = 0;
    for (uint32_t n = 1; n <= total; ++n) {
        const std::string damaged = "a damaged archive (directory entry " + std::to_string(n) + ")";
        if (!d.has(pos, kCentralHeaderBytes) || d.u32(pos) != kCentralSignature) return fail(err, damaged);
        const size_t name_bytes = d.u16(pos + 28);
        const size_t header_end = pos + kCentralHeaderBytes + name_bytes + d.u16(pos + 30) + d.u16(pos + 32);
        if (header_end > directory.size()) return fail(err, damaged);
        ZipEntry e;
        e.name.assign(reinterpret_cast<const char*>(directory.data() + pos + kCentralHeaderBytes), name_bytes);
        e.made_by = d.u16(pos + 4);
        e.flags = d.u16(pos + 8);
        e.method = d.u16(pos + 10);
        e.crc = d.u32(pos + 16);
        e.packed_size = d.u32(pos + 20);
        e.size = d.u32(pos + 24);
        e.external_attributes = d.u32(pos + 38);
        e.local_offset = d.u32(pos + 42);
        if (e.packed_size == kZip64Marker32 || e.size == kZip64Marker32 || e.local_offset == kZip64Marker32)
            return fail(err, "a ZIP64 entry (" + e.name + "): not supported");
        entries.push_back(std::move(e));
        pos = header_end;
    }
    return true;
}

// ---------------------------------------------------------------- [SECTION] Reading an entry

namespace {

// Hands pieces of one entry's bytes on: counts them against the header's
// size and the caller's limit, keeps the running CRC, and calls the sink.
struct Delivery {
    const ZipEntry& entry;
    uint64_t limit;
    ZipSink sink;
    void* user;
    std::string* err;
    uint64_t delivered = 0;
    uLong crc = ::crc32(0, nullptr, 0);

    bool operator()(const uint8_t* data, size_t count) {
        delivered += count;
        if (delivered > entry.size || delivered > limit)
            return fail(err,
                        entry.name + ": more data than its header says (" + std::to_string(entry.size) + " bytes)");
        crc = ::crc32(crc, data, uInt(count));
        if (!sink(user, data, count)) return fail(err, entry.name + ": cannot write it");
        return true;
    }
};

// Ends the inflation when it goes out of scope, once it was started.
struct Inflation {
    z_stream zs{};
    bool started = false;
    ~Inflation() {
        if (started) ::inflateEnd(&zs);
    }
};

}  // namespace

bool ZipReader::read_impl(const ZipEntry& entry, uint64_t limit, ZipSink sink, void* user, std::string* err) const {
    const std::string& name = entry.name;
    if (entry.flags & 1) return fail(err, name + ": encrypted (not supported)");
    if (entry.method != 0 && entry.method != 8)
        return fail(err, name + ": compression method " + std::to_string(entry.method) + " (only stored and deflate)");
    if (entry.size > limit)
        return fail(err,
                    name + ": " + std::to_string(entry.size) + " bytes, over the limit of " + std::to_string(limit));

    // Each read has a descriptor of its own, so threads never share a position.
    std::string why;
    Fd file(open_archive(path, nullptr, why));
    if (file.fd < 0) return fail(err, name + ": cannot read the archive (" + why + ")");
    uint8_t header[kLocalHeaderBytes];
    if (!read_local_header(file.fd, entry, header)) return fail(err, name + ": a damaged archive (no local header)");
    // The local header's name and extra lengths may differ from the
    // directory's; its sizes and CRC are not read (a data descriptor's entry
    // reads like any other).
    const q9asset::Bytes h(header, sizeof header);
    const uint64_t data_start = uint64_t(entry.local_offset) + kLocalHeaderBytes + h.u16(26) + h.u16(28);
    if (data_start + entry.packed_size > size)
        return fail(err, name + ": a damaged archive (the data runs past its end)");
    const bool deflated = entry.method == 8;
    if (!deflated && entry.packed_size != entry.size)
        return fail(err, name + ": a damaged archive (stored sizes differ)");

    const std::unique_ptr<uint8_t[]> in(new uint8_t[kPieceBytes]);
    std::unique_ptr<uint8_t[]> out;
    Delivery deliver{entry, limit, sink, user, err};
    Inflation inflation;
    z_stream& zs = inflation.zs;
    if (deflated) {
        out.reset(new uint8_t[kPieceBytes]);
        // Raw deflate: no zlib or gzip wrapper, a 32 KiB window.
        if (::inflateInit2(&zs, -15) != Z_OK) return fail(err, "zlib: inflateInit2 failed");
        inflation.started = true;
    }

    bool ok = true;
    bool ended = false;
    uint64_t left = entry.packed_size;
    uint64_t at = data_start;
    while (ok && left > 0) {
        const size_t piece = size_t(std::min<uint64_t>(left, kPieceBytes));
        if (!pread_all(file.fd, in.get(), piece, at, &why))
            return fail(err, name + ": cannot read its data (" + why + ")");
        at += piece;
        left -= piece;
        if (!deflated) {
            ok = deliver(in.get(), piece);
            continue;
        }
        // Bytes after the end of the deflate stream are read but ignored.
        if (ended) continue;
        zs.next_in = in.get();
        zs.avail_in = uInt(piece);
        do {
            zs.next_out = out.get();
            zs.avail_out = uInt(kPieceBytes);
            const int rc = ::inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) return fail(err, name + ": damaged compressed data");
            ok = deliver(out.get(), kPieceBytes - zs.avail_out);
            if (rc == Z_STREAM_END) ended = true;
        } while (ok && !ended && zs.avail_in > 0);
    }
    if (!ok) return false;

    // The input is used up: what the inflater still holds comes out with the
    // finishing flag, until the stream's end or a call that gives nothing.
    while (deflated && !ended) {
        zs.next_in = in.get();
        zs.avail_in = 0;
        zs.next_out = out.get();
        zs.avail_out = uInt(kPieceBytes);
        const int rc = ::inflate(&zs, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return fail(err, name + ": damaged compressed data");
        const size_t produced = kPieceBytes - zs.avail_out;
        if (produced == 0 && rc != Z_STREAM_END) return fail(err, name + ": the compressed data ends early");
        if (!deliver(out.get(), produced)) return false;
        if (rc == Z_STREAM_END) ended = true;
    }

    if (deliver.delivered != entry.size)
        return fail(err, name + ": " + std::to_string(deliver.delivered) + " bytes, its header says " +
                             std::to_string(entry.size));
    if (uint32_t(deliver.crc) != entry.crc) return fail(err, name + ": the CRC does not match (a damaged archive)");
    return true;
}

bool ZipReader::check_apart(std::string* err) const {
    struct Span {
        uint64_t begin = 0;
        uint64_t end = 0;
        const ZipEntry* entry = nullptr;
    };
    std::vector<Span> spans;
    spans.reserve(entries.size());
    std::string why;
    Fd file(open_archive(path, nullptr, why));
    if (file.fd < 0) return fail(err, "cannot read the archive (" + why + ")");
    for (const ZipEntry& entry : entries) {
        uint8_t header[kLocalHeaderBytes];
        if (!read_local_header(file.fd, entry, header))
            return fail(err, entry.name + ": a damaged archive (no local header)");
        const q9asset::Bytes h(header, sizeof header);
        const uint64_t end =
            uint64_t(entry.local_offset) + kLocalHeaderBytes + h.u16(26) + h.u16(28) + entry.packed_size;
        if (end > size) return fail(err, entry.name + ": a damaged archive (the data runs past its end)");
        spans.push_back({entry.local_offset, end, &entry});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // The span reaching furthest so far: any later one that begins before
    // its end overlaps it.
    const Span* furthest = nullptr;
    for (const Span& span : spans) {
        if (furthest && span.begin < furthest->end)
            return fail(err, span.entry->name + ": its bytes overlap those of " + furthest->entry->name +
                                 " (a crafted archive)");
        if (!furthest || span.end > furthest->end) furthest = &span;
    }
    return true;
}

bool ZipReader::read_all(const ZipEntry& entry, uint64_t limit, std::vector<uint8_t>& out, std::string* err) const {
    out.clear();
    // The header's size is only a claim: reserve no more than a piece of it.
    if (entry.size <= limit) out.reserve(std::min<size_t>(entry.size, size_t(1) << 20));
    const ZipSink append = [](void* user, const uint8_t* data, size_t count) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(user);
        bytes->insert(bytes->end(), data, data + count);
        return true;
    };
    return read_impl(entry, limit, append, &out, err);
}

// ---------------------------------------------------------------- [SECTION] Links and unsafe names

bool ZipEntry::link() const {
    const int host = made_by >> 8;
    // A Unix mode in the high 16 bits: S_IFLNK is 0xA in its top four bits.
    if ((host == 3 || host == 19) && (external_attributes >> 28) == 0xA) return true;
    // FILE_ATTRIBUTE_REPARSE_POINT of the DOS-style makers.
    return (external_attributes & 0x400) != 0 && (host == 0 || host == 10 || host == 11 || host == 14);
}

bool ZipEntry::special() const {
    const int host = made_by >> 8;
    if (host != 3 && host != 19) return false;
    const uint32_t type = (external_attributes >> 16) & 0170000;
    return type != 0 && type != 0100000 && type != 0040000 && type != 0120000;
}

namespace {

// The shape of UTF-8 sequences: lead bytes and continuation bytes, nothing
// cut off. Overlong three- and four-byte forms and surrogates are let through.
bool utf8_shaped(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t b = uint8_t(s[i]);
        size_t more;
        if (b < 0x80)
            more = 0;
        else if (b >= 0xC2 && b <= 0xDF)
            more = 1;
        else if (b >= 0xE0 && b <= 0xEF)
            more = 2;
        else if (b >= 0xF0 && b <= 0xF7)
            more = 3;
        else
            return false;
        if (more > s.size() - i - 1) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// The names Windows keeps for devices in every folder, whatever follows a '.'.
bool device_name(std::string_view component) {
    static constexpr std::array<std::string_view, 22> kDevices = {
        "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
    std::string base(component.substr(0, component.find('.')));
    for (char& c : base)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end();
}

}  // namespace

std::string unsafe_entry_name(std::string_view name) {
    if (name.empty()) return "an empty name";
    if (!utf8_shaped(name)) return "the name is not UTF-8";
    for (char c : name) {
        const uint8_t b = uint8_t(c);
        if (b < 0x20 || b == 0x7F) return "a control character in the name";
        if (c == ':') return "a drive letter or ':' in the name";
        if (c == '<' || c == '>' || c == '|' || c == '?' || c == '*' || c == '"')
            return std::string("'") + c + "' in the name";
    }
    if (name.front() == '/' || name.front() == '\\') return "an absolute path";

    std::string copy(name);
    std::replace(copy.begin(), copy.end(), '\\', '/');
    if (copy.back() == '/') copy.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t slash = copy.find('/', start);
        const std::string_view part =
            std::string_view(copy).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty()) return "an empty folder name (\"//\")";
        if (part == "." || part == "..") return "a \"" + std::string(part) + "\" component (leads out of the folder)";
        if (part.back() == '.' || part.back() == ' ') return "a name ending in '.' or ' '";
        if (device_name(part)) return "a device name (" + std::string(part) + ")";
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return {};
}

}  // namespace q9asset
