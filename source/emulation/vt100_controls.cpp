// What the VT100 family does with control characters, with operating-system-command strings, and
// while it stands in for a VT52.
#include "core/options.h"
#include "emulation/outside.h"
#include "emulation/vt100_state.h"

// Covers both the C0 codes and the 8-bit C1 codes from 0x84 to 0x8F; the C1 cases share their
// functions with the escape sequences. A byte not listed is ignored and never printed.
void handle_control_char(unsigned char byte) {
    switch (byte) {
        case 0x00:
            if (mv_status.display_null) print_character(U' ');
            break;
        case 0x05:
            emulation_reply(get_option(MV_OPTION_ENQ_RESPONSE));
            break;
        case 0x07:
            emulation_bell();
            break;
        case 0x08:
            cursor_left(1, false);
            break;
        case 0x09:
            tab_forward(1);
            break;
        case 0x0A:
        case 0x0B:
        case 0x0C:
            cursor_linefeed(mv_new_line_mode);
            break;
        case 0x0D:
            cursor_carriage_return();
            break;
        case 0x0E:
        case 0x0F:
            // Dropping the lock shift lets shift in bring back G0 even after G2 or G3 was locked.
            // The lock shifts in esc_dispatch clear shift_out in turn, so the latest of the two
            // kinds wins.
            vt.shift_out = byte == 0x0E;
            vt.gl_lockshift = LOCKSHIFT_NONE;
            break;
        case 0x84:
            ind();
            break;
        case 0x85:
            nel();
            break;
        case 0x88:
            hts();
            break;
        case 0x8D:
            ri();
            break;
        case 0x8E:
        case 0x8F:
            vt.single_shift = byte == 0x8E ? 2 : 3;
            break;
        default:
            break;
    }
}

// Titles, palettes and the other OSC commands change nothing on the screen: the text is dropped. The
// Linux console's palette commands have no terminator, so they end by their length.
void osc_put(unsigned char byte) {
    // Only the first bytes matter, and the count must not overflow on an endless string.
    int at = vt.string_length;
    // The count stops at 8, just enough for the longest test below, which needs position 7.
    if (at < 8) vt.string_length++;
    if (at == 0) vt.intermediate = byte;
    if (!emulation_in(LINUXES)) return;
    // R ends at its first byte. P ends with the seventh byte after it: P is position 0 and the
    // last digit position 7, so "P1FF0000" is complete at its final 0.
    bool palette_done = (vt.intermediate == 'R' && at == 0) || (vt.intermediate == 'P' && at >= 7);
    if (palette_done) {
        vt100_clear_params();
        // Back to ground at once, since no terminator follows and the next byte is already
        // ordinary input.
        vt.scan = SCAN_GROUND;
    }
}

void osc_end() {}

namespace {

// ESC F may have left the VT52 graphics in G0, so the default sets go back in; otherwise the text
// that follows would show as graphics. Shifts are dropped too, so G0 is in use again.
void leave_vt52_mode() {
    vt.vt52_mode = false;
    vt.keyboard_vt52 = false;
    mv_cursor_keys_mode = cursor_keys::application;
    vt100_default_sets();
    vt.s8c1t = false;
    vt.single_shift = 0;
    vt.gl_lockshift = vt.gr_lockshift = LOCKSHIFT_NONE;
}

}  // namespace

void vt52_escape(unsigned char final) {
    switch (final) {
        case 'A':
            return cursor_up(1, false);
        case 'B':
            return cursor_down(1, false);
        case 'C':
            return cursor_right(1, false);
        case 'D':
            return cursor_left(1, false);
        case 'F':
            vt.g[0] = CHARSET_VT52_GRAPHICS;
            return;
        case 'G':
            vt.g[0] = CHARSET_US;
            return;
        case 'H':
            return cursor_position(0, 0);
        case 'I':
            return ri();
        case 'J':
            erase_line(mv_status.cursor_x, screen_width() - 1, false);
            // On the bottom row there is nothing below, and cursor_y + 1 would name a row outside
            // the terminal area.
            if (mv_status.cursor_y < screen_bottom())
                erase_screen(mv_status.cursor_y + 1, 0, screen_bottom(), screen_width() - 1, false);
            return;
        case 'K':
            return erase_line(mv_status.cursor_x, screen_width() - 1, false);
        case 'Z':
            return decid();
        case '<':
            return leave_vt52_mode();
        case '=':
            vt.keypad_numeric = false;
            return;
        case '>':
            vt.keypad_numeric = true;
            return;
        case '7':
            return decsc();
        case '8':
            return decrc();
        default:
            return;
    }
}

void vt52_cursor_address(unsigned char column) {
    // Both coordinates come as one byte with 32 added: row byte 37 and column byte 48 give row 5,
    // column 16. A byte below 32 gives a negative value, which cursor_position bounds.
    cursor_position(int(vt.vt52_row) - 32, int(column) - 32);
}
