#include "app/startup.h"

#include <langinfo.h>
#include <locale.h>

#include <fcntl.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/states.h"
#include "core/codepage.h"
#include "core/common.h"
#include "core/options.h"
#include "core/outside.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "core/translate.h"
#include "emulation/emulation.h"
#include "emulation/music.h"
#include "emulation/screen.h"
#include "link/child.h"
#include "link/connection.h"
#include "link/modem.h"
#include "link/ssh.h"
#include "phonebook/dial.h"
#include "phonebook/phonebook_file.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/signals.h"
#include "platform/user.h"
#include "terminal/capture.h"
#include "terminal/commands.h"
#include "terminal/console.h"
#include "terminal/keybindings.h"
#include "terminal/quicklearn.h"
#include "terminal/scripts.h"
#include "transfer/transfer.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/screen.h"

namespace {
// The terminal cannot be used as a screen (an unknown TERM, no terminal at all).
constexpr int no_screen_status = 3;
constexpr int locale_status = 12;
constexpr int connect_conflict_status = 30;
// An unknown option or a missing argument: the same status as the usage text.
constexpr int bad_option_status = 1;

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The locale from the environment. Under the C or POSIX locale, which is what no locale asked for
// gives, text is UTF-8 all the same: C.UTF-8 is always there, and frames and arrows need it.
bool set_locale() {
    if (!std::setlocale(LC_ALL, "")) return false;
    std::string_view ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype == "C" || ctype == "POSIX") std::setlocale(LC_CTYPE, "C.UTF-8");
    return true;
}

// Why the locale could not be set, and what to do about it: the variable that names a locale this
// system does not have, looked for as the C library reads them (LC_ALL first, LANG last).
std::string locale_refused() {
    std::string why = std::string("setlocale returned NULL: ") + std::strerror(errno) + "\n";
    std::string variable = "LANG";
    for (const char* candidate : {"LC_ALL", "LC_CTYPE", "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",
                                  "LC_NUMERIC", "LC_TIME", "LC_ADDRESS", "LC_IDENTIFICATION",
                                  "LC_MEASUREMENT", "LC_NAME", "LC_PAPER", "LC_TELEPHONE", "LANG"}) {
        const char* name = std::getenv(candidate);
        if (!name || !*name) continue;
        if (locale_t found = newlocale(LC_ALL_MASK, name, locale_t(0))) {
            freelocale(found);
            // LC_ALL, when set, decides every category, so a locale it names that exists is no fault.
            if (std::string_view(candidate) == "LC_ALL") break;
            continue;
        }
        variable = candidate;
        why = "setlocale returned NULL: the locale \"" + std::string(name) + "\" (from " + variable +
              ") is not installed on this system.\n";
        break;
    }
    return why + "Mivro needs a UTF-8 locale. C.UTF-8 is always there: " + variable + "=C.UTF-8 mivro\n";
}

// The entry that --connect and a trailing command line build, dialed like any other.
phonebook_entry mv_cmdline_entry;

void fill_cmdline_entry(const command_line& line) {
    mv_cmdline_entry = {};
    mv_cmdline_entry.method = line.method;
    mv_cmdline_entry.name = line.name;
    mv_cmdline_entry.address = line.address.value_or("");
    mv_cmdline_entry.command_words = line.command_words;
    mv_cmdline_entry.port = line.port;
    mv_cmdline_entry.username = line.username;
    // The program's own text is read as the terminal Mivro runs on shows it: UTF-8 where that is the
    // locale's, so that a shell's accented and wide characters arrive whole.
    emulation_type emulation =
        std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? MV_EMUL_LINUX_UTF8 : MV_EMUL_LINUX;
    mv_cmdline_entry.emulation = emulation;
    mv_cmdline_entry.codepage = default_codepage(emulation);
    mv_cmdline_entry.doorway = MV_PHONEBOOK_DOORWAY_CONFIG;
    mv_cmdline_entry.use_default_toggles = true;
}

void draw_error_and_wait(const std::string& text) {
    screen_put_str_color_yx(0, 0, text, MV_COLOR_TERMINAL_NORMAL);
    screen_put_str_color_yx(3, 0, "Press any key to continue...\n", MV_COLOR_TERMINAL_NORMAL);
    screen_flush();
    get_any_key();
}

void refuse_connect_with_command_line() {
    screen_put_str_color_yx(1, 0, "line is also specified.", MV_COLOR_TERMINAL_NORMAL);
    draw_error_and_wait("Error: The --connect argument cannot be used when a command");
    mv_exit_status = connect_conflict_status;
    mv_program_state = MV_STATE_EXIT;
}

// A first start writes the default book; the book is then read whichever way it came. It holds
// passwords, so it is its owner's alone from the start.
void open_phonebook() {
    mv_phonebook.filename = get_prefs_filename("fonebook.txt");
    if (!file_exists(mv_phonebook.filename)) {
        if (unique_fd file{
                ::open(mv_phonebook.filename.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)}) {
            file.reset();
            create_phonebook();
        } else {
            draw_error_and_wait("Error creating file \"" + mv_phonebook.filename.string() +
                                "\": " + std::strerror(errno) + "\n");
        }
    }
    load_phonebook(false);
}

