// The Set Emulation dialog (MV_STATE_EMULATION_MENU): a letter chooses the emulation.
#pragma once

// Draws TERMINAL mode with the dialog over it, while a full redraw is due.
void emulation_menu_refresh();
// A letter changes the emulation (or, for the current one, offers to reset it); ESC or ` goes back.
void emulation_menu_keyboard_handler(int key, int flags);
