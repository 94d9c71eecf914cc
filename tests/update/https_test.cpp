// The HTTPS client against a real server on the loopback interface of a
// private network, with a test CA in the system's trust path; and the
// libcurl loader in child processes, with the system's libraries hidden or
// replaced by stand-ins.
#include "update/https.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/common/files.h"
#include "tests/common/https_loopback.h"
#include "update/release.h"

using namespace q9launcher::update;
using namespace std::chrono_literals;

namespace {

// The header test repeats this value literally when it searches the server's echo, so the two have
// to change together.
constexpr const char* kAgent = "q9port-launcher/1.2.3+abcdef01";
// Handed to the loopback's enter() apart from the two real hosts. A request to it must get as far
// as the certificate and fail there, unlike unknown-name.invalid, which fails at name resolution.
constexpr const char* kWrongName = "wrong-name.test";

std::string api(const std::string& path, int port = 443) {
    return "https://" + std::string(api_host()) + (port == 443 ? "" : ":" + std::to_string(port)) + path;
}

// The defaults suit a small feed request: a cap of 1 << 20 = 1048576 bytes and ten seconds. The
// download flag changes more than the headers, since a BodyWatch sees the bodies of downloads
// alone.
Response get(const std::string& url, uint64_t cap = 1 << 20, bool download = false, int32_t timeout_ms = 10000,
             const std::atomic<bool>* cancel = nullptr) {
    return https_get(url, kAgent, timeout_ms, cap, download, cancel);
}

// ---- answer files (no network) ----

TEST(AnswerFile, PlainTextAndRawAnswers) {
    // Text that does not start with "HTTP/" is the body itself, with status 200. Otherwise the
    // body is what follows the first blank line, and the status is the three characters after the
    // first space, which must be digits in the accepted range. A bad status line gives ok false
    // and status 0, yet the body is still handed over.
    const struct {
        std::string text;
        bool ok;
        int status;
        std::string body, error;
    } cases[] = {
        {R"({"tag_name": "v9.9.9"})", true, 200, R"({"tag_name": "v9.9.9"})", ""},
        {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 60\r\n\r\n{\"message\": \"slow\"}", true, 429,
         "{\"message\": \"slow\"}", ""},
        {"HTTP/1.1 404 Not Found\nA: b\n\nbody\n\nmore", true, 404, "body\n\nmore", ""},
        {"HTTP/2 200\r\n\r\nx\n\ny", true, 200, "x\n\ny", ""},      // CRLF pair first
        {"HTTP/2 200\n\nx\r\n\r\ny", true, 200, "x\r\n\r\ny", ""},  // LF pair first
        {"HTTP/1.1 200 OK\r\nno blank line", true, 200, "", ""},
        {"HTTP/1.1  42 x\n\nb", false, 0, "b", "a bad status line"},  // " 42": blanks then digits
        {"HTTP/1.1 abc\n\nbody", false, 0, "body", "a bad status line"},
        {"HTTP/1.1 +429\n\nb", false, 0, "b", "a bad status line"},  // three characters: "+42"
        {"HTTP/1.1 +99 \n\nb", false, 0, "b", "a bad status line"},
        {"HTTP/1.1 -200\n\nb", false, 0, "b", "a bad status line"},
        {"HTTP/1.1 6000\n\nb", false, 0, "b", "a bad status line"},  // "600"
        {"HTTP/1.1 1999\n\nb", true, 199, "b", ""},                  // "199"
        {"HTTP/x", false, 0, "", "a bad status line"},
        {"HTTP/", false, 0, "", "a bad status line"},
        {"HTTP", true, 200, "HTTP", ""},
        {"http/1.1 429\n\nb", true, 200, "http/1.1 429\n\nb", ""},  // upper case only
    };
    for (const auto& c : cases) {
        const Response r = response_from_file_text(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.body, c.body) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

// Stands outside the loopback fixture, so it runs where the private network cannot be set up. The
// scheme must match exactly: upper case, a missing slash and the empty string are refused too.
TEST(Https, RefusesPlainHttpAtOnce) {
    for (const char* url : {"http://api.github.com/", "ftp://x/", "", "HTTPS://x/", "https:/x"}) {
        const Response r = get(url);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "not an https address") << url;
    }
}

// ---- the loopback server ----

class HttpsLoopback : public ::testing::Test {
protected:
    // One server is shared by the whole suite. enter() returns an empty string on success and
    // otherwise the reason, which is kept here for SetUp to report.
    static void SetUpTestSuite() {
        net_ = new q9test::Loopback;
        refused_ = new std::string(net_->enter({std::string(api_host()), std::string(site_host())}, kWrongName));
    }
    static void TearDownTestSuite() {
        delete net_;
        delete refused_;
        net_ = nullptr;
        refused_ = nullptr;
    }
    // A reason left by enter() is reported for each test of the suite, not just once.
    void SetUp() override {
        if (!refused_->empty()) Q9_SKIP_OR_FAIL_IN_CI(*refused_);
    }
    // Pointers, so that the network is built and taken down in the suite hooks and not during
    // static initialisation and exit.
    static q9test::Loopback* net_;
    static std::string* refused_;
};
q9test::Loopback* HttpsLoopback::net_ = nullptr;
std::string* HttpsLoopback::refused_ = nullptr;

// ok means that an answer arrived, not that it was a good one: 404, 429 and 500 leave ok true and
// error empty, so a caller has to look at status as well.
TEST_F(HttpsLoopback, StatusesAreAnswers) {
    for (int status : {200, 404, 429, 500}) {
        const Response r = get(api("/status/" + std::to_string(status)));
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, "status " + std::to_string(status));
        EXPECT_EQ(r.error, "");
    }
}

// The server sends the request's headers back as the body, one to a line, so the searches below
// see what really went over the wire. The newline at the end of each pattern pins the whole value,
// not just its start.
TEST_F(HttpsLoopback, SendsTheUserAgentAndTheHeadersOfTheRequestKind) {
    const Response feed = get(api("/headers"));
    ASSERT_TRUE(feed.ok) << feed.error;
    EXPECT_NE(feed.body.find("User-Agent: q9port-launcher/1.2.3+abcdef01\n"), std::string::npos) << feed.body;
    EXPECT_NE(feed.body.find("Accept: application/vnd.github+json\n"), std::string::npos) << feed.body;
    EXPECT_NE(feed.body.find("X-GitHub-Api-Version: 2022-11-28\n"), std::string::npos) << feed.body;

    const Response file = get(api("/headers"), 1 << 20, true);
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_NE(file.body.find("User-Agent: q9port-launcher/1.2.3+abcdef01\n"), std::string::npos) << file.body;
    EXPECT_NE(file.body.find("Accept: application/octet-stream\n"), std::string::npos) << file.body;
    // A download must drop both API headers, not merely add its own Accept, hence the searches
    // that have to find nothing.
    EXPECT_EQ(file.body.find("X-GitHub-Api-Version"), std::string::npos) << file.body;
    EXPECT_EQ(file.body.find("vnd.github"), std::string::npos) << file.body;
    // The server's own log saw both.
    EXPECT_NE(net_->requests().find("Accept: application/octet-stream"), std::string::npos);
}

// The cap is inclusive: 100000 bytes pass under a cap of 100000 and 100001 fail. A failed answer
// keeps no truncated body and no status. A cap of 0 is a real limit, not "unlimited": an empty
// body passes and a single byte is too much.
TEST_F(HttpsLoopback, TheCapHoldsToTheByte) {
    const Response at = get(api("/bytes/100000"), 100000);
    EXPECT_TRUE(at.ok) << at.error;
    EXPECT_EQ(at.body, std::string(100000, 'x'));
    const Response over = get(api("/bytes/100001"), 100000);
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.status, 0);
    EXPECT_EQ(over.body, "");
    EXPECT_EQ(over.error, "the answer is too large");
    EXPECT_EQ(get(api("/bytes/0"), 0).body, "");
    EXPECT_EQ(get(api("/bytes/1"), 0).error, "the answer is too large");
}

TEST_F(HttpsLoopback, AWatchSeesTheDownloadBodiesOfItsThread) {
    // Declared before the watches because the callbacks append to these strings by reference, so
    // they must outlive them.
    std::string outer_seen, inner_seen;
    BodyWatch outer([&](const char* data, size_t size) { outer_seen.append(data, size); });
    const Response file = get(api("/bytes/300000"), 300000, true);
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(outer.bytes(), 300000u);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 300000 bytes.
    EXPECT_TRUE(outer_seen == file.body);
    EXPECT_TRUE(get(api("/bytes/10")).ok);  // not a download
    // A watch belongs to the thread that made it: these 20 bytes are downloaded while outer is
    // alive, yet they do not reach it.
    std::thread([&] { get(api("/bytes/20"), 100, true); }).join();
    {
        BodyWatch inner([&](const char* data, size_t size) { inner_seen.append(data, size); });
        EXPECT_EQ(get(api("/bytes/30"), 100, true).body, std::string(30, 'x'));
        EXPECT_EQ(inner.bytes(), 30u);
    }
    EXPECT_EQ(outer.bytes(), 300000u) << "only this thread's downloads, each by the innermost watch";
    EXPECT_EQ(get(api("/bytes/40"), 100, true).body.size(), 40u);
    // With inner destroyed, outer takes over again: 300000 + 40 = 300040. The 10, 20 and 30 bytes
    // in between are missing from the sum.
    EXPECT_EQ(outer.bytes(), 300040u);
    EXPECT_EQ(inner_seen, std::string(30, 'x'));
}

// The number in the path is how many redirects come before the final answer, so five is the last
// count that passes. The failures here need some error text, but its wording is left open.
TEST_F(HttpsLoopback, RedirectsAtMostFiveAndOnlyToHttps) {
    const Response five = get(api("/redirect/5"));
    EXPECT_TRUE(five.ok) << five.error;
    EXPECT_EQ(five.body, "redirected");
    const Response six = get(api("/redirect/6"));
    EXPECT_FALSE(six.ok);
    EXPECT_NE(six.error, "");
    EXPECT_EQ(six.body, "");
    const Response site = get(api("/to-site"));  // to the site's host, still HTTPS
    EXPECT_TRUE(site.ok) << site.error;
    EXPECT_EQ(site.body, "status 200");
    // A failed result alone would not prove enough, since a plain request could be sent and its
    // answer thrown away. So the server's log is searched too, with port 8080 in the Host line to
    // tell such a request from the HTTPS ones for the same path.
    const Response plain = get(api("/to-http"));
    EXPECT_FALSE(plain.ok);
    EXPECT_NE(plain.error, "");
    // The plain-HTTP address was never asked.
    EXPECT_EQ(net_->requests().find("GET /status/200\nHost: " + std::string(api_host()) + ":8080"), std::string::npos);
}

// The rows fail at different stages: checking the certificate, the TLS handshake itself,
// connecting, and resolving the name. No HTTP answer came in any of them, so status stays 0, which
// tells them apart from a 404 or a 500.
TEST_F(HttpsLoopback, FailuresSayWhy) {
    const struct {
        std::string url;
        const char* error;
    } cases[] = {
        {api("/status/200", 8443), "the secure connection failed (certificate)"},  // a CA nobody trusts
        {"https://" + std::string(kWrongName) + "/status/200", "the secure connection failed (certificate)"},
        {api("/status/200", 8080), "the secure connection failed"},  // plain HTTP
        {api("/status/200", 9), "no connection"},                    // nothing listens
        {"https://unknown-name.invalid/status/200", "no connection (the name did not resolve)"},
    };
    for (const auto& c : cases) {
        const Response r = get(c.url);
        EXPECT_FALSE(r.ok) << c.url;
        EXPECT_EQ(r.status, 0) << c.url;
        EXPECT_EQ(r.error, c.error) << c.url;
    }
}

TEST_F(HttpsLoopback, AStallTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    // The limit is 700 ms. The 10 s bound below is loose on purpose of slow machines, but a
    // request that ignored its limit would still break it.
    const Response r = get(api("/stall"), 1 << 20, false, 700);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(HttpsLoopback, CancellingEndsTheRequest) {
    // Mid-body the writer sees the flag; in a stall the progress function does.
    for (const char* path : {"/slow-body", "/stall"}) {
        std::atomic<bool> cancel{false};
        // Written by the request thread and read after join(), so it needs no lock. The atomic
        // flag is what the two threads share while the request runs.
        Response r;
        std::thread request([&] { r = get(api(path), 10 << 20, true, 60000, &cancel); });
        // Gives the request time to get under way, so that the flag interrupts a transfer and is
        // not already set at its start.
        std::this_thread::sleep_for(400ms);
        const auto set_at = std::chrono::steady_clock::now();
        cancel.store(true);
        request.join();
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.error, "cancelled") << path;
        EXPECT_EQ(r.body, "") << path;
        // Far below the 60 s limit of the request, so passing means that the flag ended it and not
        // the timeout. What had arrived of the body is dropped.
        EXPECT_LT(std::chrono::steady_clock::now() - set_at, 5s) << path;
    }
    // A flag that is given but never set changes nothing.
    std::atomic<bool> never{false};
    EXPECT_EQ(get(api("/bytes/5000"), 1 << 20, true, 10000, &never).body.size(), 5000u);
}

TEST_F(HttpsLoopback, TheLatestReleaseRequest) {
    // Must be in the server's folder before the request, which is answered from this file.
    q9test::write_bytes(net_->folder() / "latest.json", R"({"tag_name": "v9.9.9", "name": "Loopback", "assets": []})");
    // Takes no address, so the path and host it chose can be seen only in the server's log,
    // checked at the end of this test.
    const Response r = get_latest_release(kAgent);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    Release release;
    ASSERT_TRUE(parse_release(r.body, release));
    EXPECT_EQ(release.tag, "v9.9.9");
    EXPECT_NE(net_->requests().find(
                  "GET /repos/kelvor/vantor3-native/releases/latest\nHost: " + std::string(api_host()) + "\n"),
              std::string::npos)
        << net_->requests();
}

// ---- the loader, in child processes ----

struct ProbeRun {
    // Stays -1 when the probe could not be started; otherwise it is the raw wait status from
    // pclose, not an exit code.
    int status = -1;
    // Mutable because operator[] inserts a missing key and the tests hold their runs as const. A
    // key that was never printed therefore reads as "".
    mutable std::map<std::string, std::string> said;  // key=value lines (the last of each key)
    // Needed where one run prints several errors, as the eight threads do: the map would keep the
    // last one alone.
    std::vector<std::string> errors;                  // every error= line
    std::string out;
};

// A child process per arrangement, because a process loads and starts libcurl once and keeps the
// outcome. The shell reads env unquoted, so it can hold several assignments, but their values must
// contain no blanks. Arguments are put in single quotes and must not contain one themselves.
ProbeRun probe(const std::vector<std::string>& args, const std::string& env = "") {
    std::string command = env + " " Q9_LOADER_PROBE;
    for (const std::string& a : args) command += " '" + a + "'";
    ProbeRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    // Comes after the output is read to its end; waiting first could hang on a child blocked by a
    // full pipe.
    run.status = pclose(pipe);
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=' and leaves later ones in the value: "stub=header=Accept: x"
        // gives the key "stub" and the value "header=Accept: x".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        run.said[line.substr(0, eq)] = line.substr(eq + 1);
        if (line.substr(0, eq) == "error") run.errors.push_back(line.substr(eq + 1));
    }
    return run;
}

