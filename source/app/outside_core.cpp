// The calls that core/ declares in its outside.h.
#include "core/outside.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/signals.h"
#include "terminal/keybindings.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/screen.h"

int mv_errors_before_screen = 0;

namespace {
// A message box a line of the text; an empty text shows nothing.
void show_box(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = std::min(text.find('\n'), text.size());
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    if (!lines.empty()) notify_form_long(lines, 0);
}
}  // namespace

// Before the screen exists, notices go to standard output and errors to the error stream; once it is
// up, both are message boxes.
void core_notice(std::string_view text) {
    if (screen_active()) {
        show_box(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void core_error(std::string_view text) {
    if (screen_active()) {
        show_box(text);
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
