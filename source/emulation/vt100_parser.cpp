// The VT100 family's byte parser: one table of actions for each parser state.
#include <algorithm>
#include <array>
#include <span>

#include "emulation/emulation.h"
#include "emulation/vt100_state.h"

// All that is known of a half-read sequence lives here, so a sequence may be split between calls
// at any byte. The key and mode code shares this object.
vt100_state vt;
cursor_keys mv_cursor_keys_mode = cursor_keys::ansi;
bool mv_new_line_mode = false;
xterm_mouse_protocol mv_xterm_mouse_protocol = XTERM_MOUSE_OFF;
xterm_mouse_encoding mv_xterm_mouse_encoding = XTERM_MOUSE_ENCODING_X10;

namespace {

// The character an action gives to print.
char32_t printed;

using action = emulation_status (*)(unsigned char byte);

// This empties the parameters, marker and intermediates, so a final byte must be dispatched before
// it is called.
emulation_status to_ground() {
    vt100_clear_params();
    vt.scan = SCAN_GROUND;
    return MV_EMUL_STATUS_NOTHING;
}

// Unlike to_ground(), this keeps what has been collected, as the sequence is still going on.
emulation_status enter(vt100_scan_state state) {
    vt.scan = state;
    return MV_EMUL_STATUS_NOTHING;
}

// The character waits in printed until vt100() copies it out, which it does only when the status
// says there is one. rep_ch keeps the last character given.
emulation_status give(char32_t ch) {
    printed = ch;
    vt.rep_ch = ch;
    return MV_EMUL_STATUS_CHAR;
}

// ---- actions ----

emulation_status ignore(unsigned char) {
    return MV_EMUL_STATUS_NOTHING;
}

emulation_status cancel(unsigned char) {
    return to_ground();
}

// A byte that no rule takes: the 8-bit Linux console and xterm show it in the code page, the UTF-8
// forms show the character just decoded; the DEC terminals drop it.
emulation_status fall_off(unsigned char byte) {
    emulation_type e = mv_status.emulation;
    if (e == MV_EMUL_LINUX || e == MV_EMUL_XTERM) {
        to_ground();
        return give(codepage_map_char(byte));
    }
    if (is_utf8_emulation(e)) {
        to_ground();
        return give(byte < 0x80 ? char32_t(byte) : vt.utf8_char);
    }
    return MV_EMUL_STATUS_NOTHING;
}

// While the VT220's printer controller is on, what arrives is the printer's: only the sequence that
// turns it off acts, and nothing else moves the cursor, changes the screen or shifts a set.
bool printing() {
    return mv_status.emulation == MV_EMUL_VT220 && vt.printer_controller;
}

// The parser's state and parameters are left alone, so a control may stand inside a sequence: in
// ESC [3, line feed, 1m the line feed acts at once and the sequence still ends as 31.
emulation_status execute(unsigned char byte) {
    if (!printing()) handle_control_char(byte);
    return MV_EMUL_STATUS_NOTHING;
}

// 0x80-0x9F: VT220 takes them as controls; elsewhere they fall off.
emulation_status execute_c1(unsigned char byte) {
    if (mv_status.emulation == MV_EMUL_VT220) return execute(byte);
    return fall_off(byte);
}

emulation_status print(unsigned char byte) {
    if (printing()) return MV_EMUL_STATUS_NOTHING;
    return give(vt100_map_character(byte));
}

// Only the VT220 and xterm groups map these bytes as characters of a set; for the others the byte
// goes to fall_off().
emulation_status print_gr(unsigned char byte) {
    if (!emulation_in(VT220_XTERM)) return fall_off(byte);
    return print(byte);
}

// Only the last intermediate is kept, but all are counted, so the count tells a sequence with
// several from one with a single intermediate.
void collect(unsigned char byte) {
    emul_buffer_put(byte);
    vt.intermediate = byte;
    vt.intermediates++;
}

void param(unsigned char byte) {
    // params_n is the index of the parameter being read, and -1 means none yet. With 5;12 the
    // first digit makes it 0 and the semicolon makes it 1. A lone semicolon therefore counts as
    // two parameters, both 0.
    if (vt.params_n < 0) vt.params_n = 0;
    if (byte == ';') {
        if (vt.params_n < VT100_MAX_PARAMS) vt.params_n++;
        return;
    }
    // Once the index reaches the limit it stays there, and further digits are dropped instead of
    // being written past the array.
    if (vt.params_n >= VT100_MAX_PARAMS) return;
    std::int64_t& p = vt.params[vt.params_n];
    if (p < 100000000000000) p = p * 10 + (byte - '0');  // at most 15 digits count
}

emulation_status esc_collect(unsigned char byte) {
    collect(byte);
    return enter(SCAN_ESCAPE_INTERMEDIATE);
}

emulation_status esc_final(unsigned char byte) {
    if (!printing()) esc_dispatch(byte);
    return to_ground();
}

emulation_status esc_upper(unsigned char byte) {
    if (vt.vt52_mode) {
        if (!printing()) vt52_escape(byte);
        // The state changes even while printing, so that the two address bytes after Y are
        // swallowed and not taken for text. Their counter, string_length, was set to 0 when the
        // escape arrived.
        if (byte == 'Y') return enter(SCAN_VT52_DIRECT_CURSOR_ADDRESS);
        return to_ground();
    }
    switch (byte) {
        case 'P':
            vt.string_escape = false;
            return enter(SCAN_DCS_STRING);
        case '[':
            return enter(SCAN_CSI_ENTRY);
        case ']':
            vt.string_length = 0;
            return enter(SCAN_OSC_STRING);
        case 'X':
        case '^':
        case '_':
            return enter(SCAN_SOSPMAPC_STRING);
        case 'Z':
            if (!printing()) decid();
            return to_ground();
        default:
            if (byte >= 0x60 && !printing()) esc_dispatch(byte);
            return to_ground();
    }
}

emulation_status esc_intermediate_final(unsigned char byte) {
    if (!vt.vt52_mode && !printing()) esc_intermediate_dispatch(byte);
    return to_ground();
}

emulation_status csi_collect(unsigned char byte) {
    collect(byte);
    return enter(SCAN_CSI_INTERMEDIATE);
}

emulation_status csi_param(unsigned char byte) {
    param(byte);
    return enter(SCAN_CSI_PARAM);
}

// Only the csi_entry table leads here, so a marker counts only as the first byte after the
// introducer.
emulation_status csi_marker(unsigned char byte) {
    vt.marker = byte;
    emul_buffer_put(byte);
    return enter(SCAN_CSI_PARAM);
}

emulation_status csi_to_ignore(unsigned char) {
    return enter(SCAN_CSI_IGNORE);
}

emulation_status csi_final(unsigned char byte) {
    // While the printer has the data, a final i without intermediates still goes through, because
    // mc() must see the 4 that gives the screen back.
    if (!printing() || (byte == 'i' && vt.intermediates == 0)) csi_dispatch(byte);
    return to_ground();
}

emulation_status dcs_byte(unsigned char byte) {
    // The contents are dropped; only the end matters. It is either 0x9C or a backslash right after
    // ESC, since string_escape is renewed with each byte and so remembers just the one before.
    if ((vt.string_escape && byte == '\\') || byte == 0x9C) return to_ground();
    vt.string_escape = byte == 0x1B;
    return MV_EMUL_STATUS_NOTHING;
}

emulation_status osc_byte(unsigned char byte) {
    osc_put(byte);
    return MV_EMUL_STATUS_NOTHING;
}

emulation_status osc_finish(unsigned char) {
    // osc_end() comes before to_ground(), which sets string_length back to 0.
    osc_end();
    return to_ground();
}

emulation_status vt52_address(unsigned char byte) {
    // string_length serves as the byte counter here: the first byte is kept as the row, the second
    // completes the address. Both are consumed while printing, but the cursor then stays.
    if (vt.string_length++ == 0) {
        vt.vt52_row = byte;
        return MV_EMUL_STATUS_NOTHING;
    }
    if (!printing()) vt52_cursor_address(byte);
    return to_ground();
}

// ---- the state tables ----

struct transition {
    unsigned char first, last;
    action act;
};

constexpr transition ground[] = {
    {0x00, 0x1F, execute},
    {0x20, 0x7E, print},
    {0x80, 0x9F, execute_c1},
    {0xA0, 0xFF, print_gr},
};
constexpr transition escape[] = {
    {0x00, 0x1F, execute},   {0x20, 0x2F, esc_collect}, {0x30, 0x4F, esc_final},
    {0x50, 0x7E, esc_upper}, {0x80, 0x9F, execute_c1},  {0xA0, 0xFF, fall_off},
};
// The row for 0x9C must follow the one for 0x80 to 0x9F, which would otherwise take it as a
// control.
constexpr transition escape_intermediate[] = {
    {0x00, 0x1F, execute},    {0x20, 0x2F, esc_collect}, {0x30, 0x7E, esc_intermediate_final},
    {0x80, 0x9F, execute_c1}, {0x9C, 0x9C, cancel},      {0xA0, 0xFF, fall_off},
};
constexpr transition csi_entry[] = {
    {0x00, 0x1F, execute},   {0x20, 0x2F, csi_collect}, {0x30, 0x39, csi_param}, {0x3A, 0x3A, ignore},
    {0x3B, 0x3B, csi_param}, {0x3C, 0x3F, csi_marker},  {0x40, 0x7E, csi_final}, {0x80, 0x9F, execute_c1},
    {0x9C, 0x9C, cancel},    {0xA0, 0xFF, fall_off},
};
// A marker or a colon after the first digit spoils the sequence: in ESC [1?25h the question mark
// leads to csi_ignore, which swallows the rest up to the h and dispatches nothing.
constexpr transition csi_params[] = {
    {0x00, 0x1F, execute},       {0x20, 0x2F, csi_collect}, {0x30, 0x39, csi_param},
    {0x3A, 0x3A, csi_to_ignore}, {0x3B, 0x3B, csi_param},   {0x3C, 0x3F, csi_to_ignore},
    {0x40, 0x7E, csi_final},     {0x80, 0x9F, execute_c1},  {0xA0, 0xFF, fall_off},
};
constexpr transition csi_intermediate[] = {
    {0x00, 0x1F, execute},   {0x20, 0x2F, csi_collect}, {0x30, 0x3F, csi_to_ignore},
    {0x40, 0x7E, csi_final}, {0x80, 0x9F, execute_c1},  {0xA0, 0xFF, fall_off},
};
constexpr transition csi_ignore[] = {
    {0x00, 0x1F, execute},    {0x20, 0x3F, ignore},   {0x40, 0x7E, cancel},
    {0x80, 0x9F, execute_c1}, {0xA0, 0xFF, fall_off},
};
// Strings keep every byte that does not end them, text that is not ASCII included.
constexpr transition dcs_string[] = {
    {0x00, 0xFF, dcs_byte},
};
constexpr transition sospmapc_string[] = {
    {0x00, 0xFF, ignore},
    {0x9C, 0x9C, cancel},
};
constexpr transition osc_string[] = {
    {0x00, 0x07, osc_finish}, {0x08, 0x1F, ignore},     {0x20, 0x7E, osc_byte},
    {0x7F, 0xFF, ignore},     {0x9C, 0x9C, osc_finish},
};
constexpr transition vt52_cursor_address_bytes[] = {
    {0x00, 0xFF, vt52_address},
};

using state_table = std::array<action, 256>;

// Later rows of a state's list override earlier ones.
state_table build(std::span<const transition> rows) {
    state_table table;
    // Bytes that no row names go to fall_off(), so a state's list need hold only what it treats in
    // its own way.
    table.fill(fall_off);
    // The inner counter is an int because a row may end at 0xFF: an unsigned char would wrap to 0
    // there and the loop would not end.
    for (const transition& row : rows)
        for (int b = row.first; b <= row.last; b++) table[b] = row.act;
    return table;
}

// run() uses vt.scan as the index, so these must stand in the order of the vt100_scan_state
// values. A new state needs its table at the matching place.
const std::array<state_table, SCAN_STATE_COUNT> tables = {
    build(ground),
    build(escape),
    build(escape_intermediate),
    build(csi_entry),
    build(csi_params),
    build(csi_intermediate),
    build(csi_ignore),
    build(dcs_string),
    build(sospmapc_string),
    build(osc_string),
    build(vt52_cursor_address_bytes),
};

// The rules that hold in every state. Returns true when the byte was taken.
bool every_state(unsigned char byte, emulation_status& status) {
    emulation_type e = mv_status.emulation;
    bool console = e == MV_EMUL_LINUX || e == MV_EMUL_XTERM;
    status = MV_EMUL_STATUS_NOTHING;
    switch (byte) {
        case 0x18:
        case 0x1A:
            // In the middle of a sequence these two bytes cancel it on each terminal; only with
            // nothing under way do the 8-bit Linux console and xterm show an arrow instead.
            if (vt.scan == SCAN_GROUND && console)
                status = give(U'\u2191');
            else
                to_ground();
            return true;
        case 0x19:
            if (vt.scan != SCAN_GROUND || !console) return false;
            status = give(U'\u2193');
            return true;
        case 0x1B:
            // Inside a DCS string the ESC is left to dcs_byte(), which waits for the backslash. In
            // the other states it drops what was being read and starts a new sequence.
            if (vt.scan == SCAN_DCS_STRING) return false;
            vt100_clear_params();
            vt.scan = SCAN_ESCAPE;
            return true;
        // DEL is swallowed in every state, so what the tables hold for 0x7F is not reached.
        case 0x7F:
            return true;
        default:
            break;
    }
    // The 8-bit introducers below do the work of ESC followed by [, ], P and the like, and they
    // act even inside a string. 0x9C is not among them, so the state's own table can end a string
    // with it.
    if (byte < 0x80 || !emulation_in(VT220_XTERM)) return false;
    switch (byte) {
        case 0x9B:
            vt100_clear_params();
            vt.scan = SCAN_CSI_ENTRY;
            return true;
        case 0x9D:
            vt100_clear_params();
            vt.string_length = 0;
            vt.scan = SCAN_OSC_STRING;
            return true;
        case 0x90:
            vt100_clear_params();
            vt.string_escape = false;
            vt.scan = SCAN_DCS_STRING;
            return true;
        case 0x98:
        case 0x9E:
        case 0x9F:
            vt100_clear_params();
            vt.scan = SCAN_SOSPMAPC_STRING;
            return true;
        default:
            return false;
    }
}

emulation_status run(unsigned char byte) {
    emulation_status status;
    if (every_state(byte, status)) return status;
    return tables[vt.scan][byte](byte);
}

bool in_string() {
    return vt.scan == SCAN_DCS_STRING || vt.scan == SCAN_SOSPMAPC_STRING || vt.scan == SCAN_OSC_STRING;
}

// A character that the UTF-8 decoder completed, beyond ASCII.
emulation_status decoded(char32_t ch) {
    // Text inside a string is dropped without leaving the string. Elsewhere a decoded character
    // breaks off an unfinished sequence: after ESC [3 an accented letter is shown and the 3 is
    // forgotten.
    if (in_string()) return MV_EMUL_STATUS_NOTHING;
    if (ch >= 0x80 && ch < 0xA0) return MV_EMUL_STATUS_NOTHING;  // C1 controls are not shown
    vt.utf8_char = ch;
    to_ground();
    return give(ch);
}

}  // namespace

