// Text from files the player may edit, made valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace q9asset {

// The bytes unchanged when they are valid UTF-8 (no overlong forms, no UTF-16
// surrogates, nothing above U+10FFFF, no cut-off sequence; NUL bytes kept);
// otherwise the whole string read as ISO 8859-1, each byte from 0x80 up
// becoming its two-byte UTF-8 form. Never fails.
std::string utf8_clean(const void* bytes, size_t count);
inline std::string utf8_clean(std::string_view text) { return utf8_clean(text.data(), text.size()); }

// Appends the code point (at most U+10FFFF; the caller has checked it) in
// its UTF-8 form.
void append_utf8(std::string& out, uint32_t code_point);

// A filesystem path made from stored or typed text through utf8_clean.
std::filesystem::path utf8_clean_path(std::string_view text);

}  // namespace q9asset
