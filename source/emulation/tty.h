// The TTY emulation (a printing terminal: controls, tabs and the over-strike underline), and the C0
// controls that ANSI and Avatar share.
#pragma once

#include "emulation/emulation.h"

emulation_status tty(unsigned char byte, char32_t& out);
// The C0 controls shared by ANSI and Avatar; other control bytes print as their code page glyph.
void generic_handle_control_char(unsigned char byte);
// Prints blanks up to the next multiple of 8 (at least one; never from column 80 on).
void print_tab();