// The capture and session log that the command line or the options ask for start at once.
void start_recording(const command_line& line) {
    if (line.capture_file) start_capture(*line.capture_file);
    if (line.log_file) start_logging(*line.log_file);
    auto enabled = [](option_type type) {
        std::string value = get_option(type);
        for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return value == "true";
    };
    if (enabled(MV_OPTION_CAPTURE_ENABLED)) start_capture(get_option(MV_OPTION_CAPTURE_FILE));
    if (enabled(MV_OPTION_LOG_ENABLED)) start_logging(get_option(MV_OPTION_LOG_FILE));
}

// The first screen: the phone book unless the options say TERMINAL mode.
void choose_first_state() {
    bool phonebook = get_option(MV_OPTION_START_IN_PHONEBOOK).starts_with("true");
    switch_state(phonebook ? MV_STATE_PHONEBOOK : MV_STATE_CONSOLE);
}

// --dial counts entries from 1; 0 and below dial the first. A number beyond the book says so, and
// start-up goes on as it would without it.
void dial_numbered_entry(int number) {
    auto& entries = mv_phonebook.entries;
    std::size_t index = number > 1 ? static_cast<std::size_t>(number - 1) : 0;
    if (index >= entries.size()) {
        notify_form("There is no entry " + std::to_string(number) + " in the phone book (it has " +
                        std::to_string(entries.size()) + ").",
                    5);
        return;
    }
    auto entry = std::next(entries.begin(), static_cast<std::ptrdiff_t>(index));
    mv_phonebook.selected = &*entry;
    start_dial_run(&*entry);
}

void first_action(const command_line& line) {
    if (line.dial != -1) {
        dial_numbered_entry(line.dial);
    } else if (line.address) {
        mv_status.keyboard_blocks = true;
        start_dial_run(&mv_cmdline_entry);
    }
    if (mv_program_state == MV_STATE_INITIALIZATION) choose_first_state();
}

// Everything that start-up opened is closed again, whatever state it ended in.
void shut_down() {
    // A transfer that a signal or a lost terminal cuts short ends as the cancel key ends it: the peer
    // is told, and the log says it was aborted.
    if (transfer_running()) cancel_file_transfer();
    stop_capture();
    stop_quicklearn();
    script_stop();
    if (mv_status.serial_open)
        close_serial_port();
    else if (current_link() != MV_LINK_NONE)
        cleanup_connection();
    session_log("Mivro exiting...\n");
    stop_logging();
    screen_clear();
    screen_teardown();
    music_teardown();
    ssh_library_end();
}

// Everything before the screen: the options and their directories, whose messages go to the terminal.
void prepare(const command_line& line) {
    install_shutdown_signals();
    reset_status();
    mv_status.last_key_time = clock_seconds();
    music_init();
    load_options();
    // The screen is about to cover what went to the terminal: errors are read before it does.
    if (mv_errors_before_screen > 0) {
        print("Press any key to continue...\n");
        core_wait_for_key();
    }
    print(line.printed);
}

// With the screen up: the tables, the recording, and what the command line asks to do at once.
void open_session(const command_line& line) {
    initialize_translate_tables();
    load_modem_config();
    initialize_keyboard();
    start_recording(line);
    mv_status.scroll_region_top = 0;
    mv_status.scroll_region_bottom = HEIGHT - STATUS_HEIGHT - 1;
    if (line.exit_at_once) mv_program_state = MV_STATE_EXIT;
    if (line.connect_conflict) refuse_connect_with_command_line();
    if (line.play) {
        play_ansi_music(*line.play);
        if (line.play_exit) {
            music_wait();  // the tune plays out before the program ends
            mv_program_state = MV_STATE_EXIT;
        }
    }
}

void run_session(const command_line& line) {
    fill_cmdline_entry(line);
    open_phonebook();
    setup_doorway_commands();
    set_screen_size(HEIGHT, WIDTH, STATUS_HEIGHT);
    console_refresh(false);
    reset_emulation();
    first_action(line);
    if (ssh_library_start()) ssh_create_server_key();
    run_main_loop();
}
}  // namespace

int run_mivro(int argc, char** argv) {
    std::span<char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (!set_locale()) {
        std::fputs(locale_refused().c_str(), stderr);
        return locale_status;
    }
    if (int status = check_for_help(arguments)) return status;
    command_line line = parse_command_line(arguments, utf8_decode(login_name()));
    if (!line.error.empty()) {
        std::fputs(line.error.c_str(), stderr);
        return bad_option_status;
    }
    prepare(line);
    if (!screen_setup()) {
        music_teardown();
        return no_screen_status;
    }
    open_session(line);
    if (mv_program_state != MV_STATE_EXIT && !shutdown_requested()) run_session(line);
    shut_down();
    return mv_exit_status;
}
