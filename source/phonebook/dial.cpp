#include "phonebook/dial.h"
#include "phonebook/dialer.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/common.h"
#include "core/options.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/translate.h"
#include "emulation/emulation.h"
#include "emulation/music.h"
#include "link/child.h"
#include "link/connection.h"
#include "link/modem.h"
#include "link/net.h"
#include "phonebook/credentials_form.h"
#include "phonebook/phonebook_file.h"
#include "platform/clock.h"
#include "terminal/capture.h"
#include "terminal/console.h"
#include "terminal/keybindings.h"
#include "terminal/notices.h"
#include "terminal/quicklearn.h"
#include "terminal/scripts.h"
#include "ui/notify.h"
#include "ui/screen.h"

dial_state mv_dial_state = MV_DIAL_DIALING;
std::int64_t mv_dialer_time = 0;
std::int64_t mv_dialer_cycle_time = 0;
int mv_dialer_attempts = 0;
std::int64_t mv_dialer_start_time = 0;
std::string mv_dialer_status_message;
std::string mv_dialer_modem_message;

namespace {
struct template_row {
    dial_method method;
    option_type with_user;  // the template when the entry has a user name
    option_type without_user;
};

constexpr template_row external_programs[] = {
    {MV_DIAL_METHOD_SSH, MV_OPTION_SSH_USER, MV_OPTION_SSH},
    {MV_DIAL_METHOD_RLOGIN, MV_OPTION_RLOGIN_USER, MV_OPTION_RLOGIN},
    {MV_DIAL_METHOD_TELNET, MV_OPTION_TELNET, MV_OPTION_TELNET},
};

// A phone book may come from a stranger: a value that would begin a word with '-' could give the
// program an option of the stranger's choosing, so it is refused.
bool safe_value(std::string_view what, const std::string& value, std::string& why) {
    if (!value.starts_with("-")) return true;
    why = "The " + std::string(what) + " \"" + value + "\" cannot begin with '-'.";
    return false;
}

// The template's words with the user name, host and port put in. Each value stays inside the word
// that named it, so it can never add words or shell syntax.
std::optional<std::vector<std::string>> fill_template(const std::string& text, std::string& why) {
    std::string username = wcs_to_mbs(mv_status.remote_username);
    if (!safe_value("user name", username, why) || !safe_value("host", mv_status.remote_address, why) ||
        !safe_value("port", mv_status.remote_port, why))
        return std::nullopt;
    std::vector<std::string> words = tokenize_command_line(text);
    for (auto& word : words) {
        if (!username.empty()) word = substitute_string(word, "$USERNAME", username);
        if (!mv_status.remote_address.empty())
            word = substitute_string(word, "$REMOTEHOST", mv_status.remote_address);
        if (!mv_status.remote_port.empty())
            word = substitute_string(word, "$REMOTEPORT", mv_status.remote_port);
    }
    return words;
}

bool uses_external_program(dial_method method) {
    switch (method) {
        case MV_DIAL_METHOD_TELNET:
            return mv_status.external_telnet;
        case MV_DIAL_METHOD_RLOGIN:
            return mv_status.external_rlogin;
        case MV_DIAL_METHOD_SSH:
            return mv_status.external_ssh;
        default:
            return false;
    }
}

void dial_child(const phonebook_entry& entry) {
    screen_flush();
    std::string why;
    auto words = connect_command_line(entry, why);
    if (words) {
        std::string shown;
        for (const auto& word : *words) shown += (shown.empty() ? "" : " ") + word;
        session_log("[child] Connecting with command line '%s'...\n", shown.c_str());
        if (child_connect(*words, child_environment(entry.emulation), HEIGHT - STATUS_HEIGHT, WIDTH, why)) {
            dial_success();
            return;
        }
    }
    session_log("[child] %s\n", why.c_str());
    report_error(why);
}

// The socket is opened without waiting: net/ shows its progress on the dialer line, ends in
// dial_success once the connection is up, and marks the attempt failed otherwise. The dialer's
// countdown is the attempt's one clock (X extends it, a host-key question stops it), so net/ is
// given no bound of its own.
void dial_socket() {
    constexpr std::int64_t no_bound = std::numeric_limits<std::int32_t>::max();
    dialer_start_cycle();
    std::string port = mv_status.method == MV_DIAL_METHOD_RLOGIN ? "513" : mv_status.remote_port;
    if (port.empty()) port = default_port(mv_status.method);
    mv_child_tty_fd = net_connect_start(mv_status.remote_address, port, no_bound);
}
// The port opens with the entry's own line settings or the modem configuration's; the modem dialer
// then sends the commands.
void dial_modem(const phonebook_entry& entry) {
    session_log("Dialing %s (%s)...\n", wcs_to_mbs(entry.name).c_str(), entry.address.c_str());
    if (!open_serial_port()) return;
    dialer_modem_reset();
    mv_status.serial = entry.use_modem_cfg ? mv_modem_config.line : entry.serial;
    configure_serial_port();
    dialer_start_cycle();
}

// An entry marked for QuickLearn records this call into its script, once; an existing script is
// replaced only when the user says so.
void learn_script(phonebook_entry& entry) {
    bool agreed = entry.quicklearn_replaces;
    entry.quicklearn = entry.quicklearn_replaces = false;
    if (!entry_file_usable(entry.script_filename)) return;
    std::filesystem::path script = get_scriptdir_filename(entry.script_filename);
    if (!agreed && file_exists(script) &&
        !ask_replace_script(" Y-Overwrite Script File   N-Abort Quicklearn "))
        return;
    start_quicklearn(script);
}

// The entry's own key bindings, capture, translate tables and QuickLearn, each file found by the
// rule for an entry's file names.
void apply_entry_files(phonebook_entry& entry) {
    auto usable = [](const std::string& name) { return !name.empty() && entry_file_usable(name); };
    switch_current_keyboard(usable(entry.keybindings_filename) ? entry.keybindings_filename : "");
    if (usable(entry.capture_filename)) {
        stop_capture();
        start_capture(entry.capture_filename);
    }
    if (usable(entry.translate_8bit_filename)) use_translate_table_8bit(entry.translate_8bit_filename);
    if (usable(entry.translate_unicode_filename))
        use_translate_table_unicode(entry.translate_unicode_filename);
    if (entry.quicklearn) learn_script(entry);
}
}  // namespace

