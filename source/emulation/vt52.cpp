#include "emulation/vt52.h"

#include "core/codepage.h"
#include "core/options.h"
#include "emulation/ansi.h"
#include "emulation/outside.h"
#include "emulation/screen.h"

namespace {
enum vt52_parse : int { GROUND, ESCAPE, ROW, COLUMN, CSI, SGR_PARAMS };

struct module_state {
    vt52_parse state = GROUND;
    bool graphics = false;
    int row = 0;  // of a cursor address
};
module_state m;

emulation_status done() {
    emul_buffer_clear();
    m.state = GROUND;
    return MV_EMUL_STATUS_NOTHING;
}

// Not a sequence of ours: its bytes are shown as text, the first now and the rest by the dispatcher.
emulation_status unknown(unsigned char byte, char32_t& out) {
    emul_buffer_put(byte);
    out = codepage_map_char(mv_emul_buffer.bytes[0]);
    m.state = GROUND;
    if (mv_emul_buffer.n == 1) {
        emul_buffer_clear();
        return MV_EMUL_STATUS_CHAR;
    }
    mv_emul_buffer.i = 1;
    return MV_EMUL_STATUS_MORE;
}

int last_column() {
    return screen_width() - 1;
}

// Tab stops every 8 columns, up to the right margin; a cursor past column 79 stays.
void tab() {
    while (mv_status.cursor_x < 80) {
        int before = mv_status.cursor_x;
        cursor_right(1, false);
        if (mv_status.cursor_x == before || mv_status.cursor_x % 8 == 0) return;
    }
}

void reverse_line_feed() {
    if (mv_status.cursor_y == 0)
        scroll_screen_down(1);
    else
        cursor_up(1, false);
}

// Erasing to the end of the screen takes the rest of the cursor's row and every row below it.
void erase_to_end_of_screen() {
    erase_line(mv_status.cursor_x, last_column(), false);
    if (mv_status.cursor_y < screen_bottom())
        erase_screen(mv_status.cursor_y + 1, 0, screen_bottom(), last_column(), false);
}

struct escape_function {
    unsigned char byte;
    void (*run)();
};

constexpr escape_function escape_functions[] = {
    {'A', [] { cursor_up(1, false); }},
    {'B', [] { cursor_down(1, false); }},
    {'C', [] { cursor_right(1, false); }},
    {'D', [] { cursor_left(1, false); }},
    {'E', cursor_formfeed},
    {'F', [] { m.graphics = true; }},
    {'G', [] { m.graphics = false; }},
    {'H', [] { cursor_position(0, 0); }},
    {'I', reverse_line_feed},
    {'J', erase_to_end_of_screen},
    {'K', [] { erase_line(mv_status.cursor_x, last_column(), false); }},
    {'Z', [] { emulation_reply("\033/K"); }},
    {'=', [] { mv_vt52_keypad_application = true; }},
    {'>', [] { mv_vt52_keypad_application = false; }},
    {'\\', [] {}},
};

emulation_status start_escape() {
    emul_buffer_clear();
    emul_buffer_put(0x1B);
    m.state = ESCAPE;
    return MV_EMUL_STATUS_NOTHING;
}

emulation_status on_ground(unsigned char byte, char32_t& out) {
    switch (byte) {
        case 0x1B:
            return start_escape();
        case 0x05:
            emulation_reply(get_option(MV_OPTION_ENQ_RESPONSE));
            return MV_EMUL_STATUS_NOTHING;
        case 0x08:
            cursor_left(1, false);
            return MV_EMUL_STATUS_NOTHING;
        case 0x09:
            tab();
            return MV_EMUL_STATUS_NOTHING;
        default:
            break;
    }
    if (byte < 0x20 || byte == 0x7F) return MV_EMUL_STATUS_NOTHING;  // the VT52 has no bell of its own
    out = vt52_graphics_char(byte);
    return MV_EMUL_STATUS_CHAR;
}

emulation_status on_escape(unsigned char byte, char32_t& out) {
    if (byte == 'Y') {
        emul_buffer_put(byte);
        m.state = ROW;
        return MV_EMUL_STATUS_NOTHING;
    }
    if (byte == '[') {
        if (!mv_status.vt52_color) return done();
        emul_buffer_put(byte);
        m.state = CSI;
        return MV_EMUL_STATUS_NOTHING;
    }
    for (const auto& f : escape_functions)
        if (f.byte == byte) {
            f.run();
            return done();
        }
    return unknown(byte, out);
}

emulation_status on_row(unsigned char byte, char32_t&) {
    emul_buffer_put(byte);
    m.row = byte - 32;
    m.state = COLUMN;
    return MV_EMUL_STATUS_NOTHING;
}

emulation_status on_column(unsigned char byte, char32_t&) {
    cursor_position(m.row, byte - 32);
    return done();
}

emulation_status on_csi(unsigned char byte, char32_t& out) {
    if (byte >= '0' && byte <= '9') {
        emul_buffer_put(byte);
        m.state = SGR_PARAMS;
        return MV_EMUL_STATUS_NOTHING;
    }
    if (byte == 'm') {
        mv_current_color = mv_normal_color;
        return done();
    }
    // Any other byte ends the sequence and counts as text.
    done();
    return on_ground(byte, out);
}

emulation_status on_sgr_params(unsigned char byte, char32_t& out) {
    if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (mv_emul_buffer.n >= 120) return done();
        emul_buffer_put(byte);
        return MV_EMUL_STATUS_NOTHING;
    }
    if (byte != 'm') return unknown(byte, out);
    const auto* text = reinterpret_cast<const char*>(mv_emul_buffer.bytes.data()) + 2;
    auto color =
        sgr(mv_current_color, std::string_view(text, static_cast<std::size_t>(mv_emul_buffer.n - 2)));
    if (!color) return unknown(byte, out);
    mv_current_color = *color;
    return done();
}

using state_function = emulation_status (*)(unsigned char byte, char32_t& out);
constexpr state_function state_functions[] = {on_ground, on_escape, on_row, on_column, on_csi, on_sgr_params};
}  // namespace

emulation_status vt52(unsigned char byte, char32_t& out) {
    byte &= 0x7F;
    // An ESC abandons a sequence that has not taken its address bytes and starts the next one.
    if (byte == 0x1B && (m.state == ESCAPE || m.state == CSI || m.state == SGR_PARAMS)) return start_escape();
    return state_functions[m.state](byte, out);
}

void vt52_reset() {
    m = {};
    mv_vt52_keypad_application = false;
}

char32_t vt52_graphics_char(unsigned char byte) {
    if (!m.graphics || byte < '^' || byte > '~') return byte;
    if (byte >= 't' && byte <= '}') return U'\u2080' + (byte - 't');
    switch (byte) {
        case '^':
        case '_':
        case '`':
            return U' ';
        case 'a':
            return U'\u25A0';
        case 'b':
            return U'\u215F';
        case 'c':
        case 'd':
        case 'e':
            return U'\u2591';
        case 'f':
            return U'\u00B0';
        case 'g':
            return U'\u00B1';
        case 'h':
            return U'\u2192';
        case 'i':
            return U'\u2026';
        case 'j':
            return U'\u00F7';
        case 'k':
            return U'\u2193';
        case 'l':
        case 'm':
            return U'\u23BA';
        case 'n':
        case 'o':
            return U'\u23BB';
        case 'p':
        case 'q':
            return U'\u2500';
        case 'r':
        case 's':
            return U'\u23BC';
        case '~':
            return U'\u00B6';
        default:
            return byte;
    }
}
