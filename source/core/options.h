// The configuration options: each is declared once, with its key, default and help, and read by number.
// Values are 8-bit texts; flags are "true" and "false".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/status.h"

enum option_type : int {
    MV_OPTION_HOST_USERNAME = 1,
    MV_OPTION_HOST_PASSWORD,
    MV_OPTION_WORKING_DIR,
    MV_OPTION_HOST_MODE_DIR,
    MV_OPTION_DOWNLOAD_DIR,
    MV_OPTION_UPLOAD_DIR,
    MV_OPTION_SCRIPTS_DIR,
    MV_OPTION_SCRIPTS_FIFO,
    MV_OPTION_BEW_FILE,
    MV_OPTION_SHELL,
    MV_OPTION_EDITOR,
    MV_OPTION_X11_TERMINAL,
    MV_OPTION_MAIL_READER,
    MV_OPTION_ISO8859_LANG,
    MV_OPTION_UTF8_LANG,
    MV_OPTION_SOUNDS,
    MV_OPTION_XTERM_DOUBLE_WIDTH,
    MV_OPTION_START_IN_PHONEBOOK,
    MV_OPTION_DIAL_CONNECT_TIME,
    MV_OPTION_DIAL_BETWEEN_TIME,
    MV_OPTION_EXIT_ON_DISCONNECT,
    MV_OPTION_IDLE_TIMEOUT,
    MV_OPTION_CAPTURE_ENABLED,
    MV_OPTION_CAPTURE_FILE,
    MV_OPTION_CAPTURE_TYPE,
    MV_OPTION_SCREEN_DUMP_TYPE,
    MV_OPTION_SCROLLBACK_MAX_LINES,
    MV_OPTION_SCROLLBACK_SAVE_TYPE,
    MV_OPTION_LOG_ENABLED,
    MV_OPTION_LOG_FILE,
    MV_OPTION_DOORWAY_MODE_ON_CONNECT,
    MV_OPTION_DOORWAY_MIXED_MODE_COMMANDS,
    MV_OPTION_KEEPALIVE_TIMEOUT,
    MV_OPTION_KEEPALIVE_BYTES,
    MV_OPTION_SCREENSAVER_TIMEOUT,
    MV_OPTION_SCREENSAVER_PASSWORD,
    MV_OPTION_MUSIC_ON_CONNECT,
    MV_OPTION_MUSIC_ON_MODEM_CONNECT,
    MV_OPTION_MUSIC_ON_UPLOAD_COMPLETE,
    MV_OPTION_MUSIC_ON_DOWNLOAD_COMPLETE,
    MV_OPTION_MUSIC_ON_PAGE_SYSOP,  // shares its key with the download tune
    MV_OPTION_80_COLUMNS,
    MV_OPTION_ENQ_RESPONSE,
    MV_OPTION_ANSI_MUSIC,
    MV_OPTION_ANSI_ANIMATE,
    MV_OPTION_AVATAR_ANSI_COLOR,
    MV_OPTION_AVATAR_ANSI_FALLBACK,
    MV_OPTION_VT52_ANSI_COLOR,
    MV_OPTION_VT100_ANSI_COLOR,
    MV_OPTION_USE_EXTERNAL_SSH,
    MV_OPTION_SSH,
    MV_OPTION_SSH_USER,
    MV_OPTION_KNOWNHOSTS_FILE,
    MV_OPTION_USE_EXTERNAL_RLOGIN,
    MV_OPTION_RLOGIN,
    MV_OPTION_RLOGIN_USER,
    MV_OPTION_USE_EXTERNAL_TELNET,
    MV_OPTION_TELNET,
    MV_OPTION_ASCII_UPLOAD_USE_XLATE_TABLE,
    MV_OPTION_ASCII_UPLOAD_CR_POLICY,
    MV_OPTION_ASCII_UPLOAD_LF_POLICY,
    MV_OPTION_ASCII_DOWNLOAD_USE_XLATE_TABLE,
    MV_OPTION_ASCII_DOWNLOAD_CR_POLICY,
    MV_OPTION_ASCII_DOWNLOAD_LF_POLICY,
    MV_OPTION_ZMODEM_AUTOSTART,
    MV_OPTION_ZMODEM_ZCHALLENGE,
    MV_OPTION_ZMODEM_ESCAPE_CONTROL_CHARS,
    MV_OPTION_KERMIT_AUTOSTART,
    MV_OPTION_KERMIT_ROBUST_FILENAME,
    MV_OPTION_KERMIT_STREAMING,
    MV_OPTION_KERMIT_UPLOADS_FORCE_BINARY,
    MV_OPTION_KERMIT_DOWNLOADS_CONVERT_TEXT,
    MV_OPTION_KERMIT_RESEND,
    MV_OPTION_KERMIT_LONG_PACKETS,
    MV_OPTION_SERVER_KEY_PASSWORD,
};
constexpr int MV_OPTION_COUNT = 75;

// The current value of an option (valid until the next load); empty for a number outside the table.
const std::string& get_option(option_type type);
// The key, the default and the help comment ("### " lines); empty for a number outside the table.
std::string_view get_option_key(option_type type);
std::string_view get_option_default(option_type type);
std::string_view get_option_description(option_type type);

// Replaces an option's value, skipping leading blanks, line ends and equals signs as a file line would.
void set_option_value(option_type type, std::string_view text);

// The user's own configuration file, the last of the search list.
std::filesystem::path get_options_filename();

// Start-up and reload: every option back to its default, the program's directories and the default
// configuration file created when missing, then every file of the search list read in turn, and the
// status fields that follow from the options set. Problems are reported and the defaults stay in force.
void load_options();

// Applies one configuration file; a file that cannot be read is reported and changes nothing.
void read_options_file(const std::filesystem::path& path);

// Writes every option, with its help and default, replacing the file whole; an option at its default
// is written as a comment. False, reported, when the file cannot be written.
bool save_options(const std::filesystem::path& path);

// Creates a directory and its missing parents, for its owner alone; false when it cannot.
bool create_directory_path(const std::filesystem::path& path);

// A format option read again: "raw" (where allowed), "html" or "ask" in any case, else normal.
capture_type capture_type_option(option_type type, bool raw_allowed);

// The keepalive text with its "\xHH" escapes turned into bytes; at most 128 bytes.
std::string parse_keepalive_bytes(std::string_view text);
