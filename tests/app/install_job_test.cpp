// The one-click install as the App runs it: start_install's checks, the
// job's thread with injected requests over fixtures made by tar, sha256sum
// and ssh-keygen, collecting the result, shut-down's wait; and end to end
// against a loopback release server in a private network.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/cleanup_jobs.h"
#include "app/main_loop.h"
#include "app/shutdown.h"
#include "app/update_jobs.h"
#include "core/version.h"
#include "tests/common/files.h"
#include "tests/common/https_loopback.h"
#include "tests/common/ssh_fixtures.h"
#include "tests/common/temp_dir.h"
#include "update/oneclick.h"
#include "update/release.h"
#include "update/version.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using q9test::quoted;

// The name matters as well as the bytes: sha256sum writes it into the list, and the URLs in the
// feed and the answer tables are built from it.
constexpr const char* kPackage = "vantor3-native-2.1.0-linux-x86_64.tar.gz";

// The release's files, made once: a package by tar, its list by sha256sum,
// the list's signature by ssh-keygen with a key made here.
struct ReleaseFiles {
    // The order of the steps is fixed: the list holds the digest of the finished package, and the
    // signature covers the finished list. Changing a packed file after tar, or the list after
    // signing, would make the good release fail like the damaged one.
    q9test::TempDir dir;
    q9test::SshKey key;
    std::string package, sums, signature;
    ReleaseFiles() {
        key = q9test::make_ssh_key(dir.path(), "release", "ed25519");
        q9test::write_bytes(dir / "src/vantor3-native-2.1.0/q9launcher", "#!/bin/sh\necho new launcher\n");
        q9test::write_bytes(dir / "src/vantor3-native-2.1.0/VERSION.txt", "Vantor 3 native port 2.1.0\n");
        q9test::write_bytes(dir / "src/vantor3-native-2.1.0/docs/notes.txt", "what changed\n");
        q9test::shell_output("cd " + quoted(dir / "src") + " && tar -czf ../" + kPackage + " vantor3-native-2.1.0");
        q9test::shell_output("cd " + quoted(dir.path()) + " && sha256sum " + kPackage + " > SHA256SUMS");
        // An SSH signature is bound to a namespace as well as to a key, so the list is signed
        // under the one the launcher names; under another it would not verify.
        signature = q9test::ssh_sign(key, std::string(oneclick::release_namespace()), dir / "SHA256SUMS");
        auto text = [](const fs::path& p) {
            const auto b = q9test::read_bytes(p);
            return std::string(b.begin(), b.end());
        };
        package = text(dir / kPackage);
        sums = text(dir / "SHA256SUMS");
    }
};

// Built at the first call and shared by the tests of this process, so the tools run once. Tests
// must not change it: the damaged-package case alters the copy in FakeNet instead.
ReleaseFiles& release_files() {
    static ReleaseFiles files;
    return files;
}

