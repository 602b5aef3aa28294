/*
 * Draws a hex dump straight onto the terminal screen, 16 bytes a row. Received and sent bytes both
 * go through dump_byte, which differs only in the colour it is given and shares one running count.
 * Characters are stored directly in the row's cells while the hex is printed at the cursor;
 * finish_line then prints the characters again to complete the row. debug_reset must run first,
 * since it zeroes the count and draws the first offset.
 */
#include "emulation/debug_dump.h"

#include <cstdio>

#include "core/codepage.h"
#include "emulation/screen.h"

namespace {

// The offset text is 12 characters wide and 16 bytes take 3 columns each, so the bar falls at 12 +
// 48 = 60.
constexpr int BYTES_COLUMN = 12;
constexpr int BAR_COLUMN = 60;
constexpr int CHARACTERS_COLUMN = 62;

struct dump_state {
    std::uint64_t shown = 0;  // bytes in the dump, received and sent
};
dump_state dump;

void print_text(const char* text) {
    for (; *text; text++) print_character(char32_t(static_cast<unsigned char>(*text)));
}

void blanks_to(int column) {
    while (mv_status.cursor_x < column) {
        int before = mv_status.cursor_x;
        print_character(U' ');
        // Stops when printing no longer moves the cursor forward, which would otherwise loop
        // without end.
        if (mv_status.cursor_x <= before) return;
    }
}

void line_start() {
    char offset[32];
    std::snprintf(offset, sizeof offset, " %08llx | ", static_cast<unsigned long long>(dump.shown));
    print_text(offset);
    scrollback_line& line = current_line();
    // The bar and the characters are stored without printing, so the row's colour is set
    // beforehand.
    for (int i = 0; i < screen_width(); i++) line.cells[i].attr = mv_current_color;
    line.cells[BAR_COLUMN].ch = U'|';
}

void finish_line() {
    blanks_to(BAR_COLUMN);
    print_text("| ");
    scrollback_line& line = current_line();
    cell_attr before = mv_current_color;
    // The length set by dump_byte ends the copy early on a row with fewer than 16 bytes.
    for (int k = 0; k < 16 && CHARACTERS_COLUMN + k < line.length; k++) {
        cell c = line.cells[CHARACTERS_COLUMN + k];
        mv_current_color = c.attr;
        print_character(c.ch);
    }
    mv_current_color = before;
}

void dump_byte(unsigned char byte, cell_attr color) {
    // The 20th byte has k = 3: its hex goes to column 21 and its character to column 65.
    int k = int(dump.shown % 16);
    dump.shown++;
    blanks_to(BYTES_COLUMN + 3 * k);
    cell_attr normal = mv_current_color;
    mv_current_color = color;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    print_text(hex);
    scrollback_line& line = current_line();
    line.cells[CHARACTERS_COLUMN + k] = {char32_t(codepage_map_char(byte)), color};
    line.length = CHARACTERS_COLUMN + k + 1;
    mv_current_color = normal;
    if (k != 15) {
        print_character(k == 7 ? U'-' : U' ');
        return;
    }
    finish_line();
    cursor_linefeed(true);
    // The count has already moved on, so the new row shows the offset of its own first byte,
    // 00000010 after the first 16.
    line_start();
}

}  // namespace

emulation_status debug_emulation(unsigned char byte, char32_t&) {
    dump_byte(byte, mv_normal_color);
    return MV_EMUL_STATUS_NOTHING;
}

void debug_local_echo(unsigned char byte) {
    dump_byte(byte, mv_debug_sent_color);
}

void debug_reset() {
    if (mv_status.emulation != MV_EMUL_DEBUG) return;
    dump = {};
    mv_current_color = mv_normal_color;
    mv_status.full_duplex = true;
    mv_status.line_feed_on_cr = false;
    cursor_linefeed(true);
    print_text(" OFFSET   | BYTES                                           | CHARACTERS ");
    cursor_linefeed(true);
    line_start();
}

void debug_flush_line() {
    finish_line();
    cursor_linefeed(true);
}
