// The per-state dispatch of keystrokes and screen refreshes, and the screensaver that locks the screen.
#pragma once

#include "core/states.h"

// Reads at most one keystroke and hands it to the current state's keyboard handler.
void keyboard_handler();
// Calls the current state's refresh handler. TERMINAL mode, scripts and host mode are redrawn at most
// about eight times a second, except that what answers a keystroke, and a full redraw, go out at once.
void refresh_handler();

// True when the state has its keyboard and refresh handlers in this build.
bool state_has_handlers(program_state state);
// Hands one keystroke to the current state's keyboard handler; a state without one drops it.
void dispatch_key(int key, int flags);
// True when the last keyboard_handler read a key: more may already wait inside the screen library.
bool key_was_read();
// The main loop's wait saw keys that are not read yet.
void note_keys_waiting(bool waiting);
// Bytes came from the connection in this pass (what answers a keystroke is drawn at once).
void note_input_arrived();

// TERMINAL mode shows or hides the terminal's cursor as the host asked; other screens keep theirs.
void follow_host_cursor();

// Whether a throttled screen (TERMINAL mode, a script, host mode) is drawn in this pass: at once for a
// keystroke, for what arrives in answer to one and for a full redraw, else at most every 125 ms.
// Counts the draw when it says yes.
bool throttle_allows_draw();

// True when the screen should lock now: a timeout and a password are set, the state may be left
// unattended, and no key came for longer than the timeout.
bool screensaver_due();
// Locks the screen: logs it and switches to the screensaver, remembering where to return.
void start_screensaver();
// The screensaver's handlers: typed characters collect (unechoed) until Enter compares them with the
// password; the right one returns to the screen it locked, exactly as it was entered.
void screensaver_keyboard_handler(int key, int flags);
void screensaver_refresh();
