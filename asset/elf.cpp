/*
 * Finds the loadable segments of a 32-bit little-endian ELF image and uses them to turn virtual
 * addresses into file positions. ElfFile keeps the bytes and their segments together, so parse
 * must run before its lookups and again whenever the bytes change.
 */
#include "asset/elf.h"

namespace q9asset {

namespace {

void set_error(std::string* error, const char* text) {
    if (error) *error = text;
}

}  // namespace

bool elf_segments(Bytes b, std::vector<ElfSegment>& segments, std::string* error) {
    segments.clear();
    // ELF identification: the magic, class 1 (32-bit), data 1 (little-endian).
    if (b.size < 52 || b.u8(0) != 0x7F || b.u8(1) != 'E' || b.u8(2) != 'L' || b.u8(3) != 'F' || b.u8(4) != 1 ||
        b.u8(5) != 1) {
        set_error(error, "not a 32-bit little-endian ELF");
        return false;
    }
    // These are 64-bit so that the table size cannot overflow, and phoff is tested against the
    // size before the subtraction, which would otherwise wrap.
    const std::uint64_t phentsize = b.u16(42);
    const std::uint64_t phoff = b.u32(28);
    const std::uint64_t phnum = b.u16(44);
    if (phentsize < 32 || phoff > b.size || b.size - phoff < phentsize * phnum) {
        set_error(error, "bad program headers");
        return false;
    }
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t at = static_cast<std::size_t>(phoff + i * phentsize);
        if (b.u32(at) != 1) continue;  // not loadable
        const ElfSegment s{b.u32(at + 8), b.u32(at + 4), b.u32(at + 16)};
        // A segment that is empty or runs past the file is skipped without failing the parse, so
        // lookups can rely on the ones that are kept.
        if (s.size > 0 && s.offset <= b.size && b.size - s.offset >= s.size) segments.push_back(s);
    }
    if (segments.empty()) {
        set_error(error, "no loadable segment");
        return false;
    }
    return true;
}

std::optional<std::size_t> elf_offset_of(const std::vector<ElfSegment>& segments, std::uint32_t address,
                                         std::size_t length) {
    for (const ElfSegment& s : segments) {
        // 64-bit sums: a segment may end at the top of the 32-bit address space.
        if (address >= s.address && std::uint64_t{address} + length <= std::uint64_t{s.address} + s.size) {
            // With a segment at 0x100000, file offset 0x1000 and size 0x200, address 0x100010
            // gives 0x1010. Memory beyond the segment's size in the file has no position.
            return std::size_t{s.offset} + (address - s.address);
        }
    }
    return std::nullopt;
}

bool ElfFile::parse(std::string* error) { return elf_segments(bytes, segments, error); }

std::optional<std::size_t> ElfFile::offset_of(std::uint32_t address, std::size_t length) const {
    return elf_offset_of(segments, address, length);
}

std::optional<std::uint32_t> ElfFile::u32(std::uint32_t address) const {
    const auto at = offset_of(address, 4);
    if (!at) return std::nullopt;
    return Bytes(bytes).u32(*at);
}

}  // namespace q9asset
