// The one layer through which Mivro draws on the terminal: the curses session, the screen's size,
// windows, and text drawn in a colour-table colour or in explicit cell attributes.
// Curses stays behind this header: other folders see windows only as ui_window.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/attributes.h"
#include "core/color_table.h"

// Rows and columns in use (at most 250 of each, whatever the terminal's size), and rows of the
// status line: 1 while it shows, 0 while it is hidden.
extern int HEIGHT;
extern int WIDTH;
extern int STATUS_HEIGHT;
constexpr int MAX_SCREEN_SIZE = 250;

// A curses window inside the main screen. Deleted when its owner goes.
struct ui_window;
struct ui_window_deleter {
    void operator()(ui_window* window) const;
};
using window_ptr = std::unique_ptr<ui_window, ui_window_deleter>;

// Starts curses on the terminal: raw, polling input, keypad on, colours and the mouse set up.
// False (with a message on the error stream) when the terminal cannot be used.
bool screen_setup();
// The same on another terminal: `term` names its kind (null: $TERM); curses writes to `out` and
// reads the keyboard from `in`. False when the kind is unknown.
bool screen_open(const char* term, std::FILE* out, std::FILE* in);
// Ends curses and gives the terminal back as it was. Harmless when curses is not running.
void screen_teardown();
// True between screen_setup and screen_teardown.
bool screen_active();
// Reads the terminal's size into HEIGHT and WIDTH (capped at MAX_SCREEN_SIZE).
void screen_read_size();

// A window of the given size at a row and column of the main screen, with keypad mode on;
// null when it does not fit on the terminal.
window_ptr screen_subwin(int height, int width, int top, int left);
// The same inside another window (its row and column count from that window's corner).
window_ptr screen_win_subwin(ui_window& parent, int height, int width, int top, int left);
// The main screen as a window, for the window forms of the operations below.
ui_window& screen_main();

// Push what was drawn to the terminal.
void screen_flush();
void screen_win_flush(ui_window& window);
// Blank the main screen (shown at the next flush).
void screen_clear();
// Blank the rest of the cursor's row in the terminal background colour, keeping the cursor where it is;
// with `half`, only up to the middle of the screen (for double-width lines).
void screen_clear_remaining_line(bool half);
void screen_move_yx(int y, int x);
// Puts the main screen's cursor where a window's is. A screen whose keys are read from the main
// screen calls it after drawing a field in a window of its own: the read shows the cursor there.
void screen_follow_window_cursor(ui_window& window);
void screen_win_move_yx(ui_window& window, int y, int x);

