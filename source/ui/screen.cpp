/*
 * Wraps curses for the rest of the program: it opens and closes the terminal, hands out windows,
 * and draws text, lines, boxes and buffer cells. One static state holds the open terminal, its
 * main window and a cached cell; screen_open fills it and screen_teardown resets it. The
 * main-screen calls mostly forward to the window calls, which resolve a colour or attribute pair
 * to a curses look and draw one cell at a time. Drawing only changes curses' memory; a flush sends
 * it to the terminal. Byte strings are decoded from UTF-8 before they are drawn.
 */
#include "ui/screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/common.h"
#include "core/status.h"
#include "emulation/music.h"
#include "emulation/vt100.h"
#include "platform/clock.h"
#include "ui/colors.h"
#include "ui/curses_bridge.h"
#include "ui/input.h"

// Placeholder sizes until screen_read_size takes the real ones from curses. Layout and bounds
// checks use these values, not LINES and COLS.
int HEIGHT = 25;
int WIDTH = 80;
int STATUS_HEIGHT = 1;

namespace {
struct screen_state {
    // Null while no terminal is open; screen_active and screen_teardown go by this.
    SCREEN* terminal = nullptr;
    // Borrows stdscr. It is not held by a window_ptr, so no delwin is called on it; delscreen
    // disposes of it.
    ui_window main;
    // The last composed buffer cell, reused while the cells drawn look the same.
    wchar_t last_char = 0;
    attribute_bits last_attrs = 0;
    // The value -1 marks the cached cell as stale, which makes the next screen_put_cell_yx compose
    // a new one.
    int last_pair = -1;
    cchar_t last_cell{};
    std::int64_t last_bell = 0;
    std::FILE* out = nullptr;
    std::string title_restore;  // what gives the terminal its own title back
};
screen_state drawing;

std::string terminal_string(const char* name) {
    // tigetstr gives null for an absent capability and the pointer value -1 for a name that is no
    // string capability; both become an empty string here.
    const char* value = tigetstr(name);
    return value && value != reinterpret_cast<const char*>(-1) ? value : "";
}

// The window's title names the program while it runs, where the terminal has a title: one with a
// status line says how to write it, an xterm-like one takes the title sequence. Both kinds keep
// their own title on a stack, to be given back at the end.
void set_terminal_title(std::FILE* out) {
    constexpr std::string_view title = "mivro 1.0beta";
    std::string begin, end;
    // Tested with > 0 because tigetflag returns -1 for a name that is no boolean capability, which
    // would otherwise count as true.
    if (tigetflag("hs") > 0 && !terminal_string("tsl").empty()) {
        begin = terminal_string("tsl");
        end = terminal_string("fsl");
    } else if (tigetflag("XT") > 0) {
        begin = "\033]0;";
        end = "\007";
    }
    // Without a way to write a title nothing is sent, and title_restore stays empty so that
    // teardown sends nothing either.
    if (begin.empty()) return;
    // Pushes the present title on the terminal's stack, which has to happen before the new title
    // is written; the sequence stored next pops it again.
    std::fputs("\033[22;0t", out);
    drawing.title_restore = "\033[23;0t";
    std::fprintf(out, "%s%.*s%s", begin.c_str(), static_cast<int>(title.size()), title.data(), end.c_str());
    std::fflush(out);
}

// Draws at the window's cursor and lets curses advance it, so consecutive calls write consecutive
// characters. Text, lines and borders all pass through here, and with that through
// displayed_character; buffer cells do not.
void put_cell(WINDOW* window, wchar_t ch, const curses_look& look) {
    wchar_t text[2] = {displayed_character(ch), 0};
    cchar_t cell;
    setcchar(&cell, text, look.attrs, look.pair, nullptr);
    wadd_wch(window, &cell);
}

void put_text(ui_window& window, std::wstring_view text, const curses_look& look) {
    for (wchar_t ch : text) put_cell(window.curses, ch, look);
}

void put_text_yx(ui_window& window, int y, int x, std::wstring_view text, const curses_look& look) {
    // A start outside the window draws nothing. Going on would put the text wherever the cursor
    // happened to be.
    if (wmove(window.curses, y, x) == ERR) return;
    put_text(window, text, look);
}

void put_line(ui_window& window, int y, int x, wchar_t ch, int n, bool down, const curses_look& look) {
    for (int i = 0; i < n; ++i) {
        // Each cell is placed on its own, so the part of a line that lies outside the window is
        // skipped and does not wrap onto the next row. A count of zero or less draws nothing.
        if (wmove(window.curses, down ? y + i : y, down ? x : x + i) == ERR) continue;
        put_cell(window.curses, ch, look);
    }
}

std::wstring first_n(std::string_view text, int n) {
    // Decoding comes before cutting, so n counts characters and not bytes, and a multibyte
    // character is not split. A negative n keeps the whole text.
    std::wstring wide = widen_for_display(text);
    if (n >= 0 && static_cast<std::size_t>(n) < wide.size()) wide.resize(n);
    return wide;
}

std::string format_cut(const char* format, va_list arguments) {
    // Formatted text is cut to 127 bytes plus the terminator. The caller owns the argument list
    // and ends it after this returns.
    char buffer[128];
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    return buffer;
}
}  // namespace

