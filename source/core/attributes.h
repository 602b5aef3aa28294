// Cell attributes and colours as Mivro stores them; ui/ turns them into the curses library's.
#pragma once

#include <cstdint>

using attribute_bits = std::uint16_t;

enum : attribute_bits {
    MV_A_NORMAL = 0,
    MV_A_BOLD = 1 << 0,
    MV_A_UNDERLINE = 1 << 1,
    MV_A_REVERSE = 1 << 2,
    MV_A_BLINK = 1 << 3,
    MV_A_DIM = 1 << 4,
    MV_A_INVIS = 1 << 5,
    MV_A_ALTCHARSET = 1 << 6,
    MV_A_PROTECT = 1 << 7,  // selective erase spares the cell; it is never drawn
};

enum mv_color : std::uint8_t {
    MV_COLOR_BLACK = 0,
    MV_COLOR_RED = 1,
    MV_COLOR_GREEN = 2,
    MV_COLOR_YELLOW = 3,
    MV_COLOR_BLUE = 4,
    MV_COLOR_MAGENTA = 5,
    MV_COLOR_CYAN = 6,
    MV_COLOR_WHITE = 7,
};
