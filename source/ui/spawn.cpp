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

// The command runs on this terminal when the runner begins with it (as "$COMMAND", the default does),
// and then needs the terminal to itself. A runner of another kind (a terminal that opens a window of
// its own) leaves this one showing the notice until the command ends.
bool runs_on_this_terminal(std::string_view runner) {
    auto words = tokenize_command_line(runner);
    return words.empty() || words.front() == "$COMMAND";
}
}  // namespace

std::optional<int> spawn_terminal(const std::vector<std::string>& arguments, std::string& why) {
    const std::string& runner = get_option(MV_OPTION_X11_TERMINAL);
    auto words = substitute_command_words(runner, arguments);
    draw_waiting_notice();
    def_prog_mode();
    if (runs_on_this_terminal(runner))
        endwin();
    else
        reset_shell_mode();  // the terminal's own modes, but the notice stays on the screen
    auto status = run_and_wait(words, why);
    reset_prog_mode();
    clearok(curscr, TRUE);
    refresh();
    mv_screen_dirty = true;
    return status;
}
