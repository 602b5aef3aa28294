// The scrollback viewer: paging through the screen buffer, finding text in it, clearing it and saving
// it, until ESC returns to TERMINAL mode.
#pragma once

#include <cstdint>
#include <string_view>

void scrollback_keyboard_handler(int key, int flags);
void scrollback_refresh();
// Entering the viewer forgets the last search text (its marks stay until the next search).
void scrollback_enter();

// Marks every occurrence of `text` (compared without regard to case, occurrences may overlap) and
// gives the number of lines that hold one; the marks show while the viewer is open.
std::int64_t scrollback_search(std::wstring_view text);
// True for a cell that the last search marked.
bool scrollback_marked(std::int64_t line, int column);
