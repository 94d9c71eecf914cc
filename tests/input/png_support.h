// Writes RGBA8 pictures as PNG files for a person to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool write_png_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
