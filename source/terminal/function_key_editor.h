// The Function Key Assignment screen: the bindings of one key file, each changed by pressing its key
// and editing its text, and the whole file saved with S.
#pragma once

#include <optional>
#include <string>

#include "terminal/keybindings.h"

// One binding on the screen: where its label and text go (rows and columns from the editor's corner)
// and the slot it shows. Backspace has no cell.
struct function_key_cell {
    std::string label;
    int row;
    int label_column;
    int value_column;
    int width;
    int slot;
};
constexpr int FUNCTION_KEY_CELL_COUNT = 74;

// The cells in screen order: F1-F12, SF1-SF12, CF1-CF12, AF1-AF12, the grey keys, the arrows, the
// keypad digits and operators.
const std::array<function_key_cell, FUNCTION_KEY_CELL_COUNT>& function_key_cells();
// The cell that a key edits: the one of the binding that the key sends in TERMINAL mode.
std::optional<int> function_key_cell_of_key(int key, int flags);
// What a key types into the text being edited: a control character in caret notation ("^A"), a
// keypad key its character, any other character itself; empty for keys that type nothing.
std::wstring function_key_typed_text(int key, int flags);
// The same for a character chosen by its code, where a caret is doubled so that it stays one.
std::wstring function_key_alt_code_text(int ch);

// The editor's working copy: the keyboard last selected by switch_current_keyboard, and its cells'
// texts. The copy changes only on loading; the keyboard itself only when the file is saved.
void function_key_editor_load(const key_bindings& keyboard);
const key_bindings& function_key_editor_keyboard();
// The text a cell shows.
const std::wstring& function_key_cell_value(int cell);

// The handlers of MV_STATE_FUNCTION_KEYS. S writes the cells to the file in force and reloads it;
// ESC and backquote leave without saving, and the next visit shows the file as it was.
void function_key_editor_refresh();
void function_key_editor_keyboard_handler(int key, int flags);
