#include "terminal/function_key_editor.h"

#include <algorithm>
#include <filesystem>

#include "core/codepage.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/states.h"
#include "emulation/emulation.h"
#include "terminal/console.h"
#include "terminal/keystrokes.h"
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
constexpr int edit_row = 22, edit_column = 8, edit_width = 70;
constexpr wchar_t shade = L'\u2591';
constexpr std::size_t binding_capacity = 4096;

std::array<function_key_cell, FUNCTION_KEY_CELL_COUNT> make_cells() {
    std::array<function_key_cell, FUNCTION_KEY_CELL_COUNT> cells;
    int n = 0;
    auto add = [&](std::string label, int row, int label_column, int value_column, int width, int slot) {
        cells[static_cast<std::size_t>(n++)] = {std::move(label), row,   label_column,
                                                value_column,     width, slot};
    };
    struct column {
        const char* prefix;
        int label_column, value_column, first_slot;
    };
    for (const column& c : {column{"F", 2, 6, MV_BIND_KF1}, column{"SF", 18, 23, MV_BIND_KF1 + 12},
                            column{"CF", 35, 40, MV_BIND_KF1 + 24}, column{"AF", 52, 57, MV_BIND_ALT_F1}})
        for (int i = 0; i < 12; ++i)
            add(c.prefix + std::to_string(i + 1), 2 + i, c.label_column, c.value_column, 10,
                c.first_slot + i);
    const char* grey[] = {"INS", "DEL", "HOME", "END", "PGUP", "PGDN"};
    const int grey_slots[] = {MV_BIND_KICH1, MV_BIND_KDCH1, MV_BIND_KHOME,
                              MV_BIND_KEND,  MV_BIND_KPP,   MV_BIND_KNP};
    for (int i = 0; i < 6; ++i) add(grey[i], 15 + i, 2, 7, 5, grey_slots[i]);
    const char* arrows[] = {"UP", "DOWN", "LEFT", "RIGHT"};
    const int arrow_slots[] = {MV_BIND_KCUU1, MV_BIND_KCUD1, MV_BIND_KCUB1, MV_BIND_KCUF1};
    for (int i = 0; i < 4; ++i) add(arrows[i], 15 + i, 14, 20, 5, arrow_slots[i]);
    for (int i = 0; i < 10; ++i) add(std::to_string(i), 2 + i, 69, 72, 5, MV_BIND_NP_0 + i);
    // Keypad Enter's label is drawn as a glyph of its own.
    const char* operators[] = {".", "/", "*", "-", "+", ""};
    for (int i = 0; i < 6; ++i) add(operators[i], 12 + i, 69, 72, 5, MV_BIND_NP_PERIOD + i);
    return cells;
}
const std::array<function_key_cell, FUNCTION_KEY_CELL_COUNT> cells = make_cells();

struct editor_state {
    key_bindings keyboard;  // the working copy
    std::array<std::wstring, FUNCTION_KEY_CELL_COUNT> values;
    int selected = -1;  // the cell being edited, -1 when none
    window_ptr window;  // the edit line, while a cell is edited
    fieldset set;
};
editor_state m;

struct origin {
    int top, left;
};
origin editor_origin() {
    return {std::max((HEIGHT - editor_height) / 2, 0), std::max((WIDTH - editor_width) / 2, 0)};
}

// The keypad's keys and the characters on their caps.
struct keypad_character {
    int key;
    wchar_t ch;
};
constexpr keypad_character keypad_characters[] = {
    {MV_KEY_PAD_STOP, L'.'}, {MV_KEY_PAD_SLASH, L'/'}, {MV_KEY_PAD_STAR, L'*'}, {MV_KEY_PAD_MINUS, L'-'},
    {MV_KEY_PAD_PLUS, L'+'}, {MV_KEY_A1, L'7'},        {MV_KEY_A2, L'8'},       {MV_KEY_A3, L'9'},
    {MV_KEY_B1, L'4'},       {MV_KEY_B2, L'5'},        {MV_KEY_B3, L'6'},       {MV_KEY_C1, L'1'},
    {MV_KEY_C2, L'2'},       {MV_KEY_C3, L'3'},
};

std::wstring caret_text(wchar_t ch) {
    if (ch < 32) return {L'^', static_cast<wchar_t>(ch + 64)};
    if (ch == 127) return L"^?";
    return std::wstring(1, ch);
}

void draw_frames(origin o) {
    auto frame = [&](int row, int column, int dashes_before, const char* title, int title_column,
                     int dashes_after, int end_column) {
        screen_put_char_color_yx(o.top + row, o.left + column, L'\u2553', MV_COLOR_MENU_COMMAND);
        screen_put_hline_color_yx(o.top + row, o.left + column + 1, L'\u2500', dashes_before,
                                  MV_COLOR_MENU_COMMAND);
        screen_put_str_color_yx(o.top + row, o.left + title_column, title, MV_COLOR_MENU_COMMAND);
        screen_put_hline_color_yx(o.top + row,
                                  o.left + title_column + static_cast<int>(std::string_view(title).size()),
                                  L'\u2500', dashes_after, MV_COLOR_MENU_COMMAND);
        screen_put_char_color_yx(o.top + row, o.left + end_column, L'\u2556', MV_COLOR_MENU_COMMAND);
    };
    frame(1, 2, 25, " Function Keys ", 28, 23, 66);
    frame(1, 69, 0, "Keypad", 70, 0, 76);
    frame(14, 2, 3, " 101 Grey Keys ", 6, 3, 24);
}

