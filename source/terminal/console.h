// TERMINAL mode's screen: the terminal area drawn from the screen buffer, the status line in its two
// layouts, the split-screen typing panel, and the start-up banner.
#pragma once

#include <string>

// Draws TERMINAL mode: the banner on the first call, the terminal area when the screen is dirty, the
// split-screen panel, the status line (only with `draw_status`) and the cursor. Screens drawn over
// TERMINAL mode call it with false.
void console_refresh(bool draw_status);
// Shows or hides the status line, keeping the scroll region and the cursor's row in step.
void set_status_line(bool on);

// Turns split screen on or off (Alt-S): the panel under the terminal area queues typed characters.
void toggle_split_screen();
// A key typed while split screen is on: Enter sends the queue, Backspace takes back the last
// character, a character is queued; function and cursor keys are ignored.
void split_screen_key(int key, int flags);
// The characters waiting in the split-screen queue.
const std::u32string& split_screen_queue();
// The split-screen panel must be drawn again.
void mark_split_screen_dirty();

// The status line's text as drawn, for tests: the layout chosen by mv_status.status_line_info.
std::string status_line_text();
