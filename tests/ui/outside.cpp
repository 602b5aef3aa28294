// The ui tests' own definitions of the calls that ui/ and core/ make upward.
#include "core/outside.h"
#include "ui/outside.h"

void ui_screen_resized(int old_height) {}
void ui_redraw_behind() {}

void core_notice(std::string_view text) {}
void core_error(std::string_view text) {}
void core_wait_for_key() {}
void core_prefs_directory_created() {}
