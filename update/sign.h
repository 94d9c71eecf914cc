// Checking the signature of a release: SHA-512 (FIPS 180-4), Ed25519
// signature verification (RFC 8032, section 5.1) and OpenSSH's detached
// signatures ("SSHSIG", as OpenSSH's PROTOCOL.sshsig describes them) made
// with an Ed25519 key, with the readers they need: standard base64, OpenSSH
// public-key lines and the SSH wire encoding of byte strings.
//
// Only verification lives here: nothing signs or touches a secret key, so
// nothing needs to run in constant time. Every function may run on any
// thread; the curve constants are set up once per process, on first use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher::sign {

using Sha512Digest = std::array<uint8_t, 64>;
using Ed25519Key = std::array<uint8_t, 32>;  // the RFC 8032 encoding of a point

// The SHA-512 digest of the bytes.
Sha512Digest sha512(const void* data, size_t length);

// Whether `signature` (64 bytes: the point R, then the scalar S little-endian)
// is valid for the message under `public_key` (32 bytes). A key or R that
// does not decode, y not below 2^255 - 19, S not below the group order, or
// curve constants that could not be set up: false. The check is the
// cofactorless one ([S]B = R + [k]A).
bool ed25519_verify(const uint8_t* public_key, const uint8_t* message, size_t length, const uint8_t* signature);

// Standard base64 (RFC 4648), lenient about layout: tab, LF, CR and space are
// skipped anywhere, missing padding is accepted. A character outside the
// alphabet, data after "=" or more than two "=": false. `out` is emptied first.
bool base64_decode(std::string_view text, std::vector<uint8_t>& out);

// One SSH string at `pos` (a 32-bit big-endian length, then the bytes);
// advances `pos`. Fails, leaving `pos`, when fewer than 4 bytes remain or
// the length exceeds what remains.
bool read_ssh_string(std::span<const uint8_t> bytes, size_t& pos, std::span<const uint8_t>& out);
// Appends the length of `bytes` (32-bit big-endian) and the bytes.
void write_ssh_string(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);

// The 32 key bytes of an Ed25519 public-key blob: the SSH string
// "ssh-ed25519", an SSH string of 32 bytes, and nothing after.
bool ed25519_key_from_blob(std::span<const uint8_t> blob, Ed25519Key& key);

// An OpenSSH public-key line "ssh-ed25519 <base64> [comment]", leading
// blanks allowed.
bool parse_ssh_ed25519(std::string_view line, Ed25519Key& key);

// Whether `armour` (an armoured SSH signature) is a valid signature of
// `text` for `name_space` by `key`. The first refusal writes one of these
// phrases to `err`: "not an SSH signature", "the signature is not valid
// base64", "not an SSHSIG signature", "a damaged signature", "not an Ed25519
// signature", "signed by another key", "signed for another purpose
// (namespace)", "not a SHA-512 signature", "the signature does not match".
bool verify_sshsig(std::string_view armour, std::string_view text, std::string_view name_space, const Ed25519Key& key,
                   std::string* err = nullptr);

}  // namespace q9launcher::sign
