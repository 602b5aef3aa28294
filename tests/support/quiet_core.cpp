// The calls that core/ makes upward, for the test folders and fuzzers that do not look at them.
#include "core/outside.h"

void core_notice(std::string_view) {}
void core_error(std::string_view) {}
void core_wait_for_key() {}
void core_prefs_directory_created() {}
