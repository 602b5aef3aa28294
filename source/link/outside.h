// Calls from link/ that go upward; defined in app/, and by the link tests.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Passes bytes about to be written directly through the 8-bit output table, in place.
void link_translate_output(std::span<std::uint8_t> bytes);
// Every byte written to the connection, for the QuickLearn recorder while it records.
void link_outgoing_bytes(std::span<const std::uint8_t> bytes);
// Shows an error of the connection in a message box that waits for a key.
void link_notice(std::string_view text);
// The connection's end was processed: the dialed entry counts the call.
void link_connection_ended();
