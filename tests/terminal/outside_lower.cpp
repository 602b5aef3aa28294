// The calls that emulation/ and ui/ make upward, wired for the terminal tests as the program wires them:
// printed characters and line ends reach the capture, a script and QuickLearn.
#include "core/states.h"
#include "core/status.h"
#include "emulation/outside.h"
#include "terminal/capture.h"
#include "terminal/quicklearn.h"
#include "terminal/scripts.h"

void emulation_reply(std::string_view) {}

void emulation_bell() {}
void emulation_redraw() {}

void emulation_cursor_changed() {}

void emulation_printed(char32_t ch, cell_attr attr, int column, bool double_width) {
    capture_character(ch, attr, column, double_width);
    if (mv_program_state == MV_STATE_SCRIPT_EXECUTE) script_incoming_char(ch);
    if (mv_status.quicklearn) quicklearn_incoming_char(ch);
}

void emulation_text_event(screen_event event) {
    if (event != screen_event::carriage_return) capture_line_end();
    if (event == screen_event::line_end) return;
    char32_t ch = event == screen_event::carriage_return ? U'\r' : U'\n';
    if (mv_program_state == MV_STATE_SCRIPT_EXECUTE) script_incoming_char(ch);
    if (mv_status.quicklearn) quicklearn_incoming_char(ch);
}

#include "ui/outside.h"

void ui_screen_resized(int) {}

#include "link/outside.h"
#include "outside.h"

std::vector<std::string> bytes_sent;

// Every direct write passes the output table here: the tests see each write as one string.
void link_translate_output(std::span<std::uint8_t> bytes) {
    bytes_sent.emplace_back(bytes.begin(), bytes.end());
}

void link_outgoing_bytes(std::span<const std::uint8_t> bytes) {
    quicklearn_outgoing_bytes(bytes);
}

void link_notice(std::string_view text) {
    notices.emplace_back(text);
}

void link_connection_ended() {}

void ui_redraw_behind() {}
