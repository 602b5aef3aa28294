/*
 * Holds the terminal's screen as a pool of lines and a list that says which line each row shows,
 * and changes it as an emulation prints, erases, scrolls and moves the cursor. Printed text goes
 * through the margin and wrap checks into the current line; a line end at the bottom of the scroll
 * region rotates the row list, and when the region is the whole area the top line goes into the
 * history first. The cursor, modes and region live in mv_status, shared with the rest of the
 * program, so printing bounds the cursor before it indexes a row. Resizing passes lines between
 * the screen, the history and a list of spares.
 */
#include "emulation/screen.h"

#include <locale.h>
#include <clocale>
#include <cwchar>

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/states.h"
#include "core/status.h"
#include "emulation/emulation.h"
#include "emulation/history.h"
#include "emulation/outside.h"

cell_attr mv_current_color = make_cell_attr(0, MV_COLOR_WHITE, MV_COLOR_BLACK);
cell_attr mv_normal_color = make_cell_attr(0, MV_COLOR_WHITE, MV_COLOR_BLACK);
cell_attr mv_debug_sent_color = make_cell_attr(MV_A_BOLD, MV_COLOR_GREEN, MV_COLOR_BLACK);
// Zero or less means no margin: margin_limit then takes the window's last column.
int mv_emulation_right_margin = -1;
// Set when a VT emulation has filled the last allowed column with wrapping on. The cursor stays on
// that column and the next character wraps first; cursor movement clears the flag.
bool vt100_wrap_line_flag = false;

