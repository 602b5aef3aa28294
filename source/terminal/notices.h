// Notices of TERMINAL mode's commands that wait for the user.
#pragma once

#include <string_view>

// Shows an error in a box that waits for a key; before the screen is up, on the error stream.
void report_error(std::string_view text);
// Shows a quick confirmation ("Capture OFF") that closes by itself after 1.5 seconds.
void confirm(std::string_view text);
