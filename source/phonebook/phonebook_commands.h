// The phone book's commands on the whole list or on an entry's extra data: the one-line dialogs
// (manual dial, print destination, entries to tag), deleting, sorting, finding, tagging by number or
// text, printing, and editing notes and the linked script in the external editor.
#pragma once

#include <optional>
#include <string>

#include "core/phonebook_entry.h"

std::optional<std::string> manual_dial_form();
std::optional<std::string> print_destination_form();
std::optional<std::string> tag_multiple_form();
// 1 (notes only), 2 (entries and notes) or -1 (cancelled).
int delete_choice_form();
// 0 to 5, or -1.
int sort_order_form();

// Sorts the list (0 name, 1 address, 2 calls, 3 method, 4 last call, 5 reversed); equal entries keep
// their order. The first entry is then selected.
void sort_phonebook(int order);
// True when the entry's name, address or a note line holds `text`, case ignored; `in_note` tells
// which.
bool phonebook_find(const std::wstring& text, const phonebook_entry& entry, bool& in_note);
// Tags by a "Numbers to Tag" text: numbers of entries, and T-words that name text to find.
void tag_multiple(const std::string& text);
// Removes an entry from the book.
void phonebook_delete_entry(phonebook_entry& entry);
// Prints the book in 80 or 132 columns to a file of the working directory, or to the printer
// through "savefon.txt" for "|lpr". False after a notice when the file cannot be written.
bool print_phonebook(const std::string& destination, bool wide);
// Edits an entry's notes in the external editor; an editor that fails leaves them as they were.
void edit_attached_note(phonebook_entry& entry);
// Opens a script of the scripts directory in the external editor.
void edit_linked_script(const std::string& name);
