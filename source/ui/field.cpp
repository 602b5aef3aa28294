#include "ui/field.h"

#include <algorithm>

#include "core/common.h"
#include "core/keys.h"
#include "ui/curses_bridge.h"
#include "ui/dialog.h"

namespace {
int length(const field& f) {
    return static_cast<int>(f.data.size());
}

// A variable field scrolls so that the position stays on the screen.
void follow_position(field& f) {
    if (!f.fixed && f.position - f.window_start >= f.width) ++f.window_start;
}

// Backing up onto the first character shown brings one more into view.
void follow_back(field& f) {
    if (!f.fixed && f.position == f.window_start && f.window_start > 0) --f.window_start;
}

void insert_at_position(field& f, wchar_t ch) {
    if (f.data.size() >= f.capacity) return;
    f.data.insert(f.data.begin() + f.position, ch);
    ++f.position;
    follow_position(f);
}

int cell_width(wchar_t ch) {
    return std::max(1, wcwidth(ch));
}

void render_field(fieldset& set, const field& f, bool focused) {
    ui_window& window = *set.window;
    color_index color = focused ? f.color_active : f.color_inactive;
    if (f.invisible) {
        screen_win_put_hline_color_yx(window, f.top, f.left, L' ', f.width, color);
        return;
    }
    int cells = 0;
    for (int i = f.window_start; i < length(f); ++i) {
        int w = cell_width(f.data[i]);
        if (cells + w > f.width) break;
        screen_win_put_char_color_yx(window, f.top, f.left + cells, f.data[i], color);
        cells += w;
    }
    screen_win_put_hline_color_yx(window, f.top, f.left + cells, L'\u2591', f.width - cells, color);
}

int cursor_column(const field& f) {
    int shown = f.position - f.window_start;
    if (!f.fixed && shown == f.width) return f.left + f.width - 1;
    if (f.fixed && f.position > f.width) return f.left + f.width;
    int cells = 0;
    for (int i = f.window_start; i < f.position && i < length(f); ++i) cells += cell_width(f.data[i]);
    return f.left + cells + std::max(0, f.position - length(f));
}
}  // namespace

field new_field(int width, int top, int left, bool fixed, color_index active, color_index inactive) {
    field f;
    f.width = width;
    f.top = top;
    f.left = left;
    f.fixed = fixed;
    f.color_active = active;
    f.color_inactive = inactive;
    return f;
}

fieldset new_fieldset(std::vector<field> fields, ui_window& window) {
    fieldset set;
    set.window = &window;
    set.fields = std::move(fields);
    return set;
}

void field_type(field& f, int ch) {
    if (is_enter_key(ch)) return;
    auto c = static_cast<wchar_t>(ch);
    int n = length(f);
    if (f.position >= n) {
        if (f.data.size() >= f.capacity) return;
        f.data.push_back(c);
        f.position = n + 1;
        if (f.fixed && f.position >= f.width) f.position = f.width - 1;
        follow_position(f);
        return;
    }
    bool full = n >= f.width;
    if (f.fixed && full) {
        if (f.insert_mode) return;
        f.data[f.position] = c;
        if (f.position < f.width - 1) ++f.position;
        return;
    }
    if (f.insert_mode) {
        insert_at_position(f, c);
        return;
    }
    f.data[f.position] = c;
    ++f.position;
    follow_position(f);
}

void field_home(field& f) {
    f.position = 0;
    f.window_start = 0;
}

void field_end(field& f) {
    int n = length(f);
    f.position = n;
    if (!f.fixed)
        f.window_start = std::max(0, n + 1 - f.width);
    else if (n >= f.width)
        f.position = n - 1;
}

void field_left(field& f) {
    if (f.position <= 0) return;
    --f.position;
    follow_back(f);
}

void field_right(field& f) {
    if (f.position >= length(f)) return;
    if (f.fixed && f.position + 1 >= f.width) return;
    ++f.position;
    follow_position(f);
}

void field_backspace(field& f) {
    if (f.position <= 0) return;
    --f.position;
    f.data.erase(f.data.begin() + f.position);
    follow_back(f);
}

void field_delete_char(field& f) {
    if (f.position < length(f)) f.data.erase(f.data.begin() + f.position);
}

std::wstring field_get_value(const field& f) {
    return f.data;
}

std::string field_get_char_value(const field& f) {
    std::string text;
    for (wchar_t ch : f.data) {
        auto c = static_cast<char32_t>(ch);
        if (auto byte = byte_kept_in(ch)) {
            text += static_cast<char>(*byte);
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

void field_set_value(field& f, std::wstring_view text) {
    f.data = std::wstring(text.substr(0, f.capacity));
    int n = length(f);
    if (f.fixed) {
        f.position = n >= f.width ? n - 1 : n;
        f.window_start = 0;
    } else {
        f.position = n;
        f.window_start = std::max(0, n - f.width + 1);
    }
}

void field_set_char_value(field& f, std::string_view text) {
    field_set_value(f, widen_keeping_bytes(text));
}

void fieldset_render(fieldset& set) {
    if (!set.window) return;
    for (int i = 0; i < static_cast<int>(set.fields.size()); ++i)
        render_field(set, set.fields[i], i == set.active_index && !set.inactive);
    if (!set.fields.empty()) {
        const field& f = set.active();
        screen_win_move_yx(*set.window, f.top, cursor_column(f));
    }
    screen_win_flush(*set.window);
}

void fieldset_keystroke(fieldset& set, int key) {
    field_type(set.active(), key);
    fieldset_render(set);
}

void fieldset_home_char(fieldset& set) {
    field_home(set.active());
    fieldset_render(set);
}

void fieldset_end_char(fieldset& set) {
    field_end(set.active());
    fieldset_render(set);
}

void fieldset_left(fieldset& set) {
    field_left(set.active());
    fieldset_render(set);
}

void fieldset_right(fieldset& set) {
    field_right(set.active());
    fieldset_render(set);
}

void fieldset_backspace(fieldset& set) {
    field_backspace(set.active());
    fieldset_render(set);
}

void fieldset_delete_char(fieldset& set) {
    field_delete_char(set.active());
    fieldset_render(set);
}

void fieldset_insert_toggle(fieldset& set) {
    set.active().insert_mode = !set.active().insert_mode;
}

void fieldset_next_field(fieldset& set) {
    if (set.active_index + 1 < static_cast<int>(set.fields.size())) ++set.active_index;
}

void fieldset_prev_field(fieldset& set) {
    if (set.active_index > 0) --set.active_index;
}

bool fieldset_standard_key(fieldset& set, const keystroke& k) {
    using action = void (*)(fieldset&);
    struct key_action {
        int key;
        action run;
    };
    static constexpr key_action actions[] = {
        {8, fieldset_backspace},
        {127, fieldset_backspace},
        {MV_KEY_BACKSPACE, fieldset_backspace},
        {MV_KEY_LEFT, fieldset_left},
        {MV_KEY_RIGHT, fieldset_right},
        {MV_KEY_HOME, fieldset_home_char},
        {MV_KEY_END, fieldset_end_char},
        {MV_KEY_DC, fieldset_delete_char},
        {MV_KEY_IC, fieldset_insert_toggle},
    };
    if (!(k.flags & MV_KEY_FLAG_UNICODE)) {
        for (const auto& row : actions) {
            if (row.key == k.key) {
                row.run(set);
                return true;
            }
        }
    }
    // Control characters and Alt combinations are commands, never text.
    if (!is_character(k) || k.key < 32 || k.key == 127 || (k.flags & MV_KEY_FLAG_ALT)) return false;
    fieldset_keystroke(set, k.key);
    return true;
}
