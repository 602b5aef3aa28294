// The child-process connection: a local shell or any command run on a pseudo-terminal of its own.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Starts the connection's program (its words exactly as given; no shell is put in between).
// False, with `why` telling the user what went wrong, when it cannot start.
bool child_connect(const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment, int rows, int columns,
                   std::string& why);
// True while a child connection is open.
bool child_connected();
// The descriptor to wait on for the child's output; -1 when none.
int child_descriptor();

// Reads the child's output: a byte count, 0 at the end of the connection (after its last output),
// or -1 with errno EAGAIN when nothing is there yet (any other errno ends the connection too).
long child_read(std::span<char> buffer);
// Writes to the child's terminal: the count taken (perhaps 0 when the terminal is full), or -1.
long child_write(std::span<const char> bytes);

// The terminal's new size, passed on to the child's programs.
void child_resize(int rows, int columns);
// Ends the connection: hangs up, so the child and its programs end, and reaps it. Gives the child's
// exit status, or nullopt when no child ran.
std::optional<int> child_hang_up();
