#include "update/oneclick.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/durable_write.h"
#include "core/paths.h"
#include "core/sha256.h"
#include "update/version.h"

#ifndef Q9_RELEASE_KEY
#define Q9_RELEASE_KEY ""
#endif
#ifndef Q9_RELEASE_NAMESPACE
#define Q9_RELEASE_NAMESPACE "q9port-release-sums@v1"
#endif

namespace q9launcher::oneclick {

namespace {

// One release file: the body of a 200 answer, else the failure text.
bool download(const Fetch& fetch, const update::Asset& asset, uint64_t cap, std::string& body, std::string& error) {
    update::Response response = fetch(asset.url, true, cap);
    if (!response.ok) {
        error =
            "could not download " + asset.name + " (" + (response.error.empty() ? "no answer" : response.error) + ")";
        return false;
    }
    if (response.status != 200) {
        error = "could not download " + asset.name + " (HTTP " + std::to_string(response.status) + ")";
        return false;
    }
    body = std::move(response.body);  // the package may be 2 GiB: never copied
    return true;
}

// A shared flock on the open file, through a descriptor of its own.
std::shared_ptr<const PackageHold> hold_file(int fd) {
    auto hold = std::make_shared<PackageHold>();
    hold->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (hold->fd < 0 || ::flock(hold->fd, LOCK_SH | LOCK_NB) != 0) return nullptr;
    return hold;
}

// The package written while it arrives, into a file of the downloads folder
// that has no name until its digest has passed (an O_TMPFILE file): a download
// that fails its check leaves nothing behind, and the durable write of a large
// package runs beside the download instead of after it. Anything this cannot
// do (no such files on the drive, a short write) leaves the ordinary write
// after the check to store the package.
class StagedPackage {
public:
    explicit StagedPackage(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
        (void)folder;
#endif
    }
    ~StagedPackage() {
        if (fd_ >= 0) ::close(fd_);
    }
    StagedPackage(const StagedPackage&) = delete;
    StagedPackage& operator=(const StagedPackage&) = delete;

    void write(const char* data, size_t size) {
        if (fd_ < 0 || broken_) return;
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                broken_ = true;
                return;
            }
            data += n;
            size -= size_t(n);
            written_ += uint64_t(n);
        }
        // Start the drive's writes of what has come so far, so that the sync
        // at the end finds little left to do.
        if (written_ - flushed_ >= kWriteBehind) {
#ifdef SYNC_FILE_RANGE_WRITE
            ::sync_file_range(fd_, off_t(flushed_), off_t(written_ - flushed_), SYNC_FILE_RANGE_WRITE);
#endif
            flushed_ = written_;
        }
    }

    // True when every byte of a body of `size` bytes went into the file.
    bool whole(uint64_t size) const { return fd_ >= 0 && !broken_ && written_ == size; }

    // Synced, held, given the name `part`, then renamed over `target` with
    // the folder synced: the same end as the ordinary write. False leaves no
    // name.
    bool publish(const std::filesystem::path& part, const std::filesystem::path& target,
                 std::shared_ptr<const PackageHold>& hold, std::string* err) {
        if (::fsync(fd_) != 0) return false;
        // Held from before it has a name; once named, through a descriptor of
        // the named file (a descriptor of the nameless file reads as deleted).
        hold = hold_file(fd_);
        if (!hold) return false;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            // A ".part" an interrupted earlier run left behind.
            if (errno != EEXIST || ::unlink(part.c_str()) != 0 ||
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return false;
        }
        if (!replace_file_synced(part, target, err)) return false;
        const int named = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (named >= 0) {
            if (std::shared_ptr<const PackageHold> again = hold_file(named)) hold = std::move(again);
            ::close(named);
        }
        return true;
    }

private:
    static constexpr uint64_t kWriteBehind = uint64_t(32) << 20;
    int fd_ = -1;
    bool broken_ = false;
    uint64_t written_ = 0, flushed_ = 0;
};

bool is_stored_name(std::string_view name) {
    constexpr std::string_view kPrefix = "vantor3-native-";
    return name.size() > kPrefix.size() && name.substr(0, kPrefix.size()) == kPrefix;
}

// At most this many names of the downloads folder are looked at.
constexpr size_t kMaxScanned = 4096;

FetchResult failed(std::string text) {
    FetchResult result;
    result.error = std::move(text);
    return result;
}

}  // namespace

std::string_view release_key_line() { return Q9_RELEASE_KEY; }
std::string_view release_namespace() { return Q9_RELEASE_NAMESPACE; }

bool release_key(sign::Ed25519Key& key) { return sign::parse_ssh_ed25519(release_key_line(), key); }

