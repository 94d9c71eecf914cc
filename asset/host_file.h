// Files of the host's file system, read and written one way by the whole
// program.
//
// Reading: every open of a file from outside is non-blocking, closed on exec
// and never a controlling terminal, and takes only a regular file (links
// followed). A named pipe, a device or a link to /dev/zero in the place of a
// settings file, a save, a log or a disc image is refused at once, instead of
// blocking the caller or feeding it bytes without end. Whole-file reads stop
// at the caller's cap.
//
// Writing: a new file is written under a unique temporary name beside its
// target ("<target>.tmp-" and 12 letters or digits), created exclusively and
// never through a link, then synced and renamed into the target's place, and
// the folder is synced. Two processes writing one file each publish a whole
// version; a crash leaves the old file or the new one. A writer holds an
// advisory lock on its temporary while it exists, so the next write of the
// same target can tell a crashed writer's temporary from a live one, and
// removes it. A target that is a symbolic link is written at the link's
// destination and stays a link. Reasons name the temporary by its stem,
// "<target>.tmp".
//
// Files read and written back (the launcher's and the game's settings and
// lists): a reader tells "nothing at the name" (defaults, and writing them is
// fine) from "something there that cannot be read", which is never replaced.
// Writers that read, merge and write back one file hold its lock (FileLock,
// "<target>.lock" beside it) from the read to the rename, so that no one's
// change is lost between another's read and rename.
//
// Every function may be called from any thread and none throws.
//
// [SECTION] Opening and reading
// [SECTION] Writing
// [SECTION] Files read and written back
// [SECTION] The lock of a file that several processes write
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9asset {

// ---------------------------------------------------------------- [SECTION] Opening and reading

// Why a read failed.
enum class ReadFault { none, cannot_open, not_regular, too_large, cannot_read };

// The regular file at `path` opened read-only for positioned reads, or -1.
// `size` gets its size in bytes. The caller closes the descriptor. Reasons:
//   "cannot open <path> (<system message>)", "<path> is not a regular file"
int open_host_file(const std::filesystem::path& path, uint64_t* size = nullptr, std::string* err = nullptr,
                   ReadFault* fault = nullptr);

// As open_host_file, but a link at `path` itself is refused (O_NOFOLLOW)
// rather than followed: for a file that a walk found as a regular file,
// which must not lead elsewhere by the time it is read. Reasons as
// open_host_file ("cannot open <path> (Too many levels of symbolic links)").
int open_host_file_no_link(const std::filesystem::path& path, uint64_t* size = nullptr, std::string* err = nullptr,
                           ReadFault* fault = nullptr);

// The whole regular file into `out` when it holds at most `cap` bytes; `out`
// is left as it was on failure. Files that report no size (those of /proc)
// are read to their end within the cap. Reasons: those of open_host_file,
//   "<path> is larger than <cap> bytes", "cannot read <path> (<system message>)"
bool read_host_file(const std::filesystem::path& path, std::string& out, uint64_t cap, std::string* err = nullptr,
                    ReadFault* fault = nullptr);
bool read_host_file(const std::filesystem::path& path, std::vector<uint8_t>& out, uint64_t cap,
                    std::string* err = nullptr, ReadFault* fault = nullptr);

// The first `cap` bytes of the regular file (all of a shorter one): a longer
// file is not a failure. Reasons as read_host_file.
bool read_host_head(const std::filesystem::path& path, std::string& out, uint64_t cap, std::string* err = nullptr,
                    ReadFault* fault = nullptr);

// A short reason for a failed open or read, for a caller that names the
// file in a sentence of its own: "not a regular file", "larger than <cap>
// bytes", else the system's message for `error_number` (the errno right
// after an open or read given no reason text: "Permission denied").
std::string read_fault_reason(ReadFault fault, int error_number, uint64_t cap = 0);

// The last modification time of the file or folder at `path` (links
// followed), in whole seconds since 1970; false when it cannot be read, and
// `seconds` is then left as it was (so a caller can set its fallback first).
bool host_file_time(const std::filesystem::path& path, int64_t& seconds);

// Asks the system to back a buffer of at least kHugePagesFrom bytes (not yet
// touched) with huge pages where it offers them, so that filling it costs a
// fault per 2 MiB instead of one per page; the whole-file reads above do it
// for large files. A hint: nothing fails.
inline constexpr size_t kHugePagesFrom = size_t(32) << 20;
void prefer_huge_pages(void* data, size_t size);

// ---------------------------------------------------------------- [SECTION] Writing

// How a finished file takes its target's place.
enum class Publish {
    replace,     // atomically over whatever file is there
    no_replace,  // only when nothing is there (renameat2 RENAME_NOREPLACE)
};

// One new file on its way to its target: create, write (any number of
// times), publish. A temporary that is never published is removed when the
// object goes (or by discard). Not copyable.
class NewFile {
public:
    NewFile() = default;
    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Makes the temporary beside the target (beside a link's final
    // destination when the target is a link), first removing the temporaries
    // of this target that a crashed writer left. Reason:
    //   "cannot create <target>.tmp (<system message>)"
    bool create(const std::filesystem::path& target, std::string* err = nullptr);
    // Appends the bytes. Reason: "cannot write <target>.tmp (<system message>)";
    // after a failure the temporary is gone and publish fails.
    bool write(const void* data, size_t count, std::string* err = nullptr);
    bool write(std::string_view text, std::string* err = nullptr) { return write(text.data(), text.size(), err); }
    // Syncs the bytes when `durable` (a failure is "cannot write ..." and
    // removes the temporary), then renames the temporary into the target's
    // place and, when `durable`, syncs the folder. A refused rename keeps the
    // temporary, so the caller may publish again another way:
    //   replace:    "cannot replace <target> (<system message>)"
    //   no_replace: "cannot create <target> (<system message>)" ("File exists")
    bool publish(Publish how, bool durable, std::string* err = nullptr);
    // Removes an unpublished temporary; nothing once published.
    void discard();

    // The system's error number of the last failure (0 when none).
    int error_number() const { return error_; }
    // The file that publish puts in place: the target, or a link's destination.
    const std::filesystem::path& target() const { return target_; }
    // The temporary's own path; empty when there is none.
    const std::filesystem::path& temp_path() const { return temp_; }

private:
    bool fail(const char* what, const std::filesystem::path& path, int error_number, std::string* err);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;       // open for writing until publish
    int lock_fd_ = -1;  // holds the temporary's lock until it is published or removed
    int error_ = 0;
};

// Creates, writes and publishes a whole file in one call (NewFile's steps
// and reasons).
bool write_host_file(const std::filesystem::path& target, const void* data, size_t count, bool durable,
                     std::string* err = nullptr, Publish how = Publish::replace);

// Creates or truncates the regular file at `path` itself (no temporary; for
// callers that move the file into place themselves), writes the bytes, syncs
// them when `durable` and closes it. A link, a pipe or a device at `path` is
// not written. On failure the file is removed. Reasons:
//   "cannot create <path> (<system message>)", "cannot write <path> (<system message>)"
bool write_host_file_in_place(const std::filesystem::path& path, const void* data, size_t count, bool durable,
                              std::string* err = nullptr);

// Creates a new regular file at `path` for writing, exclusively and never
// through a link (O_CREAT | O_EXCL | O_NOFOLLOW): a name that exists, a
// dangling link included, is refused. For files built inside a fresh work
// folder that is published as a whole. The caller writes with
// write_host_bytes and closes the descriptor; -1 on failure, with the
// system's error number in `error_number`. Reason:
//   "cannot create <path> (<system message>)"
int create_host_file(const std::filesystem::path& path, std::string* err = nullptr, int* error_number = nullptr);

// Writes all bytes to the descriptor, retrying interrupted and partial
// writes. False with errno set.
bool write_host_bytes(int fd, const void* data, size_t count);

// Reads exactly `count` bytes at offset `at` of the descriptor, retrying
// interrupted and partial reads; false on an error and at the file's end
// (a file cut short since it was measured).
bool read_host_bytes_at(int fd, void* data, size_t count, uint64_t at);

// fsync of a folder (opened O_DIRECTORY), so that a rename or create in it
// survives a power loss. False when the folder cannot be opened or synced.
bool sync_host_folder(const std::filesystem::path& folder);

// The name is one of the temporaries NewFile makes for a target named
// `target_name` (the pattern, not whether a writer is alive).
bool is_temporary_name(std::string_view name, std::string_view target_name);

// ---------------------------------------------------------------- [SECTION] Files read and written back

// What a reader found at the name of a file that the program reads and
// later writes back.
enum class Found {
    file,        // a regular file within the cap, read
    nothing,     // nothing there (no such file, a link to nothing, no folder above it): defaults, and writing is fine
    unreadable,  // something that cannot be read (a folder, a pipe, a link loop, a file over the cap, one the
                 // system refuses to open): it is never replaced
};

// read_host_file, telling the two failures apart; `err` gets the reader's
// reason for either ("cannot open <path> (No such file or directory)",
// "<path> is not a regular file", "<path> is larger than <cap> bytes",
// "cannot open <path> (Permission denied)"). `out` changes only when the
// file was read.
Found read_host_file_found(const std::filesystem::path& path, std::string& out, uint64_t cap,
                           std::string* err = nullptr);

// Whether a new version may take the place of what is at `path`: nothing is
// there, or a regular file of at most `cap` bytes that opens for reading.
// Else false with not_replaced_reason of the reader's reason.
bool host_file_replaceable(const std::filesystem::path& path, uint64_t cap, std::string* err = nullptr);

// Why a file the program could not read is not written over:
// "<reason>, so it is not replaced".
std::string not_replaced_reason(std::string_view read_reason);

// ---------------------------------------------------------------- [SECTION] The lock of a file that several processes write

// How long a writer waits for another's lock before it gives up.
inline constexpr std::chrono::milliseconds kFileLockWait{2000};

// The lock every writer of one file holds while it reads the file, merges
// and renames its new version into place. The protocol, which every program
// that writes the file follows:
//   1. open "<target>.lock" (the target's own name with ".lock" added, in
//      its folder) with O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, mode
//      0644: a link at the name is refused, a pipe never blocks;
//   2. refuse anything but a regular file there;
//   3. flock(LOCK_EX | LOCK_NB), tried again for up to kFileLockWait;
//   4. check that the locked file still has that name (fstat and lstat give
//      the same device and inode), else close it and go back to 1;
//   5. read, merge, write the temporary and rename it over the target;
//   6. remove "<target>.lock", then close it (so no one can take a lock on a
//      file of no name while another holds the named one).
// A lock left by a writer that was killed is free (the system lets it go
// with the process), and the next writer takes it. Not copyable; let go
// when the object goes.
class FileLock {
public:
    // Takes the lock of `target`, waiting at most `wait`.
    explicit FileLock(const std::filesystem::path& target, std::chrono::milliseconds wait = kFileLockWait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Why it is not held:
    //   "cannot lock <target> (<lock file>: <system message>)"
    //   "cannot lock <target> (<lock file> is not a regular file)"
    //   "cannot lock <target> (another program held <lock file> for <n> ms)"
    const std::string& error() const { return error_; }

    // "<target>.lock"
    static std::filesystem::path lock_path(const std::filesystem::path& target);

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace q9asset
