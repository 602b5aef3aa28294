#include "app/startup.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/command_line.h"
#include "ui/input.h"
#include "ui/screen.h"

int run_mivro(int argc, char** argv) {
    if (!std::setlocale(LC_ALL, "")) {
        std::fprintf(stderr, "setlocale returned NULL: %s\n", std::strerror(errno));
        return 12;
    }
    if (int status = check_for_help(std::span<char* const>(argv, static_cast<std::size_t>(argc))))
        return status;
    if (!screen_setup()) return 1;
    screen_put_str_color_yx(0, 0, "Mivro 1.0beta", MV_COLOR_TERMINAL_NORMAL);
    screen_flush();
    get_any_key();
    screen_teardown();
    return 0;
}
