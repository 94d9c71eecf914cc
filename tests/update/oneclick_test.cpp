// The signed package download with an injected fetch: checksum lists made by
// sha256sum, signatures by ssh-keygen -Y sign, keys made at run time.
#include "update/oneclick.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/https_loopback.h"
#include "tests/common/ssh_fixtures.h"
#include "tests/common/temp_dir.h"
#include "update/https.h"
#include "update/release.h"

namespace q9launcher::oneclick {
namespace {

namespace fs = std::filesystem;

// The version inside the name matters: it is compared with the release's tag and with the
// installed version.
constexpr const char* kPackage = "vantor3-native-2.1.0-linux-x86_64.tar.gz";

// One request as the code under test made it. run only records the cap and does not enforce it.
struct Call {
    std::string url;
    bool download;
    uint64_t cap;
};

// A release whose files are answered from a table; every request is logged.
class FetchPackage : public ::testing::Test {
public:
    void SetUp() override {
        // The statics are made once, by the first test that runs, and shared by the later ones, so
        // ssh-keygen need not make new keys for each test. The folder is static too, since the key
        // files in it are used for signing later on.
        static q9test::TempDir keys;
        static const q9test::SshKey signer = q9test::make_ssh_key(keys.path(), "release", "ed25519");
        static const q9test::SshKey other = q9test::make_ssh_key(keys.path(), "other", "ed25519");
        signer_ = &signer;
        other_ = &other;
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // unparsed key.
        ASSERT_TRUE(sign::parse_ssh_ed25519(signer.line, key_)) << "ssh-keygen made no key";
        // The order of these three steps matters: make_release copies package_ into the table, and
        // sign_sums needs the package name that make_release sets.
        package_ = q9test::pattern(70000, 21);
        make_release(kPackage, "v2.1.0");
        sign_sums(signer, "");
    }

    // The folder in the address is fixed and does not follow release_.tag, so a case can change
    // the tag and the files are still found.
    std::string url(const std::string& name) const { return update::download_prefix() + "v2.1.0/" + name; }

    // Builds the release description and puts only the package in the table. The list and its
    // signature get their table entries from sign_sums, which has to be called afterwards.
    void make_release(const std::string& package_name, const std::string& tag) {
        package_name_ = package_name;
        release_ = update::Release();
        release_.tag = tag;
        // The failure cases remove assets by position, so this order counts: package first, then
        // the list, then the signature.
        for (const std::string& name : {package_name, std::string("SHA256SUMS"), std::string("SHA256SUMS.sig")}) {
            release_.assets.push_back({name, url(name), 0});
        }
        files_[url(package_name)] = std::string(package_.begin(), package_.end());
    }

    // SHA256SUMS as sha256sum writes it (with `mode` "-b": "*name"), signed
    // by `key` in the release namespace.
    void sign_sums(const q9test::SshKey& key, const std::string& mode) {
        q9test::write_bytes(dir_ / package_name_, package_);
        // A second file gives the list a second entry, so the package's digest has to be found by
        // name.
        q9test::write_bytes(dir_ / "other.zip", q9test::pattern(10, 3));
        // The command runs inside the folder so that the list holds bare file names and not paths.
        const std::string sums = q9test::shell_output("cd " + q9test::quoted(dir_.path()) + " && sha256sum " + mode +
                                                      " " + q9test::quoted(package_name_) + " other.zip");
        q9test::write_bytes(dir_ / "SHA256SUMS", sums);
        files_[url("SHA256SUMS")] = sums;
        // ssh-keygen signs the file on disk, so that file and the table entry for the list must
        // hold the same bytes.
        files_[url("SHA256SUMS.sig")] = q9test::ssh_sign(key, std::string(release_namespace()), dir_ / "SHA256SUMS");
        // A fatal assertion leaves only this function; the caller goes on, with the failure
        // already recorded.
        ASSERT_FALSE(files_[url("SHA256SUMS.sig")].empty()) << "ssh-keygen -Y sign failed";
    }

