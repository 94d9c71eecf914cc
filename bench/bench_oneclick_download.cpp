// The signed download of a 1 GiB package (fetch_package: the signed list
// and its signature, the package, its SHA-256, the durable write) from a
// loopback HTTPS server, beside `curl -sL -o f && sha256sum f` of the same
// package from the same server, in one run. Target: at most 1.3 times their
// time. The server, its test CA and the names live in a private network
// (tests/common/https_loopback.h), which needs root; the package's address
// answers with a redirect to a second host, as release downloads do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_noise.h"
#include "core/sha256.h"
#include "tests/common/https_loopback.h"
#include "tests/common/ssh_fixtures.h"
#include "update/oneclick.h"
#include "update/version.h"

namespace fs = std::filesystem;
namespace oneclick = q9launcher::oneclick;
namespace update = q9launcher::update;

namespace {

constexpr const char* kPackage = "vantor3-native-2.1.0-linux-x86_64.tar.gz";
// The redirect's target: set_up gives this name to the private network and also writes it to the
// file "second" in the network's folder.
constexpr const char* kSecond = "objects.release-files.test";
constexpr uint64_t kBytes = uint64_t(1) << 30;

q9test::Loopback* g_net = nullptr;
fs::path g_work;
update::Release g_release;
q9launcher::sign::Ed25519Key g_key{};
// Seconds of each successful run, by contender. record fills it and main takes the medians from
// it, so the key strings in both places must match.
std::map<std::string, std::vector<double>> g_times_s;

// Hands one time to the library as the iteration's manual time and keeps it for the verdict, so
// both rest on the same measurement.
void record(const std::string& key, double seconds, benchmark::State& state) {
    state.SetIterationTime(seconds);
    g_times_s[key].push_back(seconds);
}

// The median of a key's times (a loaded machine makes single runs noisy).
double median_s(const std::string& key) {
    // Sorts a copy, so the recorded order stays. Times of 2, 9 and 3 give 3; with an even count
    // the middle two are averaged.
    std::vector<double> v = g_times_s[key];
    // Zero means that no run was recorded, for instance when a filter left the benchmark out; main
    // then gives no verdict.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Builds the release in the order its parts depend on each other: network, package, checksum list,
// key, signature over the list, then the asset records. On failure it returns false with the
// reason in why.
bool set_up(std::string& why) {
    g_net = new q9test::Loopback;
    why = g_net->enter({std::string(update::api_host()), std::string(update::site_host()), kSecond}, "wrong-name.test");
    if (!why.empty()) return false;
    const fs::path files = g_net->folder() / "files";
    fs::create_directories(files);
    q9test::write_bytes(g_net->folder() / "second", std::string(kSecond));
    {
        std::ofstream out(files / kPackage, std::ios::binary);
        // Writes 1,024 pieces of 1 MiB, each from its own seed, so the package does not repeat
        // itself and is never held in memory whole.
        for (uint64_t done = 0, piece = 0; done < kBytes; done += 1 << 20, ++piece) {
            const std::vector<uint8_t> bytes = q9bench::noise(1 << 20, piece + 1);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    // Running inside the folder makes the list name the bare file instead of its full path.
    q9test::shell_output("cd " + q9test::quoted(files) + " && sha256sum " + kPackage + " > SHA256SUMS");
    g_work = g_net->folder() / "work";
    fs::create_directories(g_work);
    // The key pair is made anew for each run; its public half goes into g_key, which the fetch is
    // given to check the signature with.
    const q9test::SshKey key = q9test::make_ssh_key(g_work, "release", "ed25519");
    if (!q9launcher::sign::parse_ssh_ed25519(key.line, g_key)) {
        why = "ssh-keygen made no key";
        return false;
    }
    // Signs the list as it now stands on the disk, so any later change to SHA256SUMS would break
    // the signature. An SSH signature is also bound to its namespace, hence the one taken from the
    // update code.
    const std::string sig = q9test::ssh_sign(key, std::string(oneclick::release_namespace()), files / "SHA256SUMS");
    q9test::write_bytes(files / "SHA256SUMS.sig", sig);
    g_release.tag = "v2.1.0";
    for (const std::string& name : {std::string(kPackage), std::string("SHA256SUMS"), std::string("SHA256SUMS.sig")}) {
        g_release.assets.push_back({name, update::download_prefix() + "v2.1.0/" + name, 0});
    }
    return true;
}

// When each step of the last fetch began, for the phase times printed at the end.
std::vector<std::chrono::steady_clock::time_point> g_steps;

void BM_FetchPackage(benchmark::State& state) {
    for (auto _ : state) {
        // Cleared for each iteration, so that main sees the marks of the last fetch alone.
        g_steps.clear();
        const auto t0 = std::chrono::steady_clock::now();
        const oneclick::FetchResult r = oneclick::fetch_package(
            g_release, update::Platform::Linux, "2.0.0", g_key,
            [](const std::string& url, bool download, uint64_t cap) {
                // Passes on the address, the download flag and the cap that fetch_package chooses;
                // the list, the signature and the package all come through this one callback.
                return update::https_get(url, update::user_agent("2.0.0"), 1800000, cap, download, nullptr);
            },
            g_work / "updates", [](oneclick::Step) { g_steps.push_back(std::chrono::steady_clock::now()); });
        // Closes the last step: a step is timed from its own mark to the next one, so the final
        // step needs this end mark.
        g_steps.push_back(std::chrono::steady_clock::now());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        // Deleted after the clock was read, so the removal costs no measured time and the next
        // iteration starts without the file.
        fs::remove(r.file);
        // Reached by successful runs only, so a failed fetch adds nothing to the median.
        record("fetch_package", s, state);
    }
    state.SetBytesProcessed(int64_t(kBytes) * state.iterations());
}

void BM_CurlAndSha256sum(benchmark::State& state) {
    const std::string url = update::download_prefix() + "v2.1.0/" + kPackage;
    const fs::path f = g_work / "curl-package";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int status = 0;
        // The && makes a failed curl show in status. The time includes starting the shell and both
        // tools, and the hash starts only once the download is complete.
        q9test::shell_output(
            "curl -sL -o " + q9test::quoted(f) + " '" + url + "' && sha256sum " + q9test::quoted(f) + " >/dev/null",
            &status);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status != 0) {
            state.SkipWithError("curl or sha256sum failed");
            return;
        }
        fs::remove(f);
        record("curl+sha256sum", s, state);
    }
    state.SetBytesProcessed(int64_t(kBytes) * state.iterations());
}

// Manual time makes the library report what record passes in, which leaves the clean-up between
// runs out.
BENCHMARK(BM_FetchPackage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlAndSha256sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::string why;
    if (!set_up(why)) {
        std::printf("SKIPPED: %s\n", why.c_str());
        delete g_net;
        // A machine that cannot set up the network counts as skipped, with exit code 0, but under
        // CI the same case fails, so it cannot go unnoticed there.
        return std::getenv("CI") ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Four step marks and the end mark make five. With any other number the indices below would
    // not match the printed phases, so nothing is printed.
    if (g_steps.size() == 5) {
        auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        std::printf("last fetch_package: signature %.0f ms, download %.0f ms, SHA-256 %.0f ms, write %.0f ms\n",
                    ms(g_steps[0], g_steps[1]), ms(g_steps[1], g_steps[2]), ms(g_steps[2], g_steps[3]),
                    ms(g_steps[3], g_steps[4]));
    }
    const double ours = median_s("fetch_package");
    const double peer = median_s("curl+sha256sum");
    int rc = 0;
    // Both contenders need a recorded time; otherwise there is no ratio, and the exit code stays
    // 0.
    if (ours > 0 && peer > 0) {
        const double ratio = ours / peer;
        // Medians of 3,600 ms and 3,000 ms give 1.20 and pass; 4,200 ms against 3,000 ms gives
        // 1.40, prints FAIL and makes the exit code 1.
        const bool pass = ratio <= 1.3;
        std::printf("%s: medians: fetch_package %.0f ms, curl + sha256sum %.0f ms, ratio %.2f (target <= 1.3)\n",
                    pass ? "PASS" : "FAIL", ours * 1000, peer * 1000, ratio);
        rc = pass ? 0 : 1;
    }
    delete g_net;
    return rc;
}
