// The ui tests' own definitions of the calls that ui/ and the folders below it make upward. None of
// them is reached by the tests; they let the ui modules link on their own.
#include "core/outside.h"
#include "core/states.h"
#include "emulation/outside.h"
#include "link/outside.h"
#include "ui/outside.h"

void ui_screen_resized(int old_height) {}
void ui_redraw_behind() {}

void switch_state(program_state state) {
    mv_program_state = state;
    mv_screen_dirty = true;
}

void core_notice(std::string_view text) {}
void core_error(std::string_view text) {}
void core_wait_for_key() {}
void core_prefs_directory_created() {}

void emulation_reply(std::string_view bytes) {}
void emulation_bell() {}
void emulation_redraw() {}
void emulation_printed(char32_t ch, cell_attr attr, int column, bool double_width) {}
void emulation_text_event(screen_event event) {}

void link_translate_output(std::span<std::uint8_t> bytes) {}
void link_outgoing_bytes(std::span<const std::uint8_t> bytes) {}
void link_notice(std::string_view text) {}
void link_timed_notice(std::string_view text, double seconds) {}
void link_connection_ended() {}
void link_dial_message(std::string_view text) {}
void link_dial_failed() {}
void link_dial_success() {}
int link_prompt(std::string_view title, std::string_view status_line, std::string_view accepted,
                std::span<const std::string> lines) {
    return -1;
}
std::string link_terminal_type() {
    return "xterm";
}
std::string link_terminal_lang() {
    return "C.UTF-8";
}
link_window_size link_window() {
    return {};
}
