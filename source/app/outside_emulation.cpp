// The calls that emulation/ declares in its outside.h.
#include "emulation/outside.h"

#include "app/states.h"
#include "core/states.h"
#include "core/status.h"
#include "link/connection.h"
#include "terminal/capture.h"
#include "terminal/quicklearn.h"
#include "terminal/scripts.h"
#include "ui/screen.h"

// An answer is the emulation's own: a recorded script that sent it too would answer twice.
void emulation_reply(std::string_view bytes) {
    quicklearn_skip_writes(true);
    mivro_write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true);
    quicklearn_skip_writes(false);
}

void emulation_bell() {
    screen_beep();
}

void emulation_cursor_changed() {
    follow_host_cursor();
}

void emulation_redraw() {
    refresh_handler();
}

void emulation_printed(char32_t ch, cell_attr attr, int column, bool double_width) {
    capture_character(ch, attr, column, double_width);
    if (mv_program_state == MV_STATE_SCRIPT_EXECUTE) script_incoming_char(ch);
    if (mv_status.quicklearn) quicklearn_incoming_char(ch);
}

// A script and QuickLearn see the carriage returns and line feeds that reach the screen, not the
// line ends of wrapping.
void emulation_text_event(screen_event event) {
    if (event != screen_event::carriage_return) capture_line_end();
    if (event == screen_event::line_end) return;
    char32_t ch = event == screen_event::carriage_return ? U'\r' : U'\n';
    if (mv_program_state == MV_STATE_SCRIPT_EXECUTE) script_incoming_char(ch);
    if (mv_status.quicklearn) quicklearn_incoming_char(ch);
}
