// Two screens opened from TERMINAL mode: the COMMAND MENU (Alt-Z), which lists the commands and runs
// the one picked, and the information screen (Alt-I) with the program's logo and the connection.
#pragma once

void console_menu_refresh();
void console_menu_keyboard_handler(int key, int flags);
void console_info_refresh();
void console_info_keyboard_handler(int key, int flags);
