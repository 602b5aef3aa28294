// The one status record of the running program and the enumerations that it holds.
// Every folder reads and writes mv_status directly; the program runs on one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum emulation_type : int {
    MV_EMUL_TTY = 0,
    MV_EMUL_ANSI = 1,
    MV_EMUL_VT52 = 2,
    MV_EMUL_VT100 = 3,
    MV_EMUL_VT102 = 4,
    MV_EMUL_VT220 = 5,
    MV_EMUL_AVATAR = 6,
    MV_EMUL_DEBUG = 7,
    MV_EMUL_LINUX = 8,
    MV_EMUL_LINUX_UTF8 = 9,
    MV_EMUL_XTERM = 10,
    MV_EMUL_XTERM_UTF8 = 11,
};
// One more than the last enumerator (11 + 1). Nothing derives it, so it has to grow by hand when
// an emulation is added.
constexpr int MV_EMUL_COUNT = 12;

enum codepage_type : int {
    MV_CODEPAGE_CP437 = 0,
    MV_CODEPAGE_ISO8859_1 = 1,
    MV_CODEPAGE_DEC = 2,
    MV_CODEPAGE_CP720 = 3,
    MV_CODEPAGE_CP737 = 4,
    MV_CODEPAGE_CP775 = 5,
    MV_CODEPAGE_CP850 = 6,
    MV_CODEPAGE_CP852 = 7,
    MV_CODEPAGE_CP857 = 8,
    MV_CODEPAGE_CP858 = 9,
    MV_CODEPAGE_CP860 = 10,
    MV_CODEPAGE_CP862 = 11,
    MV_CODEPAGE_CP863 = 12,
    MV_CODEPAGE_CP866 = 13,
    MV_CODEPAGE_CP1250 = 14,
    MV_CODEPAGE_CP1251 = 15,
    MV_CODEPAGE_CP1252 = 16,
    MV_CODEPAGE_KOI8_R = 17,
    MV_CODEPAGE_KOI8_U = 18,
};
// Kept by hand like MV_EMUL_COUNT: the last code page is 18, so the count is 19.
constexpr int MV_CODEPAGE_COUNT = 19;

// The numbers differ from those of phonebook_doorway: mixed is 1 here and 2 there, and 0 means off
// here but "as configured" there. Going from one to the other takes a mapping, not a cast.
enum doorway_mode : int { MV_DOORWAY_OFF = 0, MV_DOORWAY_MIXED = 1, MV_DOORWAY_FULL = 2 };

// Shared by three fields of the status record: the running capture, the screen dump and the
// scrollback save each hold their own choice.
enum capture_type : int {
    MV_CAPTURE_TYPE_NORMAL = 0,
    MV_CAPTURE_TYPE_RAW = 1,
    MV_CAPTURE_TYPE_HTML = 2,
    MV_CAPTURE_TYPE_ASK = 3,
};

enum dial_method : int {
    MV_DIAL_METHOD_MODEM = 0,
    MV_DIAL_METHOD_LOCAL = 1,
    MV_DIAL_METHOD_RLOGIN = 2,
    MV_DIAL_METHOD_SSH = 3,
    MV_DIAL_METHOD_TELNET = 4,
    MV_DIAL_METHOD_SOCKET = 5,
    MV_DIAL_METHOD_CMDLINE = 6,
};

// The values are positions in a list, not speeds: MV_BAUD_9600 is 4. Code that needs the rate has
// to look it up.
enum serial_baud : int {
    MV_BAUD_300 = 0,
    MV_BAUD_1200 = 1,
    MV_BAUD_2400 = 2,
    MV_BAUD_4800 = 3,
    MV_BAUD_9600 = 4,
    MV_BAUD_19200 = 5,
    MV_BAUD_38400 = 6,
    MV_BAUD_57600 = 7,
    MV_BAUD_115200 = 8,
    MV_BAUD_230400 = 9,
};
// The values run against the bit counts: 8 bits is 0 and 5 bits is 3, so the count is 8 minus the
// value.
enum serial_data_bits : int {
    MV_DATA_BITS_8 = 0,
    MV_DATA_BITS_7 = 1,
    MV_DATA_BITS_6 = 2,
    MV_DATA_BITS_5 = 3
};
// The value is one less than the number of stop bits.
enum serial_stop_bits : int { MV_STOP_BITS_1 = 0, MV_STOP_BITS_2 = 1 };
enum serial_parity : int {
    MV_PARITY_NONE = 0,
    MV_PARITY_EVEN = 1,
    MV_PARITY_ODD = 2,
    MV_PARITY_MARK = 3,
    MV_PARITY_SPACE = 4,
};

