// What the modules of ui/ share about curses; nothing outside ui/ includes this.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <string>
#include <string_view>

#include "core/attributes.h"
#include "core/color_table.h"

struct ui_window {
    WINDOW* curses = nullptr;
};

// The curses attribute bits and colour pair that show a cell of Mivro's attributes and pair.
struct curses_look {
    attr_t attrs;
    short pair;
};
curses_look look_of_cell(attribute_bits attrs, int pair);
curses_look look_of_color(color_index color);
