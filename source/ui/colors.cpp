/*
 * Reads the user's colour file into the colour table, writes a default file when there is none,
 * and turns the program's colours and attributes into curses pairs. At startup setup_colors fills
 * the table with the built-in theme, lets the file's lines override it and then defines the pairs.
 * define_color_pairs chooses a pair layout by what the terminal offers and notes it in a small
 * shared state. look_of_cell reads that state to pick a pair, so the two must agree on the
 * numbering, and the pairs have to be defined before anything is drawn. The logo loader at the end
 * converts a DOS text screen image into scrollback lines.
 */
#include "ui/colors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "core/codepage.h"
#include "core/common.h"
#include "platform/files.h"
#include "ui/curses_bridge.h"

namespace {
// Set by define_color_pairs and read by look_of_cell.
struct colors_state {
    // 64 while bold text is drawn in the bright colours (pairs 64 up), 0 when the terminal has none.
    int bright_offset = 0;
    // The curses pair that shows white on black.
    short default_pair = 0;
};
colors_state colors;

// The file's keys, longer keys before those that begin them, so that the first prefix match is right.
struct color_key {
    std::string_view key;
    color_index index;
};
// With "phonebook.entry" ahead of "phonebook.entry_tagged", a line for tagged entries would change
// the plain ones. A new key has to go above any key here that is a prefix of it.
constexpr color_key read_order[] = {
    {"status_line.item_enabled", MV_COLOR_STATUS_ITEM_ENABLED},
    {"status_line.item_disabled", MV_COLOR_STATUS_ITEM_DISABLED},
    {"terminal.header_lines", MV_COLOR_TERMINAL_HEADER_LINES},
    {"terminal.normal", MV_COLOR_TERMINAL_NORMAL},
    {"terminal.background", MV_COLOR_TERMINAL_BACKGROUND},
    {"terminal.debug_sent_color", MV_COLOR_TERMINAL_DEBUG_SENT},
    {"window.border", MV_COLOR_WINDOW_BORDER},
    {"window.normal", MV_COLOR_WINDOW_NORMAL},
    {"menu_item.command_unavailable", MV_COLOR_MENU_COMMAND_UNAVAILABLE},
    {"menu_item.command", MV_COLOR_MENU_COMMAND},
    {"menu_item.text", MV_COLOR_MENU_TEXT},
    {"field_label", MV_COLOR_FIELD_LABEL},
    {"field_text", MV_COLOR_FIELD_TEXT},
    {"phonebook.entry_tagged", MV_COLOR_PHONEBOOK_ENTRY_TAGGED},
    {"phonebook.entry", MV_COLOR_PHONEBOOK_ENTRY},
    {"phonebook.selected_tagged", MV_COLOR_PHONEBOOK_SELECTED_TAGGED},
    {"phonebook.selected", MV_COLOR_PHONEBOOK_SELECTED},
    {"phonebook.field_text", MV_COLOR_PHONEBOOK_FIELD_TEXT},
    {"script.label_running", MV_COLOR_SCRIPT_RUNNING},
    {"script.label_finished_ok", MV_COLOR_SCRIPT_FINISHED_OK},
    {"script.label_finished", MV_COLOR_SCRIPT_FINISHED},
    {"help.border", MV_COLOR_HELP_BORDER},
    {"help.background", MV_COLOR_HELP_BACKGROUND},
    {"help.bold", MV_COLOR_HELP_BOLD},
    {"help.link_selected", MV_COLOR_HELP_LINK_SELECTED},
    {"help.link", MV_COLOR_HELP_LINK},
};

struct color_name {
    std::string_view name;
    mv_color color;
};
// Several names share a colour: brown is yellow, and grey and gray are white, each told from its
// bright form by the bold flag. No name is the beginning of another, so the order of the rows does
// not matter to the prefix match.
constexpr color_name color_names[] = {
    {"blue", MV_COLOR_BLUE},  {"white", MV_COLOR_WHITE},     {"black", MV_COLOR_BLACK},
    {"red", MV_COLOR_RED},    {"green", MV_COLOR_GREEN},     {"yellow", MV_COLOR_YELLOW},
    {"cyan", MV_COLOR_CYAN},  {"magenta", MV_COLOR_MAGENTA}, {"brown", MV_COLOR_YELLOW},
    {"grey", MV_COLOR_WHITE}, {"gray", MV_COLOR_WHITE},
};

// Only the text is lowered, so the prefix has to be given in lower case. The cast is needed
// because tolower is undefined for negative char values.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips the front only; the callers compare prefixes, so blanks or other text after a word do no
// harm.
std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

// A line that is no setting, or whose key is unknown, is passed over without a message, and its
// table entry keeps the colours it had.
void read_color_line(std::string_view line) {
    line = trim_blanks(line);
    if (line.empty() || line.front() == '#') return;
    auto equals = line.find('=');
    if (equals == std::string_view::npos) return;
    std::string_view key = trim_blanks(line.substr(0, equals));
    std::string_view value = skip_blanks(line.substr(equals + 1));
    if (value.empty()) return;
    for (const auto& row : read_order) {
        // Keys are matched with their case, unlike the colour names. The search ends at the first
        // match, which is what makes the order of read_order count.
        if (key.starts_with(row.key)) {
            parse_color_entry(mv_color_table[row.index], value);
            return;
        }
    }
}

// One theme as the file writes it: a value text ("blue, white" or "blue, white, bold") for each key,
// in the file's key order.
constexpr std::string_view file_keys[MV_COLOR_TABLE_SIZE] = {
    "status_line.item_enabled",
    "status_line.item_disabled",
    "terminal.header_lines",
    "terminal.normal",
    "terminal.background",
    "terminal.debug_sent_color",
    "window.border",
    "window.normal",
    "menu_item.command",
    "menu_item.command_unavailable",
    "menu_item.text",
    "field_label",
    "field_text",
    "phonebook.entry",
    "phonebook.entry_tagged",
    "phonebook.selected",
    "phonebook.selected_tagged",
    "phonebook.field_text",
    "script.label_running",
    "script.label_finished",
    "script.label_finished_ok",
    "help.border",
    "help.background",
    "help.bold",
    "help.link",
    "help.link_selected",
};

// values runs parallel to file_keys, which is a different order from that of read_order. The keys
// are not repeated here, so a key added or moved there needs the same change in each theme.
struct theme {
    std::string_view title;  // empty for the active theme
    std::string_view values[MV_COLOR_TABLE_SIZE];
};

// The first theme is the one written as live settings; default_colors_file_text writes the rest
// commented out under their titles.
constexpr theme themes[] = {
    {"", {"blue, white",         "black, white",       "cyan, black, bold",  "white, black",
          "white, black",        "green, black, bold", "blue, black, bold",  "black, blue",
          "yellow, blue, bold",  "black, blue, bold",  "white, blue",        "white, blue",
          "yellow, black, bold", "white, blue",        "yellow, blue, bold", "white, black",
          "yellow, black, bold", "black, white",       "green, blue, bold",  "red, blue, bold",
          "yellow, blue, bold",  "white, black, bold", "white, blue",        "yellow, blue, bold",
          "black, cyan",         "white, cyan, bold"}},
    {"# These colors match the Pelkan 5.0 \"Custom Shades\" theme from a fresh install",
     {"blue, white",        "black, white",        "yellow, blue, bold", "white, blue",
      "white, blue",        "green, blue, bold",   "black, cyan, bold",  "blue, cyan",
      "yellow, cyan, bold", "black, cyan, bold",   "blue, cyan",         "blue, cyan",
      "white, black, bold", "blue, cyan",          "yellow, cyan, bold", "white, black, bold",
      "white, black, bold", "black, white",        "green, cyan, bold",  "red, cyan, bold",
      "yellow, cyan, bold", "white, black, bold",  "white, blue",        "yellow, blue, bold",
      "black, magenta",     "white, magenta, bold"}},
    {"# These colors match the Pelkan 5.0 \"Purple Shades\" theme",
     {"magenta, white, bold",  "black, white, bold",   "magenta, black, bold",  "cyan, black",
      "cyan, black",           "green, black, bold",   "magenta, black, bold",  "white, magenta",
      "yellow, magenta, bold", "black, magenta, bold", "white, magenta",        "white, magenta",
      "magenta, black, bold",  "white, magenta",       "yellow, magenta, bold", "magenta, black, bold",
      "magenta, black, bold",  "black, white",         "green, magenta, bold",  "red, black",
      "yellow, magenta, bold", "white, cyan, bold",    "white, cyan",           "yellow, magenta, bold",
      "black, white",          "white, white, bold"}},
    {"# These colors match the Pelkan 5.0 \"Red Shades\" theme",
     {"white, red",          "black, red, bold",   "yellow, black, bold", "brown, black",
      "brown, black",        "green, black, bold", "red, black, bold",    "white, red",
      "yellow, red, bold",   "black, red, bold",   "white, red",          "white, red",
      "yellow, black, bold", "white, red",         "yellow, red, bold",   "yellow, black",
      "yellow, black, bold", "black, white",       "green, red, bold",    "red, black",
      "yellow, red, bold",   "white, red, bold",   "white, red",          "yellow, red, bold",
      "black, white",        "white, white, bold"}},
    {"# These colors match the Pelkan 5.0 \"Monochrome Shades\" theme",
     {"black, white",       "black, white, bold", "white, black, bold", "white, black",
      "white, black",       "black, white, bold", "white, black",       "white, black",
      "white, black, bold", "black, black, bold", "white, black",       "white, black",
      "black, white",       "white, black",       "white, black, bold", "black, white",
      "black, white",       "black, white",       "white, black, bold", "white, black",
      "white, black, bold", "white, black",       "white, black",       "white, black, bold",
      "black, white",       "white, white, bold"}},
    {"# These colors match the Pelkan 5.0 \"LCD Laptop Shades\" theme",
     {"white, white, bold", "black, white", "white, black", "white, black",       "white, black",
      "black, white, bold", "white, black", "white, black", "white, black",       "black, black, bold",
      "white, black",       "white, black", "black, white", "white, black",       "white, black",
      "black, white",       "black, white", "black, white", "white, black",       "white, black",
      "white, black",       "white, black", "white, black", "white, black, bold", "black, white",
      "white, white, bold"}},
};

// The header's words on the colours, for a terminal whose colours Mivro sets and for one whose it cannot.
constexpr std::string_view remapped_header[] = {
    "# Mivro remaps the curses colors to match DOS / VGA colors,",
    "# i.e. \"dark yellow\" is actually brown, \"bright black\"",
    "# is actually dark grey, etc.  For both the X11 build and most",
    "# X terminals, this works smoothly with no user intervention",
    "# required.  If for some reason XTerm does not display them",
    "# the same, the following lines can be added to the ~/.Xresources",
    "# file (remove the leading \"# \" first from each line):",
};
constexpr std::string_view unmapped_header[] = {
    "# The terminal this file was written on does not let Mivro change its",
    "# colors, so they show as the terminal's own, not as DOS / VGA colors",
    "# (where \"dark yellow\" is brown and \"bright black\" dark grey).  To",
    "# have XTerm show the DOS colors, the following lines can be added to",
    "# the ~/.Xresources file (remove the leading \"# \" first from each line):",
};

constexpr std::string_view file_header[] = {
    "# Mivro colors config file.",
    "#",
    "# Each line takes one of the forms below (second line indicates bold",
    "# foreground):",
    "#",
    "#   <label> = <foreground>, <background>",
    "#   <label> = <foreground>, <background>, bold",
    "#",
    "# Below are several sections that closely match the color themes supplied",
    "# with Pelkan 4.6/5.0.",
    "#",
};
constexpr std::string_view xresources_header[] = {
    "#",
    "# ! XTerm configuration to reproduce DOS colors.",
    "# ! The sixteen colours of a DOS text screen, by their red, green and blue values.",
    "# xterm*foreground: rgb:a8/a8/a8",
    "# xterm*background: rgb:00/00/00",
};
// The sixteen colours in curses' order, by their red, green and blue values on its scale of 0 to 1000:
// the eight of a DOS text screen (yellow shown as brown), then their bright forms.
struct rgb {
    short red, green, blue;
};
constexpr rgb dos_colors[16] = {
    {0, 0, 0},       {568, 0, 0},     {0, 568, 0},     {568, 215, 0},   {0, 0, 568},     {568, 0, 568},
    {0, 568, 568},   {568, 568, 568}, {215, 215, 215}, {999, 215, 215}, {215, 999, 215}, {999, 999, 215},
    {215, 215, 999}, {999, 215, 999}, {215, 999, 999}, {999, 999, 999},
};

// These serve only the text of the written file, numbered as in dos_colors. The values given to
// the terminal itself come from that table.
constexpr std::string_view xterm_colors[16] = {
    "00/00/00", "a8/00/00", "00/a8/00", "a8/54/00", "00/00/a8", "a8/00/a8", "00/a8/a8", "a8/a8/a8",
    "54/54/54", "fc/54/54", "54/fc/54", "fc/fc/54", "54/54/fc", "fc/54/fc", "54/fc/fc", "fc/fc/fc"};

void append_theme(std::string& text, const theme& t, std::string_view prefix) {
    for (int i = 0; i < MV_COLOR_TABLE_SIZE; ++i) {
        std::string key(file_keys[i]);
        // Pads the key so that the equals signs line up at column 26, with at least one blank
        // before them. Only "menu_item.command_unavailable", 29 characters long, exceeds that and
        // is padded to 30.
        key.resize(std::max<std::size_t>(key.size() + 1, 26), ' ');
        text += std::string(prefix) + key + "= " + std::string(t.values[i]) + "\n";
    }
}

// The emulations draw their normal text and the DEBUG dump's sent bytes in the theme's colours.
void set_terminal_colors() {
    // Both are copies made from the colour table, so they go stale when the table changes until
    // this runs again.
    mv_normal_color = terminal_cell_color(MV_COLOR_TERMINAL_NORMAL);
    mv_debug_sent_color = terminal_cell_color(MV_COLOR_TERMINAL_DEBUG_SENT);
}

void define_pair(int pair, int foreground, int background) {
    // Pairs beyond the terminal's number are skipped, so callers can lay out their full range
    // without checking each one.
    if (pair < COLOR_PAIRS)
        init_pair(static_cast<short>(pair), static_cast<short>(foreground), static_cast<short>(background));
}
}  // namespace

