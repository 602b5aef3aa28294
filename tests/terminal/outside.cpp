// The calls that the folders below make upward, as these tests see them: notices are recorded.
#include "outside.h"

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
