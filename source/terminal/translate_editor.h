// The translate table editors: the Table Selection menu (Alt-A) and the editors of the 8-bit and the
// Unicode tables. An editor changes a copy of one table; saving puts the copy in force and writes the
// pair of tables to the file they came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/translate.h"

// The tables the menu offers, in its order.
enum translate_table_id : int {
    MV_TRANSLATE_INPUT_8BIT = 0,
    MV_TRANSLATE_OUTPUT_8BIT = 1,
    MV_TRANSLATE_INPUT_UNICODE = 2,
    MV_TRANSLATE_OUTPUT_UNICODE = 3,
};

// The byte selected after a movement key in the 8-bit editor: the arrows stay inside the page of 128
// (8 columns of 16), PgUp and PgDn go to the first byte of the other page. Other keys change nothing.
int translate_8bit_move(int position, int key);
// The same in the Unicode editor, whose pages hold 96 code points (6 columns of 16; the last one,
// from U+FFC0, 64): PgDn and PgUp step a page, wrapping round the 16-bit range.
int translate_unicode_move(int position, int key);
// The byte that a value typed into the 8-bit editor stores: the decimal number's low 8 bits, 0 for
// nothing typed.
std::uint8_t translate_8bit_value(std::wstring_view digits);
// The character that a value typed into the Unicode editor stores: hexadecimal, 0 for nothing typed.
wchar_t translate_unicode_value(std::wstring_view digits);
// The code point that a Find text names: its low 16 bits when the whole text is hexadecimal.
std::optional<int> translate_find_position(std::wstring_view text);
// The first pair of the character takes the new value; a character without one gets a pair appended.
void translate_editing_store(translate_unicode_table& table, wchar_t ch, wchar_t value);

// Opens the editor of a table on a copy of it, at its first position (what the menu's 1 to 4 do).
void translate_editor_open(translate_table_id table);
// The table being edited, as changed so far.
const translate_8bit_table& translate_editor_8bit_copy();
const translate_unicode_table& translate_editor_unicode_copy();

// The handlers of MV_STATE_TRANSLATE_MENU, MV_STATE_TRANSLATE_EDITOR_8BIT and
// MV_STATE_TRANSLATE_EDITOR_UNICODE.
void translate_table_menu_refresh();
void translate_table_menu_keyboard_handler(int key, int flags);
void translate_8bit_editor_refresh();
void translate_8bit_editor_keyboard_handler(int key, int flags);
void translate_unicode_editor_refresh();
void translate_unicode_editor_keyboard_handler(int key, int flags);