    // Runs fetch_package once against the tables. The logs are cleared first, so steps_ and calls_
    // describe the latest run only.
    FetchResult run(const std::string& installed = "2.0.0") {
        steps_.clear();
        calls_.clear();
        Fetch fetch = [this](const std::string& u, bool download, uint64_t cap) {
            calls_.push_back({u, download, cap});
            update::Response r;
            auto answer = answers_.find(u);
            // A prepared answer wins over the file table; this is how a case imitates a request
            // that failed before any HTTP status arrived.
            if (answer != answers_.end()) return answer->second;
            auto file = files_.find(u);
            // A file that is not in the table is still a completed request, answered with status
            // 404, as from a real server.
            r.ok = true;
            r.status = file == files_.end() ? 404 : 200;
            if (file != files_.end()) r.body = file->second;
            return r;
        };
        return fetch_package(release_, update::Platform::Linux, installed, key_, fetch, downloads_,
                             [this](Step s) { steps_.push_back(static_cast<int>(s)); });
    }

    // Nothing at all in the downloads folder (or no folder).
    bool downloads_empty() const {
        // A folder that was never created counts as empty, since a failed download need not have
        // made one.
        std::error_code ec;
        return !fs::exists(downloads_, ec) || fs::is_empty(downloads_, ec);
    }

    // Must stay declared before downloads_, whose initial value is built from it.
    q9test::TempDir dir_;
    // Neither level exists when a test starts, so the code under test has to create both.
    fs::path downloads_ = dir_ / "data/updates";
    const q9test::SshKey* signer_ = nullptr;
    const q9test::SshKey* other_ = nullptr;
    sign::Ed25519Key key_{};
    std::vector<uint8_t> package_;
    std::string package_name_;
    update::Release release_;
    std::map<std::string, std::string> files_;
    // Whole responses by address, looked up before files_.
    std::map<std::string, update::Response> answers_;
    std::vector<int> steps_;
    std::vector<Call> calls_;
};

TEST_F(FetchPackage, StoresTheProvedPackage) {
    const FetchResult r = run();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.file, downloads_ / kPackage);
    EXPECT_EQ(q9test::read_bytes(r.file), package_);
    EXPECT_FALSE(fs::exists(downloads_ / (std::string(kPackage) + ".part")));
    // The digest the installer checks again is the signed one.
    const std::string sums = files_[url("SHA256SUMS")];
    // A sha256sum line begins with the digest as 64 hex digits, and the package is the first entry
    // in the list.
    EXPECT_EQ(r.sha256, sums.substr(0, 64));
    // The steps are reported once each and in order, as the numbers 0 to 3.
    EXPECT_EQ(steps_, (std::vector<int>{0, 1, 2, 3}));
    // The list and its signature come first and are capped at 64 KiB each; the package follows
    // with a cap of 2 GiB, which is 0x80000000 bytes.
    ASSERT_EQ(calls_.size(), 3u);
    EXPECT_EQ(calls_[0].url, url("SHA256SUMS"));
    EXPECT_EQ(calls_[0].cap, 65536u);
    EXPECT_EQ(calls_[1].url, url("SHA256SUMS.sig"));
    EXPECT_EQ(calls_[1].cap, 65536u);
    EXPECT_EQ(calls_[2].url, url(kPackage));
    EXPECT_EQ(calls_[2].cap, 0x80000000u);
    for (const Call& c : calls_) EXPECT_TRUE(c.download) << c.url;

