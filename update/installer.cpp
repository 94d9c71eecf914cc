// Installing a package, going back, the start-up clean-up and the install
// facts.
#include "update/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/paths.h"
#include "core/sha256.h"
#include "update/package_reader.h"

namespace q9launcher::installer {

namespace fs = std::filesystem;

namespace {

// Caps the plan and the log that undo_leftovers reads: a plan over 64 MiB stays where it is, and a
// log over it is treated as empty.
constexpr uint64_t kJournalCap = 67108864;
// Cut from the package's top folder name when the package has no usable VERSION.txt; the substr in
// install needs a top name at least this long.
constexpr std::string_view kTopPrefix = "vantor3-native-";
constexpr std::string_view kVersionPrefix = "Vantor 3 native port ";
// A lock file that another holder removes each time this one opens it is
// given up on after this many tries.
constexpr int kLockTries = 16;

// `rel` must be relative: with an absolute right side, the path operator / would drop the folder.
fs::path at(const fs::path& folder, std::string_view rel) { return folder / q9launcher::path_from_utf8(rel); }

// lstat sees the name itself, so a dangling link counts as present; a rename that does not replace
// would collide with it too.
bool exists_nofollow(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// A link to a folder gives false here, so install and roll_back move such a link aside like a
// file.
bool is_folder_nofollow(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string files_rel(std::string_view rel) { return std::string(kStaging) + "/files/" + std::string(rel); }
std::string previous_rel(std::string_view rel) { return std::string(kPrevious) + "/" + std::string(rel); }

// The folders above a relative path in the install folder (links followed):
// missing ones join `missing`; anything but a folder there is a refusal.
std::string check_folders_above(const fs::path& install_folder, const std::string& rel,
                                std::set<std::string>& missing) {
    // For "a/b/c.txt" this looks at "a", then "a/b"; the last part is left to the caller. The set
    // sorts "a" before "a/b", so the 'C' steps made from it create parents before children.
    for (size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1)) {
        std::string prefix = rel.substr(0, cut);
        struct stat st;
        if (::stat(at(install_folder, prefix).c_str(), &st) != 0) {
            missing.insert(prefix);
        } else if (!S_ISDIR(st.st_mode)) {
            return prefix + ": the install folder has a file there, the update needs a folder";
        }
    }
    return {};
}

// The rest of the descriptor into the hash.
bool hash_rest(int fd, q9port::Sha256& hash) {
    // Reads from the descriptor's current position to the end, so the caller decides where the
    // hash starts. A read interrupted by a signal is tried again.
    std::vector<uint8_t> buf(65536);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        hash.update(buf.data(), size_t(n));
    }
}

// Letters A to F are folded to lower case on both sides, so "0A" equals "0a"; other characters
// must match exactly, and a different length is a mismatch.
bool same_hex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'F') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'F') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

Result failed(std::string error) {
    Result r;
    r.error = std::move(error);
    return r;
}

// Takes the install lock for an install or a roll-back; false with the
// reason when another holds it or it cannot be made.
bool lock_for_change(const fs::path& install_folder, std::optional<InstallLock>& lock, std::string& err) {
    // Looked at before the lock, so that a missing folder gets its own message instead of a
    // failure to open the lock file. stat follows links: the install folder itself may be a link
    // to a folder.
    struct stat st;
    if (::stat(install_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = "the install folder " + q9launcher::utf8_of(install_folder) + " is not there";
        return false;
    }
    // Built inside the caller's optional, so the lock lasts until the caller returns, through the
    // whole swap.
    lock.emplace(install_folder);
    if (lock->held()) return true;
    err = lock->error();
    return false;
}

// Unpacks the package from its one open descriptor into the staging area,
// hashing exactly the bytes that are read.
std::string unpack(int fd, bool zip, const fs::path& files, EntryCheck& check, std::string_view signed_sha256) {
    constexpr const char* kMismatch = "the package does not match its signed checksum";
    q9port::Sha256 hash;
    if (::lseek(fd, 0, SEEK_SET) != 0) return "cannot read the package";
    // A zip is hashed in full before an entry is unpacked. A tar.gz is unpacked while it is
    // hashed, so its files can already be in staging when the mismatch shows; install then
    // discards the staging area.
    if (zip) {
        // The whole archive first (the directory lies at its end), then the
        // entries from the same open file.
        if (!hash_rest(fd, hash)) return "cannot read the package";
        if (!same_hex(q9port::sha256_hex(hash.finish()), signed_sha256)) return kMismatch;
        // Opening through /proc/self/fd reaches the file behind this descriptor, even if the
        // package's path has since been given to another file.
        return read_zip("/proc/self/fd/" + std::to_string(fd), files, check);
    }
    std::string err = read_tar_gz_fd(fd, files, check, &hash);
    // The reader may stop before the end of the file, but the checksum covers every byte. The rest
    // is hashed even after an unpacking error, so that a mismatch is reported in preference to
    // that error.
    if (!hash_rest(fd, hash)) return err.empty() ? "cannot read the package" : err;
    if (!same_hex(q9port::sha256_hex(hash.finish()), signed_sha256)) return kMismatch;
    return err;
}

}  // namespace

