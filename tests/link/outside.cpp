// The link tests' own definitions of the calls that link/ makes upward.
#include "link/outside.h"

#include <string>

// The 8-bit output table of these tests turns 'a' into 'A', so that a test sees which bytes passed it.
void link_translate_output(std::span<std::uint8_t> bytes) {
    for (auto& byte : bytes)
        if (byte == 'a') byte = 'A';
}

void link_outgoing_bytes(std::span<const std::uint8_t>) {}

void link_notice(std::string_view) {}

void link_connection_ended() {}
