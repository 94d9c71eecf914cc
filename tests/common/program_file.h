// Game program files for tests: a real 32-bit little-endian ELF executable
// made by the binutils (objcopy, ld) from a data blob, so the readers of the
// game's program meet the layout a linker writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"

namespace q9test {

// The blob loaded at `address` as the program's data; `work` holds the
// intermediate files. False when a tool fails.
inline bool link_program(const std::filesystem::path& work, const std::vector<uint8_t>& blob, uint32_t address,
                         const std::filesystem::path& out) {
    const std::filesystem::path bin = work / "blob.bin", obj = work / "blob.o";
    write_bytes(bin, blob);
    char start[32];
    std::snprintf(start, sizeof start, "0x%X", address);
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    return run_tool({"objcopy", "-I", "binary", "-O", "elf32-i386", "-B", "i386", bin.string(), obj.string()}) &&
           run_tool({"ld", "-m", "elf_i386", "-N", "-e", "0", std::string("--section-start=.data=") + start, "-o",
                     out.string(), obj.string()});
}

}  // namespace q9test
