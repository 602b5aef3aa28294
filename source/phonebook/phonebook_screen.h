// The phone book screen: the list of entries with the bar, tags and five views of extra columns, the
// panel of single-key commands, and in the dialer the redialer's panel.
#pragma once

#include <string>

#include "core/phonebook_entry.h"

// Draws the phone book, or in the dialer the dialer screen after running its countdowns.
void phonebook_refresh();
void phonebook_keyboard_handler(int key, int flags);

// The texts of an entry's doorway choice and of its toggles (the key letters of the set bits).
std::string phonebook_doorway_string(phonebook_doorway doorway);
std::string toggles_string(std::uint32_t toggles);
