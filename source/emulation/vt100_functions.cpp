// The VT100 family's control functions that move the cursor, erase, insert, delete, scroll, keep tab
// stops, save the cursor and set line attributes, and the tables that dispatch every final byte.
#include <algorithm>
#include <array>

#include "emulation/emulation.h"
#include "emulation/outside.h"
#include "emulation/vt100_modes.h"
#include "emulation/vt100_state.h"

namespace {

int bottom() {
    return screen_bottom();
}

int last_column() {
    return screen_width() - 1;
}

// Clears whole rows, protected cells included.
void erase_rows(int top, int last) {
    erase_screen(top, 0, last, last_column(), false);
}

// ---- cursor movement ----

void cuu() {
    cursor_up(vt100_count(), true);
}
void cud() {
    cursor_down(vt100_count(), true);
}
void cuf() {
    cursor_right(vt100_count(), true);
}
void cub() {
    cursor_left(vt100_count(), true);
}
void cnl() {
    cursor_down(vt100_count(), true);
    // Moving left by the current column lands on column 0.
    cursor_left(mv_status.cursor_x, true);
}
void cpl() {
    cursor_up(vt100_count(), true);
    cursor_left(mv_status.cursor_x, true);
}

// Bounds the column on the right only, so callers must pass 0 or more. Clearing the wrap flag
// matters after a character in the margin column: the next one would otherwise wrap instead of
// printing at the new column.
void set_column(int column) {
    mv_status.cursor_x = std::min(column, print_right_limit());
    vt100_wrap_line_flag = false;
}

void cha() {
    // Columns count from 1 on the wire; a parameter of 0 or 1 gives column 0, and 5 gives column
    // 4.
    set_column(std::max(vt100_param(0) - 1, 0));
}

void vpa() {
    int row = std::max(vt100_param(0) - 1, 0);
    int x = mv_status.cursor_x;
    cursor_position(row, x);
    // cursor_position may bound the column, but this function must change the row alone, so the
    // old column goes back.
    mv_status.cursor_x = x;
}

void cup() {
    // Missing, 0 and 1 all mean the first row or column; CSI 5;10 H goes to row 4, column 9,
    // counted from the region's top in origin mode.
    cursor_position(std::max(vt100_param(0) - 1, 0), std::max(vt100_param(1) - 1, 0));
}

// CSI s and CSI u keep the position in DECSC's record, and only the position.
void save_position() {
    vt.saved.x = mv_status.cursor_x;
    vt.saved.y = mv_status.cursor_y;
}

void restore_position() {
    // A negative x marks that nothing has been saved, and the cursor then stays where it is. The
    // bounds below cover a window that has shrunk since the save.
    if (vt.saved.x < 0) return;
    mv_status.cursor_y = std::min(vt.saved.y, bottom());
    mv_status.cursor_x = std::min(vt.saved.x, screen_width() - 1);
    vt100_wrap_line_flag = false;
}

// ---- erasing ----

bool selective() {
    // Only here does the "?" form spare protected cells. On the other emulations ed and el still
    // accept the marker but erase everything.
    return vt.marker == '?' && emulation_in(VT220_XTERM);
}

void ed() {
    bool protect = selective();
    int y = mv_status.cursor_y, x = mv_status.cursor_x;
    switch (vt100_param(0)) {
        case 0:
            // The rows below go separately from the cursor's own line, and on the bottom row there
            // are none: y + 1 would pass the last row.
            if (y < bottom()) erase_screen(y + 1, 0, bottom(), last_column(), protect);
            erase_line(x, last_column(), protect);
            break;
        case 1:
            if (y > 0) erase_screen(0, 0, y - 1, last_column(), protect);
            // The cursor's own cell is included, as it is in mode 0.
            erase_line(0, x, protect);
            break;
        case 2:
            erase_screen(0, 0, bottom(), last_column(), protect);
            break;
        default:
            break;
    }
}

void el() {
    bool protect = selective();
    int x = mv_status.cursor_x;
    switch (vt100_param(0)) {
        case 0:
            erase_line(x, last_column(), protect);
            break;
        case 1:
            erase_line(0, x, protect);
            break;
        case 2:
            erase_line(0, last_column(), protect);
            break;
        default:
            break;
    }
}

void ech() {
    // The limit keeps the sum below from overflowing on a huge parameter. With 5 cells at column
    // 10 the range is 10 to 14, both inclusive.
    int n = std::min(vt100_count(), MV_MAX_LINE_LENGTH);
    erase_line(mv_status.cursor_x, mv_status.cursor_x + n - 1, false);
}

// ---- inserting and deleting ----

int explicit_count() {
    // params_n is the index of the last parameter, negative when none was given. An absent count
    // means 1, but a written 0 stays 0, so CSI 0 L inserts no line.
    return vt.params_n < 0 ? 1 : vt100_param(0);
}

void ich() {
    insert_blanks(explicit_count());
}
void dch() {
    delete_character(explicit_count());
}

// Tests rows only, both edges included. Inserting and deleting lines does nothing while the cursor
// is outside the region.
bool in_region() {
    return mv_status.cursor_y >= mv_status.scroll_region_top &&
           mv_status.cursor_y <= mv_status.scroll_region_bottom;
}

void il() {
    int n = explicit_count();
    // Scrolls just the part of the region from the cursor down. With the region's bottom at row 20
    // and the cursor on row 8, a count of 2 blanks rows 8 and 9 and loses the lines that were on
    // 19 and 20.
    if (n > 0 && in_region())
        scrolling_region_scroll_down(mv_status.cursor_y, mv_status.scroll_region_bottom, n);
}
void dl() {
    int n = explicit_count();
    // The lines below the cursor move up and blanks enter at the region's bottom. With the cursor
    // on row 0 and the region the whole terminal area, the deleted lines go into the history.
    if (n > 0 && in_region())
        scrolling_region_scroll_up(mv_status.cursor_y, mv_status.scroll_region_bottom, n);
}

void rep() {
    // No more than the screen holds: the rest would only overwrite it again.
    int n = std::min(vt100_count(), (bottom() + 1) * screen_width());
    // Each copy goes through print_character, so wrapping and insert mode apply as for received
    // text.
    for (int i = 0; i < n; i++) print_character(vt.rep_ch);
}

// ---- scrolling ----

void su() {
    scrolling_region_scroll_up(mv_status.scroll_region_top, mv_status.scroll_region_bottom, vt100_count());
}
void sd() {
    scrolling_region_scroll_down(mv_status.scroll_region_top, mv_status.scroll_region_bottom, vt100_count());
}

// Sets the scroll region from 1-based rows, leaving it at least two rows high where the screen has
// them. No parameters give the whole area, one gives the top alone, and a pair that is out of
// range or not ascending falls back to the whole area.
void decstbm() {
    int b = bottom(), top, last;
    int height = screen_height();
    if (vt.params_n < 0) {
        top = 0;
        last = b;
    } else if (vt.params_n == 0) {
        int t = vt100_param(0) - 1;
        // A single top beyond the screen keeps the current top of the region instead of resetting
        // it.
        top = t >= 0 && t <= height - 1 ? t : mv_status.scroll_region_top;
        // A parameter of 0 made t -1, which the line above treats as out of range, so it needs its
        // own case.
        if (vt100_param(0) == 0) top = 0;
        last = b;
    } else {
        top = vt100_param(0) == 0 ? 0 : vt100_param(0) - 1;
        last = vt100_param(1) == 0 ? b : vt100_param(1) - 1;
        if (top < 0 || top > height - 1 || last < 0 || last > height - 1 || top >= last) {
            top = 0;
            last = b;
        }
    }
    // The checks above go by the window's height, which can reach past the last terminal row. With
    // height 25 and b 23, CSI 24;25 r gives top 23 and last 24; last is cut to 23, the two meet,
    // and the region becomes rows 0 to 23.
    last = std::min(last, b);
    top = std::min(top, last);
    if (top >= last) top = 0, last = b;
    mv_status.scroll_region_top = top;
    mv_status.scroll_region_bottom = last;
    // Comes after the new region is stored, because in origin mode home is the region's top row.
    cursor_position(0, 0);
}

// ---- tab stops ----

void cht() {
    tab_forward(vt100_count());
}

void tbc() {
    switch (vt100_param(0)) {
        case 0:
            // Keeps the index within the tab stop table, which covers the longest line.
            if (mv_status.cursor_x < MV_MAX_LINE_LENGTH) vt.tab_stops.reset(std::size_t(mv_status.cursor_x));
            break;
        case 3:
            vt.tab_stops.reset();
            break;
        default:
            break;
    }
}

void cbt() {
    int n = std::min(vt100_count(), MV_MAX_LINE_LENGTH);
    int x = mv_status.cursor_x;
    for (int i = 0; i < n && x > 0; i++) {
        // Steps off the current column first, so a cursor already on a stop goes to the one
        // before. With stops every 8 columns, a count of 2 from column 20 goes to 16 and then 8;
        // column 0 ends the search even without a stop.
        x--;
        while (x > 0 && !vt.tab_stops.test(std::size_t(x))) x--;
    }
    set_column(x);
}

// ---- line attributes ----

void decaln() {
    int x = mv_status.cursor_x, y = mv_status.cursor_y;
    for (int r = 0; r <= bottom(); r++) {
        scrollback_line& line = screen_row(r);
        std::fill(line.cells.begin(), line.cells.begin() + screen_width(), cell{U'E', mv_normal_color});
        // Cells beyond a line's length are not drawn, so the length must grow to the full width.
        // The marks are dropped because they would otherwise show over the new letters.
        line.length = screen_width();
        line.marks.clear();
    }
    mv_status.cursor_x = x;
    mv_status.cursor_y = y;
}

// ---- the dispatch tables ----

using control_function = void (*)();

// One bit for each kind, so that a table row can accept several markers at once.
enum : unsigned {
    PLAIN = 1,     // no private marker
    QUESTION = 2,  // "?"
    GREATER = 4,   // ">"
    EQUALS = 8,    // "="
};

struct csi_function {
    unsigned char final;
    control_function function;
    std::uint32_t emulations;
    // A row that names no markers accepts only the plain sequence.
    unsigned markers = PLAIN;
};

// A sequence with a private marker runs only a function that takes that marker: CSI > 4 ; 2 m is
// not SGR.
constexpr csi_function csi_functions[] = {
    {'@', ich, VT100_FAMILY},
    {'A', cuu, VT100_FAMILY},
    {'B', cud, VT100_FAMILY},
    {'C', cuf, VT100_FAMILY},
    {'D', cub, VT100_FAMILY},
    {'E', cnl, LINUX_XTERM},
    {'F', cpl, LINUX_XTERM},
    {'G', cha, LINUX_XTERM},
    {'H', cup, VT100_FAMILY},
    {'I', cht, XTERMS},
    {'J', ed, VT100_FAMILY, PLAIN | QUESTION},
    {'K', el, VT100_FAMILY, PLAIN | QUESTION},
    {'L', il, VT100_FAMILY},
    {'M', dl, VT100_FAMILY},
    {'P', dch, VT100_FAMILY},
    {'S', su, XTERMS},
    {'T', sd, XTERMS},
    {'X', ech, VT220_LINUX_XTERM},
    {'Z', cbt, LINUX_XTERM},
    {']', linux_csi, LINUX_XTERM},
    {'`', cha, LINUX_XTERM},
    {'a', cuf, LINUX_XTERM},
    {'b', rep, XTERMS},
    {'c', da, VT100_FAMILY, PLAIN | GREATER | EQUALS},
    {'d', vpa, LINUX_XTERM},
    {'e', cud, LINUX_XTERM},
    {'f', cup, VT100_FAMILY},
    {'g', tbc, VT100_FAMILY},
    {'h', sm, VT100_FAMILY, PLAIN | QUESTION},
    {'i', mc, VT220_XTERM},
    {'l', rm, VT100_FAMILY, PLAIN | QUESTION},
    {'m', sgr, VT100_FAMILY},
    {'n', dsr, VT100_FAMILY, PLAIN | QUESTION},
    {'q', decll, VT100_FAMILY},
    {'r', decstbm, VT100_FAMILY},
    {'s', save_position, LINUX_XTERM},
    {'u', restore_position, LINUX_XTERM},
    {'x', decreqtparm, VT100_FAMILY},
};

// A marker that is not known gives 0, which matches no row, so the whole sequence is ignored.
unsigned marker_bit() {
    switch (vt.marker) {
        case 0:
            return PLAIN;
        case '?':
            return QUESTION;
        case '>':
            return GREATER;
        case '=':
            return EQUALS;
        default:
            return 0;
    }
}

// Has no markers field because csi_dispatch drops such a sequence when it also carries a private
// marker.
struct intermediate_function {
    unsigned char intermediate, final;
    control_function function;
    std::uint32_t emulations;
};

constexpr intermediate_function csi_intermediate_functions[] = {
    {'"', 'p', decscl, VT220_XTERM},
    {'!', 'p', decstr, XTERMS},
    {'"', 'q', decsca, VT220_XTERM},
};

}  // namespace

