// Signing fixtures made by the real tools at run time: OpenSSH keys and
// detached signatures (ssh-keygen -Y sign), and the checksum lists that
// sha256sum writes. No private key is ever kept in the repository.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"

namespace q9test {

// A command's standard output (run by /bin/sh); `status` gets its exit status.
inline std::string shell_output(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (const char c : path.string()) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

struct SshKey {
    std::filesystem::path file;  // the private key (the public one beside it, ".pub")
    std::string line;            // the public-key line, without its line end
};

// A new key of `type` ("ed25519", "rsa", "ecdsa") without a passphrase.
inline SshKey make_ssh_key(const std::filesystem::path& folder, const std::string& name, const std::string& type,
                           const std::string& comment = "release test") {
    SshKey key;
    key.file = folder / name;
    std::error_code ec;
    std::filesystem::remove(key.file, ec);
    std::filesystem::remove(folder / (name + ".pub"), ec);
    const std::string bits = type == "rsa" ? " -b 2048" : "";
    shell_output("ssh-keygen -q -t " + type + bits + " -N '' -C '" + comment + "' -f " + quoted(key.file) +
                 " </dev/null >/dev/null 2>&1");
    const std::vector<uint8_t> pub = read_bytes(folder / (name + ".pub"));
    key.line.assign(pub.begin(), pub.end());
    while (!key.line.empty() && (key.line.back() == '\n' || key.line.back() == '\r')) key.line.pop_back();
    return key;
}

// The armoured signature of the file by the key (ssh-keygen -Y sign -n
// name_space, with `options` such as "-O hashalg=sha256"); empty on failure.
inline std::string ssh_sign(const SshKey& key, const std::string& name_space, const std::filesystem::path& file,
                            const std::string& options = "") {
    std::filesystem::path sig = file;
    sig += ".sig";
    std::error_code ec;
    std::filesystem::remove(sig, ec);
    shell_output("ssh-keygen -q -Y sign -f " + quoted(key.file) + " -n '" + name_space + "' " + options + " " +
                 quoted(file) + " >/dev/null 2>&1");
    const std::vector<uint8_t> bytes = read_bytes(sig);
    std::filesystem::remove(sig, ec);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace q9test
