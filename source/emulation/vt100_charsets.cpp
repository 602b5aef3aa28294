// The VT100 family's character sets: each maps the low 7 bits of a byte to the character shown.
#include <array>
#include <initializer_list>
#include <utility>

#include "emulation/vt100_state.h"

namespace {

using charset_table = std::array<char32_t, 128>;
using change = std::pair<unsigned char, char32_t>;

// Builds a set as ASCII plus its differences, so each national set lists only the positions it
// replaces. Byte 0x7F becomes a blank, and the changes go in last so that they win over both
// defaults.
charset_table ascii_with(std::initializer_list<change> changes) {
    charset_table t;
    for (int i = 0; i < 128; i++) t[i] = char32_t(i);
    t[0x7F] = U' ';
    for (auto [byte, ch] : changes) t[byte] = ch;
    return t;
}

// The table is indexed by the low 7 bits, so the upper half of the code page is folded down: byte
// 0xC1 arrives as index 0x41 and shows U+00C1. Order matters here: the bulk copy comes first, then
// the blanks, then the single replacements, each overwriting what the step before put there.
charset_table dec_supplemental() {
    charset_table t = ascii_with({});
    // Indexes 0x00 to 0x1F stand for bytes 0x80 to 0x9F and keep those values.
    for (int i = 0; i < 0x20; i++) t[i] = char32_t(0x80 + i);
    // Index 0x20 is left out and stays blank, as does 0x7F, which ascii_with has already blanked.
    for (int i = 0x21; i <= 0x7D; i++) t[i] = char32_t(0x80 + i);
    for (int i : {0x20, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x34, 0x38, 0x3E, 0x50, 0x5E, 0x70, 0x7E}) t[i] = U' ';
    for (auto [byte, ch] : {change{0x24, U'\u00A8'},
                            {0x28, U'\u00A4'},
                            {0x57, U'\u0152'},
                            {0x5D, U'\u0178'},
                            {0x77, U'\u0153'},
                            {0x7D, U'\u00FF'}})
        t[byte] = ch;
    return t;
}

charset_table vt52_graphics() {
    charset_table t =
        ascii_with({{'^', U' '},      {'_', U' '},      {0x60, U' '},     {'a', U'\u2588'}, {'b', U'\u215F'},
                    {'c', U'\u2592'}, {'d', U'\u2592'}, {'e', U'\u2592'}, {'f', U'\u00B0'}, {'g', U'\u00B1'},
                    {'h', U'\u2190'}, {'i', U'\u2026'}, {'j', U'\u00F7'}, {'k', U'\u2193'}, {'l', U'\u23BA'},
                    {'m', U'\u23BA'}, {'n', U'\u23BB'}, {'o', U'\u23BB'}, {'p', U'\u2500'}, {'q', U'\u2500'},
                    {'r', U'\u23BC'}, {'s', U'\u23BC'}, {'~', U'\u00B6'}});
    // The ten codes from 't' to '}' become the subscript digits 0 to 9, which are consecutive in
    // Unicode: 'v' is 2 past 't' and gives U+2082.
    for (int i = 't'; i <= '}'; i++) t[i] = char32_t(0x2080 + i - 't');
    return t;
}

// Indexed directly by a vt100_charset value, so the entries must stand in the order of that
// enumeration. A set added to one without the other, or in a different place, shifts the lookup of
// those after it.
const std::array<charset_table, CHARSET_COUNT> tables = {
    ascii_with({}),
    ascii_with({{'#', U'\u00A3'}}),
    ascii_with({{0x60, U'\u2666'}, {'a', U'\u2592'}, {'b', U'\u2409'}, {'c', U'\u240C'}, {'d', U'\u240D'},
                {'e', U'\u240A'},  {'f', U'\u00B0'}, {'g', U'\u00B1'}, {'h', U'\u2424'}, {'i', U'\u240B'},
                {'j', U'\u2518'},  {'k', U'\u2510'}, {'l', U'\u250C'}, {'m', U'\u2514'}, {'n', U'\u253C'},
                {'o', U'\u23BA'},  {'p', U'\u23BB'}, {'q', U'\u2500'}, {'r', U'\u23BC'}, {'s', U'\u23BD'},
                {'t', U'\u251C'},  {'u', U'\u2524'}, {'v', U'\u2534'}, {'w', U'\u252C'}, {'x', U'\u2502'},
                {'y', U'\u2264'},  {'z', U'\u2265'}, {'{', U'\u03C0'}, {'|', U'\u2260'}, {'}', U'\u00A3'},
                {'~', U'\u00B7'}}),
    ascii_with({}),
    ascii_with({}),
    vt52_graphics(),
    dec_supplemental(),
    ascii_with({{'#', U'\u00A3'},
                {'@', U'\u00BE'},
                {'[', U'\u0133'},
                {'\\', U'\u00BD'},
                {']', U'|'},
                {'{', U'\u00A8'},
                {'|', U'\u0066'},
                {'}', U'\u00BC'},
                {'~', U'\u00B4'}}),
    ascii_with({{'[', U'\u00C4'},
                {'\\', U'\u00D6'},
                {']', U'\u00C5'},
                {'^', U'\u00DC'},
                {0x60, U'\u00E9'},
                {'{', U'\u00E4'},
                {'|', U'\u00F6'},
                {'}', U'\u00E5'},
                {'~', U'\u00FC'}}),
    ascii_with({{'#', U'\u00A3'},
                {'@', U'\u00E0'},
                {'[', U'\u00B0'},
                {'\\', U'\u00E7'},
                {']', U'\u00A7'},
                {'{', U'\u00E9'},
                {'|', U'\u00F9'},
                {'}', U'\u00E8'},
                {'~', U'\u00A8'}}),
    ascii_with({{'@', U'\u00E0'},
                {'[', U'\u00E2'},
                {'\\', U'\u00E7'},
                {']', U'\u00EA'},
                {'^', U'\u00EE'},
                {0x60, U'\u00F4'},
                {'{', U'\u00E9'},
                {'|', U'\u00F9'},
                {'}', U'\u00E8'},
                {'~', U'\u00FB'}}),
    ascii_with({{'@', U'\u00A7'},
                {'[', U'\u00C4'},
                {'\\', U'\u00D6'},
                {']', U'\u00DC'},
                {'{', U'\u00E4'},
                {'|', U'\u00F6'},
                {'}', U'\u00FC'},
                {'~', U'\u00DF'}}),
    ascii_with({{'#', U'\u00A3'},
                {'@', U'\u00A7'},
                {'[', U'\u00B0'},
                {'\\', U'\u00E7'},
                {']', U'\u00E9'},
                {0x60, U'\u00F9'},
                {'{', U'\u00E0'},
                {'|', U'\u00F2'},
                {'}', U'\u00E8'},
                {'~', U'\u00EC'}}),
    ascii_with({{'@', U'\u00C4'},
                {'[', U'\u00C6'},
                {'\\', U'\u00D8'},
                {']', U'\u00C5'},
                {'^', U'\u00DC'},
                {0x60, U'\u00E4'},
                {'{', U'\u00E6'},
                {'|', U'\u00F8'},
                {'}', U'\u00E5'},
                {'~', U'\u00FC'}}),
    ascii_with({{'#', U'\u00A3'},
                {'@', U'\u00A7'},
                {'[', U'\u00A1'},
                {'\\', U'\u00D1'},
                {']', U'\u00BF'},
                {'{', U'\u00B0'},
                {'|', U'\u00F1'},
                {'}', U'\u00E7'}}),
    ascii_with({{'@', U'\u00C9'},
                {'[', U'\u00C4'},
                {'\\', U'\u00D6'},
                {']', U'\u00C5'},
                {'^', U'\u00DC'},
                {0x60, U'\u00E9'},
                {'{', U'\u00E4'},
                {'|', U'\u00F6'},
                {'}', U'\u00E5'},
                {'~', U'\u00FC'}}),
    ascii_with({{'#', U'\u00F9'},
                {'@', U'\u00E0'},
                {'[', U'\u00E9'},
                {'\\', U'\u00E7'},
                {']', U'\u00EA'},
                {'^', U'\u00EE'},
                {'_', U'\u00E8'},
                {0x60, U'\u00F4'},
                {'{', U'\u00E4'},
                {'|', U'\u00F6'},
                {'}', U'\u00FC'},
                {'~', U'\u00FB'}}),
};

// The set that the VT220 shows for bytes from 0x80 up. G0 cannot be locked there, and without a
// lock the supplemental set applies.
vt100_charset locked_gr() {
    switch (vt.gr_lockshift) {
        case LOCKSHIFT_G1_GR:
            return vt.g[1];
        case LOCKSHIFT_G2_GR:
            return vt.g[2];
        case LOCKSHIFT_G3_GR:
            return vt.g[3];
        default:
            return CHARSET_DEC_SUPPLEMENTAL;
    }
}

}  // namespace