// ===========================================================================
// [SECTION] The install lock
// ===========================================================================

InstallLock::InstallLock(const fs::path& install_folder) : path_(install_folder / kLock) {
    // Takes the error number as a value, because calls made in between, such as close, may change
    // errno.
    const auto cannot = [this](int e) {
        error_ = "cannot lock " + q9launcher::utf8_of(path_) + ": " + std::strerror(e);
    };
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        // O_NOFOLLOW refuses a link under the lock's name, and O_NONBLOCK keeps the open from
        // waiting on a special file. O_CLOEXEC matters because an flock belongs to the open file:
        // a started program that inherited the descriptor would keep the lock alive.
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            cannot(errno);
            return;
        }
        // Does not wait: a lock held elsewhere ends the constructor at once with kBusy. The loop
        // goes round again only when the locked file turns out not to be the named one.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK)
                error_ = kBusy;
            else
                cannot(e);
            return;
        }
        // The holder before may have removed the file between the open and
        // the flock: then the lock is on a file of no name, and another
        // launcher may lock a new one.
        struct stat held, named;
        // Device and inode together identify a file, so equal pairs mean that the name still leads
        // to the file locked here.
        if (::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    error_ = "cannot lock " + q9launcher::utf8_of(path_) + ": the lock file keeps changing";
}

InstallLock::~InstallLock() {
    // Without the lock the file may belong to another holder, so it must not be removed.
    if (fd_ < 0) return;
    // Removed before it is let go, so that no taker ever holds a lock on a
    // file of no name while another holds the named one.
    (void)::unlink(path_.c_str());
    ::close(fd_);
}

// ===========================================================================
// [SECTION] Installing
// ===========================================================================