void csi_dispatch(unsigned char final) {
    // Sequences with an intermediate byte never reach the main table: CSI " q must not run decll,
    // which has the same final byte.
    if (vt.intermediates > 0) {
        if (vt.marker != 0) return;
        for (const auto& row : csi_intermediate_functions)
            if (row.intermediate == vt.intermediate && row.final == final && emulation_in(row.emulations))
                return row.function();
        return;
    }
    // Built once, on the first call, so that each sequence costs one lookup instead of a search.
    // Every final byte may have only one row in csi_functions, since a later duplicate would
    // replace the earlier one; bytes without a row stay null.
    static const std::array<const csi_function*, 128> by_final = [] {
        std::array<const csi_function*, 128> index{};
        for (const auto& row : csi_functions) index[row.final] = &row;
        return index;
    }();
    const csi_function* row = final < 128 ? by_final[final] : nullptr;
    if (row && emulation_in(row->emulations) && (row->markers & marker_bit())) row->function();
}

// ---- functions that escape sequences and C1 controls share ----

void ind() {
    if (mv_status.cursor_y == mv_status.scroll_region_bottom)
        scrolling_region_scroll_up(mv_status.scroll_region_top, mv_status.scroll_region_bottom, 1);
    else
        cursor_down(1, true);
}

void nel() {
    ind();
    mv_status.cursor_x = 0;
}