namespace {

// add_mark ignores marks beyond this number, so a long run of them on one cell cannot grow the
// line's list without end.
constexpr int MAX_MARKS_PER_CELL = 4;

// Each index into `lines` is in exactly one of `order` and `spare`. The length of `order` is the
// number of terminal rows; `height` also counts the status line.
struct screen_state {
    int height = 25;
    int width = 80;
    int status_height = 1;
    std::vector<scrollback_line> lines = std::vector<scrollback_line>(24);
    std::vector<int> order = std::vector<int>(24);  // row -> index into lines; scrolling rotates it
    std::vector<int> spare;                         // lines that no row uses since the window shrank
    // 0 means that the view follows the newest line.
    std::int64_t position_back = 0;                 // lines between the bottom row's line and the newest
    // Holds the history line that scrollback_line_at last handed out.
    scrollback_line scratch;
};
screen_state screen = [] {
    screen_state s;
    std::iota(s.order.begin(), s.order.end(), 0);
    return s;
}();

int rows() {
    return int(screen.order.size());
}

// While this is true, print_characters sends its text one character at a time, since each one must
// be reported.
bool hooks_active() {
    return mv_status.capture || mv_status.quicklearn || mv_program_state == MV_STATE_SCRIPT_EXECUTE;
}

void text_event(screen_event event) {
    if (hooks_active()) emulation_text_event(event);
}

struct region_rows {
    int top, bottom;
};
// The scroll region, bounded to the terminal area; an empty or inverted one is the whole area.
region_rows region() {
    int b = screen_bottom();
    int top = mv_status.scroll_region_top, bottom = std::min(mv_status.scroll_region_bottom, b);
    // A region of one row counts as empty too: top 10 and bottom 10 on 24 rows give rows 0 to 23.
    // Top 5 and bottom 30 give rows 5 to 23.
    if (top < 0 || top >= bottom) return {0, b};
    return {top, bottom};
}

cell blank_cell(cell_attr attr) {
    return {U' ', attr};
}

// Makes a line empty; a line of reverse screen mode is a full-width blank in the normal colour.
void clear_line(scrollback_line& line) {
    // Cells past `length` are kept at cell{} by the functions that shorten a line, so resetting
    // the used ones is enough.
    int used = std::max(line.length, 0);
    std::fill(line.cells.begin(), line.cells.begin() + used, cell{});
    line.length = 0;
    line.marks.clear();
    line.double_width = false;
    line.double_height = 0;
    line.reverse_colors = false;
    if (mv_status.reverse_video) {
        line.reverse_colors = true;
        line.length = screen.width;
        std::fill(line.cells.begin(), line.cells.begin() + screen.width, blank_cell(mv_normal_color));
    }
}

// Closes the gap before a write past the end of a line: with length 3 and column 10, cells 3 to 9
// become blanks and the length 10. A longer line is left as it is.
void pad_line(scrollback_line& line, int column) {
    if (line.length >= column) return;
    std::fill(line.cells.begin() + line.length, line.cells.begin() + column, blank_cell(mv_normal_color));
    line.length = column;
}

void drop_marks(scrollback_line& line, int first, int last) {
    if (line.marks.empty()) return;
    std::erase_if(line.marks, [&](const combining_mark& m) { return m.column >= first && m.column <= last; });
}

// Moves the marks along with their cells. With a negative `by`, from + by must not go below 0, as
// the column is unsigned; delete_character passes x + n and -n, so the smallest result is x.
void shift_marks(scrollback_line& line, int from, int by) {
    if (line.marks.empty()) return;
    for (auto& m : line.marks)
        if (m.column >= from) m.column = std::uint16_t(m.column + by);
    std::erase_if(line.marks, [](const combining_mark& m) { return m.column >= MV_MAX_LINE_LENGTH; });
}

// Before cells first to last change, the halves of wide characters that they cut become blanks.
void split_wide(scrollback_line& line, int first, int last) {
    // Callers that insert at x pass the empty range x to x - 1, so both tests look at cell x. With
    // first 5 and last 4, a wide character over columns 4 and 5 has its head blanked here and its
    // tail below.
    if (first > 0 && first < MV_MAX_LINE_LENGTH && line.cells[first].ch == MV_WIDE_TAIL)
        line.cells[first - 1].ch = U' ';
    if (last + 1 < MV_MAX_LINE_LENGTH && line.cells[last + 1].ch == MV_WIDE_TAIL)
        line.cells[last + 1].ch = U' ';
}

std::int64_t history_cap() {
    // With the status line hidden the view is taller than the terminal area and shows history
    // lines at its top. These are kept even with scrollback off: height 25 with 24 rows gives 1.
    std::int64_t extra = std::max(0, visible_rows() - rows());
    if (!mv_status.scrollback_enabled) return extra;
    // The configured maximum counts the screen's rows as well: 1000 lines with 24 rows leave 976
    // for the history. A maximum of 0 or less sets no limit.
    if (mv_status.scrollback_max_lines > 0) return std::max(mv_status.scrollback_max_lines - rows(), extra);
    return std::numeric_limits<std::int64_t>::max();
}

void count_lines() {
    std::int64_t n = scrollback_line_count();
    mv_status.scrollback_lines = int(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
    // The history may have shrunk, so a view scrolled back further than what is left moves to the
    // oldest line. There is at least one row, so n - 1 is never negative.
    screen.position_back = std::clamp<std::int64_t>(screen.position_back, 0, n - 1);
}

void trim_history() {
    history_trim(history_cap());
    count_lines();
}

void push_history(const scrollback_line& line) {
    history_push(line, history_cap());
    // Keeps a scrolled-back view on the same text. With 100 lines and 10 back the view ends at
    // index 89; after the push there are 101 lines and 11 back, still index 89. A view at 0 goes
    // on following the newest line.
    if (screen.position_back > 0) screen.position_back++;
    trim_history();
}

// Full-width scroll of rows top to bottom by n (n > 0 up, n < 0 down): the lines move, the vacated
// rows are cleared. The whole terminal area scrolling up puts its top lines into the history.
void rotate_rows(int top, int bottom, int n) {
    int height = bottom - top + 1;
    int count = std::min(std::abs(n), height);
    auto first = screen.order.begin() + top, last = screen.order.begin() + bottom + 1;
    if (n > 0) {
        // The lines are pushed from the top down, oldest first, and before the rotation, while
        // rows 0 to count - 1 still show them. Scrolling a smaller region adds nothing to the
        // history.
        if (top == 0 && bottom == screen_bottom())
            for (int i = 0; i < count; i++) push_history(screen_row(i));
        // Only indexes move, no cells. Lines a b c d e scrolled up by 2 become c d e a b, and then
        // a and b are cleared to serve as the new bottom rows.
        std::rotate(first, first + count, last);
        for (int r = bottom - count + 1; r <= bottom; r++) clear_line(screen_row(r));
    } else {
        std::rotate(first, last - count, last);
        for (int r = top; r < top + count; r++) clear_line(screen_row(r));
    }
}

// Copies columns left to right - 1 of one line over another (the rectangle scrolls of part of a width).
void copy_columns(const scrollback_line& from, scrollback_line& to, int left, int right) {
    pad_line(to, std::min(from.length, right));
    std::copy(from.cells.begin() + left, from.cells.begin() + right, to.cells.begin() + left);
    drop_marks(to, left, right - 1);
    for (const auto& m : from.marks)
        if (m.column >= left && m.column < right) to.marks.push_back(m);
    // add_mark looks for its place in column order, so the marks appended above must be sorted in.
    std::sort(to.marks.begin(), to.marks.end(),
              [](const combining_mark& a, const combining_mark& b) { return a.column < b.column; });
    if (to.length < from.length) to.length = from.length;
}

void fill_cells(scrollback_line& line, int first, int last, char32_t ch, bool honor_protect) {
    // A far column stops at the window's edge, or at the end of a line that is longer than the
    // window: with width 80 and length 100, last 999 becomes 99.
    last = std::min(last, std::max(screen.width, line.length) - 1);
    first = std::max(first, 0);
    if (last < first) return;
    pad_line(line, first);
    split_wide(line, first, last);
    drop_marks(line, first, last);
    cell fill{ch, erase_attribute()};
    // With honor_protect, cells that carry MV_A_PROTECT keep their character and colour while
    // those around them are filled.
    for (int i = first; i <= last; i++)
        if (!honor_protect || !(line.cells[i].attr & MV_A_PROTECT)) line.cells[i] = fill;
    line.length = std::max(line.length, last + 1);
}

// With 24 rows and a region of rows 5 to 15, a cursor on row 15 scrolls the region and stays. On
// row 20, below the region, it goes to row 21, and on row 23 nothing moves.
void move_down_one() {
    region_rows r = region();
    int y = mv_status.cursor_y;
    if (y == r.bottom)
        rotate_rows(r.top, r.bottom, 1);
    else if (y < screen_bottom())
        mv_status.cursor_y = y + 1;
}

// current_line uses cursor_y as an index without a check, so functions that cannot rely on the
// cursor's position call this first.
void clamp_cursor() {
    mv_status.cursor_y = std::clamp(mv_status.cursor_y, 0, screen_bottom());
    mv_status.cursor_x = std::clamp(mv_status.cursor_x, 0, screen.width - 1);
}

// The last column that the emulation's right margin allows. A margin beyond the window (132-column
// mode in a narrower one) stops at its last column.
int margin_limit() {
    return mv_emulation_right_margin > 0 ? std::min(mv_emulation_right_margin, screen.width - 1)
                                         : screen.width - 1;
}

// The last column of `line` for a last screen column of `limit`. A double-width line in a one-column
// window still has its first column.
int line_limit(const scrollback_line& line, int limit) {
    // Each character takes two screen columns: a limit of 79 gives (79 + 1) / 2 - 1 = 39.
    return line.double_width ? std::max(0, (limit + 1) / 2 - 1) : limit;
}

int column_limit(const scrollback_line& line) {
    return line_limit(line, margin_limit());
}

// Attaches a combining mark to the character before the cursor.
void add_mark(scrollback_line& line, char32_t ch) {
    // With a wrap pending the cursor is still on the character just printed; otherwise that
    // character is one column to the left. At column 0 with no wrap pending there is nothing to
    // attach to, and the mark is dropped.
    int column = mv_status.cursor_x - (vt100_wrap_line_flag ? 0 : 1);
    if (column < 0 || column >= line.length) return;
    // The marks of a wide character belong to its first cell.
    if (line.cells[column].ch == MV_WIDE_TAIL && column > 0) column--;
    int already = 0;
    auto at = line.marks.begin();
    // Stops behind the last mark of this column, so the list stays in column order and marks on
    // one cell in order of arrival.
    for (; at != line.marks.end() && at->column <= column; ++at) already += at->column == column;
    if (already >= MAX_MARKS_PER_CELL) return;
    line.marks.insert(at, {std::uint16_t(column), ch});
}

// The cells that insertion and deletion work within: the line ends at the right limit, as on a terminal,
// so that nothing pushed past it comes back.
int row_edge() {
    // One past the last usable column: 80 for a limit of 79. A cursor already beyond the limit
    // still gets its own cell, so column 100 gives 101.
    return std::min(std::max(print_right_limit(), mv_status.cursor_x) + 1, MV_MAX_LINE_LENGTH);
}

void cut_line(scrollback_line& line, int edge) {
    if (line.length <= edge) return;
    // The cut falls between the halves of a wide character, so the half that stays becomes a
    // blank.
    if (line.cells[edge].ch == MV_WIDE_TAIL && edge > 0) line.cells[edge - 1].ch = U' ';
    std::fill(line.cells.begin() + edge, line.cells.begin() + line.length, cell{});
    drop_marks(line, edge, MV_MAX_LINE_LENGTH);
    line.length = edge;
}

// Puts one character of one or two cells at x. The line must already reach x, which the padding in
// print_character sees to, and x + width must not pass the end of the cell array.
void store(scrollback_line& line, int x, char32_t ch, int width) {
    if (x < line.length && mv_status.insert_mode) {
        // The line is cut to the edge before anything shifts, so hidden cells past it are not
        // moved. In "abcdef" an insert at column 2 moves "cdef" one cell right and makes the
        // length 7; on a full line the last cell falls off.
        int edge = std::max(row_edge(), x + width);
        cut_line(line, edge);
        split_wide(line, x, x - 1);
        std::copy_backward(line.cells.begin() + x, line.cells.begin() + edge - width,
                           line.cells.begin() + edge);
        shift_marks(line, x, width);
        drop_marks(line, edge, MV_MAX_LINE_LENGTH);
        line.length = std::min(line.length + width, edge);
        if (line.cells[edge - 1].ch != MV_WIDE_TAIL && edge - 1 > x + width - 1 &&
            character_width(line.cells[edge - 1].ch) == 2)
            line.cells[edge - 1].ch = U' ';  // a wide character cut in half at the edge
    } else if (x < line.length) {
        split_wide(line, x, x + width - 1);
        drop_marks(line, x, x + width - 1);
    }
    line.cells[x] = {ch, mv_current_color};
    if (width == 2) line.cells[x + 1] = {MV_WIDE_TAIL, mv_current_color};
    line.length = std::max(line.length, x + width);
}

// Takes `remove` rows off the screen: empty rows below the cursor go first, then the top rows go into the
// history, then the bottom rows.
void drop_rows(int remove) {
    // Fixed before the loops, because rows() changes as they run. Example: 24 rows, cursor on row
    // 20, the three rows below it empty, and 5 to remove. Three go from the bottom, two go from
    // the top into the history, the cursor ends on row 18, and 19 rows are left.
    const int wanted = rows() - remove;
    while (remove > 0 && rows() - 1 > mv_status.cursor_y && screen_row(rows() - 1).length == 0) {
        screen.spare.push_back(screen.order.back());
        screen.order.pop_back();
        remove--;
    }
    // At most the rows above the cursor go this way, so the cursor's own line stays on the screen.
    int up = std::min(remove, mv_status.cursor_y);
    for (int i = 0; i < up; i++) push_history(screen_row(i));
    screen.spare.insert(screen.spare.end(), screen.order.begin(), screen.order.begin() + up);
    screen.order.erase(screen.order.begin(), screen.order.begin() + up);
    mv_status.cursor_y -= up;
    // Rows are left to remove here when the cursor was too near the top. Their text is not put
    // into the history.
    screen.spare.insert(screen.spare.end(), screen.order.begin() + wanted, screen.order.end());
    screen.order.resize(wanted);
}

// A cleared line for a new row, a spare one when there is one; gives its index.
int fresh_line() {
    int index;
    if (!screen.spare.empty()) {
        index = screen.spare.back();
        screen.spare.pop_back();
    } else {
        index = int(screen.lines.size());
        // This may move the whole vector, so a reference from screen_row or current_line must not
        // be held across a call.
        screen.lines.emplace_back();
    }
    // A spare line still holds the text it had when its row was dropped.
    clear_line(screen.lines[index]);
    return index;
}

// Adds `count` rows: those at the top take the newest history lines back, the rest are blank rows at
// the bottom.
void add_rows(int count) {
    const int wanted = rows() + count;
    int back = int(std::min<std::int64_t>(count, history_size()));
    // The newest line is taken first and each further one goes in above it, which keeps the text
    // in order. Going from 24 to 30 rows with 4 history lines restores 4 at the top, moves the
    // cursor down 4 with its text, and adds 2 blank rows at the bottom.
    for (int i = 0; i < back; i++) {
        int index = fresh_line();
        history_take_newest(screen.lines[index]);
        screen.order.insert(screen.order.begin(), index);
    }
    mv_status.cursor_y += back;
    while (rows() < wanted) screen.order.push_back(fresh_line());
}

}  // namespace

// ---- size and access ----

void set_screen_size(int height, int width, int status_height) {
    screen.height = std::max(height, 1);
    screen.width = std::clamp(width, 1, MV_MAX_LINE_LENGTH);
    // The status area is kept below the window's height, so at least one terminal row remains; the
    // code that uses rows() - 1 as an index depends on this.
    screen.status_height = std::clamp(status_height, 0, screen.height - 1);
    int wanted = screen.height - screen.status_height;
    int had = rows();
    // Must be read before the rows change, as it compares the region with the old last row.
    bool whole_region = mv_status.scroll_region_top == 0 && mv_status.scroll_region_bottom == had - 1;
    if (wanted < had) drop_rows(had - wanted);
    if (wanted > had) add_rows(wanted - had);
    // A region of the whole area follows the window: 0 to 23 becomes 0 to 39 on 40 rows. A partial
    // one is only cut to fit: 5 to 23 becomes 5 to 19 on 20 rows, and it starts at row 0 if its
    // top no longer lies above its bottom.
    if (whole_region || mv_status.scroll_region_bottom > screen_bottom()) {
        if (whole_region) mv_status.scroll_region_top = 0;
        mv_status.scroll_region_bottom = screen_bottom();
        if (mv_status.scroll_region_top >= mv_status.scroll_region_bottom) mv_status.scroll_region_top = 0;
    }
    clamp_cursor();
    mv_status.cursor_x = std::min(mv_status.cursor_x, screen.width - 1);
    // The history's limit depends on the number of rows, so it is applied again after a resize.
    trim_history();
}

int screen_height() {
    return screen.height;
}
int screen_width() {
    return screen.width;
}
int screen_bottom() {
    return rows() - 1;
}
int visible_rows() {
    return mv_status.status_visible ? rows() : screen.height;
}

void clear_screen_buffer() {
    // The reset below goes back to the default 25 by 80, so the present size is saved and set
    // again.
    int height = screen.height, width = screen.width, status_height = screen.status_height;
    screen = {};
    history_clear();
    std::iota(screen.order.begin(), screen.order.end(), 0);
    mv_status.cursor_x = mv_status.cursor_y = 0;
    vt100_wrap_line_flag = false;
    set_screen_size(height, width, status_height);
    // set_screen_size clears just the rows it adds. The others need this pass to become full-width
    // blanks in reverse screen mode.
    for (int r = 0; r < rows(); r++) clear_line(screen_row(r));
    count_lines();
}

// A row outside the screen gives the nearest one rather than failing.
scrollback_line& screen_row(int row) {
    return screen.lines[screen.order[std::clamp(row, 0, rows() - 1)]];
}

scrollback_line& current_line() {
    return screen.lines[screen.order[mv_status.cursor_y]];
}

std::int64_t scrollback_line_count() {
    return history_size() + rows();
}

// Counts from the oldest history line. With 100 kept lines and 24 rows, index 99 is the newest
// history line, 100 the top row and 123 the bottom one. A history line is returned in the shared
// scratch line, so the next such call overwrites it; copy it to keep it.
const scrollback_line& scrollback_line_at(std::int64_t index) {
    std::int64_t kept = history_size();
    if (index >= kept) return screen_row(int(std::min<std::int64_t>(index - kept, rows() - 1)));
    history_line(index, screen.scratch);
    return screen.scratch;
}

// The index of the line at the bottom of the view.
std::int64_t scrollback_position() {
    return scrollback_line_count() - 1 - screen.position_back;
}

void set_scrollback_position(std::int64_t index) {
    std::int64_t last = scrollback_line_count() - 1;
    screen.position_back = last - std::clamp<std::int64_t>(index, 0, last);
}

// With 124 lines, 24 visible and the view at the newest, this is 123 - 23 = 100.
std::int64_t first_visible_line() {
    return std::max<std::int64_t>(0, scrollback_position() - (visible_rows() - 1));
}

// Drops the lines above the view and keeps those in it. With 100 history lines, 24 rows and the
// view 10 back, the first visible line is 90, so 90 lines go and 10 stay.
void clear_scrollback() {
    history_drop_oldest(std::min<std::int64_t>(first_visible_line(), history_size()));
    count_lines();
}

std::int64_t scrollback_history_bytes() {
    return history_bytes();
}

int character_width(char32_t ch) {
    // Combining marks start at U+0300, so common text skips the locale switch below.
    if (ch < 0x300) return 1;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8 == locale_t(0)) return 1;
    // wcwidth depends on the thread's locale, so a UTF-8 one is set for this call and the earlier
    // one put back, which leaves the rest of the program unaffected.
    locale_t before = uselocale(utf8);
    int width = wcwidth(wchar_t(ch));
    uselocale(before);
    // wcwidth gives -1 for what it cannot print, which counts as one column. 0 passes through and
    // makes print_character treat the character as a combining mark.
    return width < 0 ? 1 : std::min(width, 2);
}

