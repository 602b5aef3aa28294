// The calls that the folders below make upward, as these tests see them: notices are recorded.
#include "outside.h"

#include "link/outside.h"
#include "ui/outside.h"

void link_translate_output(std::span<std::uint8_t>) {}
void link_outgoing_bytes(std::span<const std::uint8_t>) {}
void link_notice(std::string_view text) {
    notices.emplace_back(text);
}
void link_connection_ended() {}

void ui_screen_resized(int) {}
void ui_redraw_behind() {}

#include "terminal/outside.h"

void terminal_end_closed_connection() {}
void terminal_area_resized() {}

void terminal_type_ahead(int, int) {}

#include "phonebook/outside.h"

bool phonebook_state_served(program_state) {
    return false;
}

void phonebook_run_state(program_state) {}
