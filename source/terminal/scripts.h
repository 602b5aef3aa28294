// Scripts: a Perl program from the scripts directory that talks to the remote side in the user's place.
// Everything the screen shows reaches its standard input as UTF-8; what it prints is sent, encoded for
// the current emulation; each line of its standard error is a message, shown in a panel under the
// session and written to the session log. While it runs the program is in MV_STATE_SCRIPT_EXECUTE,
// where the keyboard only pauses, resumes or stops it, and while paused types to the remote side.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Starts a script (a name in the scripts directory, or a path from "/") under perl and enters
// MV_STATE_SCRIPT_EXECUTE. False, after a notice that says why, when it cannot be started.
bool script_start(std::string_view name);
// Ends the running script at once (nothing when none runs), keeping the program's state.
void script_stop();
void script_pause();
void script_resume();

// A character that reached the screen; U'\r' and U'\n' for the carriage return and the line feed.
void script_incoming_char(char32_t ch);

// The input handler of MV_STATE_SCRIPT_EXECUTE: feeds the script what waits for it, shows what was
// received (leaving in `remaining` what the script has no room for yet), and appends what the script
// printed to `queue` from `queued` on. A script whose output has ended is finished here once its last
// output is queued and it has exited, with its own exit status.
void script_process_data(std::span<std::uint8_t> received, std::size_t& remaining,
                         std::span<std::uint8_t> queue, std::size_t& queued);
// The script's pipes for the main loop's wait: output and messages while they can be taken, input
// while some waits for it. Empty when no script runs.
std::vector<pollfd> script_wait_descriptors();

// The handlers of MV_STATE_SCRIPT_EXECUTE.
void script_keyboard_handler(int key, int flags);
void script_refresh();

// For tests and the panel: the last script's messages (the most recent few), its exit status (-1 for
// one that was ended by force), and the bytes waiting to go to its standard input.
const std::vector<std::wstring>& script_messages();
std::optional<int> script_exit_status();
std::size_t script_input_waiting();
