// Every keystroke of the program: one read, turned into Mivro's key codes and modifier flags
// (core/keys.h), with the terminal's size changes and mouse reports answered on the way.
#pragma once

#include <functional>

#include "ui/screen.h"

// A key value (a character, or a key code when is_special_key says so) and its MV_KEY_FLAG_* flags.
struct keystroke {
    int key = -1;  // -1: no key
    int flags = 0;
    bool operator==(const keystroke&) const = default;
};

// One read from curses: a character, or (`code`) a key code of the library's own; -1 when nothing
// was there.
struct raw_key {
    int value = -1;
    bool code = false;
};

// What an ESC and the keys that follow it at once give. `next` gives each further read. ESC "[" and
// ESC "O" begin a sequence that curses did not decode; ESC before anything else is Alt and that key,
// a sequence included (curses hands the bytes of one that follows a second ESC over one by one).
// Key -1 when the sequence means no key Mivro knows.
keystroke translate_escape(const std::function<raw_key()>& next);

// Reads one keystroke from a window, blocking or polling as set_blocking_input last said; when
// polling and no key is there, sleeps `sleep_microseconds` before giving -1. Starts the screensaver
// instead when the user has been idle too long.
keystroke window_get_keystroke(ui_window& window, long sleep_microseconds);
// The same on the main screen.
keystroke get_keystroke(long sleep_microseconds);
// Waits for one key on the main screen and discards it.
void get_any_key();

// True: reads wait for a key; false: they return at once.
void set_blocking_input(bool blocking);
void cursor_off();
void cursor_on();
void set_cursor_visibility(int level);

// Learns the codes that curses gives the terminal's modified keys (Ctrl-Left and the like) and asks
// for mouse reports. screen_setup calls it.
void input_setup();
void input_teardown();