// Where the dynamic linker finds a library, from ldconfig's cache.
std::string system_library(const std::string& name) {
    // Returns an empty string when ldconfig cannot be run or lists no x86-64 entry, which the
    // caller has to check.
    FILE* pipe = popen("/sbin/ldconfig -p", "r");
    if (!pipe) return {};
    std::string out;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(name + " (libc6,x86-64) => ");
        // The name must be the first thing on the line after the indent, so a longer library name
        // that ends the same way is passed over. The + 3 skips "=> " and leaves the path.
        if (at != std::string::npos && line.find_first_not_of(" \t") == at) return line.substr(line.find("=> ") + 3);
    }
    return {};
}

TEST_F(HttpsLoopback, TheGnuTlsBuildServesWhenTheOpenSslOneIsMissing) {
    const std::string openssl = system_library("libcurl.so.4");
    const std::string gnutls = system_library("libcurl-gnutls.so.4");
    // An empty path here would make the --hide runs below hide nothing, so the test stops instead.
    ASSERT_FALSE(openssl.empty());
    ASSERT_FALSE(gnutls.empty());

    const ProbeRun normal = probe({"get", api("/status/200")});
    EXPECT_EQ(normal.said["ok"], "1") << normal.out;
    EXPECT_NE(normal.said["library"].find("/libcurl.so.4"), std::string::npos) << normal.out;

    // Hiding the exact path that the dynamic linker would use makes the first choice fail to load,
    // and the same request must then succeed through the other build.
    const ProbeRun fallback = probe({"--hide", openssl, "get", api("/status/200")});
    EXPECT_EQ(fallback.said["ok"], "1") << fallback.out;
    EXPECT_EQ(fallback.said["status"], "200") << fallback.out;
    EXPECT_NE(fallback.said["library"].find("libcurl-gnutls.so.4"), std::string::npos) << fallback.out;
    // GnuTLS checks certificates against the same trust path.
    const ProbeRun untrusted = probe({"--hide", openssl, "get", api("/status/200", 8443)});
    EXPECT_EQ(untrusted.said["error"], "the secure connection failed (certificate)") << untrusted.out;

    // With both builds hidden there is no third choice: the request fails with a reason and the
    // probe reports no library.
    const ProbeRun none = probe({"--hide", openssl, "--hide", gnutls, "get", api("/status/200")});
    EXPECT_EQ(none.said["ok"], "0") << none.out;
    EXPECT_EQ(none.said["error"], "no libcurl on this system") << none.out;
    EXPECT_EQ(none.said["library"], "none") << none.out;
}

