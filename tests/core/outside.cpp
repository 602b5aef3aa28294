// The core tests' own definitions of the calls that core/ makes upward: they record what was said.
#include "outside.h"

#include "core/outside.h"

core_calls core_seen;

void core_notice(std::string_view text) {
    core_seen.notices += text;
}

void core_error(std::string_view text) {
    core_seen.errors += text;
}

void core_wait_for_key() {
    ++core_seen.key_waits;
}

void core_prefs_directory_created() {
    ++core_seen.prefs_created;
}
