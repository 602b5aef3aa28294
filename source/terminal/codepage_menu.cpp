/*
 * Draws a box with one lettered row per code page and turns a typed letter into
 * mv_status.codepage. Letter, label and codepage_type value share one index. codepage_allowed
 * decides both the colour of a row's letter and whether that letter is taken, so what looks
 * unavailable cannot be chosen.
 */
#include "terminal/codepage_menu.h"

#include <algorithm>

#include "core/codepage.h"
#include "core/keys.h"
#include "core/states.h"
#include "terminal/console.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/screen.h"

namespace {
// Indexed by codepage_type, so the order must follow that type's values.
constexpr const char* labels[MV_CODEPAGE_COUNT] = {
    "  CP437 (DOS VGA)",
    "  ISO-8859-1",
    "  DEC VT100/VT220",
    "  CP720 (DOS Arabic)",
    "  CP737 (DOS Greek)",
    "  CP775 (DOS Baltic Rim)",
    "  CP850 (DOS West European)",
    "  CP852 (DOS Central European)",
    "  CP857 (DOS Turkish)",
    "  CP858 (DOS West European+Euro)",
    "  CP860 (DOS Portuguese)",
    "  CP862 (DOS Hebrew)",
    "  CP863 (DOS Quebecois)",
    "  CP866 (DOS Cyrillic)",
    "  Windows-1250 (Central/East European)",
    "  Windows-1251 (Cyrillic)",
    "  Windows-1252 (West European)",
    "  KOI8-R (Russian)",
    "  KOI8-U (Ukrainian)",
};

// The nineteen labels take rows 3 to 21 below the top, the prompt row 23 and the bottom border row
// 24: a longer list needs a taller box.
constexpr int box_width = 43, box_height = 25;
}  // namespace

void codepage_menu_refresh() {
    if (!mv_screen_dirty) return;
    console_refresh(false);
    draw_status_prompt(" LETTER-Select a Codepage   ESC/`-Exit ");
    // An 80 by 24 screen gives left 18 and top 0; the max keeps the box on a smaller screen from
    // starting at a negative place.
    int left = std::max((WIDTH - 44) / 2, 0), top = std::max((HEIGHT - 26) / 10, 0);
    screen_draw_box(left, top, left + box_width, top + box_height);
    screen_put_str_color_yx(top, left + 14, " Set Codepage ", MV_COLOR_WINDOW_BORDER);
    screen_put_str_color_yx(top + box_height - 1, left + 33, "F1 Help", MV_COLOR_WINDOW_BORDER);
    screen_put_str_color_yx(top + 1, left + 13, "Codepage is ", MV_COLOR_MENU_TEXT);
    screen_put_str_color(codepage_string(mv_status.codepage), MV_COLOR_MENU_COMMAND);
    for (int i = 0; i < MV_CODEPAGE_COUNT; ++i) {
        bool allowed = codepage_allowed(mv_status.emulation, static_cast<codepage_type>(i));
        screen_put_char_color_yx(top + 3 + i, left + 2, static_cast<wchar_t>(L'A' + i),
                                 allowed ? MV_COLOR_MENU_COMMAND : MV_COLOR_MENU_COMMAND_UNAVAILABLE);
        screen_put_str_color(labels[i], MV_COLOR_MENU_TEXT);
    }
    screen_put_str_color_yx(top + 23, left + 2, "Your Choice ? ", MV_COLOR_MENU_COMMAND);
    screen_flush();
    mv_screen_dirty = false;
}

void codepage_menu_keyboard_handler(int key, int flags) {
    if (key == MV_KEY_F1) {
        launch_help(9);
        return;
    }
    if (key == 27 || key == '`') {
        switch_state(MV_STATE_CONSOLE);
        return;
    }
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    // Checked before the cast: 'c' has become 'C' and gives index 2, the DEC row, while a key past
    // the last letter is dropped here.
    if (key < 'A' || key >= 'A' + MV_CODEPAGE_COUNT) return;
    auto codepage = static_cast<codepage_type>(key - 'A');
    if (!codepage_allowed(mv_status.emulation, codepage)) return;
    mv_status.codepage = codepage;
    switch_state(MV_STATE_CONSOLE);
}
