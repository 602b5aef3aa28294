// The Revise Entry form that edits every setting of one phone book entry, its pick lists for the
// method, emulation, code page and doorway choice, and the toggles dialog.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/phonebook_entry.h"

// Edits one entry in place: F10 or Alt-Enter store what the form shows, ESC leaves the entry as it
// was, except that Clear Call Info acts at once. A screen too small for the form changes nothing.
void revise_entry_form(phonebook_entry& entry);

// The value chosen from a list, or -1 on ESC, backquote or a screen too small for the list.
int method_pick_form();
int emulation_pick_form();
// Only the code pages that `emulation` can use are offered.
int codepage_pick_form(emulation_type emulation);
int doorway_pick_form();
// A list of `items` in a window titled `title` at `top`, `left`: Up and Down wrap, Home and End go
// to the ends; Enter or F10 gives the index chosen, ESC, backquote or a screen too small -1.
int plain_list_form(int height, int width, int top, int left, const char* title,
                    std::span<const std::string> items);
// Flips toggles by their keys; Enter stores them, ESC leaves `toggles` as it was.
void toggles_form(std::uint32_t& toggles);

// The doorway choice that phonebook_doorway_string gives `text`; NEVER for any other text.
phonebook_doorway doorway_from_string(std::string_view text);

// The form's items: 0 to 15 its fields, 16 the Clear Call Info button.
constexpr int REVISE_FIELDS = 16;
constexpr int REVISE_BUTTON = 16;
// The item that Down or Up moves the focus to; fields that the method hides are stepped over.
int revise_next_position(int position, dial_method method);
int revise_prev_position(int position, dial_method method);
// The label of the address row; empty for LOCAL, which has no address.
std::string_view address_label(dial_method method);
// True for the methods that connect to a port: TELNET, SSH and SOCKET.
bool port_shown(dial_method method);
// "Use Modem Config", or the entry's own serial settings ("115200 8N1 RTS/CTS DTE Locked").
std::string port_settings_text(const phonebook_entry& entry);
// Where the code page list's selection goes from `current` for a key (Up, Down, Home, End);
// a code page the emulation cannot use is never reached.
codepage_type codepage_list_step(codepage_type current, emulation_type emulation, int key);
// The code page the list starts on for an emulation.
codepage_type codepage_list_first(emulation_type emulation);
// The toggle bit that a key of the toggles dialog flips; 0 for other keys.
std::uint32_t toggle_bit_for_key(int key);
// Stores an edited copy's settings in the entry; the call counters, tags and notes stay the entry's.
void revise_store(const phonebook_entry& edited, phonebook_entry& entry);
