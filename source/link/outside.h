// Calls from link/ that go upward; defined in app/, and by the link tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Passes bytes about to be written directly through the 8-bit output table, in place.
void link_translate_output(std::span<std::uint8_t> bytes);
// Every byte written to the connection, for the QuickLearn recorder while it records.
void link_outgoing_bytes(std::span<const std::uint8_t> bytes);
// Shows an error of the connection in a message box that waits for a key; "\n" separates lines.
void link_notice(std::string_view text);
// Shows a notice that closes by itself after `seconds` (or at a key).
void link_timed_notice(std::string_view text, double seconds);
// The connection's end was processed: the dialed entry counts the call.
void link_connection_ended();

// The progress or the failure of a connection being opened, for the dialer's Modem/Network line; the
// text is shown at once (a name lookup or a host-key question may follow before the next redraw).
void link_dial_message(std::string_view text);
// The connection being opened has failed: the dial state becomes "failed" as of now.
void link_dial_failed();
// The connection is up: the common end of every successful connect.
void link_dial_success();

// Asks the user a question of several lines and gives the key pressed, one of `accepted`.
int link_prompt(std::string_view title, std::string_view status_line, std::string_view accepted,
                std::span<const std::string> lines);

// The terminal that is announced to the remote side: the current emulation's TERM and LANG texts.
std::string link_terminal_type();
std::string link_terminal_lang();

// The terminal area that the remote side may use: the screen without the status line.
struct link_window_size {
    int rows = 24;
    int columns = 80;
};
link_window_size link_window();