// Curses does not free its window along with our wrapper, so both are released here, the curses
// window first while the pointer to it can still be read.
void ui_window_deleter::operator()(ui_window* window) const {
    if (window->curses) delwin(window->curses);
    delete window;
}

bool screen_active() {
    return drawing.terminal != nullptr;
}

void screen_read_size() {
    // The cap means that on a very large terminal the program uses only the top left part.
    HEIGHT = std::min(LINES, MAX_SCREEN_SIZE);
    WIDTH = std::min(COLS, MAX_SCREEN_SIZE);
}

bool screen_setup() {
    // A null terminal name makes curses take the type from the TERM variable, which the message
    // below also shows.
    if (screen_open(nullptr, stdout, stdin)) return true;
    std::fprintf(stderr, "Cannot open the terminal \"%s\"\n", std::getenv("TERM") ? std::getenv("TERM") : "");
    return false;
}

bool screen_open(const char* term, std::FILE* out, std::FILE* in) {
    // Keys that begin with ESC are told from a lone ESC within this many milliseconds.
    setenv("ESCDELAY", "20", 0);
    // ESCDELAY is set before this call so that curses finds it when it starts. A value the user
    // already has in the environment wins, because setenv is told not to overwrite.
    drawing.terminal = newterm(term, out, in);
    if (!drawing.terminal) return false;
    // Makes the new terminal current, so that stdscr, LINES and COLS below belong to it.
    set_term(drawing.terminal);
    drawing.main.curses = stdscr;
    drawing.out = out;
    set_terminal_title(out);
    screen_read_size();
    STATUS_HEIGHT = 1;
    // Raw mode delivers control-C, control-Z and the like as ordinary keys instead of signals.
    // With nonl, Return arrives as a carriage return and stays distinct from control-J.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // Keeps the eighth bit of input bytes, without which UTF-8 input would be damaged; keypad then
    // turns function key sequences into single key codes.
    meta(stdscr, TRUE);
    keypad(stdscr, TRUE);
    set_blocking_input(false);
    if (has_colors()) {
        // Curses needs start_color before any colour pair is defined, so setup_colors comes
        // second.
        start_color();
        setup_colors();
    }
    input_setup();
    return true;
}

