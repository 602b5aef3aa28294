// Running an external program (the editor, a shell, the mail reader) on the user's terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Gives the terminal to a program while curses rests, waits for it, then takes the terminal back and
// asks for a full redraw. Gives the program's exit status; nullopt, with `why`, when it cannot run.
std::optional<int> spawn_terminal(const std::vector<std::string>& arguments, std::string& why);
