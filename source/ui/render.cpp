/*
 * Paints a run of scrollback lines onto the main screen, top row first. The bottom line is worked
 * out from the scrollback position, the top line from the rows available, and each line is then
 * drawn cell by cell. Rows left over are blanked, so nothing of an earlier picture remains.
 */
#include "ui/render.h"

#include <algorithm>
#include <string>

#include "core/status.h"
#include "core/translate.h"
#include "emulation/screen.h"
#include "ui/screen.h"

namespace {
bool has_marks(const scrollback_line& line, int column) {
    if (line.marks.empty()) return false;
    for (const auto& m : line.marks)
        if (m.column == column) return true;
    return false;
}

// A cell's character followed by the combining marks drawn over it.
std::wstring with_marks(const scrollback_line& line, int column, wchar_t ch) {
    std::wstring text(1, ch);
    for (const auto& m : line.marks)
        if (m.column == column) text += static_cast<wchar_t>(m.ch);
    return text;
}

void draw_line(int row, std::int64_t index, const scrollback_line& line, search_mark_function marked) {
    int step = line.double_width ? 2 : 1;
    // k counts buffer cells and k * step screen columns: on 80 columns a double-width line shows
    // at most 40 cells, the last at column 78.
    for (int k = 0; k < line.length && k * step < WIDTH; ++k) {
        const cell& here = line.cells[static_cast<std::size_t>(k)];
        if (here.ch == MV_WIDE_TAIL) continue;  // the character before it takes both columns
        cell_look look = reverse_color_attr(cell_bits(here.attr), cell_pair(here.attr), line.reverse_colors);
        // Added after reverse_color_attr, which for most emulations turns the reverse bit into
        // swapped colours. Set earlier, the mark would cancel out on cells that are already
        // reversed.
        if (marked && marked(index, k)) look.attrs = attribute_bits(look.attrs | MV_A_REVERSE | MV_A_BLINK);
        wchar_t ch = translate_unicode_input(static_cast<wchar_t>(here.ch));
        if (has_marks(line, k))
            screen_put_cell_marks_yx(row, k * step, with_marks(line, k, ch), look.attrs, look.pair);
        else
            screen_put_cell_yx(row, k * step, ch, look.attrs, look.pair);
        if (line.double_width) screen_put_cell_yx(row, k * step + 1, L' ', look.attrs, look.pair);
    }
    screen_move_yx(row, std::min(line.length * step, WIDTH));
    if (line.length * step < WIDTH) screen_clear_remaining_line(false);
}
}  // namespace

void render_scrollback(int skip_lines, search_mark_function marked, int lines_below) {
    int rows = HEIGHT - skip_lines - (mv_status.status_visible ? STATUS_HEIGHT : 0);
    if (rows < 1) return;
    std::int64_t bottom = std::max<std::int64_t>(0, scrollback_position() - std::max(0, lines_below));
    std::int64_t top = std::max<std::int64_t>(0, bottom - rows + 1);
    int row = 0;
    for (std::int64_t index = top; index <= bottom; ++index, ++row)
        draw_line(row, index, scrollback_line_at(index), marked);
    // This also blanks the rows left free by skip_lines, so a panel there has to be drawn after
    // this call.
    for (; row < HEIGHT - STATUS_HEIGHT; ++row) {
        screen_move_yx(row, 0);
        screen_clear_remaining_line(false);
    }
}
