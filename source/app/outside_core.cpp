// The calls that core/ declares in its outside.h.
#include "core/outside.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/startup.h"
#include "platform/signals.h"
#include "terminal/keybindings.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/screen.h"

int mv_errors_before_screen = 0;

// Before the screen exists, notices go to standard output and errors to the error stream; once it is
// up, both are message boxes.
void core_notice(std::string_view text) {
    if (screen_active()) {
        notify_text_long(text, 0);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void core_error(std::string_view text) {
    if (screen_active()) {
        notify_text_long(text, 0);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    ++mv_errors_before_screen;
}

// Before the screen exists the terminal still waits for whole lines; one key is enough here.
void core_wait_for_key() {
    if (screen_active()) {
        get_any_key();
        return;
    }
    termios saved{};
    bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios single = saved;
        single.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        single.c_cc[VMIN] = 1;
        single.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &single);
    }
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR && !shutdown_requested()) {
    }
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    mv_errors_before_screen = 0;  // what was shown has been read
}

void core_prefs_directory_created() {
    create_keybindings_files();
}
