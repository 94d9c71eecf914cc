/*
 * Unpacks a gzip-compressed tar package or a zip package into a folder and holds both to one set
 * of entry rules. The tar path is a stream: GzipStream decompresses from a descriptor while
 * read_tar_gz_fd takes header, check_entry and data in turn, so earlier files are already on disk
 * when a later entry is refused. The zip path has its listing up front and runs check_entry over
 * all of it before creating the first file. Top folder, totals and seen names build up in the
 * caller's EntryCheck and are not rolled back on refusal, so each package needs a fresh one.
 */
#include "update/package_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "asset/zip_reader.h"
#include "core/paths.h"
#include "core/printable.h"
#include "core/sha256.h"

namespace q9launcher::installer {

namespace {

namespace fs = std::filesystem;

// Compared with the lower-cased top folder name, so this text must itself stay lower case.
constexpr std::string_view kTopPrefix = "vantor3-native-";
constexpr size_t kInputBuffer = 65536;
constexpr size_t kCopyBuffer = 65536;
constexpr size_t kSkipBuffer = 4096;
constexpr uint64_t kRecordCap = 1048576;  // pax and long-name records
constexpr uint64_t kTrailCap = 4194304;   // bytes after the archive's end
constexpr const char* kCutShort = "the package ends early (a download cut short?)";

// Changes A to Z alone, whatever the locale. Bytes of other UTF-8 characters pass through, so
// names that differ only in the case of an accented letter still count as different.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// ===========================================================================
// [SECTION] Files below the files folder
// ===========================================================================

// Folders are made 0755, one level at a time, so that no umask or existing
// mode of the caller changes what the staged tree looks like.
bool make_folders(const fs::path& target, std::string& why) {
    std::error_code ec;
    // A folder that already exists leaves ec clear, so asking again for the same path succeeds;
    // entries that share a parent rely on this.
    fs::create_directories(target, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    return true;
}

// Returns a finished problem text, or an empty one, so both readers can hand it straight up. The
// relative path serves the message alone.
std::string make_parent_folder(const fs::path& target, const std::string& relative) {
    std::string why;
    if (!make_folders(target.parent_path(), why)) return "cannot make the folder for " + relative + ": " + why;
    return {};
}

// The mode given to open is narrowed by the umask and ignored for an existing file, while chmod
// sets it exactly. The result is dropped, so a failed chmod does not stop the reading.
void set_file_mode(const fs::path& target, bool executable) { (void)::chmod(target.c_str(), executable ? 0755 : 0644); }

// A new file below the files folder, never through a link a package could
// not make anyway; an existing file of the same name is truncated.
int open_target(const fs::path& target) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    return ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// One write may take fewer bytes than asked, so the loop advances by what was taken. A call
// interrupted by a signal is repeated; any other error ends it with part of the data possibly
// written.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// ===========================================================================
// [SECTION] The gzip stream
// ===========================================================================

// A decompressing reader over the package: gzip framing only, any number of
// members one after another as one byte stream.
class GzipStream {
public:
    // The descriptor and the hash are borrowed: the destructor frees zlib's state but does not
    // close fd. A null hash turns hashing off.
    GzipStream(int fd, q9port::Sha256* hash) : fd_(fd), hash_(hash), input_(kInputBuffer) {}
    ~GzipStream() {
        if (ready_) inflateEnd(&z_);
    }
    // A copy would share zlib's internal state, and both destructors would then call inflateEnd on
    // it.
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    bool init() {
        std::memset(&z_, 0, sizeof z_);
        // 31 is 15 for the largest window plus 16, which tells zlib to accept a gzip header and
        // trailer and nothing else. It also makes inflate check each member's CRC.
        ready_ = inflateInit2(&z_, 31) == Z_OK;
        return ready_;
    }

    // Bytes produced (fewer than n only at the end), or -1 with `err`.
    int64_t read(uint8_t* out, size_t n, std::string& err) {
        size_t made = 0;
        // Each turn refills the input when it is used up, then inflates into what is left of the
        // caller's buffer. One call can therefore span several file reads and several gzip
        // members.
        while (made < n && !ended_) {
            if (z_.avail_in == 0) {
                ssize_t got;
                do {
                    got = ::read(fd_, input_.data(), input_.size());
                } while (got < 0 && errno == EINTR);
                if (got < 0) {
                    err = "cannot read the package";
                    return -1;
                }
                if (got == 0) {
                    // End of file is a proper end only between members. Within one, the trailer
                    // has not been seen yet, so the data was cut off.
                    if (!inside_) {
                        ended_ = true;
                        break;
                    }
                    err = kCutShort;
                    return -1;
                }
                // The hash takes the compressed bytes as they come from the descriptor, before
                // inflate sees them. It covers the whole package only once the stream has been
                // read to its end.
                if (hash_) hash_->update(input_.data(), size_t(got));
                z_.next_in = input_.data();
                z_.avail_in = uInt(got);
            }
            // Set before inflate runs, since any input handed over here belongs to a member, be it
            // the first or a following one.
            inside_ = true;
            z_.next_out = out + made;
            z_.avail_out = uInt(n - made);
            int rc = inflate(&z_, Z_NO_FLUSH);
            made = n - z_.avail_out;
            if (rc == Z_STREAM_END) {
                // A following member continues the same byte stream.
                inside_ = false;
                // The reset keeps next_in and avail_in, so input left in the buffer after one
                // member is read as the start of the next.
                inflateReset(&z_);
            } else if (rc == Z_BUF_ERROR) {
                // Z_BUF_ERROR means that inflate could make no progress. With the input used up
                // that is normal and the next turn reads more; with both input and room left it
                // would repeat forever, so it counts as damage.
                if (z_.avail_in > 0 && z_.avail_out > 0) {
                    err = "the package's compressed data is damaged";
                    return -1;
                }
            } else if (rc != Z_OK) {
                err = "the package's compressed data is damaged";
                return -1;
            }
        }
        return int64_t(made);
    }

    // Turns a short read into an error, for places where the format promises n more bytes. With n
    // of 0 it succeeds without touching the stream.
    bool read_exact(uint8_t* out, size_t n, std::string& err) {
        int64_t got = read(out, n, err);
        if (got < 0) return false;
        if (size_t(got) < n) {
            err = kCutShort;
            return false;
        }
        return true;
    }

    // Compressed data cannot be seeked, so skipped bytes are decompressed into a small buffer and
    // dropped.
    bool skip(uint64_t n, std::string& err) {
        uint8_t buf[kSkipBuffer];
        while (n > 0) {
            size_t piece = n < kSkipBuffer ? size_t(n) : kSkipBuffer;
            if (!read_exact(buf, piece, err)) return false;
            n -= piece;
        }
        return true;
    }

private:
    int fd_;
    q9port::Sha256* hash_;
    std::vector<uint8_t> input_;
    z_stream z_{};
    // True once inflateInit2 has succeeded; the destructor calls inflateEnd only then.
    bool ready_ = false;
    // Set at a proper end of the file, after which further reads return 0 without asking the
    // descriptor again.
    bool ended_ = false;
    // True from the first input of a member until its trailer has been checked. It starts false,
    // so an empty file ends at once with no bytes.
    bool inside_ = false;
};

// ===========================================================================
// [SECTION] Tar headers and pax records
// ===========================================================================

// An octal field: leading spaces, at least one octal digit, then only NUL or
// spaces. Values beyond 63 bits are refused.
std::optional<uint64_t> octal_field(const uint8_t* f, size_t n) {
    size_t i = 0;
    while (i < n && f[i] == ' ') ++i;
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < n && f[i] >= '0' && f[i] <= '7'; ++i, ++digits) {
        // Tested before each multiplication: a value below 2^60 times 8 stays below 2^63. As an
        // example, the field "00000001750" followed by a NUL gives 1000.
        if (v >> 60) return std::nullopt;
        v = v * 8 + uint64_t(f[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (; i < n; ++i)
        if (f[i] != 0 && f[i] != ' ') return std::nullopt;
    return v;
}

// A tar text field that is completely filled has no closing NUL, so the length is bounded by n.
std::string field_text(const uint8_t* f, size_t n) {
    size_t len = 0;
    while (len < n && f[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(f), len);
}

// Tar data is filled up to whole 512-byte blocks. 1000 bytes leave 488 in the last block and need
// 24 more; sizes of 0 and 512 need none, which is what the outer remainder is for.
uint64_t padding(uint64_t size) { return (512 - size % 512) % 512; }

// What extension headers say about the next real entry. It gathers over several headers and is
// cleared when that entry takes it.
struct Pending {
    std::string long_name;
    std::string pax_path;
    std::optional<uint64_t> pax_size;
    // GNU tar's sparse files in pax form (its sparse versions 0.0, 0.1 and
    // 1.0) carry GNU.sparse.* records: the map of the data, and for 0.1 and
    // 1.0 the file's name, the header naming GNUSparseFile.<pid>/<name>.
    bool sparse = false;
    std::string sparse_name;
};

// The records of a pax extended header: "<len> <key>=<value>\n" each.
bool parse_pax(std::string_view text, Pending& pending) {
    size_t pos = 0;
    // A NUL where a record would start ends the text, so zero filling after the last record is
    // accepted.
    while (pos < text.size() && text[pos] != '\0') {
        std::string_view rest = text.substr(pos);
        size_t i = 0;
        uint64_t len = 0;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
            // Stops a long run of digits before len can overflow; a record longer than the
            // remaining text is invalid anyway.
            if (len > rest.size()) return false;
            len = len * 10 + uint64_t(rest[i] - '0');
            ++i;
        }
        // The length counts the whole record, its own digits and the newline included. The
        // shortest one with a key is "5 a=" and a newline, hence the lower bound of 5.
        if (i == 0 || len > rest.size() || len < 5 || i >= rest.size() || rest[i] != ' ') return false;
        if (rest[len - 1] != '\n' || i + 1 >= len) return false;
        // For "13 path=a/bc" and its newline, i is 2 and len is 13, so 9 bytes from offset 3 give
        // "path=a/bc". The check above, i + 1 < len, keeps this length from wrapping below zero.
        std::string_view record = rest.substr(i + 1, len - i - 2);
        size_t eq = record.find('=');
        if (eq == std::string_view::npos) return false;
        std::string_view key = record.substr(0, eq);
        std::string_view value = record.substr(eq + 1);
        if (key == "path") {
            // An empty path is ignored, so the name from the other headers stands.
            if (!value.empty()) pending.pax_path = std::string(value);
        } else if (key.substr(0, 11) == "GNU.sparse.") {
            pending.sparse = true;
            if (key == "GNU.sparse.name" && !value.empty()) pending.sparse_name = std::string(value);
        } else if (key == "size") {
            // 18 digits stay below 10^18, so neither the sum here nor the later addition of the
            // padding can overflow 64 bits.
            if (value.empty() || value.size() > 18) return false;
            uint64_t v = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return false;
                v = v * 10 + uint64_t(c - '0');
            }
            pending.pax_size = v;
        }
        pos += len;
    }
    return true;
}

// Wording for refusals only. Plain files and folders are sorted out by the caller before it asks.
std::string entry_kind(uint8_t flag) {
    switch (flag) {
        case '1': return "a hard link";
        case '2': return "a symbolic link";
        case '3': return "a character device";
        case '4': return "a block device";
        case '6': return "a FIFO";
        // A long link name is not taken in as an extension header like 'L', so the package is
        // refused at this record, before the link it belongs to.
        case 'K': return "a link (long link name)";
        case 'S': return "a sparse file";
        default: return "not a plain file or folder";
    }
}

}  // namespace

// ===========================================================================
// [SECTION] The entry rules
// ===========================================================================

bool is_kept_name(std::string_view relative) {
    // Looks at the first component alone: ".update-x/a" is kept, "data/.update" is not. Without a
    // '/', find gives npos and the whole text is the first component.
    std::string first = lower_ascii(relative.substr(0, relative.find('/')));
    return first == "previous-version" || first.rfind(".update", 0) == 0 || first == "appdata" ||
           first.rfind("appdata.", 0) == 0;
}

// Judges one entry and, when it passes, records it in check for comparison with later ones. Every
// limit is taken literally, so a limit left at 0 does not mean unlimited. On refusal relative is
// empty.
std::string check_entry(EntryCheck& check, std::string_view name, bool folder, uint64_t size, std::string& relative) {
    // The limits are borrowed through a pointer, so they must outlive the check.
    const Limits& limits = *check.limits;
    // The name as problem texts show it: control bytes escaped.
    const std::string stored = q9port::printable_name(name);
    relative.clear();
    // Counted before any rule, so the top folder and repeated folders use up the entry limit too.
    ++check.entries;
    if (check.entries > limits.max_entries) return "more than " + std::to_string(limits.max_entries) + " entries";
    if (std::string why = q9asset::unsafe_entry_name(name); !why.empty()) return stored + ": " + why;
    std::string clean(name);
    for (char& c : clean)
        if (c == '\\') c = '/';
    while (!clean.empty() && clean.back() == '/') clean.pop_back();
    // Looks at the stored name because clean has already lost its closing slashes.
    if (!folder && !stored.empty() && stored.back() == '/') return stored + ": a file whose name ends in '/'";
    size_t slash = clean.find('/');
    std::string top = clean.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : clean.substr(slash + 1);
    if (check.top.empty()) {
        std::string low = lower_ascii(top);
        // The first entry fixes the top folder. Its prefix may be in any case and something must
        // follow it, while later entries must match the stored spelling exactly.
        if (low.rfind(kTopPrefix, 0) != 0 || low.size() <= kTopPrefix.size())
            return "not a release package (its files are not in a vantor3-native-<version> folder): " + stored;
        check.top = top;
    } else if (top != check.top) {
        return stored + ": outside the package's folder " + check.top;
    }
    if (rest.empty()) {
        if (folder) return {};
        return stored + ": a file beside the package's folder";
    }
    if (is_kept_name(rest)) return stored + ": a name the updater keeps for itself";
    if (!folder) {
        // The single size is tested before it joins the sum, so one refused file cannot distort
        // the total.
        if (size > limits.max_file_bytes)
            return stored + ": " + std::to_string(size) + " bytes, over the limit of " +
                   std::to_string(limits.max_file_bytes);
        check.bytes += size;
        if (check.bytes > limits.max_total_bytes)
            return "more than " + std::to_string(limits.max_total_bytes) + " bytes in all";
    }
    std::string low = lower_ascii(rest);
    // Every parent is recorded as a folder even when the package has no entry for it:
    // "bin/data/a.txt" yields "bin" and "bin/data". A file named "Bin" is then refused whichever
    // of the two comes first.
    for (size_t at = low.find('/'); at != std::string::npos; at = low.find('/', at + 1)) {
        std::string prefix = low.substr(0, at);
        if (check.files.count(prefix)) return stored + ": a file and a folder of one name";
        check.folders.insert(prefix);
    }
    if (folder) {
        if (check.files.count(low)) return stored + ": a file and a folder of one name";
        // A folder may appear again, as the set ignores repeats; a repeated file is refused
        // further down.
        check.folders.insert(low);
        relative = rest;
        return {};
    }
    if (check.folders.count(low)) return stored + ": a file and a folder of one name";
    if (check.files.count(low))
        return stored + ": twice in the package (names that differ only in case are one file on Windows and macOS)";
    check.files.insert(low);
    // The list keeps the stored case for later use, while the set beside it holds the lower-case
    // form for comparing.
    check.file_list.push_back(rest);
    relative = rest;
    return {};
}

// ===========================================================================
// [SECTION] The tar reader
// ===========================================================================

std::string read_tar_gz(const fs::path& package, const fs::path& files, EntryCheck& check) {
    int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot read the package";
    // All problems come back as text, so the descriptor is closed on success and on refusal alike.
    std::string err = read_tar_gz_fd(fd, files, check);
    ::close(fd);
    return err;
}

// Leaves fd open for the caller. After a refusal the hash has seen only the part read so far.
std::string read_tar_gz_fd(int fd, const fs::path& files, EntryCheck& check, q9port::Sha256* hash) {
    GzipStream gz(fd, hash);
    if (!gz.init()) return "zlib: inflateInit2 failed";
    std::string err;
    Pending pending;
    uint8_t h[512];
    std::vector<uint8_t> copy(kCopyBuffer);
    for (;;) {
        if (!gz.read_exact(h, 512, err)) return err;
        bool zero = true;
        for (uint8_t b : h)
            if (b) {
                zero = false;
                break;
            }
        // Must come before the checksum test: a block of zeros has no octal digit in its checksum
        // field and would be reported as damage. One zero block is enough to end the entries.
        if (zero) break;

        uint64_t sum = 0;
        // The checksum is the sum of all header bytes with its own 8 bytes counted as spaces,
        // since it was not known when the sum was made.
        for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 0x20 : h[i];
        auto stored_sum = octal_field(h + 148, 8);
        if (!stored_sum || *stored_sum != sum) return "the package is damaged (a tar header's checksum)";
        // The text is split in two because "\000" in one literal would be read as a single octal
        // escape and lose the version digits.
        bool posix = std::memcmp(h + 257,
                                 "ustar\0"
                                 "00",
                                 8) == 0;
        bool gnu = std::memcmp(h + 257, "ustar  \0", 8) == 0;
        if (!posix && !gnu) return "not a ustar archive";
        // The top bit marks a size stored in binary, which GNU tar uses when octal digits do not
        // suffice. The test comes first because octal_field would reject the field and the text
        // would wrongly speak of damage.
        if (h[124] & 0x80) return "an entry over 8 GB";
        auto header_size = octal_field(h + 124, 12);
        if (!header_size) return "the package is damaged (a tar header's size)";
        // A mode that cannot be read counts as 0 and makes the file non-executable instead of
        // failing the package.
        uint64_t mode = octal_field(h + 100, 8).value_or(0);
        uint8_t type = h[156];

        if (type == 'x' || type == 'g' || type == 'L') {
            uint64_t size = *header_size;
            // The size comes from the package, so it is bounded before that much memory is
            // allocated.
            if (size > kRecordCap) return "the package is damaged (a long name or pax record over 1 MB)";
            std::string text(size_t(size), '\0');
            if (!gz.read_exact(reinterpret_cast<uint8_t*>(text.data()), text.size(), err)) return err;
            if (!gz.skip(padding(size), err)) return err;
            // A global header ('g') is read past but its records are not applied to anything.
            if (type == 'x') {
                if (!parse_pax(text, pending)) return "the package is damaged (a pax record)";
            } else if (type == 'L') {
                std::string name = text.substr(0, text.find('\0'));
                if (name.empty()) return "the package is damaged (an empty long name)";
                pending.long_name = name;
            }
            continue;
        }

        std::string name = field_text(h, 100);
        // The name prefix is a ustar field; GNU's own format uses these bytes for other things, so
        // they are read for posix headers only.
        if (posix && h[345] != 0) name = field_text(h + 345, 155) + "/" + name;
        // Later assignments win: the header name gives way to a GNU long name, that to a pax path,
        // and that to a sparse file's real name.
        if (!pending.long_name.empty()) name = pending.long_name;
        if (!pending.pax_path.empty()) name = pending.pax_path;
        uint64_t size = pending.pax_size ? *pending.pax_size : *header_size;
        // A sparse file in pax form is refused as GNU tar's type S is.
        const uint8_t kind = pending.sparse ? uint8_t('S') : type;
        if (!pending.sparse_name.empty()) name = pending.sparse_name;
        // Everything needed has been copied out by now. Without the reset, a long name or size
        // would carry over to the next entry.
        pending = Pending{};

        // Old tar programs write a NUL as the type of a plain file.
        bool is_file = kind == '0' || kind == 0;
        bool is_folder = kind == '5';
        if (!is_file && !is_folder)
            return (name.empty() ? std::string("an entry") : q9port::printable_name(name)) + ": " + entry_kind(kind) +
                   " (not allowed in a package)";
        if (name.empty()) return "the package is damaged (an entry without a name)";
        std::string relative;
        // The declared size passes the limits here, before the file is created or any of its data
        // is read.
        if (std::string why = check_entry(check, name, is_folder, is_folder ? 0 : size, relative); !why.empty())
            return why;
        fs::path target = files / q9launcher::path_from_utf8(relative);
        if (is_folder) {
            std::string why;
            if (!relative.empty() && !make_folders(target, why)) return "cannot make " + relative + ": " + why;
            // A folder normally has size 0, but any data it declares has to be passed over to stay
            // aligned with the next header.
            if (!gz.skip(size + padding(size), err)) return err;
            continue;
        }
        if (std::string why = make_parent_folder(target, relative); !why.empty()) return why;
        int out = open_target(target);
        if (out < 0) return "cannot write " + relative;
        bool written = true;
        // Copies in pieces: 150000 bytes go as 65536, 65536 and 18928.
        for (uint64_t left = size; left > 0;) {
            size_t piece = left < kCopyBuffer ? size_t(left) : kCopyBuffer;
            if (!gz.read_exact(copy.data(), piece, err)) {
                ::close(out);
                return err;
            }
            // After a failed write the rest of the data is still read, so a damaged or short
            // package is reported ahead of the write problem.
            if (written && !write_all(out, copy.data(), piece)) written = false;
            left -= piece;
        }
        // Some file systems report a failed write only at close, so its result counts too.
        if (::close(out) != 0) written = false;
        if (!written) return "cannot write " + relative;
        if (!gz.skip(padding(size), err)) return err;
        set_file_mode(target, (mode & 0111) != 0);
    }

    // The rest of the stream: the second zero block, the record padding and
    // whatever a tool added, within reason.
    uint64_t after = 0;
    for (;;) {
        // Reading on to the end of the stream also lets the last gzip trailer be checked and the
        // hash cover the entire package.
        int64_t got = gz.read(copy.data(), copy.size(), err);
        if (got < 0) return err;
        if (got == 0) break;
        after += uint64_t(got);
        if (after > kTrailCap) return "the package has more than 4 MB after the archive's end";
    }
    if (check.file_list.empty()) return "an empty package";
    return {};
}

// ===========================================================================
// [SECTION] The zip reader
// ===========================================================================

namespace {

struct ZipOut {
    int fd = -1;
    bool failed = false;
};

// Receives the unpacked pieces of one file. The first failed write is remembered, so later calls
// write nothing and keep returning false.
bool zip_sink(void* user, const uint8_t* data, size_t size) {
    auto* out = static_cast<ZipOut*>(user);
    if (!out->failed && !write_all(out->fd, data, size)) out->failed = true;
    return !out->failed;
}

// The high byte of made_by names the system that made the entry; in the zip format 3 is Unix and
// 19 is macOS. Only for these does the upper half of the external attributes hold a Unix mode.
bool unix_maker(const q9asset::ZipEntry& e) {
    int host = e.made_by >> 8;
    return host == 3 || host == 19;
}

}  // namespace

std::string read_zip(const fs::path& package, const fs::path& files, EntryCheck& check) {
    q9asset::ZipReader zip;
    std::string err;
    if (!zip.open(package, &err)) return err;
    if (zip.entries.size() > check.limits->max_entries)
        return std::to_string(zip.entries.size()) + " entries: more than " + std::to_string(check.limits->max_entries);

    // The entry pointer refers into zip.entries, which must therefore stay unchanged until the
    // second pass is done.
    struct Accepted {
        const q9asset::ZipEntry* entry;
        std::string relative;
        bool folder;
    };
    std::vector<Accepted> accepted;
    for (const q9asset::ZipEntry& e : zip.entries) {
        if (e.link()) return q9port::printable_name(e.name) + ": a link (not allowed in a package)";
        if (e.special()) return q9port::printable_name(e.name) + ": not a plain file or folder";
        if (e.flags & 1) return q9port::printable_name(e.name) + ": encrypted (not supported)";
        if (e.method != 0 && e.method != 8)
            return q9port::printable_name(e.name) + ": compression method " + std::to_string(e.method) +
                   " (only stored and deflate)";
        // Zip entries have no type byte for folders, so a closing separator decides; either slash
        // is taken.
        bool folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        std::string relative;
        if (std::string why = check_entry(check, e.name, folder, folder ? 0 : e.size, relative); !why.empty())
            return why;
        // The top folder passes with an empty path and needs no work.
        if (!relative.empty()) accepted.push_back({&e, relative, folder});
    }
    if (check.file_list.empty()) return "an empty package";

    for (const Accepted& a : accepted) {
        fs::path target = files / q9launcher::path_from_utf8(a.relative);
        if (a.folder) {
            std::string why;
            if (!make_folders(target, why)) return "cannot make " + a.relative + ": " + why;
            continue;
        }
        if (std::string why = make_parent_folder(target, a.relative); !why.empty()) return why;
        ZipOut out;
        out.fd = open_target(target);
        if (out.fd < 0) return "cannot write " + a.relative;
        bool ok = zip.read_impl(*a.entry, check.limits->max_file_bytes, zip_sink, &out, &err);
        // Closed before either result is looked at, so the descriptor is released when unpacking
        // failed as well.
        bool closed = ::close(out.fd) == 0;
        if (!ok) return err;
        if (!closed) return "cannot write " + a.relative;
        // Attributes of 0x81ED0000 shifted by 16 give mode 0100755, which has execute bits, so the
        // file gets 0755.
        bool exec = unix_maker(*a.entry) && ((a.entry->external_attributes >> 16) & 0111) != 0;
        set_file_mode(target, exec);
    }
    return {};
}

}  // namespace q9launcher::installer
