// The Ed25519 curve constants are set up once, on first use: eight threads
// verifying at once in a fresh process all see them complete. Also built
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "update/sign.h"

namespace {

std::vector<uint8_t> unhex(const char* text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    }
    return out;
}

TEST(Ed25519Threads, EightThreadsAtFirstUse) {
    // RFC 8032, section 7.1, TEST 2.
    const std::vector<uint8_t> key = unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const std::vector<uint8_t> message = {0x72};
    const std::vector<uint8_t> sig = unhex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb430"
        "2aeeb00d291612bb0c00");
    std::atomic<int> ready{0};
    std::atomic<int> valid{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 8) std::this_thread::yield();
            if (q9launcher::sign::ed25519_verify(key.data(), message.data(), message.size(), sig.data())) ++valid;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(valid.load(), 8);
}

}  // namespace
