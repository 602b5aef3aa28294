// The calls that core/ declares in its outside.h.
#include "core/outside.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "terminal/keybindings.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/screen.h"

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
}

void core_wait_for_key() {
    if (screen_active()) {
        get_any_key();
        return;
    }
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
}

void core_prefs_directory_created() {
    create_keybindings_files();
}