    // A package stored by an earlier run is fetched again and replaced.
    q9test::write_bytes(r.file, "old");
    // The file was just overwritten with "old", so finding the full package below shows that the
    // second run really stored it again.
    ASSERT_TRUE(run().ok);
    EXPECT_EQ(q9test::read_bytes(r.file), package_);
}

TEST_F(FetchPackage, BinaryModeEntriesAndTestBuildsAreAccepted) {
    sign_sums(*signer_, "-b");
    // Makes sure sha256sum wrote the star of binary mode; without it this test would merely repeat
    // the ordinary case.
    ASSERT_NE(files_[url("SHA256SUMS")].find(" *vantor3"), std::string::npos);
    FetchResult r = run();
    EXPECT_TRUE(r.ok) << r.error;
    // An installed test build of an older release counts as that release.
    r = run("2.0.0-test-abc");
    EXPECT_TRUE(r.ok) << r.error;
}

// Every failure of the download: its text, and nothing in the downloads folder.
TEST_F(FetchPackage, FailuresWriteNothing) {
    // Each case changes a fresh, valid release in one respect through arrange and then expects one
    // exact error. The lambdas take the fixture by reference from outside its own methods, which
    // is why its members are public.
    struct Case {
        const char* name;
        std::function<void(FetchPackage&)> arrange;
        std::string installed;
        std::string error;
    };
    const std::string pkg = kPackage;
    update::Response silent;  // no answer, no reason
    update::Response timed_out;
    // The response's own reason ends up in the parentheses of the message; the silent response has
    // none, and the message says "no answer" instead.
    timed_out.error = "timed out";
    // The expected texts also show how versions are read: for the installed "v2.1.0-test" the
    // message names 2.1.0, so the leading v and the suffix are dropped, and 2.1.0 is not newer
    // than itself. An equal version is refused just like an older package.
    const std::vector<Case> cases = {
        {"no package", [](FetchPackage& t) { t.release_.assets.erase(t.release_.assets.begin()); }, "2.0.0",
         "the release has no package for this system"},
        {"no signature", [](FetchPackage& t) { t.release_.assets.pop_back(); }, "2.0.0",
         "the release is not signed (no SHA256SUMS / SHA256SUMS.sig)"},
        {"no list", [](FetchPackage& t) { t.release_.assets.erase(t.release_.assets.begin() + 1); }, "2.0.0",
         "the release is not signed (no SHA256SUMS / SHA256SUMS.sig)"},
        {"list 404", [](FetchPackage& t) { t.files_.erase(t.url("SHA256SUMS")); }, "2.0.0",
         "could not download SHA256SUMS (HTTP 404)"},
        {"signature without answer", [silent](FetchPackage& t) { t.answers_[t.url("SHA256SUMS.sig")] = silent; },
         "2.0.0", "could not download SHA256SUMS.sig (no answer)"},
        {"package timed out", [timed_out](FetchPackage& t) { t.answers_[t.url(kPackage)] = timed_out; }, "2.0.0",
         "could not download " + pkg + " (timed out)"},
        {"another key", [](FetchPackage& t) { t.sign_sums(*t.other_, ""); }, "2.0.0",
         "the update's signature is not valid: signed by another key"},
        {"list changed after signing", [](FetchPackage& t) { t.files_[t.url("SHA256SUMS")] += "\n"; }, "2.0.0",
         "the update's signature is not valid: the signature does not match"},
        {"not in the list",
         [](FetchPackage& t) {
             // This list is genuine and signed with the right key but names only other.zip, so the
             // signature holds and the lookup of the package is what fails.
             const std::string sums =
                 q9test::shell_output("cd " + q9test::quoted(t.dir_.path()) + " && sha256sum other.zip");
             // The copy on disk has to be replaced before signing, because the signature is made
             // from that file.
             q9test::write_bytes(t.dir_ / "SHA256SUMS", sums);
             t.files_[t.url("SHA256SUMS")] = sums;
             t.files_[t.url("SHA256SUMS.sig")] =
                 q9test::ssh_sign(*t.signer_, std::string(release_namespace()), t.dir_ / "SHA256SUMS");
         },
         "2.0.0", pkg + " is not in the signed list"},
        {"no version in the name",
         [](FetchPackage& t) {
             // The release is renamed before it is signed, so the odd name stands in a valid
             // signed list and the refusal comes from the name alone.
             t.make_release("vantor3-native-latest-linux-x86_64.tar.gz", "v2.1.0");
             t.sign_sums(*t.signer_, "");
         },
         "2.0.0", "vantor3-native-latest-linux-x86_64.tar.gz carries no version in its name"},
        {"package of another version",
         [](FetchPackage& t) {
             // The name says 2.1.1 and the tag v2.1.0. The signature covers the name in the list
             // but not the tag, so the two have to agree.
             t.make_release("vantor3-native-2.1.1-linux-x86_64.tar.gz", "v2.1.0");
             t.sign_sums(*t.signer_, "");
         },
         "2.0.0", "the signed package is version 2.1.1, not the release's v2.1.0"},
        {"tag is no version", [](FetchPackage& t) { t.release_.tag = "latest"; }, "2.0.0",
         "the signed package is version 2.1.0, not the release's latest"},
        {"installed unknown", [](FetchPackage&) {}, "", "the installed version is not known"},
        {"same version", [](FetchPackage&) {}, "2.1.0",
         "the signed package (2.1.0) is not newer than the installed version (2.1.0)"},
        {"same version, a test build", [](FetchPackage&) {}, "v2.1.0-test",
         "the signed package (2.1.0) is not newer than the installed version (2.1.0)"},
        {"newer installed", [](FetchPackage&) {}, "3.0.0",
         "the signed package (2.1.0) is not newer than the installed version (3.0.0)"},
        {"damaged download", [](FetchPackage& t) { t.files_[t.url(kPackage)][100] ^= 1; }, "2.0.0",
         "the download does not match the signed list (damaged or changed)"},
        {"cut download", [](FetchPackage& t) { t.files_[t.url(kPackage)].pop_back(); }, "2.0.0",
         "the download does not match the signed list (damaged or changed)"},
    };
    for (const Case& c : cases) {
        // Both tables are emptied before the release is rebuilt; otherwise a prepared answer or a
        // renamed package from one case would still be there in the next.
        files_.clear();
        answers_.clear();
        make_release(kPackage, "v2.1.0");
        sign_sums(*signer_, "");
        // Runs last, on the complete valid release, so that the case's change is the only
        // difference.
        c.arrange(*this);
        const FetchResult r = run(c.installed);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_TRUE(r.file.empty()) << c.name;
        // All cases share one downloads folder, so a file left by any of them is noticed at once.
        EXPECT_TRUE(downloads_empty()) << c.name;
    }
}

TEST_F(FetchPackage, TheWritersReasonWhenTheFolderCannotBeMade) {
    // A plain file takes the place of the parent folder, so creating the folder below it fails
    // whatever the user's rights are, even for root.
    q9test::write_bytes(dir_ / "data", "a file where the data folder should be");
    const FetchResult r = run();
    EXPECT_FALSE(r.ok);
    // Only the beginning is compared, because the path and the system's reason that follow may
    // vary.
    EXPECT_EQ(r.error.rfind("could not write the download to " + downloads_.string() + ": cannot create ", 0), 0u)
        << r.error;
    // All four steps were reported although storing failed, so reaching the last step does not
    // mean success.
    EXPECT_EQ(steps_, (std::vector<int>{0, 1, 2, 3}));
}

// The stored package stays held while its result lives: a second launcher's
// start-up clean-up leaves a pending install's package alone, and takes it
// once the install is over (or was killed).
TEST_F(FetchPackage, TheStoredPackageIsHeldUntilTheResultGoes) {
    FetchResult r = run();
    ASSERT_TRUE(r.ok) << r.error;
    clean_downloads(downloads_);
    EXPECT_EQ(q9test::read_bytes(r.file), package_);
    // The path is copied first, because the next line replaces the result together with its file
    // member.
    const fs::path file = r.file;
    // Assigning an empty result ends the hold that the old one had on the package, as the end of
    // an install would.
    r = FetchResult();
    clean_downloads(downloads_);
    // symlink_status looks at the name itself, so even a dangling link left there would count as a
    // leftover.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
}

// Only regular files with a package's name, with or without ".part", may be removed, and only
// while nobody holds them. Other names, a link and a folder with a package's name all have to
// survive.
TEST(CleanDownloads, LeftoversGoAndEverythingElseStays) {
    q9test::TempDir dir;
    const fs::path downloads = dir / "updates";
    const std::string left = "vantor3-native-2.1.0-linux-x86_64.tar.gz", part = left + ".part",
                      held = "vantor3-native-2.2.0-linux-x86_64.tar.gz";
    for (const std::string& name : {left, part, held, std::string("notes.txt"), std::string("vantor3-native")})
        q9test::write_bytes(downloads / name, "bytes of " + name);
    q9test::write_bytes(dir / "outside.tar.gz", "not ours");
    // The name matches a package but the entry is a link; both the link and the file it points to
    // must remain.
    fs::create_symlink(dir / "outside.tar.gz", downloads / "vantor3-native-3.0.0-linux-x86_64.tar.gz");
    fs::create_directories(downloads / "vantor3-native-4.0.0-linux-x86_64.tar.gz");
    // Another launcher's pending install holds its package.
    const int fd = ::open((downloads / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the opened file and not to the process, so this descriptor acts
    // like another launcher's even though the clean-up runs in the same process.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);

    clean_downloads(downloads);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(downloads)) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "vantor3-native", held,
                                               "vantor3-native-3.0.0-linux-x86_64.tar.gz",
                                               "vantor3-native-4.0.0-linux-x86_64.tar.gz"}));
    // Checks the link's target as well: emptying or changing it through the link would not show in
    // the list of names.
    const std::vector<uint8_t> outside = q9test::read_bytes(dir / "outside.tar.gz");
    EXPECT_EQ(std::string(outside.begin(), outside.end()), "not ours");
    ::close(fd);
    // Closing the descriptor released the lock, so the same call now takes the package it left
    // alone before.
    clean_downloads(downloads);
    EXPECT_FALSE(fs::exists(downloads / held));
    clean_downloads(dir / "none");  // no folder: nothing to do
}