void screen_teardown() {
    // Makes a second call, or a call after a failed open, do nothing.
    if (!drawing.terminal) return;
    input_teardown();
    endwin();
    // Sent after endwin, once curses has put the terminal back, and to the same stream on which
    // the title was pushed.
    if (!drawing.title_restore.empty()) {
        std::fputs(drawing.title_restore.c_str(), drawing.out);
        std::fflush(drawing.out);
    }
    delscreen(drawing.terminal);
    // Clears the pointers that are now dangling and also the cached cell, so a terminal opened
    // later starts afresh.
    drawing = {};
}

ui_window& screen_main() {
    return drawing.main;
}

window_ptr screen_subwin(int height, int width, int top, int left) {
    return screen_win_subwin(drawing.main, height, width, top, left);
}

window_ptr screen_win_subwin(ui_window& parent, int height, int width, int top, int left) {
    // Position is relative to the parent. Empty sizes, negative offsets and a parent without a
    // curses window give null, which callers must check.
    if (!parent.curses || height <= 0 || width <= 0 || top < 0 || left < 0) return nullptr;
    int parent_top = getbegy(parent.curses), parent_left = getbegx(parent.curses);
    // Rows and columns beyond the part of the screen that Mivro uses count as outside.
    if (parent_top + top + height > HEIGHT || parent_left + left + width > WIDTH) return nullptr;
    // A derived window shares the parent's character cells: drawing in it changes the parent's
    // contents, and deleting it does not bring back what was there before.
    WINDOW* created = derwin(parent.curses, height, width, top, left);
    if (!created) return nullptr;
    keypad(created, TRUE);
    meta(created, TRUE);
    // Ownership passes to the caller; ui_window_deleter frees both the wrapper and the curses
    // window.
    return window_ptr(new ui_window{created});
}

void screen_flush() {
    if (drawing.main.curses) wrefresh(drawing.main.curses);
}

// A window shares its cells with the main screen, so what was drawn around it (the status line,
// the shadow) goes out with it; the terminal's cursor ends where the window's is.
void screen_win_flush(ui_window& window) {
    if (!window.curses) return;
    wnoutrefresh(drawing.main.curses);
    if (window.curses != drawing.main.curses) wnoutrefresh(window.curses);
    // Both refreshes above only stage their changes, so the terminal gets them in one update.
    doupdate();
}

void screen_follow_window_cursor(ui_window& window) {
    if (!window.curses || !drawing.main.curses) return;
    // Turns the window's cursor into screen coordinates and then into the main window's own, so
    // that a later screen_flush leaves the terminal's cursor at the same spot.
    wmove(drawing.main.curses, getbegy(window.curses) + getcury(window.curses) - getbegy(drawing.main.curses),
          getbegx(window.curses) + getcurx(window.curses) - getbegx(drawing.main.curses));
}

void screen_clear() {
    if (drawing.main.curses) werase(drawing.main.curses);
}

void screen_clear_remaining_line(bool half) {
    WINDOW* w = drawing.main.curses;
    int x = getcurx(w);
    // With `half` the clearing stops at the middle column: on 80 columns with the cursor at 10,
    // columns 10 to 39 are blanked. A cursor at or past the end blanks nothing.
    int end = half ? WIDTH / 2 : WIDTH;
    if (x >= end) return;
    curses_look blank{A_NORMAL,
                      look_of_cell(MV_A_NORMAL, color_pair_number(MV_COLOR_TERMINAL_BACKGROUND)).pair};
    // One run of blanks, which leaves the cursor where it is.
    wchar_t space[2] = {L' ', 0};
    cchar_t cell;
    setcchar(&cell, space, blank.attrs, blank.pair, nullptr);
    whline_set(w, &cell, end - x);
}

void screen_move_yx(int y, int x) {
    wmove(drawing.main.curses, y, x);
}

void screen_win_move_yx(ui_window& window, int y, int x) {
    wmove(window.curses, y, x);
}

