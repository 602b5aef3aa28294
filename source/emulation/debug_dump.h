// The DEBUG emulation: a hex listing of every byte received, and of what is typed in its own colour.
#pragma once

#include "emulation/emulation.h"

emulation_status debug_emulation(unsigned char byte, char32_t& out);
// Puts a byte that was sent into the dump.
void debug_local_echo(unsigned char byte);
// Starts the dump with its header (only while the emulation is DEBUG).
void debug_reset();
// Finishes the dump's line and starts a new one, before leaving DEBUG.
void debug_flush_line();
