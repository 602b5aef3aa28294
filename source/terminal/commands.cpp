/*
 * Decides what a key pressed in TERMINAL mode does. console_keyboard_handler lets a doorway mode
 * take the key first, then handles the exit question and the page keys, then looks up Alt keys in
 * one table of functions; what remains goes to the remote side, or to split_screen_key while the
 * screen is split. The commands read and change mv_status directly and give their notices through
 * confirm or report_error. Those that run another program have the terminal drawn again by setting
 * mv_screen_dirty. A second, much smaller handler serves QuickLearn recording.
 */
#include "terminal/commands.h"

#include <strings.h>

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/color_table.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/options.h"
#include "core/session_log.h"
#include "core/states.h"
#include "core/status.h"
#include "emulation/emulation.h"
#include "emulation/screen.h"
#include "link/connection.h"
#include "link/modem.h"
#include "terminal/capture.h"
#include "terminal/console.h"
#include "terminal/keystrokes.h"
#include "terminal/notices.h"
#include "terminal/outside.h"
#include "terminal/quicklearn.h"
#include "terminal/screen_dump.h"
#include "terminal/scripts.h"
#include "terminal/scrollback_viewer.h"
#include "ui/batch_entry.h"
#include "ui/colors.h"
#include "ui/input.h"
#include "ui/notify.h"
#include "ui/parameters.h"
#include "ui/pickers.h"
#include "ui/prompts.h"
#include "ui/screen.h"
#include "ui/spawn.h"

