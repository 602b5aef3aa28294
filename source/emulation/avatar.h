// The Avatar emulation of bulletin boards: ^V commands, ^Y character repeats, ^V^Y pattern repeats and,
// when the options allow, ANSI colour sequences. What it does not understand goes to the screen as text
// or, with the ANSI fallback on, to the ANSI emulation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "emulation/emulation.h"

// The byte function of Avatar. After MV_EMUL_STATUS_MORE it takes the next call's byte as "continue".
emulation_status avatar(unsigned char byte, char32_t& out);
// The short road for text: prints the plain text at the front of `bytes` while Avatar is between
// commands, and returns how many bytes it took.
std::size_t avatar_print_run(std::span<const unsigned char> bytes);
// Back to ground, with no pattern held.
void avatar_reset();
// Sets mv_current_color from an Avatar attribute byte: foreground in bits 0-2, background in bits 4-6
// (in the PC's colour order), bold in bit 3 and blink in bit 7.
void avatar_color(std::uint8_t attribute);