// The main screen's operations.
void screen_put_char_color(wchar_t ch, color_index color) {
    screen_win_put_char_color(drawing.main, ch, color);
}
void screen_put_char_color_yx(int y, int x, wchar_t ch, color_index color) {
    screen_win_put_char_color_yx(drawing.main, y, x, ch, color);
}
void screen_put_char_attr_yx(int y, int x, wchar_t ch, attribute_bits attrs, int pair) {
    screen_win_put_char_attr_yx(drawing.main, y, x, ch, attrs, pair);
}
void screen_put_str_color(std::string_view text, color_index color) {
    screen_win_put_str_color(drawing.main, text, color);
}
void screen_put_str_color_yx(int y, int x, std::string_view text, color_index color) {
    screen_win_put_str_color_yx(drawing.main, y, x, text, color);
}
void screen_put_str_attr_yx(int y, int x, std::string_view text, attribute_bits attrs, int pair) {
    // Text containing a newline is dropped as a whole; curses would treat the newline as a move to
    // another row. The window version has no such check.
    if (text.find('\n') != std::string_view::npos) return;
    screen_win_put_str_attr_yx(drawing.main, y, x, text, attrs, pair);
}
void screen_put_wcs_color(std::wstring_view text, color_index color) {
    screen_win_put_wcs_color(drawing.main, text, color);
}
void screen_put_wcs_color_yx(int y, int x, std::wstring_view text, color_index color) {
    screen_win_put_wcs_color_yx(drawing.main, y, x, text, color);
}
void screen_put_strn_color(std::string_view text, int n, color_index color) {
    screen_win_put_strn_color(drawing.main, text, n, color);
}
void screen_put_strn_color_yx(int y, int x, std::string_view text, int n, color_index color) {
    screen_win_put_strn_color_yx(drawing.main, y, x, text, n, color);
}
void screen_put_hline_color_yx(int y, int x, wchar_t ch, int n, color_index color) {
    screen_win_put_hline_color_yx(drawing.main, y, x, ch, n, color);
}
void screen_put_vline_color_yx(int y, int x, wchar_t ch, int n, color_index color) {
    screen_win_put_vline_color_yx(drawing.main, y, x, ch, n, color);
}
void screen_put_printf_color(color_index color, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The text is formatted completely first and then drawn as a plain string, so a percent sign
    // in an argument's text is not interpreted again.
    std::string text = format_cut(format, arguments);
    va_end(arguments);
    screen_put_str_color(text, color);
}
void screen_put_printf_color_yx(int y, int x, color_index color, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = format_cut(format, arguments);
    va_end(arguments);
    screen_put_str_color_yx(y, x, text, color);
}
void screen_put_printf_attr_yx(int y, int x, attribute_bits attrs, int pair, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = format_cut(format, arguments);
    va_end(arguments);
    screen_win_put_str_attr_yx(drawing.main, y, x, text, attrs, pair);
}