TEST_F(FetchPackage, TheBuiltInKeyLine) {
    // Empty in this build's default settings (one-click updates off); a key
    // line that is set parses.
    sign::Ed25519Key key{};
    // Holds for either setting: a key is returned exactly when a key line is set, so a line that
    // is set but does not parse fails here.
    EXPECT_EQ(release_key(key), !release_key_line().empty());
    EXPECT_EQ(release_namespace().size(), 22u);
}

// The configure-time check of the build settings agrees with the parser.
TEST_F(FetchPackage, ConfigureRefusesKeysThatDoNotParse) {
    // "ssh-ed25519 " is 12 characters long. The key data is 51 bytes (4 + 11 for the type and its
    // length, 4 + 32 for the key and its length), which base64 writes as 68 characters without
    // padding.
    const std::string field = signer_->line.substr(12, 68);
    // The lengths around 68 show the rule: 67 characters lose part of the key, 69 add only six
    // bits and are accepted, and 70 add twelve bits, enough for an extra byte, and are refused.
    // Leading blanks and a comment after the key are fine, two blanks before the key are not. The
    // namespace must have 22 characters and no blanks.
    const struct {
        std::string key, name_space;
        bool ok;
    } cases[] = {
        {signer_->line, "q9port-release-sums@v1", true},
        {"", "q9port-release-sums@v1", true},
        {"  ssh-ed25519 " + field, "q9port-release-sums@v1", true},
        {"ssh-ed25519 " + field + "== c", "q9port-release-sums@v1", true},
        {"ssh-ed25519 " + field.substr(0, 67), "q9port-release-sums@v1", false},
        {"ssh-ed25519 " + field + "A", "q9port-release-sums@v1", true},  // six bits make no byte
        {"ssh-ed25519 " + field + "AA", "q9port-release-sums@v1", false},
        {"ssh-ed25519  " + field, "q9port-release-sums@v1", false},
        {"ssh-rsa " + field, "q9port-release-sums@v1", false},
        {signer_->line, "short", false},
        {signer_->line, "q9port-release-sums@v1x", false},
        {signer_->line, "q9port release sums@v1", false},
    };
    for (const auto& c : cases) {
        int status = 0;
        // With -P cmake runs just the script, without a project, and the -D settings have to come
        // before it. Messages are dropped; only the exit status is compared.
        q9test::shell_output("cmake " + q9test::quoted("-DQ9_RELEASE_KEY=" + c.key) + " " +
                                 q9test::quoted("-DQ9_RELEASE_NAMESPACE=" + c.name_space) + " -P " +
                                 q9test::quoted(fs::path(Q9_SOURCE_DIR) / "cmake/release_key.cmake") + " 2>/dev/null",
                             &status);
        EXPECT_EQ(status == 0, c.ok) << "[" << c.key << "] [" << c.name_space << "]";
        // The parser knows nothing of namespaces, and an empty key is a valid setting but not a
        // key. Only in the remaining rows does the expected result depend on the key alone, so
        // only those are compared with the parser.
        if (!c.key.empty() && c.name_space.size() == 22 && c.name_space.find(' ') == std::string::npos) {
            sign::Ed25519Key key{};
            EXPECT_EQ(sign::parse_ssh_ed25519(c.key, key), c.ok) << c.key;
        }
    }
}

