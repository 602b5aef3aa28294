#include "app/startup.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/states.h"
#include "core/codepage.h"
#include "core/options.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "core/translate.h"
#include "emulation/emulation.h"
#include "emulation/music.h"
#include "link/child.h"
#include "link/connection.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/user.h"
#include "terminal/keybindings.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace {
// The terminal cannot be used as a screen (an unknown TERM, no terminal at all).
constexpr int no_screen_status = 3;
constexpr int connect_conflict_status = 30;
// An unknown option or a missing argument: the same status as the usage text.
constexpr int bad_option_status = 1;

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void refuse_connect_with_command_line() {
    screen_put_str_color_yx(0, 0, "Error: The --connect argument cannot be used when a command",
                            MV_COLOR_TERMINAL_NORMAL);
    screen_put_str_color_yx(1, 0, "line is also specified.", MV_COLOR_TERMINAL_NORMAL);
    screen_put_str_color_yx(3, 0, "Press any key to continue...\n", MV_COLOR_TERMINAL_NORMAL);
    screen_flush();
    get_any_key();
    mv_exit_status = connect_conflict_status;
    mv_program_state = MV_STATE_EXIT;
}

// The first screen: the phone book unless the options say TERMINAL mode.
void choose_first_state() {
    bool phonebook = get_option(MV_OPTION_START_IN_PHONEBOOK).starts_with("true");
    switch_state(phonebook ? MV_STATE_PHONEBOOK : MV_STATE_CONSOLE);
}

// Everything that start-up opened is closed again, in the reverse order, whatever state it ended in.
void shut_down() {
    if (current_link() != MV_LINK_NONE) cleanup_connection();
    session_log("Mivro exiting...\n");
    screen_clear();
    screen_teardown();
    music_teardown();
}
}  // namespace

int run_mivro(int argc, char** argv) {
    std::span<char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (!std::setlocale(LC_ALL, "")) {
        std::fprintf(stderr, "setlocale returned NULL: %s\n", std::strerror(errno));
        return 12;
    }
    if (int status = check_for_help(arguments)) return status;
    command_line line = parse_command_line(arguments, utf8_decode(login_name()));
    if (!line.error.empty()) {
        std::fputs(line.error.c_str(), stderr);
        return bad_option_status;
    }
    install_shutdown_signals();

    reset_status();
    mv_status.last_key_time = clock_seconds();
    music_init();
    load_options();

    print(line.printed);

    if (!screen_setup()) {
        music_teardown();
        return no_screen_status;
    }
    initialize_translate_tables();
    initialize_keyboard();

    mv_status.scroll_region_top = 0;
    mv_status.scroll_region_bottom = HEIGHT - STATUS_HEIGHT - 1;
    if (line.exit_at_once) mv_program_state = MV_STATE_EXIT;
    if (line.connect_conflict) refuse_connect_with_command_line();
    if (line.play) {
        play_ansi_music(*line.play);
        if (line.play_exit) mv_program_state = MV_STATE_EXIT;
    }

    if (mv_program_state != MV_STATE_EXIT && !shutdown_requested()) {
        reset_emulation();
        choose_first_state();
        run_main_loop();
    }
    shut_down();
    return mv_exit_status;
}
