/*
 * Builds patch files byte by byte for tests, malformed ones included, and runs the Python tool for
 * its answers. PatchOps calls append encoded ops to one byte vector and return the same object, so
 * they chain. patch_between hashes both buffers and hands sizes, hashes and ops to patch_bytes,
 * which puts the header in front. Nothing here checks that the ops fit the header.
 */
#include "tests/mod/patch_support.h"

#include <cstdio>

#include "mod/patch.h"

namespace q9test {

namespace {

// Low byte first, whatever the byte order of the host.
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A quote inside the argument closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::vector<uint8_t> varint(uint64_t value) {
    std::vector<uint8_t> out;
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        // The high bit marks that more bytes follow: 300 gives 0xAC 0x02. Zero still yields one
        // byte, because the loop tests after pushing.
        out.push_back(value ? uint8_t(b | 0x80) : b);
    } while (value);
    return out;
}

PatchOps& PatchOps::copy(uint64_t offset, uint64_t length) {
    bytes.push_back(1);
    raw(varint(offset));
    return raw(varint(length));
}

PatchOps& PatchOps::insert(const std::vector<uint8_t>& data) {
    bytes.push_back(2);
    raw(varint(data.size()));
    return raw(data);
}

PatchOps& PatchOps::end() {
    bytes.push_back(0);
    return *this;
}

PatchOps& PatchOps::raw(const std::vector<uint8_t>& data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

std::vector<uint8_t> patch_bytes(uint64_t source_size, uint64_t source_fnv, uint64_t target_size, uint64_t target_fnv,
                                 const std::vector<uint8_t>& ops, uint32_t version, uint32_t flags) {
    std::vector<uint8_t> out = {'Q', '9', 'P', 'A', 'T', 'C', 'H', 0};
    put32(out, version);
    put32(out, flags);
    put64(out, source_size);
    put64(out, source_fnv);
    put64(out, target_size);
    put64(out, target_fnv);
    out.insert(out.end(), ops.begin(), ops.end());
    return out;
}

std::vector<uint8_t> patch_between(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                   const PatchOps& ops) {
    return patch_bytes(source.size(), q9mod::fnv1a64(source.data(), source.size()), target.size(),
                       q9mod::fnv1a64(target.data(), target.size()), ops.bytes);
}

std::string q9patch_py(const std::vector<std::string>& args) {
    std::string cmd = "/usr/bin/python3 " + quoted(Q9_TEST_SOURCE_DIR "/q9patch.py");
    for (const std::string& a : args) cmd += " " + quoted(a);
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A nonzero exit status discards whatever the tool had already printed.
    if (::pclose(pipe) != 0) return {};
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace q9test