// The mirror of ind: on the region's top row the lines move down and a blank one opens there.
void ri() {
    if (mv_status.cursor_y == mv_status.scroll_region_top)
        scrolling_region_scroll_down(mv_status.scroll_region_top, mv_status.scroll_region_bottom, 1);
    else
        cursor_up(1, true);
}

void hts() {
    if (mv_status.cursor_x < MV_MAX_LINE_LENGTH) vt.tab_stops.set(std::size_t(mv_status.cursor_x));
}

void tab_forward(int n) {
    n = std::min(n, MV_MAX_LINE_LENGTH);
    int x = mv_status.cursor_x, last = last_column();
    for (int i = 0; i < n && x < last; i++) {
        // Leaves the current column first, so a tab on a stop goes to the next one: with stops
        // every 8 columns, a count of 2 from column 5 goes to 8 and then 16. Without a further
        // stop it ends in the last column.
        x++;
        while (x < last && !vt.tab_stops.test(std::size_t(x))) x++;
    }
    // In the last column nothing is called, so a pending wrap is left as it was.
    if (x > mv_status.cursor_x) cursor_right(x - mv_status.cursor_x, false);
}

void decsc() {
    // The values must follow the field order of vt100_saved_cursor. Shift out and a pending single
    // shift are not part of the record.
    vt.saved = {
        mv_status.cursor_x, mv_status.cursor_y, mv_current_color,   mv_status.origin_mode, vt.g, vt.gr,
        vt.gl_lockshift,    vt.gr_lockshift,    mv_status.line_wrap};
}

