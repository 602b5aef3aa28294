// The VT100 family's modes (SM, RM), attributes (SGR, DECSCA), conformance level, LEDs, printer
// controller, and its answers to the host's requests.
#include "emulation/vt100_modes.h"

#include <algorithm>
#include <string>

#include "emulation/outside.h"
#include "emulation/vt100.h"
#include "emulation/vt100_state.h"

namespace {

// The scroll region goes back to the full height before the cursor is homed, so that the cursor is
// placed under the new limits and not the old ones. Rows and columns count from 0, hence the last
// column is the width less one.
void erase_all_home() {
    erase_screen(0, 0, screen_bottom(), screen_width() - 1, false);
    mv_status.scroll_region_top = 0;
    mv_status.scroll_region_bottom = screen_bottom();
    cursor_position(0, 0);
}

// Output and keyboard have separate flags: vt52_mode changes how the parser reads escapes, while
// keyboard_vt52 and the cursor key mode change what the keys send. They are set together so that
// both directions speak the same protocol.
void enter_vt52_mode() {
    vt.vt52_mode = true;
    vt.keyboard_vt52 = true;
    mv_cursor_keys_mode = cursor_keys::vt52;
    vt100_default_sets();
    // 8-bit replies and a pending single shift do not carry over into VT52 mode.
    if (emulation_in(VT220_XTERM)) {
        vt.s8c1t = false;
        vt.single_shift = 0;
    }
}

// The private modes of xterm alone: the mouse reports and the alternate screen (there is one screen:
// switching pushes it into the history and clears it).
void xterm_mode(int mode, bool set) {
    switch (mode) {
        case 1000:
        case 1002:
        case 1003:
            // The three modes share one variable, so the last one set wins, and resetting one of
            // them turns the reports off even if another had turned them on.
            mv_xterm_mouse_protocol = !set           ? XTERM_MOUSE_OFF
                                      : mode == 1000 ? XTERM_MOUSE_NORMAL
                                      : mode == 1002 ? XTERM_MOUSE_BUTTONEVENT
                                                     : XTERM_MOUSE_ANYEVENT;
            break;
        case 1005:
        case 1006:
            // Here too a reset does not return to the encoding before: after 1005 and then 1006
            // are set, resetting 1006 leaves X10.
            mv_xterm_mouse_encoding = !set           ? XTERM_MOUSE_ENCODING_X10
                                      : mode == 1005 ? XTERM_MOUSE_ENCODING_UTF8
                                                     : XTERM_MOUSE_ENCODING_SGR;
            break;
        case 1047:
            cursor_formfeed();
            break;
        case 1048:
            set ? decsc() : decrc();
            break;
        case 1049:
            // The cursor is saved before the form feed and restored after it, so that what is kept
            // is the place the host had on the screen it left.
            if (set) {
                decsc();
                cursor_formfeed();
            } else {
                cursor_formfeed();
                decrc();
            }
            break;
        default:
            break;
    }
}

void dec_mode(int mode, bool set) {
    switch (mode) {
        case 1:
            mv_cursor_keys_mode = set ? cursor_keys::application : cursor_keys::ansi;
            break;
        case 2:
            if (!set) enter_vt52_mode();
            break;
        case 3:
            // Resetting the xterm's column mode gives back the whole window.
            if (set)
                mv_emulation_right_margin = 131;
            else
                mv_emulation_right_margin = emulation_in(XTERMS) ? -1 : 79;
            // This runs on set and reset alike, even when the width stays the same, and after the
            // margin has its new value. The margin is the last column counted from 0: 131 for 132
            // columns, 79 for 80.
            erase_all_home();
            break;
        case 5:
            // The colours are changed only when the mode really changes, so a second set does not
            // invert them again. The old value must be compared before the new one is stored.
            if (set && !mv_status.reverse_video) invert_scrollback_colors();
            if (!set && mv_status.reverse_video) deinvert_scrollback_colors();
            mv_status.reverse_video = set;
            break;
        case 6:
            mv_status.origin_mode = set;
            // The cursor goes home on each set or reset, because row numbers get a new base: dsr()
            // counts them from the top of the scroll region in this mode.
            cursor_position(0, 0);
            break;
        case 7:
            mv_status.line_wrap = set;
            break;
        case 25:
            // Emulations outside this group leave the cursor's visibility untouched, whether the
            // mode is set or reset.
            if (!vt100_host_may_hide_cursor()) break;
            mv_status.visible_cursor = set;
            emulation_cursor_changed();
            break;
        default:
            if (emulation_in(XTERMS)) xterm_mode(mode, set);
            break;
    }
}

void ansi_mode(int mode, bool set) {
    switch (mode) {
        case 4:
            mv_status.insert_mode = set;
            break;
        case 12:
            mv_status.full_duplex = set;
            break;
        case 20:
            mv_new_line_mode = set;
            break;
        default:
            break;
    }
}

void set_toggle(bool set) {
    // One sequence may carry several modes, all under the same marker: ESC [?1;7h sets application
    // cursor keys and then line wrap. Without parameters nothing changes.
    for (int i = 0; i < vt100_param_count(); i++) {
        if (vt.marker == '?')
            dec_mode(vt100_param(i), set);
        else
            ansi_mode(vt100_param(i), set);
    }
}

bool colors_allowed() {
    return mv_status.vt100_color || emulation_in(LINUX_XTERM);
}

// The SGR parameters that only turn an attribute on or off, and the terminals that know them.
struct sgr_bits {
    int parameter;
    // Each row uses one of the two and leaves the other 0, so a single expression in sgr_one()
    // serves for switching on and off.
    attribute_bits on, off;
    std::uint32_t emulations;
};
constexpr sgr_bits sgr_attributes[] = {
    {1, MV_A_BOLD, 0, VT100_FAMILY},
    {4, MV_A_UNDERLINE, 0, VT100_FAMILY},
    {5, MV_A_BLINK, 0, VT100_FAMILY},
    {7, MV_A_REVERSE, 0, VT100_FAMILY},
    {8, MV_A_INVIS, 0, XTERMS},
    {21, 0, MV_A_BOLD, VT220_LINUX_XTERM},
    {22, 0, MV_A_BOLD, VT220_LINUX_XTERM},
    {24, 0, MV_A_UNDERLINE, VT220_LINUX_XTERM},
    {25, 0, MV_A_BLINK, VT220_LINUX_XTERM},
    {27, 0, MV_A_REVERSE, VT220_LINUX_XTERM},
};

// Applies one SGR parameter; gives how many of the following parameters it used.
int sgr_one(int p, int i) {
    cell_attr& c = mv_current_color;
    if (p == 0) {
        c = mv_normal_color;
        return 0;
    }
    if (auto row = std::ranges::find(sgr_attributes, p, &sgr_bits::parameter);
        row != std::end(sgr_attributes)) {
        // A number in the table is finished here even when the terminal does not know it: 22 on a
        // VT100 changes nothing and is not tried as a colour.
        if (emulation_in(row->emulations)) c = (c | row->on) & ~cell_attr(row->off);
        return 0;
    }
    if (p == 38 || p == 48) {
        // The extended colours' arguments are passed over; Mivro keeps its eight colours.
        int kind = vt100_param(i + 1, -1);
        // The count covers the kind and its values: 38;5;196 uses 2 more and 38;2;10;20;30 uses 4.
        // Without it, the values would be read as attributes of their own.
        if (kind == 5) return 2;
        if (kind == 2) return 4;
    }
    // This test comes after the extended colours, so that their arguments are skipped even where
    // colours are off.
    if (!colors_allowed()) return 0;
    // Both start from the current colours, so setting one keeps the other: 31 makes the foreground
    // 1 and leaves the background alone.
    int fg = cell_foreground(c), bg = cell_background(c);
    if (p >= 30 && p <= 37) fg = p - 30;
    if (p >= 40 && p <= 47) bg = p - 40;
    // Both numbers bring back the normal foreground, and bold if the normal colour has it. On the
    // Linux console 38 also turns underline on and 39 turns it off.
    if (p == 38 || p == 39) {
        fg = cell_foreground(mv_normal_color);
        if (cell_bits(mv_normal_color) & MV_A_BOLD) c |= MV_A_BOLD;
        if (emulation_in(LINUXES)) {
            if (p == 38)
                c |= MV_A_UNDERLINE;
            else
                c &= ~cell_attr(MV_A_UNDERLINE);
        }
    }
    if (p == 49) bg = cell_background(mv_normal_color);
    c = with_colors(c, fg, bg);
    return 0;
}

std::string number(long long n) {
    return std::to_string(n);
}

}  // namespace