cell_attr erase_attribute() {
    switch (mv_status.emulation) {
        case MV_EMUL_VT100:
        case MV_EMUL_VT102:
        case MV_EMUL_VT220:
            return mv_normal_color;
        default:
            // Keeps the host's current colours but drops attributes such as bold.
            return make_cell_attr(0, cell_foreground(mv_current_color), cell_background(mv_current_color));
    }
}

int print_right_limit() {
    int limit;
    switch (mv_status.emulation) {
        case MV_EMUL_TTY:
        case MV_EMUL_ANSI:
        case MV_EMUL_AVATAR:
            // These three emulations ignore the right margin. In a 132-column window the limit is
            // 79 with assume_80_columns set and 131 without; a double-width line halves it
            // afterwards.
            limit = mv_status.assume_80_columns ? std::min(79, screen.width - 1) : screen.width - 1;
            break;
        default:
            limit = margin_limit();
    }
    return line_limit(current_line(), std::min(limit, MV_MAX_LINE_LENGTH - 1));
}

// ---- printing ----

void print_character(char32_t ch) {
    clamp_cursor();
    scrollback_line* line = &current_line();
    int x = mv_status.cursor_x;
    pad_line(*line, x);
    if (ch == 7) {
        emulation_bell();
        return;
    }
    if (ch == 0) {
        if (!mv_status.display_null) return;
        ch = U' ';
    }
    int width = character_width(ch);
    if (width == 0) {
        add_mark(*line, ch);
        return;
    }
    bool vt = is_vt100_family(mv_status.emulation);
    bool wrap = mv_status.line_wrap;
    int right = print_right_limit();
    if (width > right + 1) {  // a wide character in a window of one column
        ch = U'\uFFFD';
        width = 1;
    }
    // A cursor already beyond the limit neither wraps nor moves back: the character is stored
    // where the cursor stands.
    if (x <= right) {
        bool fits = x + width - 1 <= right;
        // A wide character at column 79 of 80 does not fit and goes to the next line whole.
        // Without wrapping it is moved back to column 78 and takes the last two cells.
        if (wrap && (!fits || (vt && vt100_wrap_line_flag))) {
            wrap_line();
            // The wrap may have scrolled, and the new line may be double-width, so the line, the
            // column and the limit are all taken anew.
            line = &current_line();
            x = 0;
            right = print_right_limit();
        } else if (!fits) {
            x = right - width + 1;
        }
    }
    vt100_wrap_line_flag = false;
    store(*line, x, ch, width);
    if (hooks_active()) emulation_printed(ch, mv_current_color, x, line->double_width);
    int end = x + width - 1;
    if (end < right) {
        mv_status.cursor_x = end + 1;
    } else if (vt) {
        mv_status.cursor_x = std::max(x, right);
        // VT emulations put off the wrap: after column 79 of 80 the cursor stays there, so a
        // carriage return or cursor move that follows stays on this line. The other emulations
        // wrap at once in the branch below.
        vt100_wrap_line_flag = wrap && end == right;
    } else {
        mv_status.cursor_x = std::max(x, right);
        if (wrap && end == right) wrap_line();
    }
}

