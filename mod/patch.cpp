#include "mod/patch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "asset/bytes.h"
#include "asset/host_file.h"
#include "core/paths.h"
#include "mod/text.h"

namespace fs = std::filesystem;

namespace q9mod {

namespace {

constexpr size_t kHashPiece = size_t(1) << 20;
constexpr uint64_t kMagic = 0x0048435441503951ull;  // "Q9PATCH\0" read little-endian
constexpr uint32_t kVersion = 1;
constexpr int kMaxVarintBytes = 10;

enum Op : uint8_t { kEnd = 0, kCopy = 1, kInsert = 2 };

bool fail(std::string* err, std::string text) {
    if (err) *err = std::move(text);
    return false;
}

// Whether the file holds exactly the target the header names.
bool holds_target(const fs::path& path, const PatchInfo& info, uint64_t* hashed) {
    uint64_t fnv = 0, size = 0;
    if (!hash_file(path, fnv, size)) return false;
    if (hashed) *hashed += size;
    return size == info.target_size && fnv == info.target_fnv;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Hashes

bool hash_file(const fs::path& path, uint64_t& fnv, uint64_t& size) {
    uint64_t listed = 0;
    const int fd = q9asset::open_host_file(path, &listed);
    if (fd < 0) return false;
    // Pieces of 1 MiB; a smaller file gets a buffer of its own size (plus
    // one byte to see its end), so hashing many small files stays cheap.
    const size_t piece = listed != 0 && listed < kHashPiece ? size_t(listed) + 1 : kHashPiece;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[piece]);
    uint64_t state = kFnv1a64Basis;
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.get(), piece, off_t(total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        state = fnv1a64(buffer.get(), size_t(n), state);
        total += uint64_t(n);
    }
    ::close(fd);
    if (!ok) return false;
    fnv = state;
    size = total;
    return true;
}

// ---------------------------------------------------------------- [SECTION] Patches

bool read_varint(const std::vector<uint8_t>& patch, size_t& pos, uint64_t& value) {
    uint64_t v = 0;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
        if (pos >= patch.size()) return false;
        const uint8_t byte = patch[pos++];
        // The 10th byte holds bit 63 alone: anything above 1 is not a 64-bit value.
        if (i == kMaxVarintBytes - 1 && byte > 1) return false;
        v |= uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            value = v;
            return true;
        }
    }
    return false;
}