bool ask_replace_script(std::string_view status_line) {
    int key = notify_prompt_form("Script File Already Exists", " Overwrite File? [Y/n] ", status_line, true,
                                 0, "YyNn\r");
    return key == 'Y' || key == 'y' || key == '\r';
}

bool runs_as_child(dial_method method) {
    return method == MV_DIAL_METHOD_LOCAL || method == MV_DIAL_METHOD_CMDLINE ||
           uses_external_program(method);
}

std::optional<std::vector<std::string>> connect_command_line(const phonebook_entry& entry, std::string& why) {
    switch (entry.method) {
        case MV_DIAL_METHOD_LOCAL: {
            auto words = tokenize_command_line(get_option(MV_OPTION_SHELL));
            if (words.empty()) words = {"/bin/sh"};
            return words;
        }
        case MV_DIAL_METHOD_CMDLINE:
            if (!entry.command_words.empty()) return entry.command_words;
            if (tokenize_command_line(entry.address).empty()) {
                why = "The entry has no command line to run.";
                return std::nullopt;
            }
            return std::vector<std::string>{"/bin/sh", "-c", entry.address};
        default:
            break;
    }
    for (const auto& row : external_programs) {
        if (row.method != entry.method) continue;
        bool user = !mv_status.remote_username.empty();
        return fill_template(get_option(user ? row.with_user : row.without_user), why);
    }
    why = "This connection runs no program.";
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> child_environment(emulation_type emulation) {
    std::vector<std::pair<std::string, std::string>> environment;
    if (!emulation_term(emulation).empty())
        environment.emplace_back("TERM", std::string(emulation_term(emulation)));
    bool eighty = mv_status.assume_80_columns &&
                  (emulation == MV_EMUL_TTY || emulation == MV_EMUL_ANSI || emulation == MV_EMUL_AVATAR);
    environment.emplace_back("LINES", std::to_string(HEIGHT - STATUS_HEIGHT));
    environment.emplace_back("COLUMNS", std::to_string(eighty ? 80 : WIDTH));
    environment.emplace_back("LANG", emulation_lang(emulation));
    return environment;
}

void dialer_start_cycle() {
    mv_dialer_time = clock_seconds();
    mv_dialer_cycle_time = std::atoll(get_option(MV_OPTION_DIAL_CONNECT_TIME).c_str());
    ++mv_dialer_attempts;
    mv_dial_state = MV_DIAL_DIALING;
    char message[64];
    std::snprintf(message, sizeof message, "%-3d Seconds remain until Cycle",
                  static_cast<int>(mv_dialer_cycle_time));
    mv_dialer_status_message = message;
    switch_state(MV_STATE_DIALER);
}

void dial_out(phonebook_entry& entry) {
    mv_status.last_output_time = clock_seconds();
    mv_status.emulation = entry.emulation;
    mv_status.codepage = entry.codepage;
    reset_emulation();
    if (runs_as_child(entry.method))
        dial_child(entry);
    else if (entry.method == MV_DIAL_METHOD_MODEM)
        dial_modem(entry);
    else
        dial_socket();
}

void dial_success() {
    phonebook_entry* entry = mv_current_dial_entry;
    mv_dial_state = MV_DIAL_CONNECTED;
    mv_dialer_time = mv_status.connect_time = clock_seconds();
    mv_status.online = true;
    if (!entry) {
        switch_state(MV_STATE_CONSOLE);
        return;
    }
    switch (entry->doorway) {
        case MV_PHONEBOOK_DOORWAY_ALWAYS:
            mv_status.doorway = MV_DOORWAY_FULL;
            break;
        case MV_PHONEBOOK_DOORWAY_MIXED:
            mv_status.doorway = MV_DOORWAY_MIXED;
            break;
        case MV_PHONEBOOK_DOORWAY_NEVER:
            mv_status.doorway = MV_DOORWAY_OFF;
            break;
        case MV_PHONEBOOK_DOORWAY_CONFIG: {
            const std::string& mode = get_option(MV_OPTION_DOORWAY_MODE_ON_CONNECT);
            if (strcasecmp(mode.c_str(), "doorway") == 0) mv_status.doorway = MV_DOORWAY_FULL;
            if (strcasecmp(mode.c_str(), "mixed") == 0) mv_status.doorway = MV_DOORWAY_MIXED;
            break;
        }
    }
    if (!entry->use_default_toggles) apply_toggles(entry->toggles);
    entry->tagged = false;
    session_log("CONNECTION ESTABLISHED: %s\n", wcs_to_mbs(entry->name).c_str());
    if (mv_status.beeps) play_sequence(MV_MUSIC_CONNECT);
    if (net_connect_pending()) return;
    switch_state(MV_STATE_CONSOLE);
    start_linked_script();
    screen_flush();
}

void start_linked_script() {
    const phonebook_entry* entry = mv_current_dial_entry;
    if (!entry || entry->script_filename.empty() || entry->quicklearn || mv_status.quicklearn) return;
    if (entry_file_usable(entry->script_filename)) script_start(entry->script_filename);
}

bool entry_file_usable(const std::string& name) {
    if (stays_in_directory(name)) return true;
    report_error("The file name \"" + name + "\" leads out of its directory; it is not used.");
    return false;
}

bool dial_entry() {
    phonebook_entry* entry = mv_current_dial_entry;
    if (!entry) return false;
    mv_status.remote_username = entry->username;
    mv_status.remote_password = entry->password;
    // The built-in SSH client asks for what the entry does not say; the entry keeps its own values.
    bool asks = entry->method == MV_DIAL_METHOD_SSH && !mv_status.external_ssh &&
                (entry->username.empty() || entry->password.empty());
    if (asks && !ssh_credentials_form(mv_status.remote_username, mv_status.remote_password)) {
        mv_status.remote_username.clear();
        mv_status.remote_password.clear();
        return false;
    }
    if (mv_status.serial_open) close_serial_port();
    mv_dialer_modem_message.clear();
    mv_status.remote_address = entry->address;
    mv_status.remote_port = entry->port.empty() ? default_port(entry->method) : entry->port;
    mv_status.remote_phonebook_name = entry->name;
    mv_status.method = entry->method;
    save_phonebook(false);
    dial_out(*entry);
    apply_entry_files(*entry);
    save_phonebook(false);
    return true;
}

void start_dial_run(phonebook_entry* entry) {
    mv_dialer_start_time = clock_seconds();
    mv_dialer_attempts = 0;
    mv_current_dial_entry = entry;
    if (!dial_entry()) mv_current_dial_entry = nullptr;
}

void apply_toggles(std::uint32_t bits) {
    if ((bits & MV_TOGGLE_SESSION_LOG) && !mv_status.logging) start_logging(get_option(MV_OPTION_LOG_FILE));
    mv_status.serial.xonxoff = bits & MV_TOGGLE_XONXOFF;
    if (mv_status.serial_open) {
        // The line's flow control changes; the speed the modem connected at stays the call's.
        std::int64_t speed = mv_status.connect_speed;
        configure_serial_port();
        mv_status.connect_speed = speed;
    }
    mv_status.hard_backspace = bits & MV_TOGGLE_BACKSPACE_CTRL_H;
    mv_status.line_wrap = !(bits & MV_TOGGLE_LINE_WRAP_OFF);
    mv_status.display_null = bits & MV_TOGGLE_DISPLAY_NULL;
    mv_status.status_line_info = (bits & MV_TOGGLE_STATUS_INFO) ? 1 : 0;
    mv_status.strip_8th_bit = bits & MV_TOGGLE_STRIP_8TH_BIT;
    mv_status.beeps = !(bits & MV_TOGGLE_BEEPS_OFF);
    mv_status.full_duplex = !(bits & MV_TOGGLE_HALF_DUPLEX);
    mv_status.scrollback_enabled = !(bits & MV_TOGGLE_SCROLLBACK_OFF);
    set_status_line(!(bits & MV_TOGGLE_STATUS_LINE_OFF));
    mv_status.line_feed_on_cr = bits & MV_TOGGLE_ADD_LF;
    mv_status.ansi_music = !(bits & MV_TOGGLE_ANSI_MUSIC_OFF);
}
