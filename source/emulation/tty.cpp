/*
 * Turns received bytes into cursor moves, replies, bells and characters for terminals with few
 * controls. The tty function acts on a control byte itself and returns NOTHING, or sets out and
 * returns CHAR so that the character is left for printing, while generic_handle_control_char
 * prints directly. Both share print_tab, and both work on the cursor in mv_status through the
 * screen functions.
 */
#include "emulation/tty.h"

#include "core/codepage.h"
#include "core/options.h"
#include "emulation/outside.h"
#include "emulation/screen.h"

void print_tab() {
    // Writes blanks instead of jumping: from column 5 it fills columns 5, 6 and 7 and stops at 8.
    // Testing after the print gives at least one blank, and a wrap to column 0 ends the loop too,
    // since 0 is a multiple of 8.
    do {
        int before = mv_status.cursor_x;
        if (before >= 80) return;
        print_character(U' ');
        if (mv_status.cursor_x == before) return;  // held at the margin with line wrap off
    } while (mv_status.cursor_x % 8 != 0);
}

void generic_handle_control_char(unsigned char byte) {
    switch (byte) {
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
            print_tab();
            break;
        case 0x0A:
        case 0x0B:
            cursor_linefeed(false);
            break;
        case 0x0C:
            cursor_formfeed();
            break;
        case 0x0D:
            cursor_carriage_return();
            break;
        default:
            print_character(codepage_char(MV_CODEPAGE_CP437, byte));
    }
}

emulation_status tty(unsigned char byte, char32_t& out) {
    switch (byte) {
        case 0x05:
            emulation_reply(get_option(MV_OPTION_ENQ_RESPONSE));
            return MV_EMUL_STATUS_NOTHING;
        case 0x0E:
        case 0x0F:
            return MV_EMUL_STATUS_NOTHING;
        case 0x07:
            emulation_bell();
            return MV_EMUL_STATUS_NOTHING;
        case 0x08:
            cursor_left(1, false);
            return MV_EMUL_STATUS_NOTHING;
        case 0x09:
            print_tab();
            return MV_EMUL_STATUS_NOTHING;
        case 0x0A:
        case 0x0B:
        case 0x0C:
            cursor_linefeed(false);
            return MV_EMUL_STATUS_NOTHING;
        case 0x0D:
            cursor_carriage_return();
            return MV_EMUL_STATUS_NOTHING;
        case '_': {
            // A printing terminal underlines what it strikes over.
            scrollback_line& line = current_line();
            int x = mv_status.cursor_x;
            // The struck character stays and only gains the attribute; over a blank, or at or
            // beyond the line's length, the underscore prints as an ordinary character.
            if (mv_status.emulation == MV_EMUL_TTY && x < line.length && line.cells[x].ch != U' ') {
                line.cells[x].attr |= MV_A_UNDERLINE;
                cursor_right(1, false);
                return MV_EMUL_STATUS_NOTHING;
            }
            break;
        }
        default:
            break;
    }
    out = codepage_map_char(byte);
    return MV_EMUL_STATUS_CHAR;
}