// ---- over HTTPS: the package is written while it arrives ----

// The same release served by the loopback server (a redirect to a second
// host, as release downloads are answered) and fetched through https_get.
class FetchPackageOverHttps : public FetchPackage {
protected:
    // The server is set up once for all tests of this class. An empty refused_ means it is ready;
    // otherwise it holds the reason why it could not be started, which SetUp then reports for each
    // test.
    static void SetUpTestSuite() {
        net_ = new q9test::Loopback;
        refused_ = new std::string(
            net_->enter({std::string(update::api_host()), std::string(update::site_host()), kSecond}, "wrong.test"));
        if (refused_->empty()) q9test::write_bytes(net_->folder() / "second", std::string(kSecond));
    }
    static void TearDownTestSuite() {
        delete net_;
        delete refused_;
    }
    void SetUp() override {
        if (!refused_->empty()) Q9_SKIP_OR_FAIL_IN_CI(*refused_);
        FetchPackage::SetUp();
    }

    // The release's files as the server's; `damage` flips one byte of the package.
    FetchResult fetch_over_https(bool damage = false) {
        const fs::path files = net_->folder() / "files";
        fs::create_directories(files);
        // The server's folder is flat, so each file is stored under the last part of its address.
        for (const auto& [url, body] : files_) {
            std::string bytes = body;
            // The name url here is the address from the table and hides the method, hence
            // this->url. The list keeps the digest of the intact package, so the flipped bit must
            // make the check fail.
            if (damage && url == this->url(kPackage)) bytes[100] ^= 1;
            q9test::write_bytes(files / url.substr(url.rfind('/') + 1), bytes);
        }
        staged_sizes_.clear();
        // Starts as true so that a run that never reaches the check fails the test's expectation
        // of false instead of passing by chance.
        named_during_check_ = true;
        Fetch fetch = [](const std::string& u, bool download, uint64_t cap) {
            return update::https_get(u, "q9-test", 20000, cap, download, nullptr);
        };
        return fetch_package(release_, update::Platform::Linux, "2.0.0", key_, fetch, downloads_, [this](Step s) {
            // The folder is examined inside the callback, at the moment the digest is about to be
            // checked; after fetch_package returns, the staged file has either been given its name
            // or is gone.
            if (s != Step::CheckingDownload) return;
            staged_sizes_ = unnamed_files_in_downloads();
            named_during_check_ = !downloads_empty();
        });
    }