void decrc() {
    const vt100_saved_cursor& s = vt.saved;
    if (s.x < 0) {
        // Origin mode goes off first, so that home is the screen's top row and not the region's.
        mv_status.origin_mode = false;
        cursor_position(0, 0);
        mv_current_color = mv_normal_color;
        // The default sets, with G0 in GL also after a shift out.
        vt.g = {CHARSET_US, CHARSET_DRAWING, CHARSET_US, CHARSET_US};
        vt.gr = CHARSET_DEC_SUPPLEMENTAL;
        vt.gl_lockshift = vt.gr_lockshift = LOCKSHIFT_NONE;
        vt.shift_out = false;
        return;
    }
    // The saved row counts from the top of the screen, so it is stored directly; cursor_position
    // would count it from the region's top in origin mode.
    mv_status.cursor_y = std::min(s.y, bottom());
    mv_status.cursor_x = std::min(s.x, screen_width() - 1);
    vt100_wrap_line_flag = false;
    mv_current_color = s.color;
    mv_status.origin_mode = s.origin_mode;
    vt.g[0] = s.g[0];
    vt.g[1] = s.g[1];
    // Only the VT220 gets back G2, G3, GR, the lock shifts and line wrap; elsewhere they keep
    // their current values.
    if (mv_status.emulation == MV_EMUL_VT220) {
        vt.g[2] = s.g[2];
        vt.g[3] = s.g[3];
        vt.gl_lockshift = s.gl_lockshift;
        vt.gr_lockshift = s.gr_lockshift;
        mv_status.line_wrap = s.line_wrap;
        vt.gr = s.gr;
    }
}

