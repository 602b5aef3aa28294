// The test program's own definitions of the calls that emulation/ makes upward.
#include "emulation/outside.h"

#include "outside.h"

#include <unistd.h>

#include "core/status.h"

// Shared by the calls below, which add to it, and by the tests, which read it.
outside_record recorded;

void emulation_reply(std::string_view bytes) {
    recorded.replies += bytes;
    // A failed write leaves a "!" among the replies, so a comparison of them shows it.
    if (recorded.reply_fd >= 0 && ::write(recorded.reply_fd, bytes.data(), bytes.size()) < 0)
        recorded.replies += "!";
}

void emulation_bell() {
    recorded.bells++;
}

void emulation_cursor_changed() {
    // Reads the new state from mv_status, which must be updated before this call.
    recorded.cursor += mv_status.visible_cursor ? "s" : "h";
}

void emulation_redraw() {
    recorded.redraws++;
}

void emulation_printed(char32_t ch, cell_attr, int, bool) {
    recorded.printed += ch;
}

void emulation_text_event(screen_event event) {
    // Line ends arrive as events, not characters, and are put back in order here.
    if (event == screen_event::carriage_return) recorded.printed += U'\r';
    if (event == screen_event::line_feed) recorded.printed += U'\n';
}
