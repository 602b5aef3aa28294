// Calls from emulation/ that go upward; defined in app/, and by each test that links emulation/ alone.
#pragma once

#include <string_view>

#include "emulation/screen.h"

// Sends an emulation's reply (a report, the answerback) to the remote side at once.
void emulation_reply(std::string_view bytes);
// Rings the bell (LINUX and L_UTF8 ask for their own tone, see vt100_bell_tone).
void emulation_bell();
// The host showed or hid its cursor (mv_status.visible_cursor): the terminal's cursor follows at once.
void emulation_cursor_changed();
// Draws the screen at once, outside the usual pace: ANSI animation, and the text before a tune.
void emulation_redraw();

// Only while a capture, a script or QuickLearn is running: a character reached the screen at a column
// of the cursor's line.
void emulation_printed(char32_t ch, cell_attr attr, int column, bool double_width);

enum class screen_event {
    carriage_return,  // "\r" for scripts and QuickLearn
    line_feed,        // a capture line end, and "\n" for scripts and QuickLearn
    line_end,         // a capture line end alone: the cursor went on to the next line
};
// Only while a capture, a script or QuickLearn is running.
void emulation_text_event(screen_event event);