// Joins the table entry's bold flag and its two colours into one cell attribute, the form in which
// terminal cells carry them.
cell_attr terminal_cell_color(color_index index) {
    const color_entry& entry = mv_color_table[index];
    return make_cell_attr(color_bold_attr(index), entry.foreground, entry.background);
}

// Returns the old colour for an unknown name, so a misspelt word in the file leaves that part of
// the entry alone. The match is by prefix, at the very start of the text: "Blue " is blue, but "
// blue" is not recognised.
mv_color parse_color_name(mv_color old, std::string_view text) {
    for (const auto& row : color_names)
        if (starts_with_nocase(text, row.name)) return row.color;
    return old;
}

void parse_color_entry(color_entry& entry, std::string_view value) {
    auto comma = value.find(',');
    // Without a comma nothing is changed, not even the bold flag.
    if (comma == std::string_view::npos) return;
    // From here on bold has to be asked for again: "blue, white" over a bold entry makes it plain.
    entry.bold = false;
    entry.foreground = parse_color_name(entry.foreground, value.substr(0, comma));
    std::string_view rest = skip_blanks(value.substr(comma + 1));
    // A value such as "blue," sets the foreground, clears bold and keeps the old background.
    if (rest.empty()) return;
    auto second = rest.find(',');
    if (second == std::string_view::npos) {
        entry.background = parse_color_name(entry.background, rest);
        return;
    }
    // For "yellow, blue, bold" rest is "blue, bold" and second is 4, so "blue" becomes the
    // background and the text after the comma is compared with "bold". Any other third word leaves
    // the entry plain.
    entry.background = parse_color_name(entry.background, rest.substr(0, second));
    entry.bold = starts_with_nocase(skip_blanks(rest.substr(second + 1)), "bold");
}

