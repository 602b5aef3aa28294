// Helpers that set up a blank screen and read it back as text.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

// A blank screen of the given size (the status line takes one more row) under an emulation.
void start_screen(emulation_type emulation, int columns = 80, int rows = 24);
// The text of a terminal-area row, without trailing blanks; wide characters appear once.
std::string row_text(int row);
// The first rows of the terminal area, down to the last one that holds text.
std::vector<std::string> screen_text();
// A line of the whole buffer (history included), as row_text gives it.
std::string buffer_line_text(long long index);
// n blanks.
std::string pad(int n);
