// The byte-to-character maps of the 8-bit code pages, generated from the published mappings.
#pragma once

#include <array>

using codepage_map = std::array<char16_t, 256>;

// One map for each code page in the order of codepage_type, DEC left out (it reads the CP437 map).
constexpr int codepage_map_count = 18;
extern const std::array<codepage_map, codepage_map_count> codepage_maps;