void draw_cell(origin o, int index) {
    const function_key_cell& cell = cells[static_cast<std::size_t>(index)];
    bool selected = index == m.selected;
    int y = o.top + cell.row;
    attribute_bits label_attrs = color_bold_attr(MV_COLOR_MENU_COMMAND);
    if (selected) label_attrs = attribute_bits(label_attrs | MV_A_BLINK);
    screen_put_str_attr_yx(y, o.left + cell.label_column, cell.label, label_attrs,
                           color_pair_number(MV_COLOR_MENU_COMMAND));
    color_index color = selected ? MV_COLOR_MENU_COMMAND : MV_COLOR_MENU_TEXT;
    std::wstring_view value = m.values[static_cast<std::size_t>(index)];
    int shown = std::min(static_cast<int>(value.size()), cell.width);
    screen_put_wcs_color_yx(y, o.left + cell.value_column, value.substr(0, static_cast<std::size_t>(shown)),
                            color);
    screen_put_hline_color_yx(y, o.left + cell.value_column + shown, shade, cell.width - shown, color);
}

std::string idle_prompt() {
    std::string prompt = " FILE:XXXXXXXX.XXX  KEY-Edit  L-Load  S-Save  ESC/`-Exit  ?-Help ";
    std::string name = current_keyboard_filename.value_or("");
    if (name.size() < 12) name.resize(12, ' ');
    // A longer name runs over the text that follows it.
    prompt.replace(6, std::min(name.size(), prompt.size() - 6), name);
    return prompt;
}

// The edit line's window, placed where the editor is now (the screen may have changed size).
bool place_edit_window(origin o) {
    m.window.reset();
    m.window = screen_subwin(1, edit_width, o.top + edit_row, o.left + edit_column);
    m.set.window = m.window.get();
    return m.window != nullptr;
}

void draw_edit_line(origin o) {
    screen_put_str_color_yx(o.top + edit_row, o.left + 2, "Edit:", MV_COLOR_MENU_COMMAND);
    screen_flush();
    if (!place_edit_window(o)) return;
    cursor_on();
    fieldset_render(m.set);
    screen_follow_window_cursor(*m.window);
}

void stop_editing() {
    m.selected = -1;
    m.set = {};
    m.window.reset();
    cursor_off();
    mv_screen_dirty = true;
}

void start_editing(int cell) {
    m.selected = cell;
    mv_screen_dirty = true;
    origin o = editor_origin();
    if (!check_form_window(screen_subwin(1, edit_width, o.top + edit_row, o.left + edit_column))) {
        stop_editing();
        return;
    }
    field f =
        new_field(edit_width, 0, 0, false, MV_COLOR_PHONEBOOK_FIELD_TEXT, MV_COLOR_PHONEBOOK_FIELD_TEXT);
    // A binding is kept whole however long its file has it, so editing one never cuts it.
    const std::wstring& value = m.values[static_cast<std::size_t>(cell)];
    f.capacity = std::max(binding_capacity, value.size());
    field_set_value(f, value);
    m.set.fields = {f};
    m.set.active_index = 0;
    function_key_editor_refresh();
}

void type_text(std::wstring_view text) {
    for (wchar_t ch : text) field_type(m.set.active(), ch);
    fieldset_render(m.set);
}

// Alt-\ while editing: a character by its code, four hexadecimal digits in the UTF-8 emulations and a
// byte of the code page (CP437's under DEC) in the others.
void type_alt_code() {
    bool unicode = is_utf8_emulation(mv_status.emulation);
    int code = alt_code_form(unicode);
    if (code >= 0 && !unicode) {
        auto byte = static_cast<std::uint8_t>(code);
        code = mv_status.codepage == MV_CODEPAGE_DEC ? codepage_char(MV_CODEPAGE_CP437, byte)
                                                     : codepage_map_char(byte);
    }
    if (code >= 1) type_text(function_key_alt_code_text(code));
    mv_screen_dirty = true;
}

void editing_key(int key, int flags) {
    keystroke k{key, flags};
    if (is_enter_key(k)) {
        m.values[static_cast<std::size_t>(m.selected)] = field_get_value(m.set.active());
        stop_editing();
    } else if (key == 27) {
        stop_editing();
    } else if (key == '\\' && (flags & MV_KEY_FLAG_ALT)) {
        type_alt_code();
    } else if (std::wstring text = function_key_typed_text(key, flags); !text.empty() && key != 8) {
        type_text(text);
    } else {
        fieldset_standard_key(m.set, k);
    }
}

