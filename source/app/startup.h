// Start-up, the main loop and shutdown, in that order; gives the exit status.
#pragma once

int run_mivro(int argc, char** argv);

// Errors that went to the error stream before the screen was up; start-up lets the user read them
// before the screen covers them.
extern int mv_errors_before_screen;
