/*
 * Runs the dialogs in which single letters choose settings. The three small pickers pass a table
 * of choices to run_picker, which gives the chosen row's result or cancelled, and each wrapper
 * turns cancelled into its own fallback. The serial dialog instead edits a copy of the settings,
 * one letter at a time through apply_comm_letter, redraws after each, and copies them back only on
 * Enter. Both loops wait for keys in blocking mode, end on a shutdown request as if cancelled, and
 * mark the screen dirty on the way out.
 */
#include "ui/parameters.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string>

#include "core/keys.h"
#include "core/states.h"
#include "core/status.h"
#include "platform/signals.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/outside.h"

namespace {
// One choice of a picker: its letter and text at a row, and the result it gives.
struct choice {
    // Must be a capital or a digit: run_picker compares it with the key after toupper, so a small
    // letter here would never match.
    char letter;
    const char* text;
    int row;
    int result;
};

struct picker {
    int height, width;
    const char* title;
    const char* prompt;
    int column;      // of the letters
    int choice_row;  // the "Your Choice ? " row
    // Only a view: the table must outlive the picker, as the constant tables below do.
    std::span<const choice> choices;
};

// Must differ from every result in the tables. 0 could not serve, since it is the modem's host
// type.
constexpr int cancelled = -1;

// The emulation may hide the cursor; a picker shows it while it runs and then puts it back.
struct picker_cursor {
    picker_cursor() { cursor_on(); }
    // Reads the emulation's wish when the picker ends, not when it began, and runs on each way out
    // once the cursor was shown.
    ~picker_cursor() {
        if (mv_status.visible_cursor)
            cursor_on();
        else
            cursor_off();
    }
};

int run_picker(const picker& p) {
    draw_status_prompt(p.prompt);
    auto window = open_centered_dialog(p.height, p.width, p.title);
    if (!window) {
        mv_screen_dirty = true;
        return cancelled;
    }
    // Created only after the window is known to exist, so the early return above leaves the cursor
    // as it was.
    picker_cursor cursor;
    for (const auto& c : p.choices) {
        screen_win_put_char_color_yx(*window, c.row, p.column, static_cast<wchar_t>(c.letter),
                                     MV_COLOR_MENU_COMMAND);
        screen_win_put_str_color_yx(*window, c.row, p.column + 1, c.text, MV_COLOR_MENU_TEXT);
    }
    screen_win_put_str_color_yx(*window, p.choice_row, 5, "Your Choice ? ", MV_COLOR_MENU_COMMAND);
    // Column 19 is just past the question: it starts at 5 and is 14 characters long.
    screen_win_move_yx(*window, p.choice_row, 19);
    screen_win_flush(*window);
    input_mode_scope blocking(true);
    int result = cancelled;
    while (!shutdown_requested()) {
        keystroke k = window_get_keystroke(*window, 0);
        if (is_cancel_key(k)) break;
        // The limit also keeps wide characters away from toupper, whose argument must fit an
        // unsigned char. A key that is no choice is ignored and the wait goes on.
        if (!is_character(k) || k.key > 127) continue;
        auto found = std::find_if(p.choices.begin(), p.choices.end(),
                                  [&](const choice& c) { return std::toupper(k.key) == c.letter; });
        if (found != p.choices.end()) {
            result = found->result;
            break;
        }
    }
    mv_screen_dirty = true;
    return result;
}

constexpr choice capture_choices[] = {
    {'N', " - Normal", 2, MV_CAPTURE_TYPE_NORMAL},
    {'H', " - HTML", 3, MV_CAPTURE_TYPE_HTML},
    {'R', " - Raw", 4, MV_CAPTURE_TYPE_RAW},
};
constexpr choice save_choices[] = {
    {'N', " - Normal", 2, MV_CAPTURE_TYPE_NORMAL},
    {'H', " - HTML", 3, MV_CAPTURE_TYPE_HTML},
};
// The digits count from 1 but the results from 0: '3' gives 2, the socket.
constexpr choice host_choices[] = {
    {'1', " - Modem", 1, 0},   {'2', " - Serial Port", 2, 1}, {'3', " - Socket", 3, 2},
    {'4', " - telnetd", 4, 3}, {'5', " - sshd", 5, 4},
};
}  // namespace