TEST(HttpsLoader, StandInsThatFailToLoad) {
    const std::string full = "LD_LIBRARY_PATH=" Q9_CURL_STUB_FULL;
    const std::string lacking = "LD_LIBRARY_PATH=" Q9_CURL_STUB_LACKING;
    const std::string url = "https://example.invalid/";

    const ProbeRun missing = probe({"get", url}, lacking);
    EXPECT_EQ(missing.said["error"], "libcurl lacks a function the check needs") << missing.out;
    // The functions are looked up before libcurl is started, so a library that lacks one is given
    // up without a single init call.
    EXPECT_EQ(missing.said["init_calls"], "0") << missing.out;

    const ProbeRun init2 = probe({"get", url}, full + " Q9_CURL_STUB=init2");
    EXPECT_EQ(init2.said["error"], "libcurl did not start") << init2.out;
    EXPECT_EQ(init2.said["stub"], "") << init2.out;  // no option was ever set

    // Eight threads making the process's first request load and start it once.
    const ProbeRun threads = probe({"threads", url}, full + " Q9_CURL_STUB=count");
    // The start fails in this mode too, and one call for eight threads shows that the failure is
    // remembered: the other seven report the same error without trying again.
    EXPECT_EQ(threads.said["init_calls"], "1") << threads.out;
    ASSERT_EQ(threads.errors.size(), 8u) << threads.out;
    for (const std::string& e : threads.errors) EXPECT_EQ(e, "libcurl did not start");

    // A plain-HTTP address fails before anything is loaded.
    const ProbeRun plain = probe({"get", "http://example.invalid/"}, full);
    EXPECT_EQ(plain.said["error"], "not an https address") << plain.out;
    EXPECT_EQ(plain.said["library"], "none") << plain.out;
}

