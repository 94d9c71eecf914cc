// SHA-512 against sha512sum and FIPS 180-4's examples; Ed25519 against RFC
// 8032's vectors and signatures made by openssl; SSHSIG against ssh-keygen.
#include "update/sign.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/ssh_fixtures.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace q9launcher::sign;
using q9test::quoted;
using q9test::shell_output;

// Puts the high nibble first and uses lower-case digits, the form sha512sum prints, so that
// digests can be compared as plain strings. The byte 0x4c becomes "4c".
std::string hex(const uint8_t* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Reads two digits at a time, so a trailing odd digit is dropped and empty text gives an empty
// vector. std::stoi throws when a pair does not start with a hex digit, which ends the test at
// once.
std::vector<uint8_t> unhex(std::string_view text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::string sha512_hex(std::string_view text) {
    const Sha512Digest d = sha512(text.data(), text.size());
    return hex(d.data(), d.size());
}

// ---------------------------------------------------------------- SHA-512

TEST(Sha512, FipsExamplesAndPaddingBoundaries) {
    // With no input, the one block hashed is all padding and length.
    EXPECT_EQ(sha512_hex(""),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd"
              "47417a81a538327af927da3e");
    EXPECT_EQ(sha512_hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
              "643ce80e2a9ac94fa54ca49f");
    // These 112 bytes leave 16 in the first 128-byte block. The padding byte and the 16-byte
    // length need 17, so a second block is hashed.
    EXPECT_EQ(
        sha512_hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
                   "rsmnopqrstnopqrstu"),
        "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329ee"
        "b6dd26545e96e55b874be909");
}

// Every length from 0 to 300 (all three padding cases: 111 bytes fit one
// block, 112 need a second, 128 fill one exactly) and 1 MiB, against sha512sum.
TEST(Sha512, EqualsSha512sum) {
    q9test::TempDir dir;
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // 1 MiB is 8192 full blocks of 128 bytes, followed by one block that holds only padding.
    lengths.push_back(1 << 20);
    std::string names;
    for (size_t n : lengths) {
        // The length is also the seed. The checking loop below calls pattern with the same two
        // arguments to get the file's bytes again, so both calls must stay alike.
        q9test::write_bytes(dir / ("m" + std::to_string(n)), q9test::pattern(n, static_cast<uint32_t>(n)));
        names += " m" + std::to_string(n);
    }
    // One sha512sum run takes all the files and prints one line per file in argument order. That
    // is why the loop below can walk lengths in the same order and needs no lookup by name.
    std::istringstream sums(shell_output("cd " + quoted(dir.path()) + " && sha512sum" + names));
    for (size_t n : lengths) {
        std::string digest, name;
        // Stops at the first missing line, for example when sha512sum is not installed; otherwise
        // each remaining length would fail with an empty digest.
        ASSERT_TRUE(sums >> digest >> name);
        const std::vector<uint8_t> bytes = q9test::pattern(n, static_cast<uint32_t>(n));
        const Sha512Digest d = sha512(bytes.data(), bytes.size());
        EXPECT_EQ(hex(d.data(), d.size()), digest) << "length " << n;
    }
}

// ---------------------------------------------------------------- Ed25519

struct Vector {
    // All three are hex text for unhex. An empty message string stands for the empty message.
    std::string key, message, signature;
};

// RFC 8032, section 7.1: TEST 1, 2 and 3.
const Vector kRfc[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
     "5141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb0"
     "0d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc0"
     "27beceea1ec40a"},
};

// Only the message has its length passed on. The key must hold 32 bytes and the signature 64, or
// ed25519_verify would read past the vectors; callers that read them from files check the sizes
// first.
bool verify(const std::vector<uint8_t>& key, const std::vector<uint8_t>& message, const std::vector<uint8_t>& sig) {
    return ed25519_verify(key.data(), message.data(), message.size(), sig.data());
}