namespace {

// read_patch, with the check of the result's hash left to the caller when
// `check_result` is clear.
bool read_ops(const std::vector<uint8_t>& patch, PatchInfo& info, const std::vector<uint8_t>* source,
              std::vector<uint8_t>* result, bool check_result, std::string* err) {
    info = {};
    const q9asset::Bytes bytes(patch);
    if (patch.size() < kPatchHeaderBytes + 1 || bytes.u64(0) != kMagic) return fail(err, "not a q9patch file");
    const uint32_t version = bytes.u32(8);
    if (version != kVersion)
        return fail(err, "q9patch version " + std::to_string(version) + " (this port reads version 1)");
    if (bytes.u32(12) != 0) return fail(err, "q9patch flags not 0 (made by a newer tool)");
    info.source_size = bytes.u64(16);
    info.source_fnv = bytes.u64(24);
    info.target_size = bytes.u64(32);
    info.target_fnv = bytes.u64(40);
    // Checked before any op is read or any byte built (saturating: sizes come
    // from the file).
    const uint64_t together =
        info.source_size > UINT64_MAX - patch.size() ? UINT64_MAX : info.source_size + patch.size();
    if (together < UINT64_MAX / kPatchTargetFactor && info.target_size > together * kPatchTargetFactor)
        return fail(err, "q9patch: a target of " + std::to_string(info.target_size) + " bytes, more than " +
                             std::to_string(kPatchTargetFactor) + " times the " + std::to_string(info.source_size) +
                             "-byte source and " + std::to_string(patch.size()) + "-byte patch together");

    const bool building = source && result;
    if (building) {
        result->clear();
        if (info.target_size > kPatchTargetCap) return fail(err, "target larger than 4 GB");
        result->reserve(size_t(std::min<uint64_t>(info.target_size, uint64_t(source->size()) + patch.size())));
        q9asset::prefer_huge_pages(result->data(), result->capacity());  // written once, start to end
    }
    // A COPY run must lie in the source the header names, and in the bytes
    // actually given when they are fewer.
    const uint64_t source_size = building ? std::min<uint64_t>(info.source_size, source->size()) : info.source_size;

    size_t pos = kPatchHeaderBytes;
    uint64_t total = 0;
    for (;;) {
        const uint8_t op = patch[pos++];
        uint64_t length = 0;
        if (op == kCopy) {
            uint64_t offset = 0;
            if (!read_varint(patch, pos, offset) || !read_varint(patch, pos, length))
                return fail(err, "q9patch: a COPY op is cut off");
            if (length == 0 || offset > source_size || length > source_size - offset)
                return fail(err, "q9patch: a COPY run outside the source");
            if (length > info.target_size - total) return fail(err, "q9patch: more bytes than its target size");
            if (building)
                result->insert(result->end(), source->begin() + ptrdiff_t(offset),
                               source->begin() + ptrdiff_t(offset + length));
            info.copied += length;
        } else if (op == kInsert) {
            if (!read_varint(patch, pos, length) || length == 0 || length > patch.size() - pos)
                return fail(err, "q9patch: an INSERT op is cut off");
            if (length > info.target_size - total) return fail(err, "q9patch: more bytes than its target size");
            if (building)
                result->insert(result->end(), patch.begin() + ptrdiff_t(pos), patch.begin() + ptrdiff_t(pos + length));
            pos += size_t(length);
            info.inserted += length;
        } else if (op == kEnd) {
            if (pos != patch.size()) return fail(err, "q9patch: bytes after the END op");
            if (total != info.target_size) return fail(err, "q9patch: its runs do not add up to the target size");
            if (!building || !check_result) return true;
            if (fnv1a64(result->data(), result->size()) != info.target_fnv)
                return fail(err, "q9patch: the result does not match the target hash");
            return true;
        } else {
            return fail(err, "q9patch: unknown op " + std::to_string(unsigned(op)));
        }
        ++info.ops;
        total += length;
        if (pos >= patch.size()) return fail(err, "q9patch ends without its END op");
    }
}

// The FNV-1a 64 of two byte runs at once: two independent chains of
// multiplies take the time of one.
void fnv1a64_both(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint64_t& ha, uint64_t& hb) {
    uint64_t x = kFnv1a64Basis, y = kFnv1a64Basis;
    const size_t n = std::min(a.size(), b.size());
    const uint8_t* pa = a.data();
    const uint8_t* pb = b.data();
    for (size_t i = 0; i < n; ++i) {
        x = (x ^ pa[i]) * q9launcher::kFnv1a64Prime;
        y = (y ^ pb[i]) * q9launcher::kFnv1a64Prime;
    }
    ha = fnv1a64(pa + n, a.size() - n, x);
    hb = fnv1a64(pb + n, b.size() - n, y);
}

bool another_source(std::string* err, const PatchInfo& info, size_t size, uint64_t fnv) {
    return fail(err, "the patch was made from another file: it expects " + std::to_string(info.source_size) +
                         " bytes, FNV-1a " + hex64(info.source_fnv) + "; this one is " + std::to_string(size) +
                         " bytes, " + hex64(fnv));
}

}  // namespace

bool read_patch(const std::vector<uint8_t>& patch, PatchInfo& info, const std::vector<uint8_t>* source,
                std::vector<uint8_t>* result, std::string* err) {
    return read_ops(patch, info, source, result, true, err);
}

bool read_patch_info(const std::vector<uint8_t>& patch, PatchInfo& info, std::string* err) {
    return read_patch(patch, info, nullptr, nullptr, err);
}

bool apply_patch(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch, std::vector<uint8_t>& result,
                 std::string* err) {
    PatchInfo info;
    if (!read_patch(patch, info, nullptr, nullptr, err)) return false;
    if (source.size() != info.source_size || info.target_size > kPatchTargetCap) {
        const uint64_t fnv = fnv1a64(source.data(), source.size());
        if (source.size() != info.source_size || fnv != info.source_fnv)
            return another_source(err, info, source.size(), fnv);
        return read_patch(patch, info, &source, &result, err);  // the target's size is refused
    }
    // The patch is well formed and the source has its size, so building
    // cannot fail: build first, then hash the source and the result side by
    // side. The outcome is that of checking the source first.
    if (!read_ops(patch, info, &source, &result, false, err)) return false;
    uint64_t source_fnv = 0, result_fnv = 0;
    fnv1a64_both(source, result, source_fnv, result_fnv);
    if (source_fnv != info.source_fnv) {
        result.clear();
        return another_source(err, info, source.size(), source_fnv);
    }
    if (result_fnv != info.target_fnv) return fail(err, "q9patch: the result does not match the target hash");
    return true;
}

