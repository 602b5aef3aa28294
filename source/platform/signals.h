// The signals the program answers: a request to end, and writes to a peer that has gone.
#pragma once

#include <poll.h>

#include <cstddef>

// SIGTERM, SIGINT and SIGHUP ask for the normal shutdown; SIGPIPE is ignored, so a write to a closed
// pipe or socket fails with EPIPE instead of ending the program. The handlers do not restart
// interrupted calls, so a blocking wait returns at once with EINTR.
void install_shutdown_signals();

// True once a shutdown was asked for: by a signal, or because the terminal went away. Every key loop
// (the main loop's and each dialog's) ends when it is set, so the program can shut down from anywhere.
bool shutdown_requested();
// Asks for the normal shutdown from inside the program (the terminal went away).
void request_shutdown();
// For tests: forgets a request.
void clear_shutdown_request();

// poll(2) that a shutdown request always ends: one asked for before the call returns at once, one
// that comes during the wait ends it. Gives poll's result (-1 with EINTR for a signal).
int poll_unless_shutdown(pollfd* descriptors, std::size_t count, int timeout_ms);

// In a child between fork and exec: every signal back to its default and none blocked, so the program's
// own choices (SIGPIPE ignored) are not inherited.
void reset_signals_for_child();
