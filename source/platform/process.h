// Child processes: a program started on a pseudo-terminal of its own, as an interactive session.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptor.h"

struct pty_child {
    pid_t pid = -1;
    unique_fd master;  // our side of the pseudo-terminal, non-blocking and close-on-exec
};

struct pty_child_options {
    std::vector<std::string>
        arguments;  // the program (looked up on PATH unless it holds a '/') and its words
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child's environment only
    int rows = 24;
    int columns = 80;
};

// Starts a program in a new session whose controlling terminal is a new pseudo-terminal of the given
// size, with default signal handling, an empty signal mask and no descriptor of ours but the terminal.
// On failure nullopt, and `why` says what could not be done and the system's reason, such as
// "cannot run 'nosuch': No such file or directory".
std::optional<pty_child> spawn_on_pty(const pty_child_options& options, std::string& why);

// Gives the terminal a new size; the kernel tells the child's foreground processes (SIGWINCH).
bool pty_set_size(int master, int rows, int columns);

// The child's exit status once it has ended (128 + the signal that ended it), reaping it; nullopt while
// it runs.
std::optional<int> pty_child_poll(pty_child& child);

// Hangs up: closes the terminal, sends SIGHUP to the child's session, and ends it for good when it
// will not go. The child is reaped; gives its exit status.
int pty_child_hang_up(pty_child& child);

// A program started with pipes for its standard input, output and error (our ends non-blocking and
// close-on-exec), in a session of its own with no controlling terminal.
struct piped_child {
    pid_t pid = -1;
    unique_fd input;   // we write what the program reads
    unique_fd output;  // we read what it writes to its standard output
    unique_fd error;   // and to its standard error
};

// Starts a program (looked up on PATH unless it holds a '/'; no shell in between) with default signal
// handling, an empty signal mask and no descriptor of ours but its three pipes. On failure nullopt and
// `why`, as for spawn_on_pty.
std::optional<piped_child> spawn_piped(const std::vector<std::string>& arguments,
                                       const std::vector<std::pair<std::string, std::string>>& environment,
                                       std::string& why);

// The child's exit status once it has ended (128 + the signal that ended it), reaping it; nullopt while
// it runs.
std::optional<int> piped_child_poll(piped_child& child);

// Ends the child and everything it started: SIGTERM to its session, then SIGKILL when it has not gone
// within a fifth of a second. Closes our ends, reaps it and gives its exit status.
int piped_child_kill(piped_child& child);

// Runs a program on our own terminal and waits for it to end, with default signal handling and none of
// our descriptors but the standard three. Gives its exit status (128 + the signal that ended it); on
// failure nullopt and `why`, as for spawn_on_pty.
std::optional<int> run_and_wait(const std::vector<std::string>& arguments, std::string& why);
