// The OpenSSH public-key line reader on any text: a key it accepts came from
// a line that begins (after blanks) with "ssh-ed25519 ".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/sign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    q9launcher::sign::Ed25519Key key{};
    if (q9launcher::sign::parse_ssh_ed25519(line, key)) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.substr(0, 12) != "ssh-ed25519 ") std::abort();
    }
    return 0;
}
