/*
 * Draws two screens over an 80 by 24 area centred by menu_origin, to which the tables and drawing
 * helpers add their own coordinates. The command menu is painted from two tables, but
 * is_menu_command decides which Alt keys leave it; such a key is handed to
 * console_keyboard_handler after the return to TERMINAL mode. The information screen paints a
 * logo, the version box and, while online, the connection, then moves a small figure a step at a
 * time. A full repaint of either screen happens only while mv_screen_dirty is set, and clears it.
 */
#include "terminal/command_menu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/color_table.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/states.h"
#include "core/status.h"
#include "link/net.h"
#include "link/ssh.h"
#include "terminal/commands.h"
#include "terminal/console.h"
#include "ui/colors.h"
#include "ui/help.h"
#include "ui/screen.h"

namespace {
constexpr const char* build_date = __DATE__;

struct origin {
    int x, y;
};

// A 100 by 40 screen gives 10, 8; one smaller than 80 by 24 gives 0 and never a negative start.
origin menu_origin() {
    return {std::max(0, (WIDTH - 80) / 2), std::max(0, (HEIGHT - 24) / 2)};
}

void draw_bottom_prompt(std::string_view prompt) {
    screen_put_hline_color_yx(HEIGHT - 1, 0, L'\u2591', WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    // Centred by bytes, which equal columns as long as the prompt is plain ASCII: 50 of them on 80
    // columns start at 15.
    screen_put_str_color_yx(HEIGHT - 1, std::max(0, (WIDTH - static_cast<int>(prompt.size())) / 2), prompt,
                            MV_COLOR_STATUS_ITEM_ENABLED);
}

// A title between two horizontal rules, all relative to the menu's origin. For BEFORE the left
// rule covers columns 2 to 20, the text 21 to 28 and the right rule 29 to 47; a title of another
// length needs its right rule moved and resized with it.
struct heading {
    int row, left, left_length;
    const char* text;
    int text_column, right, right_length;
};

constexpr heading headings[] = {
    {1, 2, 19, " BEFORE ", 21, 29, 19}, {3, 2, 19, " DURING ", 21, 29, 19},
    {11, 2, 19, " AFTER ", 21, 28, 20}, {15, 2, 19, " SETUP ", 21, 28, 20},
    {19, 2, 20, " OS ", 21, 25, 23},    {1, 52, 8, " TOGGLES ", 60, 69, 9},
};

// Each key is padded to seven cells, because the text is put right behind it and the texts line up
// only if the widths agree.
struct entry {
    int row, column;
    const char* key;
    const char* text;
};

// Display only: to run from the menu, a new Alt key must also pass is_menu_command and be handled
// by console_keyboard_handler.
constexpr entry entries[] = {
    {2, 2, "Alt-D  ", "Phone Book"},
    {2, 27, "Alt-G  ", "Term Emulation"},
    {4, 2, "Alt-C  ", "Clear Screen"},
    {4, 27, "Alt-T  ", "Screen Dump"},
    {5, 2, "Alt-F  ", "Execute Script"},
    {5, 27, "Alt-Y  ", "COM Parameters"},
    {6, 2, "Alt-K  ", "Send BREAK"},
    {6, 27, " PgUp  ", "Upload Files"},
    {7, 2, "Alt-P  ", "Capture File"},
    {7, 27, " PgDn  ", "Download Files"},
    {8, 2, "Alt-Q  ", "QuickLearn"},
    {8, 27, "Alt-\\  ", "Alt Code Key"},
    {9, 2, "Alt-S  ", "Split Screen"},
    {9, 27, "Alt-;  ", "Codepage"},
    {10, 27, "Alt-/  ", "Scroll Back"},
    {12, 2, "Alt-H  ", "Hangup/Close"},
    {12, 27, "Alt-M  ", "Mail Reader"},
    {13, 2, "Alt-L  ", "Log View"},
    {13, 27, "Alt-X  ", "Exit Mivro"},
    {16, 2, "Alt-A  ", "Translate Tables"},
    {16, 27, "Alt-N  ", "Configuration"},
    {17, 2, "Alt-J  ", "Function Keys"},
    {17, 27, "Alt-:  ", "Colors"},
    {20, 2, "Alt-O  ", "Modem Config"},
    {20, 27, "Alt-V  ", "View a File"},
    {21, 2, "Alt-R  ", "OS Shell"},
    {21, 27, "Alt-W  ", "List Directory"},
    {2, 52, "Alt-0  ", "Session Log"},
    {3, 52, "Alt-1  ", "XON/XOFF Flow Ctrl"},
    {4, 52, "Alt-2  ", "Backspace/Del Mode"},
    {5, 52, "Alt-3  ", "Line Wrap"},
    {6, 52, "Alt-4  ", "Display NULL"},
    {7, 52, "Alt-5  ", "Host Mode"},
    {8, 52, "Alt-6  ", "Batch Entry Window"},
    {9, 52, "Alt-7  ", "Status Line Info"},
    {10, 52, "Alt-8  ", "Hi-Bit Strip"},
    {11, 52, "Alt-9  ", "Serial Port"},
    {12, 52, "Alt-B  ", "Beeps & Bells"},
    {13, 52, "Alt-E  ", "Half/Full Duplex"},
    {14, 52, "Alt-I  ", "Mivro Information"},
    {15, 52, "Alt-U  ", "Scrollback Record"},
    {16, 52, "Alt-=  ", "Doorway Mode"},
    {17, 52, "Alt--  ", "Status Lines"},
    {18, 52, "Alt-+  ", "CR/CRLF Mode"},
    {19, 52, "Alt-,  ", "ANSI Music"},
};

// Z is left out, since Alt-Z opens this very menu.
bool is_menu_command(int key) {
    static constexpr std::string_view others = "+,-/:;=\\";
    if (key >= '0' && key <= '9') return true;
    if ((key >= 'A' && key <= 'Y') || (key >= 'a' && key <= 'y')) return true;
    // The range test comes before the cast: key 299 would otherwise shrink to 43, a '+', and pass
    // for a command.
    return key > 0 && key < 128 && others.find(static_cast<char>(key)) != std::string_view::npos;
}

// The information screen's animation: a figure that walks along the box and rests at each end.
struct info_state {
    int calls = 0;
    // Runs from 0 to 20, counted from the first cell inside the figure's box.
    int position = 0;
    bool rightwards = true;
    int pause = 0;
    std::vector<scrollback_line> logo;  // made on first display
};
info_state info;

// The logo is a text-mode picture, 80 by 25 cells of a code page 437 character and a VGA attribute.
constexpr int logo_rows = 25, logo_columns = 80;
constexpr std::uint8_t bright_blue = 0x09, dark_grey = 0x08, cyan_on_blue = 0x1B, bright_green = 0x0A;

// Cells lie row by row, two bytes each. Callers of put and fill stay within rows 0 to 24 and
// columns 0 to 79, and the ends given to fill are included.
struct picture {
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(logo_rows * logo_columns * 2);
    void put(int row, int column, std::uint8_t ch, std::uint8_t attr) {
        // Row 3, column 4 is byte (3 * 80 + 4) * 2 = 488, with its attribute at 489.
        auto at = static_cast<std::size_t>((row * logo_columns + column) * 2);
        cells[at] = ch;
        cells[at + 1] = attr;
    }
    void fill(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr) {
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column) put(row, column, ch, attr);
    }
    // A box with its corners, its top and bottom edges and its sides, each a character of its own.
    void box(int top, int left, int bottom, int right, const std::uint8_t (&edges)[6], std::uint8_t attr) {
        fill(top, left, top, right, edges[4], attr);
        fill(bottom, left, bottom, right, edges[4], attr);
        fill(top, left, bottom, left, edges[5], attr);
        fill(top, right, bottom, right, edges[5], attr);
        // The corners come last, because the edges above have run across them.
        put(top, left, edges[0], attr);
        put(top, right, edges[1], attr);
        put(bottom, left, edges[2], attr);
        put(bottom, right, edges[3], attr);
    }
};

// The program's name in large letters: '#' a full block, ',' its lower half, '\'' its upper half.
constexpr std::array<std::string_view, 4> logo_letters{
    "#, ,#  #  #   #  #'',  ,'',",
    "# ' #  #  ', ,'  #,,'  #  #",
    "#   #  #   # #   # ',  #  #",
    "'   '  '    '    '  '   '' ",
};

// Later drawing covers earlier, so the order is ground, frame, shadow, boxes, letters. The result
// is the raw cell bytes that load_info_screen_logo takes.
std::vector<std::uint8_t> logo_picture() {
    // Corners top-left, top-right, bottom-left, bottom-right, then the top and bottom edge and the sides.
    constexpr std::uint8_t single[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
    constexpr std::uint8_t double_ends[6] = {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};
    constexpr std::uint8_t double_line[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
    picture p;
    p.fill(0, 0, logo_rows - 1, logo_columns - 1, 0xB0, bright_blue);
    p.box(0, 0, logo_rows - 1, logo_columns - 1, single, bright_blue);
    // The frame's right side and bottom lie in shadow.
    p.fill(0, logo_columns - 1, logo_rows - 1, logo_columns - 1, single[5], dark_grey);
    p.fill(logo_rows - 1, 0, logo_rows - 1, logo_columns - 1, single[4], dark_grey);
    // The two shadow fills ran over three corners; these lines put their shapes back. The top left
    // corner keeps the bright blue.
    p.put(0, logo_columns - 1, single[1], dark_grey);
    p.put(logo_rows - 1, 0, single[2], dark_grey);
    p.put(logo_rows - 1, logo_columns - 1, single[3], dark_grey);
    // The box that holds the version, and the one along which the figure walks.
    p.box(3, 4, 8, 26, double_ends, dark_grey);
    p.fill(4, 5, 7, 25, 0xB1, dark_grey);
    p.box(2, 53, 5, 75, double_line, dark_grey);
    // In code page 437 0xF0 is the same sign, U+2261, that animate puts back behind the figure.
    p.fill(3, 54, 4, 74, 0xF0, dark_grey);
    for (std::size_t row = 0; row < logo_letters.size(); ++row)
        for (std::size_t column = 0; column < logo_letters[row].size(); ++column) {
            char c = logo_letters[row][column];
            std::uint8_t ch = c == '#' ? 0xDB : c == ',' ? 0xDC : c == '\'' ? 0xDF : ' ';
            // Columns 0 to 5 hold the first letter and its gap, which get a colour of their own.
            // In the picture the name takes rows 20 to 23 and columns 44 to 70, inside the frame.
            p.put(20 + static_cast<int>(row), 44 + static_cast<int>(column), ch,
                  column < 6 ? cyan_on_blue : bright_green);
        }
    // A member of a local is not moved by a plain return, so without std::move the bytes would be
    // copied.
    return std::move(p.cells);
}

void draw_logo(origin o) {
    if (info.logo.empty()) info.logo = load_info_screen_logo(logo_picture());
    for (std::size_t row = 0; row < info.logo.size(); ++row) {
        const scrollback_line& line = info.logo[row];
        for (int i = 0; i < line.length && o.x + i < WIDTH; ++i) {
            const cell& c = line.cells[static_cast<std::size_t>(i)];
            screen_put_cell_yx(o.y + static_cast<int>(row), o.x + i, static_cast<wchar_t>(c.ch),
                               cell_bits(c.attr), cell_pair(c.attr));
        }
    }
}

// The inside of the version box: four lines of 21 cells, each padded or cut to them so that none
// reaches the box's border.
void draw_version(origin o) {
    int pair = color_pair(MV_COLOR_WHITE, MV_COLOR_YELLOW);
    const std::string lines[] = {"  Mivro 1.0beta", "  Linux", std::string("  Built ") + build_date, ""};
    for (int i = 0; i < 4; ++i) {
        std::string line = lines[i];
        // Cuts as well as pads: the build line takes 8 + 11 = 19 cells and gets two blanks, and
        // the empty line becomes 21 blanks that hide the logo's pattern.
        line.resize(21, ' ');
        screen_put_str_attr_yx(o.y + 4 + i, o.x + 5, line, MV_A_BOLD, pair);
    }
}

void connection_row(origin o, int row, const char* label, const std::string& value) {
    screen_put_str_color_yx(o.y + row, o.x + 4, label, MV_COLOR_MENU_TEXT);
    screen_put_str_color_yx(o.y + row, o.x + 16, value, MV_COLOR_MENU_COMMAND);
}

void draw_connection(origin o) {
    bool modem = mv_status.method == MV_DIAL_METHOD_MODEM;
    // Covers part of the logo, so it must be drawn after it. A modem call has only two rows to
    // show, and the function returns early for it.
    screen_draw_box(o.x + 2, o.y + 10, o.x + 77, o.y + (modem ? 18 : 19));
    screen_put_str_color_yx(o.y + 10, o.x + 29, " Current Connection ", MV_COLOR_WINDOW_BORDER);
    connection_row(o, 11, "System", wcs_to_mbs(mv_status.remote_phonebook_name));
    if (modem) {
        connection_row(o, 12, "Number", mv_status.remote_address);
        return;
    }
    connection_row(o, 12, "Hostname", mv_status.remote_address);
    connection_row(o, 13, "IP Address", net_is_connected() ? net_ip_address() : mv_status.remote_address);
    connection_row(o, 14, "IP Port", mv_status.remote_port);
    if (mv_status.method == MV_DIAL_METHOD_SSH && ssh_session_open())
        connection_row(o, 16, "Server Key", ssh_server_fingerprint());
}

// One step: rest if a pause is running, otherwise restore the two cells under the figure, move it
// by one and draw it again.
void animate(origin o) {
    if (info.pause > 0) {
        --info.pause;
        return;
    }
    int column = o.x + 54 + info.position;
    screen_put_cell_yx(o.y + 3, column, L'\u2261', MV_A_BOLD, 0);
    screen_put_cell_yx(o.y + 4, column, L'\u2261', MV_A_BOLD, 0);
    info.position += info.rightwards ? 1 : -1;
    // At 20 the figure stands in column 74, the last inside the box; it turns there and at 0, then
    // rests for ten steps.
    if ((info.rightwards && info.position >= 20) || (!info.rightwards && info.position <= 0)) {
        info.rightwards = !info.rightwards;
        info.pause = 10;
    }
    int pair = color_pair(MV_COLOR_BLUE, MV_COLOR_BLACK);
    screen_put_cell_yx(o.y + 3, o.x + 54 + info.position, L'\u2320', MV_A_BOLD, pair);
    screen_put_cell_yx(o.y + 4, o.x + 54 + info.position, L'\u2321', MV_A_BOLD, pair);
    screen_flush();
}
}  // namespace

void console_menu_refresh() {
    if (!mv_screen_dirty) return;
    console_refresh(false);
    origin o = menu_origin();
    screen_draw_box(o.x, o.y, o.x + 80, o.y + 24);
    screen_put_str_color_yx(o.y, o.x + 33, " COMMAND MENU ", MV_COLOR_WINDOW_BORDER);
    screen_put_str_color_yx(o.y + 23, o.x + 69, "F1 Help", MV_COLOR_WINDOW_BORDER);
    draw_bottom_prompt(" Select a Command    ESC/`-Return to TERMINAL Mode ");
    for (const auto& h : headings) {
        screen_put_hline_color_yx(o.y + h.row, o.x + h.left, L'\u2500', h.left_length, MV_COLOR_MENU_TEXT);
        screen_put_hline_color_yx(o.y + h.row, o.x + h.right, L'\u2500', h.right_length, MV_COLOR_MENU_TEXT);
        // Written after the rules: the left rule of OS reaches column 21, and that last cell gives
        // way to the text.
        screen_put_str_color_yx(o.y + h.row, o.x + h.text_column, h.text, MV_COLOR_MENU_TEXT);
    }
    for (const auto& e : entries) {
        screen_put_str_color_yx(o.y + e.row, o.x + e.column, e.key, MV_COLOR_MENU_COMMAND);
        screen_put_str_color(e.text, MV_COLOR_MENU_TEXT);
    }
    screen_put_str_color_yx(o.y + 21, o.x + 52, "Mivro 1.0beta Production", MV_COLOR_MENU_COMMAND);
    screen_put_str_color_yx(o.y + 22, o.x + 52, std::string("Compiled ") + build_date, MV_COLOR_MENU_COMMAND);
    screen_flush();
    mv_screen_dirty = false;
}

void console_menu_keyboard_handler(int key, int flags) {
    bool alt = flags & MV_KEY_FLAG_ALT;
    if ((alt && is_menu_command(key)) || key == MV_KEY_NPAGE || key == MV_KEY_PPAGE) {
        // The state changes before the key is handed on, because a command such as Alt-D switches
        // the state itself and a later switch here would undo it.
        switch_state(MV_STATE_CONSOLE);
        mv_screen_dirty = true;
        // Drawn at once, so that a dialog or notice of the command stands over the terminal and
        // not over the menu.
        console_refresh(true);
        console_keyboard_handler(key, flags);
        return;
    }
    if (key == MV_KEY_F1) launch_help(5);
    if (key == 27 || key == '`') switch_state(MV_STATE_CONSOLE);
}

void console_info_refresh() {
    ++info.calls;
    // The figure moves on every second call: the first returns here with calls at 1, the second
    // goes on and sets it back to 0. A dirty screen is drawn without waiting.
    if (!mv_screen_dirty && info.calls == 1) return;
    info.calls = 0;
    origin o = menu_origin();
    if (mv_screen_dirty) {
        screen_clear();
        draw_bottom_prompt(" ESC/`-Return to TERMINAL Mode ");
        draw_logo(o);
        draw_version(o);
        if (mv_status.online) draw_connection(o);
        mv_screen_dirty = false;
    }
    animate(o);
}

void console_info_keyboard_handler(int key, int flags) {
    if (key == 27 || key == '`') switch_state(MV_STATE_CONSOLE);
}