// Drawing. Text that is valid UTF-8 shows as its characters, any other byte as the character of its
// value; wide text is whole code points. A position outside the window clips the text.
// A colour is a colour-table entry; explicit attributes are Mivro's cell attributes and pair number.
void screen_put_char_color(wchar_t ch, color_index color);
void screen_put_char_color_yx(int y, int x, wchar_t ch, color_index color);
void screen_put_char_attr_yx(int y, int x, wchar_t ch, attribute_bits attrs, int pair);
void screen_put_str_color(std::string_view text, color_index color);
void screen_put_str_color_yx(int y, int x, std::string_view text, color_index color);
// Draws nothing at all when the text holds a newline.
void screen_put_str_attr_yx(int y, int x, std::string_view text, attribute_bits attrs, int pair);
void screen_put_wcs_color(std::wstring_view text, color_index color);
void screen_put_wcs_color_yx(int y, int x, std::wstring_view text, color_index color);
void screen_put_strn_color(std::string_view text, int n, color_index color);
void screen_put_strn_color_yx(int y, int x, std::string_view text, int n, color_index color);
void screen_put_hline_color_yx(int y, int x, wchar_t ch, int n, color_index color);
void screen_put_vline_color_yx(int y, int x, wchar_t ch, int n, color_index color);
// printf text, cut at 127 bytes.
void screen_put_printf_color(color_index color, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void screen_put_printf_color_yx(int y, int x, color_index color, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void screen_put_printf_attr_yx(int y, int x, attribute_bits attrs, int pair, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void screen_win_put_char_color(ui_window& window, wchar_t ch, color_index color);
void screen_win_put_char_attr(ui_window& window, wchar_t ch, attribute_bits attrs, int pair);
void screen_win_put_char_color_yx(ui_window& window, int y, int x, wchar_t ch, color_index color);
void screen_win_put_char_attr_yx(ui_window& window, int y, int x, wchar_t ch, attribute_bits attrs, int pair);
void screen_win_put_str_color(ui_window& window, std::string_view text, color_index color);
void screen_win_put_str_attr(ui_window& window, std::string_view text, attribute_bits attrs, int pair);
void screen_win_put_str_color_yx(ui_window& window, int y, int x, std::string_view text, color_index color);
void screen_win_put_str_attr_yx(ui_window& window, int y, int x, std::string_view text, attribute_bits attrs,
                                int pair);
void screen_win_put_wcs_color(ui_window& window, std::wstring_view text, color_index color);
void screen_win_put_wcs_attr(ui_window& window, std::wstring_view text, attribute_bits attrs, int pair);
void screen_win_put_wcs_color_yx(ui_window& window, int y, int x, std::wstring_view text, color_index color);
void screen_win_put_wcs_attr_yx(ui_window& window, int y, int x, std::wstring_view text, attribute_bits attrs,
                                int pair);
void screen_win_put_strn_color(ui_window& window, std::string_view text, int n, color_index color);
void screen_win_put_strn_attr(ui_window& window, std::string_view text, int n, attribute_bits attrs,
                              int pair);
void screen_win_put_strn_color_yx(ui_window& window, int y, int x, std::string_view text, int n,
                                  color_index color);
void screen_win_put_strn_attr_yx(ui_window& window, int y, int x, std::string_view text, int n,
                                 attribute_bits attrs, int pair);
void screen_win_put_hline_color_yx(ui_window& window, int y, int x, wchar_t ch, int n, color_index color);
void screen_win_put_hline_attr_yx(ui_window& window, int y, int x, wchar_t ch, int n, attribute_bits attrs,
                                  int pair);
void screen_win_put_vline_color_yx(ui_window& window, int y, int x, wchar_t ch, int n, color_index color);
void screen_win_put_vline_attr_yx(ui_window& window, int y, int x, wchar_t ch, int n, attribute_bits attrs,
                                  int pair);
void screen_win_put_printf_color(ui_window& window, color_index color, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void screen_win_put_printf_color_yx(ui_window& window, int y, int x, color_index color, const char* format,
                                    ...) __attribute__((format(printf, 5, 6)));

// One cell of the screen buffer on the main screen. Consecutive cells of one look reuse one composed
// curses cell.
void screen_put_cell_yx(int y, int x, wchar_t ch, attribute_bits attrs, int pair);
// The same for a character with the combining marks drawn over it (at most four are kept).
void screen_put_cell_marks_yx(int y, int x, std::wstring_view chars, attribute_bits attrs, int pair);

// The attributes and pair a buffer cell is drawn with: reverse video (of the cell, or of the whole
// line) is shown by swapping the pair's colours, except in the TTY, VT52 and DEBUG emulations,
// which draw the cell as stored.
struct cell_look {
    attribute_bits attrs;
    int pair;
};
cell_look reverse_color_attr(attribute_bits attrs, int pair, bool line_reversed);

// A box in the window colours (border and fill) with its shadow. `right` and `bottom` are one past
// the box.
void screen_draw_box(int left, int top, int right, int bottom);
void screen_win_draw_box(ui_window& window, int left, int top, int right, int bottom);
void screen_win_draw_box_color(ui_window& window, int left, int top, int right, int bottom,
                               color_index border, color_index fill);

// The characters that a text of the program's shows: UTF-8 decoded where it is valid, any other
// byte as the character of its value.
std::wstring widen_for_display(std::string_view text);
// The same for a text to be edited and given back, a file name among them: any other byte is kept
// (`kept_byte`), so that the text comes back byte for byte; it shows as widen_for_display shows it.
std::wstring widen_keeping_bytes(std::string_view text);

// The bell: at most once a second, and not at all while beeps are off.
void screen_beep();