bool vt100_host_may_hide_cursor() {
    return emulation_in(VT220_LINUX_XTERM);
}

void sm() {
    set_toggle(true);
}

void rm() {
    set_toggle(false);
}

void sgr() {
    int n = vt100_param_count();
    // A sequence with no parameters resets everything, as a single 0 does.
    if (n == 0) {
        mv_current_color = mv_normal_color;
        return;
    }
    // The result moves i past used arguments. For 38;5;196;1 the first step adds 2 and the loop
    // adds 1, so the next one read is the final 1.
    for (int i = 0; i < n; i++) i += sgr_one(vt100_param(i), i);
}

// Only the protect bit of the current attributes changes here; colours and other bits stay. Values
// other than 0, 1 and 2 do nothing.
void decsca() {
    int p = vt100_param(0);
    if (p == 0 || p == 2) mv_current_color &= ~cell_attr(MV_A_PROTECT);
    if (p == 1) mv_current_color |= MV_A_PROTECT;
}

// Level 61 always goes back to 7-bit replies. With 62 the second parameter decides: 62;1 chooses
// 7-bit replies, while 62;0 and 62;2 choose 8-bit ones. Other levels change nothing.
void decscl() {
    int level = vt100_param(0), controls = vt100_param(1);
    if (level == 61) {
        vt100_default_sets();
        vt.s8c1t = false;
    }
    if (level == 62) vt.s8c1t = controls != 1;
}

