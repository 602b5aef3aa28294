// The calls that link/ declares in its outside.h.
#include "link/outside.h"

#include "core/outside.h"

void link_translate_output(std::span<std::uint8_t>) {}

void link_outgoing_bytes(std::span<const std::uint8_t>) {}

void link_notice(std::string_view text) {
    core_error(text);
}

void link_connection_ended() {}
