#include "app/startup.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/command_line.h"
#include "ui/screen.h"

int run_mivro(int argc, char** argv) {
    if (!std::setlocale(LC_ALL, "")) {
        std::fprintf(stderr, "setlocale returned NULL: %s\n", std::strerror(errno));
        return 12;
    }
    if (int status = check_for_help(std::span<char* const>(argv, static_cast<std::size_t>(argc))))
        return status;
    screen_setup();
    screen_wait_for_key();
    screen_teardown();
    return 0;
}
