// The calls that core/ declares in its outside.h.
#include "core/outside.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

void core_notice(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void core_error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void core_wait_for_key() {
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
}

void core_prefs_directory_created() {}
