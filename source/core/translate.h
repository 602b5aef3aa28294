// The translate tables: an 8-bit pair for bytes received and sent, a Unicode pair for characters drawn
// and typed, and their files (".xl8" and ".xlu" in the preferences directory).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

// Index: a byte; value: the byte that replaces it. Identity unless a file says otherwise.
using translate_8bit_table = std::array<std::uint8_t, 256>;

struct translate_unicode_pair {
    wchar_t in_char = 0;
    wchar_t out_char = 0;
    bool operator==(const translate_unicode_pair&) const = default;
};
// The first pair whose in_char matches is used, so an earlier pair hides a later one.
using translate_unicode_table = std::vector<translate_unicode_pair>;

extern translate_8bit_table translate_table_8bit_input;
extern translate_8bit_table translate_table_8bit_output;
extern translate_unicode_table translate_table_unicode_input;
extern translate_unicode_table translate_table_unicode_output;
// True once the tables in memory match a file: set by every read and write, cleared by the editors.
extern bool translate_tables_saved;

std::uint8_t translate_8bit_input(std::uint8_t byte);
std::uint8_t translate_8bit_output(std::uint8_t byte);
// What a table makes of a character: its first pair's value, or the character itself.
wchar_t translate_unicode_lookup(const translate_unicode_table& table, wchar_t ch);
wchar_t translate_unicode_input(wchar_t ch);
wchar_t translate_unicode_output(wchar_t ch);
// The byte that a typed character sends in an 8-bit emulation: ASCII as itself, else the character
// through the Unicode OUTPUT table and the code page; "?" when the page has no byte for it (and always
// under DEC).
std::uint8_t translate_unicode_to_8bit(wchar_t ch, codepage_type codepage);

// Start-up: the defaults ("default.xl8", "default.xlu") made current, created when missing, and the
// EBCDIC table file written when it does not exist yet.
void initialize_translate_tables();

// Makes a file (a name in the preferences directory, or a path from "/") the current 8-bit or Unicode
// pair: read when it exists, else the pair reset to its default and the file created. Either way its
// name becomes the one that the editors save to. An empty name (an entry without files of its own)
// changes nothing.
void use_translate_table_8bit(std::string_view name);
void use_translate_table_unicode(std::string_view name);
// The names that use_translate_table_* last made current; empty before.
const std::string& translate_8bit_filename();
const std::string& translate_unicode_filename();

// Readers: false, with the tables untouched, when the file cannot be read. Lines that do not parse are
// passed over and the rest applies.
bool load_translate_8bit_file(std::string_view name, translate_8bit_table& input,
                              translate_8bit_table& output);
bool load_translate_unicode_file(std::string_view name, translate_unicode_table& input,
                                 translate_unicode_table& output);
// Writers: the file is replaced whole. On failure the user is told and false returned, and the old file
// stays as it was.
bool write_translate_8bit_file(std::string_view name, const translate_8bit_table& input,
                               const translate_8bit_table& output);
bool write_translate_unicode_file(std::string_view name, const translate_unicode_table& input,
                                  const translate_unicode_table& output);

// The identity table.
translate_8bit_table identity_8bit_table();
// The EBCDIC table: EBCDIC bytes to the PC's, and back.
translate_8bit_table ebcdic_input_table();
