#include "ui/spawn.h"

#include "core/states.h"
#include "platform/process.h"
#include "ui/curses_bridge.h"

bool spawn_terminal(const std::vector<std::string>& arguments, std::string& why) {
    def_prog_mode();
    endwin();
    auto status = run_and_wait(arguments, why);
    reset_prog_mode();
    clearok(curscr, TRUE);
    refresh();
    mv_screen_dirty = true;
    return status.has_value();
}
