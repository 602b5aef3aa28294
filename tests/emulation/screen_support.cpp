/*
 * Puts the emulator into a known blank state and turns its screen cells back into UTF-8 strings
 * that tests can compare. Each reader ends in line_text, which trims trailing blanks, so the
 * strings show neither colours nor erased cells. The state is global, so start_screen must run
 * before a scenario's input.
 */
#include "screen_support.h"

#include "core/codepage.h"
#include "core/states.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "outside.h"

namespace {

std::string utf8(char32_t c) {
    return utf8_encode(std::wstring(1, static_cast<wchar_t>(c)));
}

std::string line_text(const scrollback_line& line) {
    std::string s;
    for (int i = 0; i < line.length; i++) {
        if (line.cells[i].ch == MV_WIDE_TAIL) continue;
        s += utf8(line.cells[i].ch);
        // Combining marks are kept beside the cells, tagged with a column, and have to follow
        // their base character in the string.
        for (const auto& m : line.marks)
            if (m.column == i) s += utf8(m.ch);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

void start_screen(emulation_type emulation, int columns, int rows) {
    reset_status();
    mv_program_state = MV_STATE_CONSOLE;
    mv_status.emulation = emulation;
    mv_status.codepage = default_codepage(emulation);
    mv_status.scrollback_max_lines = 0;
    set_screen_size(rows + 1, columns, 1);
    clear_screen_buffer();
    reset_emulation();
    // Cleared last, so that nothing the setup itself triggers counts as output of the test.
    recorded = {};
}

std::string row_text(int row) {
    return line_text(screen_row(row));
}

std::vector<std::string> screen_text() {
    std::vector<std::string> rows;
    for (int r = 0; r <= screen_bottom(); r++) rows.push_back(row_text(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::string buffer_line_text(long long index) {
    return line_text(scrollback_line_at(index));
}

std::string pad(int n) {
    return std::string(std::size_t(n), ' ');
}
