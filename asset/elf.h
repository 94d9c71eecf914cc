// The game's program file (SLUS_582.91, a 32-bit little-endian ELF file):
// its loadable segments and the way from a virtual address to a position in
// the file. The one reader of it: the game's fonts, the sun-flare table and
// the traffic vehicles' names all find their tables through it.
//
//   elf_segments   the loadable segments of a program file held in memory
//   elf_offset_of  the file position of bytes at a virtual address
//   ElfFile        the whole file with its segments, for readers that keep it
//
// Pure functions of their inputs; failures are texts, never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asset/bytes.h"

namespace q9asset {

struct ElfSegment {
    std::uint32_t address = 0;  // virtual address
    std::uint32_t offset = 0;   // position in the file
    std::uint32_t size = 0;     // size in the file
};

// The loadable segments (program-header type 1) that are not empty and lie
// wholly inside the file, in program-header order. False with "not a 32-bit
// little-endian ELF", "bad program headers" (entries smaller than 32 bytes, or
// a header table that runs past the end) or "no loadable segment".
bool elf_segments(Bytes file, std::vector<ElfSegment>& segments, std::string* error = nullptr);

// The file position of `length` bytes at `address`, from the first segment
// that holds them all.
std::optional<std::size_t> elf_offset_of(const std::vector<ElfSegment>& segments, std::uint32_t address,
                                         std::size_t length);

struct ElfFile {
    std::vector<std::uint8_t> bytes;   // the whole file
    std::vector<ElfSegment> segments;  // loadable ones, in program-header order

    // elf_segments of `bytes`.
    bool parse(std::string* error = nullptr);
    // elf_offset_of the segments.
    std::optional<std::size_t> offset_of(std::uint32_t address, std::size_t length) const;
    // The little-endian 32-bit value at `address`.
    std::optional<std::uint32_t> u32(std::uint32_t address) const;
};

}  // namespace q9asset
