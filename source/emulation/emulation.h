// The table of emulations (their names in files and dialogs, TERM values and default code pages), and the
// dispatcher that hands received bytes to the current one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/status.h"

// The emulation whose name equals `name` exactly ("TTY" ... "X_UTF8"); VT102 for any other text.
emulation_type emulation_from_string(std::string_view name);
// The name of an emulation as files and dialogs show it.
std::string_view emulation_string(emulation_type emulation);
// The TERM value of an emulation; empty for DEBUG.
std::string_view emulation_term(emulation_type emulation);
// The code page an emulation starts with.
codepage_type default_codepage(emulation_type emulation);
// The LANG value for child processes: option utf8_lang for the UTF-8 emulations, iso8859_lang otherwise.
std::string emulation_lang(emulation_type emulation);
// True for VT100, VT102, VT220 and the Linux console and xterm forms.
constexpr bool is_vt100_family(emulation_type emulation) {
    return emulation == MV_EMUL_VT100 || emulation == MV_EMUL_VT102 || emulation == MV_EMUL_VT220 ||
           emulation == MV_EMUL_LINUX || emulation == MV_EMUL_LINUX_UTF8 || emulation == MV_EMUL_XTERM ||
           emulation == MV_EMUL_XTERM_UTF8;
}
// True for the UTF-8 forms of the Linux console and xterm.
constexpr bool is_utf8_emulation(emulation_type emulation) {
    return emulation == MV_EMUL_LINUX_UTF8 || emulation == MV_EMUL_XTERM_UTF8;
}

// ---- the dispatcher ----

enum emulation_status : int {
    MV_EMUL_STATUS_NOTHING = 0,  // the byte was absorbed
    MV_EMUL_STATUS_CHAR = 1,     // print the character given
    MV_EMUL_STATUS_MORE = 2,     // print the character given, then call again with 0xFF
    MV_EMUL_STATUS_REPEAT = 3,   // Avatar only: replay mv_emul_repeat; the dispatcher never returns it
};

// One emulation's byte function: takes a received byte, may set a character to print.
using emulation_function = emulation_status (*)(unsigned char byte, char32_t& out);

// The escape sequence being collected. After an emulation gives up on one, it holds the bytes that the
// dispatcher hands out (through the code page) to be printed one by one.
struct emulation_buffer {
    std::array<unsigned char, 128> bytes{};
    int n = 0;  // bytes held
    int i = 0;  // next byte to hand out while draining
};
extern emulation_buffer mv_emul_buffer;
// Empties the buffer.
void emul_buffer_clear();
// Appends a byte; bytes past the buffer's size are dropped.
void emul_buffer_put(unsigned char byte);
// The Avatar repeat list that a REPEAT status replays.
extern std::string mv_emul_repeat;
// Bytes given to terminal_emulator, drain calls not counted.
extern std::uint64_t mv_emul_bytes_in;

// Hands one received byte to the current emulation. On MV_EMUL_STATUS_CHAR print `out`; on
// MV_EMUL_STATUS_MORE print it and call again with 0xFF until the status is no longer MORE.
emulation_status terminal_emulator(unsigned char byte, char32_t& out);
// Feeds received bytes through the current emulation and prints what they give. Runs of plain text take
// a short road, so prefer this wherever nothing is done between bytes.
void emulate_bytes(std::span<const unsigned char> bytes);
// Resets every emulation and the shared screen state (colour, margin, region, reverse video).
void reset_emulation();
// Whether Backspace sends ^H after a reset.
bool default_hard_backspace(emulation_type emulation);
