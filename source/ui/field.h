// One-line text fields and the field set of a dialog: the editing that each key does and the drawing
// of the fields with the cursor. The dialogs own their key loops.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/color_table.h"
#include "ui/input.h"
#include "ui/screen.h"

// Characters a field holds at most unless it says otherwise; typing beyond is ignored and longer values
// are cut.
constexpr std::size_t FIELD_CAPACITY = 256;

struct field {
    std::wstring data;      // whole code points
    int left = 0, top = 0;  // the first cell inside the window
    int width = 1;          // cells on the screen
    bool fixed = false;     // fixed: never grows past `width` by typing and never scrolls
    int position = 0;       // the editing position, 0 to data.size()
    int window_start = 0;   // the first character shown (0 for a fixed field)
    bool insert_mode = true;
    color_index color_active = MV_COLOR_FIELD_TEXT;
    color_index color_inactive = MV_COLOR_FIELD_LABEL;
    bool invisible = false;  // drawn as blanks (passwords)
    std::size_t capacity = FIELD_CAPACITY;
};

field new_field(int width, int top, int left, bool fixed, color_index active, color_index inactive);

struct fieldset {
    ui_window* window = nullptr;
    std::vector<field> fields;
    int active_index = 0;
    bool inactive = false;  // no field shows the focus colour (the dialog's focus is elsewhere)

    field& active() { return fields[active_index]; }
};

fieldset new_fieldset(std::vector<field> fields, ui_window& window);

// The editing of one field. Enter (13 or MV_KEY_ENTER) is left to the dialog.
void field_type(field& f, int ch);
void field_home(field& f);
void field_end(field& f);
void field_left(field& f);
void field_right(field& f);
void field_backspace(field& f);
void field_delete_char(field& f);

// The same on a set's active field, each followed by a redraw of the set.
void fieldset_keystroke(fieldset& set, int key);
void fieldset_home_char(fieldset& set);
void fieldset_end_char(fieldset& set);
void fieldset_left(fieldset& set);
void fieldset_right(fieldset& set);
void fieldset_backspace(fieldset& set);
void fieldset_delete_char(fieldset& set);
// Flips insert and overwrite, without a redraw.
void fieldset_insert_toggle(fieldset& set);
// The focus one field on or back, stopping at the ends; no redraw.
void fieldset_next_field(fieldset& set);
void fieldset_prev_field(fieldset& set);
// Draws every field and puts the cursor in the active one.
void fieldset_render(fieldset& set);

// The keys every field set answers alike: Backspace, Left, Right, Home, End, Delete, Insert, and
// typed characters. True when the key was one of them. Dialogs give it the keys they do not use.
bool fieldset_standard_key(fieldset& set, const keystroke& key);

std::wstring field_get_value(const field& f);
// The text as UTF-8, with each byte that field_set_char_value kept given back as it was.
std::string field_get_char_value(const field& f);
// Replace the text and put the editing position at its end.
void field_set_value(field& f, std::wstring_view text);
// From UTF-8; a byte that is not part of valid UTF-8 is kept (`widen_keeping_bytes`), and shows as the
// character of its value.
void field_set_char_value(field& f, std::string_view text);
