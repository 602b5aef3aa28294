// Definitions of the calls that core/ makes upward for test programs that look at its notices.
#include "support/noted_core.h"
#include "core/outside.h"

std::vector<std::string> notices;

void core_notice(std::string_view text) {
    notices.emplace_back(text);
}

void core_error(std::string_view text) {
    notices.emplace_back(text);
}

void core_wait_for_key() {}

void core_prefs_directory_created() {}