// The window operations.
void screen_win_put_char_color(ui_window& window, wchar_t ch, color_index color) {
    put_cell(window.curses, ch, look_of_color(color));
}
void screen_win_put_char_attr(ui_window& window, wchar_t ch, attribute_bits attrs, int pair) {
    // The attr calls take attribute bits and a colour pair and resolve them with look_of_cell,
    // while the color calls look up an entry of the colour scheme with look_of_color.
    put_cell(window.curses, ch, look_of_cell(attrs, pair));
}
void screen_win_put_char_color_yx(ui_window& window, int y, int x, wchar_t ch, color_index color) {
    // The view points at the parameter itself, which is enough because the drawing finishes before
    // this returns.
    put_text_yx(window, y, x, std::wstring_view(&ch, 1), look_of_color(color));
}
void screen_win_put_char_attr_yx(ui_window& window, int y, int x, wchar_t ch, attribute_bits attrs,
                                 int pair) {
    put_text_yx(window, y, x, std::wstring_view(&ch, 1), look_of_cell(attrs, pair));
}
void screen_win_put_str_color(ui_window& window, std::string_view text, color_index color) {
    put_text(window, widen_for_display(text), look_of_color(color));
}
void screen_win_put_str_attr(ui_window& window, std::string_view text, attribute_bits attrs, int pair) {
    put_text(window, widen_for_display(text), look_of_cell(attrs, pair));
}
void screen_win_put_str_color_yx(ui_window& window, int y, int x, std::string_view text, color_index color) {
    put_text_yx(window, y, x, widen_for_display(text), look_of_color(color));
}
void screen_win_put_str_attr_yx(ui_window& window, int y, int x, std::string_view text, attribute_bits attrs,
                                int pair) {
    put_text_yx(window, y, x, widen_for_display(text), look_of_cell(attrs, pair));
}
void screen_win_put_wcs_color(ui_window& window, std::wstring_view text, color_index color) {
    put_text(window, text, look_of_color(color));
}
void screen_win_put_wcs_attr(ui_window& window, std::wstring_view text, attribute_bits attrs, int pair) {
    put_text(window, text, look_of_cell(attrs, pair));
}
void screen_win_put_wcs_color_yx(ui_window& window, int y, int x, std::wstring_view text, color_index color) {
    put_text_yx(window, y, x, text, look_of_color(color));
}
void screen_win_put_wcs_attr_yx(ui_window& window, int y, int x, std::wstring_view text, attribute_bits attrs,
                                int pair) {
    put_text_yx(window, y, x, text, look_of_cell(attrs, pair));
}
void screen_win_put_strn_color(ui_window& window, std::string_view text, int n, color_index color) {
    put_text(window, first_n(text, n), look_of_color(color));
}
void screen_win_put_strn_attr(ui_window& window, std::string_view text, int n, attribute_bits attrs,
                              int pair) {
    put_text(window, first_n(text, n), look_of_cell(attrs, pair));
}
void screen_win_put_strn_color_yx(ui_window& window, int y, int x, std::string_view text, int n,
                                  color_index color) {
    put_text_yx(window, y, x, first_n(text, n), look_of_color(color));
}
void screen_win_put_strn_attr_yx(ui_window& window, int y, int x, std::string_view text, int n,
                                 attribute_bits attrs, int pair) {
    put_text_yx(window, y, x, first_n(text, n), look_of_cell(attrs, pair));
}
void screen_win_put_hline_color_yx(ui_window& window, int y, int x, wchar_t ch, int n, color_index color) {
    put_line(window, y, x, ch, n, false, look_of_color(color));
}
void screen_win_put_hline_attr_yx(ui_window& window, int y, int x, wchar_t ch, int n, attribute_bits attrs,
                                  int pair) {
    put_line(window, y, x, ch, n, false, look_of_cell(attrs, pair));
}
void screen_win_put_vline_color_yx(ui_window& window, int y, int x, wchar_t ch, int n, color_index color) {
    put_line(window, y, x, ch, n, true, look_of_color(color));
}
void screen_win_put_vline_attr_yx(ui_window& window, int y, int x, wchar_t ch, int n, attribute_bits attrs,
                                  int pair) {
    put_line(window, y, x, ch, n, true, look_of_cell(attrs, pair));
}
void screen_win_put_printf_color(ui_window& window, color_index color, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = format_cut(format, arguments);
    va_end(arguments);
    screen_win_put_str_color(window, text, color);
}
void screen_win_put_printf_color_yx(ui_window& window, int y, int x, color_index color, const char* format,
                                    ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = format_cut(format, arguments);
    va_end(arguments);
    screen_win_put_str_color_yx(window, y, x, text, color);
}

