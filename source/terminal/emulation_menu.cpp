#include "terminal/emulation_menu.h"

#include <algorithm>
#include <cctype>

#include "core/keys.h"
#include "core/states.h"
#include "emulation/debug_dump.h"
#include "emulation/emulation.h"
#include "terminal/console.h"
#include "terminal/keybindings.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/notify.h"
#include "ui/screen.h"

namespace {

struct menu_row {
    char letter;
    emulation_type emulation;
    const char* label;
};

// In the order of the emulations' values, which is the order the dialog shows them in.
constexpr menu_row rows[] = {
    {'A', MV_EMUL_TTY, "  TTY"},       {'B', MV_EMUL_ANSI, "  ANSI"},
    {'D', MV_EMUL_VT52, "  VT52"},     {'E', MV_EMUL_VT100, "  VT100"},
    {'F', MV_EMUL_VT102, "  VT102"},   {'G', MV_EMUL_VT220, "  VT220"},
    {'C', MV_EMUL_AVATAR, "  AVATAR"}, {'U', MV_EMUL_DEBUG, "  DEBUG"},
    {'L', MV_EMUL_LINUX, "  LINUX"},   {'T', MV_EMUL_LINUX_UTF8, "  LINUX UTF-8"},
    {'X', MV_EMUL_XTERM, "  XTERM"},   {'8', MV_EMUL_XTERM_UTF8, "  XTERM UTF-8"},
};

constexpr int box_width = 25, box_height = 19;

const menu_row* row_of(int key) {
    if (key < 0 || key > 127) return nullptr;
    int upper = std::toupper(key);
    for (const auto& row : rows)
        if (row.letter == upper) return &row;
    return nullptr;
}

bool reset_wanted() {
    int answer = notify_prompt_form("Emulation", "Reset Current Emulation? [y/N] ",
                                    " Y-Reset Emulation   N-Exit ", true, 0, "YyNn\r");
    return answer == 'y' || answer == 'Y';
}

}  // namespace

void emulation_menu_refresh() {
    if (!mv_screen_dirty) return;
    console_refresh(false);
    draw_status_prompt(" LETTER-Select an Emulation   ESC/`-Exit ");
    int left = std::max((WIDTH - box_width) / 2, 0), top = std::max((HEIGHT - box_height) / 10, 0);
    screen_draw_box(left, top, left + box_width, top + box_height);
    screen_put_str_color_yx(top, left + (box_width - 15) / 2, " Set Emulation ", MV_COLOR_WINDOW_BORDER);
    screen_put_str_color_yx(top + 17, left + 14, "F1 Help", MV_COLOR_WINDOW_BORDER);
    screen_put_str_color_yx(top + 1, left + 2, "Emulation is ", MV_COLOR_MENU_TEXT);
    screen_put_str_color(emulation_string(mv_status.emulation), MV_COLOR_MENU_COMMAND);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        int row = top + 3 + int(i);
        screen_put_char_color_yx(row, left + 7, wchar_t(rows[i].letter), MV_COLOR_MENU_COMMAND);
        screen_put_str_color(rows[i].label, MV_COLOR_MENU_TEXT);
    }
    screen_put_str_color_yx(top + 16, left + 2, "Your Choice ? ", MV_COLOR_MENU_COMMAND);
    screen_flush();
    mv_screen_dirty = false;
}

void emulation_menu_keyboard_handler(int key, int flags) {
    if (key == MV_KEY_F1) {
        launch_help(7);
        return;
    }
    if (key == 27 || key == '`') {
        switch_state(MV_STATE_CONSOLE);
        return;
    }
    const menu_row* row = row_of(key);
    if (!row) return;
    bool changed = row->emulation != mv_status.emulation;
    if (changed || reset_wanted()) {
        if (mv_status.emulation == MV_EMUL_DEBUG) debug_flush_line();
        mv_status.emulation = row->emulation;
        reset_emulation();
        if (changed) switch_current_keyboard("");
    }
    mv_status.codepage = default_codepage(mv_status.emulation);
    switch_state(MV_STATE_CONSOLE);
}
