/*
 * Runs three modal dialogs, each a loop that reads one key at a time from its own window until the
 * user finishes, cancels or a shutdown is requested. Each holds blocking input while it reads, and
 * on the way out closes its window and marks the screen dirty, because the dialog covered part of
 * it. A window that fails to open ends like a cancel. The find dialog can open the code dialog on
 * top of itself and then has to repaint itself.
 */
#include "ui/prompts.h"

#include <algorithm>
#include <cctype>

#include "core/keys.h"
#include "core/states.h"
#include "core/status.h"
#include "platform/signals.h"
#include "ui/dialog.h"
#include "ui/field.h"
#include "ui/input.h"
#include "ui/outside.h"

namespace {
// The emulation's cursor setting comes back when a dialog that moved the cursor closes.
void restore_cursor() {
    if (mv_status.visible_cursor)
        cursor_on();
    else
        cursor_off();
}

// The digits typed so far into the Alt code dialog, "-" where none is yet.
struct alt_code_entry {
    bool unicode;
    std::string digits;

    // False when the key is no digit this form takes, or would go beyond 255.
    bool take(int key) {
        // Key codes above ASCII are refused before the cast to char could fold them onto a digit.
        if (key > 127) return false;
        char c = static_cast<char>(key);
        if (unicode) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        } else {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            std::string next = digits + c;
            // 3 digits at most; the number so far padded with zeros must not exceed 255
            std::string padded = next + std::string(3 - next.size(), '0');
            // The zeros give the smallest three-digit number the digits can still become: "2"
            // gives 200 and passes, "3" gives 300 and is refused, as is "26" with 260. Small codes
            // therefore need leading zeros, as in 065. The padding relies on fewer than three
            // digits being held so far, which the form ensures by stopping once the entry is
            // complete.
            if (std::stoi(padded) > 255) return false;
        }
        digits += c;
        return true;
    }
    bool complete() const { return digits.size() == (unicode ? 4u : 3u); }
    // Needs at least one digit, since stoi throws on an empty string; the form calls it only on a
    // complete entry. Hexadecimal 0041 gives 65.
    int value() const { return std::stoi(digits, nullptr, unicode ? 16 : 10); }
    std::string text() const {
        // Pads to four places in both modes; the loop then shows only the first three for decimal,
        // as in "Key code: 0 6 -".
        std::string shown = digits + std::string(4 - digits.size(), '-');
        std::string result = unicode ? "Key code hex:" : "Key code:";
        for (std::size_t i = 0; i < (unicode ? 4u : 3u); ++i) result += std::string(" ") + shown[i];
        return result;
    }
};
}  // namespace

int alt_code_form(bool unicode) {
    draw_status_prompt(unicode ? " DIGIT/HEX-Hexadecimal Keycode   Del/Bksp-Clear   ESC/`-Exit "
                               : " DIGIT-Decimal Keycode   Del/BkSp-Clear   ESC/`-Exit ");
    auto window =
        open_centered_dialog(3, unicode ? 25 : 19, unicode ? "Alt Code Key (Unicode)" : "Alt Code Key");
    if (!window) {
        // The status prompt is already drawn by now, so the screen is dirty even though no window
        // opened.
        mv_screen_dirty = true;
        return -1;
    }
    input_mode_scope blocking(true);
    if (mv_status.visible_cursor) cursor_off();
    alt_code_entry entry{unicode, ""};
    int result = -1;
    bool changed = true;
    while (!shutdown_requested()) {
        if (changed) {
            screen_win_put_str_color_yx(*window, 1, 2, entry.text(), MV_COLOR_MENU_COMMAND);
            screen_win_flush(*window);
            changed = false;
        }
        keystroke k = window_get_keystroke(*window, 0);
        if (is_cancel_key(k)) break;
        // Either delete key, or the plain control-H code 8, clears all the digits and not just the
        // last one.
        if (k.key == MV_KEY_DC || k.key == MV_KEY_BACKSPACE || k.key == 8) {
            entry.digits.clear();
            changed = true;
            continue;
        }
        if (!is_character(k) || !entry.take(k.key)) continue;
        changed = true;
        // The last digit ends the dialog by itself; no Enter is needed.
        if (entry.complete()) {
            result = entry.value();
            break;
        }
    }
    window.reset();
    restore_cursor();
    mv_screen_dirty = true;
    return result;
}