void screen_put_cell_yx(int y, int x, wchar_t ch, attribute_bits attrs, int pair) {
    // Neighbouring cells often look the same, so the composed cell is rebuilt only when the
    // character, attributes or pair differ from the last call.
    if (ch != drawing.last_char || attrs != drawing.last_attrs || pair != drawing.last_pair) {
        auto look = look_of_cell(attrs, pair);
        // The character is used as given, without displayed_character; the scrollback drawing
        // translates it before it calls here.
        wchar_t text[2] = {ch, 0};
        setcchar(&drawing.last_cell, text, look.attrs, look.pair, nullptr);
        drawing.last_char = ch;
        drawing.last_attrs = attrs;
        drawing.last_pair = pair;
    }
    mvwadd_wch(drawing.main.curses, y, x, &drawing.last_cell);
}

void screen_put_cell_marks_yx(int y, int x, std::wstring_view chars, attribute_bits attrs, int pair) {
    auto look = look_of_cell(attrs, pair);
    wchar_t text[CCHARW_MAX + 1] = {};
    // One curses cell holds at most CCHARW_MAX characters, the base character first, and marks
    // beyond that are dropped. The array is one longer and zeroed, so the text stays terminated.
    std::size_t n = std::min<std::size_t>(chars.size(), CCHARW_MAX);
    std::copy_n(chars.begin(), n, text);
    cchar_t cell;
    setcchar(&cell, text, look.attrs, look.pair, nullptr);
    mvwadd_wch(drawing.main.curses, y, x, &cell);
    drawing.last_pair = -1;  // the cached cell no longer matches
}

cell_look reverse_color_attr(attribute_bits attrs, int pair, bool line_reversed) {
    auto emulation = mv_status.emulation;
    // These emulations keep the attributes as they are; the reversal of the line is not applied to
    // them.
    if (emulation == MV_EMUL_TTY || emulation == MV_EMUL_VT52 || emulation == MV_EMUL_DEBUG)
        return {attrs, pair};
    // A reversed line and a reversed cell cancel out: one of the two swaps the colours, both or
    // neither leave them alone. The reverse bit is then removed, or the terminal would swap them
    // back.
    bool reversed = line_reversed != static_cast<bool>(attrs & MV_A_REVERSE);
    attrs &= ~MV_A_REVERSE;
    if (reversed) pair = color_pair(pair_background(pair), pair_foreground(pair));
    return {attrs, pair};
}

void screen_draw_box(int left, int top, int right, int bottom) {
    screen_win_draw_box(drawing.main, left, top, right, bottom);
}

void screen_win_draw_box(ui_window& window, int left, int top, int right, int bottom) {
    screen_win_draw_box_color(window, left, top, right, bottom, MV_COLOR_WINDOW_BORDER,
                              MV_COLOR_WINDOW_NORMAL);
}

void screen_win_draw_box_color(ui_window& window, int left, int top, int right, int bottom,
                               color_index border, color_index fill) {
    // `right` and `bottom` lie one past the box: 0, 0, 73, 3 puts corners in columns 0 and 72 on
    // rows 0 and 2, joins them with runs of 71 cells, and leaves row 1 as the inside. The inside
    // is filled with blanks, so a box must be drawn before its contents.
    auto edge = look_of_color(border);
    put_text_yx(window, top, left, L"\u2552", edge);
    put_text_yx(window, top, right - 1, L"\u2555", edge);
    put_text_yx(window, bottom - 1, left, L"\u2558", edge);
    put_text_yx(window, bottom - 1, right - 1, L"\u255B", edge);
    put_line(window, top, left + 1, L'\u2550', right - left - 2, false, edge);
    put_line(window, bottom - 1, left + 1, L'\u2550', right - left - 2, false, edge);
    put_line(window, top + 1, left, L'\u2502', bottom - top - 2, true, edge);
    put_line(window, top + 1, right - 1, L'\u2502', bottom - top - 2, true, edge);
    auto inside = look_of_color(fill);
    for (int row = top + 1; row <= bottom - 2; ++row)
        put_line(window, row, left + 1, L' ', right - left - 2, false, inside);

    // The shadow darkens what lies under it on the main screen and keeps its characters.
    int screen_top = top, screen_left = left;
    // The shadow falls outside the box and often outside the window, which cannot draw there, so
    // it is placed in main screen coordinates.
    if (window.curses != drawing.main.curses) {
        screen_top = getbegy(window.curses) + top;
        screen_left = getbegx(window.curses) + left;
    }
    short shadow_pair = look_of_cell(MV_A_NORMAL, color_pair(MV_COLOR_WHITE, MV_COLOR_BLACK)).pair;
    auto shade = [&](int y, int x) {
        // The parts of a shadow beyond the right or bottom edge are left out.
        if (y >= HEIGHT || x >= WIDTH) return;
        // This changes only the look of one cell, but it moves the main window's cursor, so a
        // caller that draws on the main screen has to place the cursor again afterwards.
        mvwchgat(drawing.main.curses, y, x, 1, A_NORMAL, shadow_pair, nullptr);
    };
    // For a box 73 wide and 3 high at row 17, column 3, this shades columns 76 and 77 on rows 18
    // to 20; the loop below shades row 20 from column 5 to 77. The offsets make the shadow fall
    // down and to the right.
    for (int row = screen_top + 1; row <= screen_top + (bottom - top); ++row)
        for (int column = 0; column < 2; ++column) shade(row, screen_left + (right - left) + column);
    for (int column = 0; column < right - left; ++column)
        shade(screen_top + (bottom - top), screen_left + 2 + column);
}

