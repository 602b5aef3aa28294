// The pieces every dialog is built from: a centred, titled window, the prompt on the status row,
// the keys that end a dialog, and the keyboard mode that a dialog keeps while it runs.
#pragma once

#include <string_view>

#include "core/keys.h"
#include "ui/input.h"
#include "ui/screen.h"

// ESC and backquote cancel every dialog.
constexpr bool is_cancel_key(const keystroke& k) {
    return k.key == 27 || k.key == '`';
}
// Enter from either Enter key, as core/keys.h tells it.
constexpr bool is_enter_key(const keystroke& k) {
    return is_enter_key(k.key);
}
// True for characters (not key codes), so that they can be typed or matched.
constexpr bool is_character(const keystroke& k) {
    return k.key >= 0 && (!is_special_key(k.key) || (k.flags & MV_KEY_FLAG_UNICODE));
}

// The top-left corner that centres a window of this size on the screen (never negative).
struct dialog_origin {
    int top, left;
};
dialog_origin centered_origin(int height, int width);

// Creates a dialog's window, checks that it fits (check_form_window) and draws its box and title
// " title " centred on the top border. Null when it does not fit (the notice has been shown).
window_ptr open_dialog(int height, int width, int top, int left, std::string_view title);
// The same, centred on the screen.
window_ptr open_centered_dialog(int height, int width, std::string_view title);
// The title " title " centred on a window's top border.
void draw_dialog_title(ui_window& window, int width, std::string_view title);

// The bottom row of the screen filled with shading, the prompt centred on it.
void draw_status_prompt(std::string_view prompt);

// Sets the keyboard mode for as long as it lives, then puts the previous one back.
class input_mode_scope {
  public:
    explicit input_mode_scope(bool blocking);
    ~input_mode_scope();
    input_mode_scope(const input_mode_scope&) = delete;
    input_mode_scope& operator=(const input_mode_scope&) = delete;

  private:
    bool saved_;
};

// The number of cells a text of the program's takes.
int display_width(std::string_view text);
