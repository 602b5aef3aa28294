#include "ui/dialog.h"

#include <algorithm>
#include <string>

#include "core/status.h"
#include "ui/curses_bridge.h"
#include "ui/notify.h"

dialog_origin centered_origin(int height, int width) {
    return {std::max(0, (HEIGHT - (height + 1)) / 2), std::max(0, (WIDTH - (width + 1)) / 2)};
}

int display_width(std::string_view text) {
    int cells = 0;
    for (wchar_t ch : widen_for_display(text)) cells += std::max(0, wcwidth(ch));
    return cells;
}

void draw_dialog_title(ui_window& window, int width, std::string_view title) {
    int column = std::max(0, (width - display_width(title) - 2) / 2);
    screen_win_put_str_color_yx(window, 0, column, " " + std::string(title) + " ", MV_COLOR_WINDOW_BORDER);
}

window_ptr open_dialog(int height, int width, int top, int left, std::string_view title) {
    window_ptr window = screen_subwin(height, width, top, left);
    if (!check_form_window(window)) return nullptr;
    screen_win_draw_box(*window, 0, 0, width, height);
    if (!title.empty()) draw_dialog_title(*window, width, title);
    return window;
}

window_ptr open_centered_dialog(int height, int width, std::string_view title) {
    auto origin = centered_origin(height, width);
    return open_dialog(height, width, origin.top, origin.left, title);
}

void draw_status_prompt(std::string_view prompt) {
    int row = HEIGHT - 1;
    screen_put_hline_color_yx(row, 0, L'\u2591', WIDTH, MV_COLOR_STATUS_ITEM_ENABLED);
    int width = display_width(prompt);
    int column = width > WIDTH ? 0 : (WIDTH - width) / 2;
    screen_put_strn_color_yx(row, column, prompt, WIDTH - column, MV_COLOR_STATUS_ITEM_ENABLED);
}

input_mode_scope::input_mode_scope(bool blocking) : saved_(mv_status.keyboard_blocks) {
    set_blocking_input(blocking);
}

input_mode_scope::~input_mode_scope() {
    set_blocking_input(saved_);
}