void screen_beep() {
    if (!mv_status.beeps) return;
    std::int64_t now = clock_seconds();
    // At most one bell per clock second: a host that sends a run of bells makes one sound, and the
    // others are dropped, not queued.
    if (now - drawing.last_bell < 1) return;
    drawing.last_bell = now;
    // The Linux console lets the host set its bell's pitch and length; the speaker plays that tone.
    if (mv_status.emulation == MV_EMUL_LINUX || mv_status.emulation == MV_EMUL_LINUX_UTF8) {
        bell_tone tone = vt100_bell_tone();
        const music_note note{tone.frequency, tone.duration};
        play_music(std::span(&note, 1));
        // Leaves before beep(), otherwise the terminal's own bell would sound as well.
        return;
    }
    beep();
}

namespace {
// Decodes UTF-8 strictly and never fails: a byte that does not begin a valid sequence becomes one
// character by itself. `keep_bytes` decides only how such a byte is represented.
std::wstring widen_utf8(std::string_view text, bool keep_bytes) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xC3 shifted right by 5 is 6, so two bytes.
        // Length 0 stands for a byte that cannot begin a character, such as a stray continuation
        // byte.
        int length = byte < 0x80         ? 1
                     : (byte >> 5) == 6  ? 2
                     : (byte >> 4) == 14 ? 3
                     : (byte >> 3) == 30 ? 4
                                         : 0;
        char32_t code = length == 1   ? byte
                        : length == 2 ? byte & 0x1F
                        : length == 3 ? byte & 0x0F
                                      : byte & 0x07;
        // A sequence cut off by the end of the text is invalid, and checking that here keeps the
        // loop below from reading past the end.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length, this refuses characters written in more bytes than they need, such as
        // C0 80 for 0. Surrogates and codes above 0x10FFFF are refused too.
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            wide.push_back(keep_bytes ? kept_byte(byte) : static_cast<wchar_t>(byte));
            // Only the one bad byte is passed over, so a valid sequence that starts right after it
            // is still decoded.
            ++i;
            continue;
        }
        wide.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return wide;
}
}  // namespace

// An invalid byte shows as the character with the same number, so a lone E9 and a proper C3 A9
// both give U+00E9 and cannot be told apart afterwards.
std::wstring widen_for_display(std::string_view text) {
    return widen_utf8(text, false);
}

// For callers that must still recognise invalid bytes after decoding; these go through kept_byte
// instead of turning into ordinary characters.
std::wstring widen_keeping_bytes(std::string_view text) {
    return widen_utf8(text, true);
}