// For the tag "v2.1.0" each asset's URL is the download prefix, then "v2.1.0/", then the file
// name. SetUp builds the keys of FakeNet::files in the same way, and the get hook looks them up by
// exact text, so the two must change together. The package name keeps 2.1.0 whatever the tag, and
// the size is 1 rather than the real length.
std::string release_json(const std::string& tag) {
    const std::string base = update::download_prefix() + tag + "/";
    std::string assets;
    for (const char* name : {kPackage, "SHA256SUMS", "SHA256SUMS.sig"}) {
        if (!assets.empty()) assets += ",";
        // Each raw string ends at the bracket and quote, so the pieces themselves end in an
        // opening JSON quote and the next piece closes it.
        assets +=
            std::string(R"({"name": ")") + name + R"(", "browser_download_url": ")" + base + name + R"(", "size": 1})";
    }
    return R"({"tag_name": ")" + tag + R"(", "name": "Release", "assets": [)" + assets + "]}";
}

// The install job's requests answered from tables, with hooks for the
// package's download.
struct FakeNet {
    // Guards the members below while a job runs, since its thread reads them through the hooks.
    // Before start_install, or after finish has collected the job, a test may change them without
    // it.
    std::mutex mutex;
    update::Response feed;
    std::map<std::string, update::Response> files;
    // Gets the job's own cancel flag, and may set it or block. It is called with the mutex
    // released.
    std::function<void(const std::atomic<bool>*)> on_package;  // runs before the package's answer
    int feed_delay_ms = 0;
};

class InstallJob : public ::testing::Test {
protected:
    // Leaves an App that start_install accepts and a net that serves a complete signed release;
    // tests then spoil one thing. TheThreadsTexts calls it again between cases: it renews the net,
    // the hooks and the old launcher, but does not clear update_installed or delete other files in
    // the install folder.
    void SetUp() override {
        ASSERT_FALSE(release_files().signature.empty()) << "ssh-keygen made no signature";
        app_.data_dir = tmp_ / "data";
        app_.launcher_dir = tmp_ / "install";
        app_.own_program = app_.launcher_dir / "q9launcher";
        q9test::write_bytes(app_.own_program, "#!/bin/sh\necho old launcher\n");
        app_.update_fetch = true;
        net_ = std::make_shared<FakeNet>();
        net_->feed.ok = true;
        net_->feed.status = 200;
        net_->feed.body = release_json("v2.1.0");
        const std::string base = update::download_prefix() + "v2.1.0/";
        const ReleaseFiles& f = release_files();
        // The first pair spells out its type so that the braced list has one; the entries after it
        // convert to that type.
        for (const auto& [name, body] : {std::pair<std::string, std::string>{kPackage, f.package},
                                         {"SHA256SUMS", f.sums},
                                         {"SHA256SUMS.sig", f.signature}}) {
            update::Response r;
            r.ok = true;
            r.status = 200;
            r.body = body;
            net_->files[base + name] = r;
        }
        // The job must verify against the key made for these tests, as that key signed the list.
        hooks_.key_line = f.key.line;
        // The hooks hold the net by shared pointer, not through the fixture, because shut-down may
        // detach a job's thread, which then still needs its tables.
        std::shared_ptr<FakeNet> net = net_;
        // The answer and the delay are copied under the lock and the sleep comes after it, so a
        // slow feed does not block a test that wants the mutex. The sleep watches no cancel flag,
        // which the shut-down test relies on.
        hooks_.latest_release = [net](const std::string&) {
            int delay = 0;
            update::Response r;
            {
                std::lock_guard<std::mutex> hold(net->mutex);
                delay = net->feed_delay_ms;
                r = net->feed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            return r;
        };
        // Works in three steps: copy the answer, run the package's hook, then look at the cancel
        // flag. With the flag checked last, a hook that sets it turns its own download into
        // "cancelled". A URL that is not in the table gets a default Response.
        hooks_.get = [net](const std::string& url, const std::string&, int32_t, uint64_t, bool,
                           const std::atomic<bool>* cancel) {
            std::function<void(const std::atomic<bool>*)> hook;
            update::Response r;
            {
                std::lock_guard<std::mutex> hold(net->mutex);
                auto it = net->files.find(url);
                if (it != net->files.end()) r = it->second;
                // The hook is copied out so that it runs unlocked. If it ran under the mutex, a
                // blocking hook would stop the test from taking the lock to clear on_package.
                if (url.find(kPackage) != std::string::npos) hook = net->on_package;
            }
            if (hook) hook(cancel);
            if (cancel && cancel->load()) {
                update::Response stopped;
                stopped.error = "cancelled";
                return stopped;
            }
            return r;
        };
    }
    // A failed ASSERT can leave a test while its thread still runs, and destroying a joinable
    // std::thread ends the whole process.
    void TearDown() override {
        if (app_.install_thread.joinable()) app_.install_thread.join();
    }

    // Runs the job to its end and collects it as the main loop does.
    void finish() {
        // An ASSERT in a helper returns from the helper only, so the calling test goes on to its
        // own checks after a failure here.
        ASSERT_TRUE(app_.install_job) << "no job started; note: " << app_.install_note;
        // Up to 3000 rounds of 5 ms, at least 15 seconds, before the job counts as stuck.
        // take_install_result resets install_job once it has collected the result, and that ends
        // the loop.
        for (int i = 0; i < 3000 && app_.install_job; ++i) {
            take_install_result(app_);
            if (app_.install_job) std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(app_.install_job) << "the job never ended";
    }

    static bool install_done(App::InstallJob& job) {
        std::lock_guard<std::mutex> hold(job.mutex);
        return job.done;
    }
    // A folder that was never made counts as empty, since some jobs end before they download
    // anything.
    bool downloads_empty() const {
        std::error_code ec;
        return !fs::exists(app_.data_dir / "updates", ec) || fs::is_empty(app_.data_dir / "updates", ec);
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the App that
    // points into it.
    q9test::TempDir tmp_;
    App app_;
    std::shared_ptr<FakeNet> net_;
    InstallHooks hooks_;
};

TEST_F(InstallJob, InstallsTheSignedPackageInPlace) {
    start_install(app_, hooks_);
    ASSERT_TRUE(app_.install_job);
    EXPECT_EQ(app_.install_note, "");
    // Collecting the result resets app_.install_job, so this copy is what lets the test read the
    // step and outcome afterwards.
    std::shared_ptr<App::InstallJob> job = app_.install_job;
    finish();
    EXPECT_TRUE(app_.update_installed) << app_.install_note;
    EXPECT_EQ(app_.install_note,
              "Update v2.1.0 installed. Restart the launcher to use it (your saves and settings stay as they are).");
    {
        std::lock_guard<std::mutex> hold(job->mutex);
        EXPECT_EQ(job->step, 5);
        EXPECT_TRUE(job->ok);
    }
    const auto launcher = q9test::read_bytes(app_.launcher_dir / "q9launcher");
    EXPECT_EQ(std::string(launcher.begin(), launcher.end()), "#!/bin/sh\necho new launcher\n");
    // The old install had no docs folder, so this shows that the whole package was put in place,
    // without its top folder, and not just the program.
    EXPECT_TRUE(fs::exists(app_.launcher_dir / "docs/notes.txt"));
    EXPECT_TRUE(downloads_empty());

    // After an install in place nothing starts again until a restart.
    start_install(app_, hooks_);
    EXPECT_FALSE(app_.install_job);
}

TEST_F(InstallJob, StartsOnlyWhenAllowed) {
    // Each case takes a setup that would start and breaks one condition. The earlier note must
    // survive, because these refusals are silent, unlike those for an AppImage, a Flatpak or a
    // running clean-up.
    const struct {
        const char* name;
        std::function<void(App&, InstallHooks&)> arrange;
    } cases[] = {
        {"a check run", [](App& a, InstallHooks&) { a.update_fetch = false; }},
        {"no key", [](App&, InstallHooks& h) { h.key_line.clear(); }},
        {"a key that does not parse", [](App&, InstallHooks& h) { h.key_line = "ssh-ed25519 AAAA"; }},
        {"no own program", [](App& a, InstallHooks&) { a.own_program.clear(); }},
        {"after an install", [](App& a, InstallHooks&) { a.update_installed = true; }},
    };
    for (const auto& c : cases) {
        App app;
        app.data_dir = app_.data_dir;
        app.launcher_dir = app_.launcher_dir;
        app.own_program = app_.own_program;
        app.update_fetch = true;
        app.install_note = "earlier note";
        InstallHooks hooks = hooks_;
        c.arrange(app, hooks);
        start_install(app, hooks);
        EXPECT_FALSE(app.install_job) << c.name;
        EXPECT_FALSE(app.install_thread.joinable()) << c.name;
        EXPECT_EQ(app.install_note, "earlier note") << c.name;
    }
    // A job that exists is left alone.
    start_install(app_, hooks_);
    ASSERT_TRUE(app_.install_job);
    const std::shared_ptr<App::InstallJob> first = app_.install_job;
    start_install(app_, hooks_);
    // The same pointer shows that the second call made no new record. Starting another thread over
    // one that is still joinable would end the process.
    EXPECT_EQ(app_.install_job, first);
    finish();
}

// The trash of a killed install is removed behind the open window; an
// install (and going back) waits for it, then starts as usual.
TEST_F(InstallJob, WaitsForTheStartUpCleanUp) {
    for (int i = 0; i < 20; ++i) q9test::write_bytes(app_.launcher_dir / ".update-trash" / std::to_string(i), "old");
    start_startup_cleanup(app_, {app_.launcher_dir, {}, {}, {}});
    ASSERT_TRUE(app_.cleanup_job);
    start_install(app_, hooks_);
    EXPECT_FALSE(app_.install_job);
    EXPECT_EQ(app_.install_note,
              "Update not installed: what an interrupted update left is still being removed; try again in a moment.");
    // Going back gives the bare reason as its error, while the install note wraps its reason in a
    // full sentence.
    EXPECT_EQ(undo_last_update(app_).error,
              "what an interrupted update left is still being removed: try again in a moment");
    // poll_startup_cleanup returns true once the job is collected, and only then may an install
    // start. The limit is 20000 rounds of 1 ms, at least 20 seconds.
    for (int i = 0; i < 20000 && !poll_startup_cleanup(app_); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(app_.cleanup_job);
    EXPECT_FALSE(fs::exists(app_.launcher_dir / ".update-trash"));
    start_install(app_, hooks_);
    finish();
    EXPECT_TRUE(app_.update_installed) << app_.install_note;
}

TEST_F(InstallJob, AppImageAndFlatpakAreNotUpdatedInPlace) {
    const struct {
        const char* variable;
        std::string note;
    } cases[] = {
        {"APPIMAGE",
         "Update not installed: this is an AppImage, which cannot change itself: download the new AppImage from "
         "the release page."},
        {"FLATPAK_ID",
         "Update not installed: this is a Flatpak: update it with your software manager (or flatpak update)."},
    };
    for (const auto& c : cases) {
        // The variable is set only around the call and removed before the checks, so it does not
        // leak into the next step or test.
        setenv(c.variable, "set", 1);
        start_install(app_, hooks_);
        unsetenv(c.variable);
        EXPECT_FALSE(app_.install_job) << c.variable;
        EXPECT_EQ(app_.install_note, c.note);
        // Set but empty counts as not set.
        setenv(c.variable, "", 1);
        start_install(app_, hooks_);
        unsetenv(c.variable);
        EXPECT_TRUE(app_.install_job) << c.variable;
        finish();
        // Undoes the install so that the next case can start. The flag alone would block it, and
        // the VERSION.txt that the package brought says 2.1.0, which would make the same release
        // count as already installed.
        app_.update_installed = false;
        fs::remove_all(app_.launcher_dir);
        q9test::write_bytes(app_.own_program, "#!/bin/sh\n");
    }
}

// What the thread says when it does not install, and the installed version
// it compares with.
TEST_F(InstallJob, TheThreadsTexts) {
    // Three ways to get no release: no answer at all, an answer with an error status, and valid
    // JSON that is not an object. Only the first carries an error text, so only its note has a
    // reason in brackets.
    update::Response timed_out;
    timed_out.error = "timed out";
    update::Response not_found;
    not_found.ok = true;
    not_found.status = 404;
    not_found.body = R"({"message": "Not Found"})";
    update::Response not_release;
    not_release.ok = true;
    not_release.status = 200;
    not_release.body = "[1, 2]";
    // The damaged package has one bit of byte 40 flipped, so its digest no longer matches the
    // entry in the list, while the list and its signature stay good.
    const struct {
        const char* name;
        std::function<void(FakeNet&)> feed;
        std::string version_file;  // the install folder's VERSION.txt; empty: none
        std::string note;
    } cases[] = {
        {"no answer", [timed_out](FakeNet& n) { n.feed = timed_out; }, "",
         "Update not installed: could not read the latest release (timed out)."},
        {"HTTP 404", [not_found](FakeNet& n) { n.feed = not_found; }, "",
         "Update not installed: could not read the latest release."},
        {"not a release", [not_release](FakeNet& n) { n.feed = not_release; }, "",
         "Update not installed: could not read the latest release."},
        {"not newer than the running launcher", [](FakeNet& n) { n.feed.body = release_json("v0.0.1"); }, "",
         "Update not installed: this is already the latest version."},
        // Newer than the running launcher, but already installed here.
        {"installed already", [](FakeNet&) {}, "Vantor 3 native port 2.1.0\n",
         "Update not installed: this is already the latest version."},
        // An installed version that does not read: the running one counts.
        {"installed version unreadable", [](FakeNet&) {}, "a version of sorts\n",
         "Update v2.1.0 installed. Restart the launcher to use it (your saves and settings stay as they are)."},
        {"damaged package", [](FakeNet& n) { n.files[update::download_prefix() + "v2.1.0/" + kPackage].body[40] ^= 1; },
         "", "Update not installed: the download does not match the signed list (damaged or changed)."},
    };
    // If the launcher's own version ever reached 2.1.0, the cases that expect an install or a
    // damaged download would end as "already the latest version", so this stops with a clear
    // message first.
    ASSERT_TRUE(update::is_newer("v2.1.0", q9port::version())) << "the tests' release must be newer";
    for (const auto& c : cases) {
        // Wiping the folder removes the VERSION.txt of the case before; otherwise its version
        // would decide this one.
        fs::remove_all(app_.launcher_dir);
        q9test::write_bytes(app_.own_program, "#!/bin/sh\n");
        if (!c.version_file.empty()) q9test::write_bytes(app_.launcher_dir / "VERSION.txt", c.version_file);
        // Must come before the case's feed change, because it replaces net_ and a change made
        // earlier would be lost.
        SetUp();
        c.feed(*net_);
        start_install(app_, hooks_);
        finish();
        EXPECT_EQ(app_.install_note, c.note) << c.name;
        EXPECT_TRUE(downloads_empty()) << c.name;
        // SetUp keeps this flag. The unreadable-version case does install, so without the reset
        // the damaged-package case after it would not start.
        app_.update_installed = false;
    }
}

TEST_F(InstallJob, WithoutAKeyTheThreadStopsAfterTheRelease) {
    auto job = std::make_shared<App::InstallJob>();
    // Called directly on the test's thread, since start_install refuses to start without a key. It
    // has ended when it returns, so the record is read without the lock. The version is filled in
    // although the job fails, which shows that the release was read first.
    run_install(job, std::nullopt, hooks_, "agent", app_.data_dir / "updates", app_.launcher_dir, "1.0.0");
    EXPECT_TRUE(job->done);
    EXPECT_FALSE(job->ok);
    EXPECT_EQ(job->error, "one-click updates are off in this build");
    EXPECT_EQ(job->version, "v2.1.0");
}

TEST_F(InstallJob, CancelEndsCancelledWithNoFileLeft) {
    // During the package's download: the transfer stops.
    net_->on_package = [](const std::atomic<bool>* cancel) { const_cast<std::atomic<bool>*>(cancel)->store(true); };
    start_install(app_, hooks_);
    finish();
    EXPECT_EQ(app_.install_note, "Update cancelled.");
    EXPECT_FALSE(app_.update_installed);
    EXPECT_TRUE(downloads_empty());

    // After the package was stored: it is removed, nothing is installed.
    net_->on_package = nullptr;
    // The capture copies the old hook before the assignment replaces it, so inner is the table
    // lookup and not this function itself.
    hooks_.get = [inner = hooks_.get](const std::string& url, const std::string& agent, int32_t t, uint64_t cap,
                                      bool download, const std::atomic<bool>* cancel) {
        // With a null flag the inner hook cannot answer "cancelled", so the package arrives whole
        // and the job itself has to notice the flag afterwards.
        update::Response r = inner(url, agent, t, cap, download, nullptr);
        // The flag arrives just after the last transfer ended.
        if (url.find(kPackage) != std::string::npos) const_cast<std::atomic<bool>*>(cancel)->store(true);
        return r;
    };
    start_install(app_, hooks_);
    finish();
    EXPECT_EQ(app_.install_note, "Update cancelled.");
    EXPECT_TRUE(downloads_empty());
    const auto launcher = q9test::read_bytes(app_.own_program);
    EXPECT_EQ(std::string(launcher.begin(), launcher.end()), "#!/bin/sh\necho old launcher\n");
}

// Shut-down: a job below step 5 that does not end is let go after the wait;
// a job that is installing is waited for.
TEST_F(InstallJob, ShutDownWaitsOnlyForAnInstall) {
    // The three times belong together: shut-down waits 300 ms, the request takes 1500 ms, and the
    // upper limit of 1400 ms lies below that, so a shut-down that joined the thread would fail the
    // check.
    net_->feed_delay_ms = 1500;  // the release request does not watch the cancel flag
    start_install(app_, hooks_);
    const auto since = std::chrono::steady_clock::now();
    // True means that the thread was detached, false that it was joined.
    EXPECT_TRUE(stop_install_job(app_, 300ms));
    const auto waited = std::chrono::steady_clock::now() - since;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 1400ms);
    EXPECT_FALSE(app_.install_thread.joinable());
    // The detached thread finishes into its own job record.
    const std::shared_ptr<App::InstallJob> detached = app_.install_job;
    for (int i = 0; i < 400; ++i) {
        std::lock_guard<std::mutex> hold(detached->mutex);
        if (detached->done) break;
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard<std::mutex> hold(detached->mutex);
        EXPECT_TRUE(detached->done);
        EXPECT_EQ(detached->error, "cancelled");
    }
    // start_install leaves an existing job alone, so the old record has to go before the second
    // half can start one.
    app_.install_job.reset();

    // Installing: stop_install_job joins, and the install completes.
    net_->feed_delay_ms = 0;
    // The hook holds both flags by reference. That works because this job is joined before they go
    // out of scope.
    std::atomic<bool> at_package{false};
    std::atomic<bool> release_package{false};
    net_->on_package = [&](const std::atomic<bool>*) {
        at_package = true;
        while (!release_package) std::this_thread::sleep_for(1ms);
    };
    start_install(app_, hooks_);
    while (!at_package) std::this_thread::sleep_for(1ms);
    // Let the download end and wait for step 5, then ask to stop.
    {
        // The job's thread is inside its own copy of the hook, so clearing the original does not
        // disturb it; the lock is for the table it shares.
        std::lock_guard<std::mutex> hold(net_->mutex);
        net_->on_package = nullptr;
    }
    release_package = true;
    const std::shared_ptr<App::InstallJob> job = app_.install_job;
    for (int i = 0; i < 30000; ++i) {
        std::lock_guard<std::mutex> hold(job->mutex);
        if (job->step == 5 || job->done) break;
        std::this_thread::sleep_for(1ms);
    }
    // The limit of 1 ms is far too short for a wait on a download, so false here shows that the
    // limit does not apply to a job that has reached step 5.
    EXPECT_FALSE(stop_install_job(app_, 1ms));
    std::lock_guard<std::mutex> hold(job->mutex);
    EXPECT_TRUE(job->done);
    EXPECT_TRUE(job->ok) << job->error;
}

// ---------------------------------------------------------------- end to end

// The release feed and its downloads on a loopback server in a private
// network: the assets under the download prefix answer with a redirect to a
// second host, as release downloads are served.
class InstallOnline : public InstallJob {
protected:
    static constexpr const char* kSecond = "objects.release-files.test";
    // Runs once for the suite, so its tests share one server and one request log. enter returns an
    // empty text on success.
    static void SetUpTestSuite() {
        net_online_ = new q9test::Loopback;
        refused_ = new std::string(net_online_->enter(
            {std::string(update::api_host()), std::string(update::site_host()), kSecond}, "wrong-name.test"));
    }
    static void TearDownTestSuite() {
        delete net_online_;
        delete refused_;
    }
    void SetUp() override {
        InstallJob::SetUp();
        if (!refused_->empty()) return;
        // The served files are written anew before each test, which also restores the package that
        // the trickle test overwrites.
        const fs::path folder = net_online_->folder();
        const ReleaseFiles& f = release_files();
        q9test::write_bytes(folder / "latest.json", release_json("v2.1.0"));
        q9test::write_bytes(folder / "second", std::string(kSecond));
        q9test::write_bytes(folder / "files" / kPackage, f.package);
        q9test::write_bytes(folder / "files/SHA256SUMS", f.sums);
        q9test::write_bytes(folder / "files/SHA256SUMS.sig", f.signature);
        hooks_ = builtin_install_hooks();
        hooks_.key_line = f.key.line;
    }
    static inline q9test::Loopback* net_online_ = nullptr;
    static inline std::string* refused_ = nullptr;
};

TEST_F(InstallOnline, DownloadsProvesAndInstalls) {
    if (!refused_->empty()) Q9_SKIP_OR_FAIL_IN_CI(*refused_);
    start_install(app_, hooks_);
    finish();
    EXPECT_TRUE(app_.update_installed) << app_.install_note;
    const auto launcher = q9test::read_bytes(app_.launcher_dir / "q9launcher");
    EXPECT_EQ(std::string(launcher.begin(), launcher.end()), "#!/bin/sh\necho new launcher\n");
    EXPECT_TRUE(downloads_empty());
    const std::string asked = net_online_->requests();
    // The two requests together show the whole path: first the address under the download prefix,
    // then the one on the second host, which is reached only by following the redirect. The
    // closing line break makes the match cover the full path.
    EXPECT_NE(asked.find("GET /kelvor/vantor3-native/releases/download/v2.1.0/SHA256SUMS.sig\n"), std::string::npos)
        << asked;
    EXPECT_NE(asked.find(std::string("GET /files/") + kPackage + "\n"), std::string::npos) << asked;
}

TEST_F(InstallOnline, CancelDuringATrickledDownload) {
    if (!refused_->empty()) Q9_SKIP_OR_FAIL_IN_CI(*refused_);
    q9test::write_bytes(net_online_->folder() / "trickle", "");
    // A package large enough to take seconds at 4 KiB per 50 ms; its digest
    // is never reached.
    q9test::write_bytes(net_online_->folder() / "files" / kPackage, q9test::pattern(4 << 20, 5));
    start_install(app_, hooks_);
    const std::shared_ptr<App::InstallJob> job = app_.install_job;
    ASSERT_TRUE(job);
    // Cancelled once the server is sending the package, however long the
    // release and its signed list took on this machine.
    const std::string asked = std::string("GET /files/") + kPackage + "\n";
    // The wait also ends when the job does, so an early failure does not cost the full minute; the
    // check after the loop then prints what was requested.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (net_online_->requests().find(asked) == std::string::npos && !install_done(*job) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_NE(net_online_->requests().find(asked), std::string::npos) << net_online_->requests();
    // The clock starts at the cancel, so the time spent on the release and its list does not count
    // against the limit.
    const auto since = std::chrono::steady_clock::now();
    cancel_install(app_);
    finish();
    EXPECT_LT(std::chrono::steady_clock::now() - since, 5s);
    EXPECT_EQ(app_.install_note, "Update cancelled.");
    EXPECT_TRUE(downloads_empty());
    // The server is shared by the suite, so the marker is removed to let later downloads run at
    // full speed.
    fs::remove(net_online_->folder() / "trickle");
}

}  // namespace
}  // namespace q9launcher
