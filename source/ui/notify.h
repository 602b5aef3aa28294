// Message boxes: the status box, the question box and their several-line forms, and the notice
// shown when a dialog does not fit on the screen.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ui/screen.h"

// The keys that close a status box: ESC, backquote, blank and carriage return.
constexpr std::string_view notify_keys = "\033` \r";

// A box titled "Status" with one line. `timeout` is in seconds (0: none); the box closes by itself
// once that many whole seconds of the clock have passed, whatever the keyboard mode. Gives the key
// that closed it, -1 when the time ran out or the box could not be shown.
int notify_form(std::string_view message, double timeout);
// A box with a title and one line, and a prompt on the status row when `prompt` is not empty. Gives
// the first key that is one of `keys` (a key code never is), or -1 as notify_form does.
int notify_prompt_form(std::string_view title, std::string_view message, std::string_view prompt,
                       bool show_cursor, double timeout, std::string_view keys);
// The same with several lines; notify_form_long's status row says " Message ".
int notify_form_long(std::span<const std::string> lines, double timeout);
// notify_form_long with the lines of a text, "\n" ending each but the last (which may end in one
// too). An empty text shows nothing and gives -1.
int notify_text_long(std::string_view text, double timeout);
int notify_prompt_form_long(std::span<const std::string> lines, std::string_view title,
                            std::string_view prompt, bool show_cursor, double timeout, std::string_view keys);

// True when a dialog's window was created; otherwise shows that the screen is too small and gives
// false. Every dialog calls it right after creating its window and gives up on false.
bool check_form_window(const window_ptr& window);
