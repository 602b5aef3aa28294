// Calls from ui/ that go upward; defined in app/, and by each test that links ui/ alone.
#pragma once

// The terminal changed size: HEIGHT and WIDTH hold the new size, `old_height` the rows before. The
// screen buffer, the phone book's place and the remote side's idea of the size follow.
void ui_screen_resized(int old_height);

// Draws the current state's screen again behind an open dialog (after help, or before a directory
// is read anew).
void ui_redraw_behind();
