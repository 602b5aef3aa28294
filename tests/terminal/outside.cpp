// The calls that the folders below make upward, as these tests see them: notices are recorded.
#include "outside.h"

#include "core/outside.h"
#include "terminal/outside.h"

std::vector<std::string> notices;

void core_notice(std::string_view text) {
    notices.emplace_back(text);
}

void core_error(std::string_view text) {
    notices.emplace_back(text);
}

void core_wait_for_key() {}

void core_prefs_directory_created() {}

std::vector<std::string> host_starts;

void terminal_start_host(int type, const std::string& port) {
    host_starts.push_back(std::to_string(type) + " " + port);
}

void terminal_area_resized() {}
