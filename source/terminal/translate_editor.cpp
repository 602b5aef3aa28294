/*
 * Draws the table selection menu and the two table editors, and carries out their keys. Opening an
 * editor copies one live table into the shared state m, and edits touch only that copy until
 * save_table puts it in force and writes the file. Key handlers change m and set mv_screen_dirty;
 * the refresh handlers return at once unless that flag is set, so a change that does not set it
 * stays off the screen. While m.editing is true, keys go to the value box instead of the movement
 * and command keys. The movement and value functions outside the namespace work on their arguments
 * alone, without m.
 */
#include "terminal/translate_editor.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>

#include "core/codepage.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/states.h"
#include "terminal/console.h"
#include "ui/dialog.h"
#include "ui/field.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/pickers.h"
#include "ui/prompts.h"
#include "ui/screen.h"

namespace {
constexpr int editor_width = 80, editor_height = 24;
constexpr int help_screen = 8;
// A Unicode page is 6 columns of 16. The range does not divide evenly by 96: 682 full pages end at
// U+FFBF, and the last page has 64 code points.
constexpr int unicode_page = 96, last_code_point = 0xFFFF;

// One state serves both editors. table decides which of the two copies is in use; the other may
// hold old contents and must not be read. set.window is a plain pointer to what window owns, so
// the two have to change together.
struct editor_state {
    translate_table_id table = MV_TRANSLATE_INPUT_8BIT;
    translate_8bit_table copy_8bit = identity_8bit_table();
    translate_unicode_table copy_unicode;
    int position = 0;      // a byte, or a code point of the 16-bit range
    bool editing = false;  // the value box is open
    window_ptr window;     // the value box's field, while it is open
    fieldset set;
};
editor_state m;

bool editing_unicode() {
    return m.table == MV_TRANSLATE_INPUT_UNICODE || m.table == MV_TRANSLATE_OUTPUT_UNICODE;
}

bool editing_input() {
    return m.table == MV_TRANSLATE_INPUT_8BIT || m.table == MV_TRANSLATE_INPUT_UNICODE;
}

// Returns a reference because it is used both ways: copy_live_table reads through it and
// save_table assigns through it.
translate_8bit_table& live_8bit() {
    return editing_input() ? translate_table_8bit_input : translate_table_8bit_output;
}

translate_unicode_table& live_unicode() {
    return editing_input() ? translate_table_unicode_input : translate_table_unicode_output;
}

// The file whose tables are in force: the one that was read or created last.
std::string file_8bit() {
    // The name is empty when no file is in force; the default then serves both as the name shown
    // in the frame and as the file that save_table writes.
    const std::string& name = translate_8bit_filename();
    return name.empty() ? "default.xl8" : name;
}

std::string file_unicode() {
    const std::string& name = translate_unicode_filename();
    return name.empty() ? "default.xlu" : name;
}

// Refreshes only the copy that the current table uses, so m.table must be set before the call.
// Whatever was edited in that copy is overwritten.
void copy_live_table() {
    if (editing_unicode())
        m.copy_unicode = live_unicode();
    else
        m.copy_8bit = live_8bit();
}

struct origin {
    int top, left;
};
// Centres the editor on the screen. The clamp keeps the origin at 0 on a screen smaller than 80 by
// 24, where the difference would be negative.
origin editor_origin() {
    return {std::max((HEIGHT - editor_height) / 2, 0), std::max((WIDTH - editor_width) / 2, 0)};
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; callers test the sign to tell
// the two apart.
int hex_digit(wchar_t ch) {
    if (ch >= L'0' && ch <= L'9') return ch - L'0';
    if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
    if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
    return -1;
}

// Controls, and the C1 range after DEL, show the PC's glyphs for them.
bool shown_as_pc_glyph(int ch) {
    return ch < 32 || (ch >= 127 && ch <= 159);
}

// Under the DEC codepage every byte is drawn from CP437, which is why the 8-bit refresh also names
// CP437 as the display codepage in that case.
wchar_t glyph_8bit(int byte) {
    auto b = static_cast<std::uint8_t>(byte);
    if (mv_status.codepage == MV_CODEPAGE_DEC || shown_as_pc_glyph(byte))
        return codepage_char(MV_CODEPAGE_CP437, b);
    return codepage_map_char(b);
}

// A character as the Unicode editor shows it: a combining mark over a dotted circle, and what
// cannot be shown on its own (a surrogate, an unprintable character) as a blank.
void draw_unicode_glyph(int y, int x, int ch) {
    if (shown_as_pc_glyph(ch)) {
        screen_put_char_color_yx(y, x, codepage_char(MV_CODEPAGE_CP437, static_cast<std::uint8_t>(ch)),
                                 MV_COLOR_MENU_COMMAND);
        return;
    }
    // Surrogates are given width -1 without asking wcwidth, so they take the same blank path as
    // unprintable characters. Width 0 means a combining mark, which needs the dotted circle as a
    // base to sit on.
    auto wide = static_cast<wchar_t>(ch);
    int width = (ch >= 0xD800 && ch <= 0xDFFF) ? -1 : wcwidth(wide);
    if (width == 0)
        screen_put_cell_marks_yx(y, x, std::wstring{L'\u25CC', wide}, color_bold_attr(MV_COLOR_MENU_COMMAND),
                                 color_pair_number(MV_COLOR_MENU_COMMAND));
    else
        screen_put_char_color_yx(y, x, width < 0 ? L' ' : wide, MV_COLOR_MENU_COMMAND);
}

// Draws what both editors have in common and leaves the flush to the caller, which still has the
// glyphs and the grid to add.
void draw_editor_frame(std::string_view idle_prompt, const std::string& file, std::string_view codepage) {
    console_refresh(false);
    origin o = editor_origin();
    screen_draw_box(o.left, o.top, o.left + editor_width, o.top + editor_height);
    std::string title = std::string(" ") + (editing_unicode() ? "Unicode " : "8-Bit ") +
                        (editing_input() ? "INPUT" : "OUTPUT") + " Strip/Replace Table ";
    screen_put_str_color_yx(o.top, o.left + (editor_width - static_cast<int>(title.size())) / 2, title,
                            MV_COLOR_WINDOW_BORDER);
    screen_put_str_color_yx(o.top + editor_height - 1, o.left + 70, "F1 Help", MV_COLOR_WINDOW_BORDER);
    draw_status_prompt(m.editing ? " ENTER-Save Changes  ESC/`-Exit " : idle_prompt);
    screen_put_str_color_yx(o.top + 1, o.left + 3, "File: ", MV_COLOR_MENU_TEXT);
    screen_put_str_color(file, MV_COLOR_MENU_COMMAND);
    screen_put_str_color_yx(o.top + 2, o.left + 3, "Display Codepage: ", MV_COLOR_MENU_TEXT);
    screen_put_str_color(codepage, MV_COLOR_MENU_COMMAND);
    // The columns here fix where the refresh handlers put the glyphs. "In Character |" is 14 cells
    // from column 21, so its gap is column 35; "Out Character |" is 15 cells from column 39, so
    // its gap is column 54. Changing this text means changing those numbers too.
    screen_put_str_color_yx(o.top + 3, o.left + 21, "In Character | |  Out Character | |",
                            MV_COLOR_MENU_TEXT);
}

// The keyboard is read from the main screen: its cursor goes where the field's is.
void follow_field_cursor() {
    // The window is null while the box is closed, and also right after a key has closed it, so the
    // handlers can call this after any key.
    if (m.window) screen_follow_window_cursor(*m.window);
}

// The value box holds its digits and one cell more, where the cursor stands after the last of them, so
// that Backspace reaches every digit and typing starts afresh once they are gone.
int value_box_width(int digits) {
    return digits + 1;
}

// The value box: its prompt, then its field in a window of its own where the editor is now.
void draw_value_box(const std::string& label, int column, int digits) {
    origin o = editor_origin();
    screen_put_str_color_yx(o.top + 21, o.left + 25, label, MV_COLOR_MENU_COMMAND);
    screen_flush();
    // The window is made anew on each redraw, and the field set must be pointed at the new one
    // straight away, since assigning m.window gives up the old one. The field's contents live in
    // m.set, so what was typed survives the redraw.
    m.window = screen_subwin(1, value_box_width(digits), o.top + 21, o.left + column);
    m.set.window = m.window.get();
    if (!m.window) return;
    cursor_on();
    fieldset_render(m.set);
    follow_field_cursor();
}

// Returns to the idle editor without storing anything. The field set is cleared before the window
// is released, so that it does not keep a pointer to a window that is gone. translate_editor_open
// calls it too, so a box left open never carries over to the next table.
void close_value_box() {
    m.editing = false;
    m.set = {};
    m.window.reset();
    cursor_off();
    mv_screen_dirty = true;
}

// The box for the selected position's value; the editor stays as it was when the box does not fit.
void open_value_box(const std::wstring& value, int column, int digits) {
    origin o = editor_origin();
    // This window only tests whether the box fits and is not kept; draw_value_box makes the real
    // one at the next refresh. The size and place must match the ones used there, or the test
    // would answer for another box.
    if (!check_form_window(screen_subwin(1, value_box_width(digits), o.top + 21, o.left + column))) {
        mv_screen_dirty = true;
        return;
    }
    field f = new_field(value_box_width(digits), 0, 0, true, MV_COLOR_FIELD_TEXT, MV_COLOR_FIELD_LABEL);
    // The capacity is one less than the width: the extra cell is for the cursor and takes no
    // digit. For a byte that is 3 digits in 4 cells.
    f.capacity = static_cast<std::size_t>(digits);
    field_set_value(f, value);
    m.set.fields = {f};
    m.set.active_index = 0;
    m.editing = true;
    mv_screen_dirty = true;
}

// A key while the value box is open: Enter stores what was typed, ESC and backquote drop it, and only
// the characters that `allowed` takes are typed.
template <typename Store>
void value_box_key(int key, int flags, bool (*allowed)(wchar_t), Store store) {
    keystroke k{key, flags};
    if (is_enter_key(k)) {
        // The value has to be read before close_value_box, which empties the field set. Enter
        // marks the tables as unsaved even when the value is the one that was there, so leaving
        // the editor will ask.
        store(field_get_value(m.set.active()));
        translate_tables_saved = false;
        close_value_box();
    } else if (is_cancel_key(k)) {
        close_value_box();
    } else if (is_character(k)) {
        // A character with Alt, or one that is not allowed, is swallowed here; it does not fall
        // through to the editing keys below.
        if (!(flags & MV_KEY_FLAG_ALT) && allowed(static_cast<wchar_t>(key))) fieldset_keystroke(m.set, key);
    } else {
        fieldset_standard_key(m.set, k);
    }
}

// The file holds an input and an output table together, so both live tables are written: the
// edited one, just replaced by the copy, and the other as it stands in force. The copy must
// therefore go live before the write.
void save_table() {
    if (editing_unicode()) {
        live_unicode() = m.copy_unicode;
        write_translate_unicode_file(file_unicode(), translate_table_unicode_input,
                                     translate_table_unicode_output);
    } else {
        live_8bit() = m.copy_8bit;
        write_translate_8bit_file(file_8bit(), translate_table_8bit_input, translate_table_8bit_output);
    }
    switch_state(MV_STATE_TRANSLATE_MENU);
}

void leave_editor() {
    if (!translate_tables_saved) {
        int answer = notify_prompt_form("Attention!", "Changes have been made!  Save them? [Y/n] ",
                                        " Y-Save Changes   N-Exit ", true, 0, "YyNn\r");
        // Enter counts as Yes, matching the capital Y in the prompt. save_table switches to the
        // menu itself, hence the early return.
        if (answer == 'Y' || answer == 'y' || answer == '\r') {
            save_table();
            return;
        }
    }
    switch_state(MV_STATE_TRANSLATE_MENU);
}

// A file from the preferences directory goes by its name there; one from elsewhere by its path.
void load_table(std::string_view pattern) {
    auto chosen = view_directory_form(mv_prefs_dir.string(), pattern);
    mv_screen_dirty = true;
    // Cancelling the file list changes nothing, but the screen was already marked dirty because
    // the list has drawn over the editor.
    if (!chosen) return;
    std::filesystem::path path(chosen->name);
    // Both paths are normalised as text before they are compared, so "." and ".." parts do not
    // hide a match; links are not followed.
    bool in_prefs = path.parent_path().lexically_normal() == mv_prefs_dir.lexically_normal();
    std::string name = in_prefs ? path.filename().string() : path.string();
    if (editing_unicode())
        use_translate_table_unicode(name);
    else
        use_translate_table_8bit(name);
    // The editor shows the copy, not the live table, so it has to be copied again after a load.
    // Edits not yet saved in the old copy are replaced.
    copy_live_table();
}

// The keys both editors share while the value box is closed; false for a key that is not one of them.
bool common_idle_key(int key, int flags, std::string_view pattern) {
    keystroke k{key, flags};
    if (key == MV_KEY_F1) {
        launch_help(help_screen);
        mv_screen_dirty = true;
    } else if (is_cancel_key(k)) {
        leave_editor();
    } else if (is_character(k) && (key == 'L' || key == 'l')) {
        load_table(pattern);
    } else if (is_character(k) && (key == 'S' || key == 's')) {
        save_table();
    } else {
        return false;
    }
    return true;
}

bool moves(int key) {
    return key == MV_KEY_UP || key == MV_KEY_DOWN || key == MV_KEY_LEFT || key == MV_KEY_RIGHT ||
           key == MV_KEY_PPAGE || key == MV_KEY_NPAGE;
}

// Widens char by char with no decoding, so it is right only for ASCII; its callers pass decimal or
// hexadecimal digits.
std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

bool is_decimal(wchar_t ch) {
    return ch >= L'0' && ch <= L'9';
}

bool is_hexadecimal(wchar_t ch) {
    return hex_digit(ch) >= 0;
}

// The 8-bit box sits just after its prompt, which is as long as the byte's number.
int box_column_8bit() {
    // The prompt starts at column 25 and "Enter new value for 7 >" is 23 cells long, so it ends at
    // column 47; one blank follows, and the box starts at 49. Each further digit moves it one
    // column.
    return m.position < 10 ? 49 : m.position < 100 ? 50 : 51;
}
}  // namespace

int translate_8bit_move(int position, int key) {
    // Positions run down the columns, so Up and Down change the number by 1 and Left and Right by
    // 16. Byte 200 is in row 200 % 16 = 8 and column (200 % 128) / 16 = 4 of the second page;
    // Right gives 216.
    int row = position % 16, column = (position % 128) / 16;
    switch (key) {
        case MV_KEY_DOWN:
            return row < 15 ? position + 1 : position;
        case MV_KEY_UP:
            return row > 0 ? position - 1 : position;
        case MV_KEY_LEFT:
            return column > 0 ? position - 16 : position;
        case MV_KEY_RIGHT:
            return column < 7 ? position + 16 : position;
        case MV_KEY_PPAGE:
        case MV_KEY_NPAGE:
            // With only two pages, both keys do the same thing.
            return position < 128 ? 128 : 0;
        default:
            return position;
    }
}

int translate_unicode_move(int position, int key) {
    int row = position % unicode_page % 16, column = position % unicode_page / 16;
    switch (key) {
        case MV_KEY_DOWN:
            return row < 15 && position < last_code_point ? position + 1 : position;
        case MV_KEY_UP:
            return row > 0 ? position - 1 : position;
        case MV_KEY_LEFT:
            return column > 0 ? position - 16 : position;
        case MV_KEY_RIGHT:
            // The last page has only 4 columns, so the column test alone would let Right run past
            // the range: from U+FFF0, in column 3, a step of 16 would give 0x10000.
            return column < 5 && position <= last_code_point - 16 ? position + 16 : position;
        case MV_KEY_NPAGE:
            // A page step keeps the place within the page, 10 going to 106, except when it wraps:
            // forward it lands on 0, backward on U+FFC0, the first position of the last page.
            return position + unicode_page > last_code_point ? 0 : position + unicode_page;
        case MV_KEY_PPAGE:
            return position < unicode_page ? 0xFFC0 : position - unicode_page;
        default:
            return position;
    }
}

std::uint8_t translate_8bit_value(std::wstring_view digits) {
    unsigned value = 0;
    // Reducing at every digit gives the same low 8 bits as reducing once at the end, and the
    // number cannot overflow however long the text: "300" goes 3, 30, 300 % 256 = 44. Characters
    // that are not digits are skipped.
    for (wchar_t ch : digits)
        if (is_decimal(ch)) value = (value * 10 + static_cast<unsigned>(ch - L'0')) % 256;
    return static_cast<std::uint8_t>(value);
}

wchar_t translate_unicode_value(std::wstring_view digits) {
    unsigned value = 0;
    for (wchar_t ch : digits)
        if (int digit = hex_digit(ch); digit >= 0)
            value = (value * 16 + static_cast<unsigned>(digit)) & 0xFFFF;
    return static_cast<wchar_t>(value);
}

std::optional<int> translate_find_position(std::wstring_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (wchar_t ch : text) {
        int digit = hex_digit(ch);
        // Unlike the value functions, one wrong character rejects the whole text, so "U+41" finds
        // nothing while "41" gives 65.
        if (digit < 0) return std::nullopt;
        value = (value * 16 + digit) & 0xFFFF;
    }
    return value;
}

// Returning at the first match leaves the order of the pairs and any later pair of the same
// character alone. Appending may move the vector's storage, so no reference to a pair should be
// held across a call.
void translate_editing_store(translate_unicode_table& table, wchar_t ch, wchar_t value) {
    for (auto& pair : table)
        if (pair.in_char == ch) {
            pair.out_char = value;
            return;
        }
    table.push_back({ch, value});
}

// The order matters: the table is chosen first, because copy_live_table and the choice of state
// both depend on it.
void translate_editor_open(translate_table_id table) {
    close_value_box();
    m.table = table;
    m.position = 0;
    copy_live_table();
    switch_state(editing_unicode() ? MV_STATE_TRANSLATE_EDITOR_UNICODE : MV_STATE_TRANSLATE_EDITOR_8BIT);
}

const translate_8bit_table& translate_editor_8bit_copy() {
    return m.copy_8bit;
}

const translate_unicode_table& translate_editor_unicode_copy() {
    return m.copy_unicode;
}

void translate_table_menu_refresh() {
    if (!mv_screen_dirty) return;
    console_refresh(false);
    int left = std::max((WIDTH - 25) / 2, 0), top = std::max((HEIGHT - 12) / 10, 0);
    screen_draw_box(left, top, left + 24, top + 11);
    screen_put_str_color_yx(top, left + 3, " Table Selection ", MV_COLOR_WINDOW_BORDER);
    draw_status_prompt(" Select the Strip/Replace Table to Edit   ESC/`-Exit ");
    screen_put_str_color_yx(top + 2, left + 2, "Select Table to Edit", MV_COLOR_MENU_TEXT);
    // The order must be that of translate_table_id, because the key handler turns the digit
    // straight into the enum: '3' - '1' = 2 is MV_TRANSLATE_INPUT_UNICODE.
    const char* names[] = {"INPUT  (8-Bit)", "OUTPUT (8-Bit)", "INPUT  (Unicode)", "OUTPUT (Unicode)"};
    for (int i = 0; i < 4; ++i) {
        screen_put_char_color_yx(top + 4 + i, left + 2, static_cast<wchar_t>(L'1' + i),
                                 MV_COLOR_MENU_COMMAND);
        screen_put_str_color(std::string(" - ") + names[i], MV_COLOR_MENU_TEXT);
    }
    screen_put_str_color_yx(top + 9, left + 2, "Your Choice ? ", MV_COLOR_MENU_COMMAND);
    screen_flush();
    mv_screen_dirty = false;
}

void translate_table_menu_keyboard_handler(int key, int flags) {
    keystroke k{key, flags};
    if (key == MV_KEY_F1) {
        launch_help(help_screen);
        mv_screen_dirty = true;
    } else if (is_cancel_key(k)) {
        switch_state(MV_STATE_CONSOLE);
    } else if (is_character(k) && key >= '1' && key <= '4') {
        translate_editor_open(static_cast<translate_table_id>(key - '1'));
    }
}

void translate_8bit_editor_refresh() {
    if (!mv_screen_dirty) return;
    mv_screen_dirty = false;
    codepage_type shown = mv_status.codepage == MV_CODEPAGE_DEC ? MV_CODEPAGE_CP437 : mv_status.codepage;
    draw_editor_frame(" ARROWS/PgUp/PgDn-Movement   ENTER-Change   L-Load   S-Save   ESC/`-Exit ",
                      file_8bit(), codepage_string(shown));
    origin o = editor_origin();
    screen_put_char_color_yx(o.top + 3, o.left + 35, glyph_8bit(m.position), MV_COLOR_MENU_COMMAND);
    screen_put_char_color_yx(o.top + 3, o.left + 54,
                             glyph_8bit(m.copy_8bit[static_cast<std::size_t>(m.position)]),
                             MV_COLOR_MENU_COMMAND);
    int first = m.position < 128 ? 0 : 128;
    for (int i = first; i < first + 128; ++i) {
        bool selected = i == m.position;
        // Each cell is 9 wide, and the brackets of the selected one take the place of blanks, so
        // the columns do not shift. Byte 200 goes to row top + 4 + 8 and column left + 3 + 9 * 4 =
        // left + 39.
        screen_put_printf_color_yx(o.top + 4 + i % 16, o.left + 3 + 9 * ((i % 128) / 16),
                                   selected ? MV_COLOR_MENU_COMMAND : MV_COLOR_MENU_TEXT,
                                   selected ? "[%3d-%3d]" : " %3d-%3d ", i,
                                   m.copy_8bit[static_cast<std::size_t>(i)]);
    }
    if (m.editing)
        draw_value_box("Enter new value for " + std::to_string(m.position) + " >", box_column_8bit(), 3);
    else
        screen_flush();
}

void translate_8bit_editor_keyboard_handler(int key, int flags) {
    if (m.editing) {
        // The box belongs to m.position, which cannot change while it is open because the movement
        // keys do not get past this branch.
        value_box_key(key, flags, is_decimal, [](const std::wstring& text) {
            m.copy_8bit[static_cast<std::size_t>(m.position)] = translate_8bit_value(text);
        });
        follow_field_cursor();
        return;
    }
    if (common_idle_key(key, flags, "*.xl8")) return;
    if (is_enter_key(key)) {
        // The box opens with the present value in it, so Enter at once stores the same value
        // again.
        open_value_box(widen(std::to_string(m.copy_8bit[static_cast<std::size_t>(m.position)])),
                       box_column_8bit(), 3);
    } else if (moves(key)) {
        m.position = translate_8bit_move(m.position, key);
        mv_screen_dirty = true;
    }
}

void translate_unicode_editor_refresh() {
    if (!mv_screen_dirty) return;
    mv_screen_dirty = false;
    draw_editor_frame(" ARROWS/PgUp/PgDn-Movement  F-Find  ENTER-Change  L-Load  S-Save  ESC/`-Exit ",
                      file_unicode(), "UNICODE");
    origin o = editor_origin();
    auto selected_char = static_cast<wchar_t>(m.position);
    draw_unicode_glyph(o.top + 3, o.left + 35, m.position);
    draw_unicode_glyph(o.top + 3, o.left + 54, translate_unicode_lookup(m.copy_unicode, selected_char));
    // Rounds down to the start of the page: U+1234 is 4660, 4660 % 96 = 52, so the page starts at
    // 4608, U+1200. The cell is then row 52 % 16 = 4 and column 52 / 16 = 3.
    int first = m.position - m.position % unicode_page;
    // Cuts the last page short at U+FFFF, so the grid shows 64 cells there instead of 96.
    int last = std::min(first + unicode_page - 1, last_code_point);
    for (int k = first; k <= last; ++k) {
        bool selected = k == m.position;
        auto value = static_cast<unsigned>(translate_unicode_lookup(m.copy_unicode, static_cast<wchar_t>(k)));
        screen_put_printf_color_yx(o.top + 4 + k % unicode_page % 16,
                                   o.left + 3 + 12 * (k % unicode_page / 16),
                                   selected ? MV_COLOR_MENU_COMMAND : MV_COLOR_MENU_TEXT,
                                   selected ? "[%04x-%04x]" : " %04x-%04x ", static_cast<unsigned>(k), value);
    }
    if (m.editing) {
        char label[40];
        std::snprintf(label, sizeof label, "Enter new value for %04x >", static_cast<unsigned>(m.position));
        // The label always has four digits and is 26 cells long from column 25, so the box can
        // stay at column 52, one blank after it.
        draw_value_box(label, 52, 4);
    } else {
        screen_flush();
    }
}

void translate_unicode_editor_keyboard_handler(int key, int flags) {
    if (m.editing) {
        value_box_key(key, flags, is_hexadecimal, [](const std::wstring& text) {
            translate_editing_store(m.copy_unicode, static_cast<wchar_t>(m.position),
                                    translate_unicode_value(text));
        });
        follow_field_cursor();
        return;
    }
    if (common_idle_key(key, flags, "*.xlu")) return;
    keystroke k{key, flags};
    if (is_enter_key(k)) {
        char value[8];
        std::snprintf(value, sizeof value, "%04x",
                      static_cast<unsigned>(
                          translate_unicode_lookup(m.copy_unicode, static_cast<wchar_t>(m.position))));
        open_value_box(widen(value), 52, 4);
    } else if (is_character(k) && (key == 'F' || key == 'f')) {
        cursor_on();
        auto text = find_text_form();
        cursor_off();
        // A cancelled prompt, or a text that is not wholly hexadecimal, leaves the selection where
        // it was; the screen is redrawn either way to remove the form.
        if (text)
            if (auto position = translate_find_position(*text)) m.position = *position;
        mv_screen_dirty = true;
    } else if (moves(key)) {
        m.position = translate_unicode_move(m.position, key);
        mv_screen_dirty = true;
    }
}
