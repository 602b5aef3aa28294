// The VT100 family (VT100, VT102, VT220, the Linux console and xterm, each of the last two also in UTF-8):
// one byte parser with its character sets, and the keystroke encoders of its terminals.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "emulation/emulation.h"

// Takes one received byte; gives MV_EMUL_STATUS_CHAR with a character to print, or NOTHING.
emulation_status vt100(unsigned char byte, char32_t& out);
// Takes the plain text and the control sequences of numbers alone (with their effect) at the front of
// the bytes, and gives the count taken (0 when the first byte needs the byte parser).
std::size_t vt100_print_run(std::span<const unsigned char> bytes);
// Every mode, character set, tab stop and saved cursor back to its power-on value.
void vt100_reset();
// Whether the current emulation lets its host hide the cursor (DECTCEM).
bool vt100_host_may_hide_cursor();

// Modes that the host sets and the keyboard and mouse read.
enum class cursor_keys : int { ansi, application, vt52 };
enum xterm_mouse_protocol : int {
    XTERM_MOUSE_OFF = 0,
    XTERM_MOUSE_X10 = 1,
    XTERM_MOUSE_NORMAL = 2,
    XTERM_MOUSE_BUTTONEVENT = 3,
    XTERM_MOUSE_ANYEVENT = 4,
};
enum xterm_mouse_encoding : int {
    XTERM_MOUSE_ENCODING_X10 = 0,
    XTERM_MOUSE_ENCODING_UTF8 = 1,
    XTERM_MOUSE_ENCODING_SGR = 2,
};
extern cursor_keys mv_cursor_keys_mode;
extern bool mv_new_line_mode;  // LNM: a received LF also returns the carriage, a typed CR adds LF
extern xterm_mouse_protocol mv_xterm_mouse_protocol;
extern xterm_mouse_encoding mv_xterm_mouse_encoding;

// The bell tone that the Linux console's host asked for, in hertz and milliseconds.
struct bell_tone {
    int frequency = 750;
    int duration = 250;
};
bell_tone vt100_bell_tone();

// What a special key sends: for VT100, VT102 and VT220, for LINUX and L_UTF8, for XTERM and X_UTF8.
// nullopt for a key the terminal does not know; an empty text for one that sends nothing.
std::optional<std::wstring> vt100_keystroke(int key);
std::optional<std::wstring> linux_keystroke(int key);
std::optional<std::wstring> xterm_keystroke(int key);