emulation_status vt100(unsigned char byte, char32_t& out) {
    emulation_type e = mv_status.emulation;
    // These two are 7-bit terminals, so the top bit is removed before anything else looks at the
    // byte: 0xC1 is read as 0x41, the letter A.
    if (e == MV_EMUL_VT100 || e == MV_EMUL_VT102) byte &= 0x7F;
    emulation_status status;
    // An ASCII byte goes through the decoder too while a character is unfinished, so that the
    // decoder notices the broken character.
    if (is_utf8_emulation(e) && (byte >= 0x80 || vt.utf8.state != UTF8_ACCEPT)) {
        utf8_output o = utf8_decoder_feed(vt.utf8, byte);
        if (o.count == 0) return MV_EMUL_STATUS_NOTHING;
        char32_t last = char32_t(o.chars[o.count - 1]);
        // One byte can yield two characters, but out holds only one. The first is therefore
        // printed right here and the last goes on as the result.
        if (o.count == 2 && decoded(char32_t(o.chars[0])) == MV_EMUL_STATUS_CHAR) print_character(printed);
        if (last >= 0x80) {
            status = decoded(last);
            out = printed;
            return status;
        }
        // An ASCII result goes on as an ordinary byte, so an ESC that cuts a character short still
        // starts its sequence.
        byte = static_cast<unsigned char>(last);
    }
    // This gives the same result as going through run() and print(), without the table. With the
    // printer controller on, the longer way is taken, so that print() can decide.
    if (vt.scan == SCAN_GROUND && byte >= 0x20 && byte < 0x7F && !vt.printer_controller) {
        // Plain text, the most of what arrives.
        const char32_t* gl = vt100_gl_table();
        out = vt.rep_ch = gl ? gl[byte] : vt100_map_character(byte);
        return MV_EMUL_STATUS_CHAR;
    }
    status = run(byte);
    if (status == MV_EMUL_STATUS_CHAR) out = printed;
    return status;
}