capture_type capture_type_form() {
    int result = run_picker(
        {8, 25, "Choose Capture Type", " LETTER-Select a Capture Type   ESC/`-Exit ", 7, 6, capture_choices});
    return result == cancelled ? MV_CAPTURE_TYPE_ASK : static_cast<capture_type>(result);
}

capture_type save_type_form() {
    int result = run_picker(
        {7, 25, "Choose Save Type", " LETTER-Select a Save File Type   ESC/`-Exit ", 7, 5, save_choices});
    return result == cancelled ? MV_CAPTURE_TYPE_ASK : static_cast<capture_type>(result);
}

bool host_mode_type_form(int& type) {
    int result = run_picker({9, 25, "Choose Host Mode Type", " LETTER-Select a Host Mode Type   ESC/`-Exit ",
                             2, 7, host_choices});
    type = result == cancelled ? 2 : result;
    return result != cancelled;
}

namespace {
// Indexed by the value of serial_baud, which apply_comm_letter makes from the letter: 'E' - 'A' =
// 4 gives "9600". This table, baud_choices and the enumeration must keep one order.
constexpr const char* baud_texts[] = {"300",   "1200",  "2400",  "4800",   "9600",
                                      "19200", "38400", "57600", "115200", "230400"};
constexpr const char* data_bits_texts[] = {"8", "7", "6", "5"};
// Indexed by the parity value, even before odd. The menu lists ODD before EVEN, which does no harm
// because apply_comm_letter names the parity for each letter instead of computing it.
constexpr char parity_letters[] = {'N', 'E', 'O', 'M', 'S'};

// The settings as "%6s %s%s%s" shows them: "  9600 8N1".
std::string settings_text(const serial_settings& s) {
    // The fields are used as indexes without a check, so each must hold a value its table has.
    char text[32];
    std::snprintf(text, sizeof text, "%6s %s%c%s", baud_texts[s.baud], data_bits_texts[s.data_bits],
                  parity_letters[s.parity], s.stop_bits == MV_STOP_BITS_2 ? "2" : "1");
    return text;
}

// The choices of a column lie on consecutive rows and take consecutive letters from first_letter
// on.
struct comm_column {
    const char* heading;
    int heading_row, heading_column, letter_column, first_row;
    std::span<const char* const> texts;
    char first_letter;
};
constexpr const char* baud_choices[] = {"    300", "   1200", "   2400", "   4800", "   9600",
                                        "  19200", "  38400", "  57600", " 115200", " 230400"};
constexpr const char* data_choices[] = {" 8", " 7", " 6", " 5"};
constexpr const char* stop_choices[] = {" 1", " 2"};
constexpr const char* parity_choices[] = {" NONE", " ODD", " EVEN", " MARK", " SPACE"};
constexpr const char* flow_choices[] = {" XON/XOFF", " RTS/CTS"};
// The columns share out A to W without gaps: A-J, K-N, O-P, Q-U and V-W. apply_comm_letter has the
// same letters written out, so a choice added here shifts the letters after it and must be matched
// there.
constexpr comm_column comm_columns[] = {
    {"BAUD", 4, 7, 4, 6, baud_choices, 'A'},     {"DATA", 4, 16, 16, 6, data_choices, 'K'},
    {"STOP", 12, 16, 16, 14, stop_choices, 'O'}, {"PARITY", 4, 23, 23, 6, parity_choices, 'Q'},
    {"FLOW", 12, 23, 23, 14, flow_choices, 'V'},
};

void draw_comm_form(ui_window& window, const serial_settings& s) {
    screen_win_draw_box(window, 0, 0, 37, 20);
    screen_win_put_str_color_yx(window, 19, 27, "F1 Help", MV_COLOR_WINDOW_BORDER);
    screen_win_put_str_color_yx(window, 2, 8, "CURRENT: ", MV_COLOR_MENU_COMMAND);
    screen_win_put_str_color_yx(window, 2, 17, settings_text(s), MV_COLOR_MENU_TEXT);
    // Blanks as long as the missing word keep RTS/CTS in its column when XON/XOFF is off.
    std::string flow =
        std::string(s.xonxoff ? "XON/XOFF" : "        ") + " " + (s.rtscts ? "RTS/CTS" : "       ");
    screen_win_put_str_color_yx(window, 3, 14, flow, MV_COLOR_MENU_TEXT);
    for (const auto& column : comm_columns) {
        screen_win_put_str_color_yx(window, column.heading_row, column.heading_column, column.heading,
                                    MV_COLOR_MENU_COMMAND);
        for (std::size_t i = 0; i < column.texts.size(); ++i) {
            int row = column.first_row + static_cast<int>(i);
            // In the DATA column the third choice gets 'K' + 2, shown as "M.".
            char letter[3] = {static_cast<char>(column.first_letter + i), '.', 0};
            screen_win_put_str_color_yx(window, row, column.letter_column, letter, MV_COLOR_MENU_COMMAND);
            screen_win_put_str_color_yx(window, row, column.letter_column + 2, column.texts[i],
                                        MV_COLOR_MENU_TEXT);
        }
    }
    screen_win_put_str_color_yx(window, 17, 9, "Your Choice ? ", MV_COLOR_MENU_COMMAND);
    screen_win_move_yx(window, 17, 23);
}

// One letter of the serial dialog applied to the settings. Mark and space parity go with 7 data bits.
void apply_comm_letter(serial_settings& s, char letter) {
    // Taken before the letter changes anything. While mark or space is set, K, M and N do nothing:
    // T then K stays at 7 data bits. Q, R or S lifts the lock but leaves the 7 bits, so T, Q, K
    // ends with 8 bits and no parity.
    bool mark_or_space = s.parity == MV_PARITY_MARK || s.parity == MV_PARITY_SPACE;
    if (letter >= 'A' && letter <= 'J') s.baud = static_cast<serial_baud>(letter - 'A');
    if (letter == 'L') s.data_bits = MV_DATA_BITS_7;
    if (!mark_or_space && letter == 'K') s.data_bits = MV_DATA_BITS_8;
    if (!mark_or_space && letter == 'M') s.data_bits = MV_DATA_BITS_6;
    if (!mark_or_space && letter == 'N') s.data_bits = MV_DATA_BITS_5;
    if (letter == 'O') s.stop_bits = MV_STOP_BITS_1;
    if (letter == 'P') s.stop_bits = MV_STOP_BITS_2;
    if (letter == 'Q') s.parity = MV_PARITY_NONE;
    if (letter == 'R') s.parity = MV_PARITY_ODD;
    if (letter == 'S') s.parity = MV_PARITY_EVEN;
    if (letter == 'T' || letter == 'U') {
        s.parity = letter == 'T' ? MV_PARITY_MARK : MV_PARITY_SPACE;
        s.data_bits = MV_DATA_BITS_7;
    }
    // The two flow controls are independent switches, so both may be on, or neither.
    if (letter == 'V') s.xonxoff = !s.xonxoff;
    if (letter == 'W') s.rtscts = !s.rtscts;
}
}  // namespace

