// The download half of a one-click update: the release's checksum list and
// its signature are fetched, the signature is proved with the release key
// built into the launcher, and only then is the package of this platform
// downloaded, checked against its signed SHA-256 and stored durably in the
// downloads folder. Installing it is the installer's work (update/installer.h).
//
// The release key (an OpenSSH "ssh-ed25519" public-key line) and the release
// namespace are build settings (Q9_RELEASE_KEY, Q9_RELEASE_NAMESPACE). A
// build without a key has one-click updates switched off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "update/https.h"
#include "update/release.h"
#include "update/sign.h"

namespace q9launcher::oneclick {

// The signed checksum list and its signature, as a release names them.
inline constexpr std::string_view kSumsName = "SHA256SUMS";
inline constexpr std::string_view kSignatureName = "SHA256SUMS.sig";

// Size caps: the two small files, and the package.
inline constexpr uint64_t kSumsCap = 65536;
inline constexpr uint64_t kSignatureCap = 65536;
inline constexpr uint64_t kPackageCap = 0x80000000;

enum class Step { CheckingSignature = 0, Downloading = 1, CheckingDownload = 2, Writing = 3 };

// A shared flock on a stored package, let go with the last copy.
struct PackageHold {
    int fd = -1;
    ~PackageHold();
};

struct FetchResult {
    bool ok = false;
    std::string error;           // empty when ok
    std::filesystem::path file;  // the stored package, set when ok
    std::string sha256;          // its signed SHA-256 (lower-case hex), which the installer checks again
    // Holds the package from before it has its name until the result goes,
    // so that another launcher's clean_downloads leaves a pending install's
    // package alone.
    std::shared_ptr<const PackageHold> hold;
};

// One request: address, download flag, size cap.
using Fetch = std::function<update::Response(const std::string& url, bool download, uint64_t cap)>;
using StepReport = std::function<void(Step)>;

// The built-in key line and namespace of this build (the key line may be
// empty).
std::string_view release_key_line();
std::string_view release_namespace();

// The built-in release key; false when the build has none or its line does
// not parse.
bool release_key(sign::Ed25519Key& key);

// Downloads and proves the package of `platform` in `release`, and stores it
// as `downloads/<package name>` (through "<name>.part"). Nothing is written
// before the signature, the list entry, the versions and the package's
// digest have all passed. The failure texts name the file or the versions:
//   "the release has no package for this system",
//   "the release is not signed (no SHA256SUMS / SHA256SUMS.sig)",
//   "could not download <file> (HTTP <status>)", "could not download <file> (<reason>)",
//   "the update's signature is not valid: <phrase of verify_sshsig>",
//   "<package> is not in the signed list", "<package> carries no version in its name",
//   "the signed package is version <v>, not the release's <tag>",
//   "the installed version is not known",
//   "the signed package (<v>) is not newer than the installed version (<v>)",
//   "the download does not match the signed list (damaged or changed)",
//   "could not write the download to <folder>: <reason>"
// The signature must carry the built-in release namespace. `step` may be empty.
FetchResult fetch_package(const update::Release& release, update::Platform platform, std::string_view installed,
                          const sign::Ed25519Key& key, const Fetch& fetch, const std::filesystem::path& downloads,
                          const StepReport& step);

// At start-up: removes the packages ("vantor3-native-*" files, and their
// ".part") that an install cut short left in the downloads folder, except
// those that someone holds (a pending install of another launcher: its
// FetchResult, or the installer reading it). Links, folders and other names
// stay. Each removal is a console line.
void clean_downloads(const std::filesystem::path& downloads);

}  // namespace q9launcher::oneclick