namespace {

// Plain text and its line ends, and the start of a control sequence.
std::size_t text_run(std::span<const unsigned char> bytes) {
    unsigned char b = bytes[0];
    if (b == '\r' || b == '\n') {  // line ends are part of plain text
        handle_control_char(b);
        return 1;
    }
    if (b == 0x1B) {
        // Only ESC and [ together are taken here. A lone ESC at the end of the data, another
        // escape, or VT52 mode gives 0, which leaves the byte to vt100().
        if (bytes.size() < 2 || bytes[1] != '[' || vt.vt52_mode) return 0;
        vt100_clear_params();
        vt.scan = SCAN_CSI_ENTRY;
        return 2;
    }
    std::array<char32_t, 256> text;
    const char32_t* gl = vt100_gl_table();
    std::size_t n = 0;
    while (n < text.size() && n < bytes.size()) {
        b = bytes[n];
        if (b < 0x20 || b > 0x7E) break;
        text[n++] = gl ? gl[b] : vt100_map_character(b);
        // While there is no GL table, characters are mapped one at a time and the table is asked
        // for again after each, so the rest of the run can return to direct lookup.
        if (!gl) gl = vt100_gl_table();
    }
    if (n == 0) return 0;
    // Only the last character of the run matters for rep_ch, so it is stored once and not for each
    // character.
    vt.rep_ch = text[n - 1];
    print_characters(text.data(), int(n));
    return n;
}

// The numbers of a control sequence and its final byte (a marker, an intermediate or a control
// inside takes the byte road).
std::size_t csi_run(std::span<const unsigned char> bytes) {
    std::size_t n = 0;
    for (; n < bytes.size(); ++n) {
        unsigned char b = bytes[n];
        if ((b >= '0' && b <= '9') || b == ';') {
            csi_param(b);
        } else if (b >= 0x40 && b <= 0x7E) {
            csi_final(b);
            return n + 1;
        } else {
            // The numbers read so far stay in vt, so the byte parser can go on from this byte; the
            // same holds when the data ends in mid-sequence. For 12;5H all five bytes are taken
            // and the parameters are 12 and 5.
            break;
        }
    }
    return n;
}

}  // namespace

