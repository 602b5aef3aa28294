// The text and HTML forms of screen cells, shared by the capture file, the screen dump and the saved
// scrollback.
#pragma once

#include <string>

#include "emulation/screen.h"

// A character as text: the locale's multibyte form, '?' where the locale has none.
std::string text_cell(char32_t ch);
// A character as HTML: a blank is "&nbsp;", '&', '<' and '>' are entities, anything above 126 is a
// numeric character reference; everything else is itself.
std::string html_cell(char32_t ch);
// The HTML that changes the colour to a cell attribute's.
std::string html_color_change(cell_attr attr);

enum class cell_format { text, html };

// One line of the buffer as it shows across `width` columns, ended by "\n": the cells beyond the
// line's length are blanks in the normal colour, a double-width line has a blank after each
// character, and in HTML each colour change is written before its character. `last_color` carries
// the colour from line to line within one file.
std::string line_text(const scrollback_line& line, int width, cell_format format, cell_attr& last_color);