    // Sizes of the files this process holds open in the downloads folder
    // that have no name there (the link of such a file reads "…/#ino (deleted)").
    std::vector<int64_t> unnamed_files_in_downloads() const {
        std::vector<int64_t> sizes;
        std::error_code ec;
        // The links under /proc show resolved paths, so the folder is resolved too, or a temporary
        // folder reached through a symbolic link would never match. The weak form also accepts a
        // folder that does not exist yet.
        const std::string folder = fs::weakly_canonical(downloads_, ec).string() + "/";
        for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
            char link[4096];
            // readlink adds no terminating zero, so the string below is built from the returned
            // length.
            const ssize_t n = ::readlink(fd.path().c_str(), link, sizeof link - 1);
            if (n <= 0) continue;
            const std::string target(link, size_t(n));
            if (target.rfind(folder, 0) != 0 || target.find(" (deleted)") == std::string::npos) continue;
            struct stat st {};
            // Following the link under /proc reaches the open file itself, so its size can be read
            // although it has no name in any folder.
            if (::stat(fd.path().c_str(), &st) == 0) sizes.push_back(int64_t(st.st_size));
        }
        return sizes;
    }

    static constexpr const char* kSecond = "objects.release-files.test";
    static q9test::Loopback* net_;
    static std::string* refused_;
    std::vector<int64_t> staged_sizes_;
    bool named_during_check_ = true;
};
// Plain pointers, filled and deleted by the suite's hooks, so the server exists only while these
// tests run and not from program start to exit.
q9test::Loopback* FetchPackageOverHttps::net_ = nullptr;
std::string* FetchPackageOverHttps::refused_ = nullptr;