// ---------------------------------------------------------------- [SECTION] The patch cache

fs::path patch_cache(const fs::path& folder) { return folder / ".cache"; }

namespace {

// "<16 hex>-<16 hex>.bin", as patch_result_name writes it.
bool result_name(std::string_view name) {
    if (name.size() != 37 || name.substr(16, 1) != "-" || name.substr(33) != ".bin") return false;
    for (size_t i = 0; i < 33; ++i) {
        const char c = name[i];
        if (i != 16 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// At most this many results are looked at for a trim: far more than the
// disc has files.
constexpr size_t kMaxTrimmed = 100000;

}  // namespace

uint64_t trim_patch_cache(const fs::path& cache, uint64_t budget, const fs::path& keep) {
    struct Result {
        fs::path path;
        uint64_t size = 0;
        int64_t used_ns = 0;
    };
    std::vector<Result> results;
    uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(cache, ec); !ec && it != fs::directory_iterator() && results.size() < kMaxTrimmed;
         it.increment(ec)) {
        if (!result_name(it->path().filename().native())) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const int64_t accessed = int64_t(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
        const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        total += uint64_t(st.st_size);
        if (it->path() == keep) continue;
        results.push_back({it->path(), uint64_t(st.st_size), std::max(accessed, modified)});
    }
    if (total <= budget) return 0;
    std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) {
        return a.used_ns != b.used_ns ? a.used_ns < b.used_ns : a.path < b.path;
    });
    uint64_t removed = 0;
    for (const Result& r : results) {
        if (total - removed <= budget) break;
        // Another writer may have removed it first: it is gone all the same.
        if (::unlink(r.path.c_str()) == 0 || errno == ENOENT) removed += r.size;
    }
    return removed;
}

std::string patch_result_name(uint64_t patch_fnv, uint64_t disc_fnv) {
    return hex64(patch_fnv) + "-" + hex64(disc_fnv) + ".bin";
}

bool patch_through_cache(const fs::path& cache, const std::vector<uint8_t>& patch, uint64_t patch_fnv,
                         const std::vector<uint8_t>& disc, uint64_t disc_fnv, const PatchInfo& info, fs::path& path,
                         std::string* err, uint64_t* hashed, uint64_t budget) {
    const fs::path target = cache / patch_result_name(patch_fnv, disc_fnv);
    if (holds_target(target, info, hashed)) {
        path = target;
        return true;
    }
    if (disc.size() != info.source_size || disc_fnv != info.source_fnv)
        return another_source(err, info, disc.size(), disc_fnv);
    // The caller matched the disc file to the header already: build straight
    // from it rather than hash it once more.
    std::vector<uint8_t> result;
    PatchInfo again;
    if (!read_patch(patch, again, &disc, &result, err)) return false;

    std::error_code ec;
    fs::create_directories(cache, ec);  // a failure shows when the temporary is made
    const std::string cannot_write = "cannot write " + q9launcher::utf8_of(target) + ".tmp (the patch cache)";
    q9asset::NewFile file;
    if (!file.create(target) || !file.write(result.data(), result.size())) return fail(err, cannot_write);
    // Only where nothing is: a reader of a result another process just put in
    // place keeps its file. A result that is there is taken when it is the
    // same; a damaged one is replaced.
    if (file.publish(q9asset::Publish::no_replace, false)) {
        path = target;
        trim_patch_cache(cache, budget, target);
        return true;
    }
    const int error = file.error_number();
    if (error == EEXIST) {
        if (holds_target(target, info, hashed)) {
            file.discard();
            path = target;
            return true;
        }
        if (file.publish(q9asset::Publish::replace, false)) {
            path = target;
            trim_patch_cache(cache, budget, target);
            return true;
        }
    }
    file.discard();
    if (holds_target(target, info, hashed)) {
        path = target;
        return true;
    }
    const int last = file.error_number() ? file.error_number() : error;
    return fail(err, "cannot write " + q9launcher::utf8_of(target) +
                         " (the patch cache): " + std::system_category().message(last));
}

}  // namespace q9mod
