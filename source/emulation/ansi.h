// The ANSI emulation: the escape sequences of the PC's ANSI driver as bulletin boards use them, colour
// SGR, a few VT100 extras and ANSI music. An unrecognised sequence is shown as text.
#pragma once

#include <optional>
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
// The text a key sends under ANSI and Avatar; nullopt for a key that sends nothing of its own.
std::optional<std::wstring> ansi_keystroke(int key);

// Applies an SGR parameter list (digits and ";", without the final "m") to `start`; nullopt when the
// list is malformed (a number of no digits or of more than three). The ";5;n" and ";2;r;g;b" arguments
// of 38 and 48 are passed over.
std::optional<cell_attr> sgr(cell_attr start, std::string_view params);