void save_cells() {
    for (int i = 0; i < FUNCTION_KEY_CELL_COUNT; ++i)
        m.keyboard.bindings[static_cast<std::size_t>(cells[static_cast<std::size_t>(i)].slot)] =
            m.values[static_cast<std::size_t>(i)];
}

void leave() {
    switch_current_keyboard(current_keyboard_filename.value_or(""));
    switch_state(mv_saved_state);
}

// A file from the preferences directory goes by its name there; one from elsewhere by its path.
void load_key_file() {
    auto chosen = view_directory_form(mv_prefs_dir.string(), "*.key");
    mv_screen_dirty = true;
    if (!chosen) return;
    std::filesystem::path path(chosen->name);
    bool in_prefs = path.parent_path().lexically_normal() == mv_prefs_dir.lexically_normal();
    switch_current_keyboard(in_prefs ? path.filename().string() : path.string());
}

void idle_key(int key, int flags) {
    bool character = is_character(keystroke{key, flags});
    if (character && key == '?') {
        launch_help(10);
        mv_screen_dirty = true;
    } else if (character && (key == 'L' || key == 'l')) {
        load_key_file();
    } else if (character && (key == 'S' || key == 's')) {
        save_cells();
        write_keybindings_file(current_keyboard_filename.value_or(""), m.keyboard);
        leave();
    } else if (character && (key == 27 || key == '`')) {
        leave();
    } else if (is_enter_key(key)) {
        mv_screen_dirty = true;
    } else if (auto cell = function_key_cell_of_key(key, flags)) {
        start_editing(*cell);
    }
}
}  // namespace

const std::array<function_key_cell, FUNCTION_KEY_CELL_COUNT>& function_key_cells() {
    return cells;
}

std::optional<int> function_key_cell_of_key(int key, int flags) {
    auto slot = key_binding_slot(key, flags);
    if (!slot) return std::nullopt;
    for (int i = 0; i < FUNCTION_KEY_CELL_COUNT; ++i)
        if (cells[static_cast<std::size_t>(i)].slot == *slot) return i;
    return std::nullopt;
}

std::wstring function_key_typed_text(int key, int flags) {
    if (key >= MV_KEY_PAD0 && key <= MV_KEY_PAD9)
        return std::wstring(1, static_cast<wchar_t>(L'0' + key - MV_KEY_PAD0));
    for (const auto& row : keypad_characters)
        if (row.key == key) return std::wstring(1, row.ch);
    if (!is_character(keystroke{key, flags}) || (flags & MV_KEY_FLAG_ALT)) return {};
    return caret_text(static_cast<wchar_t>(key));
}

std::wstring function_key_alt_code_text(int ch) {
    if (ch < 1) return {};
    if (ch == '^') return L"^^";
    return caret_text(static_cast<wchar_t>(ch));
}

void function_key_editor_load(const key_bindings& keyboard) {
    m.keyboard = keyboard;
    for (int i = 0; i < FUNCTION_KEY_CELL_COUNT; ++i)
        m.values[static_cast<std::size_t>(i)] =
            keyboard.bindings[static_cast<std::size_t>(cells[static_cast<std::size_t>(i)].slot)];
}

const key_bindings& function_key_editor_keyboard() {
    return m.keyboard;
}

const std::wstring& function_key_cell_value(int cell) {
    return m.values[static_cast<std::size_t>(cell)];
}

void function_key_editor_refresh() {
    if (!current_keyboard_filename) switch_current_keyboard("");
    if (!mv_screen_dirty) return;
    console_refresh(false);
    origin o = editor_origin();
    screen_draw_box(o.left, o.top, o.left + editor_width, o.top + editor_height);
    screen_put_str_color_yx(o.top, o.left + 27, " Function Key Assignment ", MV_COLOR_WINDOW_BORDER);
    bool editing = m.selected >= 0;
    draw_status_prompt(editing ? " ENTER-Save Changes  ESC/`-Exit " : idle_prompt());
    draw_frames(o);
    for (int i = 0; i < FUNCTION_KEY_CELL_COUNT; ++i) draw_cell(o, i);
    screen_put_char_color_yx(o.top + 17, o.left + 69, L'\u25C0', MV_COLOR_MENU_COMMAND);
    screen_put_char_color_yx(o.top + 17, o.left + 70, L'\u2518', MV_COLOR_MENU_COMMAND);
    mv_screen_dirty = false;
    if (editing) {
        draw_edit_line(o);
        return;
    }
    screen_put_str_color_yx(o.top + edit_row, o.left + 2, "Press a KEY to edit", MV_COLOR_MENU_COMMAND);
    screen_flush();
}

void function_key_editor_keyboard_handler(int key, int flags) {
    if (m.selected < 0) {
        idle_key(key, flags);
        return;
    }
    editing_key(key, flags);
    if (m.window) screen_follow_window_cursor(*m.window);
}