namespace {
struct doorway_commands {
    // Indexed by key code; true lets the key through to this program's own handling under the
    // mixed doorway mode.
    std::array<bool, 256> characters{};
    bool page_up = false;
    bool page_down = false;
};

struct commands_state {
    doorway_commands mixed;
};
commands_state state;

constexpr std::string_view yes_no_keys = "YyNn\r";

// Enter counts as yes, so it is the default of each [Y/n] question; whatever else the notice
// returns is a no.
bool ask_yes(std::string_view title, std::string_view question, std::string_view prompt) {
    int key = notify_prompt_form(title, question, prompt, true, 0, yes_no_keys);
    cursor_on();
    return key == 'y' || key == 'Y' || key == '\r';
}

void toggle(bool& flag, std::string_view off, std::string_view on) {
    flag = !flag;
    confirm(flag ? on : off);
    cursor_on();
}

// Runs the first word as a program with the others as its arguments, on a cleared screen. A failed
// start is reported, and in both cases the terminal is marked for a full redraw, since the screen
// no longer shows it. With no words nothing is done.
void run_program(const std::vector<std::string>& words) {
    if (words.empty()) return;
    screen_clear();
    std::string why;
    if (!spawn_terminal(words, why)) report_error(why);
    mv_screen_dirty = true;
}

// The editor with one file: the file name is a word of its own, whatever it holds.
void edit_file(const std::string& file) {
    // Split into words, so the option may carry arguments: "vi -n" gives vi, -n and then the file.
    auto words = tokenize_command_line(get_option(MV_OPTION_EDITOR));
    if (words.empty()) words = {"vi"};
    words.push_back(file);
    run_program(words);
}

// TERMINAL mode drawn again at once after a dialog has closed, so that what comes next (another
// dialog, a notice of what went wrong) stands over it, not over what is left of the dialog.
void redraw_after_dialog() {
    mv_screen_dirty = true;
    console_refresh(true);
}

std::optional<std::string> ask_path(std::string_view title, std::string_view initial,
                                    bool directory = false) {
    auto name = pathname_form(title, initial, directory, false);
    redraw_after_dialog();
    cursor_on();
    // An empty name counts as leaving the dialog, so callers have only nullopt to test.
    if (name && name->empty()) return std::nullopt;
    return name;
}

void exit_question() {
    if (ask_yes("Exit Mivro", " Are you sure? [Y/n] ", " Y-Exit Mivro   N-Return to TERMINAL Mode "))
        switch_state(MV_STATE_EXIT);
}

void session_log_command() {
    if (mv_status.logging) {
        stop_logging();
        confirm("Logging OFF");
        return;
    }
    if (auto name = ask_path("Log Filename", get_option(MV_OPTION_LOG_FILE))) start_logging(*name);
}

void capture_command() {
    if (mv_status.capture) {
        stop_capture();
        confirm("Capture OFF");
        return;
    }
    // Settled before start_capture, which picks its banner by the kind. A kind still ASK after the
    // form means no choice was made, and nothing starts.
    mv_status.capture_kind = capture_type_option(MV_OPTION_CAPTURE_TYPE, true);
    if (mv_status.capture_kind == MV_CAPTURE_TYPE_ASK) {
        mv_status.capture_kind = capture_type_form();
        redraw_after_dialog();
        if (mv_status.capture_kind == MV_CAPTURE_TYPE_ASK) return;
    }
    if (auto name = ask_path("Capture Filename", get_option(MV_OPTION_CAPTURE_FILE))) start_capture(*name);
}

void screen_dump_command() {
    capture_type format = capture_type_option(MV_OPTION_SCREEN_DUMP_TYPE, false);
    if (format == MV_CAPTURE_TYPE_ASK) {
        format = save_type_form();
        redraw_after_dialog();
        if (format == MV_CAPTURE_TYPE_ASK) return;
    }
    mv_status.screen_dump_type = format;
    auto name = ask_path("Screen Dump Filename", "screen_dump.txt");
    if (!name) return;
    session_log("Screen dump to file '%s'\n", name->c_str());
    screen_dump(*name, format);
}

// True when the hang-up may go on: without guard_hangup no question is asked.
bool ask_hang_up_modem() {
    return !mv_status.guard_hangup ||
           ask_yes("Hangup", "Hangup Modem? [Y/n] ", " Y-Hang Up the Connection   N-Exit ");
}

// A call that this side ends goes the way of every other end (the call logged with its time online),
// and at once, so that the status line shows Offline when the notice has gone.
void end_call_here() {
    close_connection();
    terminal_end_closed_connection();
    mv_screen_dirty = true;
}

// The notice first: dropping DTR, or the hang-up string, takes a few seconds, in which the screen
// goes on and the call ends when the modem has hung up. A port open with no call on it has no call to
// end: it is only closed.
void hang_up_modem_call(std::string_view notice) {
    bool call = mv_status.online;
    confirm(notice);
    mv_status.hanging_up = call;
    if (call) {
        // The call is ended by the callback, so code added after this line must not count on it
        // being over.
        hangup_modem(end_call_here);
        return;
    }
    hangup_modem([] {
        close_serial_port();
        mv_screen_dirty = true;
    });
}

void hang_up_command() {
    if (modem_hanging_up()) return;  // the hang-up asked for is under way
    if (!mv_status.online && !mv_status.serial_open) return;
    // The serial port is tested before the network case, because a modem call is online too.
    if (mv_status.serial_open) {
        if (!ask_hang_up_modem()) return;
        session_log("Sending Hang-up Command\n");
        hang_up_modem_call("Sending Hang-Up Command");
        return;
    }
    if (mv_status.guard_hangup &&
        !ask_yes("Close", "Close Connection? [Y/n] ", " Y-Close Connection   N-Exit "))
        return;
    session_log("Closing Connection\n");
    mv_status.hanging_up = true;
    end_call_here();
    console_refresh(true);  // Offline under the notice, not the question's prompt
    confirm("Closing Connection");
}

void clear_screen_command() {
    if (mv_status.emulation == MV_EMUL_DEBUG) return;
    cursor_formfeed();
    mv_current_color = mv_normal_color;
    mv_screen_dirty = true;
}

void duplex_command() {
    // Under the DEBUG emulation this branch is closed, so the command sets full duplex each time.
    if (mv_status.full_duplex && mv_status.emulation != MV_EMUL_DEBUG) {
        mv_status.full_duplex = false;
        confirm("Half Duplex");
    } else {
        mv_status.full_duplex = true;
        confirm("Full Duplex");
    }
}

// Turning off works at any time, turning on only while mv_status.sound is set; otherwise nothing
// changes and no notice appears.
void sound_toggle(bool& flag, std::string_view off, std::string_view on) {
    if (flag) {
        flag = false;
        confirm(off);
    } else if (mv_status.sound) {
        flag = true;
        confirm(on);
    }
}

void backspace_command() {
    mv_status.hard_backspace = !mv_status.hard_backspace;
    confirm(mv_status.hard_backspace ? "Backspace is ^H" : "Backspace is DEL");
}

// Reached only with the doorway off, since doorway_takes handles Alt-= in the other two modes.
// Repeated presses go OFF, MIXED, FULL, OFF.
void doorway_command() {
    mv_status.doorway = MV_DOORWAY_MIXED;
    confirm("Doorway MIXED");
}

void batch_entry_command() {
    batch_entry_window(get_option(MV_OPTION_UPLOAD_DIR), false);
    mv_screen_dirty = true;
}

void colors_command() {
    edit_file(get_colors_filename().string());
    // Read again after the editor's run, so that edited colours take effect without a restart.
    load_colors(get_colors_filename());
}

void configuration_command() {
    edit_file(get_options_filename().string());
    load_options();
}

void log_view_command() {
    edit_file(get_workingdir_filename(get_option(MV_OPTION_LOG_FILE)).string());
}

void mail_command() {
    const std::string& reader = get_option(MV_OPTION_MAIL_READER);
    if (reader.empty()) return;
    session_log("Spawning mail reader with command line '%s'...\n", reader.c_str());
    run_program(tokenize_command_line(reader));
}

void shell_command() {
    const std::string& shell = get_option(MV_OPTION_SHELL);
    session_log("Spawning system shell with command line '%s'...\n", shell.c_str());
    auto words = tokenize_command_line(shell);
    // An option with no words falls back to /bin/sh, where run_program alone would do nothing.
    run_program(words.empty() ? std::vector<std::string>{"/bin/sh"} : words);
}

void view_file_command() {
    if (auto name = ask_path("View File", get_option(MV_OPTION_WORKING_DIR)))
        edit_file(get_workingdir_filename(*name).string());
}

void list_directory_command() {
    auto directory = ask_path("List Directory", get_option(MV_OPTION_WORKING_DIR), true);
    if (!directory) return;
    cursor_off();
    view_directory_form(*directory, "*");
    cursor_on();
    mv_screen_dirty = true;
}

void com_parameters_command() {
    if (comm_parameters_form("Serial Port Settings", mv_status.serial) && mv_status.serial_open)
        configure_serial_port();
    mv_screen_dirty = true;
}

void xonxoff_command() {
    toggle(mv_status.serial.xonxoff, "XON/XOFF OFF", "XON/XOFF ON");
    // Applied at once to an open port; with none open just the setting changes.
    if (mv_status.serial_open) configure_serial_port();
}

void serial_port_command() {
    // Four cases. Port closed and offline: open it. Port closed but online: the connection is not
    // a serial one, so refuse. Port open with a call: hang up, after the question if guarded. Port
    // open without a call: just close it.
    if (!mv_status.serial_open && !mv_status.online) {
        open_serial_port();
    } else if (!mv_status.serial_open) {
        report_error("Cannot open serial port while connected to non-serial host.");
    } else if (mv_status.online) {
        if (modem_hanging_up() || !ask_hang_up_modem()) return;
        hang_up_modem_call("Sending Hang-Up command");
    } else {
        close_serial_port();
    }
    mv_screen_dirty = true;
}

// Host mode, asked for its type and, for the TCP types, its port. While a connection or the serial port
// is open, the key is the remote side's.
void host_command() {
    if (mv_status.online || mv_status.serial_open) {
        post_keystroke('5', MV_KEY_FLAG_ALT);
        return;
    }
    int type = 0;
    bool chosen = host_mode_type_form(type);
    redraw_after_dialog();
    if (!chosen) return;
    std::string port;
    if (type >= 2) {
        std::optional<std::string> picked = listen_port_form();
        redraw_after_dialog();
        if (!picked) return;
        port = *picked;
    }
    terminal_start_host(type, port);
}

void script_command() {
    if (auto name = ask_path("Execute Script", "")) script_start(*name);
}

// The recording goes to a file of the scripts directory unless another path is typed.
void quicklearn_command() {
    if (mv_status.quicklearn) return;
    std::string directory = get_option(MV_OPTION_SCRIPTS_DIR);
    // Gives the dialog a directory that a name can be typed behind: "scripts" becomes "scripts/".
    // An empty option leaves the field empty.
    if (!directory.empty() && !directory.ends_with('/')) directory += '/';
    auto name = ask_path("Quicklearn Filename", directory);
    if (!name) return;
    if (file_exists(*name) && !ask_yes("Script File Already Exists", " Overwrite File? [Y/n] ",
                                       " Y-Overwrite Script File   N-Abort Quicklearn "))
        return;
    start_quicklearn(*name);
}

void send_break_command() {
    if (mv_status.serial_open) send_break();
}

void status_line_command() {
    set_status_line(!mv_status.status_visible);
}

void status_info_command() {
    mv_status.status_line_info = mv_status.status_line_info ? 0 : 1;
}

struct alt_command {
    char key;  // upper case for letters: Alt-d and Alt-D are one command
    void (*run)();
};

// The Alt-key commands. A key without a row is passed on to the remote side.
const alt_command alt_commands[] = {
    {'0', session_log_command},
    {'1', xonxoff_command},
    {'2', backspace_command},
    {'3', [] { toggle(mv_status.line_wrap, "Line Wrap OFF", "Line Wrap ON"); }},
    {'4', [] { toggle(mv_status.display_null, "Display NULL OFF", "Display NULL ON"); }},
    {'5', host_command},
    {'6', batch_entry_command},
    {'7', status_info_command},
    {'8', [] { toggle(mv_status.strip_8th_bit, "Strip 8th OFF", "Strip 8th ON"); }},
    {'9', serial_port_command},
    {'-', status_line_command},
    {'+', [] { toggle(mv_status.line_feed_on_cr, "Add LF OFF", "Add LF ON"); }},
    {'=', doorway_command},
    {',', [] { sound_toggle(mv_status.ansi_music, "ANSI Music OFF", "ANSI Music ON"); }},
    {':', colors_command},
    {'A', [] { switch_state(MV_STATE_TRANSLATE_MENU); }},
    {';',
     [] {
         // While the screen is split the key is used up without effect: it has a row, so it is not
         // passed on either.
         if (!mv_status.split_screen) switch_state(MV_STATE_CODEPAGE);
     }},
    {'B', [] { sound_toggle(mv_status.beeps, "Beeps & Bells OFF", "Beeps & Bells ON"); }},
    {'C', clear_screen_command},
    {'D', [] { switch_state(MV_STATE_PHONEBOOK); }},
    {'E', duplex_command},
    {'F', script_command},
    {'G',
     [] {
         if (!mv_status.split_screen) switch_state(MV_STATE_EMULATION_MENU);
     }},
    {'H', hang_up_command},
    {'I', [] { switch_state(MV_STATE_INFO); }},
    {'J', [] { switch_state(MV_STATE_FUNCTION_KEYS); }},
    {'K', send_break_command},
    {'L', log_view_command},
    {'M', mail_command},
    {'N', configuration_command},
    {'O', [] { switch_state(MV_STATE_MODEM_CONFIG); }},
    {'P', capture_command},
    {'Q', quicklearn_command},
    {'R', shell_command},
    {'S', toggle_split_screen},
    {'T', screen_dump_command},
    {'U', [] { toggle(mv_status.scrollback_enabled, "Scrollback OFF", "Scrollback ON"); }},
    {'V', view_file_command},
    {'W', list_directory_command},
    {'X', exit_question},
    {'Y', com_parameters_command},
    {'Z', [] { switch_state(MV_STATE_CONSOLE_MENU); }},
};

const alt_command* find_alt_command(int key) {
    // toupper needs a value in range, and larger codes such as Unicode characters have no row. 'd'
    // (100) becomes 'D' (68); digits and signs stay as they are.
    if (key < 0 || key > 127) return nullptr;
    int upper = std::toupper(key);
    for (const auto& row : alt_commands)
        if (row.key == upper) return &row;
    return nullptr;
}

// A typed character may have the same number as a special key; the Unicode flag then marks it as a
// character.
bool is_character(int key, int flags) {
    return !is_special_key(key) || (flags & MV_KEY_FLAG_UNICODE);
}

void pass_on(int key, int flags) {
    if (mv_status.split_screen)
        split_screen_key(key, flags);
    else
        post_keystroke(key, flags);
}

// The character of the Alt code typed, ready to pass on; false when the dialog was left.
bool alt_code_key(int& key, int& flags) {
    // Under a UTF-8 emulation the code is the Unicode value itself; otherwise it is a code page
    // byte, which codepage_map_char turns into the character.
    bool unicode = is_utf8_emulation(mv_status.emulation);
    int code = alt_code_form(unicode);
    mv_screen_dirty = true;
    cursor_on();
    if (code < 0) return false;
    key = unicode ? code : codepage_map_char(static_cast<std::uint8_t>(code));
    // Alt goes, because it belonged to the command and not to the chosen character; the Unicode
    // flag keeps a large value from being taken for a special key.
    flags = (flags & ~MV_KEY_FLAG_ALT) | MV_KEY_FLAG_UNICODE;
    return true;
}

// Steps 1 and 2: under a doorway mode the remote side has the keys. True when the key was dealt with.
bool doorway_takes(int key, int flags) {
    bool alt_equals = key == '=' && (flags & MV_KEY_FLAG_ALT);
    // FULL keeps one key for this program, Alt-=, which ends the mode.
    if (mv_status.doorway == MV_DOORWAY_FULL) {
        if (!alt_equals) {
            post_keystroke(key, flags);
            return true;
        }
        mv_status.doorway = MV_DOORWAY_OFF;
        confirm("Doorway OFF");
        return true;
    }
    if (mv_status.doorway != MV_DOORWAY_MIXED) return false;
    if (alt_equals) {
        mv_status.doorway = MV_DOORWAY_FULL;
        confirm("Doorway FULL");
        return true;
    }
    if (!is_character(key, flags)) {
        bool kept = (key == MV_KEY_NPAGE && !(flags == 0 && state.mixed.page_down)) ||
                    (key == MV_KEY_PPAGE && !(flags == 0 && state.mixed.page_up));
        if (kept) return false;
        post_keystroke(key, flags);
        return true;
    }
    // The table holds 256 entries, so the range is tested before the index. Codes 3 and 0 are let
    // through for the exit question. Alt is not looked at: with "d" listed a plain d comes through
    // too, finds no command without Alt and is passed on.
    bool command = (key >= 0 && key < 256 && state.mixed.characters[static_cast<std::size_t>(key)]) ||
                   key == 3 || key == 0;
    if (command) return false;
    post_keystroke(key, flags);
    return true;
}
}  // namespace

