// The screen buffer: the terminal area's rows and, above them, the scrollback history, with every
// operation that changes them. Rows are counted from the top of the terminal area, columns from 0.
// Live rows are plain arrays of cells; a row that scrolls off the top is packed into the history.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/attributes.h"

constexpr int MV_MAX_LINE_LENGTH = 256;

// A cell's attribute word: Mivro's attribute bits in the low 16 bits and the colour pair
// (foreground * 8 + background, colours 0 to 7) above them. Pair 0 is drawn in the terminal's own colours.
using cell_attr = std::uint32_t;

constexpr cell_attr make_cell_attr(attribute_bits bits, int foreground, int background) {
    return cell_attr(bits) | cell_attr((foreground & 7) * 8 + (background & 7)) << 16;
}
constexpr attribute_bits cell_bits(cell_attr attr) {
    return attribute_bits(attr & 0xFFFF);
}
constexpr int cell_pair(cell_attr attr) {
    return int(attr >> 16 & 63);
}
constexpr int cell_foreground(cell_attr attr) {
    return cell_pair(attr) / 8;
}
constexpr int cell_background(cell_attr attr) {
    return cell_pair(attr) % 8;
}
constexpr cell_attr with_colors(cell_attr attr, int foreground, int background) {
    return make_cell_attr(cell_bits(attr), foreground, background);
}

// The second cell of a character that takes two columns holds this in place of a character.
constexpr char32_t MV_WIDE_TAIL = 0x110000;

struct cell {
    char32_t ch = U' ';
    cell_attr attr = 0;
};

// A combining mark drawn over the character of a cell; it takes no column of its own.
struct combining_mark {
    std::uint16_t column = 0;
    char32_t ch = 0;
};

struct scrollback_line {
    std::array<cell, MV_MAX_LINE_LENGTH> cells{};
    int length = 0;  // cells in use; cells at and beyond it are blanks and are not drawn
    std::vector<combining_mark> marks;
    bool double_width = false;
    int double_height = 0;  // 0 none, 1 top half, 2 bottom half
    bool reverse_colors = false;
};

// The attribute given to printed characters; set by the emulations.
extern cell_attr mv_current_color;
// The terminal's normal colour (the colour table's terminal entry); set when the colours are loaded.
extern cell_attr mv_normal_color;
// The colour of bytes that the DEBUG dump shows as sent.
extern cell_attr mv_debug_sent_color;
// The right margin of VT52, the VT100 family and DEBUG; 0 or less means the last column.
extern int mv_emulation_right_margin;
// Set after a VT100-family character went into the margin column: the next one wraps first.
extern bool vt100_wrap_line_flag;

// The buffer keeps mv_status.scrollback_max_lines lines in all (0: no limit), but never cuts the
// visible rows; with mv_status.scrollback_enabled false it keeps no history.

// Sets the window's size and the status line's height; the rows keep their text. Lines that no longer
// fit go into the history, rows that are added come back from it, and the cursor stays on its line.
void set_screen_size(int height, int width, int status_height);
int screen_height();
int screen_width();
// The last row of the terminal area.
int screen_bottom();
// The rows shown: the terminal area, and the status line's rows too while it is hidden.
int visible_rows();

// Empties the buffer: blank rows, no history, the cursor home.
void clear_screen_buffer();

// The line of a terminal-area row (0 to screen_bottom()); the cursor's line is screen_row(cursor_y).
scrollback_line& screen_row(int row);
scrollback_line& current_line();

// Lines of the whole buffer, oldest first: the history and then the terminal area.
std::int64_t scrollback_line_count();
// The line at an index of the whole buffer. A history line is unpacked into storage that the next call
// reuses, so the reference holds until then.
const scrollback_line& scrollback_line_at(std::int64_t index);
// The index of the line on the bottom row; it follows the newest line unless moved back.
std::int64_t scrollback_position();
void set_scrollback_position(std::int64_t index);
// The index of the line on the top row, from the position and the visible rows.
std::int64_t first_visible_line();
// Drops the history above the top visible line.
void clear_scrollback();
// Bytes held by the packed history (for measuring its cost).
std::int64_t scrollback_history_bytes();

// The columns a character takes: 2 for East Asian wide characters and emoji, 0 for combining marks.
int character_width(char32_t ch);

// Puts a character at the cursor and moves it on; wraps, inserts and feeds capture and scripts.
void print_character(char32_t ch);
// Prints a run of characters that are all printable and one column wide.
void print_characters(const char32_t* text, int count);
// Cursor to column 0 of the next line; at the bottom of the scroll region the region scrolls.
void wrap_line();

// Relative moves of n steps. With in_region, a cursor inside the scroll region stops at its edge;
// a cursor outside the region moves to the screen's edge.
void cursor_up(int n, bool in_region);
void cursor_down(int n, bool in_region);
void cursor_left(int n, bool in_region);
void cursor_right(int n, bool in_region);
// Absolute move; the row counts from the region's top in origin mode. Out-of-range values are bounded.
void cursor_position(int row, int column);
void cursor_carriage_return();
// Down one row, scrolling the region on its bottom row; new_line also returns to column 0.
void cursor_linefeed(bool new_line);
// Pushes the screen into the history, clears it and homes the cursor.
void cursor_formfeed();

// Fills columns first to last (inclusive) of the cursor's line with a character in the erase attribute;
// with honor_protect, protected cells are spared.
void fill_line_with_character(int first, int last, char32_t ch, bool honor_protect);
void erase_line(int first, int last, bool honor_protect);
// Blanks rows top to bottom, columns left to right (all inclusive).
void erase_screen(int top, int left, int bottom, int right, bool honor_protect);

// Scroll rows top to bottom (inclusive) and columns left to right - 1 by n lines; the vacated rows are
// erased. A count of the rectangle's height or more erases it all.
void rectangle_scroll_up(int top, int left, int bottom, int right, int n);
void rectangle_scroll_down(int top, int left, int bottom, int right, int n);
// Full-width scrolls of rows top to bottom. Scrolling the whole terminal area up moves its top lines
// into the history.
void scrolling_region_scroll_up(int top, int bottom, int n);
void scrolling_region_scroll_down(int top, int bottom, int n);
void scroll_screen_up(int n);
void scroll_screen_down(int n);

// Deletes n cells at the cursor, pulling the rest of the line left.
void delete_character(int n);
// Inserts n blank cells at the cursor, pushing the rest right (cells past the end are lost).
void insert_blanks(int n);

// Toggles reverse screen mode on the terminal area's lines.
void invert_scrollback_colors();
void deinvert_scrollback_colors();
void set_double_width(bool on);
void set_double_height(int half);

// The attribute that erasing gives a cell under the current emulation.
cell_attr erase_attribute();
// The rightmost column a character may take on the cursor's line under the current emulation.
int print_right_limit();