// The table for a run of bytes below 0x80, so that a caller need not map each one. It must choose
// the same set as vt100_map_character, or a run would print differently from the same bytes taken
// singly.
const char32_t* vt100_gl_table() {
    // A pending single shift covers one character only, so no table holds for a whole run; nullptr
    // sends the caller to the byte-by-byte mapping, which uses the shift up. VT52 mode and shift
    // out ignore single shifts in both functions.
    if (vt.single_shift && !vt.vt52_mode && !vt.shift_out) return nullptr;
    vt100_charset gl = vt.shift_out ? vt.g[1] : vt.g[0];
    // The lock shifts count only while shift out is off; G1 in GL takes precedence over them.
    if (!vt.vt52_mode && !vt.shift_out && mv_status.emulation == MV_EMUL_VT220) {
        if (vt.gl_lockshift == LOCKSHIFT_G2_GL) gl = vt.g[2];
        if (vt.gl_lockshift == LOCKSHIFT_G3_GL) gl = vt.g[3];
    }
    return tables[gl].data();
}

// Sets only G0, G1 and the shift state. G2, G3, GR and the lock shifts keep their values, so a
// caller that wants those cleared must do it itself.
void vt100_default_sets() {
    vt.g[0] = CHARSET_US;
    vt.g[1] = CHARSET_DRAWING;
    vt.shift_out = false;
}