// Flipping any one bit of the message, R, S or the key makes it fail.
void expect_every_flip_fails(std::vector<uint8_t> key, std::vector<uint8_t> message, std::vector<uint8_t> sig) {
    // The second XOR with the same mask restores the bit, so exactly one bit differs from the
    // valid input at each check. For an empty message this loop does not run.
    for (size_t bit = 0; bit < message.size() * 8; ++bit) {
        message[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(verify(key, message, sig)) << "message bit " << bit;
        message[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
    // Bits 0 to 255 lie in R and 256 to 511 in S. Bit 300, for example, is mask 0x10 in byte 37
    // and is reported as S bit 44.
    for (size_t bit = 0; bit < 512; ++bit) {
        sig[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(verify(key, message, sig)) << (bit < 256 ? "R" : "S") << " bit " << bit % 256;
        sig[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
    for (size_t bit = 0; bit < 256; ++bit) {
        key[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(verify(key, message, sig)) << "key bit " << bit;
        key[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
}

// The unchanged vector must verify first: without that, a verifier that refuses everything would
// pass all the flip checks.
TEST(Ed25519, RfcVectorsVerifyAndEveryFlipFails) {
    for (const Vector& v : kRfc) {
        const auto key = unhex(v.key), message = unhex(v.message), sig = unhex(v.signature);
        EXPECT_TRUE(verify(key, message, sig)) << v.key;
        expect_every_flip_fails(key, message, sig);
    }
}

// The group order L, little-endian.
const std::vector<uint8_t> kOrder = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

TEST(Ed25519, RefusesMalleatedAndNonCanonicalEncodings) {
    // S + L verifies the same equation but is refused.
    const auto key = unhex(kRfc[0].key), message = unhex(kRfc[0].message);
    auto sig = unhex(kRfc[0].signature);
    // Adds L to S, the second half of the signature, byte by byte from the low end. The first
    // bytes are 0x5f + 0xed = 0x14c, which stores 0x4c and carries 1. S is below L and L is below
    // 2^253, so the sum fits in 32 bytes and no carry is left over.
    int carry = 0;
    for (int i = 0; i < 32; ++i) {
        const int sum = sig[32 + i] + kOrder[i] + carry;
        sig[32 + i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    // [L]B is the identity, so adding L to S leaves [S]B unchanged. Only a range check on S can
    // refuse this signature; without one, a second valid signature could be derived from any given
    // one.
    EXPECT_FALSE(verify(key, message, sig));

    // Under the identity as the key, R = B (its encoding 0x58 0x66...) and
    // S = 1 verify for any message: [1]B = B + [k]O. The same point encoded
    // with y = p + 1, or with x = 0 and the sign bit set, is refused.
    const auto base = unhex("5866666666666666666666666666666666666666666666666666666666666666");
    // Lays the signature out as R then S: 32 bytes of B's encoding, then the number 1 in
    // little-endian order, a 1 followed by 31 zero bytes.
    std::vector<uint8_t> one_sig = base;
    one_sig.push_back(1);
    one_sig.resize(64, 0);
    // The identity is the point x = 0, y = 1. Its encoding is y in little-endian order with the
    // sign of x in the top bit, hence a 1 and 31 zero bytes.
    std::vector<uint8_t> identity(32, 0);
    identity[0] = 1;
    // This has to pass for the refusals below to mean anything: they use the same signature and
    // change only how the key is encoded.
    EXPECT_TRUE(verify(identity, message, one_sig));
    // In little-endian order p = 2^255 - 19 is ED, thirty times FF, then 7F. One more makes the
    // first byte EE, and the clear top bit of the last byte leaves the sign of x at zero.
    std::vector<uint8_t> y_above_p(32, 0xFF);  // p + 1 = 2^255 - 18
    y_above_p[0] = 0xEE;
    y_above_p[31] = 0x7F;
    EXPECT_FALSE(verify(y_above_p, message, one_sig));
    std::vector<uint8_t> signed_zero = identity;
    // Sets bit 255, the sign of x. Zero has no negative, so this encoding names no point of its
    // own and must not be read as the identity.
    signed_zero[31] |= 0x80;
    EXPECT_FALSE(verify(signed_zero, message, one_sig));
    // The same cases in R: a y of p or above, x = 0 with its sign bit.
    std::vector<uint8_t> r_above = y_above_p;
    // S becomes zero. If y were reduced modulo p, R would be the identity and [0]B = R + [k]O
    // would hold, so the refusal rests on how R is encoded and not on the equation.
    r_above.resize(64, 0);
    EXPECT_FALSE(verify(identity, message, r_above));
}

// 200 signatures made by openssl (25 keys, 8 messages each, 1 to 300 bytes;
// openssl signs no empty message, RFC 8032's TEST 1 has one)
// verify; one flipped bit of the message, R, S or the key fails; for two of
// one, every flip.
TEST(Ed25519, OpensslSignaturesVerify) {
    q9test::TempDir dir;
    constexpr int kKeys = 25, kMessages = 8;
    for (int m = 0; m < kKeys * kMessages; ++m) {
        // 37 and 300 share no factor, so the 200 messages all differ in length: m = 0 gives 1
        // byte, m = 8 gives 297 and m = 9 wraps round to 34. The seed differs for each message
        // too.
        q9test::write_bytes(dir / ("m" + std::to_string(m)), q9test::pattern(1 + (m * 37) % 300, 7000 + m));
    }
    int status = 0;
    // One background shell per key: the tools' start-up dominates.
    shell_output("cd " + quoted(dir.path()) + " && for k in $(seq 0 " + std::to_string(kKeys - 1) +
                     "); do ( openssl genpkey -algorithm ed25519 -out k$k.pem && "
                     "openssl pkey -in k$k.pem -pubout -outform DER -out k$k.der && "
                     "for j in $(seq 0 " +
                     std::to_string(kMessages - 1) + "); do m=$((k * " + std::to_string(kMessages) +
                     " + j)); openssl pkeyutl -sign -inkey k$k.pem -rawin -in m$m -out s$m; done ) & done; wait",
                 &status);
    // A fixed seed makes the chosen bits the same on each run, so a failure can be repeated.
    std::mt19937 random(39);
    for (int m = 0; m < kKeys * kMessages; ++m) {
        // Undoes the shell's numbering m = k * 8 + j: message 19 was signed by key 2 as its fourth
        // message.
        const std::vector<uint8_t> der = q9test::read_bytes(dir / ("k" + std::to_string(m / kMessages) + ".der"));
        // An Ed25519 public key in DER is a fixed 12-byte header followed by the 32 key bytes. The
        // size is checked before the last 32 bytes are taken, since a missing or short file would
        // make der.end() - 32 invalid.
        ASSERT_EQ(der.size(), 44u);
        std::vector<uint8_t> key(der.end() - 32, der.end());
        std::vector<uint8_t> message = q9test::read_bytes(dir / ("m" + std::to_string(m)));
        std::vector<uint8_t> sig = q9test::read_bytes(dir / ("s" + std::to_string(m)));
        ASSERT_EQ(sig.size(), 64u) << "openssl made no signature " << m;
        EXPECT_TRUE(verify(key, message, sig)) << "signature " << m;
        // The first message is one byte long, so this costs 8 + 512 + 256 = 776 verifications. The
        // other signatures get a single random flip per part to keep the run short.
        if (m == 0) {
            expect_every_flip_fails(key, message, sig);
            continue;
        }
        // Flips one random bit among count bytes starting at byte from. With from = 32 and count =
        // 32 the bit lies between 256 and 511, in S. It changes its argument, so callers hand it a
        // copy; count must not be zero, as it is the divisor of a remainder.
        auto flip = [&random](std::vector<uint8_t>& bytes, size_t from, size_t count) {
            const size_t bit = from * 8 + random() % (count * 8);
            bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        };
        if (!message.empty()) {
            auto changed = message;
            flip(changed, 0, changed.size());
            EXPECT_FALSE(verify(key, changed, sig)) << "signature " << m;
        }
        // Offset 0 selects R and 32 selects S. Each gets its own copy, so the two flips are tested
        // separately.
        for (size_t half : {0, 32}) {
            auto changed = sig;
            flip(changed, half, 32);
            EXPECT_FALSE(verify(key, message, changed)) << "signature " << m << (half ? " S" : " R");
        }
        auto other = key;
        flip(other, 0, 32);
        EXPECT_FALSE(verify(other, message, sig)) << "signature " << m;
    }
}

// ---------------------------------------------------------------- Base64 and key lines

TEST(Base64, InvertsCoreutilsBase64) {
    q9test::TempDir dir;
    // 0 to 5 cover each remainder modulo 3 and so each amount of padding. 57 bytes make 76
    // characters, exactly one line at coreutils' default width; 58 is the first length that wraps.
    for (size_t n : {0, 1, 2, 3, 4, 5, 57, 58, 59, 1000}) {
        const std::vector<uint8_t> bytes = q9test::pattern(n, static_cast<uint32_t>(n) + 11);
        q9test::write_bytes(dir / "in", bytes);
        // The default breaks lines after 76 characters, -w 0 writes no line break, and -w 7 breaks
        // inside the groups of four, so the decoder has to carry its state across line ends.
        for (const char* wrap : {"", " -w 0", " -w 7"}) {
            const std::string text = shell_output("base64" + std::string(wrap) + " " + quoted(dir / "in"));
            // Starts with stale bytes to show that decoding replaces the contents instead of
            // appending. For n = 0 the vector must come back empty.
            std::vector<uint8_t> out{1, 2, 3};
            ASSERT_TRUE(base64_decode(text, out)) << n << wrap;
            EXPECT_EQ(out, bytes) << n << wrap;
        }
    }
}

TEST(Base64, LayoutPaddingAndRefusals) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    };
    // Padding may be left out, and white space may stand anywhere, even between two padding signs.
    // Data after padding, a third padding sign, the URL-safe alphabet and control characters are
    // refused. "TQ" is 19 and 16, or 010011 010000: the first eight bits are 0x4D, 'M', and the
    // four left over are dropped.
    const Case cases[] = {
        {"TWFu", true, "Man"},   {"TWE=", true, "Ma"}, {"TWE", true, "Ma"},
        {"TQ==", true, "M"},     {"TQ", true, "M"},    {" T\tW\r\nF u ", true, "Man"},
        {"TQ= =", true, "M"},    {"", true, ""},       {"TQ===", false, ""},
        {"TQ==TQ==", false, ""}, {"TW-u", false, ""},  {"TWFu.", false, ""},
        {"TW\x01u", false, ""},  {"=", true, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(base64_decode(c.text, out), c.ok) << c.text;
        // What a refused text leaves in out is not tested, so callers should not rely on it.
        if (c.ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
        }
    }
}

TEST(SshKeyLine, ReadsRealPublicKeyLines) {
    q9test::TempDir dir;
    const q9test::SshKey key = q9test::make_ssh_key(dir.path(), "id", "ed25519", "someone@somewhere");
    ASSERT_FALSE(key.line.empty());
    // The 32 key bytes: the end of the blob as coreutils decodes it.
    const std::string blob = shell_output("cut -d' ' -f2 " + quoted(dir / "id.pub") + " | base64 -d");
    // An SSH public key blob is two length-prefixed strings, the type name and the key: 4 + 11 + 4
    // + 32 = 51 bytes. The expected key comes from coreutils and not from the decoder under test.
    ASSERT_EQ(blob.size(), 51u);
    const std::vector<uint8_t> expected(blob.end() - 32, blob.end());

    // "ssh-ed25519 " takes 12 characters, and 51 bytes encode to 51 / 3 * 4 = 68 characters
    // without padding.
    const std::string field = key.line.substr(12, 68);
    // Blanks before the type, a missing comment, either kind of line end and a tab before the
    // comment are all accepted.
    const std::string lines[] = {key.line,
                                 key.line + "\n",
                                 "  \t" + key.line,
                                 "ssh-ed25519 " + field,
                                 "ssh-ed25519 " + field + "\r\n",
                                 "ssh-ed25519 " + field + "\tcomment"};
    for (const std::string& line : lines) {
        Ed25519Key out{};
        ASSERT_TRUE(parse_ssh_ed25519(line, out)) << line;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), expected) << line;
    }
    const q9test::SshKey rsa = q9test::make_ssh_key(dir.path(), "rsa", "rsa");
    const q9test::SshKey ecdsa = q9test::make_ssh_key(dir.path(), "ecdsa", "ecdsa");
    // Exactly one space must follow the type, and the type must agree with the blob. 67 characters
    // hold only 50 whole bytes, one too few, and "AAAA" adds three zero bytes after the key. A
    // leading newline is refused although leading spaces and tabs are not.
    const std::string refused[] = {rsa.line,
                                   ecdsa.line,
                                   "ssh-ed25519",
                                   "ssh-ed25519  " + field,
                                   "ssh-rsa " + field,
                                   "ssh-ed25519 " + field.substr(0, 67),
                                   "ssh-ed25519 " + field + "AAAA",
                                   "ssh-ed25519 " + field.substr(0, 30) + "!" + field.substr(31),
                                   "\nssh-ed25519 " + field};
    for (const std::string& line : refused) {
        Ed25519Key out{};
        EXPECT_FALSE(parse_ssh_ed25519(line, out)) << line;
    }
}

TEST(SshString, ReadsWithinBoundsOnly) {
    // Three strings, each with a four-byte big-endian length: "hi", an empty one, and one that
    // claims more bytes than are left.
    const std::vector<uint8_t> bytes = {0, 0, 0, 2, 'h', 'i', 0, 0, 0, 0, 0, 0, 0, 9, 'x'};
    size_t pos = 0;
    std::span<const uint8_t> out;
    ASSERT_TRUE(read_ssh_string(bytes, pos, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hi");
    // A zero length is a valid empty string and not an error. The position moves by the length
    // field alone, from 6 to 10.
    ASSERT_TRUE(read_ssh_string(bytes, pos, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(pos, 10u);
    EXPECT_FALSE(read_ssh_string(bytes, pos, out));  // 9 bytes announced, 1 there
    // A failed read leaves the position where it was, before the length field.
    EXPECT_EQ(pos, 10u);
    size_t late = 13;
    EXPECT_FALSE(read_ssh_string(bytes, late, out));  // fewer than 4 bytes left
    std::vector<uint8_t> written;
    // Writing must give back the first six bytes of the input: the length 2, then "hi".
    write_ssh_string(written, std::vector<uint8_t>{'h', 'i'});
    EXPECT_EQ(written, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6));
}

// ---------------------------------------------------------------- SSHSIG

constexpr const char* kNamespace = "q9port-release-sums@v1";
// In the layout of sha256sum's output. The final newline is part of the signed text, so the file
// and the string passed to verify_sshsig must both have it.
constexpr const char* kSums =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  vantor3-native-2.1.0-linux-x86_64.tar.gz\n";

// The fixtures of the SSHSIG table: four keys and the checksum list, once
// for the whole program (RSA keys take a while).
struct SigFixtures {
    // Declared first, so the directory exists before the keys are made and is removed last.
    q9test::TempDir dir;
    q9test::SshKey ed, other, rsa, ecdsa;
    Ed25519Key key{};
    std::filesystem::path sums;
    SigFixtures() {
        ed = q9test::make_ssh_key(dir.path(), "ed", "ed25519");
        other = q9test::make_ssh_key(dir.path(), "other", "ed25519");
        rsa = q9test::make_ssh_key(dir.path(), "rsa", "rsa");
        ecdsa = q9test::make_ssh_key(dir.path(), "ecdsa", "ecdsa");
        parse_ssh_ed25519(ed.line, key);
        sums = dir / "SHA256SUMS";
        q9test::write_bytes(sums, std::string(kSums));
        // An allowed-signers line is a principal followed by a public key; the name must match the
        // -I option used below. Only the first Ed25519 key is listed, so ssh-keygen refuses the
        // other keys just as the launcher should.
        q9test::write_bytes(dir / "allowed", "release " + ed.line + "\n");
    }
    // ssh-keygen's own verdict on the signature over the text.
    bool ssh_verifies(const std::string& armour, const std::string& text, const std::string& name_space) {
        // The same two files are overwritten on each call, so calls must not overlap.
        q9test::write_bytes(dir / "check.sig", armour);
        q9test::write_bytes(dir / "check.txt", text);
        int status = 0;
        shell_output("ssh-keygen -Y verify -f " + quoted(dir / "allowed") + " -I release -n '" + name_space + "' -s " +
                         quoted(dir / "check.sig") + " < " + quoted(dir / "check.txt") + " >/dev/null 2>&1",
                     &status);
        // ssh-keygen's output is thrown away; its exit status alone is the verdict.
        return status == 0;
    }
};

// Built on the first call and kept until the program ends, so the key files stay on disk for each
// test that asks for them.
SigFixtures& fixtures() {
    static SigFixtures f;
    return f;
}

// The search goes on after the inserted text. When "\n" becomes "\r\n", starting again at the same
// place would find the new "\n" and loop forever. from must not be empty, since an empty string
// matches at each position.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The base64 between the markers, without line ends.
std::string body_of(const std::string& armour) {
    // Skips the six characters that end the BEGIN line. Both markers must be present, as neither
    // search result is checked.
    const size_t a = armour.find("-----\n") + 6;
    const size_t b = armour.find("-----END");
    return replace_all(armour.substr(a, b - a), "\n", "");
}

std::string armoured(const std::string& base64) {
    return "-----BEGIN SSH SIGNATURE-----\n" + base64 + "\n-----END SSH SIGNATURE-----\n";
}

TEST(Sshsig, TableAgainstSshKeygen) {
    SigFixtures& f = fixtures();
    const std::string good = q9test::ssh_sign(f.ed, kNamespace, f.sums);
    ASSERT_FALSE(good.empty()) << "ssh-keygen -Y sign failed";
    std::string changed = kSums;
    // Picks a digit that differs from the present one, so the text does change while keeping its
    // length: here '3' becomes '0'.
    changed[3] = changed[3] == '0' ? '1' : '0';

    struct Case {
        std::string name, armour, text, reason;  // reason empty: verifies
        bool compare_with_ssh_keygen = true;
    };
    // Each refusal expects its own reason, which shows which check caught it and not only that one
    // did. "U1NIU0lHX" decodes to the six letters SSHSIG and a stray digit, so the magic is there
    // but the version is not.
    std::vector<Case> cases = {
        {"release namespace", good, kSums, ""},
        {"another namespace", q9test::ssh_sign(f.ed, "other", f.sums), kSums, "signed for another purpose (namespace)"},
        {"another Ed25519 key", q9test::ssh_sign(f.other, kNamespace, f.sums), kSums, "signed by another key"},
        {"RSA key", q9test::ssh_sign(f.rsa, kNamespace, f.sums), kSums, "not an Ed25519 signature"},
        {"ECDSA key", q9test::ssh_sign(f.ecdsa, kNamespace, f.sums), kSums, "not an Ed25519 signature"},
        // ssh-keygen itself accepts SHA-256 signatures; the launcher takes SHA-512 only.
        {"hashalg=sha256", q9test::ssh_sign(f.ed, kNamespace, f.sums, "-O hashalg=sha256"), kSums,
         "not a SHA-512 signature", false},
        {"one changed byte", good, changed, "the signature does not match"},
        // ssh-keygen's armour reader refuses CR and text around the markers.
        {"CRLF armour", replace_all(good, "\n", "\r\n"), kSums, "", false},
        {"one-line base64", armoured(body_of(good)), kSums, ""},
        {"text around the markers", "signed on a Tuesday\n" + good + "trailing words\n", kSums, "", false},
        {"no end marker", good.substr(0, good.find("-----END")), kSums, "not an SSH signature"},
        {"markers swapped", "-----END SSH SIGNATURE-----\n-----BEGIN SSH SIGNATURE-----\n", kSums,
         "not an SSH signature"},
        {"not base64", armoured(body_of(good).substr(0, 20) + "*" + body_of(good).substr(20)), kSums,
         "the signature is not valid base64"},
        {"not SSHSIG", armoured("U1NIU0lHX"), kSums, "not an SSHSIG signature"},
    };
    // Base64 cut short at every fourth character: damaged, or too short to
    // be SSHSIG at all; never a read past the blob (AddressSanitizer).
    const std::string body = body_of(good);
    // The magic and the version take 6 + 4 = 10 bytes. A cut to 12 characters leaves 9 bytes, too
    // few to be SSHSIG; 16 characters leave 12, so the header is whole and the fields after it are
    // damaged. The full length is left out, since it would verify.
    for (size_t n = 0; n < body.size(); n += 4) {
        cases.push_back({"cut to " + std::to_string(n), armoured(body.substr(0, n)), kSums,
                         n * 3 / 4 < 10 ? "not an SSHSIG signature" : "a damaged signature"});
    }
    for (const Case& c : cases) {
        ASSERT_FALSE(c.armour.empty()) << c.name << ": the fixture was not made";
        // A marker no check produces: on success the reason must be left as it was, so it has to
        // come back unchanged.
        std::string reason = "untouched";
        const bool ok = verify_sshsig(c.armour, c.text, kNamespace, f.key, &reason);
        EXPECT_EQ(ok, c.reason.empty()) << c.name;
        EXPECT_EQ(reason, c.reason.empty() ? "untouched" : c.reason) << c.name;
        if (c.compare_with_ssh_keygen) {
            // Compares acceptance only, as the two tools word their reasons differently. The cases
            // where they differ on purpose have this switched off.
            EXPECT_EQ(f.ssh_verifies(c.armour, c.text, kNamespace), ok) << c.name << ": ssh-keygen disagrees";
        }
    }
}

// A reserved string that is not empty takes part in the signed data: a blob
// built here, signed by openssl with a key whose public half is in it.
TEST(Sshsig, NonEmptyReservedStringVerifies) {
    q9test::TempDir dir;
    ASSERT_EQ(
        std::system(("openssl genpkey -algorithm ed25519 -out " + quoted(dir / "k.pem") + " && openssl pkey -in " +
                     quoted(dir / "k.pem") + " -pubout -outform DER -out " + quoted(dir / "k.der"))
                        .c_str()),
        0);
    const std::vector<uint8_t> der = q9test::read_bytes(dir / "k.der");
    ASSERT_EQ(der.size(), 44u);
    Ed25519Key key;
    std::memcpy(key.data(), der.data() + 12, 32);

    auto text_bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const std::vector<uint8_t> reserved = text_bytes("future use");
    const Sha512Digest digest = sha512(kSums, std::strlen(kSums));
    // The signed data starts with the bare magic, without a length, followed by four
    // length-prefixed strings. It holds the digest of the text and not the text, and has neither
    // the version nor the public key that the blob carries.
    std::vector<uint8_t> to_sign = text_bytes("SSHSIG");
    write_ssh_string(to_sign, text_bytes(kNamespace));
    write_ssh_string(to_sign, reserved);
    write_ssh_string(to_sign, text_bytes("sha512"));
    write_ssh_string(to_sign, digest);
    q9test::write_bytes(dir / "data", to_sign);
    ASSERT_EQ(std::system(("openssl pkeyutl -sign -inkey " + quoted(dir / "k.pem") + " -rawin -in " +
                           quoted(dir / "data") + " -out " + quoted(dir / "sig"))
                              .c_str()),
              0);
    const std::vector<uint8_t> raw = q9test::read_bytes(dir / "sig");
    ASSERT_EQ(raw.size(), 64u);

    // Both are blobs within the blob: a type name and a value, each with its length. That makes 51
    // bytes for the key and 4 + 11 + 4 + 64 = 83 for the signature, and each gets one more length
    // when it is put into the outer blob.
    std::vector<uint8_t> key_blob, sig_blob;
    write_ssh_string(key_blob, text_bytes("ssh-ed25519"));
    write_ssh_string(key_blob, key);
    write_ssh_string(sig_blob, text_bytes("ssh-ed25519"));
    write_ssh_string(sig_blob, raw);
    // Builds the outer blob around the same signature and varies only the reserved field, so a
    // different result can come only from that field.
    auto blob_with = [&](const std::vector<uint8_t>& reserved_field) {
        std::vector<uint8_t> blob = text_bytes("SSHSIG");
        // The version number 1 as four big-endian bytes, written without a length prefix.
        for (uint8_t b : {0, 0, 0, 1}) blob.push_back(b);
        write_ssh_string(blob, key_blob);
        write_ssh_string(blob, text_bytes(kNamespace));
        write_ssh_string(blob, reserved_field);
        write_ssh_string(blob, text_bytes("sha512"));
        write_ssh_string(blob, sig_blob);
        q9test::write_bytes(dir / "blob", blob);
        return armoured(shell_output("base64 -w 70 " + quoted(dir / "blob")));
    };
    std::string reason;
    EXPECT_TRUE(verify_sshsig(blob_with(reserved), kSums, kNamespace, key, &reason)) << reason;
    // Dropping the reserved string changes the signed data.
    EXPECT_FALSE(verify_sshsig(blob_with({}), kSums, kNamespace, key, &reason));
    // The blob with an empty reserved field is still well formed, so it passes the layout checks
    // and fails only at the signature itself.
    EXPECT_EQ(reason, "the signature does not match");
}

}  // namespace