namespace {
bool terminal_has_bright_colors() {
    // The bright layout uses pair numbers up to 128, so 128 pairs (0 to 127) would be one too few.
    // Both curses variables are set by start_color, which has to have run before.
    return COLORS >= 16 && COLOR_PAIRS > 128;
}

// Whether the terminal lets Mivro give its sixteen colours the DOS values.
bool terminal_takes_dos_colors() {
    // The same test decides whether define_color_pairs sets the colours and which header
    // create_colors_file writes, so the file's words agree with what the terminal does.
    return terminal_has_bright_colors() && can_change_color();
}
}  // namespace

std::string default_colors_file_text(bool remapped) {
    std::string text;
    for (auto line : file_header) text += std::string(line) + "\n";
    // The two headers are arrays of different lengths; as spans they have one type, which the
    // conditional needs.
    for (auto line : remapped ? std::span<const std::string_view>(remapped_header)
                              : std::span<const std::string_view>(unmapped_header))
        text += std::string(line) + "\n";
    for (auto line : xresources_header) text += std::string(line) + "\n";
    for (int i = 0; i < 16; ++i)
        text += "# xterm*color" + std::to_string(i) + ": rgb:" + std::string(xterm_colors[i]) + "\n";
    text += "# xterm*boldMode: false\n# xterm*colorBDMode: true\n# xterm*colorBD: rgb:fc/fc/fc\n#\n#\n";
    text += "# These colors match the Pelkan 5.0 \"Blue Shades\" theme, and are also the\n";
    text += "# default mivro theme if the colors.cfg file does not exist.\n\n";
    // The only settings in the text without a leading "#", so loading a fresh file applies this
    // theme and no other.
    append_theme(text, themes[0], "");
    for (std::size_t t = 1; t < std::size(themes); ++t) {
        text += "\n\n" + std::string(themes[t].title) + "\n\n";
        // The prefix makes read_color_line skip these lines. A user changes theme by removing it
        // from one block; where a key then appears twice, the later line wins.
        append_theme(text, themes[t], "# ");
    }
    return text;
}

