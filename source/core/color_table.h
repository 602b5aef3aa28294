// The colours of the user interface: one entry for each themed element of the screen, and the colour
// pair numbers (foreground x 8 + background) that cells and the drawing layer share.
#pragma once

#include <array>
#include <string>

#include "core/attributes.h"

enum color_index : int {
    MV_COLOR_TERMINAL_HEADER_LINES = 0,
    MV_COLOR_TERMINAL_NORMAL = 1,
    MV_COLOR_TERMINAL_BACKGROUND = 2,
    MV_COLOR_TERMINAL_DEBUG_SENT = 3,
    MV_COLOR_STATUS_ITEM_ENABLED = 4,
    MV_COLOR_STATUS_ITEM_DISABLED = 5,
    MV_COLOR_WINDOW_BORDER = 6,
    MV_COLOR_WINDOW_NORMAL = 7,
    MV_COLOR_MENU_COMMAND = 8,
    MV_COLOR_MENU_COMMAND_UNAVAILABLE = 9,
    MV_COLOR_MENU_TEXT = 10,
    MV_COLOR_FIELD_LABEL = 11,
    MV_COLOR_FIELD_TEXT = 12,
    MV_COLOR_PHONEBOOK_ENTRY = 13,
    MV_COLOR_PHONEBOOK_SELECTED = 14,
    MV_COLOR_PHONEBOOK_SELECTED_TAGGED = 15,
    MV_COLOR_PHONEBOOK_ENTRY_TAGGED = 16,
    MV_COLOR_PHONEBOOK_FIELD_TEXT = 17,
    MV_COLOR_SCRIPT_RUNNING = 18,
    MV_COLOR_SCRIPT_FINISHED = 19,
    MV_COLOR_SCRIPT_FINISHED_OK = 20,
    MV_COLOR_HELP_BORDER = 21,
    MV_COLOR_HELP_BACKGROUND = 22,
    MV_COLOR_HELP_BOLD = 23,
    MV_COLOR_HELP_LINK = 24,
    MV_COLOR_HELP_LINK_SELECTED = 25,
};
constexpr int MV_COLOR_TABLE_SIZE = 26;

struct color_entry {
    bool bold = false;
    mv_color foreground = MV_COLOR_WHITE;
    mv_color background = MV_COLOR_BLACK;
    bool operator==(const color_entry&) const = default;
};

using color_table = std::array<color_entry, MV_COLOR_TABLE_SIZE>;

// The theme in use: the built-in values until the colour file is read.
extern color_table mv_color_table;

// The values that hold when no colour file says otherwise.
const color_table& builtin_color_table();

// A colour pair number: foreground x 8 + background.
constexpr int color_pair(mv_color foreground, mv_color background) {
    return foreground * 8 + background;
}
constexpr mv_color pair_foreground(int pair) {
    return static_cast<mv_color>((pair / 8) & 7);
}
constexpr mv_color pair_background(int pair) {
    return static_cast<mv_color>(pair & 7);
}

// The pair number of a table entry.
int color_pair_number(color_index index);
// MV_A_BOLD when the entry is bold, else MV_A_NORMAL.
attribute_bits color_bold_attr(color_index index);

// The HTML style text of a cell with these attributes and pair, for HTML captures and dumps:
// style="color: ...; background-color: ...; text-decoration: ...; font-weight: normal".
std::string color_to_html(attribute_bits attrs, int pair);
