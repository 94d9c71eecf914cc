/*
 * Makes every certificate and configuration file in the temporary folder first, then enters the
 * new namespaces, binds the files over /etc and starts the server there. Each step that fails ends
 * enter() with a reason as text. server_ and bound_ record what has been done so far, so the
 * destructor can undo a partly finished enter() as well as a complete one.
 */
#include "tests/common/https_loopback.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "tests/common/files.h"

#ifndef Q9_HTTPS_SERVER_SCRIPT
#error "Q9_HTTPS_SERVER_SCRIPT names tests/common/https_server.py"
#endif

namespace q9test {

namespace fs = std::filesystem;

namespace {

// A key pair on P-256 and a certificate for it, signed by `ca` (or by itself
// as a CA when `ca` is empty).
bool make_certificate(const fs::path& dir, const std::string& name, const std::string& subject, const std::string& ca,
                      const std::vector<std::string>& alt_names) {
    const std::string key = (dir / (name + ".key")).string();
    const std::string pem = (dir / (name + ".pem")).string();
    // The self-signed branch ignores alt_names: a CA only signs here and is not served under a
    // host name.
    if (ca.empty()) {
        return run_tool({"openssl",
                         "req",
                         "-x509",
                         "-newkey",
                         "ec",
                         "-pkeyopt",
                         "ec_paramgen_curve:prime256v1",
                         "-nodes",
                         "-keyout",
                         key,
                         "-out",
                         pem,
                         "-days",
                         "2",
                         "-subj",
                         "/CN=" + subject,
                         "-addext",
                         "basicConstraints=critical,CA:TRUE",
                         "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"});
    }
    // Two names a.test and b.test give "subjectAltName=DNS:a.test,DNS:b.test".
    std::string alt = "subjectAltName=";
    for (size_t i = 0; i < alt_names.size(); ++i) alt += (i ? ",DNS:" : "DNS:") + alt_names[i];
    const fs::path ext = dir / (name + ".ext");
    write_bytes(ext, alt + "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n");
    const std::string csr = (dir / (name + ".csr")).string();
    // The CA's files are found by name in the same folder, so the CA must have been made there
    // before any certificate it signs.
    const std::string ca_pem = (dir / (ca + ".pem")).string();
    const std::string ca_key = (dir / (ca + ".key")).string();
    // The request carries only the key and the subject; the alternative names and usages enter at
    // signing, through the extension file. The second tool runs only if the first succeeds.
    return run_tool({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", key, "-out", csr, "-subj", "/CN=" + subject}) &&
           run_tool({"openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out",
                     pem, "-days", "2", "-extfile", ext.string()});
}

// Gives an empty string on success, as enter() does. A bind needs an existing target of the same
// kind: a file over a file, a folder over a folder.
std::string bind(const fs::path& from, const char* onto) {
    if (::mount(from.c_str(), onto, nullptr, MS_BIND, nullptr) != 0)
        return std::string("cannot bind over ") + onto + ": " + std::strerror(errno);
    return {};
}

}  // namespace

// dir_ is destroyed only after this body has run, so the bound files still exist while the binds
// are detached.
Loopback::~Loopback() {
    // Zero means there is no child to stop. The test is needed because kill() with pid 0 would
    // signal the whole process group of the test.
    if (server_ > 0) {
        ::kill(server_, SIGKILL);
        // Waiting after the kill reaps the child, so no zombie stays behind.
        int status = 0;
        ::waitpid(server_, &status, 0);
    }
    // The files bound over /etc go with the temporary folder: a bind left in
    // place would name a removed file, over which a later Loopback of the
    // same process (the namespaces stay) cannot bind again.
    for (auto it = bound_.rbegin(); it != bound_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
}

// The order matters: the tools and file writes come before unshare(), the mounts are made private
// before the first bind, and the loopback interface is up before the server starts.
std::string Loopback::enter(const std::vector<std::string>& names, const std::string& wrong_name) {
    if (::geteuid() != 0) return "not root: the loopback HTTPS server needs mount and network namespaces";
    if (dir_.path().empty() || names.empty()) return "no temporary folder";
    folder_ = dir_.path() / "server";
    const fs::path certs = dir_.path() / "certs";
    fs::create_directories(folder_);
    fs::create_directories(certs);

    // Each CA precedes the certificate it signs. "good" and "bad" carry the same names and differ
    // in their signer, so a client that refuses "bad" does so over trust and not over the name.
    if (!make_certificate(folder_, "ca", "q9 test CA", "", {}) ||
        !make_certificate(folder_, "good", names.front(), "ca", names) ||
        !make_certificate(folder_, "other-ca", "q9 untrusted CA", "", {}) ||
        !make_certificate(folder_, "bad", names.front(), "other-ca", names)) {
        return "openssl could not make the test certificates";
    }
    // Only this CA is copied to the trust folder; "other-ca" stays in the server's folder, which
    // is what makes it untrusted.
    const std::vector<uint8_t> ca = read_bytes(folder_ / "ca.pem");
    write_bytes(certs / "q9-test-ca.pem", std::string(ca.begin(), ca.end()));
    write_bytes(certs / "ca-certificates.crt", std::string(ca.begin(), ca.end()));
    // OpenSSL finds a CA in a folder by a file name derived from the hash of its subject, so the
    // plain .pem name alone would not be found there.
    if (!run_tool({"openssl", "rehash", certs.string()})) return "openssl rehash failed";

    std::string hosts = "127.0.0.1 localhost";
    for (const std::string& n : names) hosts += " " + n;
    hosts += " " + wrong_name + "\n::1 localhost\n";
    write_bytes(dir_.path() / "hosts", hosts);
    write_bytes(dir_.path() / "resolv.conf", "nameserver 127.0.0.1\n");
    write_bytes(folder_ / "site", names.size() > 1 ? names[1] : names[0]);

    // From here on the calling thread cannot see the machine's network, and there is no way back:
    // a later failure returns with the new namespaces still in force.
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return std::string("no new mount and network namespaces: ") + std::strerror(errno);
    // Nothing mounted here may reach the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    const std::pair<fs::path, const char*> binds[] = {
        {dir_.path() / "hosts", "/etc/hosts"}, {dir_.path() / "resolv.conf", "/etc/resolv.conf"}, {certs, "/etc/ssl/certs"}};
    for (const auto& [from, onto] : binds) {
        if (std::string e = bind(from, onto); !e.empty()) return e;
        // Recorded only after the bind succeeded, so the destructor never unmounts a path that was
        // not bound here.
        bound_.push_back(onto);
    }
    if (!run_tool({"ip", "link", "set", "lo", "up"})) return "ip could not bring the loopback interface up";
    // A proxy set in the environment could draw the client's requests away from the local server.
    // The change holds for the whole process and is not undone.
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(proxy);
    }

    const std::string script = Q9_HTTPS_SERVER_SCRIPT;
    const std::string out = (folder_ / "server.out").string();
    // The array points into script and folder_, which must stay unchanged until posix_spawn has
    // returned; the null pointer ends the list.
    std::vector<char*> args = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                               const_cast<char*>(folder_.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so standard error joins server.out only
    // because descriptor 1 was opened first.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&server_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. Resetting server_ keeps the destructor from
    // signalling a process that was never started.
    if (rc != 0) {
        server_ = 0;
        return "python3 did not start";
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(folder_ / "ready")) {
        int status = 0;
        // Seeing the child's end here also reaps it. Its pid may then be reused, so server_ is
        // cleared before the destructor could kill a stranger.
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = 0;
            const std::vector<uint8_t> said = read_bytes(out);
            return "the test server ended: " + std::string(said.begin(), said.end());
        }
        // server_ stays set on a timeout, which leaves the stopping of the slow server to the
        // destructor.
        if (std::chrono::steady_clock::now() > until) return "the test server did not start in time";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Reads the file anew at each call, so a later call also sees requests logged since.
std::string Loopback::requests() const {
    const std::vector<uint8_t> b = read_bytes(folder_ / "requests.log");
    return std::string(b.begin(), b.end());
}

}  // namespace q9test
