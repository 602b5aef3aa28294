// The phone book: its list of entries and the file "fonebook.txt" with its ".bak" copy.
#pragma once

#include <filesystem>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "core/phonebook_entry.h"

struct phonebook {
    std::filesystem::path filename = "fonebook.txt";  // start-up makes it a path in the preferences
    int view_mode = 0;                                // the list's extra column
    std::list<phonebook_entry> entries;               // in file order; entries never move in memory
    phonebook_entry* selected = nullptr;
};

extern phonebook mv_phonebook;
// The entry being dialed or connected: one of the book's, the manual-dial or the command-line entry.
extern phonebook_entry* mv_current_dial_entry;

// The file's text for a list of entries.
std::string phonebook_text(const std::list<phonebook_entry>& entries);
// The entries that the lines of a phone book file hold; unknown keys and lines are ignored.
std::list<phonebook_entry> phonebook_parse(const std::vector<std::string>& lines);

// Reads the book (or with `backup` its ".bak" copy) into mv_phonebook and selects the first entry.
// A file that cannot be read gets its notice, and the book stays as it was; false then.
bool load_phonebook(bool backup);
// Writes mv_phonebook to its file (or its ".bak" copy), for its owner alone since it holds passwords.
// False after the notice when the file cannot be replaced; the old file is then whole.
bool save_phonebook(bool backup);
// Builds the default book, with a local shell and sample services, and saves it.
void create_phonebook();

// The number of tagged entries.
int phonebook_tagged_count();
// Counts a finished call of the current entry and saves the book at once, so that the count and the
// time reach the file even when the program ends on the disconnect.
void phonebook_record_call(std::int64_t now);