// The short road for what most arrives: text, and control sequences that carry only numbers (cursor
// addressing, colours).
std::size_t vt100_print_run(std::span<const unsigned char> bytes) {
    // A character half decoded by vt100() must be finished there first. The result is the number
    // of bytes taken, which may be less than was given; the rest still has to go through vt100().
    if (vt.utf8.state != UTF8_ACCEPT) return 0;
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        // A sequence may just have turned the printer controller on: its bytes take the byte road.
        if (printing()) break;
        bool numbers = vt.scan == SCAN_CSI_ENTRY || vt.scan == SCAN_CSI_PARAM;
        // Only plain text and the numeric part of a control sequence are handled here; strings,
        // intermediates and other escapes stay with the tables.
        if (vt.scan != SCAN_GROUND && !numbers) break;
        std::size_t n = numbers ? csi_run(bytes.subspan(taken)) : text_run(bytes.subspan(taken));
        // Nothing taken means the next byte needs vt100(); without this test the loop would never
        // move on.
        if (n == 0) break;
        taken += n;
    }
    return taken;
}

void vt100_clear_params() {
    // Only the parameters in use are cleared, so the count must be read before it is reset.
    // param() adds digits to what is stored and relies on the others still being 0. The limit is
    // needed because params_n can equal the array's size.
    std::fill_n(vt.params.begin(), std::min(vt.params_n + 1, VT100_MAX_PARAMS), 0);
    vt.params_n = -1;
    vt.marker = 0;
    vt.intermediate = 0;
    vt.intermediates = 0;
    vt.string_length = 0;
    emul_buffer_clear();
}

