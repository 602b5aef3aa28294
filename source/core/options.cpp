/*
 * Keeps the text of every option in one shared state object, next to a constant table of keys,
 * defaults and help. load_options drives the work: defaults go in first, configuration files
 * overlay them line by line, variables such as $HOME are replaced, directories are created, and
 * typed results are copied into mv_status last. set_option_value changes the stored text alone,
 * and load_options resets those texts before it fills mv_status again. save_options goes the other
 * way and turns the table and the current texts into a commented file.
 */
#include "core/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/outside.h"
#include "core/status.h"
#include "platform/files.h"
#include "platform/user.h"

namespace {
// One row an option: its key, its default, the section it opens (if any) and its help.
struct option_row {
    option_type type;
    // The word that starts the option's line in a file. Two rows may share a key, and such a line
    // then sets both options.
    std::string_view key;
    std::string_view default_value;
    // Non-empty just on the first row of a group, where build_comment puts a heading above the
    // help. Moving a row therefore can move or lose a heading.
    std::string_view section;
    std::string_view help;  // lines separated by "\n", each shown after "### "
};

// Rows must stand in the order of the option_type numbers, because find_option takes row type - 1
// and get_option_description indexes its built comments the same way. The order is also the order
// in which save_options writes the options.
constexpr option_row option_rows[] = {
    {MV_OPTION_HOST_USERNAME, "host_username", "guest", "HOST MODE OPTIONS",
     "The user name that callers must give to log in to host mode (at most 64 bytes)."},
    {MV_OPTION_HOST_PASSWORD, "host_password", "ask to go inside", "",
     "The password that callers must give to log in to host mode (at most 64 bytes)."},
    {MV_OPTION_WORKING_DIR, "working_dir", "$HOME/mivro", "DIRECTORIES",
     "The working directory: capture, log and dump files with relative names go here."},
    {MV_OPTION_HOST_MODE_DIR, "host_mode_dir", "$HOME/mivro/host", "",
     "Host mode's directory, for its messages and files."},
    {MV_OPTION_DOWNLOAD_DIR, "download_dir", "$HOME/mivro", "", "Where downloaded files are stored."},
    {MV_OPTION_UPLOAD_DIR, "upload_dir", "$HOME/mivro", "", "The directory first offered for uploads."},
    {MV_OPTION_SCRIPTS_DIR, "scripts_dir", "$HOME/mivro/scripts", "", "The directory of scripts."},
    {MV_OPTION_SCRIPTS_FIFO, "scripts_fifo", "unused", "", "Unused; kept so that older files still read."},
    {MV_OPTION_BEW_FILE, "bew_file", "$HOME/mivro/batch_upload.txt", "",
     "The file that keeps the Batch Entry Window's list of files to upload."},
    {MV_OPTION_SHELL, "shell", "$SHELL", "LOCAL PROGRAMS (NOT CONNECTION PROTOCOLS)",
     "The shell for Alt-R and LOCAL connections. $SHELL is your login shell (/bin/sh when unset)."},
    {MV_OPTION_EDITOR, "editor", "$EDITOR", "", "The text editor. $EDITOR is your EDITOR (vi when unset)."},
    {MV_OPTION_X11_TERMINAL, "x11_terminal", "$COMMAND", "",
     "How commands are run; $COMMAND is replaced by the command."},
    {MV_OPTION_MAIL_READER, "mail_reader", "mm", "", "The mail reader (Alt-M)."},
    {MV_OPTION_ISO8859_LANG, "iso8859_lang", "C", "LANG ENVIRONMENT VARIABLE TO SEND",
     "LANG given to the remote side in the 8-bit emulations."},
    {MV_OPTION_UTF8_LANG, "utf8_lang", "en_US.UTF-8", "",
     "LANG given to the remote side in the UTF-8 emulations."},
    {MV_OPTION_SOUNDS, "sounds", "true", "GENERAL FLAGS", "Sounds at all; false also silences ANSI music."},
    {MV_OPTION_XTERM_DOUBLE_WIDTH, "xterm_double_width", "true", "",
     "The terminal shows double-width and double-height characters."},
    {MV_OPTION_START_IN_PHONEBOOK, "start_in_phonebook", "true", "",
     "Start in the phone book rather than in TERMINAL mode."},
    {MV_OPTION_DIAL_CONNECT_TIME, "dial_connect_time", "60", "",
     "Seconds to wait for a connection when dialing."},
    {MV_OPTION_DIAL_BETWEEN_TIME, "dial_between_time", "5", "", "Seconds to wait between dial attempts."},
    {MV_OPTION_EXIT_ON_DISCONNECT, "exit_on_disconnect", "false", "",
     "End the program when the connection closes."},
    {MV_OPTION_IDLE_TIMEOUT, "idle_timeout", "0", "",
     "Idle seconds after which a socket connection is closed (also one whose peer has taken nothing for "
     "that long); 0 never closes it."},
    {MV_OPTION_CAPTURE_ENABLED, "capture_enabled", "false", "CAPTURE FILE", "Start capturing at start-up."},
    {MV_OPTION_CAPTURE_FILE, "capture_file", "capture.txt", "",
     "The capture file; a relative name is in the working directory."},
    {MV_OPTION_CAPTURE_TYPE, "capture_type", "normal", "", "The capture format: normal, raw, html or ask."},
    {MV_OPTION_SCREEN_DUMP_TYPE, "screen_dump_type", "normal", "SCREEN DUMP",
     "The screen dump format: normal, html or ask."},
    {MV_OPTION_SCROLLBACK_MAX_LINES, "scrollback_max_lines", "20000", "SCROLLBACK BUFFER",
     "The most lines kept in the scrollback; 0 keeps every line."},
    {MV_OPTION_SCROLLBACK_SAVE_TYPE, "scrollback_save_type", "normal", "",
     "The format of a saved scrollback: normal, html or ask."},
    {MV_OPTION_LOG_ENABLED, "log_enabled", "false", "LOG FILE", "Start the session log at start-up."},
    {MV_OPTION_LOG_FILE, "log_file", "session_log.txt", "",
     "The session log file; a relative name is in the working directory."},
    {MV_OPTION_DOORWAY_MODE_ON_CONNECT, "doorway_mode_on_connect", "off", "DOORWAY MODE",
     "Doorway mode after connecting: doorway, mixed or off."},
    {MV_OPTION_DOORWAY_MIXED_MODE_COMMANDS, "doorway_mixed_mode_commands", "D P T Y Z / PgUp PgDn", "",
     "The command keys that still work in mixed doorway mode."},
    {MV_OPTION_KEEPALIVE_TIMEOUT, "keepalive_timeout", "0", "KEEPALIVE",
     "Idle seconds after which the keepalive bytes are sent on a socket connection; 0 sends none."},
    {MV_OPTION_KEEPALIVE_BYTES, "keepalive_bytes", "\\x00", "",
     "The keepalive bytes, at most 128; \\xHH is the byte of hexadecimal value HH, \\\\ a backslash."},
    {MV_OPTION_SCREENSAVER_TIMEOUT, "screensaver_timeout", "0", "SCREENSAVER",
     "Idle seconds after which the screen locks; 0 never locks it."},
    {MV_OPTION_SCREENSAVER_PASSWORD, "screensaver_password", "lanterns", "",
     "The password that unlocks the screen (at most 64 bytes); when empty the screen never locks."},
    {MV_OPTION_MUSIC_ON_CONNECT, "music_on_connect", "none", "MUSIC / BEEPS AND BELLS",
     "The tune played when a connection comes up; none plays nothing."},
    {MV_OPTION_MUSIC_ON_MODEM_CONNECT, "music_on_modem_connect", "MN L16 T120 O4 AB>CAB>CAB>C", "",
     "The tune played when a modem connects."},
    {MV_OPTION_MUSIC_ON_UPLOAD_COMPLETE, "music_on_upload_complete", "MS L8 T120 O5 EEEEE", "",
     "The tune played when an upload succeeds."},
    {MV_OPTION_MUSIC_ON_DOWNLOAD_COMPLETE, "music_on_download_complete", "MS L8 T120 O5 CCCCC", "",
     "The tune played when a download succeeds."},
    {MV_OPTION_MUSIC_ON_PAGE_SYSOP, "music_on_download_complete",
     "MS T120 O4 L8 C L16 DEFGAB L8 >C L16 BAGFED L8 C", "",
     "The tune played when a host mode caller pages the sysop (this line also sets the download tune)."},
    {MV_OPTION_80_COLUMNS, "80_columns", "true", "EMULATION: GENERAL",
     "ANSI, AVATAR and TTY assume a screen of 80 columns."},
    {MV_OPTION_ENQ_RESPONSE, "enq_response", "", "", "The text sent in answer to a received ENQ."},
    {MV_OPTION_ANSI_MUSIC, "ansi_music", "true", "EMULATION: ANSI", "ANSI music on at start-up."},
    {MV_OPTION_ANSI_ANIMATE, "ansi_animate", "false", "",
     "Update the screen more often, for ANSI animation."},
    {MV_OPTION_AVATAR_ANSI_COLOR, "avatar_ansi_color", "true", "EMULATION: AVATAR",
     "AVATAR honours ANSI colour commands."},
    {MV_OPTION_AVATAR_ANSI_FALLBACK, "avatar_ansi_fallback", "true", "",
     "AVATAR passes what it does not know to ANSI."},
    {MV_OPTION_VT52_ANSI_COLOR, "vt52_ansi_color", "true", "EMULATION: VT52",
     "VT52 honours ANSI colour commands."},
    {MV_OPTION_VT100_ANSI_COLOR, "vt100_ansi_color", "true", "EMULATION: VT100",
     "VT100, VT102 and VT220 honour ANSI colour commands."},
    {MV_OPTION_USE_EXTERNAL_SSH, "use_external_ssh", "false", "COMMUNICATION PROTOCOL: SSH",
     "Use an external ssh program instead of the built-in SSH."},
    {MV_OPTION_SSH, "ssh", "ssh -e none $REMOTEHOST -p $REMOTEPORT", "", "The external ssh command."},
    {MV_OPTION_SSH_USER, "ssh_user", "ssh -e none -l $USERNAME -p $REMOTEPORT $REMOTEHOST", "",
     "The external ssh command when the entry has a user name."},
    {MV_OPTION_KNOWNHOSTS_FILE, "knownhosts_file", "$HOME/mivro/prefs/known_hosts", "",
     "The file of SSH host keys already seen."},
    {MV_OPTION_USE_EXTERNAL_RLOGIN, "use_external_rlogin", "false", "COMMUNICATION PROTOCOL: RLOGIN",
     "Use an external rlogin program."},
    {MV_OPTION_RLOGIN, "rlogin", "rlogin $REMOTEHOST", "", "The external rlogin command."},
    {MV_OPTION_RLOGIN_USER, "rlogin_user", "rlogin -l $USERNAME $REMOTEHOST", "",
     "The external rlogin command when the entry has a user name."},
    {MV_OPTION_USE_EXTERNAL_TELNET, "use_external_telnet", "false", "COMMUNICATION PROTOCOL: TELNET",
     "Use an external telnet program."},
    {MV_OPTION_TELNET, "telnet", "telnet -E -8 $REMOTEHOST $REMOTEPORT", "", "The external telnet command."},
    {MV_OPTION_ASCII_UPLOAD_USE_XLATE_TABLE, "ascii_upload_use_xlate_table", "true",
     "FILE TRANSFER PROTOCOL: ASCII", "ASCII uploads pass through the translate table."},
    {MV_OPTION_ASCII_UPLOAD_CR_POLICY, "ascii_upload_cr_policy", "none", "",
     "Carriage returns in ASCII uploads: none, strip or add."},
    {MV_OPTION_ASCII_UPLOAD_LF_POLICY, "ascii_upload_lf_policy", "none", "",
     "Line feeds in ASCII uploads: none, strip or add."},
    {MV_OPTION_ASCII_DOWNLOAD_USE_XLATE_TABLE, "ascii_download_use_xlate_table", "true", "",
     "ASCII downloads pass through the translate table."},
    {MV_OPTION_ASCII_DOWNLOAD_CR_POLICY, "ascii_download_cr_policy", "none", "",
     "Carriage returns in ASCII downloads: none, strip or add."},
    {MV_OPTION_ASCII_DOWNLOAD_LF_POLICY, "ascii_download_lf_policy", "none", "",
     "Line feeds in ASCII downloads: none, strip or add."},
    {MV_OPTION_ZMODEM_AUTOSTART, "zmodem_autostart", "true", "FILE TRANSFER PROTOCOL: ZMODEM",
     "Start a Zmodem download when the remote side begins one."},
    {MV_OPTION_ZMODEM_ZCHALLENGE, "zmodem_zchallenge", "false", "", "Zmodem challenges the other side."},
    {MV_OPTION_ZMODEM_ESCAPE_CONTROL_CHARS, "zmodem_escape_control_chars", "false", "",
     "Zmodem escapes every control character."},
    {MV_OPTION_KERMIT_AUTOSTART, "kermit_autostart", "true", "FILE TRANSFER PROTOCOL: KERMIT",
     "Start a Kermit download when the remote side begins one."},
    {MV_OPTION_KERMIT_ROBUST_FILENAME, "kermit_robust_filename", "false", "",
     "Kermit uploads send file names in common form."},
    {MV_OPTION_KERMIT_STREAMING, "kermit_streaming", "true", "", "Kermit streams when the other side can."},
    {MV_OPTION_KERMIT_UPLOADS_FORCE_BINARY, "kermit_uploads_force_binary", "true", "",
     "Kermit uploads send every file as binary."},
    {MV_OPTION_KERMIT_DOWNLOADS_CONVERT_TEXT, "kermit_downloads_convert_text", "false", "",
     "Kermit downloads convert text files to local line ends."},
    {MV_OPTION_KERMIT_RESEND, "kermit_resend", "false", "",
     "Kermit resumes a file cut short, in both directions: only for a transfer you know was interrupted."},
    {MV_OPTION_KERMIT_LONG_PACKETS, "kermit_long_packets", "true", "", "Kermit uses long packets."},
    {MV_OPTION_SERVER_KEY_PASSWORD, "server_key_password", "lanterns", "",
     "The password that protects host mode's SSH server key (ssh_server_key.pem)."},
};
// Catches a row added without raising MV_OPTION_COUNT, or the reverse. It compares counts alone,
// so two swapped rows would still compile.
static_assert(std::size(option_rows) == MV_OPTION_COUNT);

// Read from first to last, so a later file overrides an earlier one option by option. The user's
// file must stay last, since get_options_filename takes the final element; write_default_file
// spells out the same path itself.
constexpr std::string_view search_list[] = {
    "/usr/local/mivro/mivrorc",      "/etc/mivrorc", "/usr/lib/mivro/mivrorc", "/usr/local/lib/mivro/mivrorc",
    "$HOME/mivro/prefs/mivrorc.txt",
};

struct options_state {
    // Option n lives in slot n - 1. The vector has its full size from the start and is not resized
    // here, so the references get_option hands out keep pointing at their slot, whose text may
    // change under them.
    std::vector<std::string> values = std::vector<std::string>(MV_OPTION_COUNT);
    // Help comments in table order, empty until get_option_description is first asked for one.
    std::vector<std::string> comments;
};
options_state state;

// get_option returns a reference, so an unknown number needs a lasting object to refer to rather
// than a temporary.
const std::string empty_text;

const option_row* find_option(option_type type) {
    // Option numbers start at 1, so 0 is rejected like any number above MV_OPTION_COUNT. The
    // public functions rely on this check before they index the table or the values.
    if (type < 1 || type > MV_OPTION_COUNT) return nullptr;
    return &option_rows[type - 1];
}

// Gives the heading, if the row opens a section, followed by the help with "### " before each
// line. The result has no line end after its last line; save_options supplies it.
std::string build_comment(const option_row& row) {
    std::string comment;
    if (!row.section.empty()) {
        comment = "### ";
        comment += row.section;
        comment += ' ';
        // The heading is padded with hyphens to a fixed length: 75 characters up to the
        // working_dir row, 74 after it. "### DIRECTORIES " has 16 characters, so 59 hyphens
        // follow. A heading already that long gets none.
        std::size_t width = row.type <= MV_OPTION_WORKING_DIR ? 75 : 74;
        if (comment.size() < width) comment.append(width - comment.size(), '-');
        comment += "\n###\n";
    }
    std::string_view help = row.help;
    // The first flag lets the body run once even for an empty help, which still yields one "### "
    // line. A help of "a\nb" gives "### a", a line end and "### b".
    for (bool first = true; !help.empty() || first; first = false) {
        std::size_t end = std::min(help.find('\n'), help.size());
        if (!first) comment += '\n';
        comment += "### ";
        comment += help.substr(0, end);
        // The last line has no "\n" after it, so end + 1 would pass the end of the text; the limit
        // keeps remove_prefix within its precondition and leaves help empty, which ends the loop.
        help.remove_prefix(std::min(end + 1, help.size()));
    }
    return comment;
}

// An unknown home directory becomes an empty text, which load_options tests before it creates
// anything under $HOME.
std::string home_text() {
    return home_directory().value_or("");
}

std::string environment(const char* name) {
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // Unset and empty variables thus look the same to callers.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Only paths, the editor and the shell carry variables; other values are taken as written.
void substitute_option_variables(option_type type) {
    std::string& value = state.values[type - 1];
    switch (type) {
        case MV_OPTION_WORKING_DIR:
        case MV_OPTION_HOST_MODE_DIR:
        case MV_OPTION_DOWNLOAD_DIR:
        case MV_OPTION_UPLOAD_DIR:
        case MV_OPTION_SCRIPTS_DIR:
        case MV_OPTION_BEW_FILE:
        case MV_OPTION_KNOWNHOSTS_FILE:
            value = substitute_string(value, "$HOME", home_text());
            break;
        case MV_OPTION_EDITOR: {
            std::string editor = environment("EDITOR");
            // An empty EDITOR counts as unset, so the default "$EDITOR" becomes "vi" and not an
            // empty command. The shell below is treated alike with "/bin/sh".
            value = substitute_string(value, "$EDITOR", editor.empty() ? "vi" : editor);
            break;
        }
        case MV_OPTION_SHELL: {
            std::string shell = environment("SHELL");
            value = substitute_string(value, "$SHELL", shell.empty() ? "/bin/sh" : shell);
            break;
        }
        default:
            break;
    }
}

void substitute_all_variables() {
    for (const auto& row : option_rows) substitute_option_variables(row.type);
}

std::string with_home(std::string_view path) {
    return substitute_string(path, "$HOME", home_text());
}

// errno describes the latest failure just until another library call changes it, so this belongs
// directly in the message built after the failing call.
std::string error_text() {
    return std::strerror(errno);
}

// The character after the key must end the word, because some keys begin others: "ssh_user = x"
// starts with "ssh", but the "_" that follows keeps it from setting the ssh option. A line that is
// the key and nothing else does not match, so the option keeps its value.
bool key_matches(std::string_view line, std::string_view key) {
    if (!line.starts_with(key) || line.size() == key.size()) return false;
    char next = line[key.size()];
    return next == '=' || next == ' ' || next == '\r' || next == '\n';
}

// Takes its own copy of the line because it trims the end. Blanks at the end of a value are lost
// with it, while those inside the value stay.
void apply_line(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    std::size_t first = line.find_first_not_of(" \r\n");
    // Skips blank lines and comments. Options that save_options wrote at their default begin with
    // "###", so they end here and the default already in place stays.
    if (first == std::string::npos || line[first] == '#') return;
    // The loop goes on after a match on purpose: music_on_download_complete is the key of two
    // rows, and stopping at the first would leave the sysop tune unset.
    for (const auto& row : option_rows)
        if (key_matches(line, row.key))
            set_option_value(row.type, std::string_view(line).substr(row.key.size()));
}

// Compares without regard to case, but lowers just the value, so word must be given in lower case:
// "TRUE" matches "true". The sizes are compared first, which keeps std::equal from reading past
// word.
bool is(std::string_view value, std::string_view word) {
    return value.size() == word.size() &&
           std::equal(value.begin(), value.end(), word.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Reads as far as the digits go: "60 s" gives 60, and a text without a leading number gives 0.
// Numbers too large for the type stop at its limit, as strtoll defines.
std::int64_t leading_integer(option_type type) {
    return std::strtoll(get_option(type).c_str(), nullptr, 10);
}

// Flags that hold unless the value is "false", and those that hold only when it is "true".
struct flag_row {
    option_type type;
    // A pointer to member, so one loop in set_derived_state can fill a different mv_status field
    // for each row.
    bool status_record::*field;
};
// The two tables differ for values that are neither "true" nor "false": "yes" or an empty value
// turns a flag on in this one and off in the next. A new flag should go where such a value gives
// the wanted result.
constexpr flag_row true_unless_false[] = {
    {MV_OPTION_ZMODEM_AUTOSTART, &status_record::zmodem_autostart},
    {MV_OPTION_KERMIT_AUTOSTART, &status_record::kermit_autostart},
    {MV_OPTION_KERMIT_STREAMING, &status_record::kermit_streaming},
    {MV_OPTION_KERMIT_LONG_PACKETS, &status_record::kermit_long_packets},
    {MV_OPTION_KERMIT_UPLOADS_FORCE_BINARY, &status_record::kermit_uploads_force_binary},
    {MV_OPTION_KERMIT_RESEND, &status_record::kermit_resend},
    {MV_OPTION_80_COLUMNS, &status_record::assume_80_columns},
    {MV_OPTION_USE_EXTERNAL_RLOGIN, &status_record::external_rlogin},
    {MV_OPTION_USE_EXTERNAL_SSH, &status_record::external_ssh},
    {MV_OPTION_XTERM_DOUBLE_WIDTH, &status_record::xterm_double},
    {MV_OPTION_VT100_ANSI_COLOR, &status_record::vt100_color},
    {MV_OPTION_VT52_ANSI_COLOR, &status_record::vt52_color},
    {MV_OPTION_AVATAR_ANSI_COLOR, &status_record::avatar_ansi_color},
    {MV_OPTION_AVATAR_ANSI_FALLBACK, &status_record::avatar_ansi_fallback},
};
constexpr flag_row false_unless_true[] = {
    {MV_OPTION_ZMODEM_ZCHALLENGE, &status_record::zmodem_zchallenge},
    {MV_OPTION_ZMODEM_ESCAPE_CONTROL_CHARS, &status_record::zmodem_escape_ctrl},
    {MV_OPTION_KERMIT_ROBUST_FILENAME, &status_record::kermit_robust_filename},
    {MV_OPTION_KERMIT_DOWNLOADS_CONVERT_TEXT, &status_record::kermit_downloads_convert_text},
    {MV_OPTION_ANSI_ANIMATE, &status_record::ansi_animate},
    {MV_OPTION_EXIT_ON_DISCONNECT, &status_record::exit_on_disconnect},
    {MV_OPTION_USE_EXTERNAL_TELNET, &status_record::external_telnet},
};

// Unknown words fall back to normal. "raw" does too when raw_allowed is false, as for screen dumps
// and the saved scrollback.
capture_type format_of(option_type type, bool raw_allowed) {
    const std::string& value = get_option(type);
    if (raw_allowed && is(value, "raw")) return MV_CAPTURE_TYPE_RAW;
    if (is(value, "html")) return MV_CAPTURE_TYPE_HTML;
    if (is(value, "ask")) return MV_CAPTURE_TYPE_ASK;
    return MV_CAPTURE_TYPE_NORMAL;
}

// Turns texts into the typed fields of mv_status. It must run after the files are read and the
// variables replaced, because it copies values and does not follow later changes to the texts.
void set_derived_state() {
    mv_status.idle_timeout = leading_integer(MV_OPTION_IDLE_TIMEOUT);
    mv_status.screensaver_timeout = leading_integer(MV_OPTION_SCREENSAVER_TIMEOUT);
    mv_status.keepalive_timeout = leading_integer(MV_OPTION_KEEPALIVE_TIMEOUT);
    mv_status.scrollback_max_lines =
        std::max<std::int64_t>(0, leading_integer(MV_OPTION_SCROLLBACK_MAX_LINES));
    mv_status.keepalive_bytes = parse_keepalive_bytes(get_option(MV_OPTION_KEEPALIVE_BYTES));
    // An open capture keeps the form it was opened in; the option is for the next one.
    if (!mv_status.capture) mv_status.capture_kind = format_of(MV_OPTION_CAPTURE_TYPE, true);
    mv_status.screen_dump_type = format_of(MV_OPTION_SCREEN_DUMP_TYPE, false);
    mv_status.scrollback_save_type = format_of(MV_OPTION_SCROLLBACK_SAVE_TYPE, false);
    bool sounds = is(get_option(MV_OPTION_SOUNDS), "true");
    mv_status.sound = mv_status.beeps = sounds;
    // Needs both options to be "true", so turning sounds off also turns ANSI music off whatever
    // ansi_music says.
    mv_status.ansi_music = sounds && is(get_option(MV_OPTION_ANSI_MUSIC), "true");
    for (const auto& row : true_unless_false) mv_status.*row.field = !is(get_option(row.type), "false");
    for (const auto& row : false_unless_true) mv_status.*row.field = is(get_option(row.type), "true");
}

void create_prefs_directory(const std::string& home) {
    // Set before the directory is checked or created, so the path is known to the rest of the
    // program even when creation fails.
    mv_prefs_dir = home + "/mivro/prefs";
    if (directory_exists(mv_prefs_dir)) return;
    if (create_directory_path(mv_prefs_dir)) {
        core_notice("Created directory " + mv_prefs_dir.string() + ".\n");
        // Called just when the directory is new, not on later starts that find it in place.
        core_prefs_directory_created();
    } else {
        core_notice("Could not create the directory " + mv_prefs_dir.string() +
                    ".  You may have to specify full paths\nwhen you load key bindings, phone books, etc.\n");
    }
}

// Runs while the values are still the plain defaults, so the file keeps "$HOME" and "$EDITOR" as
// written instead of this user's expanded paths. An existing file is left untouched.
void write_default_file() {
    std::filesystem::path user_file = with_home("$HOME/mivro/prefs/mivrorc.txt");
    if (file_exists(user_file)) return;
    std::string lang = environment("LANG");
    // A UTF-8 LANG replaces the built-in default before the file is saved. With LANG set to
    // "de_DE.UTF-8" the value differs from the table's "en_US.UTF-8", so save_options writes it as
    // an active line, and later starts read it from there.
    if (lang.find("UTF-8") != std::string::npos) state.values[MV_OPTION_UTF8_LANG - 1] = lang;
    if (!save_options(user_file)) {
        core_notice("Error saving default options to " + user_file.string() + "\n");
        core_notice("Press any key to continue...\n");
        core_wait_for_key();
    }
}

struct directory_row {
    option_type type;
    // Follows directly after the directory's name in the message, which is why each text starts
    // with a full stop.
    std::string_view failure;
};
constexpr directory_row option_directories[] = {
    {MV_OPTION_WORKING_DIR,
     ".  You may have to specify full paths\nwhen you download files, enable capture/log, etc.\n"},
    {MV_OPTION_HOST_MODE_DIR, ".  Host mode may be unable to\nperform uploads and downloads or messages.\n"},
    {MV_OPTION_SCRIPTS_DIR, ".  Scripts might not work correctly\n"},
};

// Comes after all files are read, so it creates the directories the user chose and not the
// defaults. A failure is reported and the loop goes on to the next one.
void create_option_directories() {
    for (const auto& row : option_directories) {
        std::filesystem::path directory = with_home(get_option(row.type));
        // An option set to an empty text names no directory and is skipped without a message.
        if (directory.empty() || directory_exists(directory)) continue;
        if (create_directory_path(directory))
            core_notice("Created directory " + directory.string() + ".\n");
        else
            core_notice("Could not create the directory " + directory.string() + std::string(row.failure));
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Any other character gives -1, which callers must test for, since 0 is a valid digit.
    return -1;
}
}  // namespace

const std::string& get_option(option_type type) {
    if (!find_option(type)) return empty_text;
    return state.values[type - 1];
}

std::string_view get_option_key(option_type type) {
    const auto* row = find_option(type);
    return row ? row->key : std::string_view{};
}

std::string_view get_option_default(option_type type) {
    const auto* row = find_option(type);
    return row ? row->default_value : std::string_view{};
}

std::string_view get_option_description(option_type type) {
    if (!find_option(type)) return {};
    // All comments are built together at the first request. Views are returned only once the
    // vector is complete, so its growth cannot invalidate one already handed out.
    if (state.comments.empty())
        for (const auto& row : option_rows) state.comments.push_back(build_comment(row));
    return state.comments[type - 1];
}

void set_option_value(option_type type, std::string_view text) {
    if (!find_option(type)) return;
    // Skips the separator that apply_line leaves in front: from "idle_timeout = 60" it gets " =
    // 60" and stores "60". Equals signs at the start of a value are dropped too, while later ones
    // stay. A text of nothing but these characters stores an empty value.
    std::size_t start = text.find_first_not_of(" \r\n=");
    state.values[type - 1] = start == text.npos ? std::string{} : std::string(text.substr(start));
}

std::filesystem::path get_options_filename() {
    return with_home(search_list[std::size(search_list) - 1]);
}

// Options the file does not mention keep their present value, which lets several files be laid
// over one another. The status fields are not updated here; load_options does that after the last
// file.
void read_options_file(const std::filesystem::path& path) {
    auto lines = read_lines(path);
    if (!lines) {
        core_error("Error opening file \"" + path.string() + "\" for reading: " + error_text() + "\n");
        return;
    }
    for (auto& line : *lines) apply_line(std::move(line));
    // Variables are replaced after the whole file is applied, so values taken from it are expanded
    // before the next file is read.
    substitute_all_variables();
}

bool save_options(const std::filesystem::path& path) {
    std::string text;
    for (const auto& row : option_rows) {
        const std::string& value = get_option(row.type);
        text += get_option_description(row.type);
        text += "\n###\n### Default value: ";
        text += row.default_value;
        // An option at its default becomes a comment: idle_timeout gives "### idle_timeout = 0",
        // but with the value 60 it gives "idle_timeout = 60". The comparison uses the stored text,
        // so after loading, an expanded working_dir no longer equals "$HOME/mivro" and is written
        // as an active line with its full path.
        text += value == row.default_value ? "\n### " : "\n";
        text += row.key;
        text += " = ";
        text += value;
        text += "\n\n\n";
    }
    if (replace_file(path, text, true)) return true;
    core_error("Error writing to file \"" + path.string() + "\": " + error_text() + "\n");
    return false;
}

bool create_directory_path(const std::filesystem::path& path) {
    return make_private_directory(path);
}

// A small state machine: scan is 0 in plain text, 1 after a backslash, 2 after "\x" and 3 after
// the first hexadecimal digit. A case that does not advance i leaves the character to be read
// again in the new state. "\x1B" gives the single byte (1 << 4) | 11 = 27, and a doubled backslash
// gives one backslash.
std::string parse_keepalive_bytes(std::string_view text) {
    constexpr std::size_t limit = 128;
    std::string bytes;
    int scan = 0;
    int value = 0;
    for (std::size_t i = 0; i < text.size() && bytes.size() < limit;) {
        char c = text[i];
        switch (scan) {
            case 0:
                if (c == '\\')
                    scan = 1;
                else
                    bytes += c;
                ++i;
                break;
            case 1:
                if (c == 'x' || c == 'X') {
                    value = 0;
                    scan = 2;
                } else {
                    bytes += '\\';
                    scan = 0;
                }
                ++i;
                break;
            case 2:
                if (int digit = hex_digit(c); digit >= 0) {
                    value = digit;
                    scan = 3;
                    ++i;
                } else {
                    // No digit followed the "\x", so it is put back as plain text, with the x in
                    // the case it was typed. The present character is then read again as plain
                    // text: "\xg" comes out unchanged.
                    bytes += '\\';
                    // This branch can add two bytes in one pass, while the loop tests the limit
                    // just once before it. At 127 bytes the backslash makes 128, and the x is left
                    // out.
                    if (bytes.size() < limit) bytes += text[i - 1];
                    scan = 0;
                }
                break;
            default:
                if (int digit = hex_digit(c); digit >= 0) {
                    bytes += static_cast<char>((value << 4) | digit);
                    ++i;
                } else {
                    // A single digit counts as the high half of the byte: "\x4g" gives the byte
                    // 0x40, and then g is read again as plain text.
                    bytes += static_cast<char>(value << 4);
                }
                scan = 0;
                break;
        }
    }
    return bytes;
}

void load_options() {
    // The default file is written before any variable is replaced, so that it shows every option at
    // its default; the variables are replaced afterwards whether or not any file was read.
    for (const auto& row : option_rows) state.values[row.type - 1] = std::string(row.default_value);
    std::string home = home_text();
    // The preferences directory must exist before write_default_file, which saves into it.
    if (!home.empty()) create_prefs_directory(home);
    write_default_file();
    // The standard scripts directory is made whatever scripts_dir says, and without a message. A
    // different directory named by that option is created further down by
    // create_option_directories.
    std::filesystem::path scripts = with_home("$HOME/mivro/scripts");
    if (!home.empty() && !directory_exists(scripts)) create_directory_path(scripts);
    for (std::string_view name : search_list) {
        std::filesystem::path path = with_home(name);
        // Files of the search list are optional, so a missing one is passed over here and does not
        // reach the error message in read_options_file.
        if (file_exists(path)) read_options_file(path);
    }
    // read_options_file has already replaced variables in what it read; this call covers a start
    // at which no file was read, when the defaults still hold "$HOME", "$EDITOR" and "$SHELL".
    substitute_all_variables();
    create_option_directories();
    set_derived_state();
}

capture_type capture_type_option(option_type type, bool raw_allowed) {
    // Works from the option's present text, so it sees a change made through set_option_value that
    // the copies in mv_status do not yet show.
    return format_of(type, raw_allowed);
}
