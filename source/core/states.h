// The program's states: every screen is one state with one keyboard and one refresh handler.
#pragma once

enum program_state : int {
    MV_STATE_INITIALIZATION = 0,
    MV_STATE_DIALER = 1,
    MV_STATE_MODEM_CONFIG = 2,
    MV_STATE_PHONEBOOK = 3,
    MV_STATE_CONSOLE = 4,
    MV_STATE_CONSOLE_MENU = 5,
    MV_STATE_SCROLLBACK = 6,
    MV_STATE_INFO = 7,
    MV_STATE_DOWNLOAD = 8,
    MV_STATE_DOWNLOAD_MENU = 9,
    MV_STATE_DOWNLOAD_PATHDIALOG = 10,
    MV_STATE_UPLOAD = 11,
    MV_STATE_UPLOAD_BATCH = 12,
    MV_STATE_UPLOAD_BATCH_DIALOG = 13,
    MV_STATE_UPLOAD_MENU = 14,
    MV_STATE_UPLOAD_PATHDIALOG = 15,
    MV_STATE_SCREENSAVER = 16,
    MV_STATE_EMULATION_MENU = 17,
    MV_STATE_FUNCTION_KEYS = 18,
    MV_STATE_TRANSLATE_MENU = 19,
    MV_STATE_TRANSLATE_EDITOR_8BIT = 20,
    MV_STATE_TRANSLATE_EDITOR_UNICODE = 21,
    MV_STATE_CODEPAGE = 22,
    MV_STATE_SCRIPT_EXECUTE = 23,
    MV_STATE_HOST = 24,
    MV_STATE_EXIT = 25,
};

extern program_state mv_program_state;
extern program_state mv_saved_state;
// 1 when the current screen must be redrawn in full.
extern bool mv_screen_dirty;

// Defined in app/: the one way the program changes state (input mode, cursor, saved state, redraw flag).
void switch_state(program_state state);
