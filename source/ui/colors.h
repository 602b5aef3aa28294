// The colour file and the colours given to curses. The table itself is core/color_table.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/color_table.h"
#include "emulation/screen.h"

// The built-in colours, then those of the colour file, then the curses colour pairs. Called by
// screen_setup once curses runs colour.
void setup_colors();
// Defines the curses colour pairs: bright colours show bold text where the terminal has them.
void define_color_pairs();

// The colour file in the preferences directory.
std::filesystem::path get_colors_filename();

// A table entry as a cell's attribute word.
cell_attr terminal_cell_color(color_index index);

// Reads a colour file into mv_color_table and gives the emulations its terminal colours. When the file does
// not exist, writes the default one and keeps the built-in values; false then, and false when it cannot be
// read (errno set).
bool load_colors(const std::filesystem::path& path);
// Writes the default colour file: the active theme and five others as comments. False on failure.
bool create_colors_file(const std::filesystem::path& path);
// The text of the default colour file; `remapped` when the terminal's colours were set to the DOS
// ones, which its header then says.
std::string default_colors_file_text(bool remapped);

// One "foreground, background[, bold]" value into an entry; a value without a comma changes nothing.
void parse_color_entry(color_entry& entry, std::string_view value);
// The colour that a text begins with (any case; brown is yellow, grey and gray are white), else `old`.
mv_color parse_color_name(mv_color old, std::string_view text);

// Screen lines from a text-mode screen image: two bytes a cell (a CP437 character and a VGA
// attribute byte: foreground in bits 0-2, bright in bit 3, background in bits 4-6), 80 cells a row.
// A new line begins after every 80th cell, so a whole image ends with an empty line.
std::vector<scrollback_line> load_info_screen_logo(std::span<const std::uint8_t> image);