// The direct path stores the text as it is, one cell for each character, without the bell, null
// and width handling of print_character. The caller must therefore pass only printable characters
// one column wide.
void print_characters(const char32_t* text, int count) {
    while (count > 0) {
        clamp_cursor();
        scrollback_line& line = current_line();
        int x = mv_status.cursor_x, right = print_right_limit();
        // The cells strictly before the margin take the run directly; the margin, wrapping, insert
        // mode and anything that watches printed characters go the long way.
        int n = std::min(count, right - x);
        // With the cursor at 70, a limit of 79 and 20 characters, 9 are stored directly in columns
        // 70 to 78, the tenth goes through print_character for the margin, and the loop then looks
        // at the cursor again.
        if (n <= 0 || vt100_wrap_line_flag || mv_status.insert_mode || hooks_active()) {
            print_character(*text++);
            count--;
            continue;
        }
        pad_line(line, x);
        if (x < line.length) {
            split_wide(line, x, x + n - 1);
            drop_marks(line, x, x + n - 1);
        }
        cell_attr attr = mv_current_color;
        for (int i = 0; i < n; i++) line.cells[x + i] = {text[i], attr};
        line.length = std::max(line.length, x + n);
        mv_status.cursor_x = x + n;
        text += n;
        count -= n;
    }
}

