// The VT100 family's parser state, shared by the files of the vt100 module and no one else.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "core/codepage.h"
#include "emulation/screen.h"
#include "emulation/vt100.h"

enum vt100_scan_state : int {
    SCAN_GROUND,
    SCAN_ESCAPE,
    SCAN_ESCAPE_INTERMEDIATE,
    SCAN_CSI_ENTRY,
    SCAN_CSI_PARAM,
    SCAN_CSI_INTERMEDIATE,
    SCAN_CSI_IGNORE,
    SCAN_DCS_STRING,
    SCAN_SOSPMAPC_STRING,
    SCAN_OSC_STRING,
    SCAN_VT52_DIRECT_CURSOR_ADDRESS,
    SCAN_STATE_COUNT,
};

enum vt100_charset : int {
    CHARSET_US,
    CHARSET_UK,
    CHARSET_DRAWING,
    CHARSET_ROM,
    CHARSET_ROM_ALTERNATE,
    CHARSET_VT52_GRAPHICS,
    CHARSET_DEC_SUPPLEMENTAL,
    CHARSET_NRC_DUTCH,
    CHARSET_NRC_FINNISH,
    CHARSET_NRC_FRENCH,
    CHARSET_NRC_FRENCH_CA,
    CHARSET_NRC_GERMAN,
    CHARSET_NRC_ITALIAN,
    CHARSET_NRC_NORWEGIAN,
    CHARSET_NRC_SPANISH,
    CHARSET_NRC_SWEDISH,
    CHARSET_NRC_SWISS,
    CHARSET_COUNT,
};

enum vt100_lockshift : int {
    LOCKSHIFT_NONE,
    LOCKSHIFT_G1_GR,
    LOCKSHIFT_G2_GR,
    LOCKSHIFT_G2_GL,
    LOCKSHIFT_G3_GR,
    LOCKSHIFT_G3_GL,
};

// What DECSC keeps.
struct vt100_saved_cursor {
    int x = -1, y = -1;  // -1: nothing saved
    cell_attr color = 0;
    bool origin_mode = false;
    std::array<vt100_charset, 4> g{CHARSET_US, CHARSET_DRAWING, CHARSET_US, CHARSET_US};
    vt100_charset gr = CHARSET_DEC_SUPPLEMENTAL;
    vt100_lockshift gl_lockshift = LOCKSHIFT_NONE, gr_lockshift = LOCKSHIFT_NONE;
    bool line_wrap = true;
};

constexpr int VT100_MAX_PARAMS = 16;

struct vt100_state {
    vt100_scan_state scan = SCAN_GROUND;
    bool keyboard_vt52 = false;  // the keypad and function keys send VT52 sequences
    bool keypad_numeric = true;  // DECKPNM; false is the application keypad (DECKPAM)
    bell_tone bell;
    int single_shift = 0;  // 0 none, 2 SS2, 3 SS3
    bool vt52_mode = false;
    bool shift_out = false;
    std::array<vt100_charset, 4> g{CHARSET_US, CHARSET_DRAWING, CHARSET_US, CHARSET_US};
    vt100_charset gr = CHARSET_DEC_SUPPLEMENTAL;
    vt100_lockshift gl_lockshift = LOCKSHIFT_NONE, gr_lockshift = LOCKSHIFT_NONE;
    vt100_saved_cursor saved;
    std::bitset<MV_MAX_LINE_LENGTH> tab_stops;
    bool s8c1t = false;  // replies use 8-bit C1 introducers
    bool printer_controller = false;
    utf8_decoder utf8;
    char32_t utf8_char = 0;
    char32_t rep_ch = U' ';
    // The sequence being parsed.
    std::array<std::int64_t, VT100_MAX_PARAMS> params{};
    int params_n = -1;  // index of the current parameter; -1 when there is none
    bool param_digits = false;
    unsigned char marker = 0;        // "?", ">", "=" or "<" after the introducer
    unsigned char intermediate = 0;  // the last intermediate byte
    int intermediates = 0;
    int string_length = 0;       // bytes of the OSC string so far, counted up to 8
    bool string_escape = false;  // an ESC inside a DCS string
    unsigned char vt52_row = 0;  // the first byte of a VT52 cursor address
};
extern vt100_state vt;

// The parameter i, or `absent` when the sequence has fewer; bounded to what a screen can use.
int vt100_param(int i, int absent = 0);
int vt100_param_count();
// The count of a movement: parameter 0, or 1 when it is absent or below 1.
int vt100_count();

void vt100_clear_params();
void vt100_reset_tab_stops();
// The character a byte shows as through the character sets in force.
char32_t vt100_map_character(unsigned char byte);
// The set that bytes 0x20-0x7E show through now, indexed by the byte; null while a single shift waits.
const char32_t* vt100_gl_table();
// ASCII in G0 and line drawing in G1, with G0 in GL, as the VT100 level and VT52 mode start: a shift
// out made before would otherwise turn all later text into line drawing that the host never asked for.
void vt100_default_sets();

// The control functions, each reading the parameters of the sequence being dispatched.
void handle_control_char(unsigned char byte);
void csi_dispatch(unsigned char final);
void esc_dispatch(unsigned char final);
void esc_intermediate_dispatch(unsigned char final);
void vt52_escape(unsigned char final);
void vt52_cursor_address(unsigned char column);
void osc_put(unsigned char byte);
void osc_end();
void vt100_reply(std::string_view csi_body);  // sends CSI and the body, 7- or 8-bit as the host chose

// Cursor, editing and scrolling.
void ind();
void nel();
void ri();
void hts();
void decsc();
void decrc();
void tab_forward(int n);
void ris();
void decstr();
void decid();

bool emulation_in(std::uint32_t mask);
constexpr std::uint32_t bit(emulation_type e) {
    return std::uint32_t(1) << e;
}
constexpr std::uint32_t VT100_FAMILY = bit(MV_EMUL_VT100) | bit(MV_EMUL_VT102) | bit(MV_EMUL_VT220) |
                                       bit(MV_EMUL_LINUX) | bit(MV_EMUL_LINUX_UTF8) | bit(MV_EMUL_XTERM) |
                                       bit(MV_EMUL_XTERM_UTF8);
constexpr std::uint32_t LINUX_XTERM =
    bit(MV_EMUL_LINUX) | bit(MV_EMUL_LINUX_UTF8) | bit(MV_EMUL_XTERM) | bit(MV_EMUL_XTERM_UTF8);
constexpr std::uint32_t XTERMS = bit(MV_EMUL_XTERM) | bit(MV_EMUL_XTERM_UTF8);
constexpr std::uint32_t LINUXES = bit(MV_EMUL_LINUX) | bit(MV_EMUL_LINUX_UTF8);
constexpr std::uint32_t VT220_XTERM = bit(MV_EMUL_VT220) | XTERMS;
constexpr std::uint32_t VT220_LINUX_XTERM = bit(MV_EMUL_VT220) | LINUX_XTERM;
