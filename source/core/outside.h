// Calls from core/ that go upward; defined in app/, and by each test that links core/ alone.
#pragma once

#include <string_view>

// Shows a notice to the user (a dialog once the screen is up, standard output before).
void core_notice(std::string_view text);
// Reports an error to the user (a dialog once the screen is up, the error stream before).
void core_error(std::string_view text);
// Waits for one key after a notice that asks for it.
void core_wait_for_key();
// The preferences directory was just created: the default key bindings and modem settings go in it.
void core_prefs_directory_created();
