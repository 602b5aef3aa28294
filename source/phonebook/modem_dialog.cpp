#include "phonebook/modem_dialog.h"

#include <algorithm>
#include <optional>

#include "core/codepage.h"
#include "core/keys.h"
#include "core/states.h"
#include "link/modem.h"
#include "terminal/console.h"
#include "ui/dialog.h"
#include "ui/field.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/parameters.h"
#include "ui/screen.h"

namespace {
constexpr int box_width = 70, box_height = 15;  // the border included
constexpr int value_column = 24;
constexpr int edit_row = 13;  // the row of the box that holds the edit field
constexpr int edit_width = 66, field_width = 64;
constexpr int port_settings_row = 9;
constexpr wchar_t fill = L'\u2591';

struct text_row {
    const char* label;
    std::string modem_config::*text;  // null for the name, which is wide
};

// Rows 1 to 8: the texts that are edited on the field.
constexpr text_row text_rows[] = {
    {"1. Name", nullptr},
    {"2. Serial Device", &modem_config::dev_name},
    {"3. Lock Directory", &modem_config::lock_dir},
    {"4. Init String", &modem_config::init_string},
    {"5. Hangup String", &modem_config::hangup_string},
    {"6. Dial String", &modem_config::dial_string},
    {"7. Host Init String", &modem_config::host_init_string},
    {"8. Answer String", &modem_config::answer_string},
};
constexpr int text_row_count = static_cast<int>(std::size(text_rows));

struct dialog_state {
    int row = 0;  // 0: nothing edited; 1 to 8: that row's text is on the field; 9: port settings open
    window_ptr window;
    std::optional<fieldset> set;
    int screen_width = 0, screen_height = 0;  // the screen's size when the edit began
};
dialog_state dialog;

dialog_origin origin() {
    return {std::max(0, (HEIGHT - 16) / 10), std::max(0, (WIDTH - 71) / 2)};
}

std::wstring row_text(int row) {
    const text_row& r = text_rows[row - 1];
    return r.text ? utf8_decode(mv_modem_config.*(r.text)) : mv_modem_config.name;
}

std::wstring row_value(int row) {
    if (row <= text_row_count) return row_text(row);
    const serial_settings& line = mv_modem_config.line;
    return utf8_decode(row == port_settings_row ? modem_port_settings_text(line) : modem_dte_baud_text(line));
}

const char* row_label(int row) {
    if (row <= text_row_count) return text_rows[row - 1].label;
    return row == port_settings_row ? "9. Speed/Parity/Bits" : "A. DTE Baud";
}

// A value runs up to the box's last two columns; the rest of its row is shaded in its colour.
// On a screen narrower than the box, both stop at its right edge.
void draw_row(const dialog_origin& o, int row) {
    int y = o.top + 1 + row, x = o.left + value_column;
    int room = std::min(box_width - 2 - value_column, WIDTH - x);
    color_index color = row == dialog.row ? MV_COLOR_MENU_COMMAND : MV_COLOR_MENU_TEXT;
    screen_put_strn_color_yx(y, o.left + 2, row_label(row), std::max(0, WIDTH - o.left - 2),
                             MV_COLOR_MENU_COMMAND);
    if (room <= 0) return;
    std::wstring value = row_value(row).substr(0, static_cast<std::size_t>(room));
    screen_put_hline_color_yx(y, x, fill, room, color);
    screen_put_wcs_color_yx(y, x, value, color);
}

void draw_edit_field() {
    if (!dialog.set) return;
    screen_win_put_str_color_yx(*dialog.window, 0, 0, "> ", MV_COLOR_MENU_COMMAND);
    fieldset_render(*dialog.set);
}

void draw_dialog() {
    console_refresh(false);
    draw_status_prompt(" DIGIT-Select a Configuration Option   F10/Enter-Save   ESC/`-Exit ");
    dialog_origin o = origin();
    screen_draw_box(o.left, o.top, o.left + box_width, o.top + box_height);
    screen_put_str_color_yx(o.top, o.left + (box_width - 19 - 2) / 2, " Modem Configuration ",
                            MV_COLOR_WINDOW_BORDER);
    screen_put_str_color_yx(o.top + box_height - 1, o.left + 60, "F1 Help", MV_COLOR_WINDOW_BORDER);
    for (int row = 1; row <= 10; ++row) draw_row(o, row);
    screen_flush();
    draw_edit_field();
    mv_screen_dirty = false;
}

void redraw() {
    mv_screen_dirty = true;
    draw_dialog();
}

void end_edit() {
    dialog = {};
    cursor_off();
    redraw();
}

void start_edit(int row) {
    dialog_origin o = origin();
    dialog.window = screen_subwin(1, edit_width, o.top + edit_row, o.left + 2);
    if (!check_form_window(dialog.window)) {
        end_edit();
        return;
    }
    dialog.row = row;
    dialog.screen_width = WIDTH;
    dialog.screen_height = HEIGHT;
    field f = new_field(field_width, 0, 2, true, MV_COLOR_FIELD_TEXT, MV_COLOR_FIELD_LABEL);
    field_set_value(f, row_text(row).substr(0, field_width));
    dialog.set = new_fieldset({f}, *dialog.window);
    redraw();
    cursor_on();
}

void store_edit() {
    const text_row& r = text_rows[dialog.row - 1];
    const field& f = dialog.set->active();
    if (r.text)
        mv_modem_config.*(r.text) = field_get_char_value(f);
    else
        mv_modem_config.name = field_get_value(f);
    modem_config_saved = false;
}

void edit_key(const keystroke& k) {
    if (is_enter_key(k)) {
        store_edit();
        end_edit();
    } else if (is_cancel_key(k)) {
        end_edit();
    } else if (k.key != MV_KEY_F10) {
        fieldset_standard_key(*dialog.set, k);
    }
}

void port_settings() {
    dialog.row = port_settings_row;
    redraw();
    serial_settings line = mv_modem_config.line;
    if (comm_parameters_form("Default Modem Port Settings", line) && line != mv_modem_config.line) {
        mv_modem_config.line = line;
        modem_config_saved = false;
    }
    dialog.row = 0;
    cursor_off();
    redraw();
}

// Changes that are not saved are asked about. Discarding them reloads the file into the configuration
// alone: the session's own serial settings are not the dialog's to change.
void leave() {
    if (!modem_config_saved) {
        int answer = notify_prompt_form("Attention!", "Changes have been made!  Save them? [Y/n] ",
                                        " Y-Save Changes   N-Exit ", true, 0, "YyNn\r");
        if (answer == 'Y' || answer == 'y' || answer == '\r') {
            save_modem_config();
        } else if (answer == 'N' || answer == 'n') {
            serial_settings session = mv_status.serial;
            std::int64_t speed = mv_status.connect_speed;
            load_modem_config();
            mv_status.serial = session;
            mv_status.connect_speed = speed;
        }
    }
    dialog = {};
    cursor_off();
    switch_state(MV_STATE_CONSOLE);
}
}  // namespace

