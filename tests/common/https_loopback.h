// A private network with its own trust store for the HTTPS tests, so that no
// test request leaves the machine and the client's certificate checks run
// unchanged against the system's trust path.
//
// enter() moves the calling thread (and every process or thread it starts
// afterwards) into new mount and network namespaces, which needs root. There
// the loopback interface is up; /etc/hosts maps the given names and the
// wrong name to 127.0.0.1; /etc/resolv.conf names only 127.0.0.1, where no
// name server answers; /etc/ssl/certs holds only a test CA (as
// ca-certificates.crt and as hashed links made by `openssl rehash`); and
// tests/common/https_server.py answers on port 443 with a certificate of the
// test CA for the given names, on 8443 with a certificate of a CA nobody
// trusts, and on 8080 in plain HTTP. The certificates are made by openssl.
// The namespaces end with the test process; the destructor stops the server
// and takes the binds over /etc away, so that a later Loopback of the same
// process can enter afresh.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace q9test {

class Loopback {
public:
    Loopback() = default;
    ~Loopback();
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    // Empty when the namespaces, the trust store and the server are ready;
    // otherwise why this machine refused (not root, no namespaces, a tool
    // missing). `names` are covered by the server's certificate (the first
    // is its subject); `wrong_name` resolves to the server too but is not.
    std::string enter(const std::vector<std::string>& names, const std::string& wrong_name);

    // The server's folder: requests.log, and latest.json when a test writes it.
    const std::filesystem::path& folder() const { return folder_; }
    // The log of requests with their header lines, as the server wrote it.
    std::string requests() const;

private:
    TempDir dir_;
    std::filesystem::path folder_;
    pid_t server_ = 0;
    std::vector<std::string> bound_;  // the paths under /etc bound over, in order
};

// Tests that need root powers skip with the reason where the machine refuses
// them, but fail when CI is set, so that a skip never hides a lost test there.
#define Q9_SKIP_OR_FAIL_IN_CI(reason)              \
    do {                                           \
        if (std::getenv("CI")) FAIL() << (reason); \
        GTEST_SKIP() << (reason);                  \
    } while (false)

}  // namespace q9test