std::optional<std::string> listen_port_form() {
    input_mode_scope blocking(true);
    cursor_on();
    draw_status_prompt(" Enter The TCP Listening Port   ESC/`-Exit ");
    int top = std::max(0, (HEIGHT - STATUS_HEIGHT) / 2), left = std::max(0, (WIDTH - 31) / 2);
    auto window = open_dialog(6, 30, top, left, "Choose TCP Listen Port");
    std::optional<std::string> result;
    if (window) {
        screen_win_put_str_color_yx(*window, 1, 2, "1", MV_COLOR_MENU_COMMAND);
        screen_win_put_str_color_yx(*window, 1, 4, " - Next Available", MV_COLOR_MENU_TEXT);
        screen_win_put_str_color_yx(*window, 2, 2, "2. ", MV_COLOR_MENU_COMMAND);
        screen_win_put_str_color_yx(*window, 2, 4, " - Enter Port", MV_COLOR_MENU_TEXT);
        screen_win_put_str_color_yx(*window, 4, 5, "Your Choice ? ", MV_COLOR_MENU_COMMAND);
        fieldset set = new_fieldset(
            {new_field(5, 2, 23, true, MV_COLOR_PHONEBOOK_FIELD_TEXT, MV_COLOR_FIELD_LABEL)}, *window);
        set.active().invisible = true;
        // False while the menu waits for 1 or 2, true while keys go to the port field. Cancelling
        // in the field only returns to the menu; cancelling in the menu leaves the dialog.
        bool in_use = false;
        screen_win_move_yx(*window, 4, 19);
        screen_win_flush(*window);
        while (!shutdown_requested()) {
            keystroke k = window_get_keystroke(*window, 0);
            if (!in_use) {
                if (is_cancel_key(k)) break;
                if (k.key == '1') {
                    result = "NEXT";
                    break;
                }
                if (k.key == '2') {
                    in_use = true;
                    set.active().invisible = false;
                    fieldset_render(set);
                }
                continue;
            }
            if (is_cancel_key(k)) {
                in_use = false;
                set.active().invisible = true;
                fieldset_render(set);
                screen_win_put_hline_color_yx(*window, 2, 23, L' ', 5, MV_COLOR_WINDOW_NORMAL);
                screen_win_move_yx(*window, 4, 19);
                screen_win_flush(*window);
            } else if (is_enter_key(k)) {
                std::string port = field_get_char_value(set.active());
                // Enter on an empty field is ignored, so a result is never an empty string.
                if (!port.empty()) {
                    result = port;
                    break;
                }
            } else {
                fieldset_standard_key(set, k);
            }
        }
    }
    window.reset();
    cursor_off();
    mv_screen_dirty = true;
    return result;
}

std::optional<std::wstring> find_text_form() {
    input_mode_scope blocking(true);
    auto draw = [](ui_window& window) {
        draw_status_prompt(" Enter the text to scan for   ESC/`-Exit ");
        screen_win_draw_box(window, 0, 0, 73, 3);
        draw_dialog_title(window, 73, "Find Text");
        screen_win_put_str_color_yx(window, 1, 2, "Search for > ", MV_COLOR_MENU_COMMAND);
    };
    draw_status_prompt(" Enter the text to scan for   ESC/`-Exit ");
    int top = std::max(0, HEIGHT - STATUS_HEIGHT - 7), left = std::max(0, (WIDTH - 74) / 2);
    auto window = open_dialog(3, 73, top, left, "Find Text");
    std::optional<std::wstring> result;
    if (window) {
        draw(*window);
        fieldset set = new_fieldset(
            {new_field(56, 1, 15, false, MV_COLOR_PHONEBOOK_FIELD_TEXT, MV_COLOR_FIELD_LABEL)}, *window);
        fieldset_render(set);
        while (!shutdown_requested()) {
            keystroke k = window_get_keystroke(*window, 0);
            if (is_cancel_key(k)) break;
            if (is_enter_key(k)) {
                std::wstring text = field_get_value(set.active());
                // Enter closes the dialog either way; empty text leaves the result unset, the same
                // as a cancel.
                if (!text.empty()) result = text;
                break;
            }
            if (k.key == '\\' && (k.flags & MV_KEY_FLAG_ALT)) {
                int code = alt_code_form(true);
                // Drops the -1 of a cancel, the code 0, and numbers that also stand for special
                // keys.
                if (code > 0 && !is_special_key(code)) field_type(set.active(), code);
                // The code dialog has drawn over the status line and perhaps this box, so the
                // repaint goes from back to front: what lies behind, the box, then the field.
                ui_redraw_behind();
                draw(*window);
                fieldset_render(set);
                continue;
            }
            fieldset_standard_key(set, k);
        }
    }
    window.reset();
    mv_screen_dirty = true;
    return result;
}
