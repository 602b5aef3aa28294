// Calls from transfer/ that go upward; defined in app/, and by the transfer tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Shows a message box that waits for a key (a read or write error of a transfer's file).
void transfer_notice(std::string_view text);
// Appends one line (it ends with "\n") to the session log.
void transfer_log(std::string_view line);
// Plays the tune of a finished upload or download, when beeps are on.
void transfer_play_tune(bool upload);
// Writes bytes to the connection at once, behind what the output buffer already holds (telling the
// peer of a cancel).
void transfer_write_now(std::span<const std::uint8_t> bytes);
// Redraws TERMINAL mode under the transfer window and hides the cursor, as a transfer begins.
void transfer_show_terminal();
// Shows bytes received during an ASCII transfer as TERMINAL mode does (they may be changed in place)
// and redraws it; gives the number of bytes at the end that were not taken yet.
std::size_t transfer_show_received(std::span<std::uint8_t> bytes);
// Draws the transfer window once (the end of a transfer is shown at once).
void transfer_window_refresh();
