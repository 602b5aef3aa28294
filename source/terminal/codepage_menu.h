// The Set Codepage screen (MV_STATE_CODEPAGE): a letter for each code page, offered where the current
// emulation can take it.
#pragma once

// Draws the screen over TERMINAL mode, when a full redraw is due.
void codepage_menu_refresh();
// A letter chooses a code page that the emulation can take and returns to TERMINAL mode; ESC and
// backquote return without a change; other keys do nothing.
void codepage_menu_keyboard_handler(int key, int flags);