void wrap_line() {
    // Reported before the move, while the cursor is still on the line that ended.
    text_event(screen_event::line_end);
    move_down_one();
    mv_status.cursor_x = 0;
    vt100_wrap_line_flag = false;
}

// ---- cursor ----

void cursor_up(int n, bool in_region) {
    if (n <= 0) return;
    vt100_wrap_line_flag = false;
    region_rows r = region();
    // The region stops just a cursor that starts at or below its top; one above it can go up to
    // row 0.
    int bound = in_region && mv_status.cursor_y >= r.top ? r.top : 0;
    mv_status.cursor_y =
        std::max(bound, std::min(mv_status.cursor_y, mv_status.cursor_y - std::min(n, rows())));
}

void cursor_down(int n, bool in_region) {
    if (n <= 0) return;
    vt100_wrap_line_flag = false;
    region_rows r = region();
    int bound = in_region && mv_status.cursor_y <= r.bottom ? r.bottom : screen_bottom();
    // Bounded first so that a huge count from the host cannot overflow the sum below.
    n = std::min(n, rows());
    if (hooks_active())
        for (int i = 0; i < n; i++) emulation_text_event(screen_event::line_end);
    mv_status.cursor_y = std::min(bound, std::max(mv_status.cursor_y, mv_status.cursor_y + n));
}

