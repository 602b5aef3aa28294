// Definitions of the calls that link/'s reading and writing make upward, for test programs that do
// not look at them.
#include "link/outside.h"

void link_translate_output(std::span<std::uint8_t>) {}
void link_outgoing_bytes(std::span<const std::uint8_t>) {}
void link_notice(std::string_view) {}
void link_connection_ended() {}
