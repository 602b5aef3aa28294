// The full-screen window: opening and closing it.
#pragma once

void screen_setup();
void screen_teardown();
void screen_wait_for_key();
