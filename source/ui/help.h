// The manual that Mivro carries inside itself, parsed into topics, and the browser that shows them.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <vector>

// A character of a help line with this bit set is drawn bold; the character is the bits below it.
constexpr wchar_t HELP_BOLD = 0x8000;
// Characters a help line holds at most.
constexpr std::size_t HELP_LINE_WIDTH = 76;

struct help_link {
    std::wstring label;
    std::string key;      // the topic it leads to
    int line_number = 0;  // the line of its topic it stands on, from 0
    int x = 0;            // its column on that line
};

struct help_topic {
    std::string key;
    std::wstring title;
    std::vector<std::wstring> lines;
    std::vector<help_link> links;
};

// The built-in manual text, as the build embeds it.
std::string_view help_source_text();

// Parses a manual text into topics, newest first (as find_topic searches). Lines and links before
// the first topic are dropped. Does not add the options or the index.
std::list<help_topic> parse_help_text(std::string_view text);

// Parses the built-in text, appends every option's description to CONFIGURATION and builds the
// HELP_INDEX topic. Later calls do nothing.
void setup_help();
// The topics that setup_help made, newest first.
const std::list<help_topic>& help_topics();
// The first topic with exactly this key, or null.
const help_topic* find_topic(std::string_view key);

// Copies an 8-bit text, turning "&#NNN;" and "&#xHHH;" into their characters; any other "&" stays.
std::wstring convert_unicode(std::string_view text);

// Shows the help browser at a topic until the user leaves it (ESC or backquote); sets the full-redraw
// flag on the way out. A key without a topic shows HELP_NOP.
void help_browser(std::string_view key);
// The browser at the topic of a screen: 0 Batch Entry Window, 1 modem configuration, 2 serial
// parameters, 3 phone book, 4 phone book entry, 5 TERMINAL command menu, 6 transfer protocols,
// 7 emulation, 8 translate tables, 9 code page, 10 function keys; any other number HELP_NOP.
void launch_help(int screen);
// The key launch_help opens for a screen number.
std::string_view help_screen_key(int screen);