FetchResult fetch_package(const update::Release& release, update::Platform platform, std::string_view installed,
                          const sign::Ed25519Key& key, const Fetch& fetch, const std::filesystem::path& downloads,
                          const StepReport& step) {
    auto report = [&step](Step s) {
        if (step) step(s);
    };
    const update::Asset* package = update::package_asset(release, platform);
    if (!package) return failed("the release has no package for this system");
    const update::Asset* sums_asset = update::find_asset(release, kSumsName);
    const update::Asset* sig_asset = update::find_asset(release, kSignatureName);
    if (!sums_asset || !sig_asset) return failed("the release is not signed (no SHA256SUMS / SHA256SUMS.sig)");

    report(Step::CheckingSignature);
    std::string sums, signature, error;
    if (!download(fetch, *sums_asset, kSumsCap, sums, error)) return failed(error);
    if (!download(fetch, *sig_asset, kSignatureCap, signature, error)) return failed(error);
    if (!sign::verify_sshsig(signature, sums, release_namespace(), key, &error)) {
        return failed("the update's signature is not valid: " + error);
    }
    const std::string digest = update::sum_for(sums, package->name);
    if (digest.empty()) return failed(package->name + " is not in the signed list");
    const std::optional<update::Version> version = package_version(package->name);
    if (!version) return failed(package->name + " carries no version in its name");
    const std::optional<update::Version> tag = update::parse_version(release.tag);
    if (!tag || update::compare(*version, *tag) != 0) {
        return failed("the signed package is version " + update::version_text(*version) + ", not the release's " +
                      release.tag);
    }
    const std::optional<update::Version> have = update::parse_version(installed);
    if (!have) return failed("the installed version is not known");
    const update::Version running = update::as_running(*have);
    if (update::compare(*version, running) <= 0) {
        return failed("the signed package (" + update::version_text(*version) +
                      ") is not newer than the installed version (" + update::version_text(running) + ")");
    }

    report(Step::Downloading);
    std::string bytes;
    // Hashed while it arrives when the fetch goes through https_get on this
    // thread; otherwise (or when more than the body went by) afterwards.
    q9port::Sha256 arriving;
    uint64_t seen = 0;
    const std::filesystem::path target = downloads / path_from_utf8(package->name);
    StagedPackage staged(downloads);
    {
        update::BodyWatch watch([&arriving, &staged](const char* data, size_t size) {
            arriving.update(data, size);
            staged.write(data, size);
        });
        const bool got = download(fetch, *package, kPackageCap, bytes, error);
        seen = watch.bytes();
        if (!got) return failed(error);
    }

    report(Step::CheckingDownload);
    const q9port::Sha256Digest sum = seen == bytes.size() ? arriving.finish() : q9port::sha256(bytes);
    if (q9port::sha256_hex(sum) != digest) {
        return failed("the download does not match the signed list (damaged or changed)");
    }

    report(Step::Writing);
    std::filesystem::path part = target;
    part += ".part";
    // The staged file holds exactly the bytes the digest was taken of.
    std::shared_ptr<const PackageHold> hold;
    const bool stored = seen == bytes.size() && staged.whole(seen) && staged.publish(part, target, hold, &error);
    if (!stored) {
        std::error_code ignored;
        std::filesystem::create_directories(downloads, ignored);  // a failure shows in the write below
        bool written = write_file_synced(part, bytes.data(), bytes.size(), &error);
        if (written) {
            // Held before it takes the package's name.
            const int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            hold = fd >= 0 ? hold_file(fd) : nullptr;
            if (fd >= 0) ::close(fd);
            if (!hold) error = "cannot hold " + utf8_of(part);
            written = hold && replace_file_synced(part, target, &error);
        }
        if (!written) return failed("could not write the download to " + utf8_of(downloads) + ": " + error);
    }
    std::printf("[oneclick] the update written to %s\n", utf8_of(target).c_str());
    std::fflush(stdout);
    FetchResult result;
    result.ok = true;
    result.file = target;
    result.sha256 = digest;
    result.hold = std::move(hold);
    return result;
}

PackageHold::~PackageHold() {
    if (fd >= 0) ::close(fd);
}

void clean_downloads(const std::filesystem::path& downloads) {
    DIR* dir = ::opendir(downloads.c_str());
    if (!dir) return;
    const int dir_fd = ::dirfd(dir);
    size_t seen = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (++seen > kMaxScanned) break;
        if (!is_stored_name(e->d_name)) continue;
        const int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        // Removed only when nobody holds it and it is still the file of that
        // name (links and folders do not open here or are not files).
        struct stat held {}, named{};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino && ::unlinkat(dir_fd, e->d_name, 0) == 0) {
            std::printf("[oneclick] removed %s, left by an update that did not finish\n",
                        utf8_of(downloads / path_from_utf8(e->d_name)).c_str());
            std::fflush(stdout);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace q9launcher::oneclick
