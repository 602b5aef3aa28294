// Drawing the screen buffer: the lines that end at the scrollback position, onto the terminal area.
#pragma once

#include <cstdint>

// True for a cell that the scrollback viewer's last search marked.
using search_mark_function = bool (*)(std::int64_t line, int column);

// Draws the buffer leaving `skip_lines` rows free at the bottom of the terminal area (the split-screen
// panel), every visible row on every call. Marked cells show reversed and blinking. The caller places
// the cursor and flushes. With `lines_below`, the bottom row shows the line that many lines above the
// scrollback position, so that the newest lines stay under a panel.
void render_scrollback(int skip_lines, search_mark_function marked = nullptr, int lines_below = 0);
