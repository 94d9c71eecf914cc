// FNV-1a, 64 bits: the one hash that names file contents across the program
// (the game-data check of the disc's program file, the mods' files, patches,
// mods and sets of mods).
#pragma once

#include <cstddef>
#include <cstdint>

namespace q9launcher {

// The standard 64-bit offset basis and prime (Fowler, Noll and Vo).
inline constexpr uint64_t kFnv1a64Basis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnv1a64Prime = 0x100000001b3ull;

// The state after the bytes, starting from `state`: a new hash starts from
// the offset basis, and passing a previous result on continues it over more
// bytes. No bytes give the state unchanged ("" -> cbf29ce484222325).
uint64_t fnv1a64(const void* data, size_t length, uint64_t state = kFnv1a64Basis);

}  // namespace q9launcher
