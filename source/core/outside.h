// Calls from core/ that go upward; defined in app/, and by each test that links core/ alone.
#pragma once

#include <string_view>

// Shows a notice to the user (a dialog once the screen is up, standard output before).
void core_notice(std::string_view text);