// A full reset leaves the whole window usable: no margin, the region the whole screen, the cursor home.
void ris() {
    vt100_reset();
    mv_current_color = mv_normal_color;
    mv_emulation_right_margin = -1;
    // Origin mode and the region are reset before the cursor is homed, so that it lands on row 0
    // of the screen.
    mv_status.origin_mode = false;
    mv_status.scroll_region_top = 0;
    mv_status.scroll_region_bottom = bottom();
    mv_status.visible_cursor = true;
    emulation_cursor_changed();
    erase_rows(0, bottom());
    cursor_position(0, 0);
}

// A soft reset puts the modes back and leaves the screen and the cursor alone.
void decstr() {
    // Taken before the reset and written back last, so that no step in between can move the
    // cursor.
    int x = mv_status.cursor_x, y = mv_status.cursor_y;
    vt100_reset();
    mv_current_color = mv_normal_color;
    mv_emulation_right_margin = -1;
    mv_status.origin_mode = false;
    mv_status.scroll_region_top = 0;
    mv_status.scroll_region_bottom = bottom();
    mv_status.visible_cursor = true;
    emulation_cursor_changed();
    mv_status.cursor_x = x;
    mv_status.cursor_y = y;
}

void esc_dispatch(unsigned char final) {
    // Must come first, because the same letters differ in VT52 mode: ESC D moves left there but
    // goes down a line here, and ESC H homes the cursor instead of setting a tab stop.
    if (vt.vt52_mode) return vt52_escape(final);
    switch (final) {
        case '7':
            return decsc();
        case '8':
            return decrc();
        case '=':
            vt.keypad_numeric = false;
            return;
        case '>':
            vt.keypad_numeric = true;
            return;
        case 'D':
            return ind();
        case 'E':
            return nel();
        case 'H':
            return hts();
        case 'M':
            return ri();
        case 'N':
        case 'O':
            // The number is the index into vt.g that vt100_map_character uses for the next
            // character.
            if (emulation_in(VT220_XTERM)) vt.single_shift = final == 'N' ? 2 : 3;
            return;
        case 'c':
            return ris();
        default:
            break;
    }
    if (!emulation_in(VT220_XTERM)) return;
    // Starting from the current values lets a shift of one side leave the other as it is.
    vt100_lockshift gl = vt.gl_lockshift, gr = vt.gr_lockshift;
    switch (final) {
        case 'n':
            gl = LOCKSHIFT_G2_GL;
            break;
        case 'o':
            gl = LOCKSHIFT_G3_GL;
            break;
        case '|':
            gr = LOCKSHIFT_G3_GR;
            break;
        case '}':
            gr = LOCKSHIFT_G2_GR;
            break;
        case '~':
            gr = LOCKSHIFT_G1_GR;
            break;
        default:
            return;
    }
    vt.gl_lockshift = gl;
    vt.gr_lockshift = gr;
    // While shift out is on, the mapping takes G1 and does not look at either lock, so it must go
    // off for the new lock to show.
    vt.shift_out = false;
}