Result install(const fs::path& package, const fs::path& install_folder, const Limits& limits,
               std::string_view signed_sha256) {
    const std::string cannot_read = "cannot read the package " + q9launcher::utf8_of(package);
    int fd = ::open(package.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed(cannot_read);
    // Closes the package on every return, which also ends the shared flock below. Declared before
    // the lock, it is destroyed after it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    uint8_t magic[4] = {};
    // Asked of the open descriptor, not the path, so the answer is about the very file that is
    // read later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return failed(cannot_read);
    // Held while it is read: the start-up clean-up of the downloads folder
    // leaves a package alone that someone holds.
    (void)::flock(fd, LOCK_SH | LOCK_NB);
    // pread leaves the file position alone. A short read is no error here: two bytes are enough to
    // recognise gzip, while zip needs all four.
    ssize_t got = ::pread(fd, magic, 4, 0);
    if (got < 0) return failed(cannot_read);
    bool zip = got == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0;
    bool gz = got >= 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    if (!zip && !gz) return failed("not a release package (a .zip or .tar.gz)");
    std::optional<InstallLock> lock;

    std::string err;
    // Taken after the format check, so a file that is no package is refused without a lock file
    // being made.
    if (!lock_for_change(install_folder, lock, err)) return failed(err);
    if (!prepare_staging(install_folder, &err)) return failed(err);
    const fs::path files = install_folder / kStaging / "files";
    // Besides applying the limits, `check` brings back the unpacked files' relative paths and the
    // top folder's name, which the steps and the manifest are built from.
    EntryCheck check(limits);
    if (std::string why = unpack(fd, zip, files, check, signed_sha256); !why.empty()) {
        discard_staging(install_folder);
        return failed(why);
    }

    std::vector<std::string> list = check.file_list;
    std::sort(list.begin(), list.end());
    std::set<std::string> missing;
    for (const std::string& rel : list) {
        // These checks run over the whole list before a step is carried out, so a refusal only has
        // the staging area to discard.
        if (is_folder_nofollow(at(install_folder, rel))) {
            discard_staging(install_folder);
            return failed(rel + ": the install folder has a folder there, the update has a file");
        }
        if (std::string why = check_folders_above(install_folder, rel, missing); !why.empty()) {
            discard_staging(install_folder);
            return failed(why);
        }
    }
    const fs::path previous = install_folder / kPrevious;
    bool have_previous = exists_nofollow(previous);
    if (have_previous && !is_folder_nofollow(previous)) {
        discard_staging(install_folder);
        return failed(std::string(kPrevious) + " in the install folder is not a folder");
    }

    Manifest manifest;
    manifest.installed = read_version_file(files);
    // With the top folder "vantor3-native-1.2" this gives "1.2".
    if (manifest.installed.empty()) manifest.installed = check.top.substr(kTopPrefix.size());
    // Must be read before the swap, while the install folder still holds the old VERSION.txt.
    manifest.previous = read_version_file(install_folder);
    if (manifest.previous.empty()) manifest.previous = "unknown";

    std::vector<SwapStep> steps;
    if (have_previous) {
        // The old previous-version is renamed into the trash, not deleted, so that undoing the
        // swap can bring it back.
        std::string aside = trash_name(install_folder, kPrevious);
        if (aside.empty()) {
            discard_staging(install_folder);
            return failed(std::string(kPrevious) + " cannot be set aside: no free name in " + kTrash);
        }
        steps.push_back({'D', kPrevious, aside});
    }
    // Comes after the 'D' step, which frees the name, and before the moves that put files into the
    // new folder.
    steps.push_back({'N', kPrevious, {}});
    for (const std::string& folder : missing) steps.push_back({'C', folder, {}});
    for (const std::string& rel : list) {
        ManifestEntry entry{rel, false, true};
        // The old file has to leave first, since renames do not replace. For "game.bin" present in
        // both: "game.bin" goes to "previous-version/game.bin", then the staged file goes to
        // "game.bin". A file new to the folder gets the second move alone and stays kept = false.
        if (exists_nofollow(at(install_folder, rel))) {
            steps.push_back({'R', rel, previous_rel(rel)});
            entry.kept = true;
        }
        steps.push_back({'R', files_rel(rel), rel});
        manifest.entries.push_back(std::move(entry));
    }
    // Written in staging, where a failure has not yet changed an installed file.
    if (!write_text_file_synced(install_folder / kStaging / "update-manifest", manifest_text(manifest))) {
        discard_staging(install_folder);
        return failed(std::string("cannot write ") + kStaging + "/update-manifest");
    }
    // The last step, so the manifest reaches previous-version after all the files it lists.
    steps.push_back({'R', std::string(kStaging) + "/update-manifest", previous_rel(".update-manifest")});
    return swap(install_folder, steps, list.size(), "the update");
}

// ===========================================================================
// [SECTION] Start-up clean-up
// ===========================================================================

bool leftovers_present(const fs::path& install_folder) {
    // A lock file alone also counts, as after a launcher that was killed while holding it;
    // clean_leftovers removes it by taking the lock and letting go.
    return exists_nofollow(install_folder / kStaging) || exists_nofollow(install_folder / kTrash) ||
           exists_nofollow(install_folder / kLock);
}

void clean_leftovers(const fs::path& install_folder, q9asset::RemoveProgress* progress) {
    // Most starts find nothing: no lock is taken (nor a lock file made in a
    // folder that may not be writable).
    if (!leftovers_present(install_folder)) return;
    InstallLock lock(install_folder);
    if (!lock.held()) {
        std::fprintf(stderr, "[installer] %s: %s; the update files there are left as they are\n",
                     q9launcher::utf8_of(install_folder).c_str(), lock.error().c_str());
        return;
    }
    // Checked under the lock and ahead of undo_leftovers, which makes the same check but returns
    // without a message.
    if (const std::string why = work_folders_fault(install_folder); !why.empty()) {
        std::fprintf(stderr, "[installer] %s: %s; the update files there are left as they are\n",
                     q9launcher::utf8_of(install_folder).c_str(), why.c_str());
        return;
    }
    undo_leftovers(install_folder, progress);
}

void undo_leftovers(const fs::path& install_folder, q9asset::RemoveProgress* progress) {
    // Nothing is read from, written to or moved through a staging area or a
    // trash that is not a folder of the install folder.
    if (!work_folders_fault(install_folder).empty()) return;
    const fs::path staging = install_folder / kStaging;
    const fs::path plan = staging / "swap-plan";
    // Without a plan there is no swap to undo: either none had begun or the last one became final.
    // What is left is rubbish.
    if (!exists_nofollow(plan)) {
        discard_staging(install_folder, progress);
        return;
    }
    std::string text;
    std::vector<SwapStep> steps;
    // On an unreadable plan the staging area must stay, because a roll-back cut short may have the
    // current version's files parked in it.
    if (!read_limited(plan, kJournalCap, text) || !parse_plan(text, steps)) return;
    std::string log;
    // A missing log counts as no step done; undo_swap still looks at the first group, whose log
    // lines a crash may have lost.
    if (!read_limited(staging / "swap-done", kJournalCap, log)) log.clear();
    // The plan goes only after a complete undo, and before staging is taken apart. A crash between
    // the two then leaves a staging area without a plan, which the next start simply discards.
    if (!undo_swap(install_folder, steps, parse_log(log))) return;
    (void)::unlink(plan.c_str());
    if (!exists_nofollow(plan)) discard_staging(install_folder, progress);
}

// ===========================================================================
// [SECTION] Going back
// ===========================================================================

bool can_roll_back(const fs::path& install_folder) {
    // Takes no lock, so the answer can be out of date by the time of a click; roll_back asks the
    // same questions again under the lock.
    Manifest manifest;
    return read_manifest(install_folder, manifest) && previous_complete(install_folder, manifest);
}

std::string previous_version(const fs::path& install_folder) {
    Manifest manifest;
    if (!read_manifest(install_folder, manifest) || !previous_complete(install_folder, manifest)) return {};
    return manifest.previous.empty() ? "unknown" : manifest.previous;
}

Result roll_back(const fs::path& install_folder) {
    constexpr const char* kNothing = "there is no complete earlier version to go back to";
    std::optional<InstallLock> lock;
    std::string err;
    if (!lock_for_change(install_folder, lock, err)) return failed(err);
    // Undone first, because a swap cut short may have left previous-version half changed.
    // clean_leftovers would not do here: it opens the lock file anew and would find it busy with
    // the lock held above.
    undo_leftovers(install_folder);
    Manifest old;
    if (!read_manifest(install_folder, old) || !previous_complete(install_folder, old)) return failed(kNothing);
    if (!prepare_staging(install_folder, &err)) return failed(err);
    // Read again once staging is ready, so that the moves rest on the manifest and files as they
    // stand at that point.
    if (!read_manifest(install_folder, old) || !previous_complete(install_folder, old)) {
        discard_staging(install_folder);
        return failed(kNothing);
    }
    // The two versions change places, so a second roll_back returns to the version being left now.
    Manifest fresh;
    fresh.installed = old.previous;
    fresh.previous = old.installed;
    std::set<std::string> missing;
    std::vector<SwapStep> moves;
    uint64_t count = 0;
    for (const ManifestEntry& e : old.entries) {
        const std::string& p = e.path;
        if (is_folder_nofollow(at(install_folder, p))) {
            discard_staging(install_folder);
            return failed(p + ": the install folder has a folder there");
        }
        // Goes by the folder, not by the manifest's `present`, since a file may have been deleted
        // or added after the update.
        bool here = exists_nofollow(at(install_folder, p));
        if (e.kept) {
            if (std::string why = check_folders_above(install_folder, p, missing); !why.empty()) {
                discard_staging(install_folder);
                return failed(why);
            }
            if (!here) {
                moves.push_back({'R', previous_rel(p), p});
            } else {
                // Both places are taken and renames do not replace, so the files rotate through
                // staging: current to staging, earlier to the install folder, then staging to
                // previous-version.
                moves.push_back({'R', p, files_rel(p)});
                moves.push_back({'R', previous_rel(p), p});
                moves.push_back({'R', files_rel(p), previous_rel(p)});
            }
        } else if (here) {
            // A file the earlier version did not have is put aside, so that going forward again
            // can bring it back.
            moves.push_back({'R', p, previous_rel(p)});
        }
        // The flags swap roles: what is here now becomes the kept file, and what was kept becomes
        // the present one. A file the update added (kept false, here true) is recorded as kept
        // true, present false.
        fresh.entries.push_back({p, here, e.kept});
        // An entry with no file on either side makes no move and is not counted, though it stays
        // in the manifest.
        if (here || e.kept) ++count;
    }
    std::vector<SwapStep> steps;
    // Folders come before all moves, since an earlier file may return to a folder that is gone.
    for (const std::string& folder : missing) steps.push_back({'C', folder, {}});
    steps.insert(steps.end(), moves.begin(), moves.end());
    // The manifest being replaced goes aside, the new one takes its place.
    if (!write_text_file_synced(install_folder / kStaging / "update-manifest", manifest_text(fresh))) {
        discard_staging(install_folder);
        return failed(std::string("cannot write ") + kStaging + "/update-manifest");
    }
    // The old manifest must leave before the new one can take its name.
    steps.push_back({'R', previous_rel(".update-manifest"), std::string(kStaging) + "/old-manifest"});
    steps.push_back({'R', std::string(kStaging) + "/update-manifest", previous_rel(".update-manifest")});
    return swap(install_folder, steps, count, "going back");
}

// ===========================================================================
// [SECTION] Install facts
// ===========================================================================

std::string read_version_file(const fs::path& folder) {
    std::string text;
    if (!read_limited(folder / "VERSION.txt", 4096, text)) return {};
    // Without a line break find gives npos, and the whole text is kept.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // "Vantor 3 native port 1.4" becomes "1.4"; a line without the prefix is kept as it is.
    if (text.rfind(kVersionPrefix, 0) == 0) text.erase(0, kVersionPrefix.size());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.size() > 100) {
        // Steps back over UTF-8 continuation bytes so that no character is split: with a
        // three-byte character at bytes 99 to 101, the cut moves from 100 to 99 and the character
        // is dropped whole.
        size_t cut = 100;
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    // One control character, a tab included, makes the whole version unusable. The cast keeps
    // UTF-8 bytes from counting as negative where char is signed.
    for (char c : text)
        if (uint8_t(c) < 0x20) return {};
    return text;
}

std::string installed_version(const fs::path& install_folder) {
    std::string v = read_version_file(install_folder);
    // In a macOS app bundle the program lies in Contents/MacOS and its data beside it in
    // Contents/Resources.
    if (v.empty() && install_folder.filename() == "MacOS")
        v = read_version_file(install_folder.parent_path() / "Resources");
    return v;
}

std::string install_blocker(const fs::path& install_folder, bool appimage, bool flatpak) {
    // Both package kinds are answered before the disk is touched, whatever the folder would allow.
    if (appimage)
        return "this is an AppImage, which cannot change itself: download the new AppImage from the release page";
    if (flatpak) return "this is a Flatpak: update it with your software manager (or flatpak update)";
    std::error_code ec;
    if (install_folder.empty() || !fs::is_directory(install_folder, ec)) return "the install folder was not found";
    // Really writes a file instead of reading permission bits, so a read-only mount or a full disk
    // shows up too. A probe left by an earlier run is removed first.
    const fs::path probe = install_folder / ".update-write-test";
    (void)::unlink(probe.c_str());
    bool ok = false;
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ok = ::write(fd, "x", 1) == 1;
        // Some file systems report a failed write only at close, so that counts as not writable.
        if (::close(fd) != 0) ok = false;
    }
    (void)::unlink(probe.c_str());
    if (ok) return {};
    return "the install folder (" + q9launcher::utf8_of(install_folder) +
           ") cannot be written by you: move the game to a folder of your own, or download the update from the release page";
}

}  // namespace q9launcher::installer
