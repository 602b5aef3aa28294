#include "ui/spawn.h"

#include "core/common.h"
#include "core/options.h"
#include "core/states.h"
#include "platform/process.h"
#include "ui/curses_bridge.h"
#include "ui/screen.h"

namespace {
// Shown while the program runs, for a runner that opens a window of its own and leaves this screen.
void draw_waiting_notice() {
    constexpr std::string_view notice = "Waiting On Command Shell To Exit...";
    for (int row = 0; row < HEIGHT; ++row)
        screen_put_hline_color_yx(row, 0, L' ', WIDTH, MV_COLOR_TERMINAL_HEADER_LINES);
    int column = (WIDTH - static_cast<int>(notice.size())) / 2;
    screen_put_str_color_yx(HEIGHT / 2, column < 0 ? 0 : column, notice, MV_COLOR_TERMINAL_HEADER_LINES);
    screen_flush();
}
}  // namespace

std::optional<int> spawn_terminal(const std::vector<std::string>& arguments, std::string& why) {
    auto words = substitute_command_words(get_option(MV_OPTION_X11_TERMINAL), arguments);
    draw_waiting_notice();
    def_prog_mode();
    endwin();
    auto status = run_and_wait(words, why);
    reset_prog_mode();
    clearok(curscr, TRUE);
    refresh();
    mv_screen_dirty = true;
    return status;
}
