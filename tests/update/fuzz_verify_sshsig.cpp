// SSHSIG verification on any armour, over a fixed text and key (the seeds
// are signatures of that text: by its key, by others, cut short): never a
// read past the blob, and a refusal always says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/sign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace q9launcher::sign;
    static Ed25519Key key = [] {
        Ed25519Key k{};
        if (!parse_ssh_ed25519("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAzyn+Kbb4ns33ILlJiP/foH8wql5NRRMdvQ4efYO4Tr fuzz",
                               k)) {
            std::abort();
        }
        return k;
    }();
    const std::string_view armour(reinterpret_cast<const char*>(data), size);
    std::string reason;
    if (!verify_sshsig(armour, "the signed text\n", "q9port-release-sums@v1", key, &reason) && reason.empty()) {
        std::abort();
    }
    return 0;
}