std::string modem_port_settings_text(const serial_settings& line) {
    std::string text = std::string(baud_string(line.baud)) + " " + data_bits_string(line.data_bits) +
                       parity_string(line.parity, true) + stop_bits_string(line.stop_bits);
    if (line.xonxoff) text += " XON/XOFF";
    if (line.rtscts) text += " RTS/CTS";
    return text;
}

std::string modem_dte_baud_text(const serial_settings& line) {
    return line.lock_dte_baud ? std::string("Locked at ") + baud_string(line.baud)
                              : "Varies with connection speed";
}

void modem_config_refresh() {
    if (!mv_screen_dirty) return;
    // The edit line belongs where the box was: a resize ends the edit, as ESC would.
    if (dialog.set && (dialog.screen_width != WIDTH || dialog.screen_height != HEIGHT)) {
        dialog = {};
        cursor_off();
    }
    draw_dialog();
}

void modem_config_keyboard_handler(int key, int flags) {
    keystroke k{key, flags};
    if (dialog.set) {
        edit_key(k);
        return;
    }
    bool character = is_character(k);
    if (key == MV_KEY_F1) {
        launch_help(1);
        redraw();
    } else if (character && key >= '1' && key <= '8') {
        start_edit(key - '0');
    } else if (character && key == '9') {
        port_settings();
    } else if (character && (key == 'A' || key == 'a')) {
        mv_modem_config.line.lock_dte_baud = !mv_modem_config.line.lock_dte_baud;
        modem_config_saved = false;
        redraw();
    } else if (key == MV_KEY_F10 || is_enter_key(k)) {
        save_modem_config();
        leave();
    } else if (is_cancel_key(k)) {
        leave();
    }
}
