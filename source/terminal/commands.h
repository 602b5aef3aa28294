// TERMINAL mode's keyboard: the Alt-key commands, the doorway modes that give the Alt keys to the
// remote side, and everything else passed on as keystrokes.
#pragma once

// Builds the MIXED doorway's command set from the option doorway_mixed_mode_commands: single
// characters (either case), "PgUp" and "PgDn".
void setup_doorway_commands();

// The keyboard handler of TERMINAL mode; the COMMAND MENU runs the command picked there through it.
void console_keyboard_handler(int key, int flags);
// The keyboard handler of TERMINAL mode while QuickLearn records: Alt-Q stops the recording, the Alt
// Code Key (Alt-\) types a character by its code, and every other key goes to the remote side.
void console_quicklearn_keyboard_handler(int key, int flags);