bool create_colors_file(const std::filesystem::path& path) {
    return replace_file(path, default_colors_file_text(terminal_takes_dos_colors()));
}

// True only when the file was read. On false the colour table is untouched, and errno tells a
// missing file from one that could not be read.
bool load_colors(const std::filesystem::path& path) {
    auto lines = read_lines(path);
    if (!lines) {
        // Only a missing file is replaced: one that exists but cannot be read is the user's to mend.
        if (errno == ENOENT) {
            create_colors_file(path);
            // Writing the new file may have changed errno, so it is set again for the caller: the
            // result describes the read and not the creation.
            errno = ENOENT;
        }
        return false;
    }
    // Lines are applied on top of the present table, in file order, so a key the file leaves out
    // keeps its colours.
    for (const auto& line : *lines) read_color_line(line);
    set_terminal_colors();
    return true;
}

std::filesystem::path get_colors_filename() {
    return get_prefs_filename("colors.cfg");
}

void setup_colors() {
    // The built-in theme goes in first, so that each entry has a value whatever the file lacks.
    mv_color_table = builtin_color_table();
    // Before the options have named the preferences directory there is no colour file to read.
    if (!mv_prefs_dir.empty()) load_colors(get_colors_filename());
    // load_colors does this itself only after a successful read; the call here covers a missing
    // file and an empty preferences directory.
    set_terminal_colors();
    // Nothing has been received yet: what is printed before the emulation's first reset is normal text.
    mv_current_color = mv_normal_color;
    define_color_pairs();
}

