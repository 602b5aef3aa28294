#include "phonebook/credentials_form.h"

#include <algorithm>

#include "core/keys.h"
#include "core/states.h"
#include "platform/signals.h"
#include "ui/dialog.h"
#include "ui/field.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace {
constexpr int form_height = 5, form_width = 30;
constexpr int field_column = 11, field_width = 17;

fieldset credential_fields(ui_window& window, const std::wstring& username, const std::wstring& password) {
    std::vector<field> fields;
    for (int row = 1; row <= 2; ++row) {
        field f = new_field(field_width, row, field_column, false, MV_COLOR_PHONEBOOK_FIELD_TEXT,
                            MV_COLOR_FIELD_LABEL);
        field_set_value(f, row == 1 ? username : password);
        fields.push_back(f);
    }
    fields[1].invisible = true;
    return new_fieldset(std::move(fields), window);
}

// Keys until Enter with both texts filled in (true) or ESC (false).
bool run_form(fieldset& set) {
    while (!shutdown_requested()) {
        keystroke k = window_get_keystroke(*set.window, 10000);
        if (is_cancel_key(k)) return false;
        if (is_enter_key(k)) {
            if (!set.fields[0].data.empty() && !set.fields[1].data.empty()) return true;
        } else if (k.key == MV_KEY_DOWN || k.key == MV_KEY_UP) {
            if (k.key == MV_KEY_DOWN)
                fieldset_next_field(set);
            else
                fieldset_prev_field(set);
            fieldset_render(set);
        } else {
            fieldset_standard_key(set, k);
        }
    }
    return false;
}
}  // namespace

bool ssh_credentials_form(std::wstring& username, std::wstring& password) {
    input_mode_scope blocking(true);
    draw_status_prompt(" Enter The SSH Logon Username And Password   ESC/`-Exit ");
    int top = std::max(0, (HEIGHT - STATUS_HEIGHT) / 2), left = std::max(0, (WIDTH - 31) / 2);
    window_ptr window = open_dialog(form_height, form_width, top, left, "SSH Logon Credentials");
    bool entered = false;
    if (window) {
        screen_win_put_str_color_yx(*window, 1, 2, "Username ", MV_COLOR_MENU_COMMAND);
        screen_win_put_str_color_yx(*window, 2, 2, "Password ", MV_COLOR_MENU_COMMAND);
        fieldset set = credential_fields(*window, username, password);
        cursor_on();
        fieldset_render(set);
        entered = run_form(set);
        if (entered) {
            // The password's length is not given away either.
            screen_win_put_str_color_yx(*window, 2, field_column, "******", MV_COLOR_FIELD_LABEL);
            screen_win_flush(*window);
            username = field_get_value(set.fields[0]);
            password = field_get_value(set.fields[1]);
        }
    }
    window.reset();
    cursor_off();
    mv_screen_dirty = true;
    return entered;
}