bool comm_parameters_form(const char* title, serial_settings& settings) {
    draw_status_prompt(" LETTER-Select a Comm Parameter   ENTER-Done   ESC/`-Exit ");
    // A third of the spare rows goes above the box and half of the spare columns to its left: 25
    // by 80 gives top 1 and left 21. On a smaller screen the place stays at 0 instead of going
    // negative.
    int top = std::max(0, (HEIGHT - 21) / 3), left = std::max(0, (WIDTH - 38) / 2);
    auto window = open_dialog(20, 37, top, left, title);
    if (!window) {
        mv_screen_dirty = true;
        return false;
    }
    input_mode_scope blocking(true);
    cursor_on();
    serial_settings chosen = settings;
    bool done = false;
    auto draw = [&] {
        draw_comm_form(*window, chosen);
        // The box is drawn anew each time, border included, so the title has to follow it.
        draw_dialog_title(*window, 37, title);
        screen_win_flush(*window);
    };
    draw();
    while (!shutdown_requested()) {
        keystroke k = window_get_keystroke(*window, 0);
        if (is_cancel_key(k)) break;
        if (is_enter_key(k)) {
            done = true;
            break;
        }
        if (k.key == MV_KEY_F1) {
            launch_help(2);
            // Help has covered the screen: first what lies behind, then the dialog on top of it.
            ui_redraw_behind();
            draw();
            continue;
        }
        if (!is_character(k) || k.key > 127) continue;
        apply_comm_letter(chosen, static_cast<char>(std::toupper(k.key)));
        draw();
    }
    // Cancelling or a shutdown drops the copy, and the caller's settings stay as they were.
    if (done) settings = chosen;
    mv_screen_dirty = true;
    return done;
}