TEST(HttpsLoader, OptionsAndTheHttpsOnlyLimit) {
    const std::string full = "LD_LIBRARY_PATH=" Q9_CURL_STUB_FULL;
    const std::string url = "https://example.invalid/x";

    const ProbeRun normal = probe({"get", url}, full);
    EXPECT_EQ(normal.said["ok"], "1") << normal.out;
    EXPECT_EQ(normal.said["status"], "204") << normal.out;
    EXPECT_NE(normal.said["library"].find(Q9_CURL_STUB_FULL), std::string::npos) << normal.out;
    // Long options as longs, in this order, the limit before the request.
    EXPECT_EQ(normal.said["stub"],
              "header=Accept: application/vnd.github+json header=X-GitHub-Api-Version: 2022-11-28 "
              "10002=https://example.invalid/x 10018=q9port-launcher/1.2.3 10023=* 20011=* 10001=* 10010=* 99=1 "
              "98=524288 155=5000 156=5000 52=1 68=5 181=2 182=2 64=1 81=2 perform cleanup free-headers ")
        << normal.out;

    // Refused numeric forms: the text forms limit the request instead.
    const ProbeRun text = probe({"get", url}, full + " Q9_CURL_STUB=refuse-numeric");
    EXPECT_EQ(text.said["ok"], "1") << text.out;
    // Once 181 is refused, 182 is not tried: both text forms follow directly, and still before
    // perform.
    EXPECT_NE(text.said["stub"].find("181:refused 10318=https 10319=https 64=1 81=2 perform"), std::string::npos)
        << text.out;

    // Neither form: no request is made.
    const ProbeRun neither = probe({"get", url}, full + " Q9_CURL_STUB=refuse-all");
    EXPECT_EQ(neither.said["ok"], "0") << neither.out;
    EXPECT_EQ(neither.said["error"], "libcurl cannot limit the request to https") << neither.out;
    EXPECT_EQ(neither.said["stub"].find("perform"), std::string::npos) << neither.out;
    // Giving up before the request must still release the handle and the header list.
    EXPECT_NE(neither.said["stub"].find("cleanup free-headers"), std::string::npos) << neither.out;
}

}  // namespace
