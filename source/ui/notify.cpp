#include "ui/notify.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "core/codepage.h"
#include "core/keys.h"
#include "core/states.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "ui/dialog.h"
#include "ui/input.h"

namespace {
struct notify_state {
    bool showing_too_small = false;  // the notice itself must not ask for the notice
};
notify_state notify;

bool accepted(const keystroke& k, std::string_view keys) {
    return k.key >= 0 && k.key < 256 && keys.find(static_cast<char>(k.key)) != std::string_view::npos;
}

// The key loop of every box: polls the keyboard every 10 ms, so that a timed box closes on time
// even in a state whose reads block, and a shutdown ends it.
int run_box(ui_window& window, double timeout, std::string_view keys) {
    input_mode_scope polling(false);
    std::int64_t start = clock_seconds();
    int last = -1;
    while (!shutdown_requested()) {
        if (timeout != 0 && static_cast<double>(clock_seconds() - start) > timeout) break;
        keystroke k = window_get_keystroke(window, 10000);
        if (k.key < 0) continue;
        last = k.key;
        if (accepted(k, keys)) return k.key;
    }
    return last;
}

// A line too wide for the screen goes on as many lines as it needs, broken at blanks, so that its
// end (often the reason for it) is read too; a word wider than the room is broken where it fills it.
void wrap_line(std::string_view text, int room, std::vector<std::string>& lines) {
    std::wstring line;
    int line_cells = 0;
    auto flush = [&] {
        lines.push_back(utf8_encode(line));
        line.clear();
        line_cells = 0;
    };
    std::wstring rest = widen_for_display(text);
    std::wstring_view words(rest);
    while (!words.empty()) {
        std::size_t blank = words.find(L' ');
        std::wstring_view word = words.substr(0, blank);
        words = blank == std::wstring_view::npos ? std::wstring_view() : words.substr(blank + 1);
        int cells = 0;
        for (wchar_t ch : word) cells += std::max(0, wcwidth(ch));
        if (line_cells > 0 && line_cells + 1 + cells > room) flush();
        if (line_cells > 0) {
            line += L' ';
            ++line_cells;
        }
        for (wchar_t ch : word) {
            int width = std::max(0, wcwidth(ch));
            if (line_cells > 0 && line_cells + width > room) flush();
            line += ch;
            line_cells += width;
        }
    }
    flush();
}

// `extra` is the room the box keeps beside its widest line: the border, a blank each side and,
// with the cursor shown, a place for it.
int show_box(std::span<const std::string> given, std::string_view title, std::string_view prompt,
             bool show_cursor, double timeout, std::string_view keys, int extra) {
    int room = std::max(1, WIDTH - 1 - extra);
    std::vector<std::string> lines;
    for (const auto& line : given) {
        if (display_width(line) <= room)
            lines.push_back(line);
        else
            wrap_line(line, room, lines);
    }
    int width = display_width(title);
    for (const auto& line : lines) width = std::max(width, display_width(line));
    width = std::min(width + extra, WIDTH - 1);
    int height = static_cast<int>(lines.size()) + 2;
    auto window = open_centered_dialog(height, width, title);
    if (!window) {
        mv_screen_dirty = true;
        return -1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        screen_win_put_strn_color_yx(*window, static_cast<int>(i) + 1, 2, lines[i], width - 3,
                                     MV_COLOR_MENU_COMMAND);
    if (!prompt.empty()) draw_status_prompt(prompt);
    if (show_cursor)
        cursor_on();
    else
        cursor_off();
    screen_win_flush(*window);
    int key = run_box(*window, timeout, keys);
    window.reset();
    mv_screen_dirty = true;
    return key;
}
}  // namespace

int notify_form(std::string_view message, double timeout) {
    return notify_prompt_form("Status", message, "", false, timeout, notify_keys);
}

int notify_prompt_form(std::string_view title, std::string_view message, std::string_view prompt,
                       bool show_cursor, double timeout, std::string_view keys) {
    const std::string lines[] = {std::string(message)};
    return show_box(lines, title, prompt, show_cursor, timeout, keys, 4 + (show_cursor ? 2 : 0));
}

int notify_form_long(std::span<const std::string> lines, double timeout) {
    return notify_prompt_form_long(lines, "Status", " Message ", false, timeout, notify_keys);
}

int notify_text_long(std::string_view text, double timeout) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = std::min(text.find('\n'), text.size());
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines.empty() ? -1 : notify_form_long(lines, timeout);
}

int notify_prompt_form_long(std::span<const std::string> lines, std::string_view title,
                            std::string_view prompt, bool show_cursor, double timeout,
                            std::string_view keys) {
    return show_box(lines, title, prompt, show_cursor, timeout, keys, 4);
}

bool check_form_window(const window_ptr& window) {
    if (window) return true;
    if (notify.showing_too_small) return false;
    notify.showing_too_small = true;
    const std::vector<std::string> lines = {"Mivro cannot display this dialog box.",
                                            "Please increase the terminal size to",
                                            "at least 80 columns by 25 rows."};
    notify_form_long(lines, 0);
    notify.showing_too_small = false;
    return false;
}