// Maps one byte and may change state: a pending single shift is spent here, so call it exactly
// once for each character received.
char32_t vt100_map_character(unsigned char byte) {
    emulation_type e = mv_status.emulation;
    // For these two emulations high bytes belong to the host's code page, not to a designated set.
    // Returning this early also leaves a pending single shift for the next low byte.
    if (byte >= 0x80 && (e == MV_EMUL_LINUX || e == MV_EMUL_XTERM)) return codepage_map_char(byte);
    vt100_charset gl, gr;
    if (vt.vt52_mode) {
        // VT52 mode has no right-hand set, so a high byte shows as its low 7 bits in ASCII: 0xC1
        // shows as 'A'.
        gl = vt.shift_out ? vt.g[1] : vt.g[0];
        gr = CHARSET_US;
    } else if (vt.shift_out) {
        gl = vt.g[1];
        gr = vt.gr;
    } else {
        gl = vt.g[0];
        gr = vt.gr;
        if (e == MV_EMUL_VT220) {
            if (vt.gl_lockshift == LOCKSHIFT_G2_GL) gl = vt.g[2];
            if (vt.gl_lockshift == LOCKSHIFT_G3_GL) gl = vt.g[3];
            gr = locked_gr();
        }
        if (vt.single_shift) {
            // The value of single_shift is itself the index into g, 2 or 3, and 0 means none is
            // pending.
            gl = vt.g[vt.single_shift];
            vt.single_shift = 0;
        }
    }
    // Both tables have 128 entries, so a high byte loses its top bit before the lookup: 0xE9 reads
    // entry 0x69 of GR.
    return byte < 0x80 ? tables[gl][byte] : tables[gr][byte & 0x7F];
}
