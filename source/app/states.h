// The per-state dispatch of keystrokes and screen refreshes.
#pragma once

// Reads at most one keystroke and hands it to the current state's keyboard handler.
void keyboard_handler();
// Calls the current state's refresh handler (throttled for TERMINAL mode, scripts and host mode).
void refresh_handler();
