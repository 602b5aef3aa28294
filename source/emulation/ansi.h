// The ANSI emulation: the escape sequences that bulletin boards send for the cursor and erasing, colour
// SGR, a few VT100 extras and ANSI music. An unrecognised sequence is shown as text.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "emulation/emulation.h"
#include "emulation/screen.h"

// The byte function of ANSI, also fed by Avatar's fallback.
emulation_status ansi(unsigned char byte, char32_t& out);
// Back to ground; the saved cursor becomes the cursor's place.
void ansi_reset();
// True between sequences (and tunes).
bool ansi_idle();
// The short road for text: prints the plain text and line ends at the front of `bytes` while ANSI is
// between sequences, and returns how many bytes it took (0 when the first byte needs the long way).
std::size_t ansi_print_run(std::span<const unsigned char> bytes);

// Prints the code page's characters for the printable bytes at the front of `bytes`, as long as each
// takes one column; returns how many it printed.
std::size_t print_code_page_text(std::span<const unsigned char> bytes);
// The text a key sends under ANSI and Avatar; nullopt for a key that sends nothing of its own.
std::optional<std::wstring> ansi_keystroke(int key);

// Applies an SGR parameter list (digits and ";", without the final "m") to `start`; nullopt when the
// list is malformed (a number of no digits or of more than three). The ";5;n" and ";2;r;g;b" arguments
// of 38 and 48 are passed over.
std::optional<cell_attr> sgr(cell_attr start, std::string_view params);
