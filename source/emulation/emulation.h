// The table of emulations: their names in files and dialogs, TERM values and default code pages.
#pragma once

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
// True for VT100, VT102, VT220 and the Linux console and xterm forms.
bool is_vt100_family(emulation_type emulation);
// True for the UTF-8 forms of the Linux console and xterm.
bool is_utf8_emulation(emulation_type emulation);