TEST_F(FetchPackageOverHttps, TheCheckedDownloadIsStoredWithoutASecondWrite) {
    // A ".part" an interrupted earlier run left, and an older copy.
    fs::create_directories(downloads_);
    // Both names a finished download might collide with are taken beforehand; the run has to
    // replace the old package and leave no ".part" behind.
    q9test::write_bytes(downloads_ / (std::string(kPackage) + ".part"), "left over");
    q9test::write_bytes(downloads_ / kPackage, "old");
    const FetchResult r = fetch_over_https();
    ASSERT_TRUE(r.ok) << r.error;
    // While the digest was checked the whole package was already in a file of
    // the folder that had no name yet.
    EXPECT_EQ(staged_sizes_, (std::vector<int64_t>{int64_t(package_.size())}));
    EXPECT_EQ(q9test::read_bytes(r.file), package_);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(downloads_)) names.push_back(e.path().filename().string());
    // One entry is expected, so the order of listing does not matter here.
    EXPECT_EQ(names, (std::vector<std::string>{kPackage}));
    // The result is still alive and may hold the package open, but that file has a name by now and
    // is not counted.
    EXPECT_TRUE(unnamed_files_in_downloads().empty()) << "the staged file is still open";
}

TEST_F(FetchPackageOverHttps, ADamagedDownloadLeavesNothing) {
    const FetchResult r = fetch_over_https(true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the download does not match the signed list (damaged or changed)");
    // The damaged package has its full size of 70000 bytes, so only the digest can tell it from
    // the real one.
    EXPECT_EQ(staged_sizes_, (std::vector<int64_t>{int64_t(package_.size())}));
    // Even for the short time of the check, no unproved file could be seen under a name in the
    // folder.
    EXPECT_FALSE(named_during_check_);
    EXPECT_TRUE(downloads_empty());
    // An unnamed file takes up disk space for as long as it is open, so a descriptor left behind
    // would keep the refused download there unseen.
    EXPECT_TRUE(unnamed_files_in_downloads().empty()) << "the staged file is still open";
}

}  // namespace
}  // namespace q9launcher::oneclick