// Builds the mixed mode's table afresh from the option, so a key dropped from it is forgotten. Of
// longer words only pgdn and pgup are known, in upper or lower case; others are ignored.
void setup_doorway_commands() {
    state.mixed = {};
    for (const auto& token : tokenize_command_line(get_option(MV_OPTION_DOORWAY_MIXED_MODE_COMMANDS))) {
        if (token.size() == 1) {
            // Taken as unsigned char, because tolower and toupper accept no negative value other
            // than EOF and the result is an index. A token "d" marks both 'd' and 'D'.
            auto ch = static_cast<unsigned char>(token[0]);
            state.mixed.characters[std::tolower(ch)] = true;
            state.mixed.characters[std::toupper(ch)] = true;
        } else if (strcasecmp(token.c_str(), "pgdn") == 0) {
            state.mixed.page_down = true;
        } else if (strcasecmp(token.c_str(), "pgup") == 0) {
            state.mixed.page_up = true;
        }
    }
}

void console_keyboard_handler(int key, int flags) {
    // Comes before all else, so under a doorway mode the remote side can get keys that are
    // commands otherwise.
    if (doorway_takes(key, flags)) return;
    bool character = is_character(key, flags);
    // With a call or a port open, Ctrl-C (3) and code 0 skip the question and belong to the remote
    // side.
    if (character && (key == 3 || key == 0) && !mv_status.online && !mv_status.serial_open) {
        exit_question();
        if (mv_program_state == MV_STATE_EXIT) return;
    }
    // The character test keeps out a Unicode character that shares a page key's number.
    if (!character && (key == MV_KEY_NPAGE || key == MV_KEY_PPAGE)) {
        switch_state(key == MV_KEY_NPAGE ? MV_STATE_DOWNLOAD_MENU : MV_STATE_UPLOAD_MENU);
        return;
    }
    bool alt = flags & MV_KEY_FLAG_ALT;
    if (alt && character) {
        // A found command ends the handling here, so one that wants the key sent, as host_command
        // may, posts it itself.
        if (const alt_command* command = find_alt_command(key)) {
            command->run();
            return;
        }
        if (key == '/') {
            scrollback_enter();
            switch_state(MV_STATE_SCROLLBACK);
            return;
        }
        // On success key and flags now hold the chosen character, which goes on to pass_on; a
        // dialog that was left sends nothing.
        if (key == '\\' && !alt_code_key(key, flags)) return;
    }
    pass_on(key, flags);
}

void console_quicklearn_keyboard_handler(int key, int flags) {
    bool alt = (flags & MV_KEY_FLAG_ALT) && is_character(key, flags);
    if (alt && (key == 'q' || key == 'Q')) {
        stop_quicklearn();
        return;
    }
    if (alt && key == '\\' && !alt_code_key(key, flags)) return;
    post_keystroke(key, flags);
}
