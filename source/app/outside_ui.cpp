// The calls that ui/ declares in its outside.h.
#include "ui/outside.h"

#include "app/states.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/screen.h"
#include "link/child.h"
#include "link/rlogin.h"
#include "link/ssh.h"
#include "link/telnet.h"
#include "phonebook/dial.h"
#include "terminal/console.h"
#include "ui/screen.h"

namespace {
// How each kind of connection tells the remote side the size of the terminal area.
struct size_teller {
    dial_method method;
    void (*tell)(int rows, int columns);
};
constexpr size_teller size_tellers[] = {
    {MV_DIAL_METHOD_TELNET, telnet_resize_screen},
    {MV_DIAL_METHOD_RLOGIN, rlogin_send_window_size},
    {MV_DIAL_METHOD_SSH, ssh_resize_screen},
};
}  // namespace

void ui_screen_resized(int old_height) {
    // A buffer of fewer lines than the grown terminal area is filled with blank lines below, and the
    // cursor goes to the newest of them, the bottom row; otherwise it stays on its line.
    bool fills_up = scrollback_line_count() < HEIGHT - STATUS_HEIGHT;
    set_screen_size(HEIGHT, WIDTH, STATUS_HEIGHT);
    if (fills_up) {
        mv_status.cursor_y = screen_bottom();
        mv_status.cursor_x = 0;
        mv_status.scroll_region_top = 0;
        mv_status.scroll_region_bottom = screen_bottom();
    }
    mv_screen_dirty = true;
    if (!mv_status.online) return;
    // A connection run by a program of its own (the shell, a command line, an external telnet, rlogin
    // or ssh) hears of the size through its terminal.
    if (runs_as_child(mv_status.method)) {
        child_resize(HEIGHT - STATUS_HEIGHT, WIDTH);
        return;
    }
    for (const auto& row : size_tellers)
        if (row.method == mv_status.method) row.tell(HEIGHT - STATUS_HEIGHT, WIDTH);
}

// A path dialog is itself the screen of its state, so behind it only TERMINAL mode is drawn again.
void ui_redraw_behind() {
    mv_screen_dirty = true;
    if (mv_program_state == MV_STATE_DOWNLOAD_PATHDIALOG || mv_program_state == MV_STATE_UPLOAD_PATHDIALOG) {
        console_refresh(false);
        return;
    }
    refresh_handler();
}