// The seven serial line settings, in this order in the modem configuration and in mv_status.
struct serial_settings {
    bool rtscts = false;
    bool xonxoff = false;
    bool lock_dte_baud = false;  // the port speed stays as configured, not the modem's connect speed
    // A plain serial_settings therefore means 300 baud, 8 data bits, no parity, 1 stop bit and no
    // flow control. A phone book entry replaces this with its own initializer, 115200 baud with
    // rtscts on.
    serial_baud baud = MV_BAUD_300;
    serial_data_bits data_bits = MV_DATA_BITS_8;
    serial_stop_bits stop_bits = MV_STOP_BITS_1;
    serial_parity parity = MV_PARITY_NONE;
    // Compares member by member, so a field added to the struct takes part without any change
    // here.
    bool operator==(const serial_settings&) const = default;
};

// Modem control and status lines as last queried; true is "line on".
struct serial_lines {
    bool le = false, dtr = false, rts = false, st = false, sr = false;
    bool cts = false, dcd = false, ri = false, dsr = false;
};

// reset_status assigns an empty record, so the initializer beside a field is its start-up value
// and the one place to change it.
struct status_record {
    bool keyboard_blocks = false;

    bool script_running = false;
    bool script_paused = false;
    std::string script_filename;
    bool script_output_full = false;  // the script's input holds so much that the connection is not read
    bool script_output_empty = false;

    // Differs from a new phone book entry, which starts with MV_EMUL_XTERM_UTF8.
    emulation_type emulation = MV_EMUL_VT102;
    codepage_type codepage = MV_CODEPAGE_DEC;
    doorway_mode doorway = MV_DOORWAY_OFF;
    bool online = false;
    bool hanging_up = false;
    bool serial_open = false;
    bool split_screen = false;
    // In the seconds that clock_seconds returns; time_online subtracts it from the current time,
    // so its result means something only after a connection has set this field.
    std::int64_t connect_time = 0;
    bool sound = false;
    bool beeps = false;
    bool ansi_music = false;

    bool capture = false;
    // A plain handle that the record does not close. Assigning a fresh record over an open one, as
    // reset_status does, would lose it, so the reset belongs before any file is opened.
    std::FILE* capture_file = nullptr;
    capture_type capture_kind = MV_CAPTURE_TYPE_NORMAL;
    capture_type screen_dump_type = MV_CAPTURE_TYPE_NORMAL;
    capture_type scrollback_save_type = MV_CAPTURE_TYPE_NORMAL;
    std::int64_t capture_flush_time = 0;
    int capture_x = 0;
    // session_log writes only when this is true and logging_file is not null. After a failed write
    // it closes the file and clears both together.
    bool logging = false;
    std::FILE* logging_file = nullptr;

    int scrollback_lines = 0;
    std::int64_t scrollback_max_lines = 20000;  // most lines kept in the scrollback; 0 keeps all
    int cursor_x = 0;
    int cursor_y = 0;
    bool strip_8th_bit = false;
    bool full_duplex = true;
    bool line_feed_on_cr = false;
    bool guard_hangup = true;
    bool scrollback_enabled = true;
    bool status_visible = true;
    int status_line_info = 0;
    bool hard_backspace = true;
    bool line_wrap = true;
    bool display_null = false;
    std::int64_t idle_timeout = 0;
    bool exit_on_disconnect = false;
    bool quicklearn = false;
    bool xterm_double = true;

    dial_method method = MV_DIAL_METHOD_MODEM;
    std::wstring remote_username;
    std::wstring remote_password;
    std::string remote_address;
    std::string remote_port;
    std::wstring remote_phonebook_name;

    bool zmodem_autostart = true;
    bool zmodem_escape_ctrl = false;
    bool zmodem_zchallenge = false;
    bool kermit_autostart = true;
    bool kermit_robust_filename = false;
    bool kermit_streaming = true;
    bool kermit_uploads_force_binary = true;
    bool kermit_downloads_convert_text = true;
    bool kermit_resend = false;
    bool kermit_long_packets = true;
    bool external_telnet = false;
    bool external_rlogin = true;
    bool external_ssh = true;
    bool avatar_ansi_color = true;
    bool avatar_ansi_fallback = true;
    bool vt100_color = true;
    bool origin_mode = false;
    bool insert_mode = false;
    int scroll_region_top = 0;
    int scroll_region_bottom = 0;
    bool reverse_video = false;
    bool led[4] = {false, false, false, false};
    bool visible_cursor = true;
    bool vt52_color = true;
    bool ansi_animate = false;
    bool assume_80_columns = true;

    std::int64_t last_output_time = 0;
    std::string keepalive_bytes;  // at most 128 bytes
    std::int64_t screensaver_timeout = 0;
    std::int64_t keepalive_timeout = 0;

    // Starts from the struct's own defaults, so the speed here is 300 baud until settings are
    // copied in.
    serial_settings serial;
    serial_lines serial_line;
    std::int64_t connect_speed = 0;

    std::int64_t last_key_time = 0;
};

extern status_record mv_status;

// Gives every field its start-up value; called once, before the options are read.
void reset_status();
