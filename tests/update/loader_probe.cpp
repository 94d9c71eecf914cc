// The child process of the libcurl loader tests: the loader runs once per
// process, so each case gets a fresh one. Usage:
//   loader_probe [--hide FILE]... CASE URL
// --hide binds /dev/null over FILE in a mount namespace of the probe's own
// (root only), so that the library there cannot be loaded. Cases:
//   get       one request; prints its result and the libcurl loaded
//   threads   eight threads make the process's first request at once
// Each result is printed as "key=value" lines; the stub's own record
// (tests/update/curl_stub.c) follows when the stub was loaded.
#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "update/https.h"

using q9launcher::update::Response;

namespace {

// The path of the libcurl mapped into this process, or "none".
std::string loaded_libcurl() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("libcurl", slash) != std::string::npos) return line.substr(slash);
    }
    return "none";
}

void print(const Response& r) {
    std::printf("ok=%d\nstatus=%d\nerror=%s\nbody=%zu\n", r.ok ? 1 : 0, int(r.status), r.error.c_str(), r.body.size());
}

// The stub's record, when the stub is what was loaded.
void print_stub() {
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
        void* lib = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
        if (!lib) continue;
        auto log = reinterpret_cast<const char* (*)()>(dlsym(lib, "q9_stub_log"));
        auto calls = reinterpret_cast<int (*)()>(dlsym(lib, "q9_stub_init_calls"));
        if (log) std::printf("stub=%s\n", log());
        if (calls) std::printf("init_calls=%d\n", calls());
        dlclose(lib);
    }
}

Response get(const std::string& url) {
    return q9launcher::update::https_get(url, "q9port-launcher/1.2.3", 5000, 1 << 20, false, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> hide;
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--hide") == 0; i += 2) hide.push_back(argv[i + 1]);
    if (argc - i != 2) {
        std::fprintf(stderr, "usage: %s [--hide FILE]... get|threads URL\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[i], url = argv[i + 1];
    if (!hide.empty()) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::fprintf(stderr, "loader_probe: no mount namespace: %s\n", std::strerror(errno));
            return 3;
        }
        for (const std::string& file : hide) {
            if (mount("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                std::fprintf(stderr, "loader_probe: cannot hide %s: %s\n", file.c_str(), std::strerror(errno));
                return 3;
            }
        }
    }

    if (mode == "get") {
        print(get(url));
    } else if (mode == "threads") {
        std::atomic<int> waiting{8};
        std::vector<Response> results(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();
                results[size_t(t)] = get(url);
            });
        }
        for (std::thread& t : threads) t.join();
        for (const Response& r : results) std::printf("error=%s\n", r.error.c_str());
    } else {
        std::fprintf(stderr, "loader_probe: unknown case %s\n", mode.c_str());
        return 2;
    }
    std::printf("library=%s\n", loaded_libcurl().c_str());
    print_stub();
    return 0;
}
