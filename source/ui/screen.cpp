#include "ui/screen.h"

#include <curses.h>

void screen_setup() {
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    mvaddstr(0, 0, "Mivro 1.0beta");
    refresh();
}

void screen_teardown() {
    endwin();
}

void screen_wait_for_key() {
    getch();
}
