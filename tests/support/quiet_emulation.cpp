// Definitions of the calls that emulation/ makes upward, for test programs that do not look at them.
#include "emulation/outside.h"

void emulation_reply(std::string_view) {}
void emulation_bell() {}
void emulation_redraw() {}
void emulation_cursor_changed() {}
void emulation_printed(char32_t, cell_attr, int, bool) {}
void emulation_text_event(screen_event) {}
