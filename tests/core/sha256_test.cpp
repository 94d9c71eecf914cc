/*
 * Checks the SHA-256 code against well-known digests and against the sha256sum tool, so that the
 * expected values do not come from the code under test. One helper runs a buffer through a chosen
 * engine, the other runs the tool on a file holding the same bytes. Further tests cover a large
 * file read from disk, paths that must be refused, and the report of processor support.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q9port::Sha256;

// What sha256sum prints for the file: its 64 hex digits.
std::string sha256sum(const fs::path& file) {
    const fs::path out = file.string() + ".sum";
    // The paths stand inside single quotes, so they must not contain one themselves.
    EXPECT_TRUE(q9test::run_tool({"sh", "-c", "sha256sum '" + file.string() + "' > '" + out.string() + "'"}));
    std::vector<uint8_t> text = q9test::read_bytes(out);
    // A failed tool can leave fewer than 64 characters; the limit keeps the end iterator inside
    // the buffer.
    return std::string(text.begin(), text.begin() + std::min<size_t>(64, text.size()));
}

std::string hex(const void* data, size_t size, Sha256::Engine engine) {
    Sha256 ctx(engine);
    ctx.update(data, size);
    return q9port::sha256_hex(ctx.finish());
}

TEST(Sha256, StandardVectors) {
    for (Sha256::Engine e : {Sha256::Engine::best, Sha256::Engine::portable}) {
        EXPECT_EQ(hex("", 0, e), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        EXPECT_EQ(hex("abc", 3, e), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // These 56 bytes, the 0x80 byte and the 8-byte length make 65, one more than a block
        // holds, so the padding needs a second block.
        const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
        EXPECT_EQ(hex(two_blocks.data(), two_blocks.size(), e),
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    }
    EXPECT_EQ(q9port::sha256_hex(q9port::sha256(nullptr, 0)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, PaddingEdgesMatchSha256sum) {
    q9test::TempDir dir;
    // Padding takes at least 9 bytes: 55 + 9 just fills a 64-byte block, while 56 spills into a
    // second. 119 and 120 do the same around 128.
    for (size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000}) {
        const std::vector<uint8_t> bytes = q9test::pattern(n, uint32_t(n));
        const fs::path file = dir / ("f" + std::to_string(n));
        q9test::write_bytes(file, bytes);
        const std::string want = sha256sum(file);
        EXPECT_EQ(hex(bytes.data(), n, Sha256::Engine::best), want) << n;
        EXPECT_EQ(hex(bytes.data(), n, Sha256::Engine::portable), want) << n;
        // The same bytes in uneven pieces, and a context used a second time.
        Sha256 ctx;
        // The pieces run 1, 4, 13, 40, 54 and so on, crossing block borders at odd places. The + 1
        // keeps step above zero, so the loop ends; for n = 0 it makes no update and finish sees no
        // data.
        for (size_t pos = 0, step = 1; pos < n; pos += step, step = step * 3 % 67 + 1)
            ctx.update(bytes.data() + pos, std::min(step, n - pos));
        EXPECT_EQ(q9port::sha256_hex(ctx.finish()), want) << n;
        // finish has to leave the context as new, or the bytes of the first pass would count in
        // this digest too.
        ctx.update(bytes.data(), n);
        EXPECT_EQ(q9port::sha256_hex(ctx.finish()), want) << n;
    }
}

TEST(Sha256, FileInPiecesMatchesSha256sum) {
    q9test::TempDir dir;
    const fs::path file = dir / "ten.bin";
    // 10,000,000 is a multiple of 64, so the extra 17 bytes leave a partial block at the end of
    // the file.
    const size_t size = 10 * 1000 * 1000 + 17;
    q9test::write_bytes(file, q9test::pattern(size, 10));
    q9port::Sha256Digest digest;
    uint64_t bytes = 0;
    std::string err;
    ASSERT_TRUE(q9port::sha256_file(file, digest, &bytes, &err)) << err;
    EXPECT_EQ(bytes, size);
    EXPECT_EQ(q9port::sha256_hex(digest), sha256sum(file));
}

TEST(Sha256, FileRefusals) {
    q9test::TempDir dir;
    q9port::Sha256Digest digest;
    std::string err;
    EXPECT_FALSE(q9port::sha256_file(dir / "missing", digest, nullptr, &err));
    EXPECT_EQ(err, "cannot open " + (dir / "missing").string() + " (No such file or directory)");
    EXPECT_FALSE(q9port::sha256_file(dir.path(), digest, nullptr, &err));
    EXPECT_EQ(err, dir.str() + " is not a regular file");
    // A FIFO is refused at once, never waited on.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(q9port::sha256_file(fifo, digest, nullptr, &err));
    EXPECT_EQ(err, fifo.string() + " is not a regular file");
}

TEST(Sha256, HardwareWhereTheProcessorHasIt) {
#if defined(__x86_64__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string word;
    bool sha_ni = false;
    // Compares whole words, so a longer feature name that merely contains sha_ni does not match.
    while (cpuinfo >> word)
        if (word == "sha_ni") sha_ni = true;
    EXPECT_EQ(q9port::sha256_hardware(), sha_ni);
#else
    EXPECT_FALSE(q9port::sha256_hardware());
#endif
}

}  // namespace
