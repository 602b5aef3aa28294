// The main loop: one wait for the keyboard and the connection, then the received bytes handed to the
// current screen and the queued ones written out.
#pragma once

// The program's exit status, 0 unless something sets it.
extern int mv_exit_status;
// The keyboard's descriptor (standard input; a test puts a pipe there).
extern int mv_keyboard_fd;

// Runs refresh_handler, data_handler and keyboard_handler until the program state is MV_STATE_EXIT or
// a shutdown is asked for.
void run_main_loop();

// One pass of input handling: a single wait of at most 20 ms for the keyboard, the connection and a
// script (none when a key is already waiting), then the connection served and the timers run. A failed
// wait ends the program with exit status 20 (21 with the serial port open). A terminal that went away
// asks for shutdown.
void data_handler();

// Reads what the connection has (at most the buffer's free room), hands the bytes to the current
// state's handler, and writes out what is queued. The connection's end is processed here.
void process_incoming_data();

// Ends at once a connection that this side has closed (close_connection), as the read of its end would
// end it: the call is logged with its time online and the status line shows it offline.
void end_closed_connection();