void cursor_left(int n, bool) {
    if (n <= 0) return;
    vt100_wrap_line_flag = false;
    mv_status.cursor_x = std::max(0, mv_status.cursor_x - std::min(n, MV_MAX_LINE_LENGTH));
}

void cursor_right(int n, bool) {
    if (n <= 0) return;
    vt100_wrap_line_flag = false;
    scrollback_line& line = current_line();
    int limit = column_limit(line);
    int target = std::min(limit, mv_status.cursor_x + std::min(n, MV_MAX_LINE_LENGTH));
    // A cursor at or beyond the limit stays put instead of being pulled back to it.
    if (target <= mv_status.cursor_x) return;
    if (line.length < target) {
        // Moving right over the end of the line lays blanks in the current colour.
        int from = line.length;
        pad_line(line, std::min(from, mv_status.cursor_x));
        std::fill(line.cells.begin() + line.length, line.cells.begin() + target,
                  blank_cell(mv_current_color));
        line.length = target;
    }
    mv_status.cursor_x = target;
}

void cursor_position(int row, int column) {
    row = std::max(row, 0);
    column = std::max(column, 0);
    int limit = column_limit(current_line());
    mv_status.cursor_x = std::min(column, limit);
    region_rows r = region();
    // In origin mode rows count from the region's top and stop at its bottom: with a region of
    // rows 5 to 15, row 3 becomes 8 and row 20 becomes 15.
    int target = mv_status.origin_mode ? std::min(row + r.top, r.bottom) : std::min(row, screen_bottom());
    int steps = target - mv_status.cursor_y;
    if (steps > 0 && hooks_active())
        for (int i = 0; i < steps; i++) emulation_text_event(screen_event::line_end);
    mv_status.cursor_y = target;
    vt100_wrap_line_flag = false;
}