void define_color_pairs() {
    // Starts from zero, so that a repeated call on a terminal without bright colours keeps no
    // offset from an earlier one.
    colors = {};
    if (terminal_takes_dos_colors()) {
        for (short i = 0; i < 16; ++i)
            init_color(i, dos_colors[i].red, dos_colors[i].green, dos_colors[i].blue);
    }
    if (terminal_has_bright_colors()) {
        // A pair's number is its foreground times 8 plus its background: pair 12 is 1 on 4, red on
        // blue, and pair 76 is its bright form, 9 on 4. The loop starts at 1 because curses keeps
        // pair 0 for the default colours and init_pair cannot set it.
        for (int pair = 1; pair < 64; ++pair) {
            define_pair(pair, pair / 8, pair % 8);
            define_pair(pair + 64, pair / 8 + 8, pair % 8);
        }
        // Black on black would be number 0, so it takes over 56, the number of white on black,
        // which moves to 64. Their bright forms lie 64 higher, at 120 and 128. These calls have to
        // follow the loop, which has given 56 and 120 other colours.
        define_pair(56, COLOR_BLACK, COLOR_BLACK);
        define_pair(120, 8, COLOR_BLACK);
        define_pair(64, COLOR_WHITE, COLOR_BLACK);
        define_pair(128, 15, COLOR_BLACK);
        colors.bright_offset = 64;
        colors.default_pair = 64;
        return;
    }
    // The same numbering without the bright half; bold is left to the terminal's own A_BOLD.
    for (int pair = 1; pair < 64; ++pair) define_pair(pair, pair / 8, pair % 8);
    define_pair(56, COLOR_BLACK, COLOR_BLACK);
    if (COLOR_PAIRS > 64) {
        define_pair(64, COLOR_WHITE, COLOR_BLACK);
        colors.default_pair = 64;
    } else {
        // With no pair 64 to spare, pair 0 itself is made white on black and becomes the default
        // pair, while 56 still stands for black on black.
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        colors.default_pair = 0;
    }
}

