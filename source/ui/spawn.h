// Running an external program (the editor, a shell, the mail reader) on the user's terminal.
#pragma once

#include <string>
#include <vector>

// Gives the terminal to a program while curses rests, waits for it, then takes the terminal back and
// asks for a full redraw. False, with `why`, when the program cannot run.
bool spawn_terminal(const std::vector<std::string>& arguments, std::string& why);