void cursor_carriage_return() {
    mv_status.cursor_x = 0;
    vt100_wrap_line_flag = false;
    text_event(screen_event::carriage_return);
    if (mv_status.line_feed_on_cr) cursor_linefeed(false);
}

void cursor_linefeed(bool new_line) {
    clamp_cursor();
    text_event(screen_event::line_feed);
    move_down_one();
    if (new_line) mv_status.cursor_x = 0;
    vt100_wrap_line_flag = false;
}

void cursor_formfeed() {
    text_event(screen_event::line_feed);
    // The whole screen is saved from the top down before any row is cleared, so a cleared page can
    // still be scrolled back to.
    if (mv_status.scrollback_enabled)
        for (int r = 0; r < rows(); r++) push_history(screen_row(r));
    for (int r = 0; r < rows(); r++) clear_line(screen_row(r));
    // The cleared screen takes the erase attribute, so that its background is the host's colour.
    erase_screen(0, 0, screen_bottom(), screen.width - 1, false);
    cursor_position(0, 0);
}

// ---- erasing ----

void fill_line_with_character(int first, int last, char32_t ch, bool honor_protect) {
    fill_cells(current_line(), first, last, ch, honor_protect);
}

void erase_line(int first, int last, bool honor_protect) {
    fill_cells(current_line(), first, last, U' ', honor_protect);
}

void erase_screen(int top, int left, int bottom, int right, bool honor_protect) {
    if (top < 0 || left < 0 || bottom < top || right < left) return;
    bottom = std::min(bottom, screen_bottom());
    for (int r = top; r <= bottom; r++) {
        scrollback_line& line = screen_row(r);
        fill_cells(line, left, right, U' ', honor_protect);
        line.double_width = false;
        line.double_height = 0;
    }
}

// ---- scrolling ----

void rectangle_scroll_up(int top, int left, int bottom, int right, int n) {
    // `bottom` is the last row of the rectangle, but `right` is one past its last column; hence
    // the right - 1 passed to erase_screen.
    bottom = std::min(bottom, screen_bottom());
    right = std::min(right, MV_MAX_LINE_LENGTH);
    if (top < 0 || top > bottom || left >= right || n <= 0) return;
    // Full-width scrolls move whole lines, which is cheaper than copying cells and is the path
    // that feeds the history.
    if (left == 0 && right >= screen.width) return rotate_rows(top, bottom, n);
    if (n >= bottom - top + 1) return erase_screen(top, left, bottom, right - 1, false);
    // Runs from the top down so that each row is read before it is overwritten. For rows 0 to 4
    // and n of 2, rows 2, 3 and 4 go to 0, 1 and 2, and then rows 3 and 4 are erased.
    for (int r = top; r + n <= bottom; r++) copy_columns(screen_row(r + n), screen_row(r), left, right);
    erase_screen(bottom - n + 1, left, bottom, right - 1, false);
}

