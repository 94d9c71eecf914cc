/*
 * Turns a card's save directories into one byte image and back, and moves that image to and from
 * disk. The image is a 16-byte header (magic, version, payload length), a payload of nested
 * directories and files, and a CRC-32 over all of it. Reading passes magic, version, length and
 * checksum before it decodes the payload. Writer and reader spell out the same field order
 * separately, so a change to one needs the same change in the other.
 */
#include "save/sav.h"
#include "save/fs_util.h"

#include <cstring>

#include "asset/bytes.h"
#include "asset/host_file.h"
#include "core/durable_write.h"

namespace q9native::save {

using detail::set_err;

namespace {

constexpr char kMagic[8] = {'Q', '9', 'P', 'S', 'A', 'V', 'E', '1'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 16;

void put_name(std::vector<uint8_t>& out, const std::string& name) {
    const size_t n = name.size() < 255 ? name.size() : 255;
    out.push_back(uint8_t(n));
    out.insert(out.end(), name.begin(), name.begin() + long(n));
}

// A read position over the payload that never passes its end.
struct PayloadReader {
    q9asset::Bytes bytes;
    size_t pos = 0;

    bool has(size_t n) const { return bytes.has(pos, n); }
    // The name's length byte and bytes; a name that would run past the end
    // reads as empty (and so fails the name rule) and ends the payload.
    std::string name(bool& ok) {
        // Failure sets ok to false but success never sets it to true, so the caller must start
        // each read with a true one.
        if (!has(1)) {
            ok = false;
            return {};
        }
        const size_t n = bytes.u8(pos);
        // With 14 payload bytes and pos at 10, a length of 3 just fits (bytes 11 to 13) and a
        // length of 4 does not. Moving pos to the end keeps later reads from starting inside a
        // name.
        if (!bytes.has(pos + 1, n)) {
            ok = false;
            pos = bytes.size;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(bytes.data + pos + 1), n);
        pos += 1 + n;
        return s;
    }
};

}  // namespace

std::vector<uint8_t> write_sav(const CardSaveDirectories& directories) {
    std::vector<uint8_t> payload;
    put_le32(payload, uint32_t(directories.size()));
    for (const CardSaveDirectory& d : directories) {
        put_name(payload, d.name);
        put_le16(payload, d.mode);
        put_card_timestamp(payload, d.created);
        put_card_timestamp(payload, d.modified);
        put_le32(payload, uint32_t(d.files.size()));
        for (const CardSaveFile& f : d.files) {
            put_name(payload, f.name);
            put_le16(payload, f.mode);
            put_card_timestamp(payload, f.created);
            put_card_timestamp(payload, f.modified);
            put_le32(payload, uint32_t(f.bytes.size()));
            payload.insert(payload.end(), f.bytes.begin(), f.bytes.end());
        }
    }
    std::vector<uint8_t> out(kMagic, kMagic + 8);
    out.reserve(kHeaderBytes + payload.size() + 4);
    put_le32(out, kVersion);
    put_le32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    // The checksum covers the header as well and is worked out before its own bytes are appended.
    // An empty directory list gives 4 payload bytes and a 24-byte file.
    put_le32(out, crc32(out.data(), out.size(), 0));
    return out;
}

std::optional<CardSaveDirectories> read_sav(const uint8_t* data, size_t size, std::string* err) {
    const q9asset::Bytes file(data, size);
    // The 16-byte header and the CRC make 20 bytes, the least a file can have. Testing the size
    // first keeps memcmp and the header reads inside the data.
    if (size < 20 || std::memcmp(data, kMagic, 8) != 0) {
        set_err(err, "not a .sav file");
        return std::nullopt;
    }
    const uint32_t version = file.u32(8);
    if (version != kVersion) {
        set_err(err, ".sav version " + std::to_string(version) + " (this build reads 1)");
        return std::nullopt;
    }
    const size_t n = file.u32(12);
    // Has to come before the checksum, because n decides where the CRC lies and how far crc32
    // reads. Bytes after the CRC are not looked at.
    if (!file.has(kHeaderBytes, n) || !file.has(kHeaderBytes + n, 4)) {
        set_err(err, ".sav truncated");
        return std::nullopt;
    }
    if (file.u32(kHeaderBytes + n) != crc32(data, kHeaderBytes + n, 0)) {
        set_err(err, ".sav checksum mismatch");
        return std::nullopt;
    }
    const char* kMalformed = ".sav payload malformed";
    PayloadReader in{file.sub(kHeaderBytes, n)};
    if (n < 4) {
        set_err(err, kMalformed);
        return std::nullopt;
    }
    uint32_t dir_count = in.bytes.u32(0);
    in.pos = 4;
    // Caps the loop, not the file: with 1025 directories stored, 1024 are read and the last one's
    // bytes then fail the test of in.pos at the end.
    if (dir_count > kMaxSavDirectories) dir_count = kMaxSavDirectories;
    CardSaveDirectories out;
    for (uint32_t d = 0; d < dir_count; ++d) {
        CardSaveDirectory dir;
        bool ok = true;
        dir.name = in.name(ok);
        // The fixed fields after a name take 22 bytes: mode at 0, created at 2, modified at 10, a
        // count at 18. One test for the whole piece covers the four reads below.
        bool fields_ok = ok && in.has(2 + 8 + 8 + 4);
        if (fields_ok) {
            dir.mode = in.bytes.u16(in.pos);
            dir.created = get_card_timestamp(in.bytes.data, in.bytes.size, in.pos + 2);
            dir.modified = get_card_timestamp(in.bytes.data, in.bytes.size, in.pos + 10);
            uint32_t file_count = in.bytes.u32(in.pos + 18);
            in.pos += 22;
            if (file_count > kMaxSavFiles) file_count = kMaxSavFiles;
            for (uint32_t i = 0; i < file_count && fields_ok; ++i) {
                CardSaveFile f;
                bool name_ok = true;
                f.name = in.name(name_ok);
                if (!name_ok || !in.has(2 + 8 + 8 + 4)) {
                    fields_ok = false;
                    break;
                }
                f.mode = in.bytes.u16(in.pos);
                f.created = get_card_timestamp(in.bytes.data, in.bytes.size, in.pos + 2);
                f.modified = get_card_timestamp(in.bytes.data, in.bytes.size, in.pos + 10);
                const size_t len = in.bytes.u32(in.pos + 18);
                in.pos += 22;
                // len can be any 32-bit number, so it is held against the bytes left before the
                // pointers for assign are formed.
                if (!in.has(len)) {
                    fields_ok = false;
                    break;
                }
                f.bytes.assign(in.bytes.data + in.pos, in.bytes.data + in.pos + len);
                in.pos += len;
                if (!is_safe_card_name(f.name)) {
                    set_err(err, ".sav: a bad file name");
                    return std::nullopt;
                }
                dir.files.push_back(std::move(f));
            }
        }
        // Comes before the fields_ok test, so a directory with both a bad name and cut-off fields
        // is reported for its name.
        if (!is_safe_card_name(dir.name)) {
            set_err(err, ".sav: a bad directory name");
            return std::nullopt;
        }
        if (!fields_ok) {
            set_err(err, kMalformed);
            return std::nullopt;
        }
        out.push_back(std::move(dir));
    }
    // The directories must use up the payload exactly; leftover bytes mean that the counts and the
    // data disagree.
    if (in.pos != n) {
        set_err(err, kMalformed);
        return std::nullopt;
    }
    return out;
}

bool write_sav_file(const std::filesystem::path& path, const CardSaveDirectories& directories, std::string* err) {
    const std::vector<uint8_t> bytes = write_sav(directories);
    // A parent that cannot be made shows up as the write's own failure.
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return q9launcher::write_file_atomic(path, bytes.data(), bytes.size(), err, true);
}

std::optional<CardSaveDirectories> read_sav_file(const std::filesystem::path& path, std::string* err) {
    auto bytes = read_file_bytes(path, err);
    if (!bytes) return std::nullopt;
    // read_file_bytes names the path in its own messages, but read_sav sees only bytes, so its
    // reason is caught here and gets the path put in front.
    std::string why;
    auto dirs = read_sav(*bytes, &why);
    if (!dirs) set_err(err, path.string() + ": " + why);
    return dirs;
}

std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path, std::string* err) {
    std::vector<uint8_t> out;
    q9asset::ReadFault fault = q9asset::ReadFault::none;
    std::string why;
    if (q9asset::read_host_file(path, out, kMaxSaveFileBytes, &why, &fault)) return out;
    if (fault == q9asset::ReadFault::too_large)
        set_err(err, "cannot read " + path.string() + " (larger than 256 MiB)");
    else
        set_err(err, why);
    return std::nullopt;
}

}  // namespace q9native::save
