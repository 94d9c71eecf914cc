/*
 * Copies a checked language pack into the data folder and swaps it in for the earlier one.
 * dj_import_worker first restores a pack stranded by an interrupted swap, then calls run and turns
 * exceptions into a reason. run checks the source, makes a fresh work folder, copies file by file,
 * reads the result back through the disc finders and only then renames folders. That order must
 * hold: the pack in place is not moved until its replacement has passed the checks and its folders
 * have been synced.
 */
#include "imports/dj_import.h"

#include <unistd.h>

#include <exception>
#include <set>
#include <system_error>
#include <vector>

#include "asset/disc.h"
#include "asset/host_file.h"
#include "asset/zip_reader.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "imports/dj_bank.h"

namespace fs = std::filesystem;

namespace q9asset::language {

namespace {

// Both the size of the copy buffer and the most that is copied between two looks at the cancel
// flag.
constexpr size_t kBlock = size_t(1) << 20;

using q9launcher::utf8_of;

// Appends to the last component instead of adding one: "DJ/FR" becomes "DJ/FR.part". The shared
// parent lets the swap be plain renames.
fs::path sibling(fs::path p, const char* suffix) {
    p += suffix;
    return p;
}

// The host path of a pack file's relative path under the work folder; empty
// (with the reason) when a component could lead out of it.
fs::path target_of(const fs::path& work, const std::string& rel, std::string* reason) {
    fs::path out = work;
    size_t start = 0;
    // Start moves to size + 1 after the last component, which ends the loop. An empty path yields
    // one empty part and returns the work folder itself, which run refuses.
    while (start <= rel.size()) {
        const size_t slash = rel.find('/', start);
        const std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? rel.size() + 1 : slash + 1;
        if (part.empty() || part == ".") continue;
        if (const std::string why = q9asset::unsafe_entry_name(part); !why.empty() || part == "..") {
            *reason = why.empty() ? "a \"..\" component (leads out of the folder)" : why;
            return {};
        }
        out /= part;
    }
    return out;
}

// Copies one file in blocks; "" on success, "cancelled", or "failed".
std::string copy_file(const disc::File& in, uint64_t size, const fs::path& target, std::vector<uint8_t>& buffer,
                      uint64_t& done, uint64_t total, const CopyProgress& progress) {
    const int fd = create_host_file(target);
    // Kept apart from "failed" so that run can name the host path instead of the disc file.
    if (fd < 0) return "create";
    bool ok = true;
    uint64_t at = 0;
    while (at < size) {
        if (progress.cancel && progress.cancel->load()) {
            ::close(fd);
            return "cancelled";
        }
        const size_t n = size - at < kBlock ? size_t(size - at) : kBlock;
        if (in.read_at(at, buffer.data(), n) != int64_t(n) || !write_host_bytes(fd, buffer.data(), n)) {
            ok = false;
            break;
        }
        at += n;
        // Shared by the whole pack, so progress keeps rising from one file to the next.
        done += n;
        if (progress.progress) progress.progress(done, total);
    }
    // The copy is synced before the swap makes it the pack.
    if (ok && ::fsync(fd) != 0) ok = false;
    // Closed even after an error, and a failing close counts as a failed copy, since a write error
    // may surface only here.
    if (::close(fd) != 0) ok = false;
    return ok ? "" : "failed";
}

bool run(const DiscLanguagePack& pack, const fs::path& dest, const fs::path& work, const std::string& english,
         const CopyProgress& progress, Pack kind, std::string* err, const Remover& remover, const SpaceQuery& space) {
    // For failures once the work folder may exist: it is removed before the reason is stored. The
    // returns before that point do without it.
    const auto failed = [&](const std::string& reason) {
        remover(work);
        if (err) *err = reason;
        return false;
    };
    std::string reason;
    if (!check_dj_bank(pack, english, kind, &reason)) {
        if (err) *err = reason;
        return false;
    }
    const fs::path parent = dest.parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (!fs::is_directory(parent, ec)) {
        if (err) *err = "cannot create " + utf8_of(parent);
        return false;
    }
    remover(work);
    uint64_t available = 0;
    // When the system cannot tell the free space, the import goes on. In the message the need is
    // rounded up and the free space down, so 100.5 MB against 100.4 MB reads as 101 and 100, not
    // as equal figures.
    if (space && space(parent, &available) && available < pack.bytes + kSpareBytes) {
        if (err)
            *err = "not enough free space: " + std::to_string((pack.bytes + kSpareBytes + 1048575) >> 20) +
                   " MB needed, " + std::to_string(available >> 20) + " MB free";
        return false;
    }
    // create_directory returns false without an error when the folder already exists, so leftovers
    // the remover could not delete stop the import instead of mixing with the new files.
    if (!fs::create_directory(work, ec) || ec) return failed("cannot create " + utf8_of(work));

    std::vector<uint8_t> buffer(kBlock, 0);
    std::set<fs::path> folders{work};
    uint64_t done = 0;
    for (const PackFile& f : pack.files) {
        std::string why;
        const fs::path target = target_of(work, f.rel, &why);
        if (target.empty() || target == work) return failed(f.rel + ": " + (why.empty() ? "an empty name" : why));
        disc::File in;
        // The free space, the progress total and the read-back all rest on the listed size, so a
        // file that has changed size is refused.
        if (!in.open(f.source) || in.size() != f.size) return failed(f.rel + ": cannot be read from the disc");
        // Climbs from the file's folder to the work folder and stops at the first folder already
        // noted, because its parents were noted with it. For "TRACKS/A/B/F_DJRACE.RWS" it adds B,
        // A and TRACKS.
        for (fs::path p = target.parent_path(); p != work && folders.insert(p).second; p = p.parent_path()) {}
        fs::create_directories(target.parent_path(), ec);
        const std::string result = copy_file(in, f.size, target, buffer, done, pack.bytes, progress);
        if (result == "cancelled") return failed("cancelled");
        if (result == "create") return failed("cannot create " + utf8_of(target));
        if (!result.empty()) return failed(f.rel + ": the copy failed (the disc, or a full drive)");
    }

    // Read the copy back as the game will find it.
    const std::string root = utf8_of(work);
    // The work folder has the same layout as a disc, so the disc finders can list it. Exactly one
    // language must turn up, with the same file count and total bytes.
    const auto copied = kind == Pack::dj_voice ? dj_packs_on_disc(root) : video_packs_on_disc(root);
    std::string check;
    if (copied.size() != 1 || copied[0].files.size() != pack.files.size() || copied[0].bytes != pack.bytes ||
        !check_dj_bank(copied[0], "", kind, &check))
        return failed(check.empty() ? "the copied files do not read back"
                                    : "the copied files do not read back: " + check);
    // The last look at the cancel flag; from here the swap runs to its end.
    if (progress.cancel && progress.cancel->load()) return failed("cancelled");
    // Every folder of the copy, deepest first, then the one that holds it.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) q9asset::sync_host_folder(*it);

    const fs::path old = sibling(dest, ".old");
    // A rename onto a folder that still has files in it fails, so the ".old" name must be free
    // first.
    remover(old);
    const bool had = fs::exists(fs::symlink_status(dest, ec));
    if (had) {
        fs::rename(dest, old, ec);
        if (ec) return failed("cannot replace " + utf8_of(dest));
    }
    fs::rename(work, dest, ec);
    if (ec) {
        std::error_code back;
        // The new pack could not take its place, so the earlier one gets its name back.
        if (had) fs::rename(old, dest, back);
        return failed("cannot rename " + utf8_of(work));
    }
    q9asset::sync_host_folder(parent);
    remover(old);
    return true;
}

}  // namespace

bool filesystem_space(const fs::path& folder, uint64_t* available) {
    std::error_code ec;
    // Uses the space open to an ordinary user, which can be less than the total free space.
    const fs::space_info info = fs::space(folder, ec);
    if (ec) return false;
    *available = info.available;
    return true;
}

bool dj_import_worker(const DiscLanguagePack& pack, const fs::path& data, const std::string& english,
                      const CopyProgress& progress, Pack kind, std::string* err, const Remover& remover,
                      const SpaceQuery& space) {
    if (data.empty() || normalise_language_code(pack.code).empty() || language_letter(pack.code) == 0) {
        if (err) *err = "not a language with a voice of its own";
        return false;
    }
    const fs::path dest = pack_folder(data, pack.code, kind);
    const fs::path work = sibling(dest, ".part");
    // A swap cut short between its two renames left the earlier pack only in
    // its ".old" folder: it goes back first, so that an import failing now
    // does not leave the player without the pack they had.
    std::error_code ec;
    const fs::path old = sibling(dest, ".old");
    if (!fs::exists(fs::symlink_status(dest, ec)) && fs::is_directory(fs::symlink_status(old, ec)))
        fs::rename(old, dest, ec);
    // Allocations and the callbacks handed in can throw; a std::thread whose function lets an
    // exception out ends the program.
    try {
        return run(pack, dest, work, english, progress, kind, err, remover, space);
    } catch (const std::exception& e) {
        remover(work);
        if (err) *err = std::string("the import stopped: ") + e.what();
    } catch (...) {
        remover(work);
        if (err) *err = "the import stopped";
    }
    return false;
}

}  // namespace q9asset::language