// Translates the attribute bits one by one, then maps the pair number to the layout that
// define_color_pairs set up.
curses_look look_of_cell(attribute_bits attrs, int pair) {
    attr_t curses_attrs = A_NORMAL;
    if (attrs & MV_A_BOLD) curses_attrs |= A_BOLD;
    if (attrs & MV_A_UNDERLINE) curses_attrs |= A_UNDERLINE;
    if (attrs & MV_A_REVERSE) curses_attrs |= A_REVERSE;
    if (attrs & MV_A_BLINK) curses_attrs |= A_BLINK;
    if (attrs & MV_A_DIM) curses_attrs |= A_DIM;
    if (attrs & MV_A_INVIS) curses_attrs |= A_INVIS;
    if (attrs & MV_A_ALTCHARSET) curses_attrs |= A_ALTCHARSET;
    // Keeps the number within the 64 plain combinations; the bright half is reached through the
    // offset below and not through the argument.
    pair &= 63;
    // Undoes the exchange made when the pairs were defined: 56, white on black, goes to the
    // default pair, and 0, black on black, goes to 56.
    int curses_pair = pair == 56 ? colors.default_pair : pair == 0 ? 56 : pair;
    if ((attrs & MV_A_BOLD) && colors.bright_offset) {
        // Bold becomes a bright foreground, and A_BOLD is dropped so that the terminal does not
        // embolden or brighten the text a second time. Bold white on black goes from 56 to 64 and
        // then to 128, which was defined as colour 15 on black.
        curses_pair += colors.bright_offset;
        curses_attrs &= ~A_BOLD;
    }
    // On a monochrome terminal no pairs exist, so just the attributes carry the look.
    if (!has_colors()) curses_pair = 0;
    return {curses_attrs, static_cast<short>(curses_pair)};
}

curses_look look_of_color(color_index color) {
    return look_of_cell(color_bold_attr(color), color_pair_number(color));
}

std::vector<scrollback_line> load_info_screen_logo(std::span<const std::uint8_t> image) {
    // The VGA colour numbers in Mivro's order.
    constexpr mv_color vga_colors[8] = {MV_COLOR_BLACK, MV_COLOR_BLUE,    MV_COLOR_GREEN,  MV_COLOR_CYAN,
                                        MV_COLOR_RED,   MV_COLOR_MAGENTA, MV_COLOR_YELLOW, MV_COLOR_WHITE};
    // One line is there from the start, so lines.back() is valid at once, and an empty image gives
    // a single empty line.
    std::vector<scrollback_line> lines(1);
    // Each cell is two bytes, a CP437 character and its VGA attribute. The condition i + 1 keeps
    // the second within the image, so an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
        std::uint8_t vga = image[i + 1];
        scrollback_line& line = lines.back();
        cell& c = line.cells[line.length++];
        c.ch = static_cast<char32_t>(codepage_char(MV_CODEPAGE_CP437, image[i]));
        // Bits 0 to 2 are the foreground, bit 3 its brightness and bits 4 to 6 the background; bit
        // 7 is ignored. 0x1F gives bold white on blue.
        c.attr = make_cell_attr((vga & 8) ? MV_A_BOLD : MV_A_NORMAL, vga_colors[vga & 7],
                                vga_colors[(vga >> 4) & 7]);
        // This has to come last in the loop, as growing the vector can move the lines and leave
        // line and c dangling. An image of whole rows ends with an empty line: 4000 bytes make 25
        // full lines and one empty one.
        if (line.length == 80) lines.emplace_back();
    }
    return lines;
}
