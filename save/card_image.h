// The PS2 memory-card image: an 8 MiB card formatted in memory from save
// directories, and the reader of such images (also PCSX2's .ps2 files, with
// or without 16 spare bytes after each page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "save/card.h"

namespace q9native::save {

inline constexpr size_t kCardPageBytes = 512;
inline constexpr size_t kCardPages = 16384;
inline constexpr size_t kCardImageBytes = kCardPageBytes * kCardPages;  // 8,388,608
inline constexpr size_t kCardBlockPages = 16;
inline constexpr size_t kCardBlocks = kCardPages / kCardBlockPages;

// The whole 8,388,608-byte image holding the directories, or an empty list
// with the reason ("card full (...)", "... not storable: ...").
std::vector<uint8_t> build_card_image(const CardSaveDirectories& directories, std::string* err = nullptr);

// The save directories of an image in root order; names the readers' rule
// refuses are passed over, structural faults fail the whole read.
std::optional<CardSaveDirectories> read_card_image(const uint8_t* data, size_t size, std::string* err = nullptr);

}  // namespace q9native::save