namespace {

struct designation {
    unsigned char final;
    vt100_charset charset;
    bool every_emulation;  // false: VT220 and xterm only
};

// Searched by final byte, and the first match decides. Some sets have two final bytes, such as C
// and 5 for the Finnish one.
constexpr designation designations[] = {
    {'B', CHARSET_US, true},
    {'A', CHARSET_UK, true},
    {'0', CHARSET_DRAWING, true},
    {'1', CHARSET_ROM, true},
    {'2', CHARSET_ROM_ALTERNATE, true},
    {'4', CHARSET_NRC_DUTCH, false},
    {'C', CHARSET_NRC_FINNISH, false},
    {'5', CHARSET_NRC_FINNISH, false},
    {'R', CHARSET_NRC_FRENCH, false},
    {'Q', CHARSET_NRC_FRENCH_CA, false},
    {'K', CHARSET_NRC_GERMAN, false},
    {'Y', CHARSET_NRC_ITALIAN, false},
    {'E', CHARSET_NRC_NORWEGIAN, false},
    {'6', CHARSET_NRC_NORWEGIAN, false},
    {'Z', CHARSET_NRC_SPANISH, false},
    {'H', CHARSET_NRC_SWEDISH, false},
    {'7', CHARSET_NRC_SWEDISH, false},
    {'=', CHARSET_NRC_SWISS, false},
    {'<', CHARSET_DEC_SUPPLEMENTAL, false},
};

// Puts a character set into G0 to G3. A final byte that is unknown, or not available to the
// emulation, leaves the set unchanged.
void designate(int set, unsigned char final) {
    bool extended = emulation_in(VT220_XTERM);
    if (set >= 2 && !extended) return;
    for (const auto& d : designations) {
        if (d.final != final) continue;
        if (!d.every_emulation && !extended) return;
        // The two ROM sets can go only into G0 and G1.
        if ((d.charset == CHARSET_ROM || d.charset == CHARSET_ROM_ALTERNATE) && set >= 2) return;
        vt.g[set] = d.charset;
        return;
    }
}

}  // namespace

void esc_intermediate_dispatch(unsigned char final) {
    // A sequence with several intermediate bytes is a different one and is ignored, not taken for
    // its last byte.
    if (vt.intermediates != 1) return;
    switch (vt.intermediate) {
        case '(':
        case ')':
        case '*':
        case '+':
            // The four bytes have consecutive codes, so the difference is the set's number: ')'
            // gives 1 and '+' gives 3.
            return designate(vt.intermediate - '(', final);
        case '#':
            if (final == '3' || final == '4') {
                // Double-height lines are double-width as well; 3 makes the top half and 4 the
                // bottom half, each on its own row.
                set_double_width(true);
                set_double_height(final == '3' ? 1 : 2);
            }
            if (final == '5') set_double_width(false);
            if (final == '6') set_double_width(true);
            if (final == '8') decaln();
            return;
        case ' ':
            // The final G turns 8-bit control replies on and F turns them off; other final bytes
            // leave the setting alone.
            if (emulation_in(VT220_XTERM) && (final == 'F' || final == 'G')) vt.s8c1t = final == 'G';
            return;
        default:
            return;
    }
}