int vt100_param(int i, int absent) {
    // An empty parameter is not an absent one: in ESC [;5H the first exists and is 0, while a
    // third would give the caller's value for absent.
    if (i > vt.params_n || i >= VT100_MAX_PARAMS) return absent;
    // Up to 15 digits are stored, so the value is cut to 1000000000 to fit an int.
    return int(std::min<std::int64_t>(vt.params[i], 1000000000));
}

int vt100_param_count() {
    return std::min(vt.params_n + 1, VT100_MAX_PARAMS);
}

// For functions that take a repeat count: 0 means 1, so the result is never below 1.
int vt100_count() {
    return std::max(vt100_param(0), 1);
}

// The mask has one bit for each emulation, so one test covers a whole group of terminals.
bool emulation_in(std::uint32_t mask) {
    return (mask & bit(mv_status.emulation)) != 0;
}

void vt100_reset_tab_stops() {
    // Old stops are removed first; then every eighth column from 0 gets one: 0, 8, 16 and so on.
    vt.tab_stops.reset();
    for (int c = 0; c < MV_MAX_LINE_LENGTH; c += 8) vt.tab_stops.set(std::size_t(c));
}

bell_tone vt100_bell_tone() {
    return vt.bell;
}

void vt100_reset() {
    // This also drops a half-read sequence, a half-decoded character and the printer controller.
    // The lines that follow must come after it, or it would wipe what they set.
    vt = {};
    // The saved state takes the present wrap mode and colour in place of blanks, so it holds
    // usable values before the host has saved anything.
    vt.saved.line_wrap = mv_status.line_wrap;
    vt.saved.color = mv_current_color;
    vt100_reset_tab_stops();
    // These settings live outside vt, so the assignment above does not reach them and each is set
    // back by hand.
    mv_new_line_mode = false;
    mv_cursor_keys_mode = cursor_keys::ansi;
    mv_status.insert_mode = false;
    mv_status.visible_cursor = true;
    mv_xterm_mouse_protocol = XTERM_MOUSE_OFF;
    mv_xterm_mouse_encoding = XTERM_MOUSE_ENCODING_X10;
}