void decll() {
    int n = vt100_param_count();
    if (n == 0) {
        for (bool& led : mv_status.led) led = false;
        return;
    }
    // The parameters act in order, so 0;2 puts out all the LEDs and then lights the second one.
    // The range test keeps the index within 0 to 3.
    for (int i = 0; i < n; i++) {
        int p = vt100_param(i);
        if (p == 0)
            for (bool& led : mv_status.led) led = false;
        if (p >= 1 && p <= 4) mv_status.led[p - 1] = true;
    }
}

// On the VT220 the parser holds back other sequences while this flag is on, but lets a CSI ending
// in i through, so that the 4 can still arrive here.
void mc() {
    int p = vt100_param(0);
    if (p == 5) vt.printer_controller = true;
    if (p == 4) vt.printer_controller = false;
}

// The body comes without its introducer: this adds the single byte 0x9B when the host asked for
// 8-bit controls on a VT220 or xterm, and ESC [ otherwise.
void vt100_reply(std::string_view csi_body) {
    std::string reply = vt.s8c1t && emulation_in(VT220_XTERM) ? "\x9b" : "\033[";
    reply += csi_body;
    emulation_reply(reply);
}

void da() {
    // A plain request is answered only for parameter 0; requests with a marker are not held to
    // this.
    if (vt.marker == 0 && vt100_param(0) != 0) return;
    emulation_type e = mv_status.emulation;
    if (vt.marker == '>') {
        if (emulation_in(VT220_XTERM)) vt100_reply(">1;10;0c");
        return;
    }
    if (vt.marker == '=') {
        if (emulation_in(XTERMS)) emulation_reply("\033P!|00010203\033\\");
        return;
    }
    if (e == MV_EMUL_VT100)
        emulation_reply("\033[?1;2c");
    else if (emulation_in(VT220_XTERM))
        vt100_reply("?62;1;6c");
    else
        emulation_reply("\033[?6c");
}

void decid() {
    if (vt.vt52_mode) {
        emulation_reply("\033/Z");
        return;
    }
    // da() chooses its answer by the marker and the parameters, so both are emptied to make this
    // count as a plain request.
    vt.marker = 0;
    vt.params_n = -1;
    da();
}

void dsr() {
    switch (vt100_param(0)) {
        case 5:
            vt100_reply("0n");
            return;
        case 6: {
            // Positions are kept from 0 and reported from 1, and in origin mode the row counts
            // from the top of the region: cursor_y 9 with the region's top at 4 is reported as row
            // 6.
            int row = mv_status.cursor_y - (mv_status.origin_mode ? mv_status.scroll_region_top : 0);
            vt100_reply(number(row + 1) + ";" + number(mv_status.cursor_x + 1) + "R");
            return;
        }
        default:
            break;
    }
    // The two requests above are answered with or without a marker; the ones below need the
    // question mark.
    if (vt.marker != '?') return;
    switch (vt100_param(0)) {
        case 15:
            vt100_reply("?13n");
            break;
        case 25:
            vt100_reply("?21n");
            break;
        case 26:
            vt100_reply("?27;1n");
            break;
        default:
            break;
    }
}

void decreqtparm() {
    int p = vt100_param(0);
    if (p != 0 && p != 1) return;
    // The first number of the answer is the request plus 2, so 0 gives 2 and 1 gives 3.
    std::string body = number(p + 2) + ";1;1;128;128;1;0x";
    // The introducer is chosen here and not by vt100_reply(), because only the VT220 gets the
    // 8-bit form of this report; xterm gets ESC [.
    if (vt.s8c1t && mv_status.emulation == MV_EMUL_VT220)
        emulation_reply("\x9b" + body);
    else
        emulation_reply("\033[" + body);
}

void linux_csi() {
    if (vt100_param_count() == 0) return;
    // A missing second parameter counts as 0. Parameters are built from digits alone and cannot be
    // negative, so the cases below need only an upper limit: a frequency of 30000 becomes 20000.
    int value = vt100_param_count() >= 2 ? vt100_param(1) : 0;
    switch (vt100_param(0)) {
        case 10:
            vt.bell.frequency = std::min(value, 20000);
            break;
        case 11:
            vt.bell.duration = std::min(value, 2000);  // the host cannot hold the program with its bell
            break;
        default:
            break;
    }
}