void rectangle_scroll_down(int top, int left, int bottom, int right, int n) {
    bottom = std::min(bottom, screen_bottom());
    right = std::min(right, MV_MAX_LINE_LENGTH);
    if (top < 0 || top > bottom || left >= right || n <= 0) return;
    if (left == 0 && right >= screen.width) return rotate_rows(top, bottom, -n);
    if (n >= bottom - top + 1) return erase_screen(top, left, bottom, right - 1, false);
    // The opposite order to scrolling up, for the same reason: the rows further down must be read
    // before they are replaced.
    for (int r = bottom; r - n >= top; r--) copy_columns(screen_row(r - n), screen_row(r), left, right);
    erase_screen(top, left, top + n - 1, right - 1, false);
}

void scrolling_region_scroll_up(int top, int bottom, int n) {
    // The window is never wider than MV_MAX_LINE_LENGTH, so this takes the full-width path.
    rectangle_scroll_up(top, 0, bottom, MV_MAX_LINE_LENGTH, n);
}

void scrolling_region_scroll_down(int top, int bottom, int n) {
    rectangle_scroll_down(top, 0, bottom, MV_MAX_LINE_LENGTH, n);
}

void scroll_screen_up(int n) {
    scrolling_region_scroll_up(0, screen_bottom(), n);
}

void scroll_screen_down(int n) {
    scrolling_region_scroll_down(0, screen_bottom(), n);
}

// ---- cells at the cursor ----

void delete_character(int n) {
    clamp_cursor();
    scrollback_line& line = current_line();
    int x = mv_status.cursor_x, edge = row_edge();
    n = std::min(n, edge - x);
    if (n <= 0 || x >= line.length) return;
    cut_line(line, edge);
    split_wide(line, x, x + n - 1);
    // The marks of the deleted cells must go before the shift, or the marks that move left would
    // mix with them.
    drop_marks(line, x, x + n - 1);
    shift_marks(line, x + n, -n);
    // The count may reach past the text. With "abcdef" and the cursor at column 1, deleting 2
    // leaves "adef"; deleting 10 removes the 5 characters that are there and leaves length 1.
    int gone = std::min(n, line.length - x);
    std::copy(line.cells.begin() + x + n, line.cells.begin() + edge, line.cells.begin() + x);
    std::fill(line.cells.begin() + edge - n, line.cells.begin() + edge, cell{});
    line.length -= gone;
    std::fill(line.cells.begin() + line.length, line.cells.begin() + edge, cell{});
}

void insert_blanks(int n) {
    clamp_cursor();
    scrollback_line& line = current_line();
    int x = mv_status.cursor_x, edge = row_edge();
    // At column 75 with an edge of 80, a request for 10 blanks becomes 5, which keeps the copy
    // below within the line.
    n = std::min(n, edge - x);
    if (n <= 0) return;
    pad_line(line, x);
    cut_line(line, edge);
    split_wide(line, x, x - 1);
    std::copy_backward(line.cells.begin() + x, line.cells.begin() + edge - n, line.cells.begin() + edge);
    shift_marks(line, x, n);
    drop_marks(line, edge, MV_MAX_LINE_LENGTH);
    std::fill(line.cells.begin() + x, line.cells.begin() + x + n, blank_cell(mv_current_color));
    line.length = std::min(line.length + n, edge);
    if (edge < MV_MAX_LINE_LENGTH && line.length == edge && character_width(line.cells[edge - 1].ch) == 2)
        line.cells[edge - 1].ch = U' ';  // a wide character cut in half at the edge
}

// ---- line modes ----

void invert_scrollback_colors() {
    // Changes the rows on the screen, not the history. Short lines are filled to the window's
    // width so that the reversed background covers the whole row.
    for (int r = 0; r < rows(); r++) {
        scrollback_line& line = screen_row(r);
        line.reverse_colors = !line.reverse_colors;
        if (line.length < screen.width) fill_cells(line, line.length, screen.width - 1, U' ', false);
    }
}

// Both names flip the same flag, so calls must come in pairs: a second call in a row reverses the
// colours again.
void deinvert_scrollback_colors() {
    invert_scrollback_colors();
}

void set_double_width(bool on) {
    scrollback_line& line = current_line();
    line.double_width = on;
    line.double_height = 0;
}

void set_double_height(int half) {
    scrollback_line& line = current_line();
    line.double_width = true;
    // 1 and 2 are kept as the half to show; another value leaves the line double-width at normal
    // height.
    line.double_height = half == 1 || half == 2 ? half : 0;
}
