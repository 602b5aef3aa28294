// The VT52 emulation: its escape sequences, its graphics characters and, when the option allows, ANSI
// colour sequences.
#pragma once

#include <optional>
#include <string>

#include "emulation/emulation.h"

emulation_status vt52(unsigned char byte, char32_t& out);
// Back to ground, graphics off, the keypad numeric.
void vt52_reset();
// The character a printable byte shows as, in graphics mode or out of it.
char32_t vt52_graphics_char(unsigned char byte);
// Set by ESC = and cleared by ESC >: the keypad sends ESC ? and a letter in place of its digits.
extern bool mv_vt52_keypad_application;
// The text a key sends, as the VT52's keyboard sends it; nullopt for a key that sends nothing of its own.
std::optional<std::wstring> vt52_keystroke(int key);
